// The graph's source filters for files and addresses, found through the registry.
#include <cctype>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/Runtime.h"
#include "platform/core/Utf16.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/SourceInterfaces.h"
#include "platform/registry/Registry.h"

namespace platform {
namespace {

// Turns a file name or address into a loaded source filter in the graph, and can render what it
// puts out. The name's scheme, or failing that its extension, picks a registry key whose value
// holds the class id; AddSourceFilter creates that class, adds it to the graph and has it load the
// name. RenderFile builds on this and passes each output pin to Render.
constexpr char kSourceFilterValue[] = "Source Filter";
constexpr char kExtensionsKey[] = "Media Type\\Extensions\\";

// "rvvp" of "rvvp:clip.rvv"; empty for a plain path (a drive letter is no scheme).
std::string SchemeOf(const std::string& name) {
  const size_t colon = name.find(':');
  // A colon at index 1 is a drive letter: "c:/clip.rvv" gives no scheme and is looked up by its
  // extension.
  if (colon == std::string::npos || colon < 2) return {};
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalpha(static_cast<unsigned char>(name[i]))) return {};
  return name.substr(0, colon);
}

// ".rvv" of "dir/clip.rvv"; empty without one.
std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory: "dir.x/clip" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// False when the key, its value or a readable class id is lacking; AddSourceFilter then reports an
// unknown file type.
bool SourceFilterClass(const std::string& key, CLSID* clsid) {
  ScopedKey opened;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, KEY_QUERY_VALUE, opened.Out()) != ERROR_SUCCESS) return false;
  std::string text;
  if (RegQueryString(opened.Get(), kSourceFilterValue, &text) != ERROR_SUCCESS) return false;
  return SUCCEEDED(CLSIDFromString(text, clsid));
}

}  // namespace

HRESULT CFilterGraph::AddSourceFilter(const OLECHAR* fileName, const OLECHAR* filterName,
                                      IBaseFilter** filter) {
  if (fileName == nullptr) return E_POINTER;
  if (filter != nullptr) *filter = nullptr;
  const std::string name = Utf16ToUtf8(fileName);
  const std::string scheme = SchemeOf(name);
  const std::string extension = ExtensionOf(name);
  CLSID clsid{};
  // A name with a scheme is looked up by that alone; its extension is not tried as a fallback.
  const bool found = scheme.empty()
                         ? !extension.empty() && SourceFilterClass(kExtensionsKey + extension, &clsid)
                         : SourceFilterClass(scheme, &clsid);
  if (!found) return VFW_E_UNKNOWN_FILE_TYPE;
  ComPtr<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IFileSourceFilter> loader;
  // Checked before AddFilter, so a class that cannot load files never enters the graph.
  if (FAILED(source->QueryInterface(IID_IFileSourceFilter, loader.OutVoid()))) return VFW_E_UNKNOWN_FILE_TYPE;
  hr = AddFilter(source.Get(), filterName != nullptr ? filterName : fileName);
  if (FAILED(hr)) return hr;
  // Loading may wait for the source to open its file; the graph's lock is not held meanwhile.
  hr = loader->Load(fileName, nullptr);
  if (FAILED(hr)) {
    // The filter joined the graph before loading, so a failed load has to take it out again.
    RemoveFilter(source.Get());
    return hr;
  }
  // Detach hands this reference to the caller, who must release it.
  if (filter != nullptr) *filter = source.Detach();
  return S_OK;
}

HRESULT CFilterGraph::RenderFile(const OLECHAR* fileName, const OLECHAR*) {
  ComPtr<IBaseFilter> source;
  HRESULT hr = AddSourceFilter(fileName, nullptr, source.Out());
  if (FAILED(hr)) return hr;
  int outputs = 0;
  int rendered = 0;
  for (const ComPtr<IPin>& pin : FilterPins(source.Get())) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    ++outputs;
    // A pin that cannot be rendered does not stop the others; it only lowers the count.
    if (SUCCEEDED(Render(pin.Get()))) ++rendered;
  }
  // Also the answer for a source without output pins.
  if (rendered == 0) return VFW_E_CANNOT_RENDER;
  // Two of three pins rendered gives VFW_S_PARTIAL_RENDER, which is still a success code.
  return rendered == outputs ? S_OK : VFW_S_PARTIAL_RENDER;
}

}  // namespace platform
