// The log bridge against a plug-in that records every call: the five procedures are all
// required, lines take the form "program,scope: message", are cut at 1999 and 2499
// characters, and never carry a password.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <printf.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/Log.h"
#include "kernel/base/tests/LogRecorder.h"

using namespace ZPRKernel::Testing;

using namespace ZPRKernel;

namespace {

using Recorder = ZPRKernel::Testing::LogRecorder;

// A printf conversion of our own ("%W", one int) that counts how often it is formatted.
std::atomic<int> g_nFormatted{0};
int FormatCounted(FILE* stream, const printf_info*, const void* const*) {
  ++g_nFormatted;
  return fputs("W", stream) < 0 ? -1 : 1;
}
int CountedArguments(const printf_info*, size_t n, int* types, int* sizes) {
  if (n > 0) {
    types[0] = PA_INT;
    sizes[0] = sizeof(int);
  }
  return 1;
}

class LogBridgeTest : public testing::Test {
 protected:
  void TearDown() override { FreeLogBridge(); }
};

}  // namespace

TEST_F(LogBridgeTest, DeliversRegisteredScopesAndFormattedLines) {
  Recorder recorder(FAKE_LOG_PATH);
  InitLogBridge("ZPRLite", FAKE_LOG_PATH);
  LogBridge* bridge = LogBridge::Get();
  int stepLine = 0;
  InitLogBridge("Other", FAKE_LOG_PATH);  // a second call keeps the first bridge
  EXPECT_EQ(LogBridge::Get(), bridge);
  {
    LogScope log("Thread::Close");
    stepLine = __LINE__ + 1;
    ZPR_LOG_STEP(log, "attempt to stop...");
    ZPR_LOG_FAILURE(log, "NULL == m_hThread. done.");
  }
  LogBridge::ShowConfig(nullptr);
  FreeLogBridge();
  {
    LogScope after("Late::Scope");  // after the bridge is gone nothing reaches the plug-in
    after.Printf("dropped");
  }
  const std::vector<std::string> expected = {
      "Init|ZPRLite",
      "Register|Thread::Close|1|7",
      "Log|Thread::Close|ZPRLite,Thread::Close: (LogTest.cpp:" + std::to_string(stepLine) +
          ") attempt to stop...\n|7",
      "Log|Thread::Close|ZPRLite,Thread::Close: ### FAILURE ### (LogTest.cpp:" +
          std::to_string(stepLine + 1) + ") NULL == m_hThread. done.\n|7",
      "ShowConfig|7",
      "Deinit|7",
  };
  EXPECT_EQ(recorder.Calls(), expected);
}

TEST_F(LogBridgeTest, CutsMessagesAndLinesAtTheirLimits) {
  Recorder recorder(FAKE_LOG_PATH);
  InitLogBridge("P", FAKE_LOG_PATH);
  const std::string longScope(1000, 's');
  {
    LogScope log(longScope.c_str());
    log.Printf("%s", std::string(5000, 'm').c_str());
    LogScope shortScope("S");
    shortScope.Printf("%s", std::string(5000, 'm').c_str());
  }
  auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 5u);  // Init, then a registration and a line for each scope
  const std::string prefix = "Log|" + longScope + "|";
  std::string line = calls[2].substr(prefix.size(), calls[2].size() - prefix.size() - 2);
  EXPECT_EQ(line.size(), 2499u);
  EXPECT_EQ(line.substr(0, 2 + 1000 + 2), "P," + longScope + ": ");
  std::string shortLine = calls[4].substr(6, calls[4].size() - 6 - 2);
  EXPECT_EQ(shortLine, "P,S: " + std::string(1999, 'm'));
}

TEST_F(LogBridgeTest, MasksSecretValues) {
  Recorder recorder(FAKE_LOG_PATH);
  InitLogBridge("P", FAKE_LOG_PATH);
  {
    LogScope log("S");
    log.Printf("u=\"ann\" p=\"s3cret\" ch=\"x\" admin_password=\"a b\" viewer_password=\"\"");
    log.Printf("/event.aspx?UN=ann&PASSWORD=pw1&x=1 step=2 p=open");
    // The login's page requests and answers, and the login id that stands for the session.
    log.Printf("/event.aspx?UN=ann&PWD=pw2 /event.aspx?sessionid=tok3");
    log.Printf("result=\"1\" sessionid=\"tok4\" LoginID=\"tok5\" mysessionid=\"x\"");
  }
  auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2],
            "Log|S|P,S: u=\"ann\" p=\"***\" ch=\"x\" admin_password=\"***\" viewer_password=\"***\"|7");
  EXPECT_EQ(calls[3], "Log|S|P,S: /event.aspx?UN=ann&PASSWORD=***&x=1 step=2 p=***|7");
  EXPECT_EQ(calls[4], "Log|S|P,S: /event.aspx?UN=ann&PWD=*** /event.aspx?sessionid=***|7");
  EXPECT_EQ(calls[5], "Log|S|P,S: result=\"1\" sessionid=\"***\" LoginID=\"***\" mysessionid=\"x\"|7");
}

