/*
 * Reads XML held in memory as a stream of events: each call to next() consumes one tag, one block
 * of markup or one stretch of text at pos_ and returns slices of the input. A stack of open
 * element names checks the nesting, and names left on it at the end of input are an error.
 * Attributes are split out of the raw tag text only on request, and references stay unresolved
 * until xml_unescape is called on a slice. A fatal error ends the reading, while after any other
 * error the next call goes on behind the offending tag.
 */
#include "app/ingest/xml_pull.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/utf8.hpp"

namespace app {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Applied to numeric references, which could otherwise bring in characters that may not stand in a
// document: &#0; and &#xD800; are both refused.
bool is_xml_char(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Appends `plain` (character data without references) to `out`, refusing the characters that XML does not allow
// in a document: the C0 controls other than tab, line feed and carriage return, U+FFFE and U+FFFF. (Surrogates
// cannot occur: the parts are checked as UTF-8 before they are read.)
std::expected<void, std::string> append_plain(std::string_view plain, std::string& out) {
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto c = static_cast<unsigned char>(plain[i]);
    char32_t bad = 0;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      bad = c;
    } else if (c == 0xEF && i + 2 < plain.size() && static_cast<unsigned char>(plain[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(plain[i + 2]) & 0xFE) == 0xBE) {
      // U+FFFE is encoded as EF BF BE and U+FFFF as EF BF BF, so the test above masks the lowest
      // bit of the third byte to match both.
      bad = static_cast<unsigned char>(plain[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF;
    } else {
      continue;
    }
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(bad));
    return std::unexpected("character U+" + std::string(code) + " is not allowed in XML text");
  }
  // Nothing is appended until the whole slice has passed, so a refused slice leaves out unchanged.
  out.append(plain);
  return {};
}

}  // namespace

namespace {

// Calls fn(name, value) for each name="value" (or name='value') piece of a tag's attribute text; pieces that
// cannot be split that way are skipped.
template <typename Fn>
void for_each_attribute(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t name_start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '=') ++i;
    const std::string_view name = s.substr(name_start, i - name_start);
    while (i < s.size() && is_space(s[i])) ++i;
    // The index already stands on the next piece, so the loop still advances: in a b="1" the name
    // a is dropped and b is reported.
    if (i >= s.size() || s[i] != '=') continue;  // a bare name: skipped
    ++i;
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) {
      while (i < s.size() && !is_space(s[i])) ++i;
      continue;
    }
    const char quote = s[i++];
    const std::size_t close = s.find(quote, i);
    // Without a closing quote the rest cannot be split, so the scan ends; the pairs already
    // reported stand.
    if (close == std::string_view::npos) break;
    if (!name.empty()) fn(name, s.substr(i, close - i));
    i = close + 1;
  }
}

}  // namespace

// Values are the raw text between the quotes, with references unresolved. Pairs keep document
// order, duplicates included.
std::vector<XmlAttribute> XmlEvent::attributes() const {
  std::vector<XmlAttribute> out;
  for_each_attribute(text, [&](std::string_view name, std::string_view value) { out.push_back({name, value}); });
  return out;
}

// The scan does not stop at a match, so the last duplicate wins: x="1" x="2" gives 2.
std::optional<std::string_view> XmlEvent::attribute(std::string_view name) const {
  std::optional<std::string_view> found;
  for_each_attribute(text, [&](std::string_view n, std::string_view value) {
    if (n == name) found = value;
  });
  return found;
}

// The offset in the message is pos_ at the time of the call: the start of the markup when it could
// not be delimited, but just past the tag when the tag was consumed before its name was checked.
XmlEvent XmlPullReader::error(std::string message, bool fatal) {
  if (fatal) done_ = true;
  XmlEvent e;
  e.kind = XmlEventKind::Error;
  e.error = std::move(message) + " at byte " + std::to_string(pos_);
  return e;
}

