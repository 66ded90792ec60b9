#pragma once
// The lesson library's styles: the browser (its toolbar, sort headers, rows, error rows and placeholders), the
// overlay that holds it over the main window, and the publish dialog.

#include <string>

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::library {

// The browser.
inline constexpr Css kBrowser =
    Css("display:flex;flex-direction:column;flex:1;min-height:0;background:") + color::white + ";position:relative;";
inline constexpr Css kToolbar = Css("display:flex;align-items:center;gap:0.75rem;padding:0.75rem 1.25rem;"
                                    "border-bottom:1px solid ") + color::oc_gray1 + ";";
inline constexpr Css kFilterInput = Css("flex:1;padding:0.5rem 0.75rem;border:1px solid ") + color::gray400 +
                                    ";border-radius:6px;font-size:0.95rem;outline:none;box-sizing:border-box;";
inline constexpr Css kCount = Css("font-size:0.8rem;color:") + color::gray600 + ";white-space:nowrap;";
inline constexpr Css kHeader = Css("display:grid;grid-template-columns:1fr 10rem auto;padding:0.5rem 1.25rem;"
                                   "background:") + color::gray100 + ";border-bottom:1px solid " + color::gray300 +
                               ";column-gap:0.75rem;";
inline constexpr Css kSortButton = Css("background:none;border:none;cursor:pointer;text-align:left;font-size:0.8rem;"
                                       "font-weight:600;color:") + color::gray700 + ";padding:0;";
inline constexpr Css kSortButtonRight = Css("background:none;border:none;cursor:pointer;text-align:right;"
                                            "font-size:0.8rem;font-weight:600;color:") + color::gray700 + ";padding:0;";
inline constexpr Css kHeaderButtonsPlace{"width:12.5rem;"};  // above the rows' buttons
inline constexpr Css kList{"flex:1;overflow-y:auto;"};
inline constexpr Css kEmpty = Css("padding:2rem;text-align:center;color:") + color::gray600 + ";font-size:0.95rem;";

// The rows: a grid of three columns (title, time, buttons), or two for an error row and a placeholder; the rows
// of the list add the fixed height that lets it draw a window of them.
inline constexpr Css kRowCells = Css("padding:0.75rem 1.25rem;border-bottom:1px solid ") + color::oc_gray1 + ";";
inline constexpr Css kThreeColumnRow = Css("display:grid;grid-template-columns:1fr 10rem auto;") + kRowCells;
inline constexpr Css kTwoColumnRow = Css("display:grid;grid-template-columns:1fr 10rem;") + kRowCells;
inline constexpr Css kFixedRowHeight{"box-sizing:border-box;height:52px;align-items:center;column-gap:0.75rem;"};
inline constexpr Css kRow = kThreeColumnRow + kFixedRowHeight;
inline constexpr Css kErrorRow = kTwoColumnRow + kFixedRowHeight;
inline constexpr int kRowHeightPx = 52;  // the height in kFixedRowHeight

inline constexpr Css kTitleCell{"display:flex;align-items:center;gap:0.5rem;overflow:hidden;"};
inline constexpr Css kTitle = Css("font-size:0.95rem;color:") + color::gray900 +
                              ";white-space:nowrap;overflow:hidden;text-overflow:ellipsis;";
inline constexpr Css kDueBadge = Css("background:") + color::oc_red6 + ";color:white;font-size:0.75rem;"
                                 "font-weight:600;padding:0.1rem 0.4rem;border-radius:12px;white-space:nowrap;";
inline constexpr Css kModified = Css("font-size:0.8rem;color:") + color::gray600 + ";text-align:right;white-space:nowrap;";
inline constexpr Css kRowButtons{"display:flex;gap:0.35rem;justify-content:flex-end;"};
inline constexpr Css kRowButton{"border-radius:4px;cursor:pointer;font-size:0.8rem;font-weight:600;"};
inline constexpr Css kOpenOverviewButton = Css("padding:0.25rem 0.7rem;border:1px solid ") + color::accent +
                                           ";background:white;color:" + color::accent + ";" + kRowButton;
inline constexpr Css kOpenTryButton =
    Css("padding:0.25rem 0.7rem;border:none;background:") + color::accent + ";color:white;" + kRowButton;
inline constexpr Css kPublishOpen = Css("padding:0.25rem 0.7rem;border:1px solid ") + color::oc_green9 +
                                    ";background:white;color:" + color::oc_green9 + ";" + kRowButton;
inline constexpr Css kPublishClosed = Css("padding:0.25rem 0.7rem;border:1px solid ") + color::gray400 +
                                      ";background:" + color::oc_gray1 + ";color:" + color::gray500 +
                                      ";border-radius:4px;cursor:not-allowed;font-size:0.8rem;font-weight:600;";

inline constexpr Css kErrorCell{"display:flex;align-items:center;gap:0.5rem;"};
inline constexpr Css kErrorLabel = Css("font-size:0.9rem;color:") + color::gray500 + ";font-style:italic;";
inline constexpr Css kErrorMark = Css("font-size:0.75rem;background:") + color::warning_bg + ";color:" +
                                  color::warning_text_old + ";border:1px solid " + color::yellow +
                                  ";border-radius:3px;padding:0.1rem 0.35rem;cursor:help;";

// A placeholder row's bars while the scan runs: the title's is `placeholder_title(percent)` wide.
inline constexpr Css kPlaceholderBar = Css("height:1rem;border-radius:4px;background:") + color::gray200 + ";";
inline constexpr Css kPlaceholderTime = kPlaceholderBar + "width:70%;justify-self:end;";
inline std::string placeholder_title(int percent) {
  return std::string(kPlaceholderBar) + "width:" + std::to_string(percent) + "%;";
}

// The overlay.
inline constexpr Css kOverlayBackdrop{"position:fixed;inset:0;background:rgba(0,0,0,0.55);z-index:200;display:flex;"
                                      "align-items:flex-start;justify-content:center;padding-top:8vh;"};
inline constexpr Css kOverlayPanel = Css("background:") + color::white +
                                     ";border-radius:10px;width:700px;max-width:94vw;max-height:78vh;display:flex;"
                                     "flex-direction:column;box-shadow:0 24px 72px rgba(0,0,0,0.28);overflow:hidden;";
inline constexpr Css kOverlayTitleBar = Css("display:flex;align-items:center;justify-content:space-between;"
                                            "padding:1rem 1.25rem;border-bottom:1px solid ") + color::gray300 + ";";
inline constexpr Css kOverlayTitle = Css("margin:0;font-size:1.1rem;font-weight:600;color:") + color::gray900 + ";";
inline constexpr Css kOverlayClose = Css("background:none;border:none;font-size:1.25rem;cursor:pointer;color:") +
                                     color::gray600 + ";padding:0.25rem 0.5rem;line-height:1;";

// The publish dialog.
inline constexpr Css kDialogBackdrop{"position:fixed;inset:0;background:rgba(0,0,0,0.45);z-index:300;display:flex;"
                                     "align-items:center;justify-content:center;"};
// The box stays inside the window whatever it holds: a text without a break (a long title or id, a server's
// answer in a failure) wraps within its width, and a box taller than the window scrolls inside itself (its
// padding, 2.5rem, and a margin of 1rem each side lie outside the height).
inline constexpr Css kDialog = Css("background:") + color::white +
                               ";border-radius:10px;width:420px;max-width:94vw;padding:1.25rem;"
                               "box-shadow:0 20px 60px rgba(0,0,0,0.28);display:flex;flex-direction:column;"
                               "gap:0.85rem;max-height:calc(100vh - 4.5rem);overflow-y:auto;overflow-wrap:anywhere;";
inline constexpr Css kDialogTitle = Css("margin:0;font-size:1.05rem;font-weight:600;color:") + color::gray900 + ";";
inline constexpr Css kDialogLessonTitle = Css("margin:0;font-size:0.9rem;color:") + color::gray700 + ";";
// Followed by the monospace font stack and ";".
inline constexpr Css kDialogLessonIdFont = Css("margin:0;font-size:0.8rem;color:") + color::oc_gray6 + ";font-family:";
inline constexpr Css kSkipLabel =
    Css("display:flex;align-items:center;gap:0.5rem;font-size:0.9rem;color:") + color::gray800 + ";";
inline constexpr Css kNoGraphsNotice = Css("margin:0;font-size:0.8rem;color:") + color::warning_text_old +
                                       ";background:" + color::warning_bg + ";padding:0.5rem 0.65rem;border-radius:6px;";
inline constexpr Css kPicker{"display:flex;flex-direction:column;gap:0.35rem;"};
inline constexpr Css kPickerLabel = Css("font-size:0.8rem;font-weight:600;color:") + color::gray700 + ";";
// As wide as the box, not as its longest option.
inline constexpr Css kSelect = Css("padding:0.45rem 0.55rem;border:1px solid ") + color::gray400 +
                               ";border-radius:6px;font-size:0.9rem;min-width:0;";
inline constexpr Css kGreyNote = Css("margin:0;font-size:0.85rem;color:") + color::oc_gray6 + ";";
// A failure or a result may carry a server's whole answer: past a few lines it scrolls in its own place, so that
// the buttons under it stay in view.
inline constexpr Css kLongTextPlace{"max-height:10rem;overflow-y:auto;"};
inline constexpr Css kRedNote = Css("margin:0;font-size:0.85rem;color:") + color::oc_red9 + ";" + kLongTextPlace;
inline constexpr Css kStatusBox{"padding:0.5rem 0.65rem;border-radius:6px;"};
inline constexpr Css kPublishing = Css("margin:0;font-size:0.85rem;color:") + color::gray700 + ";";
inline constexpr Css kPublished = Css("margin:0;font-size:0.85rem;color:") + color::oc_green9 +
                                  ";background:" + color::oc_green1 + ";" + kStatusBox + kLongTextPlace;
inline constexpr Css kPublishFailed = kRedNote + "background:" + color::oc_red1 + ";" + kStatusBox;
inline constexpr Css kDialogButtons{"display:flex;justify-content:flex-end;gap:0.5rem;margin-top:0.25rem;"};
inline constexpr Css kDialogCancel = Css("padding:0.4rem 0.85rem;border:1px solid ") + color::gray400 +
                                     ";background:" + color::white + ";border-radius:6px;cursor:pointer;"
                                     "font-size:0.85rem;";
inline constexpr Css kDialogConfirm = Css("padding:0.4rem 0.85rem;border:none;background:") + color::oc_green9 +
                                      ";color:" + color::white +
                                      ";border-radius:6px;cursor:pointer;font-size:0.85rem;font-weight:600;";

}  // namespace app::style::library
