/*
 * Moves channel and media-type records between the registry and two in-memory lists, fills a
 * transport setup from a channel, and hands out channel numbers. Both load methods go through
 * LoadList, which builds fresh records that count as unchanged until a caller sets State. Save
 * handles the media types before the channels, so that a changed channel is written without the
 * names of types just deleted. The root key must be set first: without it the loading, saving,
 * numbering and last-position methods return early.
 */
#include "Capture/Presets/PresetsStorage.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "kernel/base/AttributeList.h"
#include "platform/ui/InputCalls.h"

namespace Capture {

using Transport::ChannelSetup;
using Transport::MediaTypeEntry;

namespace {

using platform::HKEY;
using platform::LONG;
using platform::ScopedKey;

constexpr const char* kChannelsKey = "Channels";
constexpr const char* kMediaTypesKey = "MediaTypes";
constexpr const char* kLastKey = "Last";
constexpr const char* kCountValue = "Count";
constexpr const char* kLastChannelValue = "LastChannel";

// Buffer sizes the values are read with: a larger value is unreadable.
constexpr size_t kTextValueBytes = 255;
constexpr size_t kFrameRateValueBytes = 256;
// ReadNumber shifts each byte into a 32-bit number, so this must not grow past four.
constexpr size_t kDwordValueBytes = 4;

// The wait cursor while the lists load.
class ScopedWaitCursor {
 public:
  ScopedWaitCursor() { platform::BeginWaitCursor(); }
  ~ScopedWaitCursor() { platform::EndWaitCursor(); }
  ScopedWaitCursor(const ScopedWaitCursor&) = delete;
  ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

// Bytes outside a to z, those of UTF-8 letters included, pass unchanged, so the result does not
// depend on the locale.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Registry names compare without regard to ASCII case.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// The value's bytes when it holds at most `capacity` of them. The type is not examined: the
// bytes are taken as stored.
bool ReadBytes(HKEY key, const char* name, size_t capacity, std::vector<uint8_t>* bytes) {
  // The size goes in as the room available and comes back as the bytes stored, to which the vector
  // is then cut.
  bytes->assign(capacity, 0);
  uint32_t size = static_cast<uint32_t>(capacity);
  if (platform::RegQueryValueEx(key, name, nullptr, bytes->data(), &size) != platform::ERROR_SUCCESS)
    return false;
  bytes->resize(size);
  return true;
}

// A text up to its first zero byte.
bool ReadText(HKEY key, const char* name, size_t capacity, std::string* text) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(key, name, capacity, &bytes)) return false;
  // Without a zero byte the search gives the end, and the whole value is the text.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  text->assign(bytes.begin(), end);
  return true;
}

// Up to four bytes, least significant first.
bool ReadNumber(HKEY key, const char* name, int32_t* value) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(key, name, kDwordValueBytes, &bytes)) return false;
  uint32_t number = 0;
  // The bytes 39 30 (hex) give 0x3039, which is 12345; a value shorter than four bytes leaves the
  // upper bits zero.
  for (size_t i = 0; i < bytes.size(); ++i) number |= uint32_t{bytes[i]} << (8 * i);
  *value = static_cast<int32_t>(number);
  return true;
}

// The channel's values in their stored order. The first one that cannot be read ends the
// reading, so it and every later value keep the fresh record's defaults.
void ReadChannelValues(HKEY key, ChannelPreset& channel) {
  int32_t port = 0;
  std::vector<uint8_t> list;
  if (!ReadText(key, "ChannelName", kTextValueBytes, &channel.ChannelName)) return;
  if (!ReadText(key, "HostAddress", kTextValueBytes, &channel.HostAddress)) return;
  if (!ReadText(key, "ProxyAddress", kTextValueBytes, &channel.ProxyAddress)) return;
  if (!ReadNumber(key, "ProxyPort", &port)) return;
  // Keeping the low 16 bits makes both stored forms of port 40000, 0xFFFF9C40 and 0x00009C40, load
  // as -25536.
  channel.ProxyPort = static_cast<int16_t>(static_cast<uint16_t>(port));
  if (!ReadNumber(key, "ActionType", &channel.ActionType)) return;
  if (!ReadText(key, "Description", kTextValueBytes, &channel.Description)) return;
  if (!ReadBytes(key, "MediaTypes", kMaxNameListBytes, &list)) return;
  channel.MediaTypes = DecodeNameList(list.data(), list.size());
}

