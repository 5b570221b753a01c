/*
 * Joins a contact's fields into labelled lines for display, parted by the \r\n that a multi-line
 * edit needs.
 */
#include "pocketlite/App/ProfileText.h"

#include "pocketlite/Store/CountryTable.h"

namespace PocketLite {

std::string ProfileText(const CContactRecord& c) {
  const char* gender = c.Gender() == 'F' ? "Female" : c.Gender() == 'M' ? "Male" : "";
  // Both table lookups can give null, which is tested below because a std::string must not be
  // built from a null pointer.
  const char* country = CountryName(c.Country());
  const char* category = CategoryName(c.Category());
  std::string text;
  text += "Nick: " + c.DisplayName() + "\r\n";
  text += "E-mail: " + c.Email() + "\r\n";
  text += "First Name: " + c.FirstName() + "\r\n";
  text += "Last Name: " + c.LastName() + "\r\n";
  text += std::string("Gender: ") + gender + "\r\n";
  text += "Birthday: " + c.Birthday() + "\r\n";
  text += std::string("Country: ") + (country != nullptr ? country : "") + "\r\n";
  text += std::string("Category: ") + (category != nullptr ? category : "");
  return text;
}

}  // namespace PocketLite
