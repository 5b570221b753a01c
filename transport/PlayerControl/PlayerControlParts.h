#pragma once
// The parts every player control is built of: its member table and persisted properties over the
// shared contract, the newest picture the loader gave, the window its worker threads post to,
// the statistics the page hears of, the sound items of its context menu and the packet a
// connection opens with. The desktop and the handheld control each add only what differs.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/comhost/PersistedProperties.h"
#include "platform/core/Utf16.h"
#include "platform/sync/Event.h"
#include "platform/ui/Ui.h"
#include "transport/Loader/Loader.h"
#include "transport/Packet/FramePacket.h"
#include "transport/PlayerControl/PlayerControlContract.h"
#include "transport/Utils/PeriodicThread.h"

namespace Transport {

// The packet a player's connection opens with: the user's name and password, the buffer
// request, the bandwidth and buffering algorithm, and the channel with its reference key.
std::unique_ptr<CFramePacket> MakePlayerConnectPacket(const std::string& userName, const std::string& password,
                                                      int bandwidth, int bufferAlg, const std::string& channel,
                                                      const std::string& referenceKey);

// Starts the drawing thread for client once (*thread keeps it); false when it cannot start.
bool StartPlayerDrawing(std::unique_ptr<CPeriodicThread>* thread, IPeriodicClient* client);

// What a player control's OnTick gives the drawing thread.
// A picture went to the screen, or a redraw was asked.
inline constexpr int kPlayerTickDrawn = IPeriodicClient::kTickNextFrame;
// No new picture since the last tick: again soon.
inline constexpr int kPlayerTickUnchanged = IPeriodicClient::kTickAgainSoon;
// A new count but no picture (none yet, or no header for it): again soon.
inline constexpr int kPlayerTickNoPicture = 2;
// No state to compare with: the thread stops.
inline constexpr int kPlayerTickNoState = IPeriodicClient::kStopTicking;

// Paints the window's client area through draw(dc, bounds).
template <class Draw>
void PaintPlayerWindow(platform::HWND window, Draw&& draw) {
  platform::PAINTSTRUCT ps;
  platform::HDC dc = platform::BeginPaint(window, &ps);
  platform::RECT bounds;
  platform::GetClientRect(window, &bounds);
  if (dc) draw(dc, bounds);
  platform::EndPaint(window, &ps);
}

// The newest picture the loader gave, its length and its header, under one lock: the loader
// thread writes it, the window's and the drawing threads read it.
class PlayerFrame {
 public:
  // On the loader thread: takes the loader's picture of width by height pixels (a negative
  // height for rows stored top-down); true when the loader gave one, which moves the counter.
  bool Take(CLoader& loader, int width, int height);
  // Frees the picture; the counter stays.
  void Clear();
  bool HasPicture();
  // Counts every picture taken and is never cleared: the drawing thread redraws when it moves,
  // so a count that started over at a connect could come back to the value it saw last and leave
  // the new connection's first picture undrawn.
  int Counter() const { return m_counter; }
  // For the drawing thread: whether a picture has come since *seen (the count it saw last),
  // which then moves to the count.
  bool NewSince(int* seen) {
    const int counter = m_counter;
    if (counter == *seen) return false;
    *seen = counter;
    return true;
  }
  // Calls draw(bits, length, header) under the lock while there is a picture; false when there
  // is none.
  template <class Draw>
  bool WithPicture(Draw&& draw) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bits.empty() || !m_header) return false;
    draw(m_bits.data(), m_length, m_header.get());
    return true;
  }

 private:
  std::mutex m_lock;
  std::vector<uint8_t> m_bits;
  size_t m_length = 0;
  std::unique_ptr<uint8_t[]> m_header;  // CLoader::kHeaderSize bytes
  std::atomic<int> m_counter{0};
};

// The control's window as its worker threads see it: they post to it under its lock, while the
// window's own thread may be destroying it.
class PlayerWindowPost {
 public:
  platform::HWND Get() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_window;
  }
  void Set(platform::HWND window) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_window = window;
  }
  // A report carries the generation of the connection it was made under.
  void Post(platform::UINT message, platform::WPARAM wParam, uint32_t generation) {
    WithWindow([&](platform::HWND window) {
      platform::PostMessage(window, message, wParam, static_cast<platform::LPARAM>(generation));
    });
  }
  // On the loader thread: holds an end or a disconnection (kPlayerEndMessage with kind) for
  // kEndReportDelayMs, or until closing is set, then posts it under the generation it ended.
  void PostEndLater(platform::WPARAM kind, uint32_t generation, platform::Event& closing) {
    closing.Wait(kEndReportDelayMs);
    Post(kPlayerEndMessage, kind, generation);
  }
  // Calls use(window) under the lock while there is a window.
  template <class Use>
  void WithWindow(Use&& use) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_window) use(m_window);
  }

 private:
  std::mutex m_lock;
  platform::HWND m_window = nullptr;
};

