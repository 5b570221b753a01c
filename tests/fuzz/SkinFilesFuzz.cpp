// The skin a skinned dialog wears: the input is the skin file "skin.gui" (a record) and up to
// three pictures p0.jpg, p1.jpg and p2.jpg (records) in the skin folder; a dialog with skin
// buttons and other controls is made over it, which reads the file, loads the pictures its
// entries name and places, sizes and shapes its controls.
//
// Checks: whatever the skin, the dialog is made and its controls stay.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ui/framework/Framework.h"
#include "relay/Utils/JpegEncoder.h"
#include "tests/fuzz/FuzzSupport.h"
#include "zprlite/Skin/SkinButton.h"
#include "zprlite/Skin/SkinDlg.h"
#include "zprlite/Skin/SkinPaths.h"

namespace {

using namespace platform;
using namespace ZPRLite;

constexpr int kDialog = 300;
constexpr int kButtons[] = {2012, 2011, 2008, 1003};
constexpr int kEdit = 1011;
constexpr int kPictures = 3;

class FuzzSkinDlg : public CSkinDlg {
 public:
  FuzzSkinDlg() : CSkinDlg(kDialog, -1, nullptr) {}
  CSkinButton m_buttons[4];
  void DoDataExchange(CDataExchange* dx) override {
    for (int i = 0; i < 4; ++i) DDX_Control(dx, kButtons[i], m_buttons[i]);
  }
};

struct ScratchSkinFolder {
  ScratchSkinFolder() : path(Testing::ScratchPath() + "/skin/") {
    ::mkdir(path.c_str(), 0700);
    SetSkinPaths(path, path + "btnclick.wav");
  }
  std::string path;
};

std::string PictureName(int index) { return "skin/p" + std::to_string(index) + ".jpg"; }

// A w x h picture of one colour as the JPEG coder writes it.
std::string Picture(uint32_t w, uint32_t h, uint8_t shade) {
  Dib24 picture;
  FUZZ_CHECK(picture.Create(w, h));
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = picture.TopDownRow(y);
    for (uint32_t x = 0; x < 3 * w; ++x) row[x] = static_cast<uint8_t>(shade + x);
  }
  std::vector<uint8_t> jpeg;
  FUZZ_CHECK(ZPRRelay::EncodeDibToJpeg(picture, 90, &jpeg) == 0);
  return Testing::AsString(jpeg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchSkinFolder folder;
  Testing::InputReader input(data, size);
  Testing::WriteScratchFile("skin/" + std::string(kSkinFileName), input.Record());
  for (int i = 0; i < kPictures; ++i) Testing::WriteScratchFile(PictureName(i), input.Record());
  FuzzSkinDlg dialog;
  FUZZ_CHECK(dialog.Create(kDialog));
  for (int id : kButtons) FUZZ_CHECK(dialog.GetDlgItem(id) != nullptr);
  FUZZ_CHECK(dialog.GetDlgItem(kEdit) != nullptr);
  dialog.DestroyWindow();
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Skins as the program's skin folders hold them: a background, buttons with four pictures
  // (fewer fields repeating the last), a slider, a moved control and the transparent colour.
  const std::string skin =
      "[Common]\nTransCtl=0,0,0\n"
      "[Dialog]\n300=p0.jpg,ignored\n"
      "[Button]\n"
      "2012=p1.jpg,p2.jpg,p1.jpg,p2.jpg,7\n"
      "2011=p1.jpg,p2.jpg,p1.jpg,p2.jpg,0,50\n"
      "2008=p1.jpg,p1.jpg,missing.jpg,p2.jpg,180,120\n"
      "1003=p2.jpg,p2.jpg,p2.jpg,p2.jpg,5,5\n"
      "[Slider]\n1011=p1.jpg,p2.jpg,4,4,10\n"
      "[Control]\n1011=100,100,80,20\n";
  Testing::SeedWriter full;
  full.Record(skin).Record(Picture(240, 160, 30)).Record(Picture(48, 24, 200)).Record(Picture(16, 8, 90));
  Testing::SeedWriter plain;
  plain.Record("[Button]\n2012=p0.jpg\n").Record(Picture(8, 8, 0));
  return {full.Text(), plain.Text()};
}
