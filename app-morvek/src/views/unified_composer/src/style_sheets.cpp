/*
 * Holds the two style sheets of the composer as compile-time text and turns them into style
 * elements. Colour constants are spliced between pieces of raw CSS by join, and each result is
 * exposed as a string_view. On the first call composer_style_sheets passes both views through
 * with_machine_fonts, which swaps the full font lists for the ones font_stacks reports, and keeps
 * the finished strings for later calls. The CSS finds its elements by id and class name alone, so
 * renaming one in the markup silently drops its styling.
 */
#include "app/views/unified_composer/style_sheets.hpp"

#include <string>
#include <utility>

#include "app/common/fonts.hpp"
#include "app/views/style/colors.hpp"

namespace app {

namespace {

using style::Css;
using style::join;
namespace color = style::color;

// Each raw piece stops right where a colour goes, so a colour constant must be a complete CSS
// value: the text around it supplies the property name and the semicolon. The skeleton shimmer
// loops without a jump because of its numbers. On a 300px box the gradient tile is 600px wide, and
// positions 200% to -200% mean offsets of -600px to 600px, a travel of exactly two tiles. The
// gradient also starts and ends on the same shade, so neighbouring tiles meet without a seam.
// Change size and positions together.
constexpr auto kPolishSheetCss = join(Css(R"css(/* Composer polish: motion of the section cards, timeline rows, feedback pops, block skeletons, block entry,
   mastery dots and step frames. */
body { margin: 0; }

section[id="setup"], section[id="scope"], section[id="live"], section[id="preview"] {
  transition: box-shadow 200ms ease, transform 150ms ease;
}
section[id="setup"]:hover, section[id="scope"]:hover, section[id="live"]:hover, section[id="preview"]:hover {
  box-shadow: 0 2px 8px rgba(0, 0, 0, 0.06);
}

@keyframes event-slide-in {
  from { opacity: 0; transform: translateY(-4px); }
  to { opacity: 1; transform: translateY(0); }
}
.event-row {
  animation: event-slide-in 220ms cubic-bezier(0.16, 1, 0.3, 1) both;
  transition: background-color 150ms ease;
}
.event-row:hover { background-color: rgba(255, 255, 255, 0.06); }

@keyframes feedback-pop {
  0% { opacity: 0; transform: scale(0.9); }
  60% { transform: scale(1.04); }
  100% { opacity: 1; transform: scale(1); }
}
.feedback-correct, .feedback-wrong {
  animation: feedback-pop 280ms cubic-bezier(0.34, 1.56, 0.64, 1) both;
  transition: opacity 200ms ease;
}

@keyframes skeleton-shimmer {
  from { background-position: 200% 0; }
  to { background-position: -200% 0; }
}
.block-skeleton {
  background-image: linear-gradient(90deg, rgba(0, 0, 0, 0.05) 0%, rgba(0, 0, 0, 0.12) 50%, rgba(0, 0, 0, 0.05) 100%);
  background-size: 200% 100%;
  animation: skeleton-shimmer 1400ms ease-in-out infinite;
  border-radius: 6px;
  min-height: 4rem;
}
.block-skeleton-line {
  height: 0.85rem;
  background: rgba(0, 0, 0, 0.08);
  border-radius: 3px;
  margin: 0.4rem 0;
}
.block-skeleton-line.short { width: 30%; }
.block-skeleton-line.medium { width: 60%; }
.block-skeleton-line.long { width: 85%; }

@keyframes block-fade-in {
  from { opacity: 0; }
  to { opacity: 1; }
}
.block { animation: block-fade-in 250ms ease both; }

section button:hover {
  background-color: )css"), color::gray200, Css(R"css(;
  transition: background-color 150ms ease;
}

.mastery-row { display: flex; gap: 0.5rem; margin: 0.5rem 0 1rem 0; }
@keyframes mastery-pulse {
  0%, 100% { transform: scale(1); opacity: 1; }
  50% { transform: scale(1.18); opacity: 0.85; }
}
.mastery-dot {
  width: 14px;
  height: 14px;
  box-sizing: border-box;
  border-radius: 50%;
  border: 2px solid )css"), color::gray400, Css(R"css(;
  background: transparent;
  transition: all 200ms ease;
}
.mastery-dot.mastered { background: )css"), color::oc_green8, Css(R"css(; border-color: )css"), color::oc_green8, Css(R"css(; }
.mastery-dot.in-progress {
  background: )css"), color::oc_yellow5, Css(R"css(;
  border-color: )css"), color::oc_yellow9, Css(R"css(;
  animation: mastery-pulse 1100ms ease-in-out infinite;
}

@keyframes step-slide-in {
  from { opacity: 0; transform: translateX(20px); }
  to { opacity: 1; transform: translateX(0); }
}
.step-frame { animation: step-slide-in 280ms cubic-bezier(0.16, 1, 0.3, 1) both; }

/* A lesson's own texts may hold words longer than a line (an address, a formula written without spaces): they
   break where they must instead of running out of the page. */
.step-frame, #preview-section h2, #teacher-viewer-overlay h2, #teacher-viewer-step { overflow-wrap: anywhere; }
)css"));

}  // namespace

// The view stays valid for the whole run because the joined text has static storage. It shows the
// sheet as written, before any font list is replaced. This sheet names no fonts, so
// with_machine_fonts returns it unchanged. The section rules above select by [id="..."] and not by
// #id, which gives them the weight of a class; a later class rule can therefore still override
// them, while an inline style on the card wins over both.
const std::string_view kPolishSheet = kPolishSheetCss.view();

namespace {

// Sizes, verdict colours and timings are variables on :root, so one edit there reaches every rule
// that uses var(). The rgba() glows and focus rings are literals and must be changed by hand along
// with them. Within a block the order of the state rules matters, since they weigh the same and
// the later one wins: a choice that is both is-selected and is-correct shows the verdict, because
// is-correct comes after is-selected. The lx- utilities come before the block base, whose border
// would otherwise win, hence the !important on their border colours.
constexpr auto kLessonExperienceSheetCss = join(Css(R"css(/* Lesson experience: the look, verdict colours and motion of the lesson player's blocks. The player puts
   structure classes (zelk-) and state classes (is-) on its elements and ships no style of its own. */
:root {
  --lx-space-1: 4px;
  --lx-space-2: 8px;
  --lx-space-3: 12px;
  --lx-space-4: 16px;
  --lx-space-6: 24px;
  --lx-radius: 8px;
  --lx-radius-sm: 4px;
  --lx-font-sm: 13px;
  --lx-font-md: 16px;
  --lx-font-lg: 20px;
  --lx-color-correct: )css"), color::green, Css(R"css(;
  --lx-color-wrong: )css"), color::red, Css(R"css(;
  --lx-color-accent: )css"), color::blue, Css(R"css(;
  --lx-color-muted: )css"), color::gray600, Css(R"css(;
  --lx-color-surface: )css"), color::white_full, Css(R"css(;
  --lx-ease: cubic-bezier(0.16, 1, 0.3, 1);
  --lx-dur-fast: 120ms;
  --lx-dur: 220ms;
  --lx-dur-slow: 360ms;
}

@keyframes lx-shake {
  0%, 100% { transform: translateX(0); }
  15% { transform: translateX(-8px); }
  30% { transform: translateX(7px); }
  45% { transform: translateX(-5px); }
  60% { transform: translateX(4px); }
  75% { transform: translateX(-2px); }
}
@keyframes lx-pulse-correct {
  0% { transform: scale(1); box-shadow: 0 0 0 0 rgba(25, 135, 84, 0.45); }
  40% { transform: scale(1.03); box-shadow: 0 0 0 8px rgba(25, 135, 84, 0); }
  100% { transform: scale(1); box-shadow: none; }
}
@keyframes lx-fade-slide-in {
  0% { opacity: 0; transform: translateY(10px); }
  100% { opacity: 1; transform: translateY(0); }
}
@keyframes lx-overlay-ease {
  0% { opacity: 0; transform: scale(0.96) translateY(8px); }
  100% { opacity: 1; transform: scale(1) translateY(0); }
}
@keyframes lx-celebrate {
  0% { transform: scale(1); }
  30% { transform: scale(1.25) rotate(-4deg); }
  55% { transform: scale(0.95) rotate(3deg); }
  100% { transform: scale(1) rotate(0); }
}

/* Motion utilities, passed by hosts to the feedback layer. */
.lx-shake {
  animation: lx-shake var(--lx-dur-slow) var(--lx-ease) both;
  border-color: var(--lx-color-wrong) !important;
}
.lx-pulse-correct {
  animation: lx-pulse-correct var(--lx-dur-slow) var(--lx-ease) both;
  border-color: var(--lx-color-correct) !important;
}
.lx-fade-slide-in { animation: lx-fade-slide-in var(--lx-dur) var(--lx-ease) both; }
.lx-overlay-ease { animation: lx-overlay-ease var(--lx-dur) var(--lx-ease) both; }
.lx-celebrate { display: inline-block; animation: lx-celebrate var(--lx-dur-slow) var(--lx-ease) both; }

/* Block base. */
.zelk-block {
  display: block;
  box-sizing: border-box;
  margin: 0 0 var(--lx-space-3) 0;
  padding: var(--lx-space-4);
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
  color: )css"), color::gray900, Css(R"css(;
  font-size: 15px;
  overflow-wrap: anywhere;
  transition: border-color var(--lx-dur-fast) var(--lx-ease), box-shadow var(--lx-dur-fast) var(--lx-ease),
    transform var(--lx-dur-fast) var(--lx-ease);
}
.zelk-block__prompt {
  margin: 0 0 var(--lx-space-3) 0;
  font-weight: 600;
  color: )css"), color::gray800, Css(R"css(;
  line-height: 1.5;
}
.zelk-block--text, .zelk-block--mc, .zelk-block--numeric, .zelk-block--math, .zelk-block--math-display,
.zelk-block--flash, .zelk-block--fib, .zelk-block--drag, .zelk-block--slider, .zelk-block--reveal,
.zelk-block--match {
  line-height: 1.6;
}
.zelk-block--text { border-left: 4px solid )css"), color::oc_blue2, Css(R"css(; }
/* Lesson texts keep the line breaks their author wrote (a worked step per line, a list); runs of spaces still
   fold into one. */
.zelk-block--text, .zelk-block__prompt, .zelk-choice__text, .zelk-flash__text, .zelk-fib__text, .zelk-drag__text,
.zelk-match__item-label, .zelk-match__item-pair, .zelk-reveal__text, .zelk-feedback__statement,
.zelk-feedback__reasoning, .zelk-feedback__example {
  white-space: pre-line;
}

/* Check buttons. */
.zelk-btn-check {
  display: inline-block;
  margin-top: var(--lx-space-3);
  padding: 0.5rem 1.1rem;
  background: var(--lx-color-accent);
  color: )css"), color::white, Css(R"css(;
  border: none;
  border-radius: 6px;
  font: inherit;
  font-size: 14px;
  font-weight: 600;
  cursor: pointer;
  transition: background-color var(--lx-dur-fast) var(--lx-ease), filter var(--lx-dur-fast) var(--lx-ease),
    opacity var(--lx-dur-fast) var(--lx-ease);
}
.zelk-btn-check:hover:not(:disabled) { background: var(--lx-color-accent); filter: brightness(0.94); }
.zelk-btn-check:focus-visible { outline: none; box-shadow: 0 0 0 3px rgba(13, 110, 253, 0.3); }
.zelk-btn-check:disabled, .zelk-btn-check.is-disabled {
  background: )css"), color::gray500, Css(R"css(;
  cursor: not-allowed;
  opacity: 0.75;
}
.zelk-btn-check--drag, .zelk-btn-check--input, .zelk-btn-check--match, .zelk-btn-check--slider { font-weight: 600; }

/* Multiple choice. */
.zelk-choice-list { display: flex; flex-direction: column; gap: 8px; }
.zelk-choice {
  display: flex;
  align-items: center;
  gap: var(--lx-space-3);
  padding: 10px 14px;
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
  cursor: pointer;
  transition: border-color var(--lx-dur-fast) var(--lx-ease), background-color var(--lx-dur-fast) var(--lx-ease),
    box-shadow var(--lx-dur-fast) var(--lx-ease), opacity var(--lx-dur-fast) var(--lx-ease);
}
.zelk-choice:hover { border-color: )css"), color::gray500, Css(R"css(; }
.zelk-choice__input { margin: 0; accent-color: var(--lx-color-accent); }
.zelk-choice__badge, .zelk-drag__badge, .zelk-reveal__badge {
  display: inline-flex;
  align-items: center;
  justify-content: center;
  flex-shrink: 0;
  width: 1.5rem;
  height: 1.5rem;
  border-radius: 50%;
  background: )css"), color::gray200, Css(R"css(;
  color: )css"), color::gray700, Css(R"css(;
  font-size: var(--lx-font-sm);
  font-weight: 700;
}
.zelk-choice__text { flex: 1; }
.zelk-choice.is-selected { border-color: var(--lx-color-accent); background: )css"), color::oc_blue0, Css(R"css(; }
.zelk-choice.is-selected .zelk-choice__badge { background: var(--lx-color-accent); color: )css"), color::white, Css(R"css(; }
.zelk-choice.is-correct { border-color: var(--lx-color-correct); background: )css"), color::oc_green1, Css(R"css(; }
.zelk-choice.is-correct .zelk-choice__badge { background: var(--lx-color-correct); color: )css"), color::white, Css(R"css(; }
.zelk-choice.is-wrong { border-color: var(--lx-color-wrong); background: )css"), color::oc_red0, Css(R"css(; }
.zelk-choice.is-wrong .zelk-choice__badge { background: var(--lx-color-wrong); color: )css"), color::white, Css(R"css(; }
.zelk-choice.is-dimmed { opacity: 0.55; }

/* Typed answers. */
.zelk-input-row { display: flex; align-items: center; gap: 8px; }
.zelk-input {
  flex: 1;
  /* A long units label beside the box wraps instead of squeezing the box shut. */
  min-width: 8rem;
  box-sizing: border-box;
  padding: 8px 12px;
  border: 1px solid )css"), color::gray400, Css(R"css(;
  border-radius: var(--lx-radius-sm);
  background: )css"), color::white, Css(R"css(;
  color: )css"), color::gray900, Css(R"css(;
  font: inherit;
  font-size: var(--lx-font-md);
  transition: border-color var(--lx-dur-fast) var(--lx-ease), box-shadow var(--lx-dur-fast) var(--lx-ease);
}
.zelk-input:focus {
  outline: none;
  border-color: var(--lx-color-accent);
  box-shadow: 0 0 0 3px rgba(13, 110, 253, 0.15);
}
.zelk-block.is-wrong .zelk-input { border-color: var(--lx-color-wrong); }
.zelk-block.is-correct .zelk-input { border-color: var(--lx-color-correct); background: )css"), color::mint25, Css(R"css(; }
.zelk-input--mono { font-family: ui-monospace, SFMono-Regular, Menlo, monospace; }
.zelk-input__units { min-width: 0; color: var(--lx-color-muted); font-size: var(--lx-font-sm); overflow-wrap: anywhere; }

/* Fill in the blank. */
.zelk-fib { line-height: 2; }
.zelk-fib__text { line-height: inherit; }
.zelk-fib__blank {
  display: inline-block;
  min-width: 6rem;
  width: 6rem;
  margin: 0 4px;
  padding: 0 4px;
  border: none;
  border-bottom: 2px solid )css"), color::gray500, Css(R"css(;
  background: transparent;
  color: )css"), color::gray900, Css(R"css(;
  font: inherit;
  text-align: center;
  transition: border-color var(--lx-dur-fast) var(--lx-ease);
}
.zelk-fib__blank:focus { outline: none; border-bottom-color: var(--lx-color-accent); }
.zelk-block.is-wrong .zelk-fib__blank { border-bottom-color: var(--lx-color-wrong); }
.zelk-block.is-correct .zelk-fib__blank { border-bottom-color: var(--lx-color-correct); }

/* Flashcard. */
.zelk-flash {
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  gap: var(--lx-space-2);
  box-sizing: border-box;
  width: 100%;
  min-height: 150px;
  padding: var(--lx-space-6) var(--lx-space-4);
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
  color: )css"), color::gray900, Css(R"css(;
  font: inherit;
  text-align: center;
  cursor: pointer;
  box-shadow: 0 1px 3px rgba(0, 0, 0, 0.06);
  transition: background-color var(--lx-dur) var(--lx-ease), transform var(--lx-dur) var(--lx-ease),
    box-shadow var(--lx-dur) var(--lx-ease);
}
.zelk-flash:hover { background: )css"), color::gray100, Css(R"css(; transform: translateY(-2px); box-shadow: 0 4px 12px rgba(0, 0, 0, 0.08); }
.zelk-flash__eyebrow {
  color: var(--lx-color-muted);
  font-size: var(--lx-font-sm);
  text-transform: uppercase;
  letter-spacing: 0.06em;
}
.zelk-flash__body { font-size: var(--lx-font-lg); }
.zelk-flash__text { line-height: 1.6; }
.zelk-flash__text--back { font-weight: 600; }
.zelk-flash__hint { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }

/* Math display. */
.zelk-math-display { display: flex; flex-direction: column; gap: var(--lx-space-2); overflow-x: auto; }
.zelk-math-display__eyebrow { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }
.zelk-math-display__latex { font-size: var(--lx-font-lg); line-height: 1.6; }
.zelk-math-display__tex {
  font-family: ui-monospace, SFMono-Regular, Menlo, monospace;
  font-size: var(--lx-font-lg);
  text-align: center;
  padding: var(--lx-space-2) 0;
}
/* KaTeX draws a display formula's equation numbers 2px past its box; the padding keeps them inside, so that a formula
   that fits shows no scroll bar. */
.zelk-math-display .katex-display { padding-right: 2px; }

/* Slider. */
.zelk-slider { display: flex; flex-direction: column; gap: var(--lx-space-2); }
.zelk-slider__value {
  align-self: center;
  min-width: 3rem;
  padding: 2px 12px;
  border-radius: 999px;
  background: )css"), color::oc_blue0, Css(R"css(;
  color: var(--lx-color-accent);
  font-size: 18px;
  font-weight: 700;
  font-variant-numeric: tabular-nums;
  text-align: center;
}
.zelk-slider__input { width: 100%; margin: 0; accent-color: var(--lx-color-accent); }
.zelk-slider__scale {
  display: flex;
  justify-content: space-between;
  color: var(--lx-color-muted);
  font-size: var(--lx-font-sm);
}
.zelk-slider__status { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }
.zelk-block.is-correct .zelk-slider__value { background: )css"), color::oc_green1, Css(R"css(; color: var(--lx-color-correct); }
.zelk-block.is-wrong .zelk-slider__value { background: )css"), color::oc_red0, Css(R"css(; color: var(--lx-color-wrong); }

/* Drag order. */
.zelk-drag { display: flex; flex-direction: column; gap: 4px; }
.zelk-drag__item {
  display: flex;
  align-items: center;
  gap: 10px;
  padding: 8px 10px;
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
  cursor: grab;
  user-select: none;
  -webkit-user-select: none;
  transition: border-color var(--lx-dur-fast) var(--lx-ease), background-color var(--lx-dur-fast) var(--lx-ease),
    box-shadow var(--lx-dur-fast) var(--lx-ease), opacity var(--lx-dur-fast) var(--lx-ease);
}
.zelk-drag__item:hover { border-color: )css"), color::gray500, Css(R"css(; }
.zelk-drag__item.is-selected { border-color: var(--lx-color-accent); background: )css"), color::oc_blue0, Css(R"css(; }
.zelk-drag__item.is-dragging {
  opacity: 0.6;
  cursor: grabbing;
  box-shadow: 0 4px 12px rgba(0, 0, 0, 0.15);
}
.zelk-drag__item.is-drop-target { outline: 2px dashed var(--lx-color-accent); outline-offset: 2px; }
.zelk-drag__item.is-matched { border-color: var(--lx-color-correct); background: )css"), color::oc_green1, Css(R"css(; }
.zelk-drag__item.is-wrong { border-color: var(--lx-color-wrong); }
.zelk-drag__handle { cursor: grab; color: )css"), color::gray500, Css(R"css(; user-select: none; -webkit-user-select: none; font-size: 18px; }
.zelk-drag__text { flex: 1; }
.zelk-drag__moves { display: flex; flex-direction: column; gap: 2px; }
.zelk-drag__move {
  padding: 0 6px;
  border: 1px solid )css"), color::gray400, Css(R"css(;
  border-radius: var(--lx-radius-sm);
  background: )css"), color::white, Css(R"css(;
  color: )css"), color::gray700, Css(R"css(;
  font-size: 11px;
  line-height: 1.5;
  cursor: pointer;
}
.zelk-drag__move:disabled { opacity: 0.4; cursor: default; }
.zelk-drag__status { margin-top: 4px; color: var(--lx-color-muted); font-size: var(--lx-font-sm); }

/* Match pairs: two columns of items with the links drawn in the gutter between them. The link layer fills the
   gutter, so a link runs from the edge of its left item to the edge of its right item (x 2 to 38 of 40). Row i
   of a column is centred at (i + 0.5) / n of the board's height, as the links assume. */
.zelk-match, .zelk-match--linked { position: relative; }
.zelk-match {
  display: grid;
  grid-template-columns: minmax(0, 1fr) 4.5rem minmax(0, 1fr);
  margin-bottom: 1.75rem;
}
.zelk-match__col {
  display: grid;
  grid-auto-rows: 1fr;
  position: relative;
}
.zelk-match__col--left { grid-column: 1; grid-row: 1; align-self: stretch; }
.zelk-match__col--right { grid-column: 3; grid-row: 1; align-self: stretch; }
.zelk-match__item {
  display: flex;
  flex-direction: column;
  justify-content: center;
  margin: 4px 0;
  padding: 8px 12px;
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
  color: )css"), color::gray900, Css(R"css(;
  font: inherit;
  text-align: left;
  cursor: pointer;
  transition: border-color var(--lx-dur-fast) var(--lx-ease), background-color var(--lx-dur-fast) var(--lx-ease),
    box-shadow var(--lx-dur-fast) var(--lx-ease);
}
.zelk-match__item:disabled { cursor: default; }
.zelk-match__item.is-selected { border-color: var(--lx-color-accent); background: )css"), color::oc_blue0, Css(R"css(; }
.zelk-match__item.is-paired { border-color: var(--lx-color-accent); }
.zelk-match__item.is-correct, .zelk-match__item.is-matched { border-color: var(--lx-color-correct); background: )css"), color::oc_green1, Css(R"css(; }
.zelk-match__item.is-wrong { border-color: var(--lx-color-wrong); }
.zelk-match__item-label { font-weight: 600; }
.zelk-match__item-pair { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }
.zelk-match__links { grid-column: 2; grid-row: 1; position: relative; pointer-events: none; }
.zelk-match__svg { position: absolute; inset: 0; display: block; width: 100%; height: 100%; overflow: visible; }
.zelk-match__link { stroke: var(--lx-color-accent); stroke-width: 2; vector-effect: non-scaling-stroke; }
.zelk-match__link.is-provisional { stroke-dasharray: 4 3; }
.zelk-match__link.is-correct { stroke: var(--lx-color-correct); }
.zelk-match__link.is-wrong { stroke: var(--lx-color-wrong); }
.zelk-match__status {
  position: absolute;
  top: 100%;
  left: 0;
  right: 0;
  margin-top: 6px;
  color: var(--lx-color-muted);
  font-size: var(--lx-font-sm);
}

/* Reveal ladder. */
.zelk-reveal { display: flex; flex-direction: column; gap: 8px; }
.zelk-reveal__rung {
  padding: 10px 14px;
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
}
.zelk-reveal__rung.is-open {
  border-color: var(--lx-color-accent);
  animation: lx-fade-slide-in var(--lx-dur) var(--lx-ease) both;
}
.zelk-reveal__rung.is-next { border-style: dashed; border-color: )css"), color::gray500, Css(R"css(; }
.zelk-reveal__rung.is-locked { opacity: 0.55; background: )css"), color::oc_gray1, Css(R"css(; }
.zelk-reveal__rung-head { display: flex; align-items: center; gap: 8px; }
.zelk-reveal__label { font-weight: 600; }
.zelk-reveal__text { margin: 6px 0 0 0; line-height: 1.6; }
.zelk-reveal__cta {
  padding: 6px 14px;
  border: none;
  border-radius: 6px;
  background: var(--lx-color-accent);
  color: )css"), color::white, Css(R"css(;
  font: inherit;
  font-size: 14px;
  font-weight: 600;
  cursor: pointer;
  transition: background-color var(--lx-dur-fast) var(--lx-ease), filter var(--lx-dur-fast) var(--lx-ease);
}
.zelk-reveal__cta:hover:not(:disabled) { background: var(--lx-color-accent); filter: brightness(0.94); }
.zelk-reveal__cta.is-disabled { background: )css"), color::gray500, Css(R"css(; cursor: not-allowed; }
.zelk-reveal__status { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }

/* Concept surface. */
.zelk-concept {
  padding: var(--lx-space-4);
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  background: var(--lx-color-surface);
}
.zelk-concept__head { display: flex; align-items: baseline; gap: var(--lx-space-2); margin-bottom: var(--lx-space-3); }
.zelk-concept__badge {
  color: var(--lx-color-accent);
  font-size: 11px;
  font-weight: 700;
  text-transform: uppercase;
  letter-spacing: 0.06em;
}
.zelk-concept__name { font-size: var(--lx-font-lg); font-weight: 700; }
.zelk-concept__rule {
  margin: var(--lx-space-3) 0;
  padding: var(--lx-space-3) var(--lx-space-4);
  background: )css"), color::oc_yellow1, Css(R"css(;
  border-left: 4px solid )css"), color::oc_yellow9, Css(R"css(;
  color: )css"), color::amber_dark, Css(R"css(;
  border-radius: 6px;
}
.zelk-concept__rule-statement { margin: 0; font-weight: 600; }
.zelk-concept__rule-examples { margin: var(--lx-space-2) 0 0 0; padding-left: 1.25rem; }
.zelk-concept__rule-example { margin: 2px 0; }
.zelk-concept__rotation { margin-top: var(--lx-space-3); }
.zelk-concept__rotation-form { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }
.zelk-concept__progress { display: flex; align-items: center; gap: 6px; margin-top: var(--lx-space-3); }
.zelk-concept__progress-label { color: var(--lx-color-muted); font-size: var(--lx-font-sm); }
.zelk-concept__progress-mark { width: 10px; height: 10px; border-radius: 50%; background: )css"), color::gray300, Css(R"css(; }
.zelk-concept__progress-mark.is-done { background: var(--lx-color-correct); }
.zelk-concept__exhausted { padding: var(--lx-space-4); text-align: center; color: var(--lx-color-muted); }

/* Viewer chrome. */
.zelk-viewer { padding: 20px; max-width: 800px; margin: 0 auto; }
.zelk-viewer__body { margin-top: 2rem; }
.zelk-viewer__error { color: var(--lx-color-wrong); }
.zelk-viewer__step { display: flex; flex-direction: column; gap: 16px; }
.zelk-viewer__learn-more {
  align-self: flex-start;
  padding: 6px 14px;
  border: 1px solid var(--lx-color-accent);
  border-radius: 6px;
  background: transparent;
  color: var(--lx-color-accent);
  font: inherit;
  font-weight: 600;
  cursor: pointer;
  transition: background-color var(--lx-dur-fast) var(--lx-ease), color var(--lx-dur-fast) var(--lx-ease);
}
.zelk-viewer__learn-more:hover { background: var(--lx-color-accent); color: )css"), color::white, Css(R"css(; }
.zelk-viewer__nav {
  display: flex;
  justify-content: space-between;
  align-items: center;
  margin-top: var(--lx-space-6);
  padding-top: var(--lx-space-4);
  border-top: 1px solid )css"), color::gray300, Css(R"css(;
}
.zelk-viewer__nav-btn {
  padding: 0.55rem 1.2rem;
  border: none;
  border-radius: 6px;
  background: var(--lx-color-accent);
  color: )css"), color::white, Css(R"css(;
  font: inherit;
  font-weight: 600;
  cursor: pointer;
  transition: filter var(--lx-dur-fast) var(--lx-ease);
}
.zelk-viewer__nav-btn:hover:not(:disabled) { background: var(--lx-color-accent); filter: brightness(0.94); }
.zelk-viewer__nav-btn:disabled { background: )css"), color::gray500, Css(R"css(; cursor: not-allowed; opacity: 0.75; }

/* Mastered concept. */
.zelk-concept__badge.is-mastered {
  display: inline-block;
  color: var(--lx-color-correct);
  animation: lx-celebrate var(--lx-dur-slow) var(--lx-ease) both;
}

/* Feedback layer. */
.zelk-feedback {
  margin-top: var(--lx-space-3);
  padding: var(--lx-space-3) var(--lx-space-4);
  background: )css"), color::gray100, Css(R"css(;
  border: 1px solid )css"), color::gray300, Css(R"css(;
  border-radius: var(--lx-radius);
  line-height: 1.5;
}
.zelk-feedback--correct { border-color: var(--lx-color-correct); background: )css"), color::oc_green1, Css(R"css(; color: )css"), color::success_text, Css(R"css(; }
.zelk-feedback--rule {
  border-color: )css"), color::oc_yellow9, Css(R"css(;
  background: )css"), color::oc_yellow1, Css(R"css(;
  color: )css"), color::amber_dark, Css(R"css(;
  animation: lx-overlay-ease var(--lx-dur) var(--lx-ease) both;
}
.zelk-feedback__head { display: flex; align-items: center; gap: var(--lx-space-2); }
.zelk-feedback__icon {
  font-size: var(--lx-font-lg);
  line-height: 1;
  font-family: "Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", "DejaVu Sans", sans-serif;
}
.zelk-feedback__title { font-weight: 700; }
.zelk-feedback__statement { margin: var(--lx-space-2) 0 0 0; font-weight: 600; }
.zelk-feedback__reasoning { margin: var(--lx-space-2) 0 0 0; line-height: 1.6; }
.zelk-feedback__examples-title {
  margin: var(--lx-space-3) 0 0 0;
  color: var(--lx-color-muted);
  font-size: var(--lx-font-sm);
  font-weight: 700;
}
.zelk-feedback__examples { margin: var(--lx-space-1) 0 0 0; padding-left: 1.25rem; }
.zelk-feedback__example { margin: 2px 0; }
.zelk-feedback__dismiss {
  margin-top: var(--lx-space-3);
  padding: 4px 12px;
  background: transparent;
  border: 1px solid )css"), color::gray500, Css(R"css(;
  border-radius: 6px;
  color: )css"), color::gray700, Css(R"css(;
  font: inherit;
  font-size: var(--lx-font-sm);
  cursor: pointer;
}
.zelk-block__feedback { margin: var(--lx-space-3) 0 0 0; font-weight: 600; }
.zelk-block__feedback.is-wrong { color: var(--lx-color-wrong); }

/* Verdict motion, bound to the player's state classes. */
.zelk-block.is-wrong, .zelk-choice.is-wrong, .zelk-match__item.is-wrong, .zelk-drag__item.is-wrong {
  animation: lx-shake var(--lx-dur-slow) var(--lx-ease) both;
}
.zelk-block.is-correct, .zelk-choice.is-correct, .zelk-match__item.is-correct, .zelk-match__item.is-matched,
.zelk-drag__item.is-matched {
  animation: lx-pulse-correct var(--lx-dur-slow) var(--lx-ease) both;
}
.zelk-flash.is-flipped { background: )css"), color::oc_blue0, Css(R"css(; border-color: )css"), color::oc_blue2, Css(R"css(; }

@media (prefers-reduced-motion: reduce) {
  .lx-shake, .lx-pulse-correct, .lx-fade-slide-in, .lx-overlay-ease, .lx-celebrate, .zelk-reveal__rung.is-open,
  .zelk-feedback--rule, .zelk-choice.is-wrong, .zelk-choice.is-correct, .zelk-match__item.is-wrong,
  .zelk-match__item.is-correct, .zelk-match__item.is-matched, .zelk-drag__item.is-wrong,
  .zelk-drag__item.is-matched, .zelk-block.is-wrong, .zelk-block.is-correct, .zelk-concept__badge.is-mastered {
    animation: none !important;
  }
  .zelk-block, .zelk-choice, .zelk-input, .zelk-fib__blank, .zelk-flash, .zelk-drag__item, .zelk-match__item,
  .zelk-reveal__cta, .zelk-btn-check {
    transition: none !important;
  }
}
)css"));

}  // namespace

// Some rules in this sheet answer the other one. There, "section button:hover" outweighs a single
// class, so a check or navigation button inside a section would turn grey under the pointer; the
// hover rules here therefore repeat the accent background with a heavier selector. The match board
// relies on equal rows: with 4 items the centres lie at 0.125, 0.375, 0.625 and 0.875 of its
// height. Its status line is positioned absolutely so that it adds no height, and the board's
// bottom margin leaves room for it. Reduced motion lists classes by name, so a new animated class
// must be added there.
const std::string_view kLessonExperienceSheet = kLessonExperienceSheetCss.view();

namespace {

// A sheet with its font stacks cut down to the families this machine has.
std::string with_machine_fonts(std::string_view sheet) {
  // Held by reference for the whole function, because the table below keeps pointers to its
  // strings. OcrViewerProps::render takes its typewriter stack from the same source, but puts it
  // straight into an inline style; a sheet is fixed text, so here the stacks have to be searched
  // for and replaced.
  const FontStacks& fonts = font_stacks();
  // Each entry pairs a font list exactly as the sheets spell it with the list to use in its place.
  // The match is byte for byte, including quotes and the space after each comma: if a font-family
  // in the CSS is edited and the entry here is not, the search finds nothing and the full list
  // stays in the sheet without any error. The mono list occurs twice in the lesson sheet, for
  // typed answers and raw TeX, and the emoji list once, for the feedback icon. A further stack
  // needs only another entry.
  const std::pair<std::string_view, const std::string*> stacks[] = {
      {"ui-monospace, SFMono-Regular, Menlo, monospace", &fonts.mono},
      {R"("Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", "DejaVu Sans", sans-serif)", &fonts.emoji},
  };
  // The views refer to constant text that cannot be edited in place, and a replacement may be
  // shorter or longer than what it replaces, so the work is done on an owned copy.
  std::string out(sheet);
  // The passes run one after the other over the same string, so the emoji pass also searches text
  // that the mono pass has put in. Keep that in mind when adding an entry whose full list could
  // occur inside another entry's replacement, since the order of the table would then affect the
  // result.
  for (const auto& [full, here] : stacks) {
    // The search resumes behind the inserted text, not at its start. The full mono list is 46
    // characters long; found at offset 100 and replaced by a list of 16, the next search begins at
    // 116. This is also what ends the loop when the replacement equals or contains the full list:
    // searching again from the same offset would find the inserted text forever. An empty
    // replacement is fine too, as the following text has then moved up to that offset.
    for (auto at = out.find(full); at != std::string::npos; at = out.find(full, at + here->size()))
      out.replace(at, full.size(), *here);
  }
  // A sheet without any of the listed stacks comes back as a plain copy, so a caller need not know
  // which sheets name fonts.
  return out;
}

}  // namespace

// Gives back both sheets as one fragment, to be placed once in the page. The rules apply to the
// whole document and not just to the composer: the first sheet sets the body margin and the second
// defines its variables on :root, so markup elsewhere in the same page that uses these classes or
// variables depends on this node being present.
ui::Node composer_style_sheets() {
  // Built on the first call and then kept until the program ends, so rendering again does not
  // repeat the search through the text. C++ runs such an initialisation once even if several
  // threads arrive together, and tries again on the next call if it threw. The font lists are thus
  // fixed at the first call: a later change in what font_stacks reports does not reach the sheets.
  static const std::string polish = with_machine_fonts(kPolishSheet);
  // This is the sheet in which the font replacement takes effect. It is cached separately from the
  // other one, so each string can become its own style element.
  static const std::string experience = with_machine_fonts(kLessonExperienceSheet);
  // The order of the two elements is part of the cascade: where rules of equal weight set the same
  // property on an element, the lesson sheet wins because it comes second. Swapping them would let
  // the polish sheet win such ties. Each call makes new nodes from the cached strings.
  return ui::fragment({ui::el("style").text(polish), ui::el("style").text(experience)});
}

}  // namespace app
