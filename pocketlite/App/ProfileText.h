#pragma once
// The text that shows a contact's profile (User Profile, View My Details, a search result).
#include <string>

#include "pocketlite/Store/ContactRecord.h"

namespace PocketLite {

// "Nick: ...\r\nE-mail: ...\r\n..." through "Category: ...", without a final line break; a gender
// other than 'F' or 'M' and a country or category the tables lack show as nothing.
std::string ProfileText(const CContactRecord& contact);

}  // namespace PocketLite
