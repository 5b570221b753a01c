#pragma once
// The push button with a 16x16 icon that every window of the client uses: owner-drawn, it draws
// its face, a raised or sunken edge, the icon at the left and the text after it.
#include <string>

#include "platform/ui/framework/Framework.h"
#include "pocketlite/App/WindowTypes.h"

namespace PocketLite {

class CIconButton : public platform::CButton {
 public:
  CIconButton() = default;
  ~CIconButton() override;

  // The icon is the caller's and must outlive the button's use of it.
  void SetIcon(HICON icon);
  void SetIconAndText(HICON icon, const std::string& text);
  void SetPushed(bool pushed);
  bool Pushed() const { return m_bPushed; }
  HICON Icon() const { return m_hIcon; }

  void DrawItem(DRAWITEMSTRUCT* item) override;

 protected:
  // Switches the control to owner drawing, keeping its other style bits.
  void PreSubclassWindow() override;

 private:
  void Repaint();

  HICON m_hIcon = nullptr;
  bool m_bPushed = false;
};

}  // namespace PocketLite
