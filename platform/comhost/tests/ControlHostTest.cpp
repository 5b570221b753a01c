// Hosting a control as dialogs do: a new object per host, its site given before it loads, its
// state from the stream or new, its child window where and as the host asked (hidden until
// shown), its events at the handler of its control id and dispatch id on the host's thread, and
// nothing left behind after a failed creation or once the host lets it go.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/ControlSiteLink.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/ui/Ui.h"

using namespace platform;

namespace {

// {8F0B1C53-2E7A-4C55-9E0B-3F1A6D2C7B11}
constexpr CLSID kPanelClass = {0x8F0B1C53, 0x2E7A, 0x4C55, {0x9E, 0x0B, 0x3F, 0x1A, 0x6D, 0x2C, 0x7B, 0x11}};
// {8F0B1C54-2E7A-4C55-9E0B-3F1A6D2C7B11}
constexpr IID kPanelEvents = {0x8F0B1C54, 0x2E7A, 0x4C55, {0x9E, 0x0B, 0x3F, 0x1A, 0x6D, 0x2C, 0x7B, 0x11}};
// {B5A2D1E0-6F43-4C8A-9D7E-2A1B3C4D5E6F}: registered nowhere.
constexpr CLSID kMissingClass = {
    0xB5A2D1E0, 0x6F43, 0x4C8A, {0x9D, 0x7E, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x6F}};

constexpr const char* kPanelWindowClass = "HostTestPanel";
constexpr DISPID kTextProperty = 1;
// May equal kTextProperty: property ids are looked up in the panel's own table, event ids by
// whoever receives the event.
constexpr DISPID kChangedEvent = 1;
// The panel can fire this id, but no test adds a handler for it.
constexpr DISPID kUnhandledEvent = 2;
constexpr int kPanelId = 1006;
constexpr int kOtherPanelId = 1007;

// Declared ahead because the list must exist before the class body, whose constructor and
// destructor use it.
class Panel;
// The panels alive, in creation order, so that tests reach the objects the hosts created.
std::vector<Panel*> g_panels;
// A stream whose first byte is this makes Load fail.
constexpr uint8_t kUnloadable = 0xFF;

// A small windowed control: a text property, one event interface, persistence of its text.
class Panel final : public CUnknown,
                    public IDispatch,
                    public IPersistStreamInit,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IProvideClassInfo2,
                    public IConnectionPointContainer {
 public:
  // Listed from construction to destruction, whatever happens in between, so an empty list proves
  // that every reference to every panel was released.
  explicit Panel(IUnknown* outer) : CUnknown(outer, nullptr) { g_panels.push_back(this); }
  ~Panel() override {
    std::erase(g_panels, this);
    // The window can outlive the object. With the pointer cleared, Proc finds null at WM_NCDESTROY
    // and does not write into a destroyed panel.
    if (m_hWnd) SetWindowLongPtr(m_hWnd, GWLP_USERDATA, 0);
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // The caller gets an untyped pointer, so each cast has to pick the base whose method table
    // matches the interface asked for.
    if (iid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), out);
    if (iid == IID_IPersistStreamInit) return GetInterface(static_cast<IPersistStreamInit*>(this), out);
    if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), out);
    if (iid == IID_IOleInPlaceObject) return GetInterface(static_cast<IOleInPlaceObject*>(this), out);
    if (iid == IID_IProvideClassInfo2) return GetInterface(static_cast<IProvideClassInfo2*>(this), out);
    if (iid == IID_IConnectionPointContainer)
      return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // IDispatch: the one property Text.
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    return InvokeFromTable<Panel>(*this, kMembers, id, iid, flags, params, result, argErr);
  }

  // IPersistStreamInit
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = kPanelClass;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  // Expects one variant holding a string, as Save and StreamOf write it. The call is logged before
  // reading, and a failed read leaves the text as it was.
  HRESULT Load(IStream* stream) override {
    calls.push_back("Load");
    Variant text;
    const HRESULT hr = ReadVariantFromStream(stream, text.Get());
    if (FAILED(hr)) return hr;
    this->text = Utf8FromBstr(text.Get()->bstrVal);
    return S_OK;
  }
  HRESULT Save(IStream* stream, bool) override { return WriteVariantToStream(stream, *Variant(text).Get()); }
  HRESULT GetSizeMax(uint64_t*) override { return E_NOTIMPL; }
  HRESULT InitNew() override {
    calls.push_back("InitNew");
    // A fixed text, so that a test can tell a new panel from a loaded one.
    text = "new";
    return S_OK;
  }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    // Giving and taking away the site get different entries, so the order of both can be checked.
    calls.push_back(site ? "SetClientSite" : "SetClientSite null");
    return m_site.SetClientSite(site);
  }
  HRESULT GetClientSite(IOleClientSite** site) override { return m_site.GetClientSite(site); }
  HRESULT Close(uint32_t) override {
    // The window goes first and the site last, so that m_site still has its site when
    // InPlaceDeactivate reports to it.
    calls.push_back("Close");
    InPlaceDeactivate();
    return m_site.SetClientSite(nullptr);
  }
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite) override {
    calls.push_back("DoVerb");
    if (verb != OLEIVERB_INPLACEACTIVATE) return OLEOBJ_E_INVALIDVERB;
    // Activating an active panel succeeds without making a second window.
    if (m_hWnd) return S_OK;
    HWND parent = nullptr;
    RECT r;
    // Supplies the parent and the rectangle; on failure the panel returns before it has made a
    // window.
    const HRESULT hr = m_site.BeginInPlace(activeSite, &parent, &r);
    if (FAILED(hr)) return hr;
    RegisterWindowClass();
    // Edges become a size: 10, 20, 170, 140 gives a window of 160 by 120 at (10, 20). There is no
    // WS_VISIBLE, title or id here, so whatever a test finds of these came from the host. The last
    // argument carries the panel to Proc.
    m_hWnd = CreateWindowEx(0, kPanelWindowClass, "", WS_CHILD, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, nullptr, nullptr, this);
    if (!m_hWnd) return E_FAIL;
    // Reported only once the window exists, so a failed CreateWindowEx never tells the site that
    // the panel is active.
    m_site.Activated();
    return S_OK;
  }
  HRESULT GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }

  // IOleInPlaceObject
  HRESULT GetWindow(HWND* window) override {
    *window = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    // DestroyWindow sends WM_NCDESTROY before it returns, and Proc then clears m_hWnd. A second
    // call, or one after the parent took the window along, skips this step but still tells m_site.
    if (m_hWnd) DestroyWindow(m_hWnd);
    m_site.Deactivated();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT*) override {
    return MoveWindow(m_hWnd, position->left, position->top, position->right - position->left,
                      position->bottom - position->top, TRUE)
               ? S_OK
               : E_FAIL;
  }

  // IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    // With this kind a host asks for the default event interface; the answer is the one id that
    // FindConnectionPoint accepts.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = kPanelEvents;
    return S_OK;
  }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    *point = nullptr;
    if (iid != kPanelEvents) return CONNECT_E_NOCONNECTION;
    return GetInterface(&m_events, reinterpret_cast<void**>(point));
  }

  // Passes the result of the connection point back, which lets a test see how the host's side
  // answered the event.
  HRESULT Fire(DISPID id, std::initializer_list<const VARIANT*> arguments) {
    return m_events.Fire(id, arguments);
  }
  HWND Window() const { return m_hWnd; }
  bool HasSite() const { return m_site.HasSite(); }

  std::string text;
  std::vector<std::string> calls;

 private:
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // This message comes while CreateWindowEx is still running, so the panel is attached to the
    // window before m_hWnd is set.
    if (message == WM_NCCREATE)
      SetWindowLongPtr(window, GWLP_USERDATA,
                       reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
    if (message == WM_NCDESTROY) {
      // Destroyed by the control or, with its parent, by someone else: either way it is gone.
      if (auto* self = reinterpret_cast<Panel*>(GetWindowLongPtr(window, GWLP_USERDATA)))
        self->m_hWnd = nullptr;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
  static void RegisterWindowClass() {
    WNDCLASSEX wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kPanelWindowClass;
    RegisterClassEx(&wc);  // fails harmlessly once it exists
  }
  static HRESULT GetText(Panel& self, VARIANT* result) { return SetTextResult(result, self.text); }
  static HRESULT PutText(Panel& self, const DispatchArguments& args) { return args.Text(0, &self.text); }
  static constexpr DispatchMember<Panel> kMembers[] = {
      {.id = kTextProperty, .name = "Text", .get = GetText, .put = PutText}};

  ControlSiteLink m_site;
  ConnectionPoint m_events{GetOwner(), static_cast<IConnectionPointContainer*>(this), kPanelEvents};
  HWND m_hWnd = nullptr;
};

// Makes Panel creatable by its class id and offers a dialog-like parent window. The hosts are
// locals of the test bodies, so they are gone before TearDown revokes the class and closes OLE.
class ControlHostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        ClassFactory::Create(CreateComObject<Panel, false>, nullptr, IID_IClassFactory, factory.OutVoid()),
        S_OK);
    ASSERT_EQ(CoRegisterClassObject(kPanelClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &m_nCookie),
              S_OK);
    // The window is made with the fixture's members, before SetUp; it is checked here because a
    // fatal assertion cannot be used in a constructor.
    ASSERT_TRUE(m_hDialog);
  }
  void TearDown() override {
    CoRevokeClassObject(m_nCookie);
    OleUninitialize();
  }

  static ComPtr<MemoryStream> StreamOf(const char* text) {
    ComPtr<MemoryStream> stream = MemoryStream::Create();
    WriteVariantToStream(stream.Get(), *Variant(text).Get());
    // Writing left the position at the end; without the rewind Load would find nothing to read.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    return stream;
  }

  static constexpr RECT kPlace{10, 20, 170, 140};
  // Leaves out WS_VISIBLE, so a control made with it starts hidden.
  static constexpr DWORD kStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  uint32_t m_nCookie = 0;
  platform::Testing::HostWindow m_dialog;
  // Must stay below m_dialog: members are initialised in the order of declaration, and this one
  // reads the other.
  const HWND m_hDialog = m_dialog.Get();
};

