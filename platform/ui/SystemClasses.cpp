/*
 * Registers the system window classes on the first call; call_once makes a concurrent caller wait
 * until the registration is finished, and later calls do nothing.
 */
#include "platform/ui/SystemClasses.h"

#include <mutex>

namespace platform {

void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterListBoxClasses();
    RegisterComboBoxClass();
    RegisterStatusBarClass();
    RegisterToolbarClass();
    RegisterTrackbarClass();
    RegisterTreeViewClass();
    RegisterProgressClass();
    RegisterDialogClass();
    RegisterMenuClass();
  });
}

}  // namespace platform
