#pragma once
// The install engine's codes: what the setup library of a package answers each step with.
namespace platform::ce {

// Install_Init
inline constexpr int codeINSTALL_INIT_CONTINUE = 0;
inline constexpr int codeINSTALL_INIT_CANCEL = 1;
// Install_Exit
inline constexpr int codeINSTALL_EXIT_DONE = 0;
inline constexpr int codeINSTALL_EXIT_UNINSTALL = 1;
// Uninstall_Init
inline constexpr int codeUNINSTALL_INIT_CONTINUE = 0;
inline constexpr int codeUNINSTALL_INIT_CANCEL = 1;
// Uninstall_Exit
inline constexpr int codeUNINSTALL_EXIT_DONE = 0;

}  // namespace platform::ce
