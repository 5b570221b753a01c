#pragma once
// The video-mail launcher's work before any window opens: parse the message descriptor (a single
// line of key="value" pairs: translator, server, uin, guid), register itself as the program for
// the descriptor file type, the link scheme and the MIME type, and register the player control
// library.
#include <cstddef>
#include <string>

namespace VideoMail {

// The descriptor's size limit, without its terminator.
inline constexpr size_t kDescriptorSize = 2048;

// FetchDescriptor results.
inline constexpr int kDescriptorOk = 0;
inline constexpr int kDescriptorNotOpened = -1;  // refused address, failed fetch or unreadable file
inline constexpr int kDescriptorNoStream = -2;   // an answer that is no descriptor (not a 2xx status)

// A link of the "htzt" scheme is fetched with "http" in its place; "http" and "https" addresses
// are fetched, anything else is read as a local file. At most size bytes are read, and the text
// ends at its first carriage return. On failure `why` (when given) says what was not read and the
// system's or the server's reason: "cannot read PATH: No such file or directory", "cannot fetch
// URL: Could not resolve host: HOST", "URL answered 404".
int FetchDescriptor(const std::string& argument, std::string& text, size_t size = kDescriptorSize,
                    std::string* why = nullptr);

// Writes the registrations of the file type ".zvt", the scheme "htzt" and the MIME type with
// programPath as the program that opens them. The number of keys that could not be written.
int WriteLauncherRegistrations(const std::string& programPath);

// Loads the player control library at path and runs its DllRegisterServer: 1 when that
// succeeded, else 0.
int RegisterPlayerLibrary(const std::string& path);

// The video-mail web page, opened when a program starts without a message: the setting
// TARVO_MAIL_PAGE, else kDefaultMailPage.
inline constexpr const char* kMailPageVariable = "TARVO_MAIL_PAGE";
inline constexpr const char* kDefaultMailPage = "http://127.0.0.1/tarvoce";
// Opens the page in the desktop's browser (xdg-open, no shell); an address that is not http or
// https is not opened. False when nothing was started, with why in `why` (the address and the
// cause, in words).
bool OpenMailPage(std::string* why);
// What mailgate and postcard end with when the page could not be opened.
inline constexpr int kExitPageNotOpened = 3;

}  // namespace VideoMail
