#pragma once
// The Connect dialog and what it keeps: the viewer's registry settings, the connection settings
// of this run that every start of playback takes, and the lookup of a channel's relay address
// in the public directory.
#include <cstddef>

#include "platform/win32/Types.h"

namespace DeskViewer {

using platform::HWND;

inline constexpr const char* kSettingsKey = "Software\\Tarvo Labs\\TarvoLabs Video Site Client";
inline constexpr const char* kDefaultAddress = "127.0.0.1:8080";
inline constexpr const char* kDefaultBufferTime = "5000";
inline constexpr int kDefaultBufferMs = 5000;
inline constexpr int kConnectBandwidth = 128000;
// The public directory's host and port: the registry value "DirectoryHost" of the settings key,
// else the local public pages of the main job.
inline constexpr const char* kDirectoryHostValue = "DirectoryHost";
inline constexpr const char* kDefaultDirectoryHost = "127.0.0.1:8580";
// The lookup waits at most this long for the directory's answer.
inline constexpr uint32_t kLookupTimeoutMs = 10000;

// Dialog and control ids.
inline constexpr int IDD_CONNECT = 107;
inline constexpr int IDC_ADDRESS = 1001;
inline constexpr int IDC_EMAIL = 1002;
inline constexpr int IDC_CONNECT = 1003;
inline constexpr int IDC_PASSWORD = 1005;
inline constexpr int IDC_BUFFER = 1006;
inline constexpr int IDC_SAVE_PASSWORD = 1007;
inline constexpr int IDC_AUTO_ADDRESS = 1021;

// The settings every start of playback takes; filled when the Connect dialog ends with Connect
// (or by a command-line start).
struct ConnectionSettings {
  char address[1024];
  char password[63];
  char email[130];
  int bandwidth;
  int connectionType;
  int bufferTime;
};
ConnectionSettings& TheConnectionSettings();
// Copies text into a field of the settings, cut to fit.
void CopyBounded(char* field, size_t size, const char* text);

// The viewer's password for a site's channel on the handheld (ViewerProfile::siteChannelFirst).
inline constexpr const char* kSiteViewPasswordSetting = "SiteViewPassword";

// 1 and the value when it is present and not empty, else 0.
int ReadSetting(const char* name, char* buffer, size_t size);
void WriteSetting(const char* name, const char* text);

// Results of FetchChannelAddressBody.
inline constexpr int kFetchUrlFailed = -1;
inline constexpr int kFetchNoStream = -2;
// Downloads the directory's answer for the channel into buffer (terminated): 0, or a result above.
int FetchChannelAddressBody(const char* channel, char* buffer, size_t size);

// Results of LookUpChannelAddress.
inline constexpr int kLookupDownloadFailed = -1;
inline constexpr int kLookupRefused = -2;  // "result" missing or not 1
inline constexpr int kLookupNoAddress = -3;
inline constexpr int kLookupTooLong = -4;  // the address does not fit `size`
int LookUpChannelAddress(const char* channel, char* address, size_t size);

// Runs the dialog over the owner: IDC_CONNECT when the user connected, else the id it ended with.
int ShowConnectDialog(HWND owner);

}  // namespace DeskViewer
