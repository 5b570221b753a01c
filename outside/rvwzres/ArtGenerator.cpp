// Makes the setup wizard's resource pack at build time: copies the pack's text to
// FOLDER/rvwzres.res and draws its pictures into FOLDER/rvwzres-art/.
//
//   rvwzresgen PACK_TEXT FOLDER
//
// The pictures: 154 the background tile (any colour: the wizard shifts it to the button face),
// 147 and 148 the checked and clear check marks of the media-type list, 156 a sheet of 4 x 3
// button cells (row 0 check boxes, row 1 radio buttons, row 2 the indeterminate state; column 0
// clear, 1 checked, 2 disabled, 3 disabled and checked) and 158 the radio buttons' mask (white
// inside the round button, black around it).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"
#include "platform/ui/PixelArt.h"

using platform::Picture;

namespace {

constexpr int kCell = 13;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kFrame = 0xFF3C5A78;
constexpr uint32_t kMark = 0xFF1E3C64;
constexpr uint32_t kGreyFace = 0xFFD4D0C8;
constexpr uint32_t kGreyMark = 0xFF8C8C8C;

Picture Blank(int w, int h, uint32_t colour) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w) * h, colour);
  return p;
}

void Put(Picture& p, int x, int y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < p.width && y < p.height)
    p.pixels[static_cast<size_t>(y) * p.width + x] = colour;
}

// A woven texture around a warm grey: diagonal threads in two directions.
Picture Tile() {
  Picture p = Blank(48, 48, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      int level = 190;
      if ((x + y) % 8 == 0) level += 22;
      if ((x - y + 48) % 12 == 0) level -= 18;
      level += ((x * 7 + y * 13) % 5) - 2;
      const uint32_t r = static_cast<uint32_t>(level + 10), g = static_cast<uint32_t>(level + 4),
                     b = static_cast<uint32_t>(level - 8);
      Put(p, x, y, 0xFF000000 | r << 16 | g << 8 | b);
    }
  return p;
}

// A 12 x 12 box at (x, y) with a tick when checked.
void CheckBox(Picture& p, int x, int y, bool checked, uint32_t face, uint32_t frame, uint32_t mark) {
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 12; ++i)
      Put(p, x + i, y + j, (i == 0 || j == 0 || i == 11 || j == 11) ? frame : face);
  if (!checked) return;
  const int tick[][2] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}};
  for (const auto& t : tick) {
    Put(p, x + t[0], y + t[1], mark);
    Put(p, x + t[0], y + t[1] - 1, mark);
  }
}

// A round button in a cell at (x, y); white around it so that an AND keeps what lies below.
void Radio(Picture& p, int x, int y, bool checked, uint32_t face, uint32_t frame, uint32_t mark) {
  for (int j = 0; j < kCell; ++j)
    for (int i = 0; i < kCell; ++i) {
      const double d = std::hypot(i - 6.0, j - 6.0);
      uint32_t c = kWhite;
      if (d <= 5.9) c = d > 4.9 ? frame : face;
      if (checked && d <= 2.3) c = mark;
      Put(p, x + i, y + j, c);
    }
}

Picture Sheet() {
  Picture p = Blank(4 * kCell, 3 * kCell, kWhite);
  for (int col = 0; col < 4; ++col) {
    const bool disabled = col >= 2;
    const bool checked = col == 1 || col == 3;
    const uint32_t face = disabled ? kGreyFace : kWhite, frame = disabled ? kGreyMark : kFrame,
                   mark = disabled ? kGreyMark : kMark;
    CheckBox(p, col * kCell, 0, checked, face, frame, mark);
    Radio(p, col * kCell, kCell, checked, face, frame, mark);
    // Indeterminate: a grey face with a dark square in the middle.
    CheckBox(p, col * kCell, 2 * kCell, false, kGreyFace, frame, mark);
    for (int j = 4; j < 8; ++j)
      for (int i = 4; i < 8; ++i) Put(p, col * kCell + i, 2 * kCell + j, mark);
  }
  return p;
}

Picture RadioMask() {
  Picture p = Blank(kCell, kCell + 1, kBlack);
  for (int j = 0; j < kCell; ++j)
    for (int i = 0; i < kCell; ++i)
      if (std::hypot(i - 6.0, j - 6.0) <= 5.9) Put(p, i, j + 1, kWhite);
  return p;
}

Picture CheckMark(bool checked) {
  Picture p = Blank(16, 15, kWhite);
  CheckBox(p, 1, 1, checked, kWhite, kFrame, kMark);
  return p;
}

// Writes the file whole; false with a line on standard error naming it and the system's reason.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string why;
  if (platform::WriteWholeFile(path, bytes, &why)) return true;
  std::fprintf(stderr, "rvwzresgen: cannot write %s\n", why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: rvwzresgen PACK_TEXT FOLDER\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = argv[2];
  const std::string art = folder + "/rvwzres-art";
  for (const std::string& made : {folder, art}) {
    if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "rvwzresgen: cannot make %s\n", platform::PathError(made, errno).c_str());
      return 1;
    }
  }
  std::string text;
  std::string why;
  if (!platform::ReadWholeFile(argv[1], &text, &why)) {
    std::fprintf(stderr, "rvwzresgen: cannot read %s\n", why.c_str());
    return 1;
  }
  bool ok = Write(art + "/154.bmp", platform::EncodeBmp(Tile(), false));
  ok = ok && Write(art + "/147.bmp", platform::EncodeBmp(CheckMark(true), false));
  ok = ok && Write(art + "/148.bmp", platform::EncodeBmp(CheckMark(false), false));
  ok = ok && Write(art + "/156.bmp", platform::EncodeBmp(Sheet(), false));
  ok = ok && Write(art + "/158.bmp", platform::EncodeBmp(RadioMask(), false));
  ok = ok && Write(folder + "/rvwzres.res", std::vector<uint8_t>(text.begin(), text.end()));
  return ok ? 0 : 1;
} catch (...) {
  return platform::EndOnEscapedException("rvwzresgen", 1);
}
