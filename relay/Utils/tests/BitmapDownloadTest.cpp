// Skin pictures load from files, file URLs and web addresses, and nothing else: other schemes,
// oversized resources, missing files and non-JPEG data give no picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/core/Paths.h"
#include "relay/Utils/BitmapDownload.h"
#include "relay/Utils/tests/JpegFixtures.h"
#include "tests/fakes/http/FakeHttpServer.h"

using namespace ZPRRelay::Testing;

using namespace ZPRRelay;
using Fakes::FakeHttpResponse;

namespace {

// Gives each test a fresh set of sources: a folder with one picture and one text file, and a local
// server offering the same picture, a text and a 404 answer. SetUp runs before every test, so
// routes added by one test do not reach the next.
class LoadBitmapFromUrlTest : public testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings from the surrounding environment could otherwise lead requests away from the
    // local server.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    dir_ = std::string(testing::TempDir()) + "bitmap_download_" + std::to_string(getpid());
    // The folder must exist before Write is called, because ofstream creates files but no folders.
    ASSERT_TRUE(platform::MakeDirs(dir_));
    setenv(platform::kUserRootVariable, (dir_ + "/root").c_str(), 1);
    JpegFixture fixture;
    fixture.width = 6;
    fixture.height = 5;
    // One flat colour makes any pixel a valid sample, and its three different channel values show
    // a swapped order.
    fixture.pixel = [](uint32_t, uint32_t) { return Rgb{200, 100, 50}; };
    const std::vector<uint8_t> bytes = MakeJpeg(fixture);
    jpeg_.assign(bytes.begin(), bytes.end());
    Write("logo picture.jpg", jpeg_);
    Write("notes.txt", "plain text");
    ASSERT_TRUE(server_.Running());
    server_.Serve("/logo.jpg", FakeHttpResponse::Body(200, jpeg_));
    server_.Serve("/text", FakeHttpResponse::Body(200, "plain text"));
    // The body is a valid picture, so only the 404 status can be the reason for refusing it.
    server_.Serve("/gone", FakeHttpResponse::Body(404, jpeg_));
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string dir_;
  std::string jpeg_;
  Fakes::FakeHttpServer server_;
};

TEST_F(LoadBitmapFromUrlTest, FilesAndWebAddressesLoad) {
  // The space in the name lets the file URLs below cover both an escaped %20 and a plain space,
  // and the last of them an upper-case scheme and the localhost host.
  const std::string file = dir_ + "/logo picture.jpg";
  for (const std::string& url : {file, "file://" + dir_ + "/logo%20picture.jpg",
                                 "FILE://localhost" + dir_ + "/logo picture.jpg", server_.Url("/logo.jpg")}) {
    const std::optional<platform::Dib24> picture = LoadBitmapFromUrl(url);
    ASSERT_TRUE(picture.has_value()) << url;
    EXPECT_EQ(picture->Width(), 6u) << url;
    EXPECT_EQ(picture->Height(), 5u) << url;
    // The source blue is 50; a red-first layout would give about 200, far outside the tolerance of
    // 8.
    EXPECT_NEAR(picture->Bits()[0], 50, 8) << url;  // blue first
  }
}

TEST_F(LoadBitmapFromUrlTest, EverythingElseGivesNoPicture) {
  mkfifo((dir_ + "/pipe").c_str(), 0600);
  // Points at the picture that loads over HTTP, so the ftp and gopher cases differ from a working
  // address only in their scheme.
  const std::string hostPath = "//127.0.0.1:" + std::to_string(server_.Port()) + "/logo.jpg";
  for (const std::string& url : {
           // The list mixes missing or unsuitable files, a foreign host, an escape cut short after
           // %2, bad server answers, foreign schemes and an empty address.
           dir_ + "/missing.jpg",
           dir_ + "/notes.txt",
           dir_ + "/pipe",  // would block a plain read
           dir_,
           "file://otherhost" + dir_ + "/logo picture.jpg",
           "file://" + dir_ + "/logo%2",
           server_.Url("/gone"),
           server_.Url("/text"),
           "ftp:" + hostPath,
           "gopher:" + hostPath,
           std::string(),
       })
    EXPECT_FALSE(LoadBitmapFromUrl(url).has_value()) << url;
  EXPECT_EQ(server_.Requests(), 2);  // only /gone and /text were asked for
}

TEST_F(LoadBitmapFromUrlTest, ResourcesAboveTheCapAreRefused) {
  BitmapSourceLimits limits;
  // One byte under the picture's size must refuse it and the exact size must accept it, so the cap
  // is inclusive for files and downloads alike.
  limits.maxBytes = jpeg_.size() - 1;
  EXPECT_FALSE(LoadBitmapFromUrl(dir_ + "/logo picture.jpg", limits).has_value());
  EXPECT_FALSE(LoadBitmapFromUrl(server_.Url("/logo.jpg"), limits).has_value());
  limits.maxBytes = jpeg_.size();
  EXPECT_TRUE(LoadBitmapFromUrl(dir_ + "/logo picture.jpg", limits).has_value());
  EXPECT_TRUE(LoadBitmapFromUrl(server_.Url("/logo.jpg"), limits).has_value());
}

TEST_F(LoadBitmapFromUrlTest, DownloadsAreBoundedAndStoppable) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  BitmapSourceLimits limits;
  // The load has to come back without a picture once the 100 ms are used up.
  limits.totalTimeoutMs = 100;
  EXPECT_FALSE(LoadBitmapFromUrl(server_.Url("/stall"), limits).has_value());
  platform::Event stop;
  // The event is set before the call, and this address loads in the first test, so the stop
  // request alone accounts for the missing picture.
  stop.Set();
  EXPECT_FALSE(LoadBitmapFromUrl(server_.Url("/logo.jpg"), {}, &stop).has_value());
}

}  // namespace
