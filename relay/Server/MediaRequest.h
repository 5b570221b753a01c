#pragma once
// The request that opens a media connection: "GET <resource> HTTP/1.x" CR LF, header lines, an
// empty line. The "ZPRParameters: " header carries an attribute-list text with "u" (user), "p"
// (password) and "ch" (channel). Nothing is written in answer.
#include <cstdint>

#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/base/String.h"
#include "kernel/net/SocketPipe.h"

namespace ZPRRelay {

// Results of ReadRequestHeader.
inline constexpr int kHeaderEnded = 0;
// Reading stopped at the cap or at a failed read: the header is taken as read.
inline constexpr int kHeaderCut = 1;
// The deadline passed first: the client never finished its request, which is refused.
inline constexpr int kHeaderLate = -1;
// The pipe holds no socket.
inline constexpr int kHeaderNoSocket = -1;

// Where a request header ends (a WaitingRoom head-end test): how many of `length` further bytes
// complete it, or 0 while it needs more. The rule is ReadRequestHeader's.
size_t RequestHeadEnd(uint32_t& state, const uint8_t* bytes, size_t length);

// Reads the header in blocks, at most kMaxRequestHeaderBytes bytes and within `deadlineMs` in
// all; what the client sent after it is handed back to the socket for the session's next reads. The header ends with a
// LF after CR that follows an earlier CR LF with at most CRs and bare LFs between. `header`
// holds what was read in every case.
int ReadRequestHeader(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop, uint32_t deadlineMs,
                      ZPRKernel::String& header);

// Parses the value of "ZPRParameters: " (up to the next CR) into `parameters`; left empty when
// the header line or its CR is missing.
void ParseParameters(const char* header, ZPRKernel::AttributeList& parameters);

// The resource of the first line, or "" when the line is refused (logged: "Wrong header. done.",
// "Wrong method. done.", "Wrong protocol. done.").
ZPRKernel::String GetRequestedFile(const char* header, ZPRKernel::LogScope& log);

}  // namespace ZPRRelay
