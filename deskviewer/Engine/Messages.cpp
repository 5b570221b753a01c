/*
 * Logs each error message, then passes it to the installed handler, which one mutex guards.
 */
#include "deskviewer/Engine/Messages.h"

#include <mutex>

#include "kernel/base/Log.h"

namespace DeskViewer {
namespace {

std::mutex g_handlerLock;
MessageHandler g_handler;

}  // namespace

void SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::mutex> hold(g_handlerLock);
  g_handler = std::move(handler);
}

void ShowErrorMessage(const char* title, const char* text) {
  ZPRKernel::LogScope log("ShowErrorMessage");
  log.Printf("%s: %s\n", title, text);
  MessageHandler handler;
  {
    // Copied under the lock but called after its release, so a handler may itself call
    // SetMessageHandler without deadlock.
    std::lock_guard<std::mutex> hold(g_handlerLock);
    handler = g_handler;
  }
  if (handler) handler(title, text);
}

}  // namespace DeskViewer
