/*
 * Parses the line-based text form of resources into a ResourceSet, and rewrites that text so that
 * pictures and files become numbered assets. ParseResourceText clears the outputs and runs one
 * Parser, whose Run picks a reader by the first word of a block; the reader pulls further lines up
 * to "end" where its block has one, and stores the result in the set. The readers share the
 * current line number and one error text, and the first error stops the parse. Bytes that came
 * from a picture or a file are also noted with their line range, which ReplaceAssetBlocks uses to
 * put "asset N" there.
 */
#include "platform/ui/ResourceText.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/ui/PixelArt.h"
#include "platform/ui/StyleNames.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Keys.h"

namespace platform {
namespace {

struct Token {
  std::string text;
  // Keeps a quoted text apart from a keyword or number of the same spelling: "end" in quotes is
  // content, and "110" in quotes is a text name, not the number 110.
  bool quoted = false;
};

// Splits a line into tokens: quoted texts, and words between blanks, commas and '|'; '#' outside
// quotes ends the line. False for an unterminated quote or an unknown escape.
bool Tokenize(std::string_view line, std::vector<Token>* out) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '|') {
      ++i;
    } else if (c == '#') {
      // This is reached only where a token would begin. A '#' inside a word, as in a#b, stays part
      // of the word, and a name such as "#110" has to be quoted.
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"') break;
        if (line[i] != '\\') {
          t.text += line[i];
          continue;
        }
        // A backslash as the last character of the line has nothing to escape and counts as an
        // unterminated quote.
        if (++i >= line.size()) return false;
        switch (line[i]) {
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          case '"': t.text += '"'; break;
          case '\\': t.text += '\\'; break;
          default: return false;
        }
      }
      ++i;
      // Pushed even when empty, so "" is a real token and a control or item can have an empty
      // text.
      out->push_back(std::move(t));
    } else {
      size_t end = i;
      // A quote also ends a word, so text"x" gives two tokens; '|' does too, which lets styles be
      // written as A|B or A B alike.
      while (end < line.size() && std::string_view(" \t\r,|\"").find(line[end]) == std::string_view::npos)
        ++end;
      out->push_back(Token{std::string(line.substr(i, end - i)), false});
      i = end;
    }
  }
  return true;
}

