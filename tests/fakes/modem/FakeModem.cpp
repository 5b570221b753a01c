/*
 * Plays a modem on a pseudo-terminal from a thread of its own. Run reads what the driver writes
 * and passes it on byte by byte; OnByte gathers a command line or, in data mode, hands the byte to
 * OnDataByte, which unpacks blocks. Both record what they saw under lock_ and wake the waiting
 * tests, then release that lock before they write a reply or call the block handler. Tests may
 * write from their own threads at the same time.
 */
#include "tests/fakes/modem/FakeModem.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

#include "transport/Modem/ModemBlock.h"

namespace Fakes {
namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 0x7F may have, hence the
  // cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

constexpr int kBeginRun = 6;

}  // namespace

FakeModem::FakeModem() {
  if (pty_.Valid()) thread_ = std::thread([this] { Run(); });
}

FakeModem::~FakeModem() {
  stop_.Set();
  if (thread_.joinable()) thread_.join();
}

void FakeModem::Unplug() {
  // A descriptor that another thread polls stays open until the poll returns, so the modem's
  // thread ends first.
  stop_.Set();
  if (thread_.joinable()) thread_.join();
  pty_.CloseMaster();
}

void FakeModem::SetInitReply(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  initReply_ = line;
}

void FakeModem::SetDialReply(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  dialReply_ = line;
}

void FakeModem::SetEcho(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  echo_ = on;
}

void FakeModem::SetBlockHandler(std::function<void(const Bytes&)> handler) {
  std::lock_guard<std::mutex> hold(handlerLock_);
  blockHandler_ = std::move(handler);
}

void FakeModem::Write(const Bytes& bytes) {
  // The modem's thread and the tests both write; the lock keeps one call's bytes together, so a
  // result line cannot land inside a block.
  std::lock_guard<std::mutex> hold(writeLock_);
  pty_.Write(bytes.data(), bytes.size());
}

void FakeModem::SendResult(const std::string& text) { Reply(text); }

void FakeModem::Reply(const std::string& text) {
  const std::string line = "\r\n" + text + "\r\n";
  Write(Bytes(line.begin(), line.end()));
}

void FakeModem::SendBlock(const Bytes& payload) {
  Write(Transport::MakeCheckedBlock(payload.data(), payload.size()));
}

void FakeModem::SendRaw(const Bytes& bytes) { Write(bytes); }

void FakeModem::DropCarrier() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    dataMode_ = false;
  }
  changed_.notify_all();
  Reply("NO CARRIER");
}

void FakeModem::Run() {
  uint8_t buffer[4096];
  for (;;) {
    pollfd fds[2] = {{stop_.Fd(), POLLIN, 0}, {pty_.MasterFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Stop is looked at before the terminal, so bytes still unread do not delay the end of the
    // thread.
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLNVAL) return;
    if (!(fds[1].revents & POLLIN)) {
      // The slave side is closed for a moment (the driver reopening): nothing to read yet.
      ::usleep(1000);
      continue;
    }
    const ssize_t n = ::read(pty_.MasterFd(), buffer, sizeof buffer);
    if (n <= 0) {
      ::usleep(1000);
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) OnByte(buffer[i]);
  }
}

void FakeModem::OnByte(uint8_t byte) {
  bool data;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The mode is read afresh for each byte, since one read can hold both the end of a command and
    // data, or "+++" and the command after it.
    data = dataMode_;
  }
  if (data) {
    OnDataByte(byte);
    return;
  }
  // Only CR ends a command, so a driver that sends CR LF does not cause a second, empty one.
  if (byte == '\n') return;
  if (byte != '\r') {
    if (commandLine_.size() < 4096) commandLine_.push_back(static_cast<char>(byte));
    return;
  }
  std::string command;
  command.swap(commandLine_);
  OnCommand(command);
}

