/*
 * Turns the bytes of a DOCX package into paragraphs, tables, list items, header and footer parts,
 * and notes. The body goes through a strict event loop that fails on a reader error; its
 * paragraphs then gain heading levels from the styles part and list labels from the numbering
 * part. Headers, footers and notes share a simpler state machine that steps over reader errors.
 * The body loop sets bold and italic on start tags, not on empty elements, so a package with empty
 * switches has to pass through normalize_docx_package before it is read for them to count.
 */
#include "app/ingest/docx_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "engine/utf8.hpp"
#include "app/ingest/xml_pull.hpp"
#include "app/ingest/zip_package.hpp"

namespace app {

namespace {

DocxReadError xml_error(std::string text) { return {DocxReadError::Kind::Xml, std::move(text)}; }

// Elements whose content repeats text that the document also holds elsewhere: the fallback form of a text box or
// drawing for readers that do not know the preferred form (Word writes both, with the same paragraphs), and the
// old place of a tracked move, whose text is also at its new place.
bool is_second_copy(std::string_view name) { return name == "mc:Fallback" || name == "w:moveFrom"; }

// Strips these four ASCII characters from both ends and returns a view into the caller's text,
// which must outlive it. Blank input gives an empty view.
std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal signed 64-bit attribute value (an optional sign, digits, nothing else), or none.
std::optional<std::int64_t> decimal_attribute(const XmlEvent& event, std::string_view name) {
  auto value = event.attribute(name);
  if (!value || value->empty()) return std::nullopt;
  std::string_view digits = *value;
  // std::from_chars takes a minus sign but not a plus, so the plus is removed first.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // An overflow or a missing digit sets `ec`, and a trailing character leaves `end` short: "12a"
  // stops after "12" and gives none, not 12.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return out;
}

// Appends the unescaped text of a run; the one place where character data is unescaped.
std::expected<void, DocxReadError> append_run_text(std::string_view raw, DocxRun& run) {
  // xml_unescape appends, so the text of a run with several w:t elements, or with a comment inside
  // one, joins up in document order.
  auto r = xml_unescape(raw, run.text);
  if (!r) return std::unexpected(xml_error(std::move(r.error())));
  return {};
}

// Paragraphs and plain runs of a header, footer or notes part. Reading errors are skipped event by event; only a
// bad reference in a run's text fails the part.
struct PlainParagraphs {
  std::optional<DocxParagraph> paragraph;
  std::optional<DocxRun> run;
  // True between w:t tags. Character data elsewhere, such as indentation between elements, is
  // dropped without being unescaped.
  bool in_text = false;
  int skipped = 0;  // depth inside an element whose content is a second copy (is_second_copy)

