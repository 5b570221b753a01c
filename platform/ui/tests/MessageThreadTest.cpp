// Messages that cross threads: a post from a worker wakes a waiting (nested) loop, so does a
// worker's request to end the loops above a dialog, sending to another thread's window is refused
// rather than run on the wrong thread, a thread's own queue takes thread messages, and a wait
// keeps the thread's messages flowing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/LastError.h"
#include "platform/core/ThreadId.h"
#include "platform/core/Win32Errors.h"
#include "platform/ui/DialogCalls.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

namespace {
constexpr UINT kWork = WM_APP + 10;
constexpr UINT kStartInner = WM_APP + 11;
}  // namespace

TEST(ThreadedMessages, APostFromAnotherThreadWakesANestedModalLoop) {
  TestWindow window(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  ModalLoop outer, inner;
  std::atomic<bool> innerWaiting{false};
  window.hook = [&](UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == kStartInner) {
      innerWaiting = true;
      outer.End(inner.Run() + 1);
    } else if (m == kWork) {
      inner.End(static_cast<INT_PTR>(w));
    }
    return std::nullopt;
  };
  std::thread worker([&] {
    while (!innerWaiting) std::this_thread::yield();
    PostMessage(window.hwnd, kWork, 41, 0);
  });
  PostMessage(window.hwnd, kStartInner, 0, 0);
  EXPECT_EQ(outer.Run(), 42);
  worker.join();
}

// As a signal's waiter asks the window thread to stop: the loop nested in the dialog's own waits
// with no idle work to wake it, and only the request can.
TEST(ThreadedMessages, AnotherThreadEndsTheLoopsAboveADialog) {
  struct Run {
    ModalLoop inner;
    std::atomic<HWND> dialog{nullptr};
    std::atomic<bool> innerEnded{false};
    INT_PTR innerResult = 0;
  } run;
  DialogTemplate t;
  t.cx = 100, t.cy = 40;
  const DLGPROC proc = [](HWND dialog, UINT m, WPARAM, LPARAM lParam) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      PostMessage(dialog, kStartInner, 0, 0);
      return TRUE;
    }
    auto* r = reinterpret_cast<Run*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (m == kStartInner) {
      r->dialog = dialog;
      r->innerResult = r->inner.Run();
      r->innerEnded = true;
      return TRUE;
    }
    if (m == WM_CLOSE) EndDialog(dialog, IDOK);
    return m == WM_CLOSE ? TRUE : FALSE;
  };
  const DWORD windowThread = GetCurrentThreadId();
  std::thread waiter([&] {
    while (run.dialog == nullptr) std::this_thread::yield();
    // Asked again until it takes: the loop may not have begun at the first request.
    for (int i = 0; i < 1000 && !run.innerEnded; ++i) {
      EndModalLoops(windowThread, run.dialog);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (run.innerEnded)
      PostMessage(run.dialog, WM_CLOSE, 0, 0);
    else
      PostThreadMessage(windowThread, WM_QUIT, 0, 0);  // so that the test ends and fails
  });
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, proc, reinterpret_cast<LPARAM>(&run)), IDOK);
  waiter.join();
  EXPECT_TRUE(run.innerEnded);
  EXPECT_EQ(run.innerResult, IDCANCEL);
}

TEST(ThreadedMessages, SendingToAnotherThreadsWindowIsRefused) {
  TestWindow window(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  LRESULT result = -1;
  uint32_t error = 0;
  BOOL posted = FALSE;
  std::thread other([&] {
    result = SendMessage(window.hwnd, kWork, 0, 0);
    error = GetLastError();
    posted = PostMessage(window.hwnd, kWork, 1, 0);
  });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_WINDOW_OF_OTHER_THREAD));
  EXPECT_TRUE(posted);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  ASSERT_EQ(window.Count(kWork), 1);
  EXPECT_EQ(window.log.back().wParam, 1u);  // only the post arrived, on this thread
}

TEST(ThreadedMessages, ThreadMessagesReachTheThreadsOwnLoop) {
  std::atomic<DWORD> workerId{0};
  WPARAM received = 0;
  std::thread worker([&] {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    workerId = GetCurrentThreadId();
    while (GetMessage(&msg, nullptr, 0, 0))
      if (msg.message == kWork) received = msg.wParam;
  });
  while (workerId == 0) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessage(workerId, kWork, 5, 0));
  EXPECT_TRUE(PostThreadMessage(workerId, WM_QUIT, 0, 0));
  worker.join();
  EXPECT_EQ(received, 5u);
  EXPECT_FALSE(PostThreadMessage(workerId, kWork, 6, 0));  // the thread has ended
}

TEST(ThreadedMessages, AWaitDispatchesMessagesUntilTheEventIsSet) {
  TestWindow window(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  Event done(EventKind::Auto);
  window.hook = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == kWork) done.Set();  // set while a message is being handled
    return std::nullopt;
  };
  std::thread poster([&] { PostMessage(window.hwnd, kWork, 0, 0); });
  EXPECT_EQ(WaitWithMessages(done, 10000), 1);
  poster.join();
  EXPECT_FALSE(done.IsSet());  // consumed
  EXPECT_EQ(WaitWithMessages(done, 20), 0);
  PostQuitMessage(4);
  EXPECT_EQ(WaitWithMessages(done, kInfinite), 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);  // posted again for the caller's loop
}

// The players draw pictures from a drawing thread of their own while the window's thread
// paints; both reach the same surface.
TEST(ThreadedMessages, ADrawingThreadAndTheWindowsThreadShareTheSurface) {
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{0, 0, 160, 120});
  window.fill = RGB(0, 0, 255);
  std::atomic<bool> stop{false};
  std::thread drawer([&] {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = 12;
    info.bmiHeader.biBitCount = 24;
    std::vector<uint8_t> picture(48 * 12, 0x80);
    for (int frame = 0; frame < 200 && !stop; ++frame) {
      HDC dc = GetDC(window.hwnd);
      StretchDIBits(dc, 0, 0, 80, 60, 0, 0, 16, 12, picture.data(), &info, DIB_RGB_COLORS, SRCCOPY);
      ReleaseDC(window.hwnd, dc);
    }
  });
  MSG msg;
  for (int i = 0; i < 50; ++i) {
    InvalidateRect(window.hwnd, nullptr, TRUE);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  stop = true;
  drawer.join();
  EXPECT_EQ(platform::Testing::Shown(window.hwnd, 150, 110),
            RGB(0, 0, 255));  // only the picture's corner was drawn over
  const COLORREF corner = platform::Testing::Shown(window.hwnd, 10, 10);
  EXPECT_TRUE(corner == RGB(0x80, 0x80, 0x80) || corner == RGB(0, 0, 255));
}
