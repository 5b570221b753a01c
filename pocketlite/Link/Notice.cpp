/*
 * Passes notices to one replaceable, process-wide sink, or to the log.
 */
#include "pocketlite/Link/Notice.h"

#include <mutex>

#include "shared/LogHook.h"

namespace PocketLite {
namespace {

std::mutex g_lock;
NoticeSink g_sink;

}  // namespace

void SetNoticeSink(NoticeSink sink) {
  std::lock_guard<std::mutex> g(g_lock);
  g_sink = std::move(sink);
}

void ShowNotice(const std::string& text, const std::string& title) {
  // Copied under the lock but called outside it, so a sink may block or call SetNoticeSink without
  // deadlock.
  NoticeSink sink;
  {
    std::lock_guard<std::mutex> g(g_lock);
    sink = g_sink;
  }
  if (sink)
    sink(text, title);
  else
    Shared::LogLine("%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace PocketLite
