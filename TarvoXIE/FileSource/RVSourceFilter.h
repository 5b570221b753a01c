#pragma once
// The clip source filter "TarvoX File Source": lets any graph open the system's clips (".rvv"
// files and "rvvp:" addresses) and play them with seeking. It drives its own loader in clip mode;
// the loader reads and decodes on its thread and hands each picture and sound block to the
// filter, which queues them on its "VideoOutput" (24-bit RGB, rows top to bottom) and
// "AudioOutput" (PCM) pins. The pins exist once the loader has opened the clip, so asking for
// them waits (bounded) until then.
//
// Locks: the filter lock (the source's state lock) is taken before the loader's main lock, never
// the other way round; the loader calls the filter without holding its own. A producer waiting
// for room in a pin's queue holds no lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "TarvoXIE/FileSource/RVSourceStream.h"
#include "TarvoXIE/FileSource/SeekableClipFilter.h"
#include "platform/comhost/UntypedDispatch.h"
#include "platform/media/PersistStream.h"
#include "platform/media/SourceInterfaces.h"
#include "shared/Memory.h"
#include "transport/Loader/Loader.h"

namespace TarvoXIE {

// {ABAB0595-3DC7-4446-BD55-91FC4944DCC6}
inline constexpr platform::CLSID CLSID_RVSourceFilter = {
    0xABAB0595, 0x3DC7, 0x4446, {0xBD, 0x55, 0x91, 0xFC, 0x49, 0x44, 0xDC, 0xC6}};
inline constexpr char kClipSourceFilterName[] = "TarvoX File Source";

// Why the clip's loader stopped, for a player that says why a clip ended before its length.
// {A3045B18-0E17-48CD-82BB-351F896DC5C2}
inline constexpr platform::IID IID_IClipStopReason = {
    0xA3045B18, 0x0E17, 0x48CD, {0x82, 0xBB, 0x35, 0x1F, 0x89, 0x6D, 0xC5, 0xC2}};
class IClipStopReason : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_IClipStopReason;
  // The loader's text about the clip (a frame it refused, a read that failed): S_OK with a new
  // string the caller frees, S_FALSE with *text null when it has said nothing.
  virtual platform::HRESULT GetStopReason(platform::BSTR* text) = 0;

 protected:
  ~IClipStopReason() = default;
};

// Whether the filter's pins exist: waiting until the loader opens the clip, ready, or closed for
// good (the connection was lost or the open was aborted), which ends every wait at once.
class PinsReadyState {
 public:
  // kIdle: no clip is being loaded, so no pins will come and nobody need wait for them.
  enum State { kIdle, kWaiting, kReady, kClosed };

  void Reset();     // a load begins: pins are awaited
  void SetIdle();   // the load failed: nothing is awaited any more (nothing once closed)
  void SetReady();  // nothing once closed
  void Close();
  State Get();
  // Waits up to timeoutMs while the state is kWaiting; the state then.
  State Wait(uint32_t timeoutMs);

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  State m_state = kIdle;
};

