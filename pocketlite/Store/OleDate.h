#pragma once
// OLE automation dates as the message files keep them: a double counting days since
// 30 December 1899, whose fraction is the time of day (for dates before then, the whole part
// counts days back and the fraction still runs forward from midnight), with a status beside it.
#include <cstdint>
#include <ctime>
#include <string>

namespace PocketLite {

// Status values of a date.
inline constexpr int32_t kOleDateValid = 0;
inline constexpr int32_t kOleDateInvalid = 1;
inline constexpr int32_t kOleDateNull = 2;

// The range of dates that have a text: 1 January 100 to 31 December 9999.
inline constexpr double kOleDateMin = -657434.0;
inline constexpr double kOleDateMax = 2958465.99999;

struct OleDate {
  double value = 0;
  int32_t status = kOleDateValid;
};

// The local time of the given moment (seconds since 1 January 1970 UTC), to the second.
OleDate OleDateFromTime(time_t seconds);
// The clock the client dates its messages by: the current time, or the moment (seconds since
// 1970) in $TARVO_FIXED_TIME, which test drivers set so that screens holding dates stay the
// same from run to run.
inline constexpr const char* kFixedTimeVariable = "TARVO_FIXED_TIME";
time_t ClientTimeNow();
// The current local time (of ClientTimeNow).
OleDate OleDateNow();

// The standard text of the date for the locale 1033 (English, United States): "M/D/YYYY" and
// "h:mm:ss AM" (or PM) joined by a blank, the time left out at midnight and the date left out on
// 30 December 1899 (day 0). A null date gives "", an invalid one, or one outside the range,
// "Invalid DateTime".
std::string FormatOleDate(const OleDate& date);

}  // namespace PocketLite
