#pragma once
// A scriptable test control for hosts, registered in the class table of the test process: text
// and number properties, a method that fires numbered events, its event names through type
// information, initialisation from a property bag (which may give the extent it reports to its
// container, "_cx" and "_cy"), and the safe-for-untrusted options (one class offers them, the
// other does not). It records the thread of every dispatch call.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

namespace platform::Testing {

// {4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01}: with IObjectSafety.
inline constexpr platform::CLSID kGadgetClass = {
    0x4B1E6A70, 0x93D2, 0x4F0C, {0x8A, 0x51, 0x6C, 0x2D, 0x7E, 0x8F, 0x9A, 0x01}};
// {4B1E6A71-93D2-4F0C-8A51-6C2D7E8F9A01}: the same control without it.
inline constexpr platform::CLSID kUnsafeGadgetClass = {
    0x4B1E6A71, 0x93D2, 0x4F0C, {0x8A, 0x51, 0x6C, 0x2D, 0x7E, 0x8F, 0x9A, 0x01}};
// {4B1E6A72-93D2-4F0C-8A51-6C2D7E8F9A01}
inline constexpr platform::IID kGadgetEvents = {
    0x4B1E6A72, 0x93D2, 0x4F0C, {0x8A, 0x51, 0x6C, 0x2D, 0x7E, 0x8F, 0x9A, 0x01}};
inline constexpr const char* kGadgetProgId = "TestHost.Gadget";

// Members: Caption (text, get and put), Count (integer, get and put), Fire(n) fires onTick(1)
// .. onTick(n) and then onDone(Caption).
inline constexpr platform::DISPID kGadgetCaption = 1;
inline constexpr platform::DISPID kGadgetCount = 2;
inline constexpr platform::DISPID kGadgetFire = 3;
inline constexpr platform::DISPID kGadgetOnTick = 1;
inline constexpr platform::DISPID kGadgetOnDone = 2;

// What the gadgets made so far did, for the test to read (on its own thread).
struct GadgetRecord {
  // The options set through IObjectSafety, per gadget, in creation order.
  std::vector<uint32_t> safetyOptions;
  // The Caption and Count read from a property bag by the last gadget that loaded one.
  std::string bagCaption;
  int32_t bagCount = 0;
  // The thread of each dispatch call.
  std::vector<uint32_t> callThreads;
};
GadgetRecord& Gadgets();

// The class objects of both classes, as an in-process server's DllGetClassObject answers.
platform::HRESULT GetGadgetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out);

// Registers both classes in the class table and the ProgID (of the safe class) under
// HKEY_CLASSES_ROOT while it lives; clears the record.
class GadgetClasses {
 public:
  GadgetClasses();
  ~GadgetClasses();
  GadgetClasses(const GadgetClasses&) = delete;
  GadgetClasses& operator=(const GadgetClasses&) = delete;

 private:
  uint32_t m_safeCookie = 0;
  uint32_t m_unsafeCookie = 0;
};

}  // namespace platform::Testing
