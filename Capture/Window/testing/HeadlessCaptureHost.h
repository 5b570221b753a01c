#pragma once
// The capture engine in a window of its own that is never shown, for tests and headless runs: the
// window answers the engine's messages (upload codes, graph events, preview repaints), and the
// thread that made the host handles them with Pump or PumpUntil.
#include <cstdint>
#include <functional>
#include <memory>

#include "Capture/Window/CaptureWindow.h"

namespace Capture::Testing {

class HeadlessCaptureHost {
 public:
  // Makes the window and the engine in it on the calling thread.
  explicit HeadlessCaptureHost(Transport::UploaderSessionMaker maker = Transport::MakeUploaderSession,
                               IPresetsWizard* wizard = nullptr);
  // Deletes the engine, then the window.
  ~HeadlessCaptureHost();
  HeadlessCaptureHost(const HeadlessCaptureHost&) = delete;
  HeadlessCaptureHost& operator=(const HeadlessCaptureHost&) = delete;

  CCaptureWindow& Engine() { return *m_engine; }
  CCaptureWindow* operator->() { return m_engine.get(); }
  platform::HWND Window() const { return m_window; }

  // Handles every message waiting for this thread.
  void Pump();
  // Handles messages until done() holds: false when it did not within timeoutMs.
  bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs);

 private:
  platform::HWND m_window = nullptr;
  std::unique_ptr<CCaptureWindow> m_engine;
};

}  // namespace Capture::Testing
