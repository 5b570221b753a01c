#pragma once
// Reads the objects of an HTML page as a browser would before it hosts them: each OBJECT element
// with its class, id, size and the PARAM elements inside it. Nothing of the page runs: script
// elements and comments are skipped whole, and CODEBASE (where a browser would fetch code from)
// is read only so that the host can say it ignores it.
//
// Element and attribute names match without regard to ASCII case, attribute values may be
// double-quoted, single-quoted or bare, and character references in them are decoded (&amp;
// &lt; &gt; &quot; &apos; &nbsp; and numeric ones, written as UTF-8; others stay as written).
// A PARAM belongs to the innermost OBJECT open around it; one outside every OBJECT is ignored.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/Guid.h"

namespace TarvoXIE {

struct PageObject {
  std::string classId;  // the CLASSID attribute as written ("clsid:..." or a ProgID)
  std::string id;
  int width = 0;  // 0 when the page gives none
  int height = 0;
  std::string codebase;
  std::vector<std::pair<std::string, std::string>> params;  // name and value, in page order
};

std::vector<PageObject> ParsePage(std::string_view html);

// Decodes the character references of an attribute value.
std::string DecodeEntities(std::string_view text);

// The class a page's or a command line's class text names: "clsid:XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX" (as OBJECT writes it), the braced form, or a ProgID looked up in the registry.
// CO_E_CLASSSTRING when it names none.
platform::HRESULT ClassIdFromText(std::string_view text, platform::CLSID* clsid);

}  // namespace TarvoXIE
