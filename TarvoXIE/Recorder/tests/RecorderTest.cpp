// The recorder as a page meets it: the browser library loaded from its file and registered, the
// recorder hosted from the page's PARAMs as untrusted content, its dialog's buttons clicked. The
// children it hosts come through the registry: the test capture control where the capture
// state is driven by hand, the real capture control over the synthetic camera and microphone
// where a clip is recorded. Uploads go to the fake public pages.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "TarvoXIE/Player/TarvoXCtrl.h"
#include "TarvoXIE/Recorder/RVRecord.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/core/Clock.h"
#include "platform/gdi/Surface.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Folders.h"
#include "platform/shell/Library.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "tests/fakes/capture/TestCaptureControl.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "transport/Utils/ParamList.h"

namespace TarvoXIE {
namespace {

using namespace platform;

constexpr int kRecorderId = 1;
constexpr int kClipPlayerId = 2;
constexpr uint32_t kWaitMs = 20000;
// The dialog's size in pixels: 335 by 270 dialog units.
constexpr RECT kPlace{0, 0, 503, 439};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The recorders' clip files in the temporary folder.
std::vector<std::string> ListTempClips() {
  std::vector<std::string> clips;
  const std::string folder = GetTempPath();
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).rfind(kRecorderTempPrefix, 0) == 0)
        clips.push_back(folder + entry->d_name);
    closedir(dir);
  }
  return clips;
}

// A module loaded once for the whole process, as the component runtime keeps what it loaded.
DynamicLibrary& Module(const char* path) {
  auto* loaded = new DynamicLibrary();
  loaded->Load(path);
  return *loaded;
}

// The browser library, listing only the synthetic devices: it lists them when it loads.
DynamicLibrary& Library() {
  static DynamicLibrary& library = []() -> DynamicLibrary& {
    setenv("TARVO_CAPTURE_DEVICES", "synthetic", 1);
    setenv("TARVO_SOUND_OUT", "none", 1);  // no sound card in tests
    return Module(TARVOXIE_PATH);
  }();
  return library;
}

