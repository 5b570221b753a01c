#pragma once
// Test programs told a port pair to listen on (zprrelay: media port and broker port + 1;
// fakeweb: the first port): a port found free may be taken by another socket before the
// program binds it, so a program that ends without saying it listens is started again on a
// fresh pair.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"

namespace DeskViewer::Testing {

// How long a program may take to say it listens.
inline constexpr uint32_t kListeningWithinMs = 10000;

// Starts the program args(port) names, its output in `outputFile`, on free port pairs until its
// output holds `ready`: the port, or 0. `program` holds the program last started (the running
// one, or the last that failed, for its output).
inline uint16_t StartListeningProgram(std::unique_ptr<ChildProcess>& program,
                                      const std::function<std::vector<std::string>(uint16_t port)>& args,
                                      const std::string& outputFile, const std::string& ready,
                                      uint32_t ms = kListeningWithinMs) {
  return ::Testing::StartOnFreePortPair([&](uint16_t port) {
    program.reset();
    program = std::make_unique<ChildProcess>(args(port), outputFile);
    return program->WaitForOutput(ready, ms);
  });
}

// zprrelay (at `path`) on a free port pair, its web pages at `web` ("HOST:PORT"), with `more`
// arguments: the media port, or 0.
inline uint16_t StartRelayProgram(std::unique_ptr<ChildProcess>& relay, const std::string& path,
                                  const std::string& web, const std::string& outputFile,
                                  const std::vector<std::string>& more = {},
                                  uint32_t ms = kListeningWithinMs) {
  return StartListeningProgram(
      relay,
      [&](uint16_t port) {
        std::vector<std::string> args = {path, std::to_string(port), "--web", web};
        args.insert(args.end(), more.begin(), more.end());
        return args;
      },
      outputFile, "zprrelay: media sessions", ms);
}

// fakeweb (at `path`) on a free port, with `more` arguments: its port, or 0.
inline uint16_t StartWebProgram(std::unique_ptr<ChildProcess>& web, const std::string& path,
                                const std::string& outputFile, const std::vector<std::string>& more = {},
                                uint32_t ms = kListeningWithinMs) {
  return StartListeningProgram(
      web,
      [&](uint16_t port) {
        std::vector<std::string> args = {path, std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        return args;
      },
      outputFile, "fakeweb: public web pages", ms);
}

}  // namespace DeskViewer::Testing
