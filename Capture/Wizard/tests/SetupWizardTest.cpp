// The setup wizard as a person steps through it: creating, editing, using and deleting
// channels, the reduced media-types wizard, every page's checks and the editor's tables.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <strings.h>

#include "Capture/Options/ChannelInfo.h"
#include "Capture/Presets/WizardResources.h"
#include "Capture/Wizard/WizardDrawing.h"
#include "Capture/Wizard/NetHistory.h"
#include "Capture/Wizard/WizardPages.h"
#include "Capture/Wizard/tests/WizardTestSupport.h"
#include "platform/ui/DisplayChanges.h"

namespace Capture::Testing {
namespace {

using Transport::ChannelSetup;

// Plays a person's steps through the wizard and checks what a run shows, returns and stores in the
// registry. Steps are queued first, one for each time a page is up, and the blocking Run call then
// works through them, so a script has to be complete before that call and has to end the wizard.
// Steps copy what they see into locals, which are checked after the run. Tests of a single page or
// of the editor skip the wizard and drive the dialog's Show with a user of their own.
constexpr int kList = 1021, kNameEdit = 1033, kServer = 1025, kProxyCheck = 1016, kProxy = 1015, kPort = 1026;
constexpr int kMediaList = 1048;

// Clicks the check mark of a media-type item, given by its name.
void ClickMark(ScriptedUser& user, HWND page, const char* name) {
  // The search starts at -1, that is from the first item, and matches the whole text. A name that
  // is not in the list ends only this helper; the step that called it goes on.
  HWND list = GetDlgItem(page, kMediaList);
  const LRESULT index =
      SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
  ASSERT_NE(index, LB_ERR) << name;
  RECT r;
  SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  // Eight pixels in from the row's corner lies on the check mark. Further right, as at 60 pixels
  // in another test, a press lands on the text and leaves the mark alone.
  user.ClickAt(list, POINT{r.left + 8, r.top + 8});
}

// Reads the bytes untouched, blanks and line ends included. A file that can't be opened gives an
// empty string, which then fails the comparison in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SetupWizard : public WizardTest {};

TEST_F(SetupWizard, CreatingAChannelStoresItAndUsingItHandsItBack) {
  StoreMediaType("Low");
  StoreMediaType("High", 96000);
  // Both start as the opposite of what is expected, so a step that did not run shows up as a
  // failure.
  bool useEnabled = true, deleteEnabled = true;
  std::vector<std::string> firstList, secondList;
  OnPage([&](HWND page) {
    Shoot(page, "129-channel-list-empty");
    firstList = ListTexts(page, kList);
    // The same id serves two purposes: on the channel list this button uses the selected channel,
    // on the Broadcast page it finishes the editing.
    useEnabled = IsWindowEnabled(GetDlgItem(page, kForwardId));
    deleteEnabled = IsWindowEnabled(GetDlgItem(page, 1010));
    Click(page, kNextId);
  });
  OnPage([&](HWND page) {
    // The blanks are there to be trimmed: the returned name and the stored one are both "Cam1".
    // The server name below is given blanks for the same reason.
    SetDlgItemText(page, kNameEdit, "  Cam1  ");
    Shoot(page, "134-channel-name");
    Click(page, kNextId);
  });
  // The proxy is switched on in a step of its own, so its address and port are filled in after the
  // click has been dealt with.
  OnPage([&](HWND page) { Click(page, kProxyCheck); });
  OnPage([&](HWND page) {
    SetDlgItemText(page, kServer, " relay.example ");
    SetDlgItemText(page, kProxy, "proxy.example");
    SetDlgItemText(page, kPort, "40000");
    Shoot(page, "136-server");
    Click(page, kNextId);
  });
  OnPage([&](HWND page) { ClickMark(user_, page, "High"); });
  OnPage([&](HWND page) {
    Shoot(page, "141-media-types");
    Click(page, kNextId);
  });
  // This choice is what the ActionType of 1 below comes from.
  OnPage([&](HWND page) { Click(page, 1043); });
  OnPage([&](HWND page) {
    Shoot(page, "144-action");
    Click(page, kForwardId);
  });
  // Finishing leads back to the channel list instead of ending the run. The new channel now stands
  // before "<Create New>", at position 0, and still has to be selected and used before the run
  // hands it back.
  OnPage([&](HWND page) {
    secondList = ListTexts(page, kList);
    SendDlgItemMessage(page, kList, LB_SETCURSEL, 0, 0);
    Shoot(page, "129-channel-list");
    Click(page, kForwardId);
  });
  ChannelSetup setup;
  const int chosen = wizard_.RunSetupWizard(nullptr, setup, Root());
  ASSERT_EQ(chosen, IPresetsWizard::kChosen);
  EXPECT_FALSE(user_.Stalled());
  EXPECT_EQ(firstList, std::vector<std::string>{"<Create New>"});
  EXPECT_FALSE(useEnabled);
  EXPECT_FALSE(deleteEnabled);
  EXPECT_EQ(secondList, (std::vector<std::string>{"Cam1", "<Create New>"}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

  EXPECT_EQ(setup.ChannelName, "Cam1");
  EXPECT_EQ(setup.HostAddress, "relay.example");
  EXPECT_EQ(setup.ProxyAddress, "proxy.example");
  EXPECT_EQ(setup.ProxyPortNumber(), 40000);
  EXPECT_EQ(setup.ActionType, 1);
  // Fatal, because the lines after it index the first element.
  ASSERT_EQ(setup.MediaTypes.size(), 1u);
  EXPECT_EQ(setup.MediaTypes[0].Name, "High");
  EXPECT_EQ(setup.MediaTypes[0].BitRate, 96000);

  // "Count" was missing: 0 first, then the new channel's number 1.
  EXPECT_EQ(StoredNumber("Channels", "Count"), 1);
  // Stored text includes its terminator, so the expected string is built with a length: four
  // letters and one zero byte make 5. Without the length the string would stop at the zero.
  EXPECT_EQ(StoredText("Channels\\0000000001", "ChannelName"), std::string("Cam1\0", 5));
  // 40000 is 0x9C40; as a signed 16-bit number it is negative, and widening it to 32 bits fills
  // the upper half with ones, giving 0xFFFF9C40.
  EXPECT_EQ(StoredNumber("Channels\\0000000001", "ProxyPort"), 0xFFFF9C40);  // -25536
  // A list of strings ends with a zero of its own after the last string's terminator: 4 + 1 + 1 =
  // 6 bytes.
  EXPECT_EQ(StoredText("Channels\\0000000001", "MediaTypes"), std::string("High\0\0", 6));
  // A position in the list counted from 0, not the channel's number: the new channel is number 1
  // but stands at 0.
  EXPECT_EQ(StoredNumber("Last", "LastChannel"), 0);
  // The history holds the port as its signed 16-bit value, as the registry does.
  EXPECT_EQ(ReadFile(HistoryFolder("TarvoX Wizard") + "/NetHist.log"),
            "[SERVER]\nrelay.example\n[PROXY]\nproxy.example:-25536\n[END]\n");
}

// Moved by the person or a window manager, the wizard opens each next page (Next and Back alike)
// where the last one stood, not where the first opened; a new run opens where its template puts
// its first page again.
TEST_F(SetupWizard, EachPageOpensWhereTheLastOneWasMoved) {
  // Filled in the order the pages open: the list at its template's place, the name page, the list
  // again after Back, and the list of the second run.
  std::vector<POINT> opened;
  const auto note = [&](HWND page) {
    RECT r;
    GetWindowRect(page, &r);
    opened.push_back(POINT{r.left, r.top});
  };
  const auto move = [](HWND page, int x, int y) {
    // SWP_NOSIZE makes the two zeros for width and height count for nothing, so the page only
    // moves.
    SetWindowPos(page, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  OnPage([&](HWND page) {
    note(page);
    move(page, 30, 40);
    Click(page, kNextId);
  });
  OnPage([&](HWND page) {
    note(page);
    move(page, 70, 20);
    Click(page, kBackId);
  });
  OnPage([&](HWND page) {
    note(page);
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  EXPECT_EQ(wizard_.RunSetupWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  // Queued only after the first run has ended, so this step meets the first page of a fresh run.
  OnPage([&](HWND page) {
    note(page);
    Click(page, kCancelId);
  });
  EXPECT_EQ(wizard_.RunSetupWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_FALSE(user_.Stalled());
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[1].x, 30);
  EXPECT_EQ(opened[1].y, 40);
  EXPECT_EQ(opened[2].x, 70);
  EXPECT_EQ(opened[2].y, 20);
  EXPECT_EQ(opened[3].x, opened[0].x);
  EXPECT_EQ(opened[3].y, opened[0].y);
  // Guards the checks above: if the template itself put the page at x = 30, finding the second
  // page there would prove nothing.
  EXPECT_NE(opened[0].x, 30);
}

// The program a wizard is shown over: a top-level window with a child (where the capture window
// would be), noting each time the window is enabled or activated and each press the child takes.
class HostWindow {
 public:
  HostWindow() {
    WNDCLASS wc;
    wc.lpfnWndProc = &HostWindow::Proc;
    wc.lpszClassName = "WizardTestHost";
    RegisterClass(&wc);
    top = CreateWindowEx(0, wc.lpszClassName, "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 640, 480,
                         nullptr, nullptr, nullptr, nullptr);
    child = CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 150, top, nullptr,
                           nullptr, nullptr);
    // The handles are noted only once both windows exist, so messages sent while they are being
    // created match neither and are not counted. The activation that follows is counted, and
    // Forget clears it before the test begins.
    s_top = top;
    s_child = child;
    SetActiveWindow(top);
    Forget();
  }
  ~HostWindow() {
    // Destroying the top-level window destroys its child too, so the child needs no call of its
    // own.
    DestroyWindow(top);
    s_top = s_child = nullptr;
  }
  // A copy would destroy the same window a second time in its destructor.
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Starts the counts afresh, so that each run of the wizard is measured alone.
  void Forget() { s_enabled = s_activated = s_presses = 0; }
  int Enabled() const { return s_enabled; }
  int Activated() const { return s_activated; }
  int Presses() const { return s_presses; }

  HWND top = nullptr;
  HWND child = nullptr;

 private:
  // A window procedure gets no object, so handles and counts are static and only one host can be
  // observed at a time. Messages are counted and then passed on to the default handling, so the
  // host behaves like an ordinary window.
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A nonzero wParam means the window is being enabled; the disabling at the start of a run is
    // not counted.
    if (window == s_top && message == WM_ENABLE && wParam) ++s_enabled;
    // The low word tells how the activation changed, and WA_INACTIVE there means it was lost. The
    // high word holds the minimized state and has to be masked off.
    if (window == s_top && message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) ++s_activated;
    if (window == s_child && message == WM_LBUTTONDOWN) ++s_presses;
    return DefWindowProc(window, message, wParam, lParam);
  }
  static inline HWND s_top = nullptr, s_child = nullptr;
  static inline int s_enabled = 0, s_activated = 0, s_presses = 0;
};

// Run for a capture window in a host program, the wizard's pages belong to the host's top-level
// window: the first opens centred over it, and from the first page to the last the host stays
// disabled (a press on it reaches nothing and leaves the page active) without coming back in
// between (no enabling, no activation from one page to the next); a page the person moved still
// has the next one open where it stood. However the wizard ends (the window manager's close,
// Finish, Cancel) the host is enabled and active again, once.
TEST_F(SetupWizard, ThePagesBelongToTheHostsWindowWhichWaitsForTheWholeWizard) {
  StoreMediaType("Low");
  HostWindow host;
  // Checks the state after a run. Exactly one enabling and one activation are allowed: a count of
  // 2 would mean the host had also come back between two pages. The counts are cleared at the end,
  // ready for the next run.
  const auto expectHostBack = [&] {
    EXPECT_TRUE(IsWindowEnabled(host.top));
    EXPECT_EQ(GetActiveWindow(), host.top);
    EXPECT_EQ(host.Enabled(), 1);
    EXPECT_EQ(host.Activated(), 1);
    EXPECT_EQ(host.Presses(), 0);
    EXPECT_EQ(OpenPageCount(), 0);
    host.Forget();
  };
  // What a step sees of the page and the host while the page is up. It has to be noted then,
  // because the host is enabled and active again by the time the run returns.
  struct Seen {
    HWND owner;
    bool hostEnabled;
    int hostEnabledCount, hostActivatedCount;
    RECT place;
  };
  std::vector<Seen> seen;
  const auto note = [&](HWND page) {
    Seen s{GetWindow(page, GW_OWNER), IsWindowEnabled(host.top) != FALSE, host.Enabled(), host.Activated(),
           {}};
    GetWindowRect(page, &s.place);
    seen.push_back(s);
  };

  // The full wizard, given the child (as the capture window is), closed from the manager.
  bool pageKeptKeyboard = false;
  OnPage([&](HWND page) {
    note(page);
    // Pressed on the child, which would count the press if it got through. The child itself is not
    // disabled; it is out of reach because its top-level window is.
    user_.Click(host.child);
    pageKeptKeyboard = GetActiveWindow() == page;
    SetWindowPos(page, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Click(page, kNextId);
  });
  OnPage([&](HWND page) {
    note(page);
    Click(page, kBackId);
  });
  OnPage([&](HWND page) {
    note(page);
    DisplayClosedWindow(page);
  });
  ChannelSetup setup;
  // Given the child, the wizard has to find the top-level window above it: the owner expected for
  // each page is host.top, not host.child.
  EXPECT_EQ(wizard_.RunSetupWizard(host.child, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_FALSE(user_.Stalled());
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.owner, host.top);
    EXPECT_FALSE(s.hostEnabled);
    EXPECT_EQ(s.hostEnabledCount, 0) << "the host was enabled between two pages";
    EXPECT_EQ(s.hostActivatedCount, 0) << "the host was activated between two pages";
  }
  RECT hostPlace;
  GetWindowRect(host.top, &hostPlace);
  // The centres may differ by one pixel, because halving an odd sum rounds: edges at 201 and 640
  // give 420 instead of 420.5.
  EXPECT_NEAR((seen[0].place.left + seen[0].place.right) / 2, (hostPlace.left + hostPlace.right) / 2, 1);
  EXPECT_NEAR((seen[0].place.top + seen[0].place.bottom) / 2, (hostPlace.top + hostPlace.bottom) / 2, 1);
  EXPECT_EQ(seen[1].place.left, 30);
  EXPECT_EQ(seen[1].place.top, 40);
  EXPECT_TRUE(pageKeptKeyboard);
  expectHostBack();

  // The media-types page alone, finished.
  seen.clear();
  OnPage([&](HWND page) {
    note(page);
    ClickMark(user_, page, "Low");
  });
  // In the media-types wizard this button ends the run, so no further page is scripted.
  OnPage([&](HWND page) { Click(page, kNextId); });
  EXPECT_EQ(wizard_.RunMediaTypesWizard(host.top, setup, Root()), IPresetsWizard::kChosen);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].owner, host.top);
  EXPECT_FALSE(seen[0].hostEnabled);
  expectHostBack();

  // The full wizard cancelled on its first page.
  OnPage([&](HWND page) { Click(page, kCancelId); });
  // Cancelled with no second page opened, the run still has to disable the host and bring it back
  // once, like the longer ones.
  EXPECT_EQ(wizard_.RunSetupWizard(host.top, setup, Root()), IPresetsWizard::kNotChosen);
  expectHostBack();
}

// How many colours the right end of a label shows, where its text does not reach: one where the
// label paints a strip of its own, several where the page's pattern shows through.
size_t ColoursRightOfText(HWND label) {
  std::shared_ptr<Surface> pixels = CaptureWindow(label);
  std::set<COLORREF> colours;
  // A label that can't be captured counts as 0 colours, which fails the callers' check for more
  // than one.
  if (!pixels) return 0;
  // Only the last 30 columns are looked at, since the text's own pixels would add colours. The max
  // keeps a narrower label in range: at a width of 20 the scan starts at 0, not at -10.
  for (int y = 0; y < pixels->Height(); ++y)
    for (int x = std::max(0, pixels->Width() - 30); x < pixels->Width(); ++x) colours.insert(pixels->Pixel(x, y));
  return colours.size();
}

// The Broadcast page's two plain labels show the patterned page behind their text, enabled
// ("Live and recorded") and disabled ("Live only") alike, as the decorated labels and the radio
// buttons beside them do.
TEST_F(SetupWizard, TheBroadcastPagesLabelsShowThePatternBehindThem) {
  StoreMediaType("Low");
  // Index 0 is label 1045 and index 1 is label 1047, in both arrays.
  size_t disabled[2] = {}, enabled[2] = {};
  OnPage([&](HWND page) { Click(page, kNextId); });
  OnPage([&](HWND page) {
    SetDlgItemText(page, kNameEdit, "Cam1");
    Click(page, kNextId);
  });
  OnPage([&](HWND page) {
    SetDlgItemText(page, kServer, "relay.example");
    Click(page, kNextId);
  });
  OnPage([&](HWND page) { ClickMark(user_, page, "Low"); });
  OnPage([&](HWND page) { Click(page, kNextId); });
  OnPage([&](HWND page) {
    // The state is checked before the colours are taken, since the same label is measured twice
    // and a wrong state would make the two measurements say the same thing. A failure ends this
    // step before its click.
    ASSERT_FALSE(IsWindowEnabled(GetDlgItem(page, 1045)));
    disabled[0] = ColoursRightOfText(GetDlgItem(page, 1045));
    disabled[1] = ColoursRightOfText(GetDlgItem(page, 1047));
    // The click enables the labels; they are looked at again in the next step, when it has taken
    // effect.
    Click(page, 1043);
  });
  OnPage([&](HWND page) {
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, 1045)));
    enabled[0] = ColoursRightOfText(GetDlgItem(page, 1045));
    enabled[1] = ColoursRightOfText(GetDlgItem(page, 1047));
    Click(page, kForwardId);
  });
  // Finishing has led back to the channel list, and the run ends only when that is left.
  OnPage([&](HWND page) { Click(page, kCancelId); });
  ChannelSetup setup;
  wizard_.RunSetupWizard(nullptr, setup, Root());
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(disabled[i], 1u) << "label " << (i == 0 ? 1045 : 1047) << " disabled";
    EXPECT_GT(enabled[i], 1u) << "label " << (i == 0 ? 1045 : 1047) << " enabled";
  }
}

TEST_F(SetupWizard, CancellingAnEditReloadsAndClosingDropsADeletion) {
  StoreMediaType("Low");
  // The channels get numbers 4 and 7 but stand at positions 0 and 1 in the list, so the checks
  // below can tell a number from a position.
  StoreChannel(4, "Studio", {"Low"});
  StoreChannel(7, "Garden", {"Low"});
  std::vector<std::string> afterCancel, afterDelete;
  OnPage([&](HWND page) {
    SendDlgItemMessage(page, kList, LB_SETCURSEL, 1, 0);
    Click(page, kNextId);
  });
  OnPage([&](HWND page) {
    SetDlgItemText(page, kNameEdit, "Renamed");
    Click(page, kNextId);
  });
  // Cancel on an inner page goes back to the list and does not end the run. The name page has
  // already been passed with "Renamed", so the list shows "Garden" again only if the channels are
  // reloaded.
  OnPage([&](HWND page) { Click(page, kCancelId); });  // the server page
  OnPage([&](HWND page) {
    afterCancel = ListTexts(page, kList);
    SendDlgItemMessage(page, kList, LB_SETCURSEL, 0, 0);
    Click(page, 1010);
  });
  OnPage([&](HWND page) {
    afterDelete = ListTexts(page, kList);
    // Leaving the list this way drops the deletion made just before: "Studio" is gone from the
    // list shown, but its key has to be there after the run.
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  EXPECT_EQ(wizard_.RunSetupWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_EQ(afterCancel, (std::vector<std::string>{"Studio", "Garden", "<Create New>"}));
  EXPECT_EQ(afterDelete, (std::vector<std::string>{"Garden", "<Create New>"}));
  EXPECT_EQ(StoredText("Channels\\0000000007", "ChannelName"), std::string("Garden\0", 7));
  EXPECT_TRUE(KeyExists("Channels\\0000000004"));
  // "Garden", at position 1, was the channel opened for editing. Selecting "Studio" later and
  // deleting it did not change the stored position.
  EXPECT_EQ(StoredNumber("Last", "LastChannel"), 1);
}

TEST_F(SetupWizard, TheCaptureWindowsChannelInfoTakesTheChannelTheUserUses) {
  StoreMediaType("Low");
  // "Gone" is a media type nobody stored, so the channel refers to a name that leads nowhere.
  StoreChannel(2, "Studio", {"Low", "Gone"});
  OnPage([&](HWND page) { Click(page, kForwardId); });
  CCaptureChannelInfo info;
  ASSERT_EQ(info.LoadChannelInfo(wizard_, nullptr, true, true), CCaptureChannelInfo::kLoaded);
  EXPECT_EQ(info.Setup().ChannelName, "Studio");
  ASSERT_EQ(info.Setup().MediaTypes.size(), 1u);  // a name no media type carries is skipped
  // The width comes from the stored media type, so this shows that the name was looked up and its
  // values were filled in.
  EXPECT_EQ(info.Setup().MediaTypes[0].SizeX, 176);

  // With the address fixed by the options only the media types are asked for.
  info.SetParams("fixaddress=\"y\"");
  ASSERT_TRUE(info.FixedAddress());
  // The first page to open is now the media-types page. There is nothing before it, hence the
  // hidden Back button.
  OnPage([&](HWND page) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kBackId)));
    ClickMark(user_, page, "Low");
  });
  OnPage([&](HWND page) { Click(page, kNextId); });
  ASSERT_EQ(info.LoadChannelInfo(wizard_, nullptr, true, true), CCaptureChannelInfo::kLoaded);
  ASSERT_EQ(info.Setup().MediaTypes.size(), 1u);
  EXPECT_EQ(info.Setup().MediaTypes[0].Name, "Low");
}

TEST_F(SetupWizard, ANewChannelWithoutItsRegistryKeyEndsTheWizard) {
  // Starts as something other than the expected empty text, so a step that did not run is noticed.
  std::string nameShown = "?";
  OnPage([&](HWND page) {  // a double click on "<Create New>" goes on to an empty name
    HWND list = GetDlgItem(page, kList);
    RECT r;
    SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 20, r.top + 5};
    // The item's rectangle is relative to the list, while the double click takes screen
    // coordinates.
    ClientToScreen(list, &p);
    user_.DoubleClickScreen(p);
  });
  OnPage([&](HWND page) {
    nameShown = GetDlgItemString(page, kNameEdit);
    SetDlgItemText(page, kNameEdit, "Cam1");
    // The key is removed while the name page is open, so the wizard has started normally and meets
    // the missing key only when it goes on with the new channel.
    ASSERT_EQ(RegDeleteKey(Root(), "Channels"), ERROR_SUCCESS);
    Click(page, kNextId);
  });
  ChannelSetup setup;
  EXPECT_EQ(wizard_.RunSetupWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_EQ(nameShown, "");
  const auto boxes = user_.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't open Channel registry key");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(StoredNumber("Last", "LastChannel"), -1);  // "<Create New>" by double click is not stored
  // The error ends the whole run; it must not leave the name page or the list open behind the
  // message.
  EXPECT_EQ(OpenPageCount(), 0);
}

TEST_F(SetupWizard, FinishingAnEditSavesAndReturnsToTheList) {
  StoreMediaType("Low");
  StoreChannel(3, "Studio", {"Low"}, "proxy.example");
  std::string serverShown, portShown;
  bool proxyChecked = false;
  std::vector<std::string> afterEdit;
  OnPage([&](HWND page) {  // a double click on a channel uses it at once
    HWND list = GetDlgItem(page, kList);
    RECT r;
    SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 20, r.top + 10};
    ClientToScreen(list, &p);
    user_.DoubleClickScreen(p);
  });
  // The first run only uses the channel, without opening it for editing; the edit follows in a
  // second run.
  ChannelSetup used;
  ASSERT_EQ(wizard_.RunSetupWizard(nullptr, used, Root()), IPresetsWizard::kChosen);
  EXPECT_EQ(used.ChannelName, "Studio");

