#pragma once
// The connection parameters of one media chain: where the relay server is, who connects to
// which channel, and how the chain plays. Clonable, so every part that keeps them keeps its own.
#include <cstdint>
#include <memory>
#include <string>

namespace DeskViewer {

// The only kind the graph makes relay providers for.
inline constexpr int kConnectionKindRelay = 0;

class CConnectionParams {
 public:
  virtual ~CConnectionParams() = default;
  // A new object with equal fields, or null when out of memory.
  virtual std::unique_ptr<CConnectionParams> Clone() const = 0;

  int kind = kConnectionKindRelay;
  // Null (empty and unfilled) unless host, user and password were all given.
  const char* Host() const { return m_bFilled ? m_strHost.c_str() : nullptr; }
  const char* User() const { return m_bFilled ? m_strUser.c_str() : nullptr; }
  const char* Password() const { return m_bFilled ? m_strPassword.c_str() : nullptr; }
  const char* Channel() const { return m_bFilled ? m_strChannel.c_str() : nullptr; }
  int port = 0;
  int mediaType = 0;
  int bandwidth = 0;         // carried, never sent
  int notTcp = 0;            // 1 when the connection type is 0: no network layer is made
  int sound = 0;             // 1 for the sound chains
  int startAsTcpClient = 0;  // always 0 in this program
  int bufferTime = 0;        // milliseconds

 protected:
  bool m_bFilled = false;
  std::string m_strHost, m_strUser, m_strPassword, m_strChannel;
};

class CViewerConnectionParams : public CConnectionParams {
 public:
  // Unless host, user and password are all present nothing is set: texts remain null and numbers
  // zero. A null channel is taken as empty.
  CViewerConnectionParams(const char* host, const char* user, const char* password, const char* channel,
                          int port, int mediaType, int bandwidth, int notTcp, int sound, int bufferTime,
                          int startAsTcpClient);
  std::unique_ptr<CConnectionParams> Clone() const override;

 private:
  CViewerConnectionParams() = default;
};

}  // namespace DeskViewer
