#pragma once
// Xlib's answer to one harmless X error. SDL wakes its waiting thread by sending an X event to one
// of its windows over a second connection; when the thread destroys that window first, the server
// answers the send with BadWindow, and Xlib's default handler ends the program. The filter drops
// exactly that answer (the thread it was meant to wake is awake already) and hands every other
// error to the handler installed before it.

namespace platform {

// Installs the filter in front of the current X error handler. Call before SDL starts its video,
// which keeps the handler it finds and calls it for every error.
void InstallXErrorFilter();

}  // namespace platform