void FakeModem::OnCommand(const std::string& command) {
  std::string reply = "OK";
  bool connect = false;
  bool echo;
  {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.push_back(command);
    echo = echo_;
    const std::string upper = Upper(command);
    if (upper == "ATZ") {
      reply = initReply_;
    } else if (upper.rfind("AT", 0) == 0 && upper.find("DT") != std::string::npos) {
      // The reply decides the mode: "CONNECT 57600" starts data mode, while a reply such as "BUSY"
      // is sent and leaves the modem in command mode.
      reply = dialReply_;
      connect = reply.rfind("CONNECT", 0) == 0;
    } else if (upper == "AT A" || upper == "ATA") {
      reply = kConnectReply;
      connect = true;
    }
    // Data mode starts before "CONNECT" leaves, as a modem's does: once the driver has read it,
    // a test may drop the carrier at once, which must not be undone here afterwards.
    if (connect) {
      dataMode_ = true;
      // A call that ended in the middle of a block or a run must not leave its parsing state to
      // the next one.
      pluses_ = begins_ = 0;
      inBlock_ = escaped_ = false;
    }
  }
  changed_.notify_all();
  if (echo) {
    const std::string line = command + "\r";
    Write(Bytes(line.begin(), line.end()));
  }
  Reply(reply);
}

void FakeModem::OnDataByte(uint8_t byte) {
  bool finished = false;
  Bytes payload;
  bool escape = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    pluses_ = byte == '+' ? pluses_ + 1 : 0;
    // Three in a row are needed: "++a+" counts nothing, because the 'a' resets the run. After the
    // third, the next byte is already read as part of a command.
    if (pluses_ == 3) {
      pluses_ = 0;
      ++escapes_;
      dataMode_ = false;
      escape = true;
    }
    begins_ = byte == Transport::kBlockBegin ? begins_ + 1 : 0;
    // Comparing for equality counts a run once, as it reaches six: eight begin bytes in a row add
    // one, five add none.
    if (begins_ == kBeginRun) ++beginRuns_;
    if (byte == Transport::kBlockBegin) {
      // A begin byte restarts the block even when one is open, so an unfinished block is dropped
      // and a run of begin bytes leaves just one empty block open.
      inBlock_ = true;
      escaped_ = false;
      block_.clear();
    } else if (!inBlock_) {
    } else if (byte == Transport::kBlockEnd) {
      inBlock_ = false;
      blocks_.push_back(block_);
      payload = block_;
      finished = true;
    } else if (escaped_) {
      escaped_ = false;
      uint8_t plain;
      // A byte that does not form a valid escape is left out of the payload, and the block goes
      // on.
      if (Transport::UnescapeByte(byte, &plain)) block_.push_back(plain);
    } else if (byte == Transport::kBlockEscape) {
      escaped_ = true;
    } else {
      block_.push_back(byte);
    }
  }
  changed_.notify_all();
  if (escape) Reply("OK");
  if (finished) {
    // The handler runs without lock_, so it may call Blocks or send a reply. It must not call
    // SetBlockHandler, which would wait for the lock held here by the same thread.
    std::lock_guard<std::mutex> hold(handlerLock_);
    if (blockHandler_) blockHandler_(payload);
  }
}

std::vector<std::string> FakeModem::Commands() {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

bool FakeModem::WaitForCommand(const std::string& prefix, int timeoutMs) {
  // Searches every command since the start, so one that came before the call satisfies the wait at
  // once. Case matters here, as commands are kept just as they were received.
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& c : commands_)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

bool FakeModem::WaitForDataMode(bool inData, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // Tests the mode at the moment of waking, so a change that is reversed quickly can go unseen.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return dataMode_ == inData; });
}

std::vector<Bytes> FakeModem::Blocks() {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_;
}

bool FakeModem::WaitForBlocks(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // The count is a total since the modem was created: to wait for one more block after three, pass
  // 4.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return blocks_.size() >= count; });
}

int FakeModem::BeginRuns() {
  std::lock_guard<std::mutex> hold(lock_);
  return beginRuns_;
}

bool FakeModem::WaitForBeginRuns(int count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return beginRuns_ >= count; });
}

int FakeModem::Escapes() {
  std::lock_guard<std::mutex> hold(lock_);
  return escapes_;
}

bool FakeModem::InDataMode() {
  std::lock_guard<std::mutex> hold(lock_);
  return dataMode_;
}

}  // namespace Fakes
