#pragma once
// The log lines of the full-screen window's widgets: "(source:line) text" for a step and the
// same marked "### FAILURE ###" for a failure, under the scope the caller entered.
namespace TarvoXIE {

void TraceStep(const char* source, int line, const char* text);
void TraceFailure(const char* source, int line, const char* text);

}  // namespace TarvoXIE