bool ToInt(const Token& t, long* value) {
  // Base 0 below accepts decimal, 0x hexadecimal and leading-zero octal: 0x10 is 16 and 010 is 8.
  // The whole word must be used up, so 12a is no number.
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  *value = std::strtol(t.text.c_str(), &end, 0);
  return *end == '\0';
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Key names of accelerators (besides single letters and digits).
const std::map<std::string, UINT>& KeyNames() {
  static const std::map<std::string, UINT> names = [] {
    std::map<std::string, UINT> n = {
        {"BACK", VK_BACK},    {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB},       {"RETURN", VK_RETURN},
        {"ENTER", VK_RETURN}, {"ESCAPE", VK_ESCAPE},  {"SPACE", VK_SPACE},   {"PRIOR", VK_PRIOR},
        {"PAGEUP", VK_PRIOR}, {"NEXT", VK_NEXT},      {"PAGEDOWN", VK_NEXT}, {"END", VK_END},
        {"HOME", VK_HOME},    {"LEFT", VK_LEFT},      {"UP", VK_UP},         {"RIGHT", VK_RIGHT},
        {"DOWN", VK_DOWN},    {"INSERT", VK_INSERT},  {"DELETE", VK_DELETE}, {"HELP", VK_HELP},
    };
    // The function keys have consecutive codes, so F5 is VK_F1 + 4.
    for (UINT f = 1; f <= 12; ++f) n["F" + std::to_string(f)] = VK_F1 + f - 1;
    // The prefixed names go into a copy. Adding them to the map being walked would make the loop
    // meet VK_BACK, add VK_VK_BACK, and never come to an end.
    std::map<std::string, UINT> all = n;
    for (const auto& [name, vk] : n) all["VK_" + name] = vk;
    return all;
  }();
  return names;
}

struct KindInfo {
  const char* kind;
  const char* className;
  DWORD style;
};

// Maps a control word to its window class and the styles it starts with; Item adds WS_CHILD and
// WS_VISIBLE, and the line's own styles can then add or take away bits. "control" has an empty
// class, which tells Item to read the class name from the line.
constexpr KindInfo kKinds[] = {
    {"label", WC_STATIC, SS_LEFT | WS_GROUP},
    {"label-center", WC_STATIC, SS_CENTER | WS_GROUP},
    {"label-right", WC_STATIC, SS_RIGHT | WS_GROUP},
    {"icon", WC_STATIC, SS_ICON},
    {"edit", WC_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP},
    {"button", WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP},
    {"default-button", WC_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"checkbox", WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"radio", WC_BUTTON, BS_AUTORADIOBUTTON},
    {"group", WC_BUTTON, BS_GROUPBOX},
    {"combo", WC_COMBOBOX, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {"combo-list", WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {"listbox", WC_LISTBOX, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
    {"control", "", 0},
};

class Parser {
 public:
  Parser(std::string_view text, const ResourceInputs& inputs, ResourceSet* out,
         std::vector<AssetBlock>* blocks, std::string* error)
      : inputs_(inputs), out_(out), blocks_(blocks), error_(error) {
    // The lines are views into text, which must outlive the parser. A final newline gives one
    // more, empty line: "a\n" is "a" and "". ReplaceAssetBlocks splits in the same way, so that
    // line numbers agree between the two.
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = text.find('\n', start);
      lines_.push_back(
          text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  bool Run() {
    std::vector<Token> t;
    while (Next(&t)) {
      // Remembers the head line for NextInBlock. Nested popups, images and color lists do not
      // change it, so an unfinished one is reported at the outermost block.
      block_ = line_;
      const std::string& kw = t[0].text;
      bool ok;
      if (kw == "strings")
        ok = Strings(t);
      else if (kw == "menu")
        ok = Menu(t);
      else if (kw == "accelerators")
        ok = Accelerators(t);
      else if (kw == "dialog")
        ok = Dialog(t);
      else if (kw == "bitmap")
        ok = Bitmap(t);
      else if (kw == "icon" || kw == "cursor")
        ok = Icon(t);
      else if (kw == "data")
        ok = Data(t);
      else
        ok = Fail("unknown block \"" + kw + "\"");
      if (!ok) return false;
    }
    // Next gives false both at the end of the text and on a bad line; only the error text tells
    // the two apart.
    return error_->empty();
  }

 private:
  bool Fail(const std::string& message) {
    // The first message is kept. A caller may call Fail again on its way out with a vaguer text,
    // and the precise one survives. line_ counts from 0, the message from 1.
    if (error_->empty()) *error_ = "line " + std::to_string(line_ + 1) + ": " + message;
    return false;
  }

  // The next line with tokens; false at the end of the text (or on a tokenizing error).
  bool Next(std::vector<Token>* t) {
    while (++line_ < static_cast<int>(lines_.size())) {
      if (!Tokenize(lines_[static_cast<size_t>(line_)], t)) return Fail("bad quoted text");
      if (!t->empty()) return true;
    }
    return false;
  }
  // Readers loop while this succeeds and the line is not "end", so their loop stops on success and
  // on failure alike. They must look at error_ after the loop before they store or return a
  // result.
  bool NextInBlock(std::vector<Token>* t) {
    if (Next(t)) return true;
    if (!error_->empty()) return false;
    line_ = block_;  // an unfinished block is reported where it starts
    return Fail("block without \"end\"");
  }
  static bool IsEnd(const std::vector<Token>& t) { return !t[0].quoted && t[0].text == "end"; }

  bool Int(const std::vector<Token>& t, size_t i, long* v, const char* what) {
    if (i >= t.size() || !ToInt(t[i], v)) return Fail(std::string("expected a number for ") + what);
    return true;
  }
  bool Text(const std::vector<Token>& t, size_t i, std::string* v, const char* what) {
    if (i >= t.size() || !t[i].quoted) return Fail(std::string("expected a quoted text for ") + what);
    *v = t[i].text;
    return true;
  }
  bool Name(const std::vector<Token>& t, size_t i, std::string* key) {
    if (i >= t.size()) return Fail("expected a resource name");
    // A bare number and a text take different keys: 110 becomes "#110", main becomes "MAIN". These
    // match what NameKey makes of a name at lookup time, so both sides must normalize alike.
    long n;
    *key = ToInt(t[i], &n) ? NameKey(static_cast<int>(n)) : Upper(t[i].text);
    return true;
  }

  bool Strings(const std::vector<Token>&) {
    std::vector<Token> t;
    while (NextInBlock(&t) && !IsEnd(t)) {
      long id;
      std::string text;
      if (!Int(t, 0, &id, "a string id") || !Text(t, 1, &text, "a string")) return false;
      // An id given twice keeps the later text, within a block or across blocks.
      out_->strings[static_cast<int>(id)] = text;
    }
    return error_->empty();
  }

  bool MenuItems(std::vector<MenuTemplateItem>* items) {
    std::vector<Token> t;
    while (NextInBlock(&t) && !IsEnd(t)) {
      MenuTemplateItem item;
      const std::string& kw = t[0].text;
      // Index of the first token that is a flag: 1 after separator, 3 after an item's id and text,
      // 2 after a popup's text.
      size_t flagsFrom;
      if (kw == "separator") {
        item.flags = MF_SEPARATOR;
        flagsFrom = 1;
      } else if (kw == "item") {
        long id;
        if (!Int(t, 1, &id, "a command id") || !Text(t, 2, &item.text, "the item text")) return false;
        item.id = static_cast<UINT>(id);
        flagsFrom = 3;
      } else if (kw == "popup") {
        if (!Text(t, 1, &item.text, "the popup text")) return false;
        item.flags = MF_POPUP;
        flagsFrom = 2;
      } else {
        return Fail("expected item, popup, separator or end");
      }
      for (size_t i = flagsFrom; i < t.size(); ++i) {
        const std::string& f = t[i].text;
        if (f == "grayed")
          item.flags |= MF_GRAYED;
        else if (f == "disabled")
          item.flags |= MF_DISABLED;
        else if (f == "checked")
          item.flags |= MF_CHECKED;
        else if (f == "radio")
          item.flags |= MFT_RADIOCHECK;
        else if (f == "default")
          item.flags |= MF_DEFAULT;
        else
          return Fail("unknown menu item flag \"" + f + "\"");
      }
      // A popup's items follow on the next lines up to an "end" of their own, which the inner call
      // consumes; the outer loop then goes on with the line after it. Flags are read first because
      // they stand on the popup's line.
      if ((item.flags & MF_POPUP) && !MenuItems(&item.items)) return false;
      items->push_back(std::move(item));
    }
    return error_->empty();
  }

  bool Menu(const std::vector<Token>& head) {
    std::string key;
    if (!Name(head, 1, &key)) return false;
    MenuTemplate menu;
    if (!MenuItems(&menu.items)) return false;
    out_->menus[key] = std::move(menu);
    return true;
  }

  bool Accelerators(const std::vector<Token>& head) {
    std::string key;
    if (!Name(head, 1, &key)) return false;
    std::vector<ACCEL> table;
    std::vector<Token> t;
    while (NextInBlock(&t) && !IsEnd(t)) {
      long cmd;
      if (!Int(t, 0, &cmd, "a command id")) return false;
      ACCEL a;
      a.cmd = static_cast<WORD>(cmd);
      size_t i = 1;
      // Everything between the command id and the last token is a modifier, and the last token is
      // the key. In 101 ctrl shift S, tokens 1 and 2 are modifiers and token 3 is the key.
      for (; i + 1 < t.size(); ++i) {
        if (t[i].text == "ctrl")
          a.fVirt |= FCONTROL;
        else if (t[i].text == "shift")
          a.fVirt |= FSHIFT;
        else if (t[i].text == "alt")
          a.fVirt |= FALT;
        else
          return Fail("unknown accelerator modifier \"" + t[i].text + "\"");
      }
      // With only the id on the line, i is still 1 and there is no key to read.
      if (i >= t.size()) return Fail("expected a key");
      const Token& k = t[i];
      if (k.quoted) {
        if (k.text.size() != 1) return Fail("a character accelerator takes one character");
        // A quoted key is a character, not a virtual key: its case is kept, so "a" and "A" are
        // different accelerators. The length is counted in bytes, so a character that takes
        // several UTF-8 bytes is refused.
        a.key = static_cast<unsigned char>(k.text[0]);
      } else {
        a.fVirt |= FVIRTKEY;
        const std::string name = Upper(k.text);
        const auto found = KeyNames().find(name);
        // Virtual key codes of letters and digits equal their upper-case ASCII codes, so s and S
        // both give 'S'. Longer names such as F5 or VK_F5 come from KeyNames.
        if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
          a.key = static_cast<WORD>(name[0]);
        else if (found != KeyNames().end())
          a.key = static_cast<WORD>(found->second);
        else
          return Fail("unknown key \"" + k.text + "\"");
      }
      table.push_back(a);
    }
    if (!error_->empty()) return false;
    out_->accelerators[key] = std::move(table);
    return true;
  }

  // Style names (and numbers) from t[from]: added, or removed after "not"; WS_EX_ names go to
  // exStyle.
  bool Styles(const std::vector<Token>& t, size_t from, DWORD* style, DWORD* exStyle) {
    // Applies to the next style only: in "not WS_TABSTOP WS_GROUP" the first is removed and the
    // second added.
    bool remove = false;
    for (size_t i = from; i < t.size(); ++i) {
      if (!t[i].quoted && t[i].text == "not") {
        remove = true;
        continue;
      }
      DWORD v;
      long n;
      if (ToInt(t[i], &n))
        v = static_cast<DWORD>(n);
      else if (t[i].quoted || !StyleByName(t[i].text, &v))
        return Fail("unknown style \"" + t[i].text + "\"");
      // The name's prefix picks the target, so a plain number goes to style even when it is meant
      // as an extended one. The exstyle line passes null for exStyle and its own field as style,
      // so everything lands there.
      DWORD* target = t[i].text.rfind("WS_EX_", 0) == 0 && exStyle != nullptr ? exStyle : style;
      if (remove)
        *target &= ~v;
      else
        *target |= v;
      remove = false;
    }
    return true;
  }

  bool Dialog(const std::vector<Token>& head) {
    std::string key;
    DialogTemplate d;
    long x, y, cx, cy;
    if (!Name(head, 1, &key) || !Int(head, 2, &x, "x") || !Int(head, 3, &y, "y") ||
        !Int(head, 4, &cx, "width") || !Int(head, 5, &cy, "height"))
      return false;
    d.x = static_cast<int>(x), d.y = static_cast<int>(y), d.cx = static_cast<int>(cx),
    d.cy = static_cast<int>(cy);
    std::vector<Token> t;
    while (NextInBlock(&t) && !IsEnd(t)) {
      const std::string& kw = t[0].text;
      if (kw == "caption") {
        if (!Text(t, 1, &d.caption, "the caption")) return false;
      } else if (kw == "style") {
        // A style line replaces the default dialog style instead of adding to it, so WS_CAPTION
        // and the others must be named again if wanted.
        d.style = 0;
        if (!Styles(t, 1, &d.style, &d.exStyle)) return false;
      } else if (kw == "exstyle") {
        // This also drops WS_EX_ bits that an earlier style line has set.
        d.exStyle = 0;
        if (!Styles(t, 1, &d.exStyle, nullptr)) return false;
      } else if (kw == "font") {
        long points;
        if (!Int(t, 1, &points, "the font size") || !Text(t, 2, &d.fontFace, "the font face")) return false;
        d.pointSize = static_cast<int>(points);
      } else if (kw == "menu") {
        if (!Name(t, 1, &d.menu)) return false;
      } else if (kw == "class") {
        if (!Text(t, 1, &d.className, "the class name")) return false;
      } else if (!Item(t, &d)) {
        return false;
      }
    }
    // Stored only once the block has ended properly, so a broken dialog does not reach the set.
    if (!error_->empty()) return false;
    out_->dialogs[key] = std::move(d);
    return true;
  }

  bool Item(const std::vector<Token>& t, DialogTemplate* d) {
    const KindInfo* kind = nullptr;
    for (const KindInfo& k : kKinds)
      if (t[0].text == k.kind) kind = &k;
    if (kind == nullptr) return Fail("unknown control kind \"" + t[0].text + "\"");
    DialogItemTemplate item;
    long id, x, y, cx, cy;
    size_t i = 1;
    // i moves along because the class name is optional. For button 1 "OK" 10 20 50 14 the position
    // starts at token 3 and styles at token 7; a "control" line has its class at token 3, which
    // moves both by one.
    if (!Int(t, i++, &id, "the control id") || !Text(t, i++, &item.text, "the control text")) return false;
    item.className = kind->className;
    if (item.className.empty() && !Text(t, i++, &item.className, "the class name")) return false;
    if (!Int(t, i, &x, "x") || !Int(t, i + 1, &y, "y") || !Int(t, i + 2, &cx, "width") ||
        !Int(t, i + 3, &cy, "height"))
      return false;
    item.id = static_cast<int>(id);
    item.x = static_cast<int>(x), item.y = static_cast<int>(y), item.cx = static_cast<int>(cx),
    item.cy = static_cast<int>(cy);
    item.style = WS_CHILD | WS_VISIBLE | kind->style;
    // Runs after the kind's styles are in place, so "not" can take one away, such as WS_TABSTOP
    // from a button.
    if (!Styles(t, i + 4, &item.style, &item.exStyle)) return false;
    d->items.push_back(std::move(item));
    return true;
  }

  // "asset N" or "file PATH" at t[i]; the bytes. *consumed is false when neither is there.
  bool Source(const std::vector<Token>& t, size_t i, std::vector<uint8_t>* bytes, bool* fromFile,
              bool* found) {
    *found = false;
    *fromFile = false;
    // Neither source is not an error: the result is true with *found false, and the caller goes on
    // to read a picture or hex digits.
    if (i >= t.size() || t[i].quoted) return true;
    if (t[i].text == "asset") {
      *found = true;
      long n;
      if (!Int(t, i + 1, &n, "the asset number")) return false;
      // Valid numbers run from 0 to the asset count minus one; the sign is tested first because
      // the cast would turn a negative number into a huge one.
      if (n < 0 || static_cast<size_t>(n) >= inputs_.assets.size())
        return Fail("no asset " + std::to_string(n));
      const auto& a = inputs_.assets[static_cast<size_t>(n)];
      // The asset's bytes are copied, so the set does not depend on the input memory afterwards.
      bytes->assign(a.first, a.first + a.second);
      return true;
    }
    if (t[i].text == "file") {
      *found = *fromFile = true;
      std::string path;
      if (!Text(t, i + 1, &path, "the file path")) return false;
      // readFile may be empty, and calling an empty one would throw.
      if (!inputs_.readFile) return Fail("files are read only when resources are compiled");
      if (!inputs_.readFile(path, bytes)) return Fail("cannot read \"" + path + "\"");
      return true;
    }
    return true;
  }

  void Record(int firstLine, std::string head, const std::vector<uint8_t>& bytes) {
    // line_ is the block's last line at this point: the "end" of a picture, or the head line
    // itself for a file. Callers must record before they move the bytes into the set.
    if (blocks_ != nullptr) blocks_->push_back(AssetBlock{firstLine, line_, std::move(head), bytes});
  }

  // A picture block after its head line "W H [scale S]" (tokens from t[i]): colors and rows to
  // "end".
  bool Picture(const std::vector<Token>& t, size_t i, platform::Picture* picture) {
    long w, h, scale = 1;
    if (!Int(t, i, &w, "the width") || !Int(t, i + 1, &h, "the height")) return false;
    if (t.size() > i + 2 && (t[i + 2].text != "scale" || !Int(t, i + 3, &scale, "the scale")))
      return Fail("expected \"scale N\" after the size");
    // Checked before anything is narrowed to int or compared with rows. w and h count characters
    // and rows in the text, before scaling.
    if (w < 1 || h < 1 || w > 4096 || h > 4096 || scale < 1 || scale > 64)
      return Fail("picture size out of range");
    std::map<char, uint32_t> palette;
    picture->width = static_cast<int>(w);
    picture->height = 0;
    std::vector<Token> r;
    while (NextInBlock(&r) && !IsEnd(r)) {
      if (!r[0].quoted && r[0].text == "colors") {
        // A colors list has its own "end", so the outer loop continues with the rows. It may come
        // again between rows; a character defined anew changes only the rows that follow.
        while (NextInBlock(&r) && !IsEnd(r)) {
          if (r.size() != 2 || r[0].text.size() != 1)
            return Fail("a colour is a character and RRGGBB or none");
          // "none" stays 0, which is fully transparent; a colour gets full opacity on top, so
          // FF0000 becomes 0xFFFF0000.
          uint32_t argb = 0;
          if (r[1].text != "none") {
            char* end = nullptr;
            const unsigned long rgb = std::strtoul(r[1].text.c_str(), &end, 16);
            // The length test is needed besides the end test, since F00 is also valid hexadecimal
            // but not RRGGBB.
            if (r[1].text.size() != 6 || *end != '\0')
              return Fail("a colour is six hexadecimal digits RRGGBB");
            argb = 0xFF000000u | static_cast<uint32_t>(rgb);
          }
          palette[r[0].text[0]] = argb;
        }
        if (!error_->empty()) return false;
        continue;
      }
      if (!r[0].quoted || r.size() != 1) return Fail("a picture row is one quoted text");
      if (static_cast<long>(r[0].text.size()) != w) return Fail("a picture row must be as long as the width");
      for (char c : r[0].text) {
        const auto found = palette.find(c);
        if (found == palette.end()) return Fail(std::string("no colour for '") + c + "'");
        // Pixels are appended row by row from the top; the equal row lengths checked above are
        // what keep them a proper grid.
        picture->pixels.push_back(found->second);
      }
      ++picture->height;
    }
    if (!error_->empty()) return false;
    // Compared before scaling, because h is the number of rows written in the text.
    if (picture->height != h)
      return Fail("the picture has " + std::to_string(picture->height) + " rows, not " + std::to_string(h));
    *picture = ScalePicture(*picture, static_cast<int>(scale));
    return true;
  }

  bool Bitmap(const std::vector<Token>& head) {
    const int first = line_;
    std::string key;
    if (!Name(head, 1, &key)) return false;
    std::vector<uint8_t> bytes;
    bool fromFile, found;
    if (!Source(head, 2, &bytes, &fromFile, &found)) return false;
    if (!found) {
      platform::Picture picture;
      if (!Picture(head, 2, &picture)) return false;
      bytes = EncodeBmp(picture, false);
    }
    // A bitmap that already names an asset is not recorded, as there is nothing to replace.
    if (fromFile || !found) Record(first, "bitmap " + head[1].text, bytes);
    out_->bitmaps[key] = std::move(bytes);
    return true;
  }

  bool Icon(const std::vector<Token>& head) {
    const bool cursor = head[0].text == "cursor";
    std::string key;
    if (!Name(head, 1, &key)) return false;
    IconResource icon;
    icon.cursor = cursor;
    if (cursor) {
      long hx, hy;
      if (!Int(head, 2, &hx, "the hot spot x") || !Int(head, 3, &hy, "the hot spot y")) return false;
      icon.hotspot = POINT{static_cast<LONG>(hx), static_cast<LONG>(hy)};
    }
    std::vector<Token> t;
    while (NextInBlock(&t) && !IsEnd(t)) {
      if (t[0].text != "image") return Fail("expected image or end");
      // Each image is recorded on its own lines inside the icon block. The icon's head and final
      // "end" therefore stay in the rewritten text, with one "image asset N" line per replaced
      // image.
      const int first = line_;
      std::vector<uint8_t> bytes;
      bool fromFile, found;
      if (!Source(t, 1, &bytes, &fromFile, &found)) return false;
      if (!found) {
        platform::Picture picture;
        if (!Picture(t, 1, &picture)) return false;
        bytes = EncodeBmp(picture, true);
      }
      if (fromFile || !found) Record(first, "image", bytes);
      icon.images.push_back(std::move(bytes));
    }
    if (!error_->empty()) return false;
    // Later lookups pick from this list, so an empty icon is refused here.
    if (icon.images.empty()) return Fail("an icon needs an image");
    (cursor ? out_->cursors : out_->icons)[key] = std::move(icon);
    return true;
  }

  bool Data(const std::vector<Token>& head) {
    std::string type, key;
    if (!Name(head, 1, &type) || !Name(head, 2, &key)) return false;
    std::vector<uint8_t> bytes;
    bool fromFile, found;
    if (!Source(head, 3, &bytes, &fromFile, &found)) return false;
    if (!found) {
      std::string hex;
      if (head.size() < 4 || head[3].text != "hex" || !Text(head, 4, &hex, "the bytes"))
        return Fail("data takes asset, file or hex");
      std::string digits;
      for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
      // Blanks are dropped first, so "00 FF" and "00FF" both give the bytes 0 and 255, while an
      // odd count such as "00F" is an error.
      if (digits.size() % 2 != 0) return Fail("hex data needs two digits a byte");
      for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0') return Fail("bad hex digit");
        bytes.push_back(static_cast<uint8_t>(b));
      }
    }
    // Hex bytes are not recorded and stay in the text as written. The block has one line, so line_
    // is both its first and its last.
    if (fromFile) Record(line_, "data " + head[1].text + " " + head[2].text, bytes);
    out_->data[{type, key}] = std::move(bytes);
    return true;
  }

  const ResourceInputs& inputs_;
  ResourceSet* out_;
  std::vector<AssetBlock>* blocks_;
  std::string* error_;
  std::vector<std::string_view> lines_;
  int line_ = -1;
  int block_ = 0;  // the line the block being read starts on
};

}  // namespace

std::string NameKey(int id) { return "#" + std::to_string(id); }

std::string NameKey(LPCSTR name) {
  // Must come first: null also counts as a number name and would otherwise give "#0" instead of an
  // empty key.
  if (name == nullptr) return std::string();
  // A number name is not a pointer to text, so it must be handled before name[0] is read.
  if (IS_INTRESOURCE(name)) return NameKey(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
  if (name[0] == '#') {
    char* end = nullptr;
    const long n = std::strtol(name + 1, &end, 10);
    // Going through the number drops leading zeros, so "#007" and 7 share the key "#7". "#" alone
    // or "#12a" is not a number and is kept as text.
    if (end != name + 1 && *end == '\0') return NameKey(static_cast<int>(n));
  }
  return Upper(name);
}

bool ParseResourceText(std::string_view text, const ResourceInputs& inputs, ResourceSet* out,
                       std::vector<AssetBlock>* blocks, std::string* error) {
  std::string local;
  std::string* err = error != nullptr ? error : &local;
  // Run judges success by an empty error text, so an old message would make a good parse fail.
  // After a real failure out may still hold the blocks read before it.
  err->clear();
  *out = ResourceSet{};
  if (blocks != nullptr) blocks->clear();
  return Parser(text, inputs, out, blocks, err).Run();
}

std::string ReplaceAssetBlocks(std::string_view text, const std::vector<AssetBlock>& blocks, int firstAsset) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  size_t next = 0;
  // Assets are numbered in the order of blocks, so the recorded bytes must be appended to the
  // asset list in that same order, starting at firstAsset.
  int asset = firstAsset;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    // Needs the blocks in ascending line order without overlap, as the parser records them; one
    // out of order would never match, and those after it would be left unreplaced.
    if (next < blocks.size() && blocks[next].firstLine == i) {
      const std::string_view first = lines[static_cast<size_t>(i)];
      // Keeps the indentation of the replaced line.
      out += first.substr(0, first.find_first_not_of(" \t"));
      out += blocks[next].head + " asset " + std::to_string(asset++) + "\n";
      i = blocks[next++].lastLine;
      continue;
    }
    out += lines[static_cast<size_t>(i)];
    // The last piece gets no newline, so text outside the blocks is copied exactly, whether or not
    // it ended with one.
    if (i + 1 < static_cast<int>(lines.size())) out += '\n';
  }
  return out;
}

}  // namespace platform
