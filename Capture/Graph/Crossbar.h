#pragma once
// Crossbar routing for analogue capture cards. Starting at the capture filter's analogue video
// input, CCrossbar follows every crossbar upstream and lists each route from a physical video
// connector down to the filter, named by the connector's type; choosing an input switches each
// crossbar along that route.
#include <list>
#include <vector>

#include "platform/media/CaptureInterfaces.h"

namespace Capture {

// A pin index no crossbar pin has: a pin not found, or no related audio pin. The crossbar
// refuses every call with it.
inline constexpr long kNoPinIndex = -1;

// One crossbar on a path.
struct RouteRecord {
  RouteRecord* left = nullptr;   // one crossbar further upstream
  RouteRecord* right = nullptr;  // one crossbar further downstream
  long videoInputIndex = 0;
  long videoOutputIndex = 0;
  long audioInputIndex = kNoPinIndex;
  long audioOutputIndex = kNoPinIndex;
  platform::IAMCrossbar* crossbar = nullptr;  // a saved record holds one reference
  long inputPhysicalType = 0;
  long outputPhysicalType = 0;
  int depth = 0;  // 0 next to the capture filter
};

// The name of a physical connector type ("Video Composite"...), "Unknown" outside the table.
const char* PhysicalTypeName(long physicalType);

class CCrossbar {
 public:
  explicit CCrossbar(platform::IPin* startingPin);
  ~CCrossbar();
  CCrossbar(const CCrossbar&) = delete;
  CCrossbar& operator=(const CCrossbar&) = delete;

  // The number of selectable video inputs (saved paths).
  int GetVideoInputsCount() const { return static_cast<int>(m_RoutingList.size()); }
  // The physical type of path index's connector; E_FAIL for an index not below the count.
  platform::HRESULT GetInputType(int index, long* physicalType);
  // Its name, at most size characters with the terminator; E_FAIL out of range or nothing copied.
  platform::HRESULT GetInputName(int index, char* name, int size);
  // Routes every crossbar of path index, upstream first; the result of the last video Route.
  platform::HRESULT SetInputIndex(int index);
  int GetRoutedInput() const { return m_CurrentRoutingIndex; }

 private:
  // A path: depth + 1 records, index 0 furthest upstream.
  using RoutePath = std::vector<RouteRecord>;

  platform::HRESULT BuildRouteList(platform::IPin* pin, RouteRecord* record, int depth);
  platform::HRESULT SaveRoutePath(const RouteRecord* record);
  void DestroyRouteList();
  const RoutePath* PathAt(int index) const;

  platform::IPin* m_pStartingPin;
  RouteRecord m_RouteRoot;
  std::list<RoutePath> m_RoutingList;
  int m_CurrentRoutingIndex = 0;
};

}  // namespace Capture
