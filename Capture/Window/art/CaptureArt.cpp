// captureart: draws the capture window's pictures at build time.
//
//   captureart RESOURCE_FOLDER LOGO_JPEG
//
// writes RESOURCE_FOLDER/logo205.bmp (the default logo resource), RESOURCE_FOLDER/shotlabel.bin
// (the snapshot label mask: 19 rows of 137 bytes, each 0 or 255) and LOGO_JPEG (the logo the
// window loads from its library's folder, "zpr.jpg").
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/ProgramUsage.h"
#include "platform/gdi/Gdi.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "platform/ui/PixelArt.h"
#include "relay/Utils/JpegEncoder.h"

using namespace platform;

namespace {

constexpr int kLogoWidth = 160;
constexpr int kLogoHeight = 120;
constexpr int kLabelWidth = 137;
constexpr int kLabelHeight = 19;
constexpr int kLogoJpegQuality = 90;
constexpr const char* kFace = "DejaVu Sans";
// The exit codes.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A top-down 32-bit drawing surface whose pixels are read straight from its DIB section.
struct Sheet {
  Sheet(int width, int height) : w(width), h(height) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
  }
  ~Sheet() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void Paint(RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  void Write(RECT r, const char* text, int height, int weight, COLORREF colour) {
    HFONT font = CreateFont(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, ANTIALIASED_QUALITY, 0, kFace);
    HGDIOBJ was = SelectObject(dc, font);
    SetTextColor(dc, colour);
    DrawText(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, was);
    DeleteObject(font);
  }
  // 0x00RRGGBB of the pixel (the DIB holds blue, green, red, unused).
  uint32_t At(int x, int y) const {
    const uint8_t* p = bits + (static_cast<size_t>(y) * w + x) * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  int w, h;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint8_t* bits = nullptr;
};

// Writes the file whole; false with a line on standard error naming it and the system's reason.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string why;
  if (platform::WriteWholeFile(path, bytes, &why)) return true;
  std::fprintf(stderr, "captureart: cannot write %s\n", why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: captureart RESOURCE_FOLDER LOGO_JPEG\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string folder = argv[1];

  Sheet logo(kLogoWidth, kLogoHeight);
  logo.Paint(RECT{0, 0, kLogoWidth, kLogoHeight}, RGB(28, 44, 72));
  logo.Paint(RECT{0, 84, kLogoWidth, kLogoHeight}, RGB(46, 104, 176));
  logo.Paint(RECT{62, 18, 98, 44}, RGB(220, 226, 236));
  logo.Paint(RECT{70, 24, 90, 38}, RGB(46, 104, 176));
  logo.Write(RECT{0, 44, kLogoWidth, 80}, "TarvoX", -20, FW_BOLD, RGB(250, 252, 255));
  logo.Write(RECT{0, 84, kLogoWidth, kLogoHeight}, "camera off", -12, FW_NORMAL, RGB(250, 252, 255));
  Picture picture;
  picture.width = kLogoWidth;
  picture.height = kLogoHeight;
  Dib24 jpegSource;
  jpegSource.Create(kLogoWidth, kLogoHeight);
  for (int y = 0; y < kLogoHeight; ++y) {
    uint8_t* row = jpegSource.TopDownRow(static_cast<uint32_t>(y));
    for (int x = 0; x < kLogoWidth; ++x) {
      const uint32_t rgb = logo.At(x, y);
      picture.pixels.push_back(0xFF000000u | rgb);
      row[x * 3] = static_cast<uint8_t>(rgb);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
  std::vector<uint8_t> jpeg;
  if (ZPRRelay::EncodeDibToJpeg(jpegSource, kLogoJpegQuality, &jpeg) != 0) {
    std::fprintf(stderr, "captureart: the logo could not be coded as JPEG\n");
    return kExitFailed;
  }
  if (!Save(folder + "/logo205.bmp", EncodeBmp(picture, false)) || !Save(argv[2], jpeg)) return kExitFailed;

  // The label: white text on black, each pixel made 0 or 255 so that the shadow and the label
  // stamp cleanly.
  Sheet label(kLabelWidth, kLabelHeight);
  label.Paint(RECT{0, 0, kLabelWidth, kLabelHeight}, RGB(0, 0, 0));
  label.Write(RECT{0, 0, kLabelWidth, kLabelHeight}, "TarvoX Capture", -13, FW_BOLD, RGB(255, 255, 255));
  std::vector<uint8_t> mask;
  for (int y = 0; y < kLabelHeight; ++y)
    for (int x = 0; x < kLabelWidth; ++x) mask.push_back((label.At(x, y) & 0xFF) >= 128 ? 255 : 0);
  if (!Save(folder + "/shotlabel.bin", mask)) return kExitFailed;
  return kExitDone;
} catch (...) {
  return platform::EndOnEscapedException("captureart", 1);
}
