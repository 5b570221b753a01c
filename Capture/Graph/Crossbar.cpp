/*
 * Finds every video route through the crossbars upstream of a pin and switches a chosen one. The
 * constructor runs a recursive search that chains one record per crossbar on the call stack; where
 * nothing further upstream is found, SaveRoutePath copies the chain into m_RoutingList. The query
 * methods and SetInputIndex then address those copies by their position in the list. Each copied
 * record holds its own crossbar reference, which the destructor gives back.
 */
#include "Capture/Graph/Crossbar.h"

#include <cstring>
#include <memory>

#include "platform/media/PinWalk.h"

namespace Capture {

using namespace platform;

namespace {

struct PhysicalName {
  long type;
  const char* name;
};

constexpr PhysicalName kPhysicalNames[] = {
    {1, "Video Tuner"},
    {2, "Video Composite"},
    {3, "Video SVideo"},
    {4, "Video RGB"},
    {5, "Video YRYBY"},
    {6, "Video SerialDigital"},
    {7, "Video ParallelDigital"},
    {8, "Video SCSI"},
    {9, "Video AUX"},
    {10, "Video 1394"},
    {11, "Video USB"},
    {12, "Video Decoder"},
    {13, "Video Encoder"},
    {4096, "Audio Tuner"},
    {4097, "Audio Line"},
    {4098, "Audio Mic"},
    {4099, "Audio AESDigital"},
    {4100, "Audio SPDIFDigital"},
    {4101, "Audio SCSI"},
    {4102, "Audio AUX"},
    {4103, "Audio 1394"},
    {4104, "Audio USB"},
    {4105, "Audio Decoder"},
};

// Types from this value up count as audio, so the route search skips such inputs.
constexpr long kFirstAudioType = 4096;

// The crossbar's pin of an index: inputs are enumerated first, then outputs.
ComPtr<IPin> CrossbarPin(IBaseFilter* filter, bool input, long index) {
  std::vector<ComPtr<IPin>> pins = FilterPins(filter);
  long inputs = 0;
  for (const ComPtr<IPin>& pin : pins)
    if (PinDirection(pin.Get()) == PINDIR_INPUT) ++inputs;
  // With 3 inputs and 2 outputs, input 1 is position 1 and output 1 is position 3 + 1 = 4. An
  // output's number therefore depends on how many inputs come before it.
  const long position = input ? index : inputs + index;
  if (index < 0 || position < 0 || position >= static_cast<long>(pins.size())) return nullptr;
  return pins[static_cast<size_t>(position)];
}

// The index of a pin among the crossbar's pins of its direction, or kNoPinIndex.
long CrossbarPinIndex(IBaseFilter* filter, IPin* pin) {
  std::vector<ComPtr<IPin>> pins = FilterPins(filter);
  long inputs = 0;
  for (const ComPtr<IPin>& each : pins)
    if (PinDirection(each.Get()) == PINDIR_INPUT) ++inputs;
  for (size_t i = 0; i < pins.size(); ++i) {
    if (pins[i].Get() != pin) continue;
    const long position = static_cast<long>(i);
    // The reverse of CrossbarPin: with 3 inputs, the pin at position 4 is output 4 - 3 = 1.
    return PinDirection(pin) == PINDIR_INPUT ? position : position - inputs;
  }
  return kNoPinIndex;
}

}  // namespace

const char* PhysicalTypeName(long physicalType) {
  for (const PhysicalName& entry : kPhysicalNames)
    if (entry.type == physicalType) return entry.name;
  return "Unknown";
}

CCrossbar::CCrossbar(IPin* startingPin) : m_pStartingPin(startingPin) {
  BuildRouteList(startingPin, &m_RouteRoot, 0);
}

CCrossbar::~CCrossbar() { DestroyRouteList(); }

HRESULT CCrossbar::BuildRouteList(IPin* pin, RouteRecord* record, int depth) {
  // At depth 0 a missing crossbar means there is no route at all. Deeper down, S_FALSE tells the
  // calling level that its own input is the end of the route.
  const HRESULT nothing = depth == 0 ? E_FAIL : S_FALSE;
  if (pin == nullptr) return nothing;
  ComPtr<IPin> upstream;
  if (FAILED(pin->ConnectedTo(upstream.Out())) || !upstream) return nothing;
  ComPtr<IBaseFilter> filter = PinFilter(upstream.Get());
  if (!filter) return nothing;
  ComPtr<IAMCrossbar> crossbar;
  if (FAILED(filter->QueryInterface(IID_IAMCrossbar, crossbar.OutVoid())) || !crossbar) return nothing;
  LONG outputs = 0;
  LONG inputs = 0;
  crossbar->get_PinCounts(&outputs, &inputs);
  const long outputIndex = CrossbarPinIndex(filter.Get(), upstream.Get());
  LONG outputRelated = kNoPinIndex;
  LONG outputType = 0;
  crossbar->get_CrossbarPinInfo(FALSE, outputIndex, &outputRelated, &outputType);
  for (LONG input = 0; input < inputs; ++input) {
    LONG related = kNoPinIndex;
    LONG type = 0;
    if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, input, &related, &type))) continue;
    // CanRoute may succeed with S_FALSE for a pair that cannot be joined, so only S_OK counts.
    // Audio inputs get no route of their own; they are carried as the related pin of a video
    // input.
    if (type >= kFirstAudioType || crossbar->CanRoute(outputIndex, input) != S_OK) continue;
    record->crossbar = crossbar.Get();
    record->videoInputIndex = input;
    record->videoOutputIndex = outputIndex;
    record->audioInputIndex = related;
    record->audioOutputIndex = outputRelated;
    record->inputPhysicalType = type;
    record->outputPhysicalType = outputType;
    record->depth = depth;
    // The next level's record lives in this loop pass only. Its right link leads back towards the
    // capture filter, and record->left is cleared after the recursion so that it never points at a
    // dead record.
    RouteRecord next;
    next.right = record;
    record->left = &next;
    ComPtr<IPin> inputPin = CrossbarPin(filter.Get(), true, input);
    const HRESULT deeper = BuildRouteList(inputPin.Get(), &next, depth + 1);
    record->left = nullptr;
    // Nothing further upstream: this record's input is the physical connector.
    if (deeper == S_FALSE) SaveRoutePath(record);
  }
  // The record borrowed the pointer from the local ComPtr, which releases it on return.
  record->crossbar = nullptr;
  return S_OK;
}

