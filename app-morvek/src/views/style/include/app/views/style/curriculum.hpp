#pragma once
// The inline styles of the teacher viewer's curriculum tab: its page, panels and rows, the editor's forms and
// controls, the one-line notes, and the boxes for a status, a pending deletion and a missing configuration.

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::curriculum {

// The tab as a column of boxes, and the notice shown instead of the editor when the remote database is not set up.
inline constexpr Css kPage{"flex:1;overflow:auto;padding:1rem 1.25rem;display:flex;flex-direction:column;gap:1rem;"};
inline constexpr Css kNoticePage{"flex:1;overflow:auto;padding:1.5rem;"};
inline constexpr Css kNotice = Css("background:") + color::warning_bg + ";border:1px solid " + color::warning_border +
                               ";color:" + color::warning_text +
                               ";padding:1rem 1.25rem;border-radius:8px;max-width:40rem;";

// The result of the last save or delete: green for news, red for an error. It names the record's id, which may
// be long and without a break: it wraps anywhere rather than widen the tab.
inline constexpr Css kStatusBox{"padding:0.5rem 0.75rem;border-radius:6px;font-size:0.85rem;overflow-wrap:anywhere;"};
inline constexpr Css kStatusInfo = Css("background:") + color::success_bg + ";border:1px solid " +
                                   color::success_border + ";color:" + color::success_text + ";" + kStatusBox;
inline constexpr Css kStatusError = Css("background:") + color::danger_bg + ";border:1px solid " +
                                    color::danger_border + ";color:" + color::danger_text + ";" + kStatusBox;
// In its place while a save or delete waits for the database.
inline constexpr Css kStatusWaiting = Css("background:") + color::gray100 + ";border:1px solid " + color::gray300 +
                                      ";color:" + color::gray700 + ";" + kStatusBox;

// The deletion that waits for its confirmation.
inline constexpr Css kConfirmBox = Css("background:") + color::warning_bg + ";border:1px solid " +
                                   color::warning_border +
                                   ";padding:0.75rem;border-radius:8px;display:flex;align-items:center;gap:0.75rem;"
                                   "flex-wrap:wrap;";
// The question names the id too, and wraps it the same way.
inline constexpr Css kConfirmText{"font-size:0.9rem;min-width:0;overflow-wrap:anywhere;"};

// The graph toolbar, the box of its picker, and the two panels (nodes, edges) side by side below it.
inline constexpr Css kToolbar = Css("background:white;border:1px solid ") + color::gray300 +
                                ";border-radius:8px;padding:0.75rem 1rem;display:flex;flex-wrap:wrap;gap:0.5rem;"
                                "align-items:flex-end;";
inline constexpr Css kPickerBox{"flex:1;min-width:12rem;"};
inline constexpr Css kPanels{"display:flex;gap:1rem;flex:1;min-height:0;align-items:stretch;flex-wrap:wrap;"};
inline constexpr Css kPanel = Css("background:white;border:1px solid ") + color::gray300 +
                              ";border-radius:8px;padding:1rem;flex:1;min-width:0;display:flex;"
                              "flex-direction:column;gap:0.75rem;";
inline constexpr Css kPanelHead{"display:flex;justify-content:space-between;align-items:center;"};
inline constexpr Css kPanelTitle{"margin:0;font-size:1rem;"};

// The rows of the node and edge lists.
inline constexpr Css kList{"list-style:none;margin:0;padding:0;overflow:auto;flex:1;"};
inline constexpr Css kRow = Css("display:flex;justify-content:space-between;gap:0.5rem;padding:0.5rem 0;"
                                "border-bottom:1px solid ") +
                            color::oc_gray1 + ";font-size:0.85rem;";
// A row's texts wrap anywhere: an id, a topic or a title without a break in it would otherwise run under the
// row's buttons or push them out of the panel.
inline constexpr Css kRowText{"min-width:0;overflow-wrap:anywhere;"};
inline constexpr Css kStrong{"font-weight:600;"};  // a node's title, an edge's ends
inline constexpr Css kRowMeta = Css("color:") + color::gray600 + ";font-size:0.75rem;";
inline constexpr Css kRowLesson = Css("color:") + color::gray700 + ";font-size:0.75rem;";
inline constexpr Css kRelation = Css("color:") + color::gray600 + ";";
inline constexpr Css kRowButtons{"display:flex;gap:0.35rem;"};
// The buttons of a node or edge row keep their width and height beside texts of any length.
inline constexpr Css kRecordRowButtons = kRowButtons + "flex-shrink:0;align-items:flex-start;";

// The forms: the graph form as a grid under the toolbar, the node and edge forms inside their panels.
inline constexpr Css kGraphForm = Css("background:") + color::gray100 + ";border:1px solid " + color::gray300 +
                                  ";border-radius:8px;padding:0.75rem;display:grid;"
                                  "grid-template-columns:repeat(auto-fit,minmax(10rem,1fr));gap:0.5rem;"
                                  "align-items:end;";
inline constexpr Css kSubForm = Css("background:") + color::gray100 + ";border:1px solid " + color::gray200 +
                                ";border-radius:6px;padding:0.6rem;display:flex;flex-direction:column;gap:0.4rem;";
inline constexpr Css kFormButtons{"display:flex;gap:0.5rem;"};
inline constexpr Css kFieldLabel =
    Css("display:block;font-size:0.75rem;color:") + color::gray600 + ";margin-bottom:0.2rem;";
inline constexpr Css kField = Css("padding:0.35rem 0.5rem;border:1px solid ") + color::gray400 +
                              ";border-radius:6px;font-size:0.85rem;width:100%;box-sizing:border-box;";

// Buttons.
inline constexpr Css kButtonBox{"padding:0.35rem 0.75rem;border-radius:6px;"};
inline constexpr Css kPrimaryButton = kButtonBox + "border:none;background:" + color::accent +
                                      ";color:white;cursor:pointer;font-size:0.85rem;font-weight:600;";
inline constexpr Css kSecondaryButton = kButtonBox + "border:1px solid " + color::gray400 + ";background:" +
                                        color::gray100 + ";cursor:pointer;font-size:0.85rem;";
inline constexpr Css kDangerButton = kButtonBox + "border:1px solid " + color::danger_border + ";background:" +
                                     color::danger_bg + ";color:" + color::danger_text +
                                     ";cursor:pointer;font-size:0.85rem;";

// One-line notes: in the panels (a list's state), and smaller inside the forms. They carry ids and the server's
// error texts, which may hold no break: such a text wraps anywhere rather than widen its panel.
inline constexpr Css kNoteWrap{"overflow-wrap:anywhere;"};
inline constexpr Css kMutedLine = Css("margin:0;font-size:0.85rem;color:") + color::oc_gray6 + ";" + kNoteWrap;
inline constexpr Css kErrorLine = Css("margin:0;font-size:0.85rem;color:") + color::danger_text + ";" + kNoteWrap;
inline constexpr Css kSmallMutedLine = Css("margin:0;font-size:0.8rem;color:") + color::oc_gray6 + ";" + kNoteWrap;
inline constexpr Css kSmallErrorLine = Css("margin:0;font-size:0.8rem;color:") + color::danger_text + ";" + kNoteWrap;
inline constexpr Css kSmallInfoLine = Css("margin:0;font-size:0.8rem;color:") + color::gray600 + ";" + kNoteWrap;

}  // namespace app::style::curriculum