  // With a stored channel selected, Next opens that channel for editing, so the name page below
  // starts with "Studio" and not empty.
  OnPage([&](HWND page) { Click(page, kNextId); });
  OnPage([&](HWND page) {
    char name[64] = {};
    GetDlgItemText(page, kNameEdit, name, sizeof name);
    EXPECT_STREQ(name, "Studio");
    SetDlgItemText(page, kNameEdit, "Studio2");
    Click(page, kNextId);
  });
  OnPage([&](HWND page) {
    serverShown = GetDlgItemString(page, kServer);
    portShown = GetDlgItemString(page, kPort);
    proxyChecked = IsDlgButtonChecked(page, kProxyCheck) == BST_CHECKED;
    Click(page, kProxyCheck);  // proxy off: address and port go whatever the boxes show
    Click(page, kNextId);
  });
  OnPage([&](HWND page) { Click(page, kNextId); });
  OnPage([&](HWND page) { Click(page, kForwardId); });
  OnPage([&](HWND page) {
    afterEdit = ListTexts(page, kList);
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  EXPECT_EQ(wizard_.RunSetupWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_EQ(serverShown, "relay.example");
  EXPECT_EQ(portShown, "8080");
  EXPECT_TRUE(proxyChecked);
  EXPECT_EQ(afterEdit, (std::vector<std::string>{"Studio2", "<Create New>"}));
  // The edit keeps the channel's number: the new name is stored under key 3, where "Studio" was.
  // Seven letters and the terminator make 8 bytes.
  EXPECT_EQ(StoredText("Channels\\0000000003", "ChannelName"), std::string("Studio2\0", 8));
  // An empty text is stored as its terminator alone, one zero byte. A plain "" would have length 0
  // and not match.
  EXPECT_EQ(StoredText("Channels\\0000000003", "ProxyAddress"), std::string("\0", 1));
  EXPECT_EQ(StoredNumber("Channels\\0000000003", "ProxyPort"), 0);
}

TEST_F(SetupWizard, TheReducedWizardSavesWhatTheEditorMadeEvenOnCancel) {
  StoreMediaType("Low");
  bool backVisible = true;
  std::string finishText;
  OnPage([&](HWND page) {
    backVisible = IsWindowVisible(GetDlgItem(page, kBackId));
    finishText = GetDlgItemString(page, kNextId);
    // With nothing checked the page shows its reminder and stays open, so the next step meets the
    // same page again.
    Click(page, kNextId);  // nothing checked
  });
  // Opens the editor, a window of its own that the next step meets. When the editor closes, the
  // step after that is back on the page.
  OnPage([&](HWND page) { Click(page, 1009); });
  OnPage([&](HWND editor) {
    Shoot(editor, "142-media-type-editor");
    SetDlgItemText(editor, 1050, "Fast");
    SetDlgItemText(editor, 1038, "25");
    Click(editor, kOkId);
  });
  OnPage([&](HWND page) {
    Shoot(page, "141-after-editor");
    // Cancel here does not undo the editor's work: "Fast" has to be in the registry after the run,
    // although the run itself counts as not chosen. The full wizard, by contrast, drops a deletion
    // when its list is cancelled.
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  EXPECT_EQ(wizard_.RunMediaTypesWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_FALSE(backVisible);
  EXPECT_EQ(finishText, "&Finish");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please, choose at least one MediaStream!"});
  // The rate is stored as text with two decimals, so the typed "25" becomes "25.00": five
  // characters and the terminator make 6.
  EXPECT_EQ(StoredText("MediaTypes\\Fast", "FrameRate"), std::string("25.00\0", 6));
  // The rate box was left as it opened; 7000 is also what the editor gives for its first row, "9.6
  // kBit".
  EXPECT_EQ(StoredNumber("MediaTypes\\Fast", "BitRate"), 7000);

  // Finishing hands back the checked media types, and the page remembers them.
  OnPage([&](HWND page) {
    ClickMark(user_, page, "Low");
    Click(page, kNextId);
  });
  ASSERT_EQ(wizard_.RunMediaTypesWizard(nullptr, setup, Root()), IPresetsWizard::kChosen);
  ASSERT_EQ(setup.MediaTypes.size(), 1u);
  EXPECT_EQ(setup.MediaTypes[0].Name, "Low");
}

TEST_F(SetupWizard, APressOnAnItemsTextMovesTheCaretAndOnItsMarkTogglesIt) {
  StoreMediaType("A");
  StoreMediaType("B");
  // -1 is no valid result for any of the three, so a step that did not run fails its check.
  int caretAfterText = -1, checkedAfterText = -1, checkedAfterMark = -1;
  OnPage([&](HWND page) {
    HWND list = GetDlgItem(page, kMediaList);
    RECT r;
    SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    // 60 pixels in from the left is past the mark, on the item's text.
    user_.ClickAt(list, POINT{r.left + 60, r.top + 8});
  });
  OnPage([&](HWND page) {
    HWND list = GetDlgItem(page, kMediaList);
    caretAfterText = static_cast<int>(SendMessage(list, LB_GETCARETINDEX, 0, 0));
    // The check marks are the list's selection, so the number of selected items is the number of
    // checked ones. It stays 0, since a press on the text moves only the caret.
    checkedAfterText = static_cast<int>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
    ClickMark(user_, page, "B");
  });
  OnPage([&](HWND page) {
    checkedAfterMark = static_cast<int>(SendDlgItemMessage(page, kMediaList, LB_GETSEL, 1, 0));
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  wizard_.RunMediaTypesWizard(nullptr, setup, Root());
  EXPECT_EQ(caretAfterText, 1);
  EXPECT_EQ(checkedAfterText, 0);
  // LB_GETSEL gives a positive number for a selected item, 0 for any other and a negative one on
  // error, so only a value above 0 means checked.
  EXPECT_GT(checkedAfterMark, 0);
}

// A media-type row holds the whole check mark it draws, a pixel above and below it, checked or
// not; a row one font line high cut the mark's bottom edge off.
TEST_F(SetupWizard, MediaTypeRowsHoldTheirWholeCheckMarks) {
  StoreMediaType("A");
  int rowHeight = 0;
  OnPage([&](HWND page) {
    rowHeight = static_cast<int>(SendDlgItemMessage(page, kMediaList, LB_GETITEMHEIGHT, 0, 0));
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  wizard_.RunMediaTypesWizard(nullptr, setup, Root());
  // Both bitmaps are measured, since a row has the same height whichever of them it draws.
  for (const int id : {kCheckedMarkBitmap, kClearMarkBitmap}) {
    HBITMAP mark = LoadBitmap(GetWizardResourceModule(), MAKEINTRESOURCE(static_cast<WORD>(id)));
    BITMAP info{};
    ASSERT_NE(GetObject(mark, sizeof info, &info), 0) << "bitmap " << id;
    DeleteObject(mark);
    // One pixel above the mark and one below it: a mark 13 pixels high needs a row of at least 15.
    EXPECT_GE(rowHeight, info.bmHeight + 2) << "bitmap " << id;
  }
}

TEST_F(SetupWizard, EditingAndDeletingOnTheMediaPageAreSavedByTheReducedWizard) {
  StoreMediaType("Low");
  StoreMediaType("High", 96000);
  OnPage([&](HWND page) {
    // Delete works on the item with the caret, whether it is checked or not, so placing the caret
    // is enough. "High" comes first in the list although it was stored second.
    SendDlgItemMessage(page, kMediaList, LB_SETCARETINDEX, 0, 0);  // High
    Click(page, 1010);
  });
  OnPage([&](HWND page) { user_.DoubleClick(GetDlgItem(page, kMediaList)); });  // edits Low, now first
  OnPage([&](HWND editor) {
    SetDlgItemText(editor, 1050, "Slow");
    // The fourth row of the size box, counted from 0, which is where the width of 352 below comes
    // from.
    SendDlgItemMessage(editor, 1053, CB_SETCURSEL, 3, 0);
    Click(editor, kOkId);
  });
  std::vector<std::string> shown;
  OnPage([&](HWND page) {
    shown = ListTexts(page, kMediaList);
    Click(page, kCancelId);
  });
  ChannelSetup setup;
  EXPECT_EQ(wizard_.RunMediaTypesWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_EQ(shown, std::vector<std::string>{"Slow"});
  EXPECT_FALSE(KeyExists("MediaTypes\\High"));
  // Renaming moves the media type: the key of the old name goes away when the new one is written,
  // so only "Slow" is left.
  EXPECT_FALSE(KeyExists("MediaTypes\\Low"));
  EXPECT_EQ(StoredNumber("MediaTypes\\Slow", "SizeX"), 352);
  EXPECT_EQ(StoredNumber("MediaTypes\\Slow", "BitRate"), 37000);
}

TEST_F(SetupWizard, ChannelItemsNameTheirServerProxyAndStoredMediaTypes) {
  StoreMediaType("Low");
  // No wizard runs in this test, so the storage is given its root and loaded by hand; without
  // that, no name could be found in it.
  storage_.SetRootKey(Root());
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  ChannelPreset channel;
  channel.HostAddress = "relay.example";
  // Names are looked up without regard to case but shown as the channel spells them. So "Low" and
  // "low" both find the one stored type and both appear, while "Gone" finds none and is left out.
  channel.MediaTypes = {"Low", "Gone", "low"};
  ChannelItemLines lines = DescribeChannel(channel, storage_);
  EXPECT_EQ(lines.server, "Server: relay.example;");
  EXPECT_EQ(lines.media, "Media: Low; low;");
  EXPECT_EQ(lines.mediaNames, (std::vector<std::string>{"Low", "low"}));
  channel.ProxyAddress = "proxy";
  channel.ProxyPort = -25536;
  channel.MediaTypes.clear();
  lines = DescribeChannel(channel, storage_);
  // The port is shown unsigned: -25536 + 65536 = 40000.
  EXPECT_EQ(lines.server, "Server: relay.example; Proxy: proxy:40000");
  EXPECT_EQ(lines.media, "Media:");
}

// Each case types into one page and presses its forward button.
struct PageCheck {
  // The control that gets the text is also the one expected to have the focus after the page has
  // refused it.
  const char* what;
  int control;
  const char* typed;
  const char* message;  // "" when the page takes the input
};

TEST_F(SetupWizard, TheNamePageTakesOnlyLatinLettersAndDigits) {
  const PageCheck cases[] = {
      {"empty", kNameEdit, "   ", "Please enter a Channel Name!"},
      {"blank inside", kNameEdit, "Cam 1",
       "The name of the Channel should contain\nonly latin alphabetic or digital symbols!"},
      {"other letters", kNameEdit, "Cam\xc3\xa9",
       "The name of the Channel should contain\nonly latin alphabetic or digital symbols!"},
      {"blanks around", kNameEdit, " \tCam1  ", ""},
  };
  for (const PageCheck& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own user and page, so message boxes and steps left over from one case
    // can't reach the next.
    ScriptedUser user;
    CChannelNamePage page(nullptr);
    int focus = 0;
    user.WhenIdle([&] {
      HWND window = GetActiveWindow();
      SetDlgItemText(window, c.control, c.typed);
      ClickItem(user, window, kNextId);
    });
    // Needed when the page refuses the input: it is still open then, and this step notes the focus
    // and closes it, so Show returns kCancelId. When the input is accepted, Show ends with kNextId
    // from the step before.
    user.WhenIdle([&] {
      focus = GetDlgCtrlID(GetFocus());
      SendMessage(GetActiveWindow(), WM_COMMAND, kCancelId, 0);
    });
    const INT_PTR code = page.Show();
    const auto boxes = user.MessageBoxes();
    if (*c.message) {
      EXPECT_EQ(code, kCancelId);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].caption, "Reminder");
      EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONINFORMATION);
      // The refused field gets the focus back, so the person can correct it at once.
      EXPECT_EQ(focus, c.control);
    } else {
      EXPECT_EQ(code, kNextId);
      EXPECT_EQ(page.Name(), "Cam1");
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(SetupWizard, TheServerPageChecksNamesAndReadsPorts) {
  // The port expected in the channel is the signed 16-bit form. Letters count as port 0 without a
  // reminder, while a blank port with the proxy switched on is refused.
  struct Case {
    const char* what;
    const char* server;
    bool proxy;
    const char* proxyHost;
    const char* port;
    const char* message;
    int16_t storedPort;
  };
  const Case cases[] = {
      {"blank server", "   ", false, "", "", "Please, enter the Server Name!", 0},
      {"no proxy name", "relay", true, " ", "80", "Please, enter the Proxy Name!", 0},
      {"no proxy port", "relay", true, "proxy", " ", "Please, enter the Proxy Port!", 0},
      {"letters for a port", "relay", true, "proxy", "http", "", 0},
      {"high port", "relay", true, "proxy", "40000", "", -25536},
      {"old negative form", "relay", true, "proxy", "-25536", "", -25536},
      {"proxy off", "relay", false, "proxy", "8080", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    // The page writes its result through the pointer it is given, so the channel is declared
    // before the page and outlives it.
    ChannelPreset channel;
    CServerPage page(nullptr, storage_);
    page.SetChannel(&channel);
    user.WhenIdle([&] {
      HWND window = GetActiveWindow();
      SetDlgItemText(window, kServer, c.server);
      if (c.proxy) ClickItem(user, window, kProxyCheck);
    });
    // The proxy fields are filled in even when the proxy is off. In the "proxy off" case the
    // channel still has to end up with an empty address and port 0, because the check box decides
    // and not the text.
    user.WhenIdle([&] {
      HWND window = GetActiveWindow();
      SetDlgItemText(window, kProxy, c.proxyHost);
      SetDlgItemText(window, kPort, c.port);
      ClickItem(user, window, kNextId);
    });
    user.WhenIdle([&] { SendMessage(GetActiveWindow(), WM_COMMAND, kCancelId, 0); });
    const INT_PTR code = page.Show();
    const auto boxes = user.MessageBoxes();
    if (*c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(code, kCancelId);
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(code, kNextId);
      EXPECT_EQ(channel.HostAddress, "relay");
      EXPECT_EQ(channel.ProxyAddress, c.proxy ? "proxy" : "");
      EXPECT_EQ(channel.ProxyPort, c.storedPort);
    }
  }
}

TEST_F(SetupWizard, TheEditorChecksItsFieldsInOrder) {
  // Gives the editor a name to collide with; the case "TAKEN" differs from it only in capitals and
  // is refused all the same.
  StoreMediaType("Taken");
  storage_.SetRootKey(Root());
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  const PageCheck cases[] = {
      {"no name", 1050, "", "Please, enter a valid Name"},
      {"backslash", 1050, "a\\b", "Please, enter a valid Name"},
      {"another's name in other case", 1050, "TAKEN", "A Media Type of this Name exists already!"},
      {"zero rate", 1038, "0", "Please, enter a valid Frame Rate"},
      {"above sixty", 1038, "60.01", "Please, enter a valid Frame Rate"},
      {"not a number", 1038, "fast", "Please, enter a valid Frame Rate"},
      {"sixty", 1038, "60", ""},
  };
  for (const PageCheck& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    // With no media type given, the editor makes a new one; the next test passes an existing one
    // instead.
    CMediaTypeDialog editor(nullptr, storage_, nullptr);
    int focus = 0;
    user.WhenIdle([&] {
      HWND window = GetActiveWindow();
      // Both fields first get valid values, and the case's text then replaces one of them. In
      // "zero rate", for example, the name is "Mine" and the rate "0", so only the rate can be the
      // reason for the refusal.
      SetDlgItemText(window, 1050, "Mine");
      SetDlgItemText(window, 1038, "10");
      SetDlgItemText(window, c.control, c.typed);
      ClickItem(user, window, kOkId);
    });
    user.WhenIdle([&] {
      focus = GetDlgCtrlID(GetFocus());
      SendMessage(GetActiveWindow(), WM_COMMAND, kCancelId, 0);
    });
    const INT_PTR code = editor.Show();
    const auto boxes = user.MessageBoxes();
    if (*c.message) {
      EXPECT_EQ(code, kCancelId);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(focus, c.control);
    } else {
      EXPECT_EQ(code, kOkId);
      // 60 itself is still accepted while 60.01 is refused: the upper limit belongs to the range.
      EXPECT_FLOAT_EQ(editor.Values().FrameRate, 60.0f);
    }
  }
}

TEST_F(SetupWizard, TheEditorShowsTheFirstRowsForValuesOutsideItsTables) {
  StoreMediaType("Odd", 12345);
  storage_.SetRootKey(Root());
  ASSERT_EQ(storage_.LoadMediaTypes(), ERROR_SUCCESS);
  // The loaded copy is changed in memory, after the registry has been read, so the editor meets
  // numbers its tables have no row for. The bit rate 12345, stored above, is one of them too.
  MediaTypePreset& odd = storage_.MediaTypes().front();
  odd.SizeX = 1;
  odd.VCT = 99;
  std::string rate, size, video, frameRate;
  ScriptedUser user;
  CMediaTypeDialog editor(nullptr, storage_, &odd);
  user.WhenIdle([&] {
    HWND window = GetActiveWindow();
    rate = GetDlgItemString(window, 1054);
    size = GetDlgItemString(window, 1053);
    video = GetDlgItemString(window, 1040);
    frameRate = GetDlgItemString(window, 1038);
    // OK is pressed with nothing changed, so the values checked below are those of the rows the
    // boxes fell back to, not the ones the media type came with. The frame rate is free text and
    // has no table, so it is shown as stored.
    ClickItem(user, window, kOkId);
  });
  ASSERT_EQ(editor.Show(), kOkId);
  EXPECT_EQ(rate, "9.6 kBit");
  EXPECT_EQ(size, "Small (NTSC)");
  EXPECT_EQ(video, "None");
  EXPECT_EQ(frameRate, "12.50");
  EXPECT_EQ(editor.Values().BitRate, 7000);
  EXPECT_EQ(editor.Values().SizeX, 160);
  EXPECT_EQ(editor.Values().VCT, 0);
  EXPECT_EQ(editor.Values().ACT, 1);
}

TEST_F(SetupWizard, WithoutThePackNothingShowsAndNothingIsChosen) {
  StoreMediaType("Low");
  // Without the pack there are no pages to show, so no steps are queued and both runs have to
  // return by themselves.
  CPresetsStorage::Free();
  ChannelSetup setup;
  // Shows that a run which fails leaves the caller's setup as it was.
  setup.ChannelName = "kept";
  EXPECT_EQ(wizard_.RunSetupWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_EQ(wizard_.RunMediaTypesWizard(nullptr, setup, Root()), IPresetsWizard::kNotChosen);
  EXPECT_EQ(setup.ChannelName, "kept");
  EXPECT_EQ(OpenPageCount(), 0);
  // The pack is shared by the whole program, so it is loaded again for the tests that follow. The
  // checks above are EXPECTs, which let the test get this far even when one of them fails.
  LoadWizardResources(WIZARD_PACK_PATH);
}


// The push buttons a page draws as its default (the frame that tells where Enter goes), and the
// id the page answers DM_GETDEFID with.
struct DefaultButton {
  // A list, so that a page drawing two buttons as its default, or none, is told apart from one
  // drawing exactly one.
  std::vector<int> drawn;
  int answered = 0;
};
DefaultButton DefaultButtonOf(HWND page) {
  DefaultButton found;
  for (HWND c = GetWindow(page, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    char name[16] = {};
    GetClassName(c, name, sizeof name);
    // The button's kind is a number in the low bits of the style, not a flag, so it has to be
    // masked and compared whole. BS_DEFPUSHBUTTON is 1, and testing that bit alone would also
    // match an automatic check box, which is 3.
    if (strcasecmp(name, WC_BUTTON) == 0 && IsWindowVisible(c) &&
        (GetWindowLongPtr(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      found.drawn.push_back(GetDlgCtrlID(c));
  }
  const LRESULT def = SendMessage(page, DM_GETDEFID, 0, 0);
  // The answer holds DC_HASDEFID in its high word and the id in its low word. Without that mark
  // the page has no default button, and the id stays 0.
  if (HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID) found.answered = LOWORD(static_cast<uintptr_t>(def));
  return found;
}

// Each page opens with the button that moves forward as its default, and Enter moves forward:
// a person creates a channel pressing Enter on every page (Next on the first four, Finish on
// the Broadcast page), and the media-type editor opens with OK as its default.
TEST_F(SetupWizard, EveryPageOpensWithTheForwardButtonAsItsDefault) {
  StoreMediaType("Low");
  const struct {
    const char* page;
    int forward;
    std::function<void(HWND)> fill;
  } pages[] = {
      {"channel list", kNextId, [](HWND) {}},
      {"channel name", kNextId, [](HWND page) { SetDlgItemText(page, kNameEdit, "Cam1"); }},
      {"server", kNextId, [](HWND page) { SetDlgItemText(page, kServer, "relay.example"); }},
      {"media types", kNextId, [this](HWND page) { ClickMark(user_, page, "Low"); }},
      {"broadcast", kForwardId, [](HWND) {}},
  };
  // Sized beforehand, because the steps write to it by index and not in the order of the checks.
  std::vector<DefaultButton> seen(std::size(pages));
  for (size_t i = 0; i < std::size(pages); ++i) {
    // The index is copied, since the step runs long after the loop has moved on; the tables are
    // taken by reference and live until the test ends. The buttons are noted before the page is
    // filled in, so what is recorded is the page as it opened.
    OnPage([&, i](HWND page) {
      seen[i] = DefaultButtonOf(page);
      pages[i].fill(page);
    });
    // Enter is pressed in a step of its own, once the input from filling in the page has been
    // handled.
    OnPage([this](HWND) { user_.Press(VK_RETURN); });
  }
  DefaultButton editor;
  OnPage([&](HWND page) { Click(page, kCancelId); });  // the channel list again
  ChannelSetup setup;
  wizard_.RunSetupWizard(nullptr, setup, Root());
  for (size_t i = 0; i < std::size(pages); ++i) {
    SCOPED_TRACE(pages[i].page);
    EXPECT_EQ(seen[i].drawn, std::vector<int>{pages[i].forward});
    EXPECT_EQ(seen[i].answered, pages[i].forward);
  }
  // The channel exists only if Enter moved forward on every page, so this checks the whole path
  // and not just the frames drawn.
  EXPECT_EQ(StoredText("Channels\\0000000001", "ChannelName"), std::string("Cam1\0", 5));

  // The editor is reached from the media-types page in a second run. Cancelling it leads back to
  // that page, which then needs a Cancel of its own.
  OnPage([&](HWND page) { Click(page, 1009); });
  OnPage([&](HWND page) {
    editor = DefaultButtonOf(page);
    Click(page, kCancelId);
  });
  OnPage([&](HWND page) { Click(page, kCancelId); });
  wizard_.RunMediaTypesWizard(nullptr, setup, Root());
  EXPECT_EQ(editor.drawn, std::vector<int>{kOkId});
  EXPECT_EQ(editor.answered, kOkId);
}

}  // namespace
}  // namespace Capture::Testing
