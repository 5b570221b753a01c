#pragma once
// The frame rate the difference codec assumes until its caller states one: the win.ini value
// "FrameRate" of section "ZIVuruvira".
#include <string>

namespace Codecs {

constexpr char kFrameRateSection[] = "ZIVuruvira";
constexpr char kFrameRateKey[] = "FrameRate";
constexpr char kFrameRateDefault[] = "5.0";
constexpr size_t kFrameRateMaxChars = 24;

// The setting's text, at most kFrameRateMaxChars characters. The profile store is not part of
// the build yet, so this gives the default; it is the one place to switch over.
std::string ReadFrameRateText();

// The setting parsed as a decimal number; text that does not start with a number gives 0.
float ReadFrameRate();

}  // namespace Codecs
