#pragma once
// The capture graph. CMediaRenderer assembles a filter graph over the selected camera and sound
// input (or a clip file), sets up crossbar routing on analogue cards, applies the picture size and
// frame interval, and terminates every stream in our own renderers, which hold the latest picture
// and the sound gathered since it was last collected. Each capture window owns one and collects
// through it on its ticks.
//
// Threads: the capture window's thread builds, plays, stops and frees the graph.
// GetVideoFrame and GetAudioFrame run on the capture threads: they take a counted reference to
// the renderer under a lock of their own, so Deinit on the window's thread never frees a renderer
// a fetch is still reading.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Capture/Graph/Crossbar.h"
#include "Capture/Graph/DirectDrawDummyRenderer.h"
#include "Capture/Options/CaptureLimits.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/sync/Event.h"

namespace Capture {

// What the graph reads and writes of the capture window's choices.
class ICaptureSettings {
 public:
  virtual int GetUseMulti() = 0;
  virtual int GetUseVideo() = 0;
  virtual int GetUseAudio() = 0;
  virtual void SetUseVideo(int use) = 0;
  virtual void SetUseAudio(int use) = 0;
  // The input index that names none; the stored setting holds it too while nothing was chosen.
  static constexpr int kNoVideoInput = -1;
  // The saved crossbar input, kNoVideoInput when none.
  virtual int GetVideoInput() = 0;
  virtual void SetVideoInput(int input) = 0;

 protected:
  ~ICaptureSettings() = default;
};

// The registered message the graph posts to its notify window for its events (lParam: the
// graph's IUnknown).
platform::UINT MediaEventMessage();

class CMediaRenderer {
 public:
  // Init results.
  static constexpr int kInitFailed = 0;
  static constexpr int kInitDone = 1;
  // GetAudioFrame results.
  static constexpr int kAudioFrame = 0;
  static constexpr int kAudioNoGeneration = 1;
  static constexpr int kAudioNoFrame = 2;
  static constexpr int kAudioBadPointer = -1;
  static constexpr int kAudioNoRenderer = -2;
  // GetCrossbarVideoInputs, SetVideoInput and GetVideoInputs results.
  static constexpr int kInputsDone = 0;
  static constexpr int kNoInputs = 1;
  static constexpr int kInputsBadArgument = -1;
  static constexpr int kInputsOutOfRange = -2;
  static constexpr int kInputsNoMemory = -2;
  static constexpr int kNoStoredInputs = -1;  // GetVideoInputs: no list, crossbar or input, or a null pointer
  // Sound buffers suggested to a microphone's capture pin: 2 of 4000 bytes.
  static constexpr long kSoundBuffers = 2;
  static constexpr long kSoundBufferBytes = 4000;
  // The lowest frame rate the size step uses (a rate of 0 gives a 100000 ms interval).
  static constexpr float kMinFrameRate = 0.01f;

  explicit CMediaRenderer(ICaptureSettings* settings);
  virtual ~CMediaRenderer();
  CMediaRenderer(const CMediaRenderer&) = delete;
  CMediaRenderer& operator=(const CMediaRenderer&) = delete;

  // Builds the graph (TransmitInit) and, with a window, has the graph post MediaEventMessage()
  // to it. kInitDone, or kInitFailed when building failed (what was made stays until Deinit).
  int Init(platform::HWND notify, uint16_t width, uint16_t height, const CCaptureLimits* limits,
           int videoDevice, int audioDevice, int generate);
  void Play();
  void Stop();
  // Stops and frees the graph: renderers, devices, builders, crossbar and inputs.
  void Deinit();
  void SetFrameGeneration(int on) { m_bGenerate = on; }
  int GetFrameGeneration() const { return m_bGenerate.load(); }

  // Whether the graph is not running (its stopped event is set).
  bool IsStopped() const { return m_hStoppedEvent.IsSet(); }
  // Whether lParam of a media event message names the graph held now.
  bool IsCurrentGraph(platform::LPARAM graph);
  // The graph's event interface, with a reference, or null.
  platform::ComPtr<platform::IMediaEventEx> GraphEvents();

  // 1 with a picture (a MemAlloc block of width x height x 3 bytes, top-down, that the caller
  // frees with MemFree), else 0. Without ignoreGeneration nothing is handed out while frame
  // generation is off.
  int GetVideoFrame(uint8_t** frame, uint16_t* width, uint16_t* height, int force, uint32_t* lastFrameId,
                    int64_t* timeMs, int ignoreGeneration);
  // kAudioFrame with every sound sample since the previous fetch (MemFree it). While generation is
  // off the waiting sound is drained and dropped, so no stale burst follows when it comes back on.
  int GetAudioFrame(uint8_t** block, uint32_t* size, int64_t* timeMs);

  // The clip's positions (only while capturing from a clip): 1 when the current one was read.
  int GetMediaPosition(int64_t* current, int64_t* stop);
  void SetMediaPosition(int64_t* position);

  int ShowVideoProperties(platform::HWND owner, int ignored, int videoDevice);
  int ShowAudioProperties(platform::HWND owner, int restart, int audioDevice);

