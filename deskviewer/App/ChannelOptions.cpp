/*
 * Lets the user change a relay channel's settings, from finding the channel to writing the edited
 * text back. EditChannelOptions binds the retranslator, opens the channel, asks it as
 * administrator for its options object and reads the settings from there; the channel and the
 * options object are each bound by an ID that the call before returned. The settings travel as one
 * serialized attribute list, which the modal dialog parses, edits in four keys and serializes
 * again. While the dialog is open, a timer checks that the options object still stands. A step
 * that fails before the dialog shows a box and returns its own code.
 */
#include "deskviewer/App/ChannelOptions.h"

#include <cstring>

#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/Engine/ZprNetworkLayer.h"
#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Events.h"
#include "kernel/base/Log.h"
#include "kernel/broker/HeldObjects.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"
#include "platform/ui/Ui.h"
#include "relay/Stubs/RelayStubs.h"

namespace DeskViewer {

using namespace platform;
using ZPRKernel::AttributeList;
using ZPRKernel::RefPtr;

namespace {

constexpr const char* kFlowTitle = "ZPR";
// The keys the dialog edits itself. The Ok branch has to write each of them, because a key listed
// here is left out when the remaining settings are carried over.
constexpr const char* kShownKeys[] = {"color", "audio", "fps", "bandwidth"};
// Longest text taken from an edit field. The cut comes before the check, so 25 digits of bandwidth
// are judged and written as their first 19.
constexpr size_t kEditChars = 19;
// While the dialog is open it looks this often whether the options object still stands.
constexpr UINT_PTR kHeldWatchTimer = 1;
constexpr UINT kHeldWatchPeriodMs = 250;
constexpr const char* kChannelClosedText = "Channel closed...";
constexpr const char* kConnectionLostText = "Connection interrupted.";

// Gives an empty string for a null buffer, so the result can go straight into a std::string, which
// must not be built from null.
const char* Text(const ZPRKernel::String& text) {
  return text.GetBuffer() != nullptr ? text.GetBuffer() : "";
}

// Shared by RunChannelOptionsDialog and the dialog procedure. It lives on the former's stack,
// which is enough because a modal dialog ends before DialogBoxParam returns.
struct OptionsDialogState {
  std::string settings;
  std::string result;
  bool accepted = false;
  // The relay's options object the text came from and goes back to (null: nothing is watched).
  ZPRKernel::ObjectStub* held = nullptr;
  // Set by the timer alone. The dialog then closes with IDCANCEL, so this flag is what tells a
  // lost object from a user who cancelled.
  bool lost = false;
};

// A frame rate: digits with at most one decimal point. Anything else (a '"' above all) would
// change the pairs of the text written back.
bool IsFrameRate(const std::string& text) {
  // At least one digit is required, so "3.0", ".5" and "5." pass, while an empty text, "." and
  // "1.2.3" do not. Signs and exponents fail as well.
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool IsDigits(const std::string& text) {
  // Without this test an empty field would pass, as the loop would find nothing wrong in it.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsShownKey(const char* name) {
  for (const char* key : kShownKeys)
    if (std::strcmp(name, key) == 0) return true;
  return false;
}

void Refuse(HWND owner, const char* text) { MessageBox(owner, text, kFlowTitle, MB_OK | MB_ICONERROR); }

// The box that tells of a lost options object, in the words the viewer uses for its channel.
void TellLost(HWND owner, ZPRKernel::HeldObjectState held) {
  Refuse(owner, held == ZPRKernel::HeldObjectState::kBroken ? kConnectionLostText : kChannelClosedText);
}

INT_PTR OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer, and some messages reach a dialog before that
  // one.
  auto* state = reinterpret_cast<OptionsDialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      state = reinterpret_cast<OptionsDialogState*>(lParam);
      AttributeList list(state->settings.c_str());
      CheckDlgButton(dialog, IDC_COLOR, list.GetInt("color", 0) != 0 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, IDC_AUDIO, list.GetInt("audio", 0) != 0 ? BST_CHECKED : BST_UNCHECKED);
      // The defaults here and below fill in for missing keys. They are ordinary field text, so Ok
      // writes them to the channel even if it had no such setting.
      SetDlgItemText(dialog, IDC_FPS, Text(list.Get("fps", "3.0")));
      SetDlgItemText(dialog, IDC_BANDWIDTH, Text(list.Get("bandwidth", "9600")));
      if (state->held != nullptr) SetTimer(dialog, kHeldWatchTimer, kHeldWatchPeriodMs, nullptr);
      return TRUE;
    }
    case WM_TIMER: {
      if (wParam != kHeldWatchTimer || state == nullptr || state->held == nullptr) break;
      const ZPRKernel::HeldObjectState held = ZPRKernel::CheckHeldObjects({state->held});
      if (held == ZPRKernel::HeldObjectState::kStanding) return TRUE;
      // Nothing edited here can reach the channel any more: the user is told, and the dialog
      // ends without writing.
      KillTimer(dialog, kHeldWatchTimer);
      state->lost = true;
      // The box handles messages while it is open, so the timer has to be stopped first: otherwise
      // later ticks would stack further boxes on this one.
      TellLost(dialog, held);
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const std::string fps = GetDlgItemString(dialog, IDC_FPS).substr(0, kEditChars);
        const std::string bandwidth = GetDlgItemString(dialog, IDC_BANDWIDTH).substr(0, kEditChars);
        if (!IsFrameRate(fps)) {
          MessageBox(dialog, "FPS must be a number such as 3.0.", kFlowTitle, MB_OK | MB_ICONERROR);
          SetFocus(GetDlgItem(dialog, IDC_FPS));
          return TRUE;
        }
        if (!IsDigits(bandwidth)) {
          MessageBox(dialog, "Bandwidth must be a number of bits per second.", kFlowTitle,
                     MB_OK | MB_ICONERROR);
          SetFocus(GetDlgItem(dialog, IDC_BANDWIDTH));
          return TRUE;
        }
        AttributeList written;
        written.SetInt("color", IsDlgButtonChecked(dialog, IDC_COLOR) == BST_CHECKED ? 1 : 0);
        written.SetInt("audio", IsDlgButtonChecked(dialog, IDC_AUDIO) == BST_CHECKED ? 1 : 0);
        written.Set("fps", fps.c_str());
        written.Set("bandwidth", bandwidth.c_str());
        // The relay keeps the channel's passwords among the options: they go back unchanged.
        AttributeList kept(state->settings.c_str());
        // Skipping the shown keys keeps old values from being set again after the new ones. With a
        // stored fps of 3.0 and 5 typed in, fps stays 5, and a stored password is copied as it
        // was.
        for (uint32_t i = 0; i < kept.GetCount(); ++i)
          if (!IsShownKey(kept.GetName(i))) written.Set(kept.GetName(i), kept.GetValue(i));
        state->result = Text(written.Serialize());
        state->accepted = true;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
  }
  return FALSE;
}

// Logs how long a step took, as "Timing: N ms." in the step's scope.
class TimedStep {
 public:
  explicit TimedStep(const char* scope) : m_Log(scope), m_nStart(NowMs()) {}
  // Runs when the enclosing block closes. That is why the callers put a single call in braces and
  // declare its result outside them.
  ~TimedStep() { m_Log.Printf("Timing: %u ms.\n", static_cast<unsigned>(NowMs() - m_nStart)); }

