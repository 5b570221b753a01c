#include "TarvoXIE/Widgets/Trace.h"

#include "shared/LogHook.h"

namespace TarvoXIE {

void TraceStep(const char* source, int line, const char* text) { LogLine("(%s:%i) %s\n", source, line, text); }

void TraceFailure(const char* source, int line, const char* text) {
  LogLine("### FAILURE ### (%s:%i) %s\n", source, line, text);
}

}  // namespace TarvoXIE
