#pragma once
// The in-process server the creation tests load: one class of counter objects, which may be
// aggregated, and the class ids it registers.
#include "platform/com/Unknown.h"

namespace platform::Testing {

// {294D140B-C418-42E3-9001-78CF6F4EB1F7}
inline constexpr platform::CLSID CLSID_SampleCounter = {
    0x294D140B, 0xC418, 0x42E3, {0x90, 0x01, 0x78, 0xCF, 0x6F, 0x4E, 0xB1, 0xF7}};
// {E825BFD4-64F3-4080-BBBA-53237AB3C102}
inline constexpr platform::IID IID_ISampleCounter = {
    0xE825BFD4, 0x64F3, 0x4080, {0xBB, 0xBA, 0x53, 0x23, 0x7A, 0xB3, 0xC1, 0x02}};
// A class id the server registers for itself but does not serve.
// {1835119C-4BD9-4C3D-B2F7-EBF42829FA20}
inline constexpr platform::CLSID CLSID_SampleUnserved = {
    0x1835119C, 0x4BD9, 0x4C3D, {0xB2, 0xF7, 0xEB, 0xF4, 0x28, 0x29, 0xFA, 0x20}};

class ISampleCounter : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_ISampleCounter;
  // 1 the first time, then one more each call.
  virtual int Next() = 0;

 protected:
  ~ISampleCounter() = default;
};

}  // namespace platform::Testing