void ReadMediaTypeValues(HKEY key, MediaTypePreset& type) {
  std::string rate;
  if (!ReadNumber(key, "BitRate", &type.BitRate)) return;
  if (!ReadText(key, "FrameRate", kFrameRateValueBytes, &rate)) return;
  // A leading number is enough, so "25.00 fps" would give 25; text that does not start with one
  // gives 0.
  if (std::sscanf(rate.c_str(), "%f", &type.FrameRate) != 1) type.FrameRate = 0.0f;
  if (!ReadNumber(key, "VCT", &type.VCT)) return;
  if (!ReadNumber(key, "ACT", &type.ACT)) return;
  if (!ReadNumber(key, "SizeX", &type.SizeX)) return;
  ReadNumber(key, "SizeY", &type.SizeY);
}

// Opens (making it when missing) the list's key below the root and replaces the list by one
// record per sub-key that opens, each filled by read(key name, sub-key, fresh record). When the
// key cannot be inspected the list is kept, or left empty when emptyFirst.
template <typename Record, typename Read>
LONG LoadList(HKEY root, const char* keyName, bool emptyFirst, std::list<Record>& list, Read read) {
  if (!root) return CPresetsStorage::kNoRootKey;
  ScopedKey listKey;
  LONG rc = platform::RegCreateKeyEx(root, keyName, platform::KEY_READ | platform::KEY_WRITE, listKey.Out());
  if (rc != platform::ERROR_SUCCESS) return rc;
  // Started only once the key is open; the destructor ends it on each return below.
  ScopedWaitCursor wait;
  if (emptyFirst) list.clear();
  platform::RegistryKeyInfo info;
  rc = platform::RegQueryInfoKey(listKey.Get(), &info);
  if (rc != platform::ERROR_SUCCESS) return rc;

  // Changes not yet saved are lost here, and pointers to the old records stop being valid.
  list.clear();
  std::string name;
  // The index moves on even when a sub-key does not open, so that key is passed over and the next
  // one is still tried.
  for (uint32_t i = 0; platform::RegEnumKeyEx(listKey.Get(), i, &name) == platform::ERROR_SUCCESS; ++i) {
    ScopedKey key;
    if (platform::RegOpenKeyEx(listKey.Get(), name, platform::KEY_READ, key.Out()) != platform::ERROR_SUCCESS)
      continue;
    // A new record for each key starts as kPresetUnchanged, so loading alone gives Save nothing to
    // write, and values of the previous key cannot show up in one whose reading ends early.
    Record record;
    read(name, key.Get(), record);
    list.push_back(std::move(record));
  }
  return platform::ERROR_SUCCESS;
}

// The key name of a channel number: ten decimal digits with leading zeros.
std::string ChannelKeyPath(int32_t number) {
  char digits[16];
  // Channel 7 becomes "Channels\0000000007". The largest number, 2147483647, fills the ten places
  // exactly; a minus sign takes one of them, so -5 becomes -000000005.
  std::snprintf(digits, sizeof digits, "%010d", number);
  return std::string(kChannelsKey) + "\\" + digits;
}

std::string MediaTypeKeyPath(std::string_view name) {
  return std::string(kMediaTypesKey) + "\\" + std::string(name);
}

// A name that addresses exactly one key below "MediaTypes".
bool IsKeyName(std::string_view name) {
  // An empty name would address "MediaTypes" itself, and a backslash would lead to a deeper key.
  return !name.empty() && name.size() <= kMaxMediaTypeNameLength && name.find('\\') == std::string_view::npos;
}

// Also succeeds when the key exists already. The handle closes on return, so a caller that wants
// to write values opens the key again.
bool CreateKey(HKEY root, const std::string& path) {
  ScopedKey key;
  return platform::RegCreateKeyEx(root, path, platform::KEY_READ | platform::KEY_WRITE, key.Out()) ==
         platform::ERROR_SUCCESS;
}

int32_t HighestChannelKey(HKEY channels) {
  // With no sub-keys this lowest value is returned, and std::max in CreateChannel then falls back
  // on "Count".
  int32_t highest = INT32_MIN;
  std::string name;
  for (uint32_t i = 0; platform::RegEnumKeyEx(channels, i, &name) == platform::ERROR_SUCCESS; ++i)
    highest = std::max(highest, ZPRKernel::DecimalToInt(name.c_str()));
  return highest;
}

}  // namespace

void CPresetsStorage::Init() { LoadWizardResources(WizardResourcePath()); }

void CPresetsStorage::Free() { FreeWizardResources(); }

