/*
 * Keeps one contact's profile in the registry and its unread messages and archive in files.
 * Construction loads the profile and the unread list, and destruction writes the unread list back.
 * Details from a signal message replace the fields in memory and are stored at once. The archive
 * is not held in memory: each call goes straight to its file.
 */
#include "pocketlite/Store/ContactRecord.h"

#include <cstdio>
#include <optional>

#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Folders.h"
#include "pocketlite/Link/ClientProfile.h"

namespace PocketLite {
namespace {

// Registry sections and file names both use this form, so an id from 2147483648 up turns negative:
// 4294967295 becomes "-1". Another form would no longer find data already stored.
std::string SignedDecimal(uint32_t id) { return std::to_string(static_cast<int32_t>(id)); }

// An integer profile value, or nothing when it is missing (which the completeness test needs
// to tell from a stored 0).
std::optional<uint32_t> ReadProfileInt(const std::string& section, const char* name) {
  const std::string path = ClientProfile().KeyPath() + "\\" + section;
  platform::ScopedKey key;
  uint32_t value = 0;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, path, platform::KEY_READ, key.Out()) !=
          platform::ERROR_SUCCESS ||
      platform::RegQueryDword(key.Get(), name, &value) != platform::ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

// ---- ContactFiles ----

std::string ContactFiles::FileName(uint32_t contactId, const char* suffix) const {
  // The folder is made on every call, so the first write for a contact finds it there.
  const std::string folder = platform::DevicePath(kContactsFolder);
  platform::MakeDirs(folder);
  // Owner 5 and contact 12 give "5_12" plus the suffix, which keeps the files of different owners
  // on one device apart.
  return folder + "/" + SignedDecimal(m_nOwnUserId) + "_" + SignedDecimal(contactId) + suffix;
}

// ---- CContactRecord ----

CContactRecord::CContactRecord(std::shared_ptr<const ContactFiles> files, uint32_t userId,
                               std::string displayName, bool notInList)
    : m_pFiles(std::move(files)),
      m_nUserId(userId),
      m_bNotInList(notInList),
      m_DisplayName(std::move(displayName)) {
  // The display name must already be set, because ReadProfile replaces it only when a stored one
  // exists. LoadUnread needs the files object, which therefore must not be null.
  m_bProfileComplete = ReadProfile();
  LoadUnread();
}

// Changes to the unread list since the last save reach the file here, and a failed write goes
// unreported.
CContactRecord::~CContactRecord() { SaveUnread(); }

std::string CContactRecord::Section() const { return "Profile\\" + SignedDecimal(m_nUserId); }

bool CContactRecord::ReadProfile() {
  const platform::AppProfile profile = ClientProfile();
  const std::string section = Section();
  const std::string display = profile.GetString(section, "D", "");
  if (!display.empty()) m_DisplayName = display;
  m_LastName = profile.GetString(section, "L", "");
  m_FirstName = profile.GetString(section, "F", "");
  m_Email = profile.GetString(section, "E", "");
  m_Z = profile.GetString(section, "Z", "");
  m_N = profile.GetString(section, "N", "");
  m_Birthday = profile.GetString(section, "B", "");
  const std::optional<uint32_t> country = ReadProfileInt(section, "C");
  const std::optional<uint32_t> category = ReadProfileInt(section, "T");
  const std::optional<uint32_t> gender = ReadProfileInt(section, "G");
  // A missing number reads as 0 in the field, and only the return value tells the two apart. The
  // country and category keep their low 16 bits, so 65537 would become 1.
  m_nCountry = static_cast<uint16_t>(country.value_or(0));
  m_nCategory = static_cast<uint16_t>(category.value_or(0));
  m_nGender = gender.value_or(0);
  // The stored name is tested, not the member, so a name given only to the constructor does not
  // make the profile complete. A stored 0 counts as present.
  return !display.empty() && !m_Email.empty() && country && category && gender;
}

// Unlike ReadProfile, this takes an empty name as it comes.
void CContactRecord::ApplyDetails(const CSignalMessage& details) {
  m_DisplayName = details.Text(DetailsField::Nick);
  m_LastName = details.Text(DetailsField::LastName);
  m_FirstName = details.Text(DetailsField::FirstName);
  m_Email = details.Text(DetailsField::Email);
  m_Z = details.Text(DetailsField::Z);
  m_N = details.Text(DetailsField::N);
  m_Birthday = details.Text(DetailsField::Birthday);
  m_nCountry = static_cast<uint16_t>(details.Number(DetailsField::Country));
  m_nCategory = static_cast<uint16_t>(details.Number(DetailsField::Category));
  m_nGender = details.Number(DetailsField::Gender);
  // The status lives in memory only, as WriteProfile does not store it.
  m_nStatus = details.Number(DetailsField::Status);
  WriteProfile();
}

bool CContactRecord::WriteProfile() const {
  const platform::AppProfile profile = ClientProfile();
  const std::string section = Section();
  // Each write stands to the left of "&& ok", so one failure does not stop the later writes but
  // still makes the result false.
  bool ok = true;
  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"D", &m_DisplayName},
                                    {"L", &m_LastName},
                                    {"F", &m_FirstName},
                                    {"E", &m_Email},
                                    {"Z", &m_Z},
                                    {"N", &m_N},
                                    {"B", &m_Birthday}})
    ok = profile.WriteString(section, name, *value) && ok;
  ok = profile.WriteInt(section, "C", m_nCountry) && ok;
  ok = profile.WriteInt(section, "T", m_nCategory) && ok;
  ok = profile.WriteInt(section, "G", static_cast<int>(m_nGender)) && ok;
  return ok;
}

// Saving the empty list keeps the cleared messages from coming back with the next load. The list
// in memory is empty even when the save fails.
bool CContactRecord::ClearUnread() {
  m_Unread.clear();
  return SaveUnread();
}

void CContactRecord::LoadUnread() { ReadMessageFile(m_pFiles->UnreadFile(m_nUserId), m_Unread); }

bool CContactRecord::SaveUnread() const {
  return WriteMessageFile(m_pFiles->UnreadFile(m_nUserId), m_Unread, kDirectionReceived);
}

bool CContactRecord::AppendToArchive(const CMessageRecord& record, uint32_t direction) const {
  return AppendMessageFile(m_pFiles->ArchiveFile(m_nUserId), record, direction);
}

bool CContactRecord::ReadArchive(CMessageList& list) const {
  return ReadMessageFile(m_pFiles->ArchiveFile(m_nUserId), list);
}

// Removing a file that does not exist fails, so a contact without an archive gives false.
bool CContactRecord::DeleteArchive() const {
  return std::remove(m_pFiles->ArchiveFile(m_nUserId).c_str()) == 0;
}

}  // namespace PocketLite