HRESULT CCrossbar::SaveRoutePath(const RouteRecord* record) {
  RoutePath path;
  try {
    // Sized before any AddRef, so a failed allocation leaves no reference to give back. A record
    // of depth 1 makes two elements: itself at 0 and the depth 0 record at 1.
    path.resize(static_cast<size_t>(record->depth) + 1);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  size_t i = 0;
  for (const RouteRecord* each = record; each != nullptr && i < path.size(); each = each->right, ++i) {
    path[i] = *each;
    path[i].crossbar->AddRef();
  }
  m_RoutingList.push_back(std::move(path));
  RoutePath& saved = m_RoutingList.back();
  for (size_t k = 0; k < saved.size(); ++k) {
    // The copied links still point at the search's stack records, so they are set anew to
    // neighbours inside the saved vector.
    saved[k].left = k == 0 ? nullptr : &saved[k - 1];
    saved[k].right = k + 1 == saved.size() ? nullptr : &saved[k + 1];
  }
  return S_OK;
}

void CCrossbar::DestroyRouteList() {
  for (RoutePath& path : m_RoutingList)
    for (RouteRecord& record : path)
      if (record.crossbar != nullptr) record.crossbar->Release();
  m_RoutingList.clear();
}

const CCrossbar::RoutePath* CCrossbar::PathAt(int index) const {
  if (index < 0 || index >= GetVideoInputsCount()) return nullptr;
  auto it = m_RoutingList.begin();
  // The list is walked from its start. The returned pointer stays good until DestroyRouteList,
  // since list elements do not move.
  std::advance(it, index);
  return &*it;
}

HRESULT CCrossbar::GetInputType(int index, long* physicalType) {
  const RoutePath* path = PathAt(index);
  if (path == nullptr || physicalType == nullptr) return E_FAIL;
  *physicalType = path->front().inputPhysicalType;
  return S_OK;
}

HRESULT CCrossbar::GetInputName(int index, char* name, int size) {
  const RoutePath* path = PathAt(index);
  if (path == nullptr || name == nullptr || size <= 0) return E_FAIL;
  const char* text = PhysicalTypeName(path->front().inputPhysicalType);
  // Leaves room for the terminator: with size 6, "Video Tuner" is cut to "Video". With size 1 only
  // the terminator is written and the result is E_FAIL.
  const size_t length =
      std::strlen(text) < static_cast<size_t>(size - 1) ? std::strlen(text) : static_cast<size_t>(size - 1);
  std::memcpy(name, text, length);
  name[length] = '\0';
  return length > 0 ? S_OK : E_FAIL;
}

HRESULT CCrossbar::SetInputIndex(int index) {
  const RoutePath* path = PathAt(index);
  if (path == nullptr) return E_FAIL;
  HRESULT result = S_OK;
  for (const RouteRecord& record : *path) {
    result = record.crossbar->Route(record.videoOutputIndex, record.videoInputIndex);
    // Audio is switched only when both ends have a related pin, and its result is dropped, so the
    // return value speaks for the video alone.
    if (record.audioInputIndex != kNoPinIndex && record.audioOutputIndex != kNoPinIndex)
      record.crossbar->Route(record.audioOutputIndex, record.audioInputIndex);
  }
  m_CurrentRoutingIndex = index;
  return result;
}

}  // namespace Capture
