#pragma once
// Names and built-in values that the programs' settings share, so that a library reading one
// setting (the relay's web calls) need not reach up into the program that owns the rest.
namespace platform {

// The profile section that holds the programs' settings.
inline constexpr const char* kSettingsSection = "Settings";

// The maker's hosts, fixed texts of this build. They name this machine, where the local
// directory and login service answers.
inline constexpr const char* kMakerWebHost = "127.0.0.1";
inline constexpr const char* kMakerConnectionHost = "127.0.0.1";

}  // namespace platform
