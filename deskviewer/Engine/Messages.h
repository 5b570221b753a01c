#pragma once
// Messages the engine shows its user itself (the broker layer's version refusal). The program
// installs how they are shown: a message box in the viewer's window, a line on stderr in a
// headless player, a list in a test. Without a handler they only go to the log.
#include <functional>
#include <string>

namespace DeskViewer {

using MessageHandler = std::function<void(const std::string& title, const std::string& text)>;

// Replaces the handler (nullptr: log only). Safe from any thread.
void SetMessageHandler(MessageHandler handler);
// Shows an error message with its title through the handler.
void ShowErrorMessage(const char* title, const char* text);

}  // namespace DeskViewer
