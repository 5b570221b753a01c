// Name="value" lists from outside: the broker's attribute lists (request headers, call arguments
// and results, channel options, web replies) and the browser library's parameter lists (option
// strings, chat commands, directory replies, descriptor files). Both parsers read every input.
//
// Checks: whatever an attribute list kept of a text serializes to a text that reads back whole
// to the same pairs, also after Set took a pair made from the input; integer reads of every
// value stay defined.
#include <string>

#include "kernel/base/AttributeList.h"
#include "tests/fuzz/FuzzSupport.h"
#include "transport/Utils/ParamList.h"

namespace {

using ZPRKernel::AttributeList;

void CheckSameAfterRoundTrip(const AttributeList& list) {
  const ZPRKernel::String text = list.Serialize();
  AttributeList again;
  FUZZ_CHECK(again.Parse(text.GetBuffer() != nullptr ? text.GetBuffer() : "") == 1);
  FUZZ_CHECK(again.GetCount() == list.GetCount());
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    FUZZ_CHECK(std::string(again.GetName(i)) == list.GetName(i));
    FUZZ_CHECK(std::string(again.GetValue(i)) == list.GetValue(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parsers take C strings: a NUL ends the text as it would on the wire.
  const std::string text(Testing::AsText(data, size));

  AttributeList list;
  const int parsed = list.Parse(text.c_str());
  FUZZ_CHECK(parsed == 1 || parsed == 2 || parsed == -4);
  for (uint32_t i = 0; i < list.GetCount(); ++i) list.GetInt(list.GetName(i), 0);
  CheckSameAfterRoundTrip(list);
  // A value used as a name and a name used as a value: Set refuses what would not read back.
  if (list.GetCount() > 0) {
    list.Set(list.GetValue(0), list.GetName(0));
    CheckSameAfterRoundTrip(list);
  }

  Transport::CParamList params;
  FUZZ_CHECK(params.Parse(text.c_str()) == 1);
  for (int i = 0; i < params.GetCount(); ++i) {
    FUZZ_CHECK(params.Find(params.GetName(i)) != nullptr);
    params.GetInt(params.GetName(i), 0);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  // The lists the broker writes: a handshake header, a login call, channel options, a reply.
  const char* const lists[][2][2] = {
      {{"version", "1.1b"}, {nullptr, nullptr}},
      {{"u", "viewer"}, {"p", "secret"}},
      {{"bandwidth", "3000000"}, {"viewer_password", ""}},
      {{"retval", "0"}, {"objectid", "ZPRChannel\\7"}},
  };
  for (const auto& pairs : lists) {
    AttributeList list;
    for (const auto& pair : pairs) {
      if (pair[0] != nullptr) list.Set(pair[0], pair[1]);
    }
    seeds.push_back(list.Serialize().GetBuffer());
  }
  AttributeList numbers;
  numbers.SetInt("fps", 5);
  numbers.SetInt("audio", -1);
  numbers.SetInt("color", 2147483647);
  seeds.push_back(numbers.Serialize().GetBuffer());
  // Parameter lists as the controls and the capture-server program write them.
  seeds.push_back("stype=\"4\" video=\"9\" fixmedia=\"y\" toolbar=\"n\" b=\"3000000\" ch=\"ZPR\" ");
  seeds.push_back("rate=\"57600\" port=\"COM1\" phone=\"777\"");
  return seeds;
}
