#pragma once
// The last step of a program that saves settings: a run that did its job but lost settings it
// saved (its registry or a profile file could not be written: a full disk, a read-only folder)
// did not leave things as its user asked, so it does not end as a run that did.
namespace platform {

// For each store that lost a change this process asked of it (RegistryChangesLost,
// ProfileChangesLost), says so on standard error after the program's name, one line with the
// file and the system's reason; then, when a change was lost or `logLinesLost` (the caller's log could not be written; its log said which
// file and why when it happened), turns `code` == `done` into `lost`. Any other code is kept,
// since it already tells of a job not done.
int TellLostSettings(const char* program, int code, int done, int lost, bool logLinesLost = false) noexcept;

}  // namespace platform
