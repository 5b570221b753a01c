/*
 * Holds the program-wide skin settings and falls back to the places beside the program while a
 * path is empty, worked out anew on each call. Callers join file names straight onto the folder,
 * hence the slash added when it is set.
 */
#include "zprlite/Skin/SkinPaths.h"

#include "relay/Utils/PathUtils.h"

namespace ZPRLite {
namespace {

std::string g_skinFolder;
std::string g_clickSound;
platform::COLORREF g_transparency = 0;

}  // namespace

std::string SkinFolder() {
  return g_skinFolder.empty() ? ZPRRelay::GetSiblingPath("Skins/Default/") : g_skinFolder;
}

std::string ClickSoundPath() {
  return g_clickSound.empty() ? ZPRRelay::GetSiblingPath("btnclick.wav") : g_clickSound;
}

void SetSkinPaths(const std::string& folder, const std::string& clickSound) {
  g_skinFolder = folder;
  if (!g_skinFolder.empty() && g_skinFolder.back() != '/') g_skinFolder += '/';
  g_clickSound = clickSound;
}

platform::COLORREF ControlTransparencyColour() { return g_transparency; }
void SetControlTransparencyColour(platform::COLORREF colour) { g_transparency = colour; }

}  // namespace ZPRLite
