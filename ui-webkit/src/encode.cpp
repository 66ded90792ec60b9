// Edit batches as the page script reads them: a JSON array of small arrays, alone or as one JavaScript call.

#include <cstdio>

#include "ui-webkit/host.hpp"

namespace ui::webkit {

namespace {

// JSON string escaping that also keeps the text valid UTF-8 (bad bytes become U+FFFD) and escapes U+2028/U+2029,
// so the literal is safe inside a script.
void put_string(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // Each turn moves `i` on by a whole plain run, one byte or one whole sequence, so the loop ends
  // for any input.
  for (std::size_t i = 0; i < n;) {
    // A run of plain ASCII goes in at once.
    std::size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\' && p[run] != '<') ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Escaping '<' means text holding `</script` cannot end a script element; the run above
        // stops at '<' so that it gets here.
        case '<': out += "\\u003c"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The lead byte gives the sequence's length: 0xE2 gives 3, and a stray continuation byte such
    // as 0x82 gives 0, which is bad.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // A sequence cut off by the end of the text is bad. 0xC0 and 0xC1 could only start overlong
    // forms, and bytes above 0xF4 would pass U+10FFFF.
    bool ok = len != 0 && i + len <= n && c <= 0xF4 && c >= 0xC2;
    std::uint32_t cp = 0;
    if (ok) {
      // Keeps the lead byte's payload bits, then adds six per continuation byte: E2 80 A8 starts
      // as 2, becomes 0x80, then 0x2028.
      cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
      // The smallest code point each length may carry, indexed by length: E0 80 80 decodes to 0,
      // below 0x800, so it is refused as overlong. Surrogates are refused too.
      const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      out += "\\ufffd";
      // Skips one byte only, so a good character after a broken sequence survives: E2 82 41 gives
      // two U+FFFD and then "A".
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
  out += '"';
}

void put_num(std::string& out, std::uint32_t v) { out += std::to_string(v); }

}  // namespace

namespace {

void put_batch(std::string& out, const EditBatch& batch) {
  out += '[';
  bool first = true;
  for (const Edit& e : batch) {
    if (!first) out += ',';
    first = false;
    out += '[';
    // The op travels as its enum number, so renumbering `Op` changes what the page script
    // receives.
    put_num(out, static_cast<std::uint32_t>(e.op));
    out += ',';
    put_num(out, e.id);
    switch (e.op) {
      case Op::CreateElement:
        out += ',';
        put_string(out, e.name);
        out += ',';
        put_num(out, e.flags);
        break;
      case Op::CreateText:
      case Op::SetText:
      case Op::Typeset:
        out += ',';
        put_string(out, e.value);
        break;
      case Op::SetAttribute:
      case Op::SetProperty:
        out += ',';
        put_string(out, e.name);
        out += ',';
        put_string(out, e.value);
        break;
      case Op::RemoveAttribute:
      case Op::Unlisten:
        out += ',';
        put_string(out, e.name);
        break;
      case Op::Insert:
        out += ',';
        // Inserting node 7 into parent 3 before node 9 ends as `,7,3,9]`: the order is id, parent,
        // before.
        put_num(out, e.parent);
        out += ',';
        put_num(out, e.before);
        break;
      case Op::Listen:
        out += ',';
        put_string(out, e.name);
        out += ',';
        put_num(out, e.flags);
        // The fifth element is there only when it has text, so a reader must accept a Listen of
        // four or five elements.
        if (!e.value.empty()) {
          out += ',';
          put_string(out, e.value);
        }
        break;
      // These need nothing beyond op and id. With no default case, a new op not handled here would
      // also go out with just those two.
      case Op::CreatePlaceholder:
      case Op::Remove:
      case Op::Clear:
      case Op::Focus:
        break;
    }
    out += ']';
  }
  out += ']';
}

}  // namespace

std::string encode_batch_json(const EditBatch& batch) {
  std::string out;
  // Only a starting size: longer names and values make the string grow.
  out.reserve(batch.size() * 24 + 16);
  put_batch(out, batch);
  return out;
}

// Used when the page has no extension: the window evaluates this as a script, so the array is read
// as a JavaScript literal, not parsed from a string.
std::string encode_batch(const EditBatch& batch) {
  std::string out = "__zelk.apply(";
  out.reserve(batch.size() * 24 + 32);
  put_batch(out, batch);
  out += ");";
  return out;
}

// Builds a glob for a file filter, whose matching heeds case: "mp3" becomes `*.[mM][pP]3`. A lone
// "*" stays as it is and matches names without a dot too.
std::string case_insensitive_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string out = "*.";
  for (char c : extension) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alpha) {
      // Upper and lower case ASCII letters differ only in bit 0x20: 'P' (0x50) becomes 'p' (0x70),
      // and clearing the bit gives 'P' again. This holds for letters only, hence the test before
      // it.
      const char lo = static_cast<char>(c | 0x20);
      const char up = static_cast<char>(lo & ~0x20);
      out += '[';
      out += lo;
      out += up;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Brackets make a wildcard stand for itself: `[*]` matches just a star.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ui::webkit
