#pragma once
// A DirectDraw object and primary surface that show nothing: the overlay mixer, which a device
// with a video-port pin needs, takes both from the capture graph.
#include "platform/ddraw/DirectDraw.h"

namespace Capture {

class CDirectDrawDummyRenderer {
 public:
  // Open results, one per step.
  static constexpr int kOpened = 0;
  static constexpr int kNoLibrary = -1;
  static constexpr int kNoCreateFunction = -2;
  static constexpr int kCreateFailed = -3;
  static constexpr int kCooperativeLevelFailed = -4;
  static constexpr int kTestCooperativeLevelFailed = -41;
  static constexpr int kSurfaceFailed = -5;

  CDirectDrawDummyRenderer() = default;
  ~CDirectDrawDummyRenderer() { Close(); }
  CDirectDrawDummyRenderer(const CDirectDrawDummyRenderer&) = delete;
  CDirectDrawDummyRenderer& operator=(const CDirectDrawDummyRenderer&) = delete;

  // Loads the library, makes the object at the normal cooperative level without a window and
  // its primary surface. A failing step leaves what was made so far; Close releases it.
  int Open();
  // Releases the surface, then the object, then frees the library; nothing for what is not held.
  void Close();

  platform::IDirectDraw7* DirectDraw() const { return m_pDD; }
  platform::IDirectDrawSurface7* Surface() const { return m_pSurface; }
  platform::HMODULE Library() const { return m_hLibrary; }

 private:
  platform::IDirectDraw7* m_pDD = nullptr;
  platform::IDirectDrawSurface7* m_pSurface = nullptr;
  platform::HMODULE m_hLibrary = nullptr;
};

}  // namespace Capture
