#pragma once
// The recorder control as pages and hosts see it: class RVRecord, its dual interface IRVRecord
// and its event interface _IRVRecordEvents (which has no events). A page records a short clip
// with the capture control in the recorder's dialog, plays it back in the player control beside
// it and uploads it by HTTP POST to the address its Options name. The library's class table makes
// it with CreateRVRecord.
//
// The pure rules of the dialog (which buttons the capture state enables, the statistics line,
// the capture options a recording is made with, which upload addresses are taken) are declared
// here too, so that they can be read and tested on their own.
#include <cstdint>
#include <span>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Unknown.h"

namespace TarvoXIE {

// {D1DB8876-223A-4CB3-BBC7-1B4CCDF33CB4}
inline constexpr platform::CLSID CLSID_RVRecord = {
    0xD1DB8876, 0x223A, 0x4CB3, {0xBB, 0xC7, 0x1B, 0x4C, 0xCD, 0xF3, 0x3C, 0xB4}};
// {DFB5A8AE-18F0-42DD-B2E7-20408418B029}
inline constexpr platform::IID IID_IRVRecord = {
    0xDFB5A8AE, 0x18F0, 0x42DD, {0xB2, 0xE7, 0x20, 0x40, 0x84, 0x18, 0xB0, 0x29}};
// {F7E71BF1-3901-4DF0-BB49-478E1FC3A896}
inline constexpr platform::IID DIID__IRVRecordEvents = {
    0xF7E71BF1, 0x3901, 0x4DF0, {0xBB, 0x49, 0x47, 0x8E, 0x1F, 0xC3, 0xA8, 0x96}};

// _IRVRecordEvents names no events: the class information the control gives hosts describes the
// interface with an empty list.
inline constexpr std::span<const platform::MemberName> kRVRecordEventNames{};

inline constexpr const char* kRVRecordProgId = "TarvoXIE.RVRecord.1";
inline constexpr const char* kRVRecordIndependentProgId = "TarvoXIE.RVRecord";
inline constexpr const char* kRVRecordDescription = "RVRecord Class";
// The resource id the registry's "ToolboxBitmap32" names.
inline constexpr int kRVRecordToolboxBitmap = 107;

// Dispatch ids of IRVRecord: Options, and the stock colours.
inline constexpr platform::DISPID DISPID_RVRecord_Options = 1;
inline constexpr platform::DISPID DISPID_RVRecord_BackColor = -501;
inline constexpr platform::DISPID DISPID_RVRecord_ForeColor = -513;

// The recorder's dialog (a resource of the library) and its controls.
inline constexpr int kRecorderDialog = 122;
enum RecorderControlId : int {
  kRecorderCapture = 401,
  kRecorderRecord = 402,
  kRecorderPlayer = 403,
  kRecorderPreviewStart = 404,
  kRecorderPreviewStop = 405,
  kRecorderRecordStop = 406,
  kRecorderPlay = 407,
  kRecorderPlayStop = 408,
  kRecorderMirror = 409,
  kRecorderStatus = 410,
  kRecorderProgress = 411,
  kRecorderUpload = 412,
};
// The player's window in the dialog, in pixels whatever the dialog's scale.
inline constexpr int kRecorderPlayerWidth = 160;
inline constexpr int kRecorderPlayerHeight = 120;
// The prefix of the temporary clip file's name.
inline constexpr const char* kRecorderTempPrefix = "rvbmp";

// What the dialog's end-of-upload shows in the status line.
inline constexpr const char* kUploadedText = "Uploaded.";
inline constexpr const char* kUploadFailedText = "Upload failed.";

class IRVRecord : public platform::IDispatch {
 public:
  static constexpr const platform::IID& kIid = IID_IRVRecord;
  virtual platform::HRESULT get_Options(platform::BSTR* pVal) = 0;
  // Replaces Options with the given name="value" text. E_FAIL if it does not parse; E_INVALIDARG
  // if "uploadurl" is missing or not http/https, in which case the old upload address is kept;
  // otherwise S_OK.
  virtual platform::HRESULT put_Options(platform::BSTR newVal) = 0;
  // The stock colours: stored and persisted, the dialog does not use them.
  virtual platform::HRESULT get_BackColor(uint32_t* pVal) = 0;
  virtual platform::HRESULT put_BackColor(uint32_t newVal) = 0;
  virtual platform::HRESULT get_ForeColor(uint32_t* pVal) = 0;
  virtual platform::HRESULT put_ForeColor(uint32_t newVal) = 0;

 protected:
  ~IRVRecord() = default;
};

// Makes a recorder asked for iid; module: the server's lock count, held while it lives.
platform::HRESULT CreateRVRecord(platform::ModuleLockCount* module, platform::IUnknown* outer,
                                 platform::REFIID iid, void** out);

// Which of the capture controls' buttons the capture state (the bits of onstate) enables, and
// whether the Mirror box is checked.
struct RecorderButtons {
  bool record = false;      // &Record
  bool recordStop = false;  // St&op beside it
  bool play = false;        // &Play (the capture control's source file)
  bool playStop = false;    // St&op beside it
  bool mirror = false;      // &Mirror checked
};
RecorderButtons ButtonsFromState(int32_t state);

// The status line while the preview plays: fps in thousandths, bandwidths in bits per second,
// each shown rounded up to a tenth.
std::string StatisticsLine(int32_t fps, int32_t bandwidth, int32_t bandwidthAudio);

// The capture control's options for a recording into clipPath: the recorder's own keys first, so
// that the page's options (appended last) cannot change where or how the clip is recorded.
std::string RecordingOptions(const std::string& clipPath, const std::string& pageOptions);

// An address the recorder uploads to: http or https.
bool IsUploadAddress(const std::string& url);

}  // namespace TarvoXIE
