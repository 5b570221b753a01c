// The browser library's small helpers: blocks and copies from the run-time heap, the last-error
// holder that sessions report through, and the switchable trace file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/Log.h"
#include "kernel/base/tests/LogRecorder.h"
#include "platform/core/Paths.h"
#include "shared/DebugPrint.h"
#include "shared/ErrorText.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"

using namespace ZPRKernel::Testing;

using namespace Shared;

TEST(Memory, BlocksFollowTheSizeAndZeroRules) {
  EXPECT_EQ(MemAlloc(0, true), nullptr);
  EXPECT_EQ(MemAlloc(0, false), nullptr);
  MemFree(nullptr);  // ignored

  MemPtr<unsigned char> block(static_cast<unsigned char*>(MemAlloc(64, true)));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block.get()[i], 0) << i;
}

TEST(Memory, DuplicatesAreFreshTerminatedCopies) {
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
  EXPECT_EQ(DuplicateWideString(nullptr), nullptr);

  MemPtr<char> empty(DuplicateString(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty.get()[0], '\0');

  const char* text = "channel";
  MemPtr<char> copy(DuplicateString(text));
  EXPECT_NE(copy.get(), text);
  EXPECT_STREQ(copy.get(), "channel");

  MemPtr<char> cut(DuplicateStringRange("abcdef", 3));
  EXPECT_STREQ(cut.get(), "abc");

  MemPtr<char16_t> wide(DuplicateWideString(u"m\u00e9l"));
  EXPECT_EQ(std::u16string(wide.get()), u"m\u00e9l");
}

TEST(Memory, CopiesHandleOverlapInBothDirections) {
  struct Case {
    size_t dst, src, len;
    const char* expect;
  };
  // Starting from "0123456789" each time.
  const Case cases[] = {
      {2, 0, 6, "0101234589"},  // destination behind the source: a forward byte loop would smear
      {0, 2, 6, "2345676789"},  // destination ahead of the source
      {3, 3, 4, "0123456789"},  // the same range
      {0, 5, 5, "5678956789"},  // adjacent ranges
      {4, 0, 0, "0123456789"},  // nothing
  };
  for (const Case& c : cases) {
    char plain[11] = "0123456789";
    CopyBytes(plain + c.dst, plain + c.src, c.len);
    EXPECT_STREQ(plain, c.expect) << c.dst << "<-" << c.src;
    char counted[11] = "0123456789";
    EXPECT_EQ(CopyBytesCounted(counted + c.dst, counted + c.src, c.len), c.len);
    EXPECT_STREQ(counted, c.expect);
  }
}

TEST(ErrorText, StartsEmptyAndKeepsOnlyTheLastMessage) {
  CErrorText error;
  EXPECT_STREQ(error.GetText(), "");
  EXPECT_EQ(error.GetCode(), -1);

  error.FormatWithCode(1, "End of stream.");
  EXPECT_STREQ(error.m_szText, "End of stream.");
  EXPECT_EQ(error.GetCode(), 1);

  std::string longText(1500, 'x');
  EXPECT_EQ(error.Format("%s", longText.c_str()), 1);
  EXPECT_EQ(error.GetCode(), -1);
  // One message is cut at 1024 characters.
  EXPECT_EQ(std::strlen(error.GetText()), CErrorText::kMaxMessage);

  error.FormatWithCode(2, "User %s", "Stop");
  EXPECT_STREQ(error.GetText(), "User Stop");
  // The whole buffer was zeroed, so nothing of the long text remains behind the terminator.
  for (size_t i = std::strlen(error.GetText()); i < CErrorText::kTextSize; ++i)
    ASSERT_EQ(error.m_szText[i], '\0') << i;

  const char* nothing = "";
  error.Format(nothing);
  EXPECT_STREQ(error.GetText(), "");
  EXPECT_EQ(error.GetCode(), -1);
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DebugPrint, WritesCrLfLinesOnlyWhileSwitchedOn) {
  const std::string root = std::string(testing::TempDir()) + "shared_debugprint";
  setenv(platform::kUserRootVariable, root.c_str(), 1);
  const std::string path = platform::UserRoot() + "/" + DebugPrintFileName();
  std::remove(path.c_str());

  EXPECT_FALSE(IsDebugPrintEnabled());  // off when the library loads
  DebugPrint("a\nb");
  EXPECT_EQ(ReadFile(path), "");

  SetDebugPrintEnabled(true);
  DebugPrint("a\nb");
  DebugPrint("%d", 7);
  SetDebugPrintEnabled(false);
  DebugPrint("lost");
  unsetenv(platform::kUserRootVariable);

  EXPECT_EQ(ReadFile(path), "a\r\nb7");
}

TEST(LogHook, SinkSeesScopesAndFormattedLines) {
  std::string seen;
  SetLogSink([&](LogKind kind, const std::string& text) {
    seen += (kind == LogKind::Scope ? "[" + text + "]" : text);
  });
  LogScope("Owner::Method");
  LogLine("count = %i.\n", 3);
  SetLogSink(nullptr);
  LogLine("dropped");
  EXPECT_EQ(seen, "[Owner::Method]count = 3.\n");
}

// A frame scope's lines (a picture painted, a frame sent) go at the per-frame level, which a
// plug-in at its default level leaves out, so the log does not grow with the traffic; a failure in
// such a scope is still written, and the next ordinary scope logs as before.
TEST(LogHook, FrameScopeLinesStayOutAtTheDefaultLevelButItsFailuresDoNot) {
  ZPRKernel::Testing::LogRecorder recorder(FAKE_LOG_FILTERED_PATH);
  ASSERT_TRUE(recorder.IsLoaded());
  ZPRKernel::InitLogBridge("TarvoXCtrl", FAKE_LOG_FILTERED_PATH);
  LogFrameScope("CCaptureWindow::PaintFrame");
  LogLine("m_bMediaSendVideo=%d.\n", 1);
  LogLine("### FAILURE ### (%s:%i) %s\n", "CaptureWindowUi.cpp", 7, "no picture.");
  LogLine("m_bMediaSendVideo=%d.\n", 0);
  LogScope("CCaptureWindow::OpenSession");
  LogLine("count = %i.\n", 2);
  ZPRKernel::FreeLogBridge();
  EXPECT_EQ(
      recorder.Lines(),
      (std::vector<std::string>{
          "TarvoXCtrl,CCaptureWindow::PaintFrame: ### FAILURE ### (CaptureWindowUi.cpp:7) no picture.\n",
          "TarvoXCtrl,CCaptureWindow::OpenSession: count = 2.\n"}));
}

// Without a sink the browser library's lines reach the process's logging bridge, each under the
// scope its thread last entered.
TEST(LogHook, WithoutASinkLinesGoToTheLoggingBridge) {
  ZPRKernel::Testing::LogRecorder recorder(FAKE_LOG_PATH);
  ASSERT_TRUE(recorder.IsLoaded());
  ZPRKernel::InitLogBridge("TarvoXCtrl", FAKE_LOG_PATH);
  LogScope("CWaveOutThread::Play");
  LogLine("(%s:%i) %s\n", "WaveOutThread.cpp", 12, "done.");
  std::thread other([] { LogLine("no scope yet\n"); });
  other.join();
  ZPRKernel::FreeLogBridge();
  EXPECT_EQ(recorder.Lines(),
            (std::vector<std::string>{"TarvoXCtrl,CWaveOutThread::Play: (WaveOutThread.cpp:12) done.\n",
                                      "TarvoXCtrl,TarvoXIE: no scope yet\n"}));
}
