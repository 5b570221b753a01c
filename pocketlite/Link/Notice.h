#pragma once
// The message boxes that the client's links show from their own threads ("Can't connect to
// ..."). The program installs a sink that shows them; without one they are only logged. Tests
// install a sink that records them.
#include <functional>
#include <string>

namespace PocketLite {

using NoticeSink = std::function<void(const std::string& text, const std::string& title)>;

// Replaces the process's sink (null: log only).
void SetNoticeSink(NoticeSink sink);
// Shows one notice through the sink; safe from any thread.
void ShowNotice(const std::string& text, const std::string& title);

}  // namespace PocketLite
