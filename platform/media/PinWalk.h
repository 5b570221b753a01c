#pragma once
// Walking a graph's filters through their pins: the helpers the filter graph and the capture
// graph builder share.
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/media/FilterInterfaces.h"

namespace platform {

// Every pin of the filter, in its enumeration order.
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter);
// The first pin of the direction, or null.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// The filter that owns the pin, or null.
ComPtr<IBaseFilter> PinFilter(IPin* pin);
PIN_DIRECTION PinDirection(IPin* pin);
bool PinConnected(IPin* pin);
// The filters connected to the filter's output pins (downstream) or input pins (upstream).
std::vector<ComPtr<IBaseFilter>> DownstreamFilters(IBaseFilter* filter);
std::vector<ComPtr<IBaseFilter>> UpstreamFilters(IBaseFilter* filter);
// A filter with a connected input pin and no output pin.
bool IsRenderer(IBaseFilter* filter);
// Breaks every connection of the filter's pins, at both ends.
void DisconnectAllPins(IBaseFilter* filter);
// Whether the pin offers a media type of the major type (in EnumMediaTypes or its connection).
bool PinOffersMajorType(IPin* pin, const GUID& majorType);
// The pin's category through its property set; false when it tells none.
bool PinCategory(IPin* pin, GUID* category);

}  // namespace platform