CPresetsStorage::CPresetsStorage() {
  // Skips building the path when a library is loaded already; while none is, each new storage
  // tries again.
  if (!GetWizardResourceModule()) Init();
}

CPresetsStorage::~CPresetsStorage() = default;

LONG CPresetsStorage::LoadChannels() {
  return LoadList(m_hRoot, kChannelsKey, false, m_Channels,
                  [](const std::string& name, HKEY key, ChannelPreset& channel) {
                    channel.Number = ZPRKernel::DecimalToInt(name.c_str());
                    ReadChannelValues(key, channel);
                  });
}

LONG CPresetsStorage::LoadMediaTypes() {
  return LoadList(m_hRoot, kMediaTypesKey, true, m_MediaTypes,
                  [](const std::string& name, HKEY key, MediaTypePreset& type) {
                    type.Name = name;
                    // Kept apart from Name so that SaveMediaType can recognise a later edit of
                    // Name as a rename.
                    type.StoredName = name;
                    ReadMediaTypeValues(key, type);
                  });
}

int CPresetsStorage::Save(bool mediaTypesOnly) {
  if (!m_hRoot) return kSaveIncomplete;
  bool complete = true;
  // The &= operator does not short-circuit, so one failed record does not keep the later ones from
  // being saved.
  for (MediaTypePreset& type : m_MediaTypes) complete &= SaveMediaType(type);
  if (!mediaTypesOnly)
    for (const ChannelPreset& channel : m_Channels) complete &= SaveChannel(channel);
  return complete ? kSaveDone : kSaveIncomplete;
}

bool CPresetsStorage::SaveMediaType(MediaTypePreset& type) {
  if (type.State == kPresetUnchanged) return true;
  if (type.State == kPresetDeleted) {
    // The record lives under the name it was stored with; a rename since then was never saved.
    RemoveMediaTypeFromChannels(type.Name);
    // Empty for a type created and deleted between two saves, which has no key to remove.
    // Otherwise channel lists may hold the old name or the new one, so both are taken out.
    if (!type.StoredName.empty()) {
      RemoveMediaTypeFromChannels(type.StoredName);
      if (IsKeyName(type.StoredName)) platform::RegDeleteKey(m_hRoot, MediaTypeKeyPath(type.StoredName));
    }
    platform::RegFlushKey(m_hRoot);
    return true;
  }
  if (!IsKeyName(type.Name)) return false;
  // Setting StoredName makes the rename test below fail, so a new type goes straight on to its
  // values. If Save runs again while the record is still marked new, this step is skipped.
  if (type.State == kPresetNew && type.StoredName.empty()) {
    if (!CreateKey(m_hRoot, MediaTypeKeyPath(type.Name))) return false;
    type.StoredName = type.Name;
  }
  if (type.Name != type.StoredName) {
    // A rename moves the key: the new one is made before the old one goes. Names that differ
    // only in case are one key, which is written in place.
    if (!SameIgnoringCase(type.Name, type.StoredName)) {
      // On failure the old key and StoredName stay as they were, so a later Save can try the move
      // again. Nothing is copied from the old key: for "Low" renamed to "High", all values of
      // "High" are written from the record below.
      if (!CreateKey(m_hRoot, MediaTypeKeyPath(type.Name))) return false;
      if (IsKeyName(type.StoredName)) platform::RegDeleteKey(m_hRoot, MediaTypeKeyPath(type.StoredName));
    }
    // Set before the values are written, because the key has moved even if one of them fails.
    type.StoredName = type.Name;
  }

  ScopedKey key;
  // Opened, not created: a changed type whose key has disappeared from the registry fails here and
  // makes the save incomplete.
  if (platform::RegOpenKeyEx(m_hRoot, MediaTypeKeyPath(type.Name), platform::KEY_WRITE, key.Out()) !=
      platform::ERROR_SUCCESS)
    return false;
  char rate[64];
  // Two decimals are kept, so 23.976 reads back as 23.98. Even the largest float, with 39 digits
  // before the point, fits the buffer.
  std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(type.FrameRate));
  // The codes are or-ed together, so a failed value does not stop the later ones; the result tells
  // that something failed, not what.
  LONG rc = platform::RegSetDword(key.Get(), "BitRate", static_cast<uint32_t>(type.BitRate));
  rc |= platform::RegSetString(key.Get(), "FrameRate", rate);
  rc |= platform::RegSetDword(key.Get(), "VCT", static_cast<uint32_t>(type.VCT));
  rc |= platform::RegSetDword(key.Get(), "ACT", static_cast<uint32_t>(type.ACT));
  rc |= platform::RegSetDword(key.Get(), "SizeX", static_cast<uint32_t>(type.SizeX));
  rc |= platform::RegSetDword(key.Get(), "SizeY", static_cast<uint32_t>(type.SizeY));
  platform::RegFlushKey(key.Get());
  return rc == platform::ERROR_SUCCESS;
}

