/*
 * Finds a filter's neighbours and properties by going from pin to pin. FilterPins takes a snapshot
 * of a filter's pins, and the other filter helpers loop over that snapshot. To cross a connection
 * they ask a pin for its peer and PinFilter for the peer's owner. References travel in ComPtr, so
 * callers release nothing by hand.
 */
#include "platform/media/PinWalk.h"

#include "platform/media/CaptureInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaType.h"

namespace platform {

// The vector holds its own reference to each pin, so callers may break connections while looping
// over it. A null filter or a failed enumeration gives an empty vector.
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> walk;
  if (filter == nullptr || FAILED(filter->EnumPins(walk.Out()))) return pins;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  while (walk->Next(1, &pin, &fetched) == S_OK && fetched == 1) pins.push_back(ComPtr<IPin>::Adopt(pin));
  return pins;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  for (ComPtr<IPin>& pin : FilterPins(filter))
    if (PinDirection(pin.Get()) == direction) return pin;
  return nullptr;
}

ComPtr<IBaseFilter> PinFilter(IPin* pin) {
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

// The direction is preset, so a pin that leaves it unset counts as an input. Unlike PinFilter,
// this needs a non-null pin.
PIN_DIRECTION PinDirection(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

bool PinConnected(IPin* pin) {
  ComPtr<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer;
}

namespace {

// A neighbour is listed once per connection: two output pins joined to the same filter give that
// filter twice.
std::vector<ComPtr<IBaseFilter>> NeighbourFilters(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<ComPtr<IBaseFilter>> neighbours;
  for (ComPtr<IPin>& pin : FilterPins(filter)) {
    if (PinDirection(pin.Get()) != direction) continue;
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.Out())) || !peer) continue;
    if (ComPtr<IBaseFilter> owner = PinFilter(peer.Get())) neighbours.push_back(owner);
  }
  return neighbours;
}

}  // namespace

std::vector<ComPtr<IBaseFilter>> DownstreamFilters(IBaseFilter* filter) {
  return NeighbourFilters(filter, PINDIR_OUTPUT);
}

std::vector<ComPtr<IBaseFilter>> UpstreamFilters(IBaseFilter* filter) {
  return NeighbourFilters(filter, PINDIR_INPUT);
}

bool IsRenderer(IBaseFilter* filter) {
  bool connectedInput = false;
  for (ComPtr<IPin>& pin : FilterPins(filter)) {
    // Even an unconnected output pin rules the filter out.
    if (PinDirection(pin.Get()) == PINDIR_OUTPUT) return false;
    if (PinConnected(pin.Get())) connectedInput = true;
  }
  return connectedInput;
}

void DisconnectAllPins(IBaseFilter* filter) {
  for (ComPtr<IPin>& pin : FilterPins(filter)) {
    ComPtr<IPin> peer;
    // The peer is disconnected first, because once this pin drops its connection it can no longer
    // tell who the peer was.
    if (SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) peer->Disconnect();
    pin->Disconnect();
  }
}

bool PinOffersMajorType(IPin* pin, const GUID& majorType) {
  CMediaType connected;
  if (SUCCEEDED(pin->ConnectionMediaType(&connected)) && connected.majortype == majorType) return true;
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.Out()))) return false;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
    // The comparison is kept in a local because the type is freed before the result is used, on a
    // match as well.
    const bool match = type->majortype == majorType;
    DeleteMediaType(type);
    if (match) return true;
  }
  return false;
}

bool PinCategory(IPin* pin, GUID* category) {
  ComPtr<IKsPropertySet> properties;
  if (FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.OutVoid()))) return false;
  DWORD returned = 0;
  return SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category,
                                   sizeof(GUID), &returned)) &&
         returned == sizeof(GUID);
}

}  // namespace platform