  // Crossbar and video inputs, on the window's thread.
  int GetCrossbarInPin(platform::IBaseFilter* device);
  int GetCrossbarVideoInputs(int* count, int* input);
  int SetVideoInput(int input);
  // The stored input names (kept by this object) and their count: kInputsDone, or
  // kNoStoredInputs when there are none.
  int GetVideoInputs(const std::vector<std::string>** list, int* count);
  void FreeVideoInputs();

  // Pin and graph utilities; each pin comes with a reference, or is null.
  static platform::ComPtr<platform::IPin> GetPinByDirection(platform::IBaseFilter* filter,
                                                            platform::PIN_DIRECTION direction,
                                                            const platform::GUID* majorType);
  static platform::ComPtr<platform::IPin> GetInPin(platform::IBaseFilter* filter);
  static platform::ComPtr<platform::IPin> GetOutPin(platform::IBaseFilter* filter,
                                                    const platform::GUID* majorType);
  // The first pin whose id equals id, ignoring case.
  static platform::ComPtr<platform::IPin> GetNamedPin(platform::IBaseFilter* filter, const char16_t* id);
  // The first pin of either direction whose name equals name, ignoring case.
  static platform::ComPtr<platform::IPin> GetOutPinTyped(platform::IBaseFilter* filter, const char16_t* name);
  static bool IsDVSource(platform::IAMStreamConfig* config);
  // Removes every filter downstream of the filter from the graph; the filter stays.
  static void NukeDownstream(platform::IBaseFilter* filter, platform::IGraphBuilder* graph);

  // The frame interval in whole milliseconds for a rate (raised to kMinFrameRate when lower).
  static int FrameIntervalMs(float rate);
  // The size step: the capture size and frame interval on a capture pin's stream format, or a DV
  // decoder at quarter size for a DV source. Public for its tests.
  void SetSizes(platform::IGraphBuilder* graph, platform::IAMStreamConfig* config, int16_t width,
                int16_t height, const CCaptureLimits* limits);

  // What tests look at.
  platform::IBaseFilter* OverlayMixer() const { return m_spOverlayMixer.Get(); }
  bool DummyRendererOpen() const { return m_pDummyRenderer != nullptr; }
  bool UsesOlderBuilder() const { return static_cast<bool>(m_spBuilder); }
  platform::IGraphBuilder* Graph() const { return m_spGraph.Get(); }
  uint32_t RotCookie() const { return m_dwRotRegister; }
  CCrossbar* Crossbar() const { return m_pCrossbar.get(); }

 private:
  int TransmitInit(uint16_t width, uint16_t height, const CCaptureLimits* limits, int videoDevice,
                   int audioDevice);
  int InitFileGraph();
  int InitDeviceGraph(uint16_t width, uint16_t height, const CCaptureLimits* limits);
  void InitDeviceVideo(uint16_t width, uint16_t height, const CCaptureLimits* limits);
  void InitDeviceAudio();
  int InitOlderBuilder(uint16_t width, uint16_t height, const CCaptureLimits* limits);
  void StartOverlay();
  void RegisterGraph();
  void TransmitPlay();
  void TransmitStop();
  void TransmitFree();
  void RemoveDevice(platform::ComPtr<platform::IBaseFilter>& device);

  int UseMulti() { return m_pSettings != nullptr ? m_pSettings->GetUseMulti() : 0; }
  int UseVideo() { return m_pSettings != nullptr ? m_pSettings->GetUseVideo() : 0; }
  int UseAudio() { return m_pSettings != nullptr ? m_pSettings->GetUseAudio() : 0; }
  void ClearVideo() {
    if (m_pSettings != nullptr) m_pSettings->SetUseVideo(0);
  }
  void ClearAudio() {
    if (m_pSettings != nullptr) m_pSettings->SetUseAudio(0);
  }
  platform::ComPtr<platform::IBaseFilter> VideoRenderer();
  platform::ComPtr<platform::IBaseFilter> AudioRenderer();

  platform::Event m_hStoppedEvent{platform::EventKind::Manual, true};
  platform::ComPtr<platform::ICaptureGraphBuilder2> m_spBuilder2;
  platform::ComPtr<platform::ICaptureGraphBuilder> m_spBuilder;
  platform::ComPtr<platform::IGraphBuilder> m_spGraph;
  platform::ComPtr<platform::IMediaEventEx> m_spEvent;
  platform::ComPtr<platform::IBaseFilter> m_spDeviceVideo;
  platform::ComPtr<platform::IBaseFilter> m_spDeviceAudio;
  platform::ComPtr<platform::IBaseFilter> m_spDeviceMulti;
  platform::ComPtr<platform::IBaseFilter> m_spRendererVideo;
  platform::ComPtr<platform::IBaseFilter> m_spOverlayMixer;
  std::unique_ptr<CDirectDrawDummyRenderer> m_pDummyRenderer;
  platform::ComPtr<platform::IBaseFilter> m_spRendererAudio;
  ICaptureSettings* m_pSettings;
  std::unique_ptr<CCrossbar> m_pCrossbar;
  std::unique_ptr<std::vector<std::string>> m_pVideoInputs;
  std::atomic<int> m_bGenerate{0};
  uint32_t m_dwRotRegister = 0;
  // Guards the renderer pointers between the window's thread and the capture threads.
  std::mutex m_rendererLock;
};

}  // namespace Capture