bool CPresetsStorage::SaveChannel(const ChannelPreset& channel) {
  if (channel.State == kPresetUnchanged) return true;
  const std::string path = ChannelKeyPath(channel.Number);
  if (channel.State == kPresetDeleted) {
    platform::RegDeleteKey(m_hRoot, path);
    platform::RegFlushKey(m_hRoot);
    return true;
  }
  // A text that would not fit its read-back buffer would lose that value and all after it.
  for (const std::string* text :
       {&channel.ChannelName, &channel.HostAddress, &channel.ProxyAddress, &channel.Description})
    if (CheckPresetText(*text) != kPresetTextOk) return false;
  // Tested before the key is touched, so a refused channel keeps its stored values. With
  // nine-letter names, 25 take 251 bytes and pass, while 26 take 261 and fail.
  if (CheckNameList(channel.MediaTypes) != kPresetTextOk) return false;
  // Opened or made for new and changed records alike: a channel loaded from a key whose name is
  // not its ten-digit form ("abc" is channel 0) is written to the ten-digit key.
  ScopedKey key;
  if (platform::RegCreateKeyEx(m_hRoot, path, platform::KEY_WRITE, key.Out()) != platform::ERROR_SUCCESS)
    return false;
  const std::vector<uint8_t> list = EncodeNameList(channel.MediaTypes);
  // Every value that ReadChannelValues looks for is written, empty texts included, because a
  // missing one would end the reading there.
  LONG rc = platform::RegSetString(key.Get(), "ChannelName", channel.ChannelName);
  rc |= platform::RegSetString(key.Get(), "HostAddress", channel.HostAddress);
  rc |= platform::RegSetString(key.Get(), "ProxyAddress", channel.ProxyAddress);
  // The port's 16-bit pattern widened with its sign, as the store has always held it.
  rc |= platform::RegSetDword(key.Get(), "ProxyPort", static_cast<uint32_t>(int32_t{channel.ProxyPort}));
  rc |= platform::RegSetDword(key.Get(), "ActionType", static_cast<uint32_t>(channel.ActionType));
  rc |= platform::RegSetString(key.Get(), "Description", channel.Description);
  rc |= platform::RegSetValueEx(key.Get(), "MediaTypes", platform::REG_BINARY, list.data(),
                                static_cast<uint32_t>(list.size()));
  platform::RegFlushKey(key.Get());
  return rc == platform::ERROR_SUCCESS;
}

void CPresetsStorage::RemoveMediaTypeFromChannels(std::string_view name) {
  // State is left alone, so an unchanged channel keeps its stored list; FillSetupFromChannel skips
  // a name there that no longer finds a type.
  for (ChannelPreset& channel : m_Channels)
    std::erase_if(channel.MediaTypes,
                  [&](const std::string& entry) { return SameIgnoringCase(entry, name); });
}

const MediaTypePreset* CPresetsStorage::FindMediaType(std::string_view name) const {
  const MediaTypePreset* found = nullptr;
  // The search runs to the end, so of several matching types the last in the list is returned.
  for (const MediaTypePreset& type : m_MediaTypes)
    if (type.State != kPresetDeleted && SameIgnoringCase(type.Name, name)) found = &type;
  return found;
}

// StoredName and State are left out, being the storage's own bookkeeping.
MediaTypeEntry ToMediaTypeEntry(const MediaTypePreset& type) {
  MediaTypeEntry entry;
  entry.Name = type.Name;
  entry.FrameRate = type.FrameRate;
  entry.BitRate = type.BitRate;
  entry.SizeX = type.SizeX;
  entry.SizeY = type.SizeY;
  entry.VCT = type.VCT;
  entry.ACT = type.ACT;
  return entry;
}

