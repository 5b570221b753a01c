#pragma once
// Real windows on a display, through SDL2: a backend (Backend.h) that shows every shown top-level
// window as a borderless SDL window with the pixels of its surface (frames are ours, drawn into
// the surface), and turns the display's mouse, wheel, keys and text into our input.
//
// One thread of the backend's own makes every SDL call: it presents windows when they change
// (WindowChanged wakes it through SDL's event queue, from any thread), keeps their positions,
// stacking (owned windows above their owners, as our window order has them, each named to a
// window manager as its owner's, which keeps it there and minimises it with the owner) and icons, and
// injects input, which wakes the window threads' loops. The window threads never touch SDL.
// Restacking asks the display to activate no window: the keyboard is asked only for the active
// window, so that a manager never hands it to an owned window raised over its owner.
//
// Input: a key-down carries the character SDL's text input gives with it, so that the key-down
// comes before its character (WM_KEYDOWN, then WM_CHAR); text without a key becomes text input.
// Mouse positions are the SDL window's position plus the pointer's, in our screen coordinates.
//
// What the display does to a window by itself (a window manager placing, moving, resizing,
// minimising, restoring, focusing or closing it; another client destroying its X window) reaches
// the window through DisplayChanges.h as the same change made by the program, so that our window
// stands where the display shows it. The display's reports of the backend's own requests, which
// come late, are told apart (DisplayEchoes.h). When the display's keyboard has left every window
// for a moment, another program has it and the active window stops being active.
//
// With TARVO_UI_DUMP set to a folder, SIGUSR1 makes the backend write the window tree (tree.txt)
// and then a file "done" there, for scripts that drive a program on a display; SIGUSR2 also
// writes a PNG of each shown top-level window (window-N.png) before "done".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"

namespace platform {

// The longest the backend waits for SDL to start (a display server on a loaded machine may take
// many seconds to answer a new program), and for its thread to end.
inline constexpr uint32_t kDisplayStartMs = 15000;
inline constexpr uint32_t kDisplayStopMs = 2000;

// Whether TARVO_UI_BACKEND is "headless": the user keeps the program off every display.
bool HeadlessAsked();

// The one place that decides whether there is a display: installs the SDL2 backend when SDL's
// video starts on a driver that shows windows to a person, and answers whether it did. SDL starts
// on the drivers TARVO_UI_BACKEND or SDL_VIDEODRIVER names (one or several, comma-separated), else
// on those of the display variables that are set and not empty: x11 for DISPLAY, wayland for
// WAYLAND_DISPLAY. The invisible drivers "offscreen" and "dummy" count as no display unless they
// were named; where neither a display variable nor a driver is set, SDL is not started at all.
// False, leaving the backend as it was, when there is no display or TARVO_UI_BACKEND is
// "headless"; every window then stays headless and a box is answered at once. It prints nothing:
// DisplayStartError() keeps the reason for the program's own message.
bool UseDisplayBackend();

// Why the last UseDisplayBackend() found no display on the display variables set: which of them
// did not answer and why, or which could not be opened, with SDL's words; empty when it found one
// or nothing named a display.
std::string DisplayStartError();

// Puts the headless backend back and ends the SDL thread (waiting up to kDisplayStopMs; a thread
// that has not ended by then is left to end by itself).
void StopDisplayBackend();

// For tests of the backend itself: how many times it has presented a window's pixels, the SDL
// window id that shows a window (0: none), and a way to hand it an event as the display would.
uint64_t DisplayPresentCount();
uint32_t DisplayWindowId(HWND window);
bool PushDisplayEvent(const void* sdlEvent);
// For tests: the shown top-level windows as the backend last stacked them, front first, and every
// window it asked the display to activate or give the keyboard to, oldest first (the latest few).
std::vector<HWND> DisplayStackAsked();
std::vector<HWND> DisplayKeyboardAsked();

}  // namespace platform