XmlEvent XmlPullReader::next() {
  XmlEvent e;
  // After the end or a fatal error each further call returns a default-constructed event.
  if (done_) return e;
  if (pos_ >= text_.size()) {
    done_ = true;
    if (!open_.empty()) {
      return error("unexpected end of input: element <" + std::string(open_.back()) + "> is not closed", true);
    }
    return e;
  }

  // Text runs up to the next '<' or the end of input and is passed on raw, whitespace included.
  if (text_[pos_] != '<') {
    const std::size_t lt = text_.find('<', pos_);
    const std::size_t end = lt == std::string_view::npos ? text_.size() : lt;
    e.kind = XmlEventKind::Text;
    e.text = text_.substr(pos_, end - pos_);
    pos_ = end;
    return e;
  }

  const std::string_view rest = text_.substr(pos_);
  // The search for the closer starts after the opener, so <!--> does not close itself. For
  // <!--a--> the closer is found at 5, the text is the one character at 4, and pos_ moves on by 8.
  auto block = [&](XmlEventKind kind, std::size_t open_len, std::string_view close) -> XmlEvent {
    const std::size_t end = rest.find(close, open_len);
    if (end == std::string_view::npos) return error("unterminated markup", true);
    e.kind = kind;
    e.text = rest.substr(open_len, end - open_len);
    pos_ += end + close.size();
    return e;
  };
  // Comments and CDATA must be tested before the general "<!" case below, which would take them
  // for a doctype.
  if (rest.starts_with("<!--")) return block(XmlEventKind::Comment, 4, "-->");
  if (rest.starts_with("<![CDATA[")) return block(XmlEventKind::CData, 9, "]]>");
  if (rest.starts_with("<?")) {
    // The character after <?xml decides: <?xml-stylesheet ...?> shares the prefix but is an
    // ordinary instruction.
    const bool decl = rest.starts_with("<?xml") && rest.size() > 5 && (is_space(rest[5]) || rest[5] == '?');
    return block(decl ? XmlEventKind::Declaration : XmlEventKind::Instruction, 2, "?>");
  }
  if (rest.starts_with("<!")) {
    // A doctype may hold an internal subset in brackets, whose declarations contain '>'.
    std::size_t i = 2;
    int depth = 0;
    for (; i < rest.size(); ++i) {
      if (rest[i] == '[') ++depth;
      else if (rest[i] == ']') --depth;
      else if (rest[i] == '>' && depth <= 0) break;
    }
    if (i >= rest.size()) return error("unterminated markup", true);
    e.kind = XmlEventKind::DocType;
    e.text = rest.substr(2, i - 2);
    pos_ += i + 1;
    return e;
  }

  // Element tags. Quoted attribute values may contain '>', so the closing '>' is looked for outside quotes.
  std::size_t i = 1;
  char quote = 0;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    } else if (c == '<') {
      return error("'<' inside a tag", true);
    }
  }
  if (i >= rest.size()) return error("unterminated tag", true);
  std::string_view inner = rest.substr(1, i - 1);
  // Moving past the tag before its name is checked is what makes the errors below recoverable; the
  // next call would otherwise meet the same tag again.
  pos_ += i + 1;

  if (inner.starts_with('/')) {
    const std::string_view name = trim_right(inner.substr(1));
    if (name.empty()) return error("end tag without a name", false);
    if (open_.empty()) return error("unexpected end tag </" + std::string(name) + ">", false);
    // The stack is left as it is, so in <a></b></a> the stray </b> is reported and </a> still
    // closes a.
    if (open_.back() != name) {
      return error("mismatched end tag: expected </" + std::string(open_.back()) + ">, found </" +
                       std::string(name) + ">",
                   false);
    }
    open_.pop_back();
    e.kind = XmlEventKind::End;
    e.name = name;
    return e;
  }

  // An empty element is never pushed on the stack and no End event follows it, so callers have to
  // treat Empty as a start and an end in one.
  bool empty = false;
  if (inner.ends_with('/')) {
    empty = true;
    inner.remove_suffix(1);
  }
  std::size_t n = 0;
  while (n < inner.size() && !is_space(inner[n])) ++n;
  const std::string_view name = inner.substr(0, n);
  if (name.empty()) return error("tag without a name", false);
  e.kind = empty ? XmlEventKind::Empty : XmlEventKind::Start;
  e.name = name;
  e.text = inner.substr(n);
  if (!empty) open_.push_back(name);
  return e;
}

// Decodes piece by piece: for a&lt;b it appends a, then '<', and resumes after the semicolon with
// b. Output is added to what out already holds, and on failure the pieces decoded before the bad
// one remain there.
std::expected<void, std::string> xml_unescape(std::string_view raw, std::string& out) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) return append_plain(raw.substr(i), out);
    if (auto ok = append_plain(raw.substr(i, amp - i), out); !ok) return ok;
    const std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) {
      return std::unexpected("unterminated entity reference '" + std::string(raw.substr(amp, 12)) + "'");
    }
    const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.starts_with('#')) {
      const bool hex = ref.size() > 1 && ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // All digits must be consumed, so &#12a; is refused, as is a number too large for 32 bits.
      // &#x41; parses as hexadecimal and yields A; the x has to be lower case.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !is_xml_char(cp)) {
        return std::unexpected("invalid character reference '&" + std::string(ref) + ";'");
      }
      engine::utf8::append(out, cp);
    } else {
      return std::unexpected("unknown entity reference '&" + std::string(ref) + ";'");
    }
    i = semi + 1;
  }
  return {};
}

}  // namespace app
