// The video-mail launcher's work before its window: a descriptor read from a link of its own
// scheme (fetched over http), from a file, cut at its first carriage return and at the size
// limit; the registrations that make the shell start it; the player library's registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/registry/testing/RegistryText.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "videomail/Launcher/Launcher.h"

namespace VideoMail {
namespace {

using namespace platform;
using platform::Testing::RegistryText;

constexpr const char* kDescriptor = "translator=\"http://t/x\" server=\"s\" uin=\"1\" guid=\"g\"";

// name brings its own leading slash, as it is joined directly to TEST_TMPDIR, which must be set.
// The stream is a temporary, so the file is closed before the path is returned.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = std::string(std::getenv("TEST_TMPDIR")) + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(FetchDescriptor, ALinkOfItsOwnSchemeIsFetchedOverHttp) {
  // A proxy named in the environment could draw the request away from the local fake server.
  unsetenv("http_proxy");
  Fakes::FakeHttpServer server;
  ASSERT_TRUE(server.Running());
  server.ServeWith("/mail.zvt", [](const Fakes::FakeHttpRequest&) {
    return Fakes::FakeHttpResponse::Body(200, std::string(kDescriptor) + "\r\nsecond=\"line\"\r\n");
  });
  server.ServeWith("/missing.zvt", [](const Fakes::FakeHttpRequest&) {
    // The body is a good descriptor, so only the status can cause the failure.
    return Fakes::FakeHttpResponse::Body(404, kDescriptor);
  });
  const std::string url = server.Url("/mail.zvt");
  std::string text;
  ASSERT_EQ(FetchDescriptor("htzt" + url.substr(4), text), kDescriptorOk);
  EXPECT_EQ(text, kDescriptor);
  EXPECT_EQ(FetchDescriptor(server.Url("/missing.zvt"), text), kDescriptorNoStream);
  // text held the descriptor from the first fetch, so this shows that a failed one clears it.
  EXPECT_EQ(text, "");
}

TEST(FetchDescriptor, AFileIsReadUpToItsFirstCarriageReturnAndTheSizeLimit) {
  std::string text;
  ASSERT_EQ(FetchDescriptor(WriteFile("/one.zvt", std::string(kDescriptor) + "\r\nrest"), text),
            kDescriptorOk);
  EXPECT_EQ(text, kDescriptor);
  const std::string whole(kDescriptorSize, 'a');
  // 2048 letters and "tail" make 2052 bytes, of which the last four must not reach the text.
  ASSERT_EQ(FetchDescriptor(WriteFile("/full.zvt", whole + "tail"), text), kDescriptorOk);
  EXPECT_EQ(text, whole);
  // WriteFile("/", "") serves only to give the temporary folder's path; missing.zvt is never made.
  EXPECT_EQ(FetchDescriptor(WriteFile("/", "") + "missing.zvt", text), kDescriptorNotOpened);
}

TEST(LauncherRegistrations, TheShellStartsTheLauncherForItsFilesAndLinks) {
  ASSERT_EQ(WriteLauncherRegistrations("/opt/tarvo/bin/mailgate"), 0);
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, ".zvt"), "zvtfile");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "zvtfile\\Shell\\Open\\Command"), "/opt/tarvo/bin/mailgate %1");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "htzt", "URL Protocol"), "");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "htzt\\Shell\\Open\\Command"), "/opt/tarvo/bin/mailgate %1");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\video/x-tarvo-zvt", "Extension"),
            ".zvt");
  // This row has a null name, so the key is made without a default value.
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shell\\URLProtocols\\htzt"), "<no value>");
}

TEST(PlayerLibrary, RegistersFromItsPathAndFailsWithoutOne) {
  EXPECT_EQ(RegisterPlayerLibrary(RV_POCKET_MODULE_PATH), 1);
  // RegisterPlayerLibrary writes no key itself, so this value shows that the library's
  // DllRegisterServer ran.
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, "CLSID\\{9D82A78B-359E-448C-9FCE-5178462BD6EE}\\InprocServer32"),
            RV_POCKET_MODULE_PATH);
  EXPECT_EQ(RegisterPlayerLibrary("/nonexistent/librv_pocket.so"), 0);
}

}  // namespace
}  // namespace VideoMail
