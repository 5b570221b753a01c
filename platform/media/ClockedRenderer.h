#pragma once
// A renderer of one input pin that presents each sample at its time: it holds a sample while the
// filter is paused, and while running until the graph's clock reaches the filter's start time
// plus the sample's start time. Derived renderers say which types they take and what presenting
// a sample means (the video window, the sound device, a test's record).
//
// Rules reproduced:
// - Stop and BeginFlush release a waiting sample at once (Receive then answers without
//   presenting it); Stop sets the release before it takes the filter lock, so a streaming thread
//   waiting in Receive never blocks the stop.
// - A sample without a time, or a filter without a clock, is presented at once.
// - The end of stream is reported once per run (CRenderedInputPin); seeking passes upstream, and
//   the current position is that of the last sample presented (CRendererPosPassThru).
#include "platform/media/InputPin.h"
#include "platform/media/PosPassThru.h"

namespace platform {

class CClockedRenderer;

class CClockedRendererPin final : public CRenderedInputPin {
 public:
  CClockedRendererPin(CClockedRenderer* renderer, CriticalSection* lock, HRESULT* hr, const OLECHAR* name);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CClockedRenderer* m_pRenderer;
};

class CClockedRenderer : public CBaseFilter {
 public:
  CClockedRenderer(const char* objectName, IUnknown* outer, REFCLSID clsid, const OLECHAR* pinName,
                   ModuleLockCount* module = nullptr);
  ~CClockedRenderer() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  // What the input pin accepts.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  // Presents a sample whose time has come; called on the streaming thread.
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  // The stream ended, a flush began or ended, a segment began; on the calling thread.
  virtual void OnEndOfStream() {}
  virtual void OnFlush(bool begin) { (void)begin; }
  virtual void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    (void)start;
    (void)stop;
    (void)rate;
  }

 protected:
  // The type the input pin was connected with, or the newest a sample brought.
  const CMediaType& InputType() const { return m_pin.CurrentMediaType(); }

 private:
  friend class CClockedRendererPin;
  // Waits until the sample's time; false when a stop or flush released it.
  bool WaitForRenderTime(IMediaSample* sample);
  void Release(bool released);

  CriticalSection m_filterLock;
  CClockedRendererPin m_pin;
  // Set by Stop and BeginFlush; while set no sample waits.
  Event m_release{EventKind::Manual};
  // Set while running.
  Event m_running{EventKind::Manual};
  Event m_timeReached{EventKind::Auto};
  CRendererPosPassThru m_position;
};

}  // namespace platform
