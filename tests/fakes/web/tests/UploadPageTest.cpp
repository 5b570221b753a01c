// The public pages' upload page as the recorder reaches it: the POST uploader's clip arrives
// byte for byte with its type and credentials, the page can refuse it, and a stored clip is read
// back by name.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/sync/Event.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "transport/Utils/PostUploader.h"

namespace Fakes {
namespace {

constexpr uint32_t kWaitMs = 10000;

class Client : public Transport::IPostUploaderClient {
 public:
  void OnProgress(int percent) override {
    std::lock_guard<std::mutex> hold(lock);
    progress.push_back(percent);
  }
  void OnDone(int success) override {
    result = success;
    done.Set();
  }
  std::mutex lock;
  std::vector<int> progress;
  std::atomic<int> result{-1};
  platform::Event done{platform::EventKind::Manual};
};

std::string WriteClip(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::string path = testing::TempDir() + "upload.rvv";
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

TEST(UploadPage, StoresTheUploadedClipAndServesItBack) {
  unsetenv("http_proxy");
  FakeWebPages pages;
  ASSERT_TRUE(pages.Running());
  const std::string clip = WriteClip(20000);  // three pieces of the uploader
  Client client;
  const std::string url =
      "http://ann:secret@127.0.0.1:" + std::to_string(pages.Port()) + "/upload?name=clip%201";
  Transport::CPOSTUploader uploader(&client, testing::TempDir() + "upload.rvv", url);
  ASSERT_TRUE(client.done.Wait(kWaitMs));
  EXPECT_EQ(client.result, 1);
  EXPECT_EQ(client.progress.back(), 100);

  const std::vector<FakeWebPages::Upload> uploads = pages.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].name, "clip 1");
  EXPECT_EQ(uploads[0].contentType, "video/x-rvv");
  EXPECT_EQ(uploads[0].authorization, "Basic YW5uOnNlY3JldA==");
  EXPECT_TRUE(uploads[0].body == clip) << uploads[0].body.size() << " bytes arrived";

  platform::HttpResponse back;
  ASSERT_EQ(platform::HttpGet(pages.Server().Url("/upload?name=clip%201"), &back), platform::kHttpOk);
  EXPECT_EQ(back.status, 200);
  EXPECT_TRUE(std::string(back.body.begin(), back.body.end()) == clip);
  ASSERT_EQ(platform::HttpGet(pages.Server().Url("/upload?name=other"), &back), platform::kHttpOk);
  EXPECT_EQ(back.status, 404);
}

TEST(UploadPage, ARefusedUploadFails) {
  unsetenv("http_proxy");
  FakeWebPages pages;
  pages.RefuseUploads(true);
  WriteClip(100);
  Client client;
  Transport::CPOSTUploader uploader(&client, testing::TempDir() + "upload.rvv",
                                    pages.Server().Url("/upload?name=x"));
  ASSERT_TRUE(client.done.Wait(kWaitMs));
  EXPECT_EQ(client.result, 0);
  EXPECT_TRUE(pages.Uploads().empty());
}

}  // namespace
}  // namespace Fakes
