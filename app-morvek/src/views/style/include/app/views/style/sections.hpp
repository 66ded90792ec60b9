#pragma once
// The styles of the composer's sections: the scope section, the live section with the pieces placed in it (the
// source intake's line, the book run card, the book generation box, the pack card) and the preview section.
// Texts that several of them draw alike are one constant, named for what they are.

#include <cstddef>
#include <string>

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::sections {

// `on` while `is_on`, `off` otherwise, as the text an element takes: the two looks of one element (a button on
// or off, a row ticked or not) differ in length, hence in type.
template <std::size_t A, std::size_t B>
std::string either(bool is_on, const Css<A>& on, const Css<B>& off) {
  return is_on ? std::string(on) : std::string(off);
}

// ---- shared by several sections ----

// Columns of the sections' blocks, by their gap.
inline constexpr Css kColumn035 = Css("display:flex;flex-direction:column;gap:0.35rem;");
inline constexpr Css kColumn04 = Css("display:flex;flex-direction:column;gap:0.4rem;");
inline constexpr Css kColumn05 = Css("display:flex;flex-direction:column;gap:0.5rem;");
inline constexpr Css kColumn075 = Css("display:flex;flex-direction:column;gap:0.75rem;");
inline constexpr Css kColumn1 = Css("display:flex;flex-direction:column;gap:1rem;");

// Plain grey text: the event log's hint, a lesson without steps.
inline constexpr Css kMutedText = Css("color:") + color::gray600 + ";";
// A grey note line without margins: the kinds count, the rotations' hint.
inline constexpr Css kMutedLine = Css("margin:0;color:") + color::gray600 + ";font-size:13px;";

// The filled buttons with rounded corners: white text on `ground`, then the button's own `tail`.
template <std::size_t P, std::size_t G, std::size_t C, std::size_t T>
constexpr auto filled_button(const Css<P>& padding, const Css<G>& ground, const Css<C>& cursor, const Css<T>& tail) {
  return Css("padding:") + padding + ";background:" + ground + ";color:white;border:none;border-radius:6px;cursor:" +
         cursor + ";" + tail;
}

// The framed white cards of the live section: the book run card and the pack card.
inline constexpr Css kCard =
    Css("background:white;border:1px solid ") + color::gray300 + ";border-radius:6px;padding:0.75rem 1rem;";

// The item rows of both cards: a state badge (white text on the state's colour), the red line that tells why an
// item failed and the small button that makes it again.
template <std::size_t N>
constexpr auto badge(const Css<N>& ground) {
  return Css("color:white;background:") + ground +
         ";padding:0.15rem 0.5rem;border-radius:10px;font-size:12px;white-space:nowrap;";
}
inline constexpr Css kBadgeWaiting = badge(color::gray600);
inline constexpr Css kBadgeRunning = badge(color::blue);
inline constexpr Css kBadgeSaved = badge(color::green);
inline constexpr Css kBadgeFailed = badge(color::red);
inline constexpr Css kItemError =
    Css("color:") + color::red + ";font-size:12px;margin-top:0.15rem;overflow-wrap:anywhere;";
inline constexpr Css kItemAgain = Css("background:white;color:") + color::red + ";border:1px solid " + color::red +
                                  ";border-radius:4px;padding:0.15rem 0.5rem;font-size:12px;cursor:pointer;"
                                  "white-space:nowrap;";

// ---- the scope section ----

inline constexpr Css kScopeHeading = Css("font-weight:600;font-size:14px;color:") + color::gray800 + ";";
inline constexpr Css kKindGrid =
    Css("display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:0.4rem;");
inline constexpr Css kKindLabel = Css("font-size:14px;");
// The count line's alerts: no kind ticked, a single one.
inline constexpr Css kCountNote = Css("margin:0;padding:0.4rem 0.6rem;border-radius:4px;font-size:13px;");
inline constexpr Css kCountNone = kCountNote + "background:" + color::oc_red2 + ";color:" + color::danger_text + ";";
inline constexpr Css kCountOne = kCountNote + "background:" + color::oc_yellow1 + ";color:" + color::amber_dark + ";";
// The rows of the kinds grid and of the style radios: blue while ticked or chosen, white otherwise.
template <std::size_t N, std::size_t B, std::size_t G>
constexpr auto choice_row(const Css<N>& shape, const Css<B>& border, const Css<G>& ground) {
  return shape + "border:1px solid " + border + ";border-radius:4px;cursor:pointer;background:" + ground + ";";
}
inline constexpr Css kKindShape = Css("display:flex;align-items:center;gap:0.4rem;padding:0.4rem 0.6rem;");
inline constexpr Css kStyleShape = Css("display:flex;align-items:center;gap:0.5rem;padding:0.5rem 0.75rem;");
inline constexpr Css kKindRowOn = choice_row(kKindShape, color::blue, color::oc_blue0);
inline constexpr Css kKindRowOff = choice_row(kKindShape, color::gray300, Css("white"));
inline constexpr Css kStyleRowOn = choice_row(kStyleShape, color::blue, color::oc_blue0);
inline constexpr Css kStyleRowOff = choice_row(kStyleShape, color::gray300, Css("white"));
inline constexpr Css kRotationRow = Css("display:flex;align-items:center;gap:0.75rem;");
inline constexpr Css kRotationRange = Css("flex:1;accent-color:") + color::blue + ";";
inline constexpr Css kRotationValue =
    Css("font-weight:700;font-variant-numeric:tabular-nums;min-width:1em;text-align:center;");

// ---- the live section ----

inline constexpr Css kLabel =
    Css("display:block;font-weight:600;margin-top:0.4rem;margin-bottom:0.2rem;font-size:14px;");
inline constexpr Css kField = Css("display:block;width:100%;padding:0.4rem 0.6rem;border:1px solid ") +
                              color::gray400 + ";border-radius:4px;font-size:14px;box-sizing:border-box;";
inline constexpr Css kTextArea = kField + "resize:vertical;font-family:inherit;";
inline constexpr Css kTemplateSelect = kField + " flex:1;";
inline constexpr Css kTemplateRow = Css("display:flex;gap:0.5rem;align-items:center;");
inline constexpr Css kTemplateHint = Css("color:") + color::gray600 + ";font-size:13px;margin:0.25rem 0 0 0;";
// The request fields: the slug's cell takes what the two 160px cells and the gaps leave of the row, and the
// fourth cell sits under it as wide. Where the slug's cell would be narrower than its label (12rem) the cells
// wrap instead: two to a row in two equal columns (every cell then starts from 12rem and grows alike), or one to
// a row in a narrow window, each as wide as its row. The term "(12rem + 320px + 1.5rem - 100%) * 1000" is
// negative while the row holds the three and large once it does not.
inline constexpr Css kFieldRow = Css("display:flex;flex-wrap:wrap;gap:0.75rem;");
inline constexpr Css kFieldCellWide = Css("flex:1 1 max(100% - 320px - 1.5rem, 12rem);min-width:0;");
inline constexpr Css kFieldCellNarrow =
    Css("flex:1 1 clamp(160px, (12rem + 320px + 1.5rem - 100%) * 1000, 12rem);min-width:0;");
// Alone on its row while the first three share theirs, the fourth cell keeps the slug's width; the cap falls away
// once the row is too narrow for the three.
inline constexpr Css kFieldCellUnder =
    kFieldCellWide + "max-width:max(100% - 320px - 1.5rem, (12rem + 320px + 1.5rem - 100%) * 1000);";
// The lock's fieldsets: no frame of their own, a column like the section around them.
inline constexpr Css kFieldset = Css("border:none;padding:0;margin:0;min-width:0;") + kColumn075;
inline constexpr Css kPickRow = Css("display:flex;gap:0.5rem;margin-bottom:0.5rem;");
inline constexpr Css kPickButton = Css("background:") + color::gray200 + ";border:1px solid " + color::gray400 +
                                   ";border-radius:4px;font-size:13px;padding:0.3rem 0.7rem;cursor:pointer;";
inline constexpr Css kPickHint = Css("font-size:13px;color:") + color::gray600 + ";align-self:center;";
inline constexpr Css kSourceStrip =
    Css("display:flex;justify-content:space-between;align-items:center;gap:0.5rem;font-size:13px;color:") +
    color::oc_blue9 + ";background:" + color::oc_blue0 + ";border:1px solid " + color::oc_blue2 +
    ";border-radius:6px;padding:0.4rem 0.6rem;margin-bottom:0.5rem;";
// The loaded file's name: a name longer than the strip breaks anywhere rather than push the button out.
inline constexpr Css kSourceStripName = Css("font-weight:700;min-width:0;overflow-wrap:anywhere;");
inline constexpr Css kClearFile = Css("background:") + color::red +
                                  ";color:white;border:none;border-radius:4px;font-size:12px;font-weight:700;"
                                  "padding:0.25rem 0.6rem;cursor:pointer;flex-shrink:0;";
inline constexpr Css kGenerateRow = Css("display:flex;gap:0.75rem;align-items:center;flex-wrap:wrap;");
inline constexpr Css kGenerateTail = Css("font-size:15px;font-weight:600;align-self:flex-start;");
inline constexpr Css kGenerateOn = filled_button(Css("0.65rem 1.6rem"), color::blue, Css("pointer"), kGenerateTail);
inline constexpr Css kGenerateOff =
    filled_button(Css("0.65rem 1.6rem"), color::gray600, Css("not-allowed"), kGenerateTail);
// The status line, in the colour of the daemon's state. Its text is the daemon's (a step title, an error with the
// lines of its standard error): its lines are kept, and a word longer than the line breaks.
template <std::size_t N>
constexpr auto status_line(const Css<N>& tone) {
  return Css("padding:0.5rem 0.75rem;background:") + color::gray100 + ";border-left:4px solid " + tone +
         ";color:" + tone + ";font-weight:600;border-radius:4px;white-space:pre-line;overflow-wrap:anywhere;";
}
inline constexpr Css kStatusStarting = status_line(color::gray600);
inline constexpr Css kStatusProgress = status_line(color::blue);
inline constexpr Css kStatusDone = status_line(color::green);
inline constexpr Css kStatusFailed = status_line(color::red);
// The event log: dark, in the machine's code font (between the two pieces).
inline constexpr Css kEventLogBeforeFont = Css("max-height:200px;overflow-y:auto;background:") + color::gray900 +
                                           ";color:" + color::gray200 +
                                           ";border-radius:4px;padding:0.5rem 0.75rem;font-family:";
inline constexpr Css kEventLogAfterFont = Css(";font-size:12px;");
// A line names files and carries readers' errors: one longer than the box wraps instead of scrolling sideways.
inline constexpr Css kEventRow = Css("padding:0.1rem 0;overflow-wrap:anywhere;");

// The line under the source field: a read under way, a read that failed.
// Both name the file, which may be longer than the line.
inline constexpr Css kSourceReading =
    Css("margin:0.35rem 0 0 0;font-size:13px;overflow-wrap:anywhere;color:") + color::gray600 + ";";
inline constexpr Css kSourceFailed =
    Css("margin:0.35rem 0 0 0;padding:0.4rem 0.6rem;font-size:13px;overflow-wrap:anywhere;color:") + color::red +
    ";background:" + color::oc_red0 + ";border:1px solid " + color::danger_border + ";border-radius:4px;";

// ---- the book run card and the book generation box ----

inline constexpr Css kRunHeader =
    Css("display:flex;align-items:center;gap:0.5rem;font-weight:600;font-size:14px;color:") + color::gray900 + ";";
inline constexpr Css kRunState = Css("flex:1;");
template <std::size_t N, std::size_t C>
constexpr auto run_button(const Css<N>& ground, const Css<C>& cursor) {
  return Css("background:") + ground +
         ";color:white;border:none;border-radius:4px;padding:0.35rem 0.8rem;font-size:13px;font-weight:600;"
         "white-space:nowrap;" +
         cursor;
}
inline constexpr Css kRunResume = run_button(color::blue, Css("cursor:pointer;"));
inline constexpr Css kRunResumeOff = run_button(color::blue, Css("cursor:not-allowed;opacity:0.6;"));
inline constexpr Css kRunCancel = run_button(color::red, Css("cursor:pointer;")) + "margin-left:0.5rem;";
inline constexpr Css kRunNotice = Css("margin:0.5rem 0 0 0;padding:0.4rem 0.6rem;background:") + color::rose25 +
                                  ";border-radius:4px;color:" + color::red + ";font-size:13px;";
inline constexpr Css kRunResultsHead = Css("margin:0.75rem 0 0.4rem 0;font-size:13px;color:") + color::gray700 + ";";
inline constexpr Css kRunRow =
    Css("display:flex;justify-content:space-between;align-items:center;gap:0.75rem;background:") + color::gray100 +
    ";border-radius:4px;padding:0.45rem 0.65rem;font-size:13px;";
inline constexpr Css kRunRowLeft = Css("min-width:0;");
inline constexpr Css kRunRowTitle = Css("font-weight:500;overflow-wrap:anywhere;color:") + color::gray900 + ";";
inline constexpr Css kRunRowRight = Css("display:flex;align-items:center;gap:0.4rem;flex-shrink:0;");
// The book generation box: an alert with a bar on its left.
template <std::size_t G, std::size_t B, std::size_t T>
constexpr auto book_box(const Css<G>& ground, const Css<B>& bar, const Css<T>& text) {
  return Css("padding:0.6rem 0.85rem;border-radius:4px;font-size:14px;background:") + ground +
         ";border-left:4px solid " + bar + ";color:" + text + ";";
}
inline constexpr Css kBookErrored = book_box(color::danger_bg, color::red, color::danger_text_dark);
inline constexpr Css kBookGenerating = book_box(color::warning_bg, color::yellow, color::warning_text_old);

// ---- the pack card ----

inline constexpr Css kPackHeader =
    Css("display:flex;flex-wrap:wrap;align-items:baseline;justify-content:space-between;gap:0.5rem;");
inline constexpr Css kPackTitle =
    Css("font-weight:600;font-size:14px;color:") + color::gray900 + ";overflow-wrap:anywhere;";
inline constexpr Css kPackTally = Css("color:") + color::gray600 + ";font-size:13px;white-space:nowrap;";
inline constexpr Css kPackConfirm =
    Css("display:flex;align-items:center;gap:0.35rem;margin-top:0.6rem;padding:0.45rem 0.65rem;background:") +
    color::warning_bg + ";color:" + color::warning_text_old + ";border-radius:4px;font-size:13px;cursor:pointer;";
inline constexpr Css kPackRetryRow = Css("display:flex;justify-content:flex-end;margin-top:0.6rem;");
inline constexpr Css kPackRetryAll = Css("background:") + color::red +
                                     ";color:white;border:none;border-radius:4px;padding:0.4rem 0.9rem;"
                                     "font-size:13px;font-weight:600;cursor:pointer;";
// The notes under the card's head: blue while the pack is made, grey while another generation runs.
inline constexpr Css kPackRunning = Css("margin:0.6rem 0 0 0;color:") + color::blue + ";font-size:13px;";
inline constexpr Css kPackBusy = Css("margin:0.6rem 0 0 0;color:") + color::gray600 + ";font-size:13px;";
inline constexpr Css kPackItem = Css("display:flex;align-items:center;gap:0.6rem;border-top:1px solid ") +
                                 color::oc_gray1 + ";padding:0.45rem 0;font-size:13px;";
inline constexpr Css kPackItemOrder = Css("color:") + color::gray600 + ";min-width:1.8rem;";
inline constexpr Css kPackItemMain = Css("flex:1;min-width:0;");
inline constexpr Css kPackItemTitle = Css("color:") + color::gray900 + ";overflow-wrap:anywhere;";
inline constexpr Css kPackItems = Css("margin-top:0.6rem;");

// ---- the preview section ----

// The step buttons: blue while they lead somewhere, grey and inert otherwise ("← Quay lại" always).
inline constexpr Css kStepOn =
    filled_button(Css("0.55rem 1.2rem"), color::blue, Css("pointer"), Css("font-weight:600;"));
inline constexpr Css kStepOff =
    filled_button(Css("0.55rem 1.2rem"), color::gray500, Css("not-allowed"), Css("font-weight:600;"));
inline constexpr Css kPreviewLocked = Css("color:") + color::rose_text + ";padding:2rem;margin:0;";
inline constexpr Css kPreviewEmpty = Css("color:") + color::gray600 + ";text-align:center;padding:2rem;margin:0;";
inline constexpr Css kRegenerateRow = Css("display:flex;justify-content:flex-end;margin-bottom:0.75rem;");
inline constexpr Css kRegenerate =
    filled_button(Css("0.45rem 1rem"), color::red, Css("pointer"), Css("font-size:14px;font-weight:700;"));
inline constexpr Css kStepNav = Css("display:flex;justify-content:space-between;align-items:center;margin-top:1.5rem;"
                                    "padding-top:1rem;border-top:1px solid ") +
                                color::gray300 + ";";

}  // namespace app::style::sections
