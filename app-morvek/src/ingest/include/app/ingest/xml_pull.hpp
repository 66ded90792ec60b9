#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A small pull reader for the XML parts of a DOCX package. It is ours rather than libxml2's xmlTextReader because
// the DOCX reader needs things libxml2 does not give: text is unescaped only where a caller asks (a bad entity
// outside a run's text must not fail the read), attribute values stay raw, comments are not validated, and after a
// recoverable error (a mismatched end tag) the reader goes on with the next event, so header and notes parts can
// skip their faults. It also does no allocation per event, which keeps large documents fast.
namespace app {

enum class XmlEventKind {
  Start,        // <name attr="v">
  End,          // </name>
  Empty,        // <name attr="v"/>
  Text,         // raw character data between tags (not unescaped)
  CData,        // <![CDATA[...]]>
  Comment,      // <!--...-->
  Declaration,  // <?xml ...?>
  Instruction,  // <?target ...?>
  DocType,      // <!DOCTYPE ...>
  Error,        // `error` holds the message; the reader goes on after it, or reports Eof when it cannot
  Eof,
};

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // raw, entity references left as written
};

// One event; the views point into the reader's input and stay valid as long as that text does.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Eof;
  std::string_view name;  // qualified name of Start, End and Empty
  std::string_view text;  // raw content of Text, CData, Comment, ...; the attribute text of Start and Empty
  std::string error;

  // The attributes of a Start or Empty event. A piece that cannot be split into name="value" is skipped.
  [[nodiscard]] std::vector<XmlAttribute> attributes() const;
  // The raw value of the last attribute called `name`, or none.
  [[nodiscard]] std::optional<std::string_view> attribute(std::string_view name) const;
};

class XmlPullReader {
 public:
  // `text` must outlive the reader and every event it returns.
  explicit XmlPullReader(std::string_view text) : text_(text) {}

  // The next event. An end tag must match the open start tag (names compared without trailing white space);
  // an element in empty form is one Empty event.
  [[nodiscard]] XmlEvent next();

 private:
  XmlEvent error(std::string message, bool fatal);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  bool done_ = false;
};

// Character data with the five predefined entities and numeric character references resolved, appended to `out`.
// Fails with a message naming the bad reference, or the character that XML does not allow (a control character
// other than tab, line feed and carriage return, U+FFFE, U+FFFF) written as it stands.
[[nodiscard]] std::expected<void, std::string> xml_unescape(std::string_view raw, std::string& out);

}  // namespace app