class CRVSourceFilter final : public SeekableClipFilter,
                              public platform::IFileSourceFilter,
                              public platform::IAMOpenProgress,
                              public IClipStopReason,
                              public platform::UntypedDispatch<platform::IAMMediaContent>,
                              public platform::CPersistStream,
                              private Transport::IPlayerSite {
 public:
  // How long a wait for the pins lasts.
  static constexpr uint32_t kPinsReadyWaitMs = 5000;
  // What the loader is given: a bandwidth item of this value and this buffer time.
  static constexpr uint32_t kConnectBandwidth = 3000000;
  static constexpr uint32_t kBufferTimeMs = 3000;
  static constexpr int64_t kUnitsPerMs = 10000;

  // Connect results.
  static constexpr int kConnectDone = 0;
  static constexpr int kConnectEmptyName = -2;
  static constexpr int kConnectNoPacket = -3;
  static constexpr int kConnectNoItem = -4;
  static constexpr int kConnectItemRefused = -5;
  static constexpr int kConnectSourceRefused = -6;
  // SeekToTime results.
  static constexpr int kSeekDone = 0;
  static constexpr int kSeekFailed = -1;
  static constexpr int kSeekNoPins = -11;

  // The creator of the factory template: a new filter, or null with *hr E_OUTOFMEMORY.
  static platform::CUnknown* CreateInstance(platform::IUnknown* outer, platform::HRESULT* hr);
  // factories: what the loader makes its session and decoders with (tests replace them).
  explicit CRVSourceFilter(platform::IUnknown* outer,
                           Transport::LoaderFactories factories = Transport::LoaderFactories());
  ~CRVSourceFilter() override;

  DECLARE_IUNKNOWN
  platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** out) override;
  platform::HRESULT GetClassID(platform::CLSID* clsid) override;

  // IFileSourceFilter. Load opens the clip once: a second Load is refused (E_UNEXPECTED).
  platform::HRESULT Load(const platform::OLECHAR* fileName, const platform::AM_MEDIA_TYPE* type) override;
  using platform::CPersistStream::Load;
  platform::HRESULT GetCurFile(platform::OLECHAR** fileName, platform::AM_MEDIA_TYPE* type) override;

  // IBaseFilter: Stop ends any producer's wait for room first; the pin count and the pins wait
  // for the pins.
  platform::HRESULT Stop() override;
  int GetPinCount() override;
  platform::CBasePin* GetPin(int n) override;

  // IAMOpenProgress.
  platform::HRESULT QueryProgress(platform::LONGLONG* total, platform::LONGLONG* current) override;
  platform::HRESULT AbortOperation() override;

  // IClipStopReason.
  platform::HRESULT GetStopReason(platform::BSTR* text) override;

  // IAMMediaContent (fixed texts) and its IDispatch, which offers no members (no type information
  // and no names: UntypedDispatch).
  platform::HRESULT Invoke(platform::DISPID id, platform::REFIID iid, platform::LCID locale, uint16_t flags,
                           platform::DISPPARAMS* params, platform::VARIANT* result,
                           platform::EXCEPINFO* exception, uint32_t* argErr) override;
  platform::HRESULT get_AuthorName(platform::BSTR* text) override;
  platform::HRESULT get_Title(platform::BSTR* text) override;
  platform::HRESULT get_Rating(platform::BSTR* text) override;
  platform::HRESULT get_Description(platform::BSTR* text) override;
  platform::HRESULT get_Copyright(platform::BSTR* text) override;
  platform::HRESULT get_BaseURL(platform::BSTR* text) override;
  platform::HRESULT get_LogoURL(platform::BSTR* text) override;
  platform::HRESULT get_LogoIconURL(platform::BSTR* text) override;
  platform::HRESULT get_WatermarkURL(platform::BSTR* text) override;
  platform::HRESULT get_MoreInfoURL(platform::BSTR* text) override;
  platform::HRESULT get_MoreInfoBannerImage(platform::BSTR* text) override;
  platform::HRESULT get_MoreInfoBannerURL(platform::BSTR* text) override;
  platform::HRESULT get_MoreInfoText(platform::BSTR* text) override;

  // What the pins use.
  bool WaitPinsReady() override;
  void StartPlaying() override;
  void StopPlaying() override;
  int SeekToTime(platform::REFERENCE_TIME time) override;
  platform::REFERENCE_TIME SeekBase() override { return m_rtBase; }
  platform::REFERENCE_TIME LastDelivered() override { return m_rtLast; }
  void PictureSize(int* width, int* height) override;
  platform::WAVEFORMATEX SoundFormat() override { return m_wfx; }
  int SessionTimes(int64_t* first, int64_t* length, int64_t* current) override;
  void SessionSetRate(double rate) override;

  // Shortens the wait for the pins (tests; 0 restores it).
  static void SetPinsReadyWaitForTesting(uint32_t ms);

 private:
  int Connect();
  // Both pins' end (or flush) events, where the pins exist.
  void SignalEndOfStreams();
  void ResetEndOfStreams();

  // IPlayerSite, called on the loader thread.
  void OnLoadedVideo(int width, int height) override;
  void OnLoadedAudio(const uint8_t* pcm, int length) override;
  void OnStats(int, int, int) override {}
  void OnConnected() override;
  void OnDisconnected() override;
  void OnNoAccess(int) override {}
  void OnEndOfStream() override;
  void OnBuffering(int) override {}
  int GetPlayOnConnect() override { return 0; }
  void* GetWindow() override { return nullptr; }

  // Queues a block on a pin with its loader time in ms: waits for room without any lock, then
  // stamps it under the filter lock; a block taken from the loader before a seek that came
  // meanwhile (seekGeneration differs) is left out.
  void Deliver(CRVSourceStreamSeekable* pin, const uint8_t* data, int length, int64_t timeMs,
               int seekGeneration);

  Shared::MemPtr<uint8_t> m_pAudioBuffer;
  int m_audioCapacity = 0;
  // The clip time of the latest block handed to a pin and the time the last seek asked for (0
  // before any), the start of the pins' segment, which every time stamp is counted from.
  std::atomic<platform::REFERENCE_TIME> m_rtLast{0};
  std::atomic<platform::REFERENCE_TIME> m_rtBase{0};
  // Counts the seeks; under the filter lock.
  int m_seekGeneration = 0;
  // Where the last seek asked to go: the loader lands on the key frame at or before it and
  // decodes on from there, and the blocks before this time are decoded but not delivered, so
  // playing goes on from the time asked for (but for the clip's last picture when no picture
  // comes at or after it).
  platform::REFERENCE_TIME m_rtSeekTarget = 0;
  std::u16string m_pszFileName;
  platform::WAVEFORMATEX m_wfx;
  std::atomic<int> m_bConnected{0};
  // The pins' picture size, fixed when the video pin is made.
  std::atomic<int> m_iWidth{0};
  std::atomic<int> m_iHeight{0};
  Shared::MemPtr<uint8_t> m_pFrameBuffer;
  int m_frameCapacity = 0;
  std::atomic<int> m_bStopped{1};
  // Streaming threads that run: the loader plays while there is one.
  std::atomic<int> m_streams{0};
  bool m_loaded = false;
  std::atomic<CRVSourceStreamSeekable*> m_pAudioPin{nullptr};
  std::atomic<CRVSourceStreamSeekable*> m_pVideoPin{nullptr};
  std::unique_ptr<Transport::CLoader> m_Loader;
  PinsReadyState m_hPinsReady;
};

}  // namespace TarvoXIE