// A peer's text quoted in a log line cannot end the quotes early, start a line of its own or
// stretch the line: what a reader or a tool splitting the line on quotes sees is the peer's text.
TEST(QuotedForLog, APeersTextStaysInsideItsQuotes) {
  const struct {
    const char* text;
    size_t maxChars;
    const char* quoted;
  } cases[] = {
      {"guest", 64, "guest"},
      {"a\"b", 64, "a\\\"b"},            // a quote is escaped
      {"\"", 64, "\\\""},
      {"back\\slash", 64, "back\\\\slash"},  // so is the escape character itself
      {"two\nlines\r", 64, "two?lines?"},    // control characters are not kept
      {"caf\xC3\xA9", 64, "caf??"},
      {"abcdef", 3, "abc"},                  // cut by the peer's characters...
      {"ab\"\"", 3, "ab\\\""},              // ...an escape with its character or not at all
      {"", 64, ""},
      {nullptr, 64, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedForLog(c.text, c.maxChars), c.quoted) << (c.text ? c.text : "null");
}

// Threads that outlive their bounded close may still be logging when the program frees the
// bridge: a scope keeps the plug-in it registered with until it ends, so its lines never meet
// a freed bridge or an unloaded library, and Deinit comes after them.
TEST_F(LogBridgeTest, ScopeKeepsItsPluginUntilItEnds) {
  Recorder recorder(FAKE_LOG_PATH);
  InitLogBridge("P", FAKE_LOG_PATH);
  {
    LogScope late("Late::Thread");
    FreeLogBridge();
    EXPECT_EQ(LogBridge::Get(), nullptr);
    late.Printf("still here");
    {
      LogScope fresh("After::Free");  // made after the bridge went: nothing
      fresh.Printf("dropped");
    }
  }
  const std::vector<std::string> expected = {
      "Init|P",
      "Register|Late::Thread|1|7",
      "Log|Late::Thread|P,Late::Thread: still here|7",
      "Deinit|7",
  };
  EXPECT_EQ(recorder.Calls(), expected);
}

// A plug-in that answers "Enabled" gets only the scopes it writes, and the bridge does no
// formatting work for the lines of the others; without a plug-in nothing is formatted either.
TEST_F(LogBridgeTest, LinesThePluginDropsAreNeverFormatted) {
  ASSERT_EQ(register_printf_specifier('W', FormatCounted, CountedArguments), 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  {
    LogScope noBridge("Before::Bridge");
    noBridge.Printf("%W", 1);
  }
  EXPECT_EQ(g_nFormatted.load(), 0);
  Recorder recorder(FAKE_LOG_FILTERED_PATH);
  InitLogBridge("P", FAKE_LOG_FILTERED_PATH);
  {
    LogScope perFrame("Per::Frame", kLogLevelFrame);
    perFrame.Printf("%W", 1);
    EXPECT_FALSE(perFrame.IsDelivered());
    LogScope kept("Kept::Scope");
    kept.Printf("%W", 2);
  }
#pragma GCC diagnostic pop
  EXPECT_EQ(g_nFormatted.load(), 1);
  const std::vector<std::string> expected = {
      "Init|P",
      "Register|Per::Frame|0|7",
      "Register|Kept::Scope|1|7",
      "Log|Kept::Scope|P,Kept::Scope: W|7",
  };
  EXPECT_EQ(recorder.Calls(), expected);
}

// A thread that works for a peer who has shown no password logs only per-event lines, its
// failures included, so that a plug-in that keeps those out writes nothing such a peer causes;
// the thread's ordinary lines come back once the ceiling is lifted.
TEST_F(LogBridgeTest, APeersThreadLogsPerEventLinesOnly) {
  Recorder recorder(FAKE_LOG_FILTERED_PATH);
  InitLogBridge("P", FAKE_LOG_FILTERED_PATH);
  std::thread peer([] {
    {
      ScopedLogCeiling forPeer;
      LogScope step("Peer::Step");
      step.Printf("knock");
      ZPR_LOG_FAILURE(step, "Invalid version.");
      LogScope perFrame("Peer::Frame", kLogLevelFrame);
      ZPR_LOG_FAILURE(perFrame, "bad frame");
    }
    LogScope after("Owner::Step");
    after.Printf("signed in");
  });
  peer.join();
  FreeLogBridge();
  const std::vector<std::string> expected = {
      "Init|P",
      "Register|Peer::Step|0|7",
      "Register|Peer::Frame|0|7",
      "Register|Owner::Step|1|7",
      "Log|Owner::Step|P,Owner::Step: signed in|7",
      "Deinit|7",
  };
  EXPECT_EQ(recorder.Calls(), expected);
  EXPECT_EQ(GetThreadLogCeiling(), kLogLevelKernel);  // other threads never lowered
}

// The ceiling holds at the moment a line is written, not when its scope was made: a session's
// scope opened before its peer showed a password writes the owner's lines once the ceiling is
// raised, and a scope opened before a newcomer lowered it writes that newcomer's lines per event.
// A per-frame scope that failed under the low ceiling stays per-frame after it is raised.
TEST_F(LogBridgeTest, ACeilingChangeReachesScopesAlreadyOpen) {
  Recorder recorder(FAKE_LOG_FILTERED_PATH);
  InitLogBridge("P", FAKE_LOG_FILTERED_PATH);
  std::thread worker([] {
    SetThreadLogCeiling(kLogLevelFrame);
    LogScope session("Session::Run");
    LogScope frames("Session::Frames", kLogLevelFrame);
    session.Printf("header");
    ZPR_LOG_FAILURE(frames, "bad frame");
    EXPECT_FALSE(session.IsDelivered());
    SetThreadLogCeiling(kLogLevelKernel);  // the password was right
    EXPECT_TRUE(session.IsDelivered());
    session.Printf("accepted");
    frames.Printf("frame");
    LogScope loop("Accept::Loop");
    {
      ScopedLogCeiling newcomer;
      loop.Printf("newcomer");
    }
    loop.Printf("done");
  });
  worker.join();
  FreeLogBridge();
  const std::vector<std::string> expected = {
      "Init|P",
      "Register|Session::Run|0|7",
      "Register|Session::Frames|0|7",
      "Register|Session::Run|1|7",
      "Log|Session::Run|P,Session::Run: accepted|7",
      "Register|Accept::Loop|1|7",
      "Register|Accept::Loop|0|7",
      "Register|Accept::Loop|1|7",
      "Log|Accept::Loop|P,Accept::Loop: done|7",
      "Deinit|7",
  };
  EXPECT_EQ(recorder.Calls(), expected);
}

TEST_F(LogBridgeTest, AnyMissingProcedureTurnsLoggingOff) {
  Recorder recorder(FAKE_LOG_INCOMPLETE_PATH);
  InitLogBridge("P", FAKE_LOG_INCOMPLETE_PATH);
  ASSERT_NE(LogBridge::Get(), nullptr);
  EXPECT_FALSE(LogBridge::Get()->IsLoaded());
  {
    LogScope log("S");
    log.Printf("x");
  }
  LogBridge::ShowConfig(nullptr);
  FreeLogBridge();
  EXPECT_TRUE(recorder.Calls().empty());  // not even Init or Deinit
}

TEST_F(LogBridgeTest, LoadsOnlyByAbsolutePath) {
  InitLogBridge("P", "/nonexistent/logwell.so");
  EXPECT_FALSE(LogBridge::Get()->IsLoaded());
  FreeLogBridge();
  InitLogBridge("P", "logwell.so");  // a bare name would go through the search order
  EXPECT_FALSE(LogBridge::Get()->IsLoaded());
  FreeLogBridge();
  for (const std::string& path : DefaultLogLibraryPaths()) EXPECT_EQ(path[0], '/');
}

// A scope belongs to the bridge that existed when it was made: one made before the bridge
// registers nothing and delivers nothing, even once the bridge is there.
TEST_F(LogBridgeTest, ScopeMadeBeforeTheBridgeLogsNothing) {
  Recorder recorder(FAKE_LOG_PATH);
  LogScope early("Early::Scope");
  early.Printf("before");
  InitLogBridge("P", FAKE_LOG_PATH);
  early.Printf("after");
  {
    LogScope later("Later::Scope");
    later.Printf("kept");
  }
  const std::vector<std::string> expected = {
      "Init|P",
      "Register|Later::Scope|1|7",
      "Log|Later::Scope|P,Later::Scope: kept|7",
  };
  EXPECT_EQ(recorder.Calls(), expected);
}

// The plug-in stays mapped once the bridge's last user lets it go: that user may be a thread
// left to finish by itself, letting go while the process ends and runs the plug-in's static
// destructors, whose code must still be there.
TEST_F(LogBridgeTest, ThePlugInStaysMappedAfterTheLastScopeLetsTheBridgeGo) {
  InitLogBridge("P", FAKE_LOG_PATH);
  ASSERT_TRUE(LogBridge::Get()->IsLoaded());
  auto held = std::make_unique<LogScope>("Held::Scope");
  FreeLogBridge();
  held.reset();  // the last reference: the plug-in is told to end and the library is freed
  void* still = dlopen(FAKE_LOG_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr) << "the plug-in was unmapped";
  if (still != nullptr) dlclose(still);
}
