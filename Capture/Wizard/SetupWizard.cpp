/*
 * Drives the wizard pages and turns the code each one returns into the next move. The full wizard
 * is a loop over steps, in which the pages edit presets held by the shared storage and a save or a
 * reload leads back to the channel list. The reduced wizard shows a single page once and copies
 * the checked types into the caller's setup. Both set the storage's root key first and load the
 * lists before showing a page.
 */
#include "Capture/Wizard/SetupWizard.h"

#include "Capture/Wizard/WizardPages.h"

namespace Capture {

using namespace platform;
using Transport::ChannelSetup;

namespace {

// kSave and kReload show no page: they work on the storage and move on at once, kSave to kReload
// and kReload to the channel list.
enum class Step { kChannelList, kChannelName, kServer, kMediaTypes, kAction, kSave, kReload };

}  // namespace

int CSetupWizard::RunSetupWizard(HWND parent, ChannelSetup& setup, HKEY root) {
  ForgetPagePlace();
  m_Storage.SetRootKey(root);
  CChannelListPage listPage(parent, m_Storage);
  CChannelNamePage namePage(parent);
  CServerPage serverPage(parent, m_Storage);
  CMediaTypesPage typesPage(parent, m_Storage);
  CActionPage actionPage(parent);
  // A failed load ends the wizard before any page is shown, with setup untouched.
  if (m_Storage.LoadChannels() != ERROR_SUCCESS || m_Storage.LoadMediaTypes() != ERROR_SUCCESS)
    return kNotChosen;

  const CWizardOwnerHold hold(parent);
  // Points at the preset being edited; null at the name page means that a new channel has still to
  // be created.
  ChannelPreset* chosen = nullptr;
  Step step = Step::kChannelList;
  for (;;) {
    switch (step) {
      case Step::kChannelList: {
        const INT_PTR code = listPage.Show();
        if (code == kNextId) {
          namePage.SetInitialName(listPage.ChosenName());
          chosen = listPage.Chosen();
          // Using a channel directly needs a selection; forward without one ends the wizard like
          // closing the list. This branch is the only place where the full wizard fills setup.
          step = Step::kChannelName;
        } else if (code == kForwardId && listPage.Chosen()) {
          m_Storage.FillSetupFromChannel(setup, *listPage.Chosen());
          m_Storage.Save(false);
          return kChosen;
        } else {
          return kNotChosen;
        }
        break;
      }
      case Step::kChannelName: {
        const INT_PTR code = namePage.Show();
        if (code == kCancelId) {
          // Cancelling goes through the reload, which replaces the edited lists. Back skips it, so
          // edits already made stay in memory.
          step = Step::kReload;
        } else if (code == kBackId) {
          step = Step::kChannelList;
        } else if (code == kNextId) {
          // Creation waits until the name is accepted, so leaving the name page at once adds
          // nothing. After Back from the server page, Next finds chosen already set and does not
          // create a second channel.
          if (!chosen) {
            ChannelPreset* created = nullptr;
            if (m_Storage.CreateChannel(&created) != ERROR_SUCCESS) {
              MessageBox(parent, "Can't open Channel registry key", "Error", MB_OK | MB_ICONERROR);
              return kNotChosen;
            }
            chosen = created;
          }
          // A preset marked new keeps that mark, since overwriting it would lose the fact that it
          // is new.
          if (chosen->State != kPresetNew) chosen->State = kPresetChanged;
          chosen->ChannelName = namePage.Name();
          // The three later pages work on the same preset, so all get the pointer before the first
          // of them is shown.
          typesPage.SetChannel(chosen);
          serverPage.SetChannel(chosen);
          actionPage.SetChannel(chosen);
          step = Step::kServer;
        } else {
          return kNotChosen;
        }
        break;
      }
      case Step::kServer: {
        const INT_PTR code = serverPage.Show();
        if (code == kCancelId)
          step = Step::kReload;
        else if (code == kBackId)
          step = Step::kChannelName;
        else if (code == kNextId)
          step = Step::kMediaTypes;
        else
          return kNotChosen;
        break;
      }
      case Step::kMediaTypes: {
        const INT_PTR code = typesPage.Show();
        if (code == kCancelId)
          step = Step::kReload;
        else if (code == kBackId)
          step = Step::kServer;
        else if (code == kNextId)
          step = Step::kAction;
        else
          return kNotChosen;
        break;
      }
      case Step::kAction: {
        const INT_PTR code = actionPage.Show();
        if (code == kCancelId)
          step = Step::kReload;
        else if (code == kBackId)
          step = Step::kMediaTypes;
        else if (code == kForwardId)
          step = Step::kSave;
        else
          return kNotChosen;
        break;
      }
      case Step::kSave:
        m_Storage.Save(false);
        step = Step::kReload;
        break;
      case Step::kReload:
        // The pages point into the lists, which reloading replaces.
        chosen = nullptr;
        typesPage.SetChannel(nullptr);
        serverPage.SetChannel(nullptr);
        actionPage.SetChannel(nullptr);
        m_Storage.LoadChannels();
        m_Storage.LoadMediaTypes();
        step = Step::kChannelList;
        break;
    }
  }
}

int CSetupWizard::RunMediaTypesWizard(HWND parent, ChannelSetup& setup, HKEY root) {
  ForgetPagePlace();
  m_Storage.SetRootKey(root);
  CMediaTypesPage typesPage(parent, m_Storage);
  if (m_Storage.LoadMediaTypes() != ERROR_SUCCESS) return kNotChosen;
  // No channel is being edited here; the result is taken from the page's checked names instead.
  typesPage.SetChannel(nullptr);
  const CWizardOwnerHold hold(parent);
  if (typesPage.Show() != kNextId) {
    m_Storage.Save(true);
    return kNotChosen;
  }
  // Cleared only after the page ended with Next, so any other ending leaves the caller's media
  // list as it was.
  setup.MediaTypes.clear();
  for (const MediaTypePreset& type : m_Storage.MediaTypes()) {
    // Deleted types can still be in the storage's list, marked by their state, so a checked name
    // alone is not enough. The entries keep the storage's order, not the order of checking.
    if (type.State == kPresetDeleted || !typesPage.CheckedNames().count(type.Name)) continue;
    setup.MediaTypes.push_back(ToMediaTypeEntry(type));
  }
  m_Storage.Save(true);
  return kChosen;
}

}  // namespace Capture
