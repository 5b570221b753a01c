#pragma once
// A URL's scheme is matched without regard to letter case ("HTTP://host/" is a web address as
// "http://host/" is): every place that decides what an address is asks here.
#include <cctype>
#include <string_view>

namespace platform {

// Whether `url` starts with `prefix` (a scheme in lower case with what follows it, such as
// "http://" or "rvvp:"), letter case aside.
inline bool StartsWithScheme(std::string_view url, std::string_view prefix) {
  if (url.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Whether `url` is an http or https address: the scheme and something after it.
inline bool IsWebUrl(std::string_view url) {
  for (std::string_view prefix : {std::string_view("http://"), std::string_view("https://")})
    if (url.size() > prefix.size() && StartsWithScheme(url, prefix)) return true;
  return false;
}

}  // namespace platform
