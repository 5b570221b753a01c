// Hosting a page's objects as a browser does: classes named by ProgID, members called by name
// with the case the page happens to use, events named through the control's type information,
// state from the page's PARAMs, and the safe-for-untrusted options asked of every object of an
// untrusted page, an object without them being refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ObjectSafety.h"
#include "platform/com/Runtime.h"
#include "platform/comhost/ControlHost.h"
#include "platform/comhost/testing/Gadget.h"
#include "platform/comhost/testing/HostWindow.h"
#include "platform/registry/Registry.h"

using namespace platform;
using platform::Testing::Gadgets;

namespace {

// Each test gets its own registered gadget classes, window, event table and host, and hosts its
// gadget through Host().
class PageHostingTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
  void TearDown() override {
    // The control has to go while OLE is still initialized. The fixture's members are destroyed
    // only after TearDown, so this can't be left to the host's destructor.
    host.DestroyControl();
    OleUninitialize();
  }
  // Creates the control as a visible child of the test window, 100 wide and 50 high, under id 7.
  // Events are heard only by handlers added to the table for that same id. A test may call this
  // again on the same host, as the untrusted page test does.
  HRESULT Host(REFCLSID clsid, const HostingOptions& options = HostingOptions()) {
    return host.CreateControl(clsid, "gadget", WS_CHILD | WS_VISIBLE, RECT{10, 20, 110, 70}, window.Get(), 7,
                              nullptr, &events, options);
  }

  platform::Testing::GadgetClasses classes;
  platform::Testing::HostWindow window;
  ControlEventTable events;
  ControlHost host;
};

// The assertions here end only this helper, not the test that calls it. A failed write is still
// reported, but the test goes on without the key.
void SetClassesRootText(const std::string& subKey, const std::string& text) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, subKey, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key.Get(), "", text), ERROR_SUCCESS);
}

TEST_F(PageHostingTest, AProgIdLeadsToItsClassDirectlyOrThroughItsCurrentVersion) {
  // Two steps lead to the class: CurVer names Test.Versioned.2, and that key's CLSID names the
  // gadget. Test.Versioned has no CLSID of its own, so only following CurVer finds it.
  SetClassesRootText("Test.Versioned\\CurVer", "Test.Versioned.2");
  SetClassesRootText("Test.Versioned.2\\CLSID", GuidToString(platform::Testing::kGadgetClass));
  SetClassesRootText("Test.Broken\\CLSID", "not a class id");
  struct Case {
    const char* progId;
    HRESULT expected;
  };
  // A malformed class id and a missing ProgID give the same error, while an empty ProgID is
  // rejected as a bad argument.
  const Case cases[] = {{platform::Testing::kGadgetProgId, S_OK},
                        {"testhost.GADGET", S_OK},  // registry names ignore case
                        {"Test.Versioned", S_OK},
                        {"Test.Broken", CO_E_CLASSSTRING},
                        {"Test.Missing", CO_E_CLASSSTRING},
                        {"", E_INVALIDARG}};
  for (const Case& c : cases) {
    // Reset for each case, so that a class id found in an earlier round can't satisfy the
    // comparison below.
    CLSID clsid = CLSID_NULL;
    EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected) << c.progId;
    if (c.expected == S_OK) {
      EXPECT_EQ(clsid, platform::Testing::kGadgetClass) << c.progId;
    }
  }
}

TEST_F(PageHostingTest, SetGetAndCallByNameIgnoreCaseAndEventsArriveInOrderWithTheirNames) {
  std::vector<std::string> heard;
  // Added before the control exists, so an event raised during creation would show up in the exact
  // comparison below too.
  events.AddAny(7, [&](DISPID id, const DispatchArguments& args) {
    std::string line = host.EventName(id);
    for (uint32_t i = 0; i < args.Count(); ++i) {
      std::string text;
      args.Text(i, &text);
      line += " " + text;
    }
    heard.push_back(line);
    return S_OK;
  });
  ASSERT_EQ(Host(platform::Testing::kGadgetClass), S_OK);
  IDispatch* gadget = host.GetDispatch();
  ASSERT_NE(gadget, nullptr);

  EXPECT_EQ(DispatchPutByName(gadget, "caption", *Variant("hello").Get()), S_OK);
  EXPECT_EQ(DispatchPutByName(gadget, "COUNT", *Variant(3).Get()), S_OK);
  Variant caption;
  EXPECT_EQ(DispatchGetByName(gadget, "Caption", caption.Out()), S_OK);
  EXPECT_EQ(Utf8FromBstr(caption.Get()->bstrVal), "hello");
  Variant count;
  EXPECT_EQ(DispatchGetByName(gadget, "cOuNt", count.Out()), S_OK);
  EXPECT_EQ(count.Get()->lVal, 3);
  const Variant two(2);
  // The argument 2 gives two onTick events, numbered 1 and 2, then onDone with the caption set
  // above. The count of 3 plays no part.
  EXPECT_EQ(DispatchMethodByName(gadget, "fire", {two.Get()}), S_OK);
  EXPECT_EQ(heard, (std::vector<std::string>{"onTick 1", "onTick 2", "onDone hello"}));

  EXPECT_EQ(DispatchGetByName(gadget, "Colour", count.Out()), DISP_E_UNKNOWNNAME);
  // Without its argument the member is still found, whatever the case, so the error is about the
  // parameter count and not the name.
  EXPECT_EQ(DispatchMethodByName(gadget, "Fire", {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(host.EventName(99), "");
}

TEST_F(PageHostingTest, AnUntrustedPageAsksForTheSafetyOptionsBeforeItsParamsAndRefusesObjectsWithoutThem) {
  auto bag = MemoryPropertyBag::Create();
  ASSERT_TRUE(bag);
  // Neither name need match the case the gadget asks for, and the count is given as text but
  // arrives as the number 12.
  bag->SetText("CAPTION", "from the page");
  bag->SetText("count", "12");
  HostingOptions untrusted;
  untrusted.bag = bag.Get();
  untrusted.untrusted = true;

  ASSERT_EQ(Host(platform::Testing::kGadgetClass, untrusted), S_OK);
  // Both options must be set in the latest request; either one alone fails the comparison.
  EXPECT_EQ(Gadgets().safetyOptions.back(),
            INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA);
  EXPECT_EQ(Gadgets().bagCaption, "from the page");
  EXPECT_EQ(Gadgets().bagCount, 12);
  EXPECT_NE(host.GetControlWindow(), nullptr);

  // Cleared so that the caption read by the first gadget can't be taken for one read by the
  // refused object.
  Gadgets().bagCaption.clear();
  EXPECT_EQ(Host(platform::Testing::kUnsafeGadgetClass, untrusted), E_ACCESSDENIED);
  EXPECT_FALSE(host.HasControl());
  // No child window is left, neither the refused object's nor that of the gadget hosted before it.
  EXPECT_EQ(GetWindow(window.Get(), GW_CHILD), nullptr);
  EXPECT_EQ(Gadgets().bagCaption, "") << "a refused object must not read the page's PARAMs";

  // A trusted host scripts it all the same.
  HostingOptions trusted;
  // The class and bag are those just refused and only the untrusted flag differs, so the flag
  // alone decides the refusal.
  trusted.bag = bag.Get();
  ASSERT_EQ(Host(platform::Testing::kUnsafeGadgetClass, trusted), S_OK);
  EXPECT_EQ(Gadgets().bagCaption, "from the page");
}

}  // namespace