// The test capture control's class, made through its own module's factory and served from the
// class table (which comes before the registry), keeping the last object it made for the test.
class TestCaptureClass {
 public:
  TestCaptureClass() {
    static DynamicLibrary& module = Module(TEST_CAPTURE_CONTROL_PATH);
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(module.Symbol(kDllGetClassObjectName));
    EXPECT_NE(getClassObject, nullptr) << module.Error();
    if (getClassObject == nullptr) return;
    EXPECT_EQ(getClassObject(Capture::CLSID_PgCapture, IID_IClassFactory, s_real.OutVoid()), S_OK);
    ComPtr<IUnknown> factory;
    EXPECT_EQ(ClassFactory::Create(Create, &s_locks, IID_IUnknown, factory.OutVoid()), S_OK);
    EXPECT_EQ(CoRegisterClassObject(Capture::CLSID_PgCapture, factory.Get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
  }
  ~TestCaptureClass() {
    CoRevokeClassObject(m_cookie);
    s_made.Reset();
    s_real.Reset();
  }
  Fakes::ITestCaptureControl* Made() const { return s_made.Get(); }

 private:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
    const HRESULT hr = s_real->CreateInstance(outer, iid, out);
    if (SUCCEEDED(hr))
      static_cast<IUnknown*>(*out)->QueryInterface(Fakes::IID_ITestCaptureControl, s_made.OutVoid());
    return hr;
  }
  static inline ComPtr<IClassFactory> s_real;
  static inline ComPtr<Fakes::ITestCaptureControl> s_made;
  static inline ModuleLockCount s_locks;
  uint32_t m_cookie = 0;
};

class RecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The library lists the devices when it loads, through the component layer.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_TRUE(Library().Loaded()) << Library().Error();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(Library().Symbol(kDllRegisterServerName));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    SetWindowPos(m_window.Get(), nullptr, 0, 0, kPlace.right + 40, kPlace.bottom + 60, SWP_NOZORDER);
    ASSERT_TRUE(m_pages.Running());
  }
  void TearDown() override {
    m_clipPlayer.DestroyControl();
    m_host.DestroyControl();
    OleUninitialize();
  }

  std::string UploadUrl(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(m_pages.Port()) + "/upload?name=" + name;
  }

  // The recorder as a page hosts it: untrusted, its Options from a PARAM.
  void HostRecorder(const std::string& options) {
    ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
    ASSERT_EQ(bag->SetText("Options", options), S_OK);
    HostingOptions hosting;
    hosting.bag = bag.Get();
    hosting.untrusted = true;
    ASSERT_EQ(m_host.CreateControl(CLSID_RVRecord, "", WS_CHILD | WS_VISIBLE, kPlace, m_window.Get(),
                                   kRecorderId, nullptr, nullptr, hosting),
              S_OK);
    Pump();  // the dialog sets its children up from a posted message
  }

  HWND Dialog() const { return GetWindow(m_host.GetControlWindow(), GW_CHILD); }
  HWND Item(int id) const { return GetDlgItem(Dialog(), id); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  std::string Status() const { return GetDlgItemString(Dialog(), kRecorderStatus); }
  int Progress() const { return static_cast<int>(SendMessage(Item(kRecorderProgress), PBM_GETPOS, 0, 0)); }
  // A person's click: only on a button that takes it.
  void Click(int id) {
    ASSERT_TRUE(Enabled(id)) << "button " << id << " is disabled";
    SendMessage(Item(id), BM_CLICK, 0, 0);
  }

  // Runs the window's messages until done() or the wait is over; after each message, probe().
  bool PumpUntil(const std::function<bool()>& done, uint32_t ms = kWaitMs,
                 const std::function<void()>& probe = nullptr) {
    const uint64_t end = NowMs() + ms;
    for (;;) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
        if (probe) probe();
      }
      if (done()) return true;
      if (NowMs() > end) return false;
      SleepMs(2);
    }
  }
  void Pump() {
    PumpUntil([] { return false; }, 50);
  }

  // Record and St&op with the test capture control, which reports the states the real one
  // would; then writes bytes into the clip file as the real one would have. The clip's path.
  std::string RecordWith(Fakes::ITestCaptureControl* capture, const std::string& bytes) {
    capture->FireState(0);
    Click(kRecorderRecord);
    capture->FireState(Capture::kStateSendingVideo | Capture::kStateCapturingVideo);
    Click(kRecorderRecordStop);
    capture->FireState(0);
    const std::string clip = ClipPathFrom(capture->Calls());
    std::ofstream(clip, std::ios::binary) << bytes;
    return clip;
  }

  // The clip file the recorder made: the address in the options it gave the capture control.
  static std::string ClipPathFrom(const std::vector<std::string>& calls) {
    for (const std::string& call : calls) {
      if (call.rfind("put_Options ", 0) != 0) continue;
      auto list = Transport::CParamList::Create(call.substr(12).c_str());
      if (list && list->Find("a")) return list->Find("a");
    }
    return "";
  }

  platform::Testing::HostWindow m_window;
  ControlHost m_host;
  ControlHost m_clipPlayer;
  Fakes::FakeWebPages m_pages;
};