// The loader's newest figures and when the page last heard of them: onstats fires at most once
// in kStatsPeriodMs.
class PlayerStats {
 public:
  explicit PlayerStats(uint64_t nowMs) : m_lastReportMs(nowMs) {}
  // On the loader thread.
  void Put(int frameRateMilli, int videoBitRate, int audioBitRate) {
    m_fps = frameRateMilli;
    m_video = videoBitRate;
    m_audio = audioBitRate;
  }
  // On the window's thread: a connect starts the period again.
  void Restart(uint64_t nowMs) { m_lastReportMs = nowMs; }
  // On the window's thread: the figures, when the period has passed since the last report.
  bool Due(uint64_t nowMs, int* fps, int* video, int* audio) {
    if (nowMs - m_lastReportMs < kStatsPeriodMs) return false;
    m_lastReportMs = nowMs;
    *fps = m_fps;
    *video = m_video;
    *audio = m_audio;
    return true;
  }

 private:
  std::atomic<int> m_fps{0};
  std::atomic<int> m_video{0};
  std::atomic<int> m_audio{0};
  uint64_t m_lastReportMs;
};

// The context menu's sound items: mute, louder, softer.
void AppendPlayerSoundItems(platform::HMENU menu);
// Offered only while connected.
void EnablePlayerSoundItems(platform::HMENU menu, bool connected);
// Runs a sound command on the loader; false for any other command. Mute flips *mute and its tick.
bool RunPlayerSoundCommand(platform::UINT command, CLoader& loader, platform::HMENU menu, int* mute);

// How a control's text properties answer dispatch calls.
enum class PlayerTextAccess {
  // The user name, password, channel and reference key can be read as well as written; a put
  // takes any value as text, and a null text on the channel or the key reaches the put as null.
  kReadAnyValue,
  // Those four are written only, and every text put takes a text (or nothing) as it stands.
  kWriteTextOnly,
};

// The member table and the persisted properties every player control has, over a control's own
// gets and puts. A control befriends PlayerContract<Control> (which reads its fields and the
// adapters its WindowedControl base gives) and has: m_extent, SrcText(), m_userName,
// m_password, m_channel and the interface's gets and puts.
template <class Control>
class PlayerContract {
 public:
  using Member = platform::DispatchMember<Control>;
  using TextPutFunction = platform::HRESULT (Control::*)(platform::BSTR);

  // Any value as text.
  template <TextPutFunction kPut>
  static platform::HRESULT AnyValuePut(Control& self, const platform::DispatchArguments& args) {
    return Control::template TextPut<kPut>(self, args);
  }
  // A null text (or no value) goes on as null, which the property refuses; any other value as
  // text.
  template <TextPutFunction kPut>
  static platform::HRESULT NullablePut(Control& self, const platform::DispatchArguments& args) {
    platform::BSTR given = nullptr;
    if (platform::SUCCEEDED(args.Bstr(0, &given)) && given == nullptr) return (self.*kPut)(nullptr);
    return AnyValuePut<kPut>(self, args);
  }
  // A text as it stands; another type is refused.
  template <TextPutFunction kPut>
  static platform::HRESULT BstrPut(Control& self, const platform::DispatchArguments& args) {
    platform::BSTR value = nullptr;
    const platform::HRESULT hr = args.Bstr(0, &value);
    if (platform::FAILED(hr)) return hr;
    return (self.*kPut)(value);
  }
  static platform::HRESULT LoadVMailMember(Control& self, const platform::DispatchArguments& args,
                                           platform::VARIANT*) {
    platform::BSTR uin = nullptr, uid = nullptr;
    platform::HRESULT hr = args.Bstr(0, &uin);
    if (platform::SUCCEEDED(hr)) hr = args.Bstr(1, &uid);
    if (platform::FAILED(hr)) return hr;
    return self.LoadVMail(uin, uid);
  }

  using TextGetter = platform::HRESULT (*)(Control&, platform::VARIANT*);
  // The gets of the texts a control lets pages read; null where it has none.
  struct TextGets {
    TextGetter userName = nullptr;
    TextGetter password = nullptr;
    TextGetter channel = nullptr;
    TextGetter referenceKey = nullptr;
  };

