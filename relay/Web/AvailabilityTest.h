#pragma once
// The availability probe moved to AvailabilityProbe.h; this path stays for the code that still
// includes it here.
#include "relay/Web/AvailabilityProbe.h"
