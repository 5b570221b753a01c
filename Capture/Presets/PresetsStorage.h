#pragma once
// The capture presets: the user's channels (what to publish, to which server, through which
// proxy, with which media types) and named media types, kept in the registry below a root key
// the caller opens. The storage loads both lists, the setup wizard changes them in memory, and
// Save writes what changed. Used on the capture window's thread only.
//
// Below the root:
//   Channels\Count                 REG_DWORD, the highest channel number handed out
//   Channels\<ten-digit number>\   ChannelName, HostAddress, ProxyAddress (REG_SZ),
//                                  ProxyPort, ActionType (REG_DWORD), Description (REG_SZ),
//                                  MediaTypes (REG_BINARY name list)
//   MediaTypes\<name>\             BitRate (REG_DWORD), FrameRate (REG_SZ, "%.2f"), VCT, ACT,
//                                  SizeX, SizeY (REG_DWORD)
//   Last\LastChannel               REG_DWORD, the position last chosen in the channel list
//
// Registry names ignore case, so media-type names are unique without regard to case and a name
// in a channel's list finds its media type in any case.
#include <list>
#include <string>
#include <string_view>

#include "Capture/Presets/PresetRecords.h"
#include "Capture/Presets/WizardResources.h"
#include "platform/registry/Registry.h"
#include "transport/CaptureSite/ChannelSetup.h"

namespace Capture {

// A stored media type as the capture window uses it.
Transport::MediaTypeEntry ToMediaTypeEntry(const MediaTypePreset& type);

class CPresetsStorage {
 public:
  // LoadChannels and LoadMediaTypes without a root key (the registry's invalid-handle code).
  static constexpr platform::LONG kNoRootKey = 6;
  // CreateChannel when every channel number up to the largest 32-bit one is taken.
  static constexpr platform::LONG kNoChannelNumberLeft = platform::ERROR_NO_MORE_ITEMS;
  // Save results.
  static constexpr int kSaveDone = 0;
  static constexpr int kSaveIncomplete = 1;  // a record was skipped or a value not written

  // Loads the wizard's resource library beside this module when none is loaded (library
  // attach); Free releases it (library detach). Nothing is reported: a missing library only
  // means that the wizard shows nothing.
  static void Init();
  static void Free();

  // Loads the resource library as Init does when none is loaded yet.
  CPresetsStorage();
  virtual ~CPresetsStorage();
  CPresetsStorage(const CPresetsStorage&) = delete;
  CPresetsStorage& operator=(const CPresetsStorage&) = delete;

  // The root key is borrowed for one wizard run; the storage never closes it.
  void SetRootKey(platform::HKEY root) { m_hRoot = root; }
  platform::HKEY GetRootKey() const { return m_hRoot; }

  // Loads "Channels" (created when missing): 0, kNoRootKey, or the registry's code for opening
  // or inspecting "Channels", which leaves the list as it was. A channel key that cannot be
  // opened is left out; a value that cannot be read gives that value and every later one of the
  // record its default.
  platform::LONG LoadChannels();
  // The same for "MediaTypes"; the list is emptied already when "MediaTypes" cannot be inspected.
  platform::LONG LoadMediaTypes();

  // Writes every changed, new and deleted media type and, unless mediaTypesOnly, every channel.
  // A record whose key cannot be made, or whose texts would not read back, is skipped; the
  // result says whether anything was skipped. States stay as they are: callers reload.
  int Save(bool mediaTypesOnly);

  // Removes every entry naming the media type (in any case) from every channel in memory.
  void RemoveMediaTypeFromChannels(std::string_view name);

  // The channel's name, addresses, port and action type, and one media entry for each name of
  // its list, in order, that names a media type of the list (names of no media type are skipped).
  void FillSetupFromChannel(Transport::ChannelSetup& setup, const ChannelPreset& channel) const;

  // Appends a new channel (State kPresetNew) with the next free number: one above the larger of
  // "Count" and the highest channel number stored or in memory, so that saving it never
  // overwrites a channel. "Count" becomes the new number ("Count" 0 is written first when it
  // is missing). 0 with *created set, kNoRootKey, kNoChannelNumberLeft, or the registry's code
  // for opening "Channels".
  platform::LONG CreateChannel(ChannelPreset** created);

  // Whether a media type may take the name: kPresetTextOk, kPresetTextEmpty,
  // kPresetTextTooLong (above kMaxMediaTypeNameLength), kPresetNameBadCharacter ('\' would
  // make it a key path; control characters), or kPresetNameTaken when another media type of the
  // list (deleted ones too, until saved) is or was stored under it in any case. `editing` is
  // the media type being renamed, null for a new one.
  int CheckMediaTypeName(std::string_view name, const MediaTypePreset* editing) const;

  // "LastChannel" below "Last" ("Last" is created when missing); 0 when it cannot be read.
  int ReadLastChannel() const;
  // Stores "LastChannel" below "Last", created when missing; the registry's code.
  platform::LONG WriteLastChannel(int position) const;

  // The lists, in the registry's enumeration order and then in order of creation. Elements keep
  // their place in memory until the list is loaded again.
  std::list<ChannelPreset>& Channels() { return m_Channels; }
  const std::list<ChannelPreset>& Channels() const { return m_Channels; }
  std::list<MediaTypePreset>& MediaTypes() { return m_MediaTypes; }
  const std::list<MediaTypePreset>& MediaTypes() const { return m_MediaTypes; }

 private:
  // The media type that a channel's list entry names, or null.
  const MediaTypePreset* FindMediaType(std::string_view name) const;
  bool SaveMediaType(MediaTypePreset& type);
  bool SaveChannel(const ChannelPreset& channel);

  std::list<ChannelPreset> m_Channels;
  std::list<MediaTypePreset> m_MediaTypes;
  platform::HKEY m_hRoot = nullptr;
};

}  // namespace Capture