TEST(RecorderRules, TheStatisticsLineRoundsUpToTenths) {
  const struct {
    int32_t fps, video, audio;
    const char* line;
  } cases[] = {
      {25000, 30000, 8000, "playing: 25.0 fps, 38.0 kbit/s"},
      {12345, 12345, 0, "playing: 12.4 fps, 12.4 kbit/s"},  // rounded up, not to the nearest
      {1, 0, 1, "playing: 0.1 fps, 0.1 kbit/s"},
      {0, 0, 0, "playing: 0.0 fps, 0.0 kbit/s"},
      {30000, 3000000, 64000, "playing: 30.0 fps, 3064.0 kbit/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatisticsLine(c.fps, c.video, c.audio), c.line) << c.fps;
}

TEST_F(RecorderTest, OptionsNeedAWebUploadAddressAndPersist) {
  ComPtr<IRVRecord> recorder;
  ASSERT_EQ(CoCreateInstance(CLSID_RVRecord, nullptr, CLSCTX_ALL, IID_IRVRecord, recorder.OutVoid()), S_OK);
  const struct {
    const char* options;
    HRESULT result;
  } cases[] = {
      {"uploadurl=\"http://example.org/up\" ", S_OK},
      {"uploadurl=\"HTTPS://example.org/up\" ", S_OK},
      {"uploadurl=\"ftp://example.org/up\" ", E_INVALIDARG},
      {"uploadurl=\"file:///etc/passwd\" ", E_INVALIDARG},
      {"name=\"clip\" ", E_INVALIDARG},
      {"", E_INVALIDARG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DispatchPutByName(recorder.Get(), "options", *Variant(c.options).Get()), c.result) << c.options;
    // The text is kept whatever it held.
    Variant back;
    ASSERT_EQ(DispatchGetByName(recorder.Get(), "Options", back.Get()), S_OK);
    EXPECT_EQ(Utf8FromBstr(back.Get()->bstrVal), c.options);
  }

  // Options and the colours survive a stream.
  ASSERT_EQ(recorder->put_Options(OwnedBstr(std::string("uploadurl=\"http://a/b\" ")).Get()), S_OK);
  ASSERT_EQ(DispatchPutByName(recorder.Get(), "BackColor", *Variant(0x123456).Get()), S_OK);
  // A system colour has the top bit set, which a signed stored number must keep.
  ASSERT_EQ(recorder->put_ForeColor(0x80000008u), S_OK);
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(recorder.As(&persist), S_OK);
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ASSERT_EQ(persist->Save(stream.Get(), true), S_OK);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  ComPtr<IRVRecord> copy;
  ASSERT_EQ(CoCreateInstance(CLSID_RVRecord, nullptr, CLSCTX_ALL, IID_IRVRecord, copy.OutVoid()), S_OK);
  ComPtr<IPersistStreamInit> copyPersist;
  ASSERT_EQ(copy.As(&copyPersist), S_OK);
  ASSERT_EQ(copyPersist->Load(stream.Get()), S_OK);
  OwnedBstr options;
  ASSERT_EQ(copy->get_Options(options.Out()), S_OK);
  EXPECT_EQ(options.Utf8(), "uploadurl=\"http://a/b\" ");
  uint32_t colour = 0;
  ASSERT_EQ(copy->get_BackColor(&colour), S_OK);
  EXPECT_EQ(colour, 0x123456u);
  ASSERT_EQ(copy->get_ForeColor(&colour), S_OK);
  EXPECT_EQ(colour, 0x80000008u);
}

TEST_F(RecorderTest, TheCaptureStateSetsTheButtons) {
  TestCaptureClass capture;
  HostRecorder("uploadurl=\"" + UploadUrl("x") + "\" ");
  ASSERT_NE(capture.Made(), nullptr);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_FALSE(Enabled(kRecorderUpload)) << "nothing recorded yet";
  // The player's window is 160 by 120, centred on its place (206,7 122x75 dialog units).
  RECT player;
  GetWindowRect(GetDlgItem(Dialog(), kRecorderPlayer), &player);
  MapWindowPoints(nullptr, Dialog(), reinterpret_cast<POINT*>(&player), 2);
  EXPECT_EQ(player.right - player.left, kRecorderPlayerWidth);
  EXPECT_EQ(player.bottom - player.top, kRecorderPlayerHeight);
  RECT place{206, 7, 206 + 122, 7 + 75};
  MapDialogRect(Dialog(), &place);
  EXPECT_EQ(player.top, place.top);
  EXPECT_EQ(player.left, place.left + (place.right - place.left - kRecorderPlayerWidth) / 2);

  const struct {
    int32_t state;
    bool record, recordStop, play, playStop, mirror;
  } cases[] = {
      {0, true, false, false, false, false},
      {32, true, false, false, false, true},
      {1 | 4, false, true, false, false, false},  // sending: only St&op of the record pair
      {2 | 8 | 32, false, true, false, false, true},
      {16 | 32, true, false, true, false, true},  // a source file, not captured, shown
      {16, true, false, false, false, false},     // not shown: nothing to play
      {16 | 4, true, false, false, true, false},  // the file plays
      {16 | 8 | 32, true, false, false, true, true},
      {16 | 32 | 1, false, true, false, false, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(capture.Made()->FireState(c.state), S_OK);
    EXPECT_EQ(Enabled(kRecorderRecord), c.record) << c.state;
    EXPECT_EQ(Enabled(kRecorderRecordStop), c.recordStop) << c.state;
    EXPECT_EQ(Enabled(kRecorderPlay), c.play) << c.state;
    EXPECT_EQ(Enabled(kRecorderPlayStop), c.playStop) << c.state;
    EXPECT_EQ(IsDlgButtonChecked(Dialog(), kRecorderMirror) == BST_CHECKED, c.mirror) << c.state;
  }
}

TEST_F(RecorderTest, ThePageCannotRedirectTheRecordingAndTheClipFileGoesWithTheRecorder) {
  TestCaptureClass capture;
  const std::string elsewhere = GetTempPath() + "elsewhere.rvv";
  HostRecorder("uploadurl=\"" + UploadUrl("x") + "\" a=\"" + elsewhere + "\" stype=\"4\" p=\"pw\" ");
  ASSERT_NE(capture.Made(), nullptr);
  ASSERT_EQ(capture.Made()->FireState(0), S_OK);
  Click(kRecorderRecord);
  const std::vector<std::string> calls = capture.Made()->Calls();
  ASSERT_EQ(capture.Made()->FireState(Capture::kStateSendingVideo | Capture::kStateCapturingVideo), S_OK);
  // Hosted with its initial options, set up for the clip file, then recording.
  ASSERT_GE(calls.size(), 6u) << testing::PrintToString(calls);
  const std::vector<std::string> last(calls.end() - 3, calls.end());
  EXPECT_EQ(last[0], "AVIStop");
  EXPECT_EQ(last[2], "Start");
  const std::string clip = ClipPathFrom(calls);
  ASSERT_EQ(clip.rfind(GetTempPath() + kRecorderTempPrefix, 0), 0u) << clip;
  EXPECT_TRUE(FileExists(clip));
  for (const std::string& call : calls) {
    if (call.rfind("put_Options ", 0) != 0 || call.find("uploadurl") == std::string::npos) continue;
    auto list = Transport::CParamList::Create(call.substr(12).c_str());
    ASSERT_TRUE(list);
    // The first pair of a name is the one read: the recorder's.
    EXPECT_STREQ(list->Find("a"), clip.c_str());
    EXPECT_STREQ(list->Find("stype"), "3");
    EXPECT_STREQ(list->Find("p"), "") << "no built-in password";
  }

  Click(kRecorderRecordStop);
  EXPECT_EQ(capture.Made()->Calls().back(), "Stop");
  EXPECT_TRUE(Enabled(kRecorderUpload));
  m_host.DestroyControl();
  EXPECT_FALSE(FileExists(clip));
}

TEST_F(RecorderTest, AnUploadSaysHowItWentAndTheButtonsComeBack) {
  TestCaptureClass capture;
  HostRecorder("uploadurl=\"" + UploadUrl("note") + "\" ");
  ASSERT_NE(capture.Made(), nullptr);
  const std::string bytes(50000, 'v');
  RecordWith(capture.Made(), bytes);

  m_pages.RefuseUploads(true);
  Click(kRecorderUpload);
  EXPECT_EQ(GetDlgItemString(Dialog(), kRecorderUpload), "St&op");
  for (int id : {kRecorderRecord, kRecorderRecordStop, kRecorderPreviewStart, kRecorderMirror})
    EXPECT_FALSE(Enabled(id)) << id;
  ASSERT_TRUE(PumpUntil([&] { return Status() == kUploadFailedText; })) << Status();
  EXPECT_EQ(GetDlgItemString(Dialog(), kRecorderUpload), "&Upload");
  EXPECT_EQ(Progress(), 0);
  for (int id : {kRecorderRecord, kRecorderRecordStop, kRecorderPreviewStart, kRecorderMirror})
    EXPECT_TRUE(Enabled(id)) << id;

  // The first click after an upload only removes the finished uploader; the next one uploads.
  m_pages.RefuseUploads(false);
  Click(kRecorderUpload);
  Pump();
  EXPECT_EQ(GetDlgItemString(Dialog(), kRecorderUpload), "&Upload");
  EXPECT_EQ(Status(), kUploadFailedText);
  Click(kRecorderUpload);
  int highest = 0;
  ASSERT_TRUE(PumpUntil([&] { return Status() == kUploadedText; }, kWaitMs,
                        [&] { highest = std::max(highest, Progress()); }))
      << Status();
  EXPECT_EQ(highest, 100);
  const std::vector<Fakes::FakeWebPages::Upload> uploads = m_pages.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].name, "note");
  EXPECT_EQ(uploads[0].contentType, "video/x-rvv");
  EXPECT_TRUE(uploads[0].body == bytes);
}

TEST_F(RecorderTest, TheUploadButtonStopsAnUploadTheServerHoldsUp) {
  TestCaptureClass capture;
  m_pages.Server().Serve("/held", Fakes::FakeHttpResponse::Stall());
  HostRecorder("uploadurl=\"" + m_pages.Server().Url("/held") + "\" ");
  ASSERT_NE(capture.Made(), nullptr);
  RecordWith(capture.Made(), std::string(20000, 'h'));

  Click(kRecorderUpload);
  ASSERT_TRUE(PumpUntil([&] { return m_pages.Server().Requests() == 1; }));
  EXPECT_FALSE(Enabled(kRecorderRecord));
  Click(kRecorderUpload);  // "St&op"
  ASSERT_TRUE(PumpUntil([&] { return Status() == kUploadFailedText; })) << Status();
  EXPECT_EQ(GetDlgItemString(Dialog(), kRecorderUpload), "&Upload");
  EXPECT_TRUE(Enabled(kRecorderRecord));
  EXPECT_EQ(Progress(), 0);
  m_pages.Server().ReleaseStalls();
}

// A media type for the capture control's media-types page: wavelet pictures of 160x120 at 10
// a second with PCM sound.
void StoreMediaType(const std::string& name) {
  ScopedKey key;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_CURRENT_USER, std::string("Software\\PgCapture21\\Wizard\\MediaTypes\\") + name,
                     KEY_ALL_ACCESS, key.Out()),
      ERROR_SUCCESS);
  RegSetDword(key.Get(), "BitRate", 200000);
  RegSetString(key.Get(), "FrameRate", "10.00");
  RegSetDword(key.Get(), "VCT", 9);
  RegSetDword(key.Get(), "ACT", 2);
  RegSetDword(key.Get(), "SizeX", 160);
  RegSetDword(key.Get(), "SizeY", 120);
}