  // The shared members in dispatch-id order, then the control's own.
  template <PlayerTextAccess kAccess, size_t kOwn>
  static constexpr std::array<Member, kPlayerSharedDispidCount + kOwn> Members(const TextGets& gets,
                                                                               const Member (&own)[kOwn]) {
    constexpr bool kReadable = kAccess == PlayerTextAccess::kReadAnyValue;
    constexpr auto kPlain = Plain<kReadable, &Control::put_src>();
    std::array<Member, kPlayerSharedDispidCount + kOwn> table{{
        {.id = DISPID_TarvoXCtrl_src, .name = "src", .get = TextGet<&Control::get_src>, .put = kPlain},
        {.id = DISPID_TarvoXCtrl_UserName,
         .name = "UserName",
         .get = gets.userName,
         .put = Plain<kReadable, &Control::put_UserName>()},
        {.id = DISPID_TarvoXCtrl_Password,
         .name = "Password",
         .get = gets.password,
         .put = Plain<kReadable, &Control::put_Password>()},
        {.id = DISPID_TarvoXCtrl_Channel,
         .name = "Channel",
         .get = gets.channel,
         .put = Nullable<kReadable, &Control::put_Channel>()},
        {.id = DISPID_TarvoXCtrl_buffertime,
         .name = "buffertime",
         .get = IntGet<&Control::get_buffertime>,
         .put = IntPut<&Control::put_buffertime>},
        {.id = DISPID_TarvoXCtrl_bandwidth,
         .name = "bandwidth",
         .get = IntGet<&Control::get_bandwidth>,
         .put = IntPut<&Control::put_bandwidth>},
        {.id = DISPID_TarvoXCtrl_Bufferalg,
         .name = "Bufferalg",
         .get = IntGet<&Control::get_Bufferalg>,
         .put = IntPut<&Control::put_Bufferalg>},
        {.id = DISPID_TarvoXCtrl_connect, .name = "connect", .method = Method<&Control::connect>},
        {.id = DISPID_TarvoXCtrl_disconnect, .name = "disconnect", .method = Method<&Control::disconnect>},
        {.id = DISPID_TarvoXCtrl_StateString, .name = "StateString", .get = TextGet<&Control::get_StateString>},
        {.id = DISPID_TarvoXCtrl_ReferenceKey,
         .name = "ReferenceKey",
         .get = gets.referenceKey,
         .put = Nullable<kReadable, &Control::put_ReferenceKey>()},
        {.id = DISPID_TarvoXCtrl_Pause, .name = "Pause", .method = Method<&Control::Pause>},
        {.id = DISPID_TarvoXCtrl_Resume, .name = "Resume", .method = Method<&Control::Resume>},
        {.id = DISPID_TarvoXCtrl_LoadVMail, .name = "LoadVMail", .arguments = 2, .method = LoadVMailMember},
        {.id = DISPID_TarvoXCtrl_Play, .name = "Play", .method = Method<&Control::Play>},
        {.id = DISPID_TarvoXCtrl_Stop, .name = "Stop", .method = Method<&Control::Stop>},
        {.id = DISPID_TarvoXCtrl_mode,
         .name = "mode",
         .get = IntGet<&Control::get_mode>,
         .put = IntPut<&Control::put_mode>},
        {.id = DISPID_TarvoXCtrl_Options, .name = "Options", .put = Plain<kReadable, &Control::put_Options>()},
        {.id = DISPID_TarvoXCtrl_Input, .name = "Input", .put = Plain<kReadable, &Control::put_Input>()},
    }};
    for (size_t i = 0; i < kOwn; ++i) table[kPlayerSharedDispidCount + i] = own[i];
    return table;
  }

  // The extent, then the properties a page's PARAM elements set, in this order (the stream form
  // depends on it); the mode last where the control keeps it. Loading goes through the puts, so
  // their checks apply.
  template <bool kWithMode>
  static std::span<const platform::PersistedProperty<Control>> PersistedTable() {
    using platform::NumberProperty;
    using platform::TextProperty;
    static const platform::PersistedProperty<Control> kShared[] = {
        platform::ExtentProperty<Control, &Control::m_extent, false>(),
        platform::ExtentProperty<Control, &Control::m_extent, true>(),
        TextProperty<Control, &Control::SrcText, &Control::put_src>("src"),
        TextProperty<Control, &Control::m_userName, &Control::put_UserName>("UserName"),
        TextProperty<Control, &Control::m_password, &Control::put_Password>("Password"),
        TextProperty<Control, &Control::m_channel, &Control::put_Channel>("Channel"),
        NumberProperty<Control, &Control::get_buffertime, &Control::put_buffertime>("buffertime"),
        NumberProperty<Control, &Control::get_bandwidth, &Control::put_bandwidth>("Bandwidth"),
        NumberProperty<Control, &Control::get_Bufferalg, &Control::put_Bufferalg>("Bufferalg"),
        NumberProperty<Control, &Control::get_mode, &Control::put_mode>("mode"),
    };
    const std::span<const platform::PersistedProperty<Control>> table(kShared);
    return kWithMode ? table : table.first(table.size() - 1);
  }

 private:
  template <platform::HRESULT (Control::*kMethod)()>
  static constexpr auto Method = &Control::template Method<kMethod>;
  template <platform::HRESULT (Control::*kGet)(platform::BSTR*)>
  static constexpr auto TextGet = &Control::template TextGet<kGet>;
  template <platform::HRESULT (Control::*kGet)(int32_t*)>
  static constexpr auto IntGet = &Control::template IntGet<kGet>;
  template <platform::HRESULT (Control::*kPut)(int32_t)>
  static constexpr auto IntPut = &Control::template IntPut<kPut>;

  template <bool kReadable, TextPutFunction kPut>
  static constexpr auto Plain() {
    return kReadable ? &AnyValuePut<kPut> : &BstrPut<kPut>;
  }
  template <bool kReadable, TextPutFunction kPut>
  static constexpr auto Nullable() {
    return kReadable ? &NullablePut<kPut> : &BstrPut<kPut>;
  }
};

}  // namespace Transport
