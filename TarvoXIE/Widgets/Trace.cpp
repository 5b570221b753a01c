/*
 * Formats the widgets' log lines for LogLine; a failure differs from a step by its marker alone.
 */
#include "TarvoXIE/Widgets/Trace.h"

#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogLine;

void TraceStep(const char* source, int line, const char* text) {
  LogLine("(%s:%i) %s\n", source, line, text);
}

void TraceFailure(const char* source, int line, const char* text) {
  LogLine("### FAILURE ### (%s:%i) %s\n", source, line, text);
}

}  // namespace TarvoXIE
