#include "platform/ui/sdl/SdlSelections.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// Whether the display SDL runs on has a primary selection of its own (X and Wayland do). On
// other drivers SDL keeps the text in its own memory and never frees it when it stops, so the
// exchange keeps it instead.
bool DisplayHasPrimary() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

bool PutThroughSdl(SelectionKind which, const std::string& text) {
  return (which == SelectionKind::Primary ? SDL_SetPrimarySelectionText(text.c_str())
                                          : SDL_SetClipboardText(text.c_str())) == 0;
}

// SDL answers an empty text (never null) when the selection holds none or its owner did not
// answer in time.
bool ReadThroughSdl(SelectionKind which, std::string* text) {
  char* got = which == SelectionKind::Primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
  if (got == nullptr) return false;
  *text = got;
  SDL_free(got);
  return !text->empty();
}

}  // namespace

bool SdlSelections::Put(SelectionKind which, std::string text, const std::function<void()>& wake) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return false;
    m_requests.push_back(Request{which, std::move(text), nullptr});
  }
  wake();
  return true;
}

bool SdlSelections::Read(SelectionKind which, std::string* text, const std::function<void()>& wake) {
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return false;
    m_requests.push_back(Request{which, std::string(), answer});
  }
  wake();
  std::unique_lock<std::mutex> wait(m_lock);
  // A read given up on is still served later; the answer it leaves is nobody's.
  if (!m_answered.wait_for(wait, std::chrono::milliseconds(m_readWaitMs), [&] { return answer->done; }))
    return false;
  *text = std::move(answer->text);
  return answer->found;
}

void SdlSelections::Serve() {
  for (;;) {
    Request request;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_requests.empty()) return;
      request = std::move(m_requests.front());
      m_requests.pop_front();
    }
    const bool ownPrimary = request.which == SelectionKind::Primary && !DisplayHasPrimary();
    if (!request.answer) {
      if (ownPrimary)
        m_ownPrimary = std::move(request.text);
      else
        PutThroughSdl(request.which, request.text);
      continue;
    }
    std::string text = ownPrimary ? m_ownPrimary : std::string();
    const bool found = ownPrimary ? !text.empty() : ReadThroughSdl(request.which, &text);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      request.answer->done = true;
      request.answer->found = found;
      request.answer->text = std::move(text);
    }
    m_answered.notify_all();
  }
}

void SdlSelections::Close() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    for (Request& request : m_requests)
      if (request.answer) request.answer->done = true;
    m_requests.clear();
  }
  m_answered.notify_all();
}

}  // namespace platform
