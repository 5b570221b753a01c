#pragma once
// Object ids: whoever knows an object's id can bind it, so ids of objects made at run time are
// random version-4 UUIDs drawn from the kernel's random source (getrandom), written as 36
// lower-case characters "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
#include "kernel/base/String.h"

namespace ZPRKernel {

// A new random id, or "" when the random source failed (the caller then makes no object).
String CreateObjectId();

}  // namespace ZPRKernel