void CPresetsStorage::FillSetupFromChannel(ChannelSetup& setup, const ChannelPreset& channel) const {
  setup.ChannelName = ChannelSetup::FieldText(channel.ChannelName.c_str());
  setup.HostAddress = ChannelSetup::FieldText(channel.HostAddress.c_str());
  setup.ProxyAddress = ChannelSetup::FieldText(channel.ProxyAddress.c_str());
  // Handed over as the signed pattern, so port 40000 is passed as -25536.
  setup.ProxyPort = channel.ProxyPort;
  setup.ActionType = channel.ActionType;
  setup.MediaTypes.clear();
  for (const std::string& name : channel.MediaTypes) {
    // Looked up on each call, so the setup gets the type's current values, unsaved edits included.
    // A name listed twice gives two entries.
    const MediaTypePreset* type = FindMediaType(name);
    if (type) setup.MediaTypes.push_back(ToMediaTypeEntry(*type));
  }
}

LONG CPresetsStorage::CreateChannel(ChannelPreset** created) {
  *created = nullptr;
  if (!m_hRoot) return kNoRootKey;
  ScopedKey channels;
  // Does not create "Channels", so below a new root LoadChannels has to run first.
  LONG rc =
      platform::RegOpenKeyEx(m_hRoot, kChannelsKey, platform::KEY_READ | platform::KEY_WRITE, channels.Out());
  if (rc != platform::ERROR_SUCCESS) return rc;
  int32_t count = 0;
  if (!ReadNumber(channels.Get(), kCountValue, &count)) {
    platform::RegSetDword(channels.Get(), kCountValue, 0);
    count = 0;
  }
  // Each source can be ahead of the others: "Count" remembers numbers of deleted channels, the
  // keys cover a "Count" that is too low, and the list holds channels not yet saved. With "Count"
  // 5, keys up to 7 and an unsaved channel 8, the new channel gets 9.
  int32_t highest = std::max(count, HighestChannelKey(channels.Get()));
  for (const ChannelPreset& channel : m_Channels) highest = std::max(highest, channel.Number);
  // Tested before the append: highest + 1 would overflow, and the list must not gain a channel
  // without a number.
  if (highest == INT32_MAX) return kNoChannelNumberLeft;

  ChannelPreset& channel = m_Channels.emplace_back();
  channel.Number = highest + 1;
  channel.State = kPresetNew;
  // Written now and not on Save, so a channel given up before saving leaves a gap in the numbers.
  platform::RegSetDword(channels.Get(), kCountValue, static_cast<uint32_t>(channel.Number));
  *created = &channel;
  return platform::ERROR_SUCCESS;
}

int CPresetsStorage::CheckMediaTypeName(std::string_view name, const MediaTypePreset* editing) const {
  if (name.empty()) return kPresetTextEmpty;
  if (name.size() > kMaxMediaTypeNameLength) return kPresetTextTooLong;
  // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
  // character; the cast makes it 195, which passes.
  for (const char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return kPresetNameBadCharacter;
  for (const MediaTypePreset& type : m_MediaTypes) {
    // Compared by address, so editing must point into m_MediaTypes; a copy would meet its own
    // original and find the name taken.
    if (&type == editing) continue;
    // The stored name stays reserved because its key exists until Save moves or deletes it. If
    // "Low" becomes "High" and another type took "Low" before the save, the move could delete the
    // key just written for it, depending on list order. An unsaved type's empty StoredName cannot
    // match, as empty names were refused above.
    if (SameIgnoringCase(type.Name, name) || SameIgnoringCase(type.StoredName, name)) return kPresetNameTaken;
  }
  return kPresetTextOk;
}

int CPresetsStorage::ReadLastChannel() const {
  if (!m_hRoot) return 0;
  ScopedKey last;
  if (platform::RegCreateKeyEx(m_hRoot, kLastKey, platform::KEY_READ | platform::KEY_WRITE, last.Out()) !=
      platform::ERROR_SUCCESS)
    return 0;
  int32_t position = 0;
  // A result of 0 is either a stored 0 or a failed read. The position is not compared with
  // m_Channels, which may have become shorter since it was written.
  return ReadNumber(last.Get(), kLastChannelValue, &position) ? position : 0;
}

LONG CPresetsStorage::WriteLastChannel(int position) const {
  if (!m_hRoot) return kNoRootKey;
  ScopedKey last;
  LONG rc = platform::RegCreateKeyEx(m_hRoot, kLastKey, platform::KEY_READ | platform::KEY_WRITE, last.Out());
  if (rc != platform::ERROR_SUCCESS) return rc;
  // A negative position survives the trip: -1 is stored as 0xFFFFFFFF and ReadNumber turns it back
  // into -1.
  return platform::RegSetDword(last.Get(), kLastChannelValue, static_cast<uint32_t>(position));
}

}  // namespace Capture