TEST_F(RecorderTest, ARecordedClipIsUploadedWholeAndPlaysInThePreviewAndFromTheSite) {
  constexpr int kMediaList = 1048;
  constexpr int kFinish = 1001;
  StoreMediaType("Note");
  HostRecorder("uploadurl=\"" + UploadUrl("clip1") + "\" a=\"/nowhere/else.rvv\" ");
  ASSERT_TRUE(Enabled(kRecorderRecord));
  {
    // Recording asks for the media type on the capture control's page.
    ScriptedUser::Options options;
    options.ownClock = false;
    ScriptedUser user(options);
    user.WhenIdle([&] {
      HWND page = GetActiveWindow();
      HWND list = GetDlgItem(page, kMediaList);
      RECT item;
      SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
      user.ClickAt(list, POINT{item.left + 8, item.top + 8});
    });
    user.WhenIdle([&] { user.Click(GetDlgItem(GetActiveWindow(), kFinish)); });
    Click(kRecorderRecord);
  }
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kRecorderRecordStop); })) << "the recording never started";
  const uint64_t recorded = NowMs() + 1500;
  PumpUntil([&] { return NowMs() >= recorded; });
  Click(kRecorderRecordStop);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kRecorderRecord) && Enabled(kRecorderUpload); }));
  EXPECT_FALSE(FileExists("/nowhere/else.rvv"));

  Click(kRecorderUpload);
  int highest = 0;
  ASSERT_TRUE(PumpUntil([&] { return Status() == kUploadedText || Status() == kUploadFailedText; }, kWaitMs,
                        [&] { highest = std::max(highest, Progress()); }));
  ASSERT_EQ(Status(), kUploadedText);
  EXPECT_EQ(highest, 100);
  const std::vector<Fakes::FakeWebPages::Upload> uploads = m_pages.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // The clip file is the only one the recorder names: find it by its prefix.
  std::string clip;
  for (const std::string& candidate : ListTempClips())
    if (ReadFile(candidate) == uploads[0].body) clip = candidate;
  ASSERT_FALSE(clip.empty()) << "the body is no recorder's clip file";
  EXPECT_GT(uploads[0].body.size(), 1000u);

  // The preview plays the clip file to its end.
  Click(kRecorderPreviewStart);
  EXPECT_EQ(Status(), "Connecting: waiting for key sequence...");
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Buffering: 100%..."; })) << Status();

  // Uploading again after the preview (the first click removes the finished uploader): the
  // status says the upload arrived, and the preview's later reports leave it so.
  Click(kRecorderUpload);
  Click(kRecorderUpload);
  ASSERT_TRUE(PumpUntil([&] { return Status() == kUploadedText || Status() == kUploadFailedText; })) << Status();
  EXPECT_EQ(Status(), kUploadedText);
  const uint64_t settled = NowMs() + 1000;
  PumpUntil([&] { return NowMs() >= settled; });
  EXPECT_EQ(Status(), kUploadedText);
  ASSERT_EQ(m_pages.Uploads().size(), 2u);
  EXPECT_TRUE(m_pages.Uploads()[1].body == uploads[0].body);

  // The site serves the clip back, and a player plays it to its end.
  std::vector<std::string> heard;
  ControlEventTable events;
  events.Add(kClipPlayerId, DISPID_TarvoXCtrlEvents_onbuffering, IntEventHandler([&](int32_t percent) {
               heard.push_back("onbuffering " + std::to_string(percent));
             }));
  ASSERT_EQ(m_clipPlayer.CreateControl(CLSID_TarvoXCtrl, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 160, 120},
                                       m_window.Get(), kClipPlayerId, nullptr, &events),
            S_OK);
  ComPtr<ITarvoXCtrl> player;
  ASSERT_EQ(m_clipPlayer.QueryControl(&player), S_OK);
  ASSERT_EQ(player->put_mode(3), S_OK);
  ASSERT_EQ(player->put_src(OwnedBstr(UploadUrl("clip1")).Get()), S_OK);
  ASSERT_EQ(player->connect(), S_OK);
  ASSERT_TRUE(PumpUntil([&] {
    return std::find(heard.begin(), heard.end(), "onbuffering 100") != heard.end();
  })) << testing::PrintToString(heard);
  player.Reset();
  m_clipPlayer.DestroyControl();
}

TEST_F(RecorderTest, EveryButtonIsDrawnOnceTheChildrenAreSetUp) {
  HostRecorder("uploadurl=\"" + UploadUrl("x") + "\" ");
  // The capture control reports its state while the children are set up, before the dialog's
  // first painting.
  PumpUntil([] { return false; }, 200);
  std::shared_ptr<Surface> shot = CaptureWindow(m_host.GetControlWindow());
  ASSERT_TRUE(shot);
  for (int id : {kRecorderRecord, kRecorderRecordStop, kRecorderPlay, kRecorderPlayStop, kRecorderMirror,
                 kRecorderPreviewStart, kRecorderPreviewStop, kRecorderUpload}) {
    RECT r;
    GetWindowRect(Item(id), &r);
    MapWindowPoints(nullptr, m_host.GetControlWindow(), reinterpret_cast<POINT*>(&r), 2);
    // A drawn button has its edge and its text: more than the dialog's one colour.
    std::set<COLORREF> colours;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) colours.insert(shot->Pixel(x, y));
    EXPECT_GT(colours.size(), 1u) << "button " << id << " is not drawn";
  }
}

}  // namespace
}  // namespace TarvoXIE