TEST_F(ControlHostTest, AStreamLoadsANewInstanceWhoseWindowTakesTheHostsPlaceIdNameAndStyle) {
  ComPtr<MemoryStream> stream = StreamOf("from the stream");
  ControlHost host;
  ASSERT_EQ(host.CreateControl(kPanelClass, "Capture", kStyle, kPlace, m_hDialog, kPanelId, stream.Get()),
            S_OK);
  ASSERT_EQ(g_panels.size(), 1u);
  Panel& panel = *g_panels[0];
  // The site comes before the state, and the state before the window.
  EXPECT_EQ(panel.calls, (std::vector<std::string>{"SetClientSite", "Load", "DoVerb"}));
  EXPECT_EQ(panel.text, "from the stream");

  const HWND window = host.GetControlWindow();
  // The host hands out the panel's own window, not a wrapper around it.
  ASSERT_EQ(window, panel.Window());
  EXPECT_EQ(GetParent(window), m_hDialog);
  // The panel gave its window neither id nor title and only the WS_CHILD style, so this and the
  // next two checks show what the host applied afterwards.
  EXPECT_EQ(GetDlgItem(m_hDialog, kPanelId), window);
  EXPECT_EQ(GetWindowString(window), "Capture");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)), kStyle);
  RECT r;
  GetWindowRect(window, &r);
  // GetWindowRect answers in screen coordinates. The rectangle is mapped as two points into the
  // dialog's client area, the space kPlace is given in.
  MapWindowPoints(nullptr, m_hDialog, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{10, 20, 170, 140}));
  EXPECT_FALSE(IsWindowVisible(window)) << "shown only once the host shows it";
  EXPECT_FALSE(host.ShowWindow(SW_SHOW));  // the former visibility
  EXPECT_TRUE(IsWindowVisible(window));

  // Calls go through the control's IDispatch.
  Variant text;
  ASSERT_EQ(host.GetProperty(kTextProperty, text.Out()), S_OK);
  EXPECT_EQ(Utf8FromBstr(text.Get()->bstrVal), "from the stream");
  ASSERT_EQ(host.SetProperty(kTextProperty, *Variant("put").Get()), S_OK);
  EXPECT_EQ(panel.text, "put");

  // Without a stream a second host's instance starts new, and the style may show it at once.
  ControlHost second;
  ASSERT_EQ(second.CreateControl(kPanelClass, "Other", kStyle | WS_VISIBLE, kPlace, m_hDialog, kOtherPanelId),
            S_OK);
  ASSERT_EQ(g_panels.size(), 2u);
  EXPECT_EQ(g_panels[1]->calls, (std::vector<std::string>{"SetClientSite", "InitNew", "DoVerb"}));
  EXPECT_EQ(g_panels[1]->text, "new");
  EXPECT_TRUE(IsWindowVisible(second.GetControlWindow()));
  // Creating the second panel left the first one's state alone, so the two are separate objects.
  EXPECT_EQ(panel.text, "put");
}

