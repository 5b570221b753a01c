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
#include "tests/fakes/http/testing/RawHttpClient.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "transport/Utils/ParamList.h"
#include "transport/Utils/PostUploader.h"

namespace Fakes {
namespace {

constexpr uint32_t kWaitMs = 10000;
// The thread checker copies a 16 MB body some ten times slower: there, five uploads (beyond the
// bound too) stand for the twenty.
#if defined(__SANITIZE_THREAD__)
constexpr int kLongestUploads = 5;
#else
constexpr int kLongestUploads = 20;
#endif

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

// The pages run for days under whatever uploads: twenty clips of the longest length leave only
// the latest within the bound (the oldest dropped first), each of them served back whole, and
// the server's own record of requests within its bound too.
TEST(UploadPage, TwentyLongestUploadsKeepOnlyTheLatestWithinTheBound) {
  FakeWebPages pages;
  ASSERT_TRUE(pages.Running());
  constexpr int kUploads = kLongestUploads;
  const auto clip = [](int i) {
    return std::string(FakeHttpServer::kMaxRequestBody, static_cast<char>('a' + i));
  };
  for (int i = 0; i < kUploads; ++i) {
    const std::string target = "/upload?name=clip" + std::to_string(i);
    ASSERT_TRUE(Testing::IsStatus(
        Testing::Exchange(pages.Port(), Testing::PostHead(target, clip(i).size()) + clip(i)), 200))
        << "upload " << i;
  }
  EXPECT_LE(pages.KeptUploadBytes(), FakeWebPages::kKeptUploadBytes);
  EXPECT_LE(pages.Server().KeptBytes(), FakeHttpServer::kKeptBytes);
  const std::vector<FakeWebPages::Upload> uploads = pages.Uploads();
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads.back().name, "clip" + std::to_string(kUploads - 1));
  const int kept = static_cast<int>(uploads.size());
  for (int i = 0; i < kUploads; ++i) {
    const std::string answer =
        Testing::Exchange(pages.Port(), Testing::Get("/upload?name=clip" + std::to_string(i)));
    if (i < kUploads - kept) {
      EXPECT_TRUE(Testing::IsStatus(answer, 404)) << "clip " << i << " was dropped";
    } else {
      EXPECT_TRUE(Testing::IsStatus(answer, 200)) << "clip " << i;
      EXPECT_TRUE(Testing::BodyOf(answer) == clip(i)) << "clip " << i << " came back whole";
    }
  }
}

// Logouts and channel registrations are kept within their bound as well: the oldest go first,
// and a channel registered again counts as registered last.
TEST(UploadPage, LogoutsAndChannelsKeepOnlyTheLatestWithinTheBound) {
  FakeWebPages pages;
  ASSERT_TRUE(pages.Running());
  constexpr int kRequests = 60;
  // Within a request head's bound; 60 of them are nearly twice the record's.
  const std::string filler(FakeWebPages::kKeptRecordBytes / 32, 'x');
  const auto ok = [&](const std::string& target) {
    return Testing::IsStatus(Testing::Exchange(pages.Port(), Testing::Get(target)), 200);
  };
  ASSERT_TRUE(ok("/asp/address.asp?action=put&channel=first&address=" + filler));
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(ok("/event.aspx?sessionid=" + std::to_string(i) + filler)) << i;
    ASSERT_TRUE(ok("/asp/address.asp?action=put&channel=c" + std::to_string(i) + "&address=" + filler)) << i;
    if (i == kRequests / 2) {
      ASSERT_TRUE(ok("/asp/address.asp?action=put&channel=first&address=again"));
    }
  }
  const std::vector<std::string> logouts = pages.Logouts();
  size_t logoutBytes = 0;
  for (const std::string& id : logouts) logoutBytes += id.size();
  EXPECT_LE(logoutBytes, FakeWebPages::kKeptRecordBytes);
  ASSERT_FALSE(logouts.empty());
  EXPECT_EQ(logouts.back(), std::to_string(kRequests - 1) + filler);
  EXPECT_EQ(pages.AddressOf("c0"), "") << "the channel registered longest ago was dropped";
  EXPECT_EQ(pages.AddressOf("c" + std::to_string(kRequests - 1)), filler);
  EXPECT_EQ(pages.AddressOf("first"), "again") << "registered again, it counts as recent";
}

// The directory hands a channel's address back inside a quoted attribute that the clients read
// without escapes: an address that would end its quotes (or cut the clients' reading) is
// refused, so that no registration adds to or rewrites what a reader of the directory sees.
TEST(UploadPage, ARegisteredAddressCannotRewriteTheDirectorysAnswer) {
  FakeWebPages pages;
  ASSERT_TRUE(pages.Running());
  const auto answer = [&](const std::string& target) {
    return Testing::BodyOf(Testing::Exchange(pages.Port(), Testing::Get(target)));
  };
  ASSERT_EQ(answer("/asp/address.asp?action=put&channel=c&address=10.0.0.7%3A8554"), "result=\"1\" ");
  const struct {
    const char* what;
    const char* encoded;
  } cases[] = {
      {"a quote and attributes after it", "1.2.3.4%22%20result=%220%22%20evil=%22yes"},
      {"a quote alone", "1.2.3.4%22"},
      {"a NUL", "1.2.3.4%00evil"},
      {"a line break", "1.2.3.4%0D%0Aevil=%22yes%22"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(std::string("/asp/address.asp?action=put&channel=c&address=") + c.encoded), "result=\"0\" ")
        << c.what;
    // Read as the clients read it: the two attributes, the address as registered before.
    const std::string got = answer("/asp/address.asp?action=get&channel=c");
    Transport::CParamList list;
    ASSERT_EQ(list.Parse(got.c_str()), 1) << c.what;
    EXPECT_EQ(list.GetCount(), 2) << c.what << ": " << got;
    EXPECT_EQ(list.GetInt("result", 0), 1) << c.what;
    EXPECT_STREQ(list.GetString("address", ""), "10.0.0.7:8554") << c.what;
  }
  EXPECT_EQ(pages.Registrations(), 1);
}

}  // namespace
}  // namespace Fakes
