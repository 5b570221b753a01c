#pragma once
// The window layer's calls in one include, as programs use them.
#include "platform/gdi/Gdi.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Keys.h"
#include "platform/win32/Rects.h"
