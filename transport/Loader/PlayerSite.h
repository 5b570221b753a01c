#pragma once
// The player site moved beside the session base, which calls it; this path stays for the code
// that still includes it here.
#include "transport/Sessions/Base/PlayerSite.h"