  // Handles one event; returns the finished paragraph when `event` closed one.
  std::expected<std::optional<DocxParagraph>, DocxReadError> on(const XmlEvent& event) {
    // Nested elements are counted so that the matching end tag is the one that stops the skipping:
    // <mc:Fallback><w:p></w:p></mc:Fallback> takes the depth through 1, 2, 1, 0. Empty elements
    // leave it unchanged.
    if (skipped > 0) {
      if (event.kind == XmlEventKind::Start) ++skipped;
      else if (event.kind == XmlEventKind::End) --skipped;
      return std::optional<DocxParagraph>();
    }
    switch (event.kind) {
      case XmlEventKind::Start:
        if (is_second_copy(event.name)) skipped = 1;
        else if (event.name == "w:p") paragraph.emplace();
        else if (event.name == "w:r") run.emplace();
        else if (event.name == "w:t") in_text = true;
        break;
      case XmlEventKind::End:
        if (event.name == "w:p") {
          // Moving from an optional leaves it engaged, so the reset below is needed; without it a
          // later run would attach to an emptied paragraph. With no paragraph open, `done` is
          // empty and the caller sees nothing finished.
          std::optional<DocxParagraph> done = std::move(paragraph);
          paragraph.reset();
          return done;
        }
        if (event.name == "w:r") {
          // A run that closes outside a paragraph has nowhere to go and is dropped.
          if (run && paragraph) paragraph->runs.push_back(std::move(*run));
          run.reset();
        } else if (event.name == "w:t") {
          in_text = false;
        }
        break;
      case XmlEventKind::Text:
        if (in_text && run) {
          auto r = append_run_text(event.text, *run);
          if (!r) return std::unexpected(std::move(r.error()));
        }
        break;
      // Error events end up here too, which is how a part with faulty markup goes on being read.
      default:
        break;
    }
    return std::optional<DocxParagraph>();
  }
};

}  // namespace

// Compares the name with ASCII letters lower-cased and spaces removed. "Heading 2" becomes
// "heading2", whose eighth character gives 2; "Heading 10" has nine characters left and "heading7"
// is out of range, so both give 0, meaning no heading.
int heading_level_of_style(std::string_view style) {
  std::string v;
  for (char c : trim(style)) {
    if (c == ' ') continue;
    v += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (v == "title") return 1;
  if (v.size() == 8 && v.starts_with("heading") && v[7] >= '1' && v[7] <= '6') return v[7] - '0';
  return 0;
}

// Maps paragraph style ids to heading levels by the style's name: id "u1" with the name "heading
// 2" gives {"u1": 2}. Reader errors match no branch and are passed over, so a damaged part still
// yields the styles that could be read.
std::map<std::string, int, std::less<>> parse_docx_heading_styles(std::string_view xml) {
  std::map<std::string, int, std::less<>> levels;
  std::optional<std::string> open_style;  // id of the paragraph style being read
  XmlPullReader reader(xml);
  for (XmlEvent e = reader.next(); e.kind != XmlEventKind::Eof; e = reader.next()) {
    if (e.kind == XmlEventKind::Start && e.name == "w:style") {
      // Cleared before the checks, so that the name of a character or table style is not credited
      // to an earlier paragraph style.
      open_style.reset();
      auto type = e.attribute("w:type");
      auto id = e.attribute("w:styleId");
      if (type && *type == "paragraph" && id) open_style = std::string(*id);
    } else if (e.kind == XmlEventKind::End && e.name == "w:style") {
      open_style.reset();
    } else if ((e.kind == XmlEventKind::Empty || e.kind == XmlEventKind::Start) && e.name == "w:name" &&
               open_style) {
      if (auto name = e.attribute("w:val")) {
        // Level 0 is not stored, so a failed lookup means "not a heading". If an id occurs twice,
        // the later heading name wins.
        if (const int level = heading_level_of_style(*name); level > 0) levels[*open_style] = level;
      }
    }
  }
  return levels;
}

// Puts a prefix for the kind of failure before the detail; a kind without a case of its own gives
// the bare detail.
std::string DocxReadError::text() const {
  switch (kind) {
    case Kind::Io: return "IO error: " + detail;
    case Kind::Zip: return "ZIP error: " + detail;
    case Kind::Xml: return "XML parsing error: " + detail;
    case Kind::FileNotFound: return "Required file not found in DOCX: " + detail;
  }
  return detail;
}

// Joins without a separator because a run boundary can fall inside a word: "Hel" and "lo" must
// give "Hello".
std::string concat_docx_text(const DocxParagraph& paragraph) {
  std::string text;
  for (const DocxRun& run : paragraph.runs) text += run.text;
  return text;
}

// Reads one part as text and translates the ZIP failure into this reader's kinds: an absent part
// is FileNotFound, a refused or oversized one is Zip, and damaged data or bad UTF-8 is Io.
std::expected<std::string, DocxReadError> read_zip_entry_string(ZipArchive& archive, std::string_view name) {
  auto data = archive.read(name);
  if (!data) {
    switch (data.error().failure) {
      case ZipReadFailure::Missing:
        return std::unexpected(DocxReadError{DocxReadError::Kind::FileNotFound, std::string(name)});
      case ZipReadFailure::Refused:
        return std::unexpected(
            DocxReadError{DocxReadError::Kind::Zip, std::string(name) + ": " + data.error().message});
      case ZipReadFailure::TooLarge:
        return std::unexpected(DocxReadError{DocxReadError::Kind::Zip, data.error().message});
      case ZipReadFailure::Unreadable:
        return std::unexpected(
            DocxReadError{DocxReadError::Kind::Io, std::string(name) + ": " + data.error().message});
    }
  }
  // Checked here once, so the parsers that receive this string can assume valid UTF-8.
  if (auto bad = engine::utf8::first_invalid(*data)) {
    return std::unexpected(DocxReadError{DocxReadError::Kind::Io, std::string(name) +
                                                                       ": stream did not contain valid UTF-8 (byte " +
                                                                       std::to_string(*bad) + ")"});
  }
  return std::move(*data);
}

// Builds the body in one pass, moving each record into its parent when its end tag arrives. The
// results own their strings, so `xml` need not outlive the call. Records still open at the end of
// the input are not returned.
std::expected<DocxBody, DocxReadError> parse_docx_body(std::string_view xml) {
  DocxBody body;
  std::optional<DocxParagraph> paragraph;
  std::optional<DocxRun> run;
  std::optional<DocxTable> table;
  std::optional<DocxRow> row;
  std::optional<DocxCell> cell;
  bool in_text = false;
  // Decides where a finished run goes: to the open cell while a table is open, otherwise to the
  // open paragraph.
  bool in_table = false;
  // w:ilvl and w:numId count only inside w:numPr.
  bool in_numpr = false;
  int in_ppr_change = 0;  // inside w:pPrChange: the properties a tracked change replaced, not the current ones
  int skipped = 0;        // depth inside an element whose content is a second copy of text read elsewhere
  // A text box holds whole paragraphs inside a run of its anchor paragraph: the anchor paragraph and run wait
  // here while the box's own are read, and go on afterwards.
  std::vector<DocxParagraph> outer_paragraphs;
  std::vector<DocxRun> outer_runs;
  // Likewise a table inside a table cell: the outer table, its open row and cell wait until the inner one ends.
  struct OpenTable {
    DocxTable table;
    std::optional<DocxRow> row;
    std::optional<DocxCell> cell;
  };
  // Bounded by kMaxNesting, as are the two stacks for paragraphs and runs.
  std::vector<OpenTable> outer_tables;
  // Real documents nest boxes and tables a few levels deep; past this depth an open record is replaced as
  // before, so that a hostile part cannot make the waiting records cost many times its own size.
  constexpr std::size_t kMaxNesting = 32;

  XmlPullReader reader(xml);
  for (;;) {
    XmlEvent event = reader.next();
    // Eof and Error must get past this check even while skipping: swallowing Eof would loop
    // forever, and swallowing Error would hide malformed markup inside the skipped element.
    if (skipped > 0 && event.kind != XmlEventKind::Eof && event.kind != XmlEventKind::Error) {
      if (event.kind == XmlEventKind::Start) ++skipped;
      else if (event.kind == XmlEventKind::End) --skipped;
      continue;
    }
    switch (event.kind) {
      case XmlEventKind::Eof:
        return body;
      case XmlEventKind::Error:
        return std::unexpected(xml_error(std::move(event.error)));
      case XmlEventKind::Text:
        if (in_text && run) {
          auto r = append_run_text(event.text, *run);
          if (!r) return std::unexpected(std::move(r.error()));
        }
        break;
      case XmlEventKind::Empty:
        // Paragraph styles are empty elements; they give a body paragraph its heading level.
        if (event.name == "w:pStyle" && paragraph && !in_table && in_ppr_change == 0) {
          auto value = event.attribute("w:val");
          // Accepts the attribute without its namespace prefix as well.
          if (!value) value = event.attribute("val");
          if (value) {
            paragraph->style = std::string(*value);
            // Works when the id itself is an English name, such as "Heading2". Other ids get 0
            // here, and the stored style lets read_docx_document look them up in the styles part.
            paragraph->heading_level = heading_level_of_style(*value);
          }
        } else if (in_numpr && paragraph && event.name == "w:ilvl") {
          // A level that is not a number from 0 to 8 is ignored, and the paragraph keeps the level
          // it had.
          if (auto level = decimal_attribute(event, "w:val"); level && *level >= 0 && *level <= 8) {
            paragraph->list_level = static_cast<int>(*level);
          }
        } else if (in_numpr && paragraph && event.name == "w:numId") {
          paragraph->num_id = decimal_attribute(event, "w:val");
        }
        break;
      case XmlEventKind::Start: {
        const std::string_view name = event.name;
        if (is_second_copy(name)) {
          skipped = 1;
        } else if (name == "w:p") {
          // Inside a table a w:p opens no body paragraph; it makes sure there is a cell to receive
          // the runs.
          if (!in_table) {
            if (paragraph && outer_paragraphs.size() < kMaxNesting) {
              outer_paragraphs.push_back(std::move(*paragraph));
            }
            paragraph.emplace();
          } else if (!cell) {
            cell.emplace();
          }
        } else if (name == "w:r") {
          if (run && outer_runs.size() < kMaxNesting) {
            outer_runs.push_back(std::move(*run));
            // The inner run starts outside any w:t, so the outer run's text state must not carry
            // over to it.
            in_text = false;
          }
          run.emplace();
        } else if (name == "w:t") {
          in_text = true;
        } else if (name == "w:b") {
          // Reached for <w:b>, not for <w:b/>, which arrives as an Empty event and is ignored
          // there. normalize_docx_package rewrites the bare empty form into a start and end pair
          // for this reason.
          if (run) run->bold = true;
        } else if (name == "w:i") {
          if (run) run->italic = true;
        } else if (name == "w:numPr") {
          if (paragraph) paragraph->numbered = true;
          in_numpr = true;
        } else if (name == "w:tbl") {
          if (table && outer_tables.size() < kMaxNesting) {
            outer_tables.push_back({std::move(*table), std::move(row), std::move(cell)});
            // The moved-from optionals are still engaged. Without these resets the inner table
            // would begin with a leftover row and cell.
            row.reset();
            cell.reset();
          }
          table.emplace();
          in_table = true;
        } else if (name == "w:tr") {
          row.emplace();
        } else if (name == "w:tc") {
          cell.emplace();
        } else if (name == "w:pPrChange") {
          ++in_ppr_change;
        } else if (name == "w:pStyle" && paragraph && !in_table && in_ppr_change == 0) {
          auto value = event.attribute("w:val");
          if (!value) value = event.attribute("val");
          if (value) {
            paragraph->style = std::string(*value);
            paragraph->heading_level = heading_level_of_style(*value);
          }
        }
        break;
      }
      case XmlEventKind::End: {
        const std::string_view name = event.name;
        if (name == "w:p") {
          if (!in_table && paragraph) {
            // A paragraph is stored when it closes, so the paragraphs of a text box come before
            // the paragraph that anchors the box.
            body.paragraphs.push_back(std::move(*paragraph));
            if (outer_paragraphs.empty()) {
              paragraph.reset();
            } else {
              *paragraph = std::move(outer_paragraphs.back());
              outer_paragraphs.pop_back();
            }
          }
        } else if (name == "w:r") {
          if (run) {
            if (!in_table) {
              if (paragraph) paragraph->runs.push_back(std::move(*run));
            } else if (cell) {
              // The cell's paragraph is created with its first run, so a cell without runs stays
              // empty.
              if (cell->empty()) cell->emplace_back();
              cell->back().runs.push_back(std::move(*run));
            }
            // Every run start opens a run, so one is open here whenever an outer run waits.
            if (outer_runs.empty()) {
              run.reset();
            } else {
              *run = std::move(outer_runs.back());
              outer_runs.pop_back();
            }
          }
        } else if (name == "w:t") {
          in_text = false;
        } else if (name == "w:numPr") {
          in_numpr = false;
        } else if (name == "w:pPrChange") {
          // Cannot drop below zero: an unmatched end tag is an Error event, which has already
          // ended the parse.
          --in_ppr_change;
        } else if (name == "w:tc") {
          // A cell closed with no row open is dropped, as is a row closed with no table open.
          if (cell && row) row->push_back(std::move(*cell));
          cell.reset();
        } else if (name == "w:tr") {
          if (row && table) table->rows.push_back(std::move(*row));
          row.reset();
        } else if (name == "w:tbl") {
          // Stored on closing, so a nested table comes before the table that contains it.
          if (table) body.tables.push_back(std::move(*table));
          if (outer_tables.empty()) {
            table.reset();
            // Cleared only when the outermost table ends; after an inner one, the runs still
            // belong to the outer cell.
            in_table = false;
          } else {
            OpenTable& outer = outer_tables.back();
            *table = std::move(outer.table);
            row = std::move(outer.row);
            cell = std::move(outer.cell);
            outer_tables.pop_back();
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

// Makes one item per numbered paragraph and works out its label by counting. With a start of 1 on
// both levels, items at levels 0, 1, 1, 0, 1 of one instance get "1", "1", "2", "2", "1".
std::vector<DocxListItem> build_list_items(std::span<const DocxParagraph> paragraphs,
                                           const DocxNumbering& numbering) {
  std::vector<DocxListItem> items;
  std::map<std::int64_t, std::array<std::int64_t, 9>> counters;  // items seen per instance and level
  for (const DocxParagraph& p : paragraphs) {
    if (!p.numbered) continue;
    // The clamp keeps the level a valid index into the nine counters. The item starts out
    // unordered with no label.
    DocxListItem item{concat_docx_text(p), std::clamp(p.list_level, 0, 8), false, {}};
    const DocxNumbering::Level* level = nullptr;
    if (p.num_id) {
      if (auto inst = numbering.instances.find(*p.num_id); inst != numbering.instances.end()) {
        if (auto lvl = inst->second.find(item.level); lvl != inst->second.end()) level = &lvl->second;
      }
    }
    // A missing definition, an empty format, "bullet" and "none" leave the item unordered, and
    // such items do not advance any counter.
    if (level != nullptr && !level->format.empty() && level->format != "bullet" && level->format != "none") {
      item.ordered = true;
      // `level` is set only when num_id has a value, so the dereference is valid. A new array
      // starts with all counters at zero.
      auto& count = counters.try_emplace(*p.num_id).first->second;
      const std::int64_t n = ++count[static_cast<std::size_t>(item.level)];
      // An item restarts the numbering of the levels below it: after another level 0 item, the
      // next level 1 item begins at its start value again.
      for (std::size_t deeper = static_cast<std::size_t>(item.level) + 1; deeper < count.size(); ++deeper) {
        count[deeper] = 0;
      }
      // The first item has n = 1 and gets the start value itself: a start of 5 gives "5", then
      // "6". The label is a decimal number whatever the ordered format is.
      item.label = std::to_string(level->start + n - 1);
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Gives each numbering instance a copy of the levels of the abstract definition it names. Reader
// errors are skipped, so a damaged part gives what could be read.
DocxNumbering parse_docx_numbering(std::string_view xml) {
  // Abstract definitions and the instances that refer to them by id are collected apart, then joined.
  std::map<std::int64_t, std::map<int, DocxNumbering::Level>> abstract;
  std::map<std::int64_t, std::int64_t> instance_to_abstract;
  // Marks "none open". Zero or -1 would not do, because decimal_attribute can return them as real
  // ids.
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
  std::int64_t open_abstract = kNone, open_instance = kNone;
  int open_level = -1;

  XmlPullReader reader(xml);
  for (XmlEvent e = reader.next(); e.kind != XmlEventKind::Eof; e = reader.next()) {
    const bool start = e.kind == XmlEventKind::Start, empty = e.kind == XmlEventKind::Empty;
    const bool in_level = open_abstract != kNone && open_level >= 0;
    if (start && e.name == "w:abstractNum") {
      // An unreadable id counts as no definition, so the levels inside it are ignored.
      open_abstract = decimal_attribute(e, "w:abstractNumId").value_or(kNone);
    } else if (start && e.name == "w:num") {
      open_instance = decimal_attribute(e, "w:numId").value_or(kNone);
    } else if (start && e.name == "w:lvl" && open_abstract != kNone) {
      // This branch needs an open abstract definition, so a w:lvl inside a w:num is ignored.
      const std::int64_t ilvl = decimal_attribute(e, "w:ilvl").value_or(-1);
      open_level = ilvl >= 0 && ilvl <= 8 ? static_cast<int>(ilvl) : -1;
    } else if ((start || empty) && e.name == "w:numFmt" && in_level) {
      // The map entry is created on first use; a level with neither a format nor a start gets no
      // entry.
      if (auto v = e.attribute("w:val")) abstract[open_abstract][open_level].format = std::string(*v);
    } else if ((start || empty) && e.name == "w:start" && in_level) {
      if (auto v = decimal_attribute(e, "w:val")) abstract[open_abstract][open_level].start = *v;
    } else if ((start || empty) && e.name == "w:abstractNumId" && open_instance != kNone) {
      if (auto v = decimal_attribute(e, "w:val")) instance_to_abstract[open_instance] = *v;
    } else if (e.kind == XmlEventKind::End) {
      if (e.name == "w:abstractNum") {
        open_abstract = kNone;
        open_level = -1;
      } else if (e.name == "w:num") {
        open_instance = kNone;
      } else if (e.name == "w:lvl") {
        open_level = -1;
      }
    }
  }
  DocxNumbering numbering;
  for (const auto& [instance, abstract_id] : instance_to_abstract) {
    // Several instances may name the same definition; each has its own copy and is counted
    // separately. An instance whose definition was not found is left out, and its items come out
    // unordered.
    if (auto a = abstract.find(abstract_id); a != abstract.end()) numbering.instances[instance] = a->second;
  }
  return numbering;
}

std::expected<void, DocxReadError> parse_docx_part(std::string_view xml, DocxPart& part) {
  PlainParagraphs state;
  XmlPullReader reader(xml);
  for (XmlEvent event = reader.next(); event.kind != XmlEventKind::Eof; event = reader.next()) {
    // The result has two layers: an error when a run's text could not be unescaped, otherwise an
    // optional that is empty unless this event closed a paragraph.
    auto done = state.on(event);
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) part.paragraphs.push_back(std::move(**done));
  }
  return {};
}

// Appends the notes of one part to `notes`. The note tags are handled here and everything between
// them goes to PlainParagraphs, whose finished paragraphs join the open note.
std::expected<void, DocxReadError> parse_docx_notes(std::string_view xml, std::vector<DocxNote>& notes,
                                                   DocxNoteKind kind) {
  PlainParagraphs state;
  std::optional<DocxNote> note;
  XmlPullReader reader(xml);
  for (XmlEvent event = reader.next(); event.kind != XmlEventKind::Eof; event = reader.next()) {
    const bool note_tag = event.name == "w:footnote" || event.name == "w:endnote";
    if (event.kind == XmlEventKind::Start && note_tag) {
      note.emplace();
      note->kind = kind;
      if (auto id = event.attribute("w:id")) note->id = std::string(*id);
      continue;
    }
    if (event.kind == XmlEventKind::End && note_tag) {
      // Word uses these ids for the separator lines above the notes, which are not notes of the
      // text.
      if (note && note->id != "0" && note->id != "-1") notes.push_back(std::move(*note));
      note.reset();
      continue;
    }
    auto done = state.on(event);
    if (!done) return std::unexpected(std::move(done.error()));
    // A paragraph that closes outside any note is dropped.
    if (*done && note) note->paragraphs.push_back(std::move(**done));
  }
  return {};
}

// Rewrites bare bold and italic switches in the body as start and end pairs, the form
// parse_docx_body acts on. On any failure it returns an unchanged copy of the input, so it has no
// error to report, and an unreadable package shows its fault when it is read.
std::vector<std::byte> normalize_docx_package(std::span<const std::byte> bytes) {
  auto copy = [&] { return std::vector<std::byte>(bytes.begin(), bytes.end()); };
  auto archive = ZipArchive::open(bytes);
  if (!archive) return copy();
  // Only the body's switches are rewritten, so only the body is inflated: images and the other parts are copied
  // compressed, and a package of any size costs memory in proportion to its body.
  auto document = archive->read("word/document.xml");
  if (!document || engine::utf8::first_invalid(*document)) return copy();
  std::string& xml = *document;
  // Matched literally, so a switch with attributes, such as <w:b w:val="0"/>, is left alone; it
  // stays an Empty event and does not turn bold on.
  static constexpr std::pair<std::string_view, std::string_view> kSwitches[] = {
      {"<w:b/>", "<w:b></w:b>"}, {"<w:i/>", "<w:i></w:i>"}, {"<w:b />", "<w:b></w:b>"}, {"<w:i />", "<w:i></w:i>"}};
  for (const auto& [from, to] : kSwitches) {
    std::string out;
    // The position just after the last match. Zero also means "no match yet", which holds because
    // every pattern is non-empty and a match therefore moves it forward.
    std::size_t at = 0;
    for (std::size_t hit = xml.find(from); hit != std::string::npos; hit = xml.find(from, at)) {
      // Each replacement lengthens the text, by five characters for <w:b/>, so an extra eighth is
      // reserved to limit reallocation.
      if (at == 0) out.reserve(xml.size() + xml.size() / 8);
      out.append(xml, at, hit - at);
      out.append(to);
      at = hit + from.size();
    }
    // Without a match `out` is empty and must not replace `xml`.
    if (at == 0) continue;
    out.append(xml, at, std::string::npos);
    xml = std::move(out);
  }
  const ZipEntry body{"word/document.xml", std::move(xml)};
  auto written = copy_zip(*archive, std::span(&body, 1));
  if (!written) return copy();
  return std::move(*written);
}

// The package and its body must be readable. Styles, numbering, headers, footers and notes are
// optional, but once a header, footer or note part has been read, a bad reference in its run text
// fails the whole document.
std::expected<DocxDocument, DocxReadError> read_docx_document(std::span<const std::byte> bytes) {
  auto archive = ZipArchive::open(bytes);
  if (!archive) return std::unexpected(DocxReadError{DocxReadError::Kind::Zip, std::move(archive.error())});

  // Read first, so the optional parts cannot use up the archive's decompression budget before the
  // body has had its share.
  auto document_xml = read_zip_entry_string(*archive, "word/document.xml");
  if (!document_xml) return std::unexpected(std::move(document_xml.error()));
  auto body = parse_docx_body(*document_xml);
  if (!body) return std::unexpected(std::move(body.error()));

  DocxDocument doc;
  doc.paragraphs = std::move(body->paragraphs);
  doc.tables = std::move(body->tables);

  // Localised style ids ("u1", "berschrift1") become headings through the English names of their styles.
  if (auto styles = read_zip_entry_string(*archive, "word/styles.xml")) {
    const auto levels = parse_docx_heading_styles(*styles);
    for (DocxParagraph& p : doc.paragraphs) {
      // A level found from the style id itself takes precedence over the styles part.
      if (p.heading_level != 0 || p.style.empty()) continue;
      if (auto it = levels.find(p.style); it != levels.end()) p.heading_level = it->second;
    }
  }

  // List items exist only when the numbering part can be read; it gives them their order and numbers.
  if (auto numbering = read_zip_entry_string(*archive, "word/numbering.xml")) {
    doc.list_items = build_list_items(doc.paragraphs, parse_docx_numbering(*numbering));
  }

  // Looks for header1 to header3 and footer1 to footer3 by fixed name. Numbers may be missing, so
  // an index in the result need not match the number in the file name.
  for (int n = 1; n <= 3; ++n) {
    for (auto* parts : {&doc.headers, &doc.footers}) {
      const std::string name =
          std::string(parts == &doc.headers ? "word/header" : "word/footer") + std::to_string(n) + ".xml";
      auto xml = read_zip_entry_string(*archive, name);
      // Any read failure skips the part, whether it is absent, damaged, oversized or not UTF-8.
      if (!xml) continue;
      DocxPart part;
      auto parsed = parse_docx_part(*xml, part);
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      parts->push_back(std::move(part));
    }
  }

  const std::pair<const char*, DocxNoteKind> note_parts[] = {{"word/footnotes.xml", DocxNoteKind::Footnote},
                                                             {"word/endnotes.xml", DocxNoteKind::Endnote}};
  for (const auto& [name, kind] : note_parts) {
    auto xml = read_zip_entry_string(*archive, name);
    if (!xml) continue;
    // Each kind has its own list, and the kind is also stored in every note.
    auto& notes = kind == DocxNoteKind::Footnote ? doc.footnotes : doc.endnotes;
    auto parsed = parse_docx_notes(*xml, notes, kind);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
  }
  return doc;
}

}  // namespace app
