#pragma once
// The composer's inline styles: the screen's frame and section cards, the book column (upload, select, removal,
// details with the page preview, the OCR box and the planned sessions), the banner and the OCR viewer.

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::composer {

// ---- the screen --------------------------------------------------------------------------------------------

// The root's style is these two around the machine's UI font stack.
inline constexpr Css kRootBeforeFont = Css("display:flex;flex-direction:column;height:100vh;font-family:");
inline constexpr Css kRootAfterFont = Css(";background:") + color::gray100 + ";";
inline constexpr Css kColumns = Css("display:flex;flex:1;overflow:hidden;");
inline constexpr Css kBookColumn =
    Css("width:35%;flex-shrink:0;background:white;border-right:1px solid ") + color::gray300 +
    ";display:flex;flex-direction:column;overflow-y:auto;overflow-x:hidden;max-height:calc(100vh - 45px);"
    "box-sizing:border-box;";
inline constexpr Css kAuthoringColumn =
    Css("width:65%;flex-shrink:0;display:flex;flex-direction:column;overflow-y:auto;padding:1.5rem;"
        "max-height:calc(100vh - 45px);box-sizing:border-box;");

// The titled card around each section.
inline constexpr Css kSectionCard =
    Css("background:white;border-radius:8px;border:1px solid ") + color::gray300 + ";margin-bottom:1rem;";
inline constexpr Css kSectionTitle = Css("text-align:left;padding:0.85rem 1rem;background:") + color::oc_gray1 +
                                     ";border-bottom:1px solid " + color::gray300 +
                                     ";border-radius:8px 8px 0 0;font-size:1rem;font-weight:700;color:" +
                                     color::gray800 + ";";
inline constexpr Css kSectionBody = Css("padding:1rem 1.25rem;");

// The selected book's banner above the sections.
inline constexpr Css kBanner = Css("display:flex;justify-content:space-between;align-items:center;gap:1rem;background:") +
                               color::oc_blue0 + ";border:1px solid " + color::oc_blue2 +
                               ";border-radius:6px;padding:0.75rem 1rem;margin-bottom:1rem;";
// A book title longer than the line wraps, wherever it must, instead of widening the column.
inline constexpr Css kBannerText = Css("min-width:0;overflow-wrap:anywhere;font-size:14px;color:") + color::gray800 + ";";
inline constexpr Css kBannerLead = Css("color:") + color::oc_blue9 + ";";
inline constexpr Css kBannerState = Css("font-size:12px;color:") + color::oc_blue9 + ";background:" + color::oc_blue1 +
                                    ";padding:0.2rem 0.6rem;border-radius:999px;white-space:nowrap;";

// The OCR viewer: the chosen session's text, or the hint to choose one. Its text box's style is these two
// around the machine's typewriter font stack.
inline constexpr Css kOcrViewer = Css("background:") + color::gray100 + ";border:1px solid " + color::gray300 +
                                  ";border-radius:6px;padding:1rem;margin-bottom:1rem;";
inline constexpr Css kOcrViewerHint = kOcrViewer + "color:" + color::gray600 + ";text-align:center;font-size:14px;";
inline constexpr Css kOcrViewerTitle = Css("font-weight:700;font-size:0.95rem;overflow-wrap:anywhere;color:") +
                                       color::gray700 + ";margin-bottom:0.6rem;";
inline constexpr Css kOcrTextBeforeFont = Css("background:white;border:1px solid ") + color::gray400 +
                                          ";border-radius:4px;padding:0.75rem;max-height:400px;overflow-y:auto;"
                                          "font-family:";
inline constexpr Css kOcrTextAfterFont =
    Css(";font-size:13px;line-height:1.5;white-space:pre-wrap;overflow-wrap:anywhere;");

// ---- the book column's header --------------------------------------------------------------------------------

inline constexpr Css kColumnHeader = Css("padding:1rem;border-bottom:1px solid ") + color::gray300 + ";";
inline constexpr Css kColumnTitle = Css("margin:0 0 0.75rem 0;font-size:1.1rem;color:") + color::gray800 + ";";
inline constexpr Css kBookSelect = Css("display:block;width:100%;margin-top:0.75rem;padding:0.45rem 0.6rem;border:1px solid ") +
                                   color::gray400 +
                                   ";border-radius:4px;font-size:14px;background:white;box-sizing:border-box;";

// The upload button: its look, then how it shows that an upload runs or not.
inline constexpr Css kUploadButton = Css("display:block;width:100%;padding:0.6rem 0.75rem;background:") + color::blue +
                                     ";color:white;font-weight:700;font-size:14px;border:none;border-radius:6px;";
inline constexpr Css kUploadButtonBusy = kUploadButton + "opacity:0.75;cursor:progress;";
inline constexpr Css kUploadButtonIdle = kUploadButton + "cursor:pointer;";

// What went wrong with the last upload or removal, under its button.
inline constexpr Css kActionError = Css("margin-top:0.5rem;padding:0.5rem 0.75rem;border-radius:4px;background:") +
                                    color::danger_bg + ";border:1px solid " + color::danger_border +
                                    ";color:" + color::danger_text + ";font-size:13px;overflow-wrap:anywhere;";
inline constexpr Css kRemoveBlock = Css("padding:0.75rem 1rem 0 1rem;");

// ---- the selected book's details -----------------------------------------------------------------------------

inline constexpr Css kDetails = Css("display:flex;flex-direction:column;flex:1;");
inline constexpr Css kDetailsHeading =
    Css("margin:0 0 0.5rem 0;font-size:0.9rem;font-weight:700;color:") + color::gray700 + ";";
inline constexpr Css kPreviewHeading = kDetailsHeading + "margin:0;";
inline constexpr Css kSummary = Css("padding:1rem 1rem 0 1rem;");
inline constexpr Css kSummaryBox = Css("color:") + color::gray600 + ";font-size:13px;background:" + color::gray100 +
                                   ";border-radius:4px;padding:0.6rem 0.75rem;overflow-wrap:anywhere;";
inline constexpr Css kPreview = Css("flex:1;display:flex;flex-direction:column;gap:0.75rem;padding:1rem;");

// The page frame and what it shows: a line while it waits or has no image, the error, the image and the
// images loaded ahead out of sight.
inline constexpr Css kPageFrame = Css("background:") + color::oc_gray1 + ";border:1px solid " + color::gray300 +
                                  ";border-radius:4px;min-height:200px;height:45vh;display:flex;align-items:center;"
                                  "justify-content:center;overflow:hidden;flex-shrink:0;position:relative;";
inline constexpr Css kPageFrameNote = Css("color:") + color::gray600 + ";font-size:14px;";
// An error text (a path in it, often) wraps within the frame rather than being cut off at its edges.
inline constexpr Css kPageFrameError = Css("color:") + color::red +
                                       ";font-size:13px;padding:1rem;text-align:center;max-width:100%;"
                                       "box-sizing:border-box;overflow-wrap:anywhere;";
inline constexpr Css kMutedSmall = Css("color:") + color::gray600 + ";font-size:12px;";
inline constexpr Css kPageImage = Css("display:block;max-width:100%;max-height:100%;object-fit:contain;");
// An image loaded ahead is drawn one pixel large behind the frame's background: the web view still fetches and
// decodes it whole (the decoded image does not depend on the size it is drawn at), but each frame no longer
// scales up to four full pages that nobody sees, which held back the frames that show the page after a click.
inline constexpr Css kPageImageAhead =
    Css("position:absolute;top:0;left:0;z-index:-1;width:1px;height:1px;pointer-events:none;");

// The page range fields and the arrows.
inline constexpr Css kRangeRow = Css("display:flex;gap:0.75rem;");
inline constexpr Css kArrowRow = Css("display:flex;gap:0.5rem;");
inline constexpr Css kPageField = Css("flex:1;display:flex;flex-direction:column;gap:0.25rem;min-width:0;");
inline constexpr Css kPageFieldLabel = Css("font-size:12px;color:") + color::gray600 + ";";
inline constexpr Css kPageInput = Css("width:100%;box-sizing:border-box;padding:0.35rem 0.5rem;border:1px solid ") +
                                  color::gray400 + ";border-radius:4px;font-size:14px;";
inline constexpr Css kPageButton = Css("flex:1;padding:0.4rem 0;background:") + color::gray200 +
                                   ";border:1px solid " + color::gray400 + ";border-radius:4px;font-size:14px;color:" +
                                   color::gray800 + ";";
inline constexpr Css kPageButtonDisabled = kPageButton + "opacity:0.5;cursor:default;";
inline constexpr Css kPageButtonEnabled = kPageButton + "cursor:pointer;";

// The OCR status box, one look per status.
inline constexpr Css kOcrBox =
    Css("padding:0.6rem 0.75rem;border-radius:4px;font-size:13px;border:1px solid;overflow-wrap:anywhere;");
inline constexpr Css kOcrBoxIdle = kOcrBox + "background:" + color::gray100 + ";border-color:" + color::gray300 +
                                   ";color:" + color::gray600 + ";";
inline constexpr Css kOcrBoxProcessing = kOcrBox + "background:" + color::warning_bg + ";border-color:" +
                                         color::yellow200 + ";color:" + color::warning_text + ";";
inline constexpr Css kOcrBoxFailed = kOcrBox + "background:" + color::danger_bg + ";border-color:" +
                                     color::danger_border + ";color:" + color::danger_text + ";";

// ---- the planned sessions ------------------------------------------------------------------------------------

inline constexpr Css kSessions = Css("background:") + color::gray100 + ";border:1px solid " + color::gray300 +
                                 ";border-radius:4px;padding:0.75rem;margin-top:1rem;";
// In a narrow column the button goes under the heading rather than squeezing it a word to a line.
inline constexpr Css kSessionsHeader =
    Css("display:flex;flex-wrap:wrap;justify-content:space-between;align-items:center;gap:0.5rem;"
        "margin-bottom:0.75rem;");
inline constexpr Css kSessionsTitle = Css("margin:0;font-size:0.9rem;font-weight:700;color:") + color::gray700 + ";";
inline constexpr Css kSelectAll = Css("background:") + color::gray600 +
                                  ";color:white;font-size:12px;border:none;border-radius:4px;padding:0.3rem 0.6rem;"
                                  "cursor:pointer;white-space:nowrap;";
inline constexpr Css kSessionList =
    Css("display:flex;flex-direction:column;gap:0.4rem;max-height:300px;overflow-y:auto;");

// The progress line, one look per tally: a failure, lessons being made, lessons made, none yet.
inline constexpr Css kProgress =
    Css("margin-bottom:0.75rem;padding:0.5rem;border-radius:4px;font-size:13px;font-weight:500;");
inline constexpr Css kProgressFailed = kProgress + "background:" + color::danger_bg + ";color:" + color::danger_text + ";";
inline constexpr Css kProgressGenerating =
    kProgress + "background:" + color::primary_bg + ";color:" + color::primary_text + ";";
inline constexpr Css kProgressCompleted =
    kProgress + "background:" + color::success_bg + ";color:" + color::success_text + ";";
inline constexpr Css kProgressNone = kProgress + "background:" + color::gray100 + ";color:" + color::gray600 + ";";

// One session row, as it looks while its text is shown in the OCR viewer or not.
inline constexpr Css kSessionRowViewed = Css("display:flex;gap:0.5rem;padding:0.5rem;border:1px solid ") + color::blue +
                                         ";border-radius:4px;background:" + color::sky25 + ";cursor:pointer;";
inline constexpr Css kSessionRow = Css("display:flex;gap:0.5rem;padding:0.5rem;border:1px solid ") + color::gray300 +
                                   ";border-radius:4px;background:" + color::white + ";cursor:pointer;";
inline constexpr Css kSessionTick = Css("margin:0.2rem 0 0 0;cursor:pointer;");
// The session's title and word count: a button without a look of its own, so that the keyboard reaches the
// session too (Tab, then Enter or Space).
inline constexpr Css kSessionBody = Css("flex:1;min-width:0;overflow-wrap:anywhere;display:block;align-self:flex-start;margin:0;padding:0;"
                                        "border:0;background:none;font:inherit;color:inherit;text-align:left;"
                                        "cursor:pointer;");
inline constexpr Css kSessionTitle = Css("display:block;font-weight:700;font-size:14px;color:") + color::gray800 + ";";
inline constexpr Css kSessionWords = Css("display:block;color:") + color::gray600 + ";font-size:12px;";

// A session's status: its glyph in the status colour, with the status text beside it. At most 40% of the row, so
// that in a narrow column the session's title keeps the larger part.
inline constexpr Css kSessionStatus =
    Css("display:flex;align-items:center;gap:0.3rem;font-size:14px;max-width:40%;min-width:0;color:");
inline constexpr Css kSessionStatusGenerating = kSessionStatus + color::blue + ";";
inline constexpr Css kSessionStatusCompleted = kSessionStatus + color::green + ";";
inline constexpr Css kSessionStatusFailed = kSessionStatus + color::red + ";";
inline constexpr Css kSessionStatusPending = kSessionStatus + color::gray600 + ";";
// The status text (a failure message can be long): wrapped within a narrow strip, cut after three lines; the
// indicator's tooltip holds it whole.
inline constexpr Css kSessionStatusText = Css(
    "font-size:12px;max-width:9rem;overflow-wrap:anywhere;display:-webkit-box;-webkit-box-orient:vertical;"
    "-webkit-line-clamp:3;overflow:hidden;");

}  // namespace app::style::composer
