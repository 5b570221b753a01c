// The viewer's small helpers: the media address as a user types it (a port that is no port fails
// instead of connecting somewhere else), and fitting pictures to the view (copied when the sizes
// agree, scaled otherwise, the scaler remade when either size changes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deskviewer/Engine/MediaAddress.h"
#include "deskviewer/Engine/PictureScaler.h"

namespace DeskViewer {
namespace {

TEST(MediaAddressTest, HostAndPortOrTheDefaultPortOrAFailure) {
  struct Case {
    const char* text;
    bool parses;
    const char* host;
    int port;
  };
  for (const Case& c :
       {Case{"relay.example:8554", true, "relay.example", 8554}, Case{"10.0.0.7", true, "10.0.0.7", 80},
        Case{"host:0", true, "host", 0}, Case{"host:65535", true, "host", 65535},
        Case{"host:65536", false, "", 0}, Case{"host:70000", false, "", 0}, Case{"host:", false, "", 0},
        Case{"host:80x", false, "", 0}, Case{"host:-1", false, "", 0}, Case{":8554", false, "", 0},
        Case{"", false, "", 0}}) {
    std::string host = "before";
    int port = -7;
    EXPECT_EQ(ParseMediaAddress(c.text, host, port), c.parses) << c.text;
    EXPECT_EQ(host, c.parses ? c.host : "before") << c.text;
    EXPECT_EQ(port, c.parses ? c.port : -7) << c.text;
  }
  std::string host;
  int port = 0;
  EXPECT_FALSE(ParseMediaAddress(nullptr, host, port));
}

CVideoSample Picture(std::vector<uint8_t>& bytes, int width, int height) {
  bytes.resize(static_cast<size_t>(width) * std::abs(height) * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 3 % 251);
  CVideoSample sample;
  sample.subtype = kSubtypePicture24;
  sample.width = static_cast<int16_t>(width);
  sample.height = static_cast<int16_t>(height);
  sample.data = bytes.data();
  sample.length = static_cast<int>(bytes.size());
  return sample;
}

TEST(PictureScalerTest, CopiesPicturesOfTheViewsSizeAndScalesOthers) {
  CPictureScaler scaler;
  std::vector<uint8_t> small, other;
  const CVideoSample picture = Picture(small, 160, 120);
  ASSERT_TRUE(scaler.Fit(picture, 160, 120));
  EXPECT_EQ(scaler.Picture(), small);
  // The large view: every target pixel is one of the source's (nearest sample).
  ASSERT_TRUE(scaler.Fit(picture, 240, 180));
  ASSERT_EQ(scaler.Picture().size(), 240u * 180 * 3);
  EXPECT_EQ(scaler.GetWidth(), 240);
  EXPECT_EQ(std::vector<uint8_t>(scaler.Picture().begin(), scaler.Picture().begin() + 3),
            std::vector<uint8_t>(small.begin(), small.begin() + 3));
  // A new source size, a negative height by its absolute value.
  const CVideoSample flipped = Picture(other, 80, -60);
  ASSERT_TRUE(scaler.Fit(flipped, 80, 60));
  EXPECT_EQ(scaler.Picture(), other);
  // Anything but a decoded picture is not drawn.
  CVideoSample coded = picture;
  coded.subtype = kSubtypeWavelet;
  EXPECT_FALSE(scaler.Fit(coded, 160, 120));
  CVideoSample shortPicture = picture;
  shortPicture.length = 100;
  EXPECT_FALSE(scaler.Fit(shortPicture, 160, 120));
}

}  // namespace
}  // namespace DeskViewer
