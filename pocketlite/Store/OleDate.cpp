#include "pocketlite/Store/OleDate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace PocketLite {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 30 December 1899 to 1 January 1970.
constexpr int64_t kUnixEpochOleDay = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

OleDate OleDateFromTime(time_t seconds) {
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return {0, kOleDateInvalid};
  const int64_t day = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                    static_cast<unsigned>(local.tm_mday)) +
                      kUnixEpochOleDay;
  const int64_t second = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // Before day 0 the fraction still counts forward from midnight, so it is subtracted.
  const double fraction = static_cast<double>(second) / kSecondsPerDay;
  return {day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction,
          kOleDateValid};
}

time_t ClientTimeNow() {
  static const time_t fixed = [] {
    const char* text = std::getenv(kFixedTimeVariable);
    char* end = nullptr;
    const long long value = text != nullptr ? std::strtoll(text, &end, 10) : 0;
    return end != text && end != nullptr && *end == '\0' && value > 0 ? static_cast<time_t>(value)
                                                                      : time_t{0};
  }();
  return fixed != 0 ? fixed : time(nullptr);
}

OleDate OleDateNow() { return OleDateFromTime(ClientTimeNow()); }

std::string FormatOleDate(const OleDate& date) {
  if (date.status == kOleDateNull) return "";
  if (date.status != kOleDateValid || !std::isfinite(date.value) || date.value < kOleDateMin ||
      date.value > kOleDateMax)
    return "Invalid DateTime";
  double whole = std::trunc(date.value);
  int64_t second = std::llround(std::fabs(date.value - whole) * kSecondsPerDay);
  int64_t day = static_cast<int64_t>(whole);
  if (second >= kSecondsPerDay) {  // rounded up to the next midnight
    second = 0;
    ++day;
  }
  int64_t year;
  unsigned month, dayOfMonth;
  CivilFromDays(day - kUnixEpochOleDay, year, month, dayOfMonth);
  char dateText[32];
  std::snprintf(dateText, sizeof dateText, "%u/%u/%lld", month, dayOfMonth, static_cast<long long>(year));
  const int hour = static_cast<int>(second / 3600);
  char timeText[32];
  std::snprintf(timeText, sizeof timeText, "%d:%02d:%02d %s", hour % 12 == 0 ? 12 : hour % 12,
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60), hour < 12 ? "AM" : "PM");
  if (day == 0) return timeText;
  if (second == 0) return dateText;
  return std::string(dateText) + " " + timeText;
}

}  // namespace PocketLite