 private:
  ZPRKernel::LogScope m_Log;
  uint64_t m_nStart;
};

}  // namespace

// Returns the new settings text, or an empty string if the dialog ended without Ok or could not be
// shown. The outcome is read from the state, not from DialogBoxParam's result; lost may be null.
std::string RunChannelOptionsDialog(HWND owner, const std::string& settings, ZPRKernel::ObjectStub* held,
                                    bool* lost) {
  OptionsDialogState state;
  state.settings = settings;
  state.held = held;
  DialogBoxParam(nullptr, MAKEINTRESOURCE(IDD_CHANNEL_OPTIONS), owner, OptionsDialogProc,
                 reinterpret_cast<LPARAM>(&state));
  if (lost != nullptr) *lost = state.lost;
  return state.accepted ? state.result : std::string();
}

int EditChannelOptions(HWND owner) {
  const ConnectionSettings& settings = TheConnectionSettings();
  // Declaration order matters: locals are destroyed in reverse, so stubs still held go first, then
  // the manager, then the event it was given.
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::PipeManager manager(1, stop);
  // This program's broker version, on this flow's connections only.
  manager.SetVersion(kViewerBrokerVersion);
  const ZPRKernel::NetAddress configured = ZPRKernel::ParseHostPort(settings.address);
  // The broker is reached one port above the configured one: a configured port of 8000 gives 8001.
  const std::string broker =
      std::string(Text(configured.GetHost())) + ":" + std::to_string(configured.GetPort() + 1);

  RefPtr<ZPRRelay::RetranslatorStub> retranslator;
  {
    TimedStep timing("Bind(pRetranslator)");
    retranslator = ZPRRelay::BindStub<ZPRRelay::RetranslatorStub>(manager, nullptr, broker.c_str(),
                                                                  ZPRRelay::kRetranslatorId, stop);
  }
  if (!retranslator) {
    Refuse(owner, ZPRKernel::GetLastHandshakeError() == ZPRKernel::kHandshakeVersionRefused
                      ? kInvalidVersionText
                      : "Cannot bind server...");
    return kOptionsNoRetranslator;
  }
  // The email serves as both user and channel name, so the channel opened is the one named after
  // the user.
  AttributeList arguments, result;
  arguments.Set("user", settings.email);
  arguments.Set("password", settings.password);
  arguments.Set("channel_name", settings.email);
  int opened;
  {
    TimedStep timing("pRetranslator->raw_OpenChannel");
    opened = retranslator->OpenChannel(arguments, result);
  }
  retranslator.Reset();
  if (opened < 0) {
    Refuse(owner, "Cannot open channel...");
    return kOptionsOpenFailed;
  }
  RefPtr<ZPRRelay::ChannelStub> channel;
  {
    TimedStep timing("Bind(pChannel)");
    channel = ZPRRelay::BindStub<ZPRRelay::ChannelStub>(manager, nullptr, broker.c_str(),
                                                        Text(result.Get("ID", "")), stop);
  }
  if (!channel) {
    Refuse(owner, "Cannot bind channel...");
    return kOptionsNoChannel;
  }
  AttributeList adminArguments, adminResult;
  adminArguments.Set("admin", "root");
  adminArguments.Set("password", settings.password);
  int got;
  {
    TimedStep timing("pChannel->raw_GetChannelOptions");
    got = channel->GetChannelOptions(adminArguments, adminResult);
  }
  channel.Reset();
  if (got < 0) {
    // A missing retval reads as 0 and gets the general message; only an explicit -1 is reported as
    // denied access.
    Refuse(
        owner,
        adminResult.GetInt("retval", 0) == -1
            ? "Access denied. You should obtain channel administrator privilegies to change channel settings."
            : "Cannot get channel options...");
    return kOptionsGetFailed;
  }
  // Unlike the two stubs before it, this one is kept to the end: the dialog's timer watches it
  // through a raw pointer, and the final write goes through it.
  RefPtr<ZPRRelay::ChannelOptionsStub> options = ZPRRelay::BindStub<ZPRRelay::ChannelOptionsStub>(
      manager, nullptr, broker.c_str(), Text(adminResult.Get("ID", "")), stop);
  if (!options) {
    Refuse(owner, "Cannot bind channel options...");
    return kOptionsNoOptions;
  }
  ZPRKernel::String text;
  // Any non-zero result is a failure here, whereas the calls above fail only on negative ones.
  if (options->GetSettings(text) != 0) {
    Refuse(owner, "Cannot get channel options...");
    return kOptionsNotRead;
  }
  bool lost = false;
  const std::string edited = RunChannelOptionsDialog(owner, Text(text), options.Get(), &lost);
  // Tested before the empty text, since a lost object also yields an empty text and would pass for
  // a cancel. The dialog has already told the user, so no second box is shown.
  if (lost) return kOptionsLost;
  if (edited.empty()) return IDCANCEL;
  // Lost between the last look and Ok: said as such rather than as a failed write.
  const ZPRKernel::HeldObjectState held = ZPRKernel::CheckHeldObjects({options.Get()});
  if (held != ZPRKernel::HeldObjectState::kStanding) {
    TellLost(owner, held);
    return kOptionsLost;
  }
  if (options->PutSettings(edited.c_str()) < 0) Refuse(owner, "Cannot set channel options...");
  return IDOK;
}

}  // namespace DeskViewer
