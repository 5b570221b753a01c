#pragma once
// The frame rate the difference codec assumes until its caller states one: the win.ini value
// "FrameRate" of section "ZIVuruvira".
#include <string>

namespace Codecs {

constexpr char kFrameRateSection[] = "ZIVuruvira";
constexpr char kFrameRateKey[] = "FrameRate";
constexpr char kFrameRateDefault[] = "5.0";
constexpr size_t kFrameRateMaxChars = 24;

// The setting's text from win.ini under the per-user root, at most kFrameRateMaxChars
// characters; the default when the file, the section or the key is missing.
std::string ReadFrameRateText();

// The setting parsed as a decimal number; text that does not start with a number gives 0.
float ReadFrameRate();

}  // namespace Codecs
