// The plug-in as the programs use it: loaded through the bridge, it writes the bridge's lines,
// with secrets masked, to <per-user root>/logs/<program>.log.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kernel/base/Log.h"

using namespace ZPRKernel;

TEST(LogWell, WritesMaskedLinesToTheProgramsLogFile) {
  std::string root = testing::TempDir() + "logwellXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  setenv("TARVO_ROOT", root.c_str(), 1);

  InitLogBridge("../ZPR Lite", LOGWELL_PATH);
  ASSERT_TRUE(LogBridge::Get()->IsLoaded());
  {
    LogScope log("Handshaker::HTTPResponse");
    log.Printf("(%s:%i) %s %s.\n", "Handshaker.cpp", 12,
               "Header: ", "ZPRParameters: u=\"ann\" p=\"hunter2\" ch=\"ann\"");
  }
  FreeLogBridge();

  // The program name cannot lead the file out of the log folder.
  const std::string path = root + "/logs/ZPRLite.log";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "../ZPR Lite,Handshaker::HTTPResponse: (Handshaker.cpp:12) Header:  "
            "ZPRParameters: u=\"ann\" p=\"***\" ch=\"ann\".\n");
}

// Lines logged once per frame or per event (scopes of level 0) stay out of the file unless the
// setting asks for every line.
TEST(LogWell, PerFrameLinesAreWrittenOnlyWhenVerbose) {
  std::string root = testing::TempDir() + "logwellXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  setenv("TARVO_ROOT", root.c_str(), 1);
  auto logSome = [] {
    InitLogBridge("relay", LOGWELL_PATH);
    {
      LogScope frame("Session::DoView", kLogLevelFrame);
      frame.Printf("Written frame...\n");
      LogScope step("Session::ThreadProc");
      step.Printf("done.\n");
    }
    FreeLogBridge();
  };
  auto fileText = [&] {
    std::ifstream in(root + "/logs/relay.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  logSome();
  EXPECT_EQ(fileText(), "relay,Session::ThreadProc: done.\n");
  {
    std::ofstream settings(root + "/logs/logwell.ini");
    settings << "[logwell]\nLevel=0\n";
  }
  logSome();
  EXPECT_EQ(fileText(),
            "relay,Session::ThreadProc: done.\n"
            "relay,Session::DoView: Written frame...\n"
            "relay,Session::ThreadProc: done.\n");
}
