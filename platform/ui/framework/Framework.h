#pragma once
// The class framework in one include: window objects, dialogs, data exchange, controls, menus.
#include "platform/ui/framework/Controls.h"
#include "platform/ui/framework/DataExchange.h"
#include "platform/ui/framework/Dialog.h"
#include "platform/ui/framework/Menu.h"
#include "platform/ui/framework/PropertySheet.h"
#include "platform/ui/framework/Wnd.h"