TEST_F(ControlHostTest, EventsReachTheHandlerOfTheirControlIdAndDispatchIdOnTheHostsThreadOnly) {
  // The table and the list are declared before the hosts and so destroyed after them; the handlers
  // never outlive what they refer to.
  ControlEventTable events;
  std::vector<std::string> heard;
  // Both handlers use the same dispatch id, so only the control id can tell the two panels apart.
  events.Add(kPanelId, kChangedEvent,
             IntEventHandler([&](int32_t v) { heard.push_back("first " + std::to_string(v)); }));
  events.Add(kOtherPanelId, kChangedEvent,
             IntEventHandler([&](int32_t v) { heard.push_back("second " + std::to_string(v)); }));
  ControlHost first, second;
  ASSERT_EQ(first.CreateControl(kPanelClass, "", kStyle, kPlace, m_hDialog, kPanelId, nullptr, &events),
            S_OK);
  ASSERT_EQ(second.CreateControl(kPanelClass, "", kStyle, kPlace, m_hDialog, kOtherPanelId, nullptr, &events),
            S_OK);
  ASSERT_EQ(g_panels.size(), 2u);
  Panel& panel = *g_panels[0];
  Panel& other = *g_panels[1];

  const Variant seven(7), nine(9);
  EXPECT_EQ(panel.Fire(kChangedEvent, {seven.Get()}), S_OK);
  EXPECT_EQ(other.Fire(kChangedEvent, {nine.Get()}), S_OK);
  // Three refusals, each with its own code: an id without a handler, a missing argument, and text
  // where the handler takes an integer. None of them may add to the list.
  EXPECT_EQ(panel.Fire(kUnhandledEvent, {seven.Get()}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(panel.Fire(kChangedEvent, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(panel.Fire(kChangedEvent, {Variant("text").Get()}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 7", "second 9"}));

  // An event fired on another thread is refused, not run there.
  HRESULT elsewhere = S_OK;
  // Joined at once, so the result is written before it is read and the captured locals are still
  // there.
  std::thread([&] { elsewhere = panel.Fire(kChangedEvent, {seven.Get()}); }).join();
  EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
  EXPECT_EQ(heard.size(), 2u);

  // Once the host lets go, the control's events reach nobody.
  ComPtr<IUnknown> kept(static_cast<IDispatch*>(&panel));
  first.DestroyControl();
  // Firing with nobody connected counts as success, so the unchanged list is what shows the
  // disconnection.
  EXPECT_EQ(panel.Fire(kChangedEvent, {seven.Get()}), S_OK);
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ControlHostTest, CallsWithoutAControlDoNothingAndAFailedCreationLeavesNothingBehind) {
  ControlHost host;
  Variant result;
  // One host goes through the whole test, so each failure below also has to leave it fit for the
  // next attempt.
  EXPECT_EQ(host.InvokeMethod(kTextProperty), ControlHost::kNoControl);
  EXPECT_EQ(host.SetProperty(kTextProperty, *Variant("x").Get()), ControlHost::kNoControl);
  EXPECT_EQ(host.GetProperty(kTextProperty, result.Out()), ControlHost::kNoControl);
  EXPECT_EQ(result.Type(), VT_EMPTY);
  EXPECT_FALSE(host.ShowWindow(SW_SHOW));
  EXPECT_EQ(host.GetControlWindow(), nullptr);

  // The class is unknown, so this attempt fails before any panel exists.
  EXPECT_EQ(host.CreateControl(kMissingClass, "", kStyle, kPlace, m_hDialog, kPanelId), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(host.HasControl());

  // The single byte makes reading the variant fail; the host has to pass that error on and let go
  // of a panel that already exists.
  ComPtr<MemoryStream> broken = MemoryStream::Create({kUnloadable});
  EXPECT_EQ(host.CreateControl(kPanelClass, "", kStyle, kPlace, m_hDialog, kPanelId, broken.Get()),
            STG_E_READFAULT);
  EXPECT_FALSE(host.HasControl());
  EXPECT_TRUE(g_panels.empty()) << "the object that failed to load was released";
  // A parent that is no window: the control cannot be placed.
  EXPECT_EQ(host.CreateControl(kPanelClass, "", kStyle, kPlace, nullptr, kPanelId), E_FAIL);
  EXPECT_TRUE(g_panels.empty());
  EXPECT_EQ(GetWindow(m_hDialog, GW_CHILD), nullptr) << "no window left in the dialog";
  EXPECT_EQ(host.InvokeMethod(kTextProperty), ControlHost::kNoControl);
}

TEST_F(ControlHostTest, LettingGoDeactivatesClosesAndReleasesEvenAfterTheParentWentFirst) {
  {
    // The ordinary order, with the parent still alive: window and object are both gone by the time
    // DestroyControl returns.
    ControlHost host;
    ASSERT_EQ(host.CreateControl(kPanelClass, "", kStyle, kPlace, m_hDialog, kPanelId), S_OK);
    const HWND window = host.GetControlWindow();
    host.DestroyControl();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(g_panels.empty());
  }
  ControlHost host;
  ASSERT_EQ(host.CreateControl(kPanelClass, "", kStyle, kPlace, m_hDialog, kPanelId), S_OK);
  Panel& panel = *g_panels[0];
  // Without this reference the panel would be destroyed with the host's, and its log could not be
  // read afterwards.
  ComPtr<IUnknown> kept(static_cast<IDispatch*>(&panel));
  // HostWindow checks that its window still exists before destroying it, so a test may do so
  // early.
  DestroyWindow(m_hDialog);  // takes the control's window with it
  EXPECT_EQ(host.GetControlWindow(), nullptr);
  host.DestroyControl();
  // Close drops the site through m_site, which logs nothing, so any later entry would mean that
  // the host had called the panel again.
  EXPECT_EQ(panel.calls.back(), "Close");
  EXPECT_FALSE(panel.HasSite());
  // This was the test's own reference; the list becomes empty only if the host has given up all of
  // its references.
  kept.Reset();
  EXPECT_TRUE(g_panels.empty());
}

}  // namespace
