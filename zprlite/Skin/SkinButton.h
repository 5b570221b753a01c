#pragma once
// The skin's picture button: four pictures (down, up, down with focus, up with focus), a window
// region cut from the up picture, a click sound and an optional toggle mode in which the owner
// says whether it is down. A button whose skin gave no pictures draws a plain face with its
// caption, so a missing or damaged skin leaves every button visible and usable.
#include <string>

#include "platform/ui/framework/Controls.h"

namespace ZPRLite {

// The click sound of skin buttons: a file (kSoundFile, which must exist) or a system alias.
class ClickSound {
 public:
  static constexpr unsigned kSoundFile = 0x20000;
  static constexpr unsigned kSoundAlias = 0x10000;

  virtual ~ClickSound() = default;
  // 0 for any other mode, or for a file that does not exist (the mode then is 0); 1 otherwise.
  int Set(const std::string& path, unsigned mode);
  // Plays the sound in the background, looping when loop is non-zero; nothing without a mode.
  void Play(int loop);
  unsigned Mode() const { return m_nMode; }

 private:
  std::string m_strPath;
  unsigned m_nMode = 0;
};

class CSkinButton : public platform::CButton {
 public:
  CSkinButton() = default;
  ~CSkinButton() override;

  // m_bDown = (state == 1), repainted at once.
  void SetDown(int state);
  int IsDown() const { return m_bDown ? 1 : 0; }
  void SetToggle(int mode, int redraw);
  // Takes the four pictures over (null for a missing one), places the button at (x, y) when
  // both are non-zero (else where it is), sized to picture 2, shaped by picture 2's non-black
  // pixels, with the click sound of the program's folder.
  void SetSkin(platform::HBITMAP p1, platform::HBITMAP p2, platform::HBITMAP p3, platform::HBITMAP p4, int x,
               int y);

  bool HasPictures() const { return m_bmp[1] != nullptr; }
  const ClickSound& Sound() const { return m_Sound; }

 protected:
  void PreSubclassWindow() override;
  void DrawItem(platform::DRAWITEMSTRUCT* item) override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;

 private:
  void DrawPlainFace(platform::DRAWITEMSTRUCT* item, bool down);

  platform::HBITMAP m_bmp[4] = {nullptr, nullptr, nullptr, nullptr};
  platform::HRGN m_hRegion = nullptr;  // a copy of the window region, kept with the button
  int m_bToggle = 0;
  int m_bDown = 0;
  ClickSound m_Sound;
};

// The slider of a skin: its two pictures and its place come from the skin's "Slider" entry.
class CBMPSliderCtrl : public platform::CSliderCtrl {
 public:
  ~CBMPSliderCtrl() override;
  // Takes both pictures over; h non-zero makes the slider horizontal; moves it to (x, y) with
  // picture 1's size.
  void SetSkin(platform::HBITMAP p1, platform::HBITMAP p2, int x, int y, int h);

 private:
  platform::HBITMAP m_bmp[2] = {nullptr, nullptr};
};

}  // namespace ZPRLite
