#pragma once
// The setup wizard's pages and its media-type editor. Each page works on the lists of a
// CPresetsStorage (records stay in place in its lists, so the pages hold pointers to them) and
// draws itself as WizardDrawing.h says.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Capture/Presets/PresetsStorage.h"
#include "Capture/Wizard/NetHistory.h"
#include "Capture/Wizard/WizardDrawing.h"
#include "Capture/Wizard/WizardPage.h"

namespace Capture {

// The editor's choices, in the order the combo boxes show them.
struct BitRateRow {
  int32_t Value;
  const char* Label;
};
struct CodecRow {
  int32_t Id;
  const char* Label;
};
struct ImageSizeRow {
  int32_t Width;
  int32_t Height;
  const char* Label;
};
extern const std::vector<BitRateRow> BitRateTable;
extern const std::vector<CodecRow> VideoTypeTable;
extern const std::vector<CodecRow> AudioTypeTable;
extern const std::vector<ImageSizeRow> ImageSizeTable;

// The highest frame rate the editor takes, in frames per second.
inline constexpr float kMaxFrameRate = 60.0f;

// The item text that stands for a channel still to be made.
inline constexpr const char* kCreateNewItem = "<Create New>";

// The second and third lines of a channel's item in the channel list: its server and proxy, and
// the names of its media types that name a stored media type.
ChannelItemLines DescribeChannel(const ChannelPreset& channel, const CPresetsStorage& storage);

// A page with the wizard's banner, owner-drawn labels and skinned buttons: made in OnInitDialog,
// freed in OnEnd, drawn through WM_DRAWITEM.
class CDecoratedPage : public CWizardPage {
 public:
  struct Decor {
    int banner[3];  // the banner's three strings
    std::vector<int> labels;
    std::vector<int> skinned;
  };
  CDecoratedPage(platform::HWND parent, int templateId, Decor decor)
      : CWizardPage(parent, templateId), m_Decor(std::move(decor)) {}

  void OnInitDialog() override;
  void OnEnd() override;
  platform::INT_PTR OnMessage(platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam) override;
  virtual void DrawBanner(const platform::DRAWITEMSTRUCT& item);

 protected:
  // Commands and owner-drawn items of the page itself; 1 when handled.
  virtual platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) = 0;
  virtual platform::INT_PTR OnOwnerItem(platform::UINT, platform::LPARAM) { return 0; }
  // The trimmed text of a control, at most kMaxPresetTextLength bytes.
  std::string TrimmedText(int id) const;

 private:
  Decor m_Decor;
  std::unique_ptr<CBannerStatic> m_Banner;
  std::vector<std::unique_ptr<CLabelStatic>> m_Labels;
  std::vector<std::unique_ptr<CSkinnedButton>> m_Skinned;
};

class CChannelListPage : public CDecoratedPage {
 public:
  CChannelListPage(platform::HWND parent, CPresetsStorage& storage);
  void OnInitDialog() override;
  ChannelPreset* Chosen() const { return m_Chosen; }
  const std::string& ChosenName() const { return m_ChosenName; }

 protected:
  platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) override;
  platform::INT_PTR OnOwnerItem(platform::UINT message, platform::LPARAM lParam) override;

 private:
  void UpdateButtons();
  void StoreLastChannel(int position);
  // Chooses the item; false when it cannot be read.
  bool Choose(int position);

  CPresetsStorage& m_Storage;
  ChannelPreset* m_Chosen = nullptr;
  std::string m_ChosenName;
  std::unique_ptr<CClickForwardList> m_Forward;
};

class CChannelNamePage : public CDecoratedPage {
 public:
  explicit CChannelNamePage(platform::HWND parent);
  virtual void SetInitialName(const std::string& name) { m_Name = name; }
  void OnInitDialog() override;
  const std::string& Name() const { return m_Name; }

 protected:
  platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) override;

 private:
  std::string m_Name;
};

class CServerPage : public CDecoratedPage {
 public:
  CServerPage(platform::HWND parent, CPresetsStorage& storage);
  void SetChannel(ChannelPreset* channel) { m_Channel = channel; }
  void OnInitDialog() override;
  void OnEnd() override;
  const ServerHistory& History() const { return m_History; }

 protected:
  platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) override;

 private:
  void EnableProxy(bool on);
  void Next();

  CPresetsStorage& m_Storage;
  ChannelPreset* m_Channel = nullptr;
  ServerHistory m_History;
  std::string m_HistoryFolder;
};

class CMediaTypesPage : public CDecoratedPage {
 public:
  CMediaTypesPage(platform::HWND parent, CPresetsStorage& storage);
  // The channel being edited; null in the reduced wizard.
  void SetChannel(ChannelPreset* channel) { m_Channel = channel; }
  void OnInitDialog() override;
  // The names checked when the page last finished.
  const std::set<std::string>& CheckedNames() const { return m_CheckedNames; }

 protected:
  platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) override;
  platform::INT_PTR OnOwnerItem(platform::UINT message, platform::LPARAM lParam) override;

 private:
  void Next();
  void NewMediaType();
  void DeleteMediaType();
  void EditMediaType();
  void Press(ForwardedPress& press);
  void UpdateButtons();

  CPresetsStorage& m_Storage;
  ChannelPreset* m_Channel = nullptr;
  std::set<std::string> m_CheckedNames;
  std::unique_ptr<CClickForwardList> m_Forward;
};

class CActionPage : public CDecoratedPage {
 public:
  explicit CActionPage(platform::HWND parent);
  void SetChannel(ChannelPreset* channel) { m_Channel = channel; }
  void OnInitDialog() override;

 protected:
  platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) override;

 private:
  void EnableDetails(bool on);
  ChannelPreset* m_Channel = nullptr;
};

// The media-type editor, shown over the media types page.
class CMediaTypeDialog : public CDecoratedPage {
 public:
  // editing: the media type whose values it starts with (and whose name it may keep), or null.
  CMediaTypeDialog(platform::HWND parent, const CPresetsStorage& storage, const MediaTypePreset* editing);
  void OnInitDialog() override;
  // The values after OK.
  const MediaTypePreset& Values() const { return m_Values; }

 protected:
  platform::INT_PTR OnCommand(int id, int code, platform::LPARAM lParam) override;

 private:
  bool Check();

  const CPresetsStorage& m_Storage;
  const MediaTypePreset* m_Editing;
  MediaTypePreset m_Values;
  int m_BitRateIndex = 0;
  int m_SizeIndex = 0;
};

}  // namespace Capture
