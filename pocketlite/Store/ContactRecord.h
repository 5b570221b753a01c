#pragma once
// A contact as the client remembers it: its profile in the registry section "Profile\<id>" and
// two files, the messages that arrived while no chat was open (unread) and every message sent or
// received (archive), named after the logged-in user and the contact so that several accounts
// on one device keep apart.
//
// Profile values: strings D (display name), L (last name), F (first name), E (e-mail), Z, N,
// B (birthday); integers C (country key), T (category), G (gender, the character 'F' or 'M').
#include <cstdint>
#include <memory>
#include <string>

#include "pocketlite/Link/SignalMessage.h"
#include "pocketlite/Store/MessageRecord.h"

namespace PocketLite {

// The contacts folder of the handheld and the suffixes of the two files.
inline constexpr const char* kContactsFolder = "\\My Documents\\TarvoCamContacts";
inline constexpr const char* kUnreadSuffix = "u.dat";
inline constexpr const char* kArchiveSuffix = ".dat";

// Builds the contacts' file names. The own user id is that of the logged-in user, 0 before the
// first login; it is read when a name is built, so files written before a login carry 0.
class ContactFiles {
 public:
  void SetOwnUserId(uint32_t id) { m_nOwnUserId = id; }
  uint32_t OwnUserId() const { return m_nOwnUserId; }
  // "<folder>/<own id>_<contact id><suffix>" below the device root, ids as signed decimals; the
  // folder is created when missing.
  std::string FileName(uint32_t contactId, const char* suffix) const;
  std::string UnreadFile(uint32_t contactId) const { return FileName(contactId, kUnreadSuffix); }
  std::string ArchiveFile(uint32_t contactId) const { return FileName(contactId, kArchiveSuffix); }

 private:
  uint32_t m_nOwnUserId = 0;
};

class CContactRecord {
 public:
  // Sets the display name, reads the registry profile, then loads the unread file.
  CContactRecord(std::shared_ptr<const ContactFiles> files, uint32_t userId, std::string displayName,
                 bool notInList);
  // Saves the unread list (rewrites the unread file).
  virtual ~CContactRecord();
  CContactRecord(const CContactRecord&) = delete;
  CContactRecord& operator=(const CContactRecord&) = delete;

  uint32_t UserId() const { return m_nUserId; }
  uint32_t Status() const { return m_nStatus; }
  void SetStatus(uint32_t status) { m_nStatus = status; }
  bool NotInList() const { return m_bNotInList; }
  void SetNotInList(bool notInList) { m_bNotInList = notInList; }

  const std::string& DisplayName() const { return m_DisplayName; }
  const std::string& LastName() const { return m_LastName; }
  const std::string& FirstName() const { return m_FirstName; }
  const std::string& Email() const { return m_Email; }
  const std::string& Z() const { return m_Z; }
  const std::string& N() const { return m_N; }
  const std::string& Birthday() const { return m_Birthday; }
  uint16_t Country() const { return m_nCountry; }
  uint16_t Category() const { return m_nCategory; }
  uint32_t Gender() const { return m_nGender; }
  // Set at construction when the stored profile had D and E non-empty and C, T and G present;
  // not recomputed later.
  bool ProfileComplete() const { return m_bProfileComplete; }

  // Reads "Profile\<id>": D replaces the display name only when it is non-empty; missing values
  // are empty or 0. Returns whether the profile is complete.
  bool ReadProfile();
  // Takes the strings, numbers and status of a user details message (type 29), then writes the
  // profile.
  void ApplyDetails(const CSignalMessage& details);
  bool WriteProfile() const;

  const CMessageList& Unread() const { return m_Unread; }
  void AddUnread(const CMessageRecord& record) { m_Unread.push_back(record); }
  // Empties the unread list and rewrites the unread file (then empty).
  bool ClearUnread();
  // Appends the unread file's records to the unread list (a missing file adds none).
  void LoadUnread();
  // Rewrites the unread file with every unread record, direction "received".
  bool SaveUnread() const;
  // Appends the record to the archive with the given direction.
  bool AppendToArchive(const CMessageRecord& record, uint32_t direction) const;
  // Appends every archived record to the list: false when the archive cannot be opened.
  bool ReadArchive(CMessageList& list) const;
  // Deletes the archive file.
  bool DeleteArchive() const;

 private:
  std::string Section() const;

  std::shared_ptr<const ContactFiles> m_pFiles;
  uint32_t m_nUserId;
  uint32_t m_nStatus = 0;
  bool m_bNotInList;
  std::string m_DisplayName, m_LastName, m_FirstName, m_Email, m_Z, m_N, m_Birthday;
  uint16_t m_nCountry = 0;
  uint16_t m_nCategory = 0;
  uint32_t m_nGender = 0;
  bool m_bProfileComplete = false;
  CMessageList m_Unread;
};

}  // namespace PocketLite
