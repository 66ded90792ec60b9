// Event dispatch: bubbling through nested listeners, stop-propagation, prevent-default, document-level keys with
// modifiers, input/change data and dropped files, and listener replacement without DOM edits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "ui/test_dom.hpp"

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

struct NestedProps {
  // Shared with the test, which reads it after the events. Equality of the props compares the
  // pointer and not the logged strings.
  Log log;
  bool stop_at_inner = false;
  bool operator==(const NestedProps&) const = default;
  ui::Node render(ui::Scope&) const {
    // The handlers capture this copy, which keeps the vector alive for as long as they exist.
    auto l = log;
    return ui::el("div").id("outer").on_click([l] { l->push_back("outer"); }).child(
        ui::el("button").id("inner").on("click", [l] { l->push_back("inner"); },
                                         {.stop_propagation = stop_at_inner})
            .child(ui::el("span").id("label").text("go")));
  }
};

struct ClicksBubbleUntilAListenerStopsThem_Row {
  const char* name;
  const char* target;
  bool stop;
  std::vector<std::string> expected;
};

TEST(Events, ClicksBubbleUntilAListenerStopsThem) {
  // The expected lists give the order as well: the inner listener runs before the outer one. In
  // the last row the stop flag has no effect, because a click on the outer element does not pass
  // through the inner one.
  const ClicksBubbleUntilAListenerStopsThem_Row rows[] = {
      {"from a child without listener", "#label", false, {"inner", "outer"}},
      {"at the inner element", "#inner", false, {"inner", "outer"}},
      {"stopped at the inner element", "#label", true, {"inner"}},
      {"at the outer element", "#outer", true, {"outer"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto log = std::make_shared<std::vector<std::string>>();
    ui::TestDom dom;
    dom.mount(NestedProps{log, row.stop});
    dom.click(row.target);
    EXPECT_EQ(*log, row.expected);
  }
}

struct DropZoneProps {
  Log log;
  bool operator==(const DropZoneProps&) const = default;
  ui::Node render(ui::Scope&) const {
    auto l = log;
    // The dragover listener has no handler and exists for its prevent_default option: a browser
    // allows a drop only where the default action of dragover is cancelled.
    return ui::el("textarea").on("dragover", nullptr, {.prevent_default = true}).on(
        "drop",
        [l](const ui::Event& e) {
          l->push_back("at " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)));
          for (const auto& f : e.files) {
            // Gives either the bytes or an error, so a file that cannot be read becomes a log
            // entry and the loop goes on to the next file.
            auto bytes = f.read();
            l->push_back(f.name + " " + std::to_string(f.size) + " " + (bytes ? *bytes : "error: " + bytes.error()));
          }
        },
        {.prevent_default = true});
  }
};

TEST(Events, DropCarriesFilesAndPreventsTheDefault) {
  auto log = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(DropZoneProps{log});
  EXPECT_EQ(ui::to_strings(dom.batches()[0]),
            (std::vector<std::string>{"create 1 textarea", "listen 1 dragover pd", "listen 1 drop pd",
                                      "insert 1 into 0 before 0"}));
  ui::Event over;
  over.type = "dragover";
  // The result tells whether the default was prevented, which must hold even though no handler
  // ran.
  EXPECT_TRUE(dom.fire("textarea", over));
  // The handler gets paths; it reads the content when it wants it.
  const auto dir = std::filesystem::temp_directory_path() / ("ui-drop-" + std::to_string(::getpid()));
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  std::filesystem::create_directories(dir);
  // The length is given because the string starts with a zero byte, at which the plain constructor
  // would stop and give an empty string. The byte 0xff is not valid UTF-8, so the content has to
  // pass through as raw bytes.
  const std::string binary("\0\xff", 2);
  std::FILE* f = std::fopen((dir / "b.bin").c_str(), "wb");
  std::fwrite(binary.data(), 1, binary.size(), f);
  // Closing writes out the buffer; the drop handler below would otherwise find the file still
  // empty.
  std::fclose(f);
  // The second file is not created, so reading it fails. Its size of 7 still reaches the log,
  // since it comes from the drop data and not from the disk.
  EXPECT_TRUE(dom.drop("textarea", {{dir / "b.bin", "b.bin", 2}, {dir / "gone.md", "gone.md", 7}}, 40, 12));
  EXPECT_EQ(*log, (std::vector<std::string>{"at 40,12", "b.bin 2 " + binary, "gone.md 7 error: No such file or directory"}));
  std::filesystem::remove_all(dir);
}

struct KeysProps {
  Log log;
  bool operator==(const KeysProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto l = log;
    s.use_document_listener("keydown", [l](const ui::Event& e) {
      // Writes the held modifiers as letters in the fixed order C, A, S, M: Ctrl with Shift and e
      // gives "CS+e", and a bare Escape gives "+Escape".
      std::string m = std::string(e.modifiers.ctrl ? "C" : "") + (e.modifiers.alt ? "A" : "") +
                      (e.modifiers.shift ? "S" : "") + (e.modifiers.meta ? "M" : "");
      l->push_back("doc " + m + "+" + e.key);
    });
    return ui::el("div").on("keydown", [l](const ui::Event& e) { l->push_back("div " + e.key); }).child(
        ui::el("input").id("field"));
  }
};

TEST(Events, KeydownReachesElementsThenTheDocument) {
  auto log = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(KeysProps{log});
  // Node 0 stands for the document here, and its listener comes before the edits that create
  // elements.
  EXPECT_EQ(ui::to_strings(dom.batches()[0]).front(), "listen 0 keydown");
  dom.keydown("#field", "e", {.ctrl = true, .shift = true});
  // An empty selector sends the key to no element, so the div logs nothing and the document
  // listener alone sees it.
  dom.keydown("", "Escape");
  EXPECT_EQ(*log, (std::vector<std::string>{"div e", "doc CS+e", "doc +Escape"}));
  dom.unmount();
  // A document listener is not tied to an element that goes away, so unmounting must remove it
  // with an edit of its own.
  EXPECT_EQ(ui::to_strings(dom.batches().back()).back(), "unlisten 0 keydown");
}

struct ShortcutsProps {
  Log log;
  bool operator==(const ShortcutsProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto l = log;
    // The handler logs whatever key reaches it; prevent_keys does not filter the calls, it just
    // names the combinations whose default is prevented.
    s.use_document_listener("keydown", [l](const ui::Event& e) { l->push_back(e.key); },
                            {.prevent_keys = {"Ctrl+S", "Ctrl+K", "Ctrl+Shift+Z", "Escape"}});
    // Stops keydown without handling it, to separate two things: the document handler does not run
    // for this field, yet the default of a listed combination is still prevented.
    return ui::el("div").child(ui::el("input").id("field").on("keydown", nullptr, {.stop_propagation = true}));
  }
};

TEST(Events, ADocumentListenerPreventsTheDefaultOfItsKeyCombos) {
  struct Row {
    const char* selector;
    const char* key;
    ui::Modifiers mods;
    bool prevented;
  };
  // Letter case does not matter, so "s" matches Ctrl+S. Shift is ignored unless the combination
  // names it, but then it is required: Ctrl with z does not match Ctrl+Shift+Z. An extra Alt
  // spoils the match.
  const Row rows[] = {
      {"", "s", {.ctrl = true}, true},
      {"", "S", {.ctrl = true, .shift = true}, true},  // Shift is not named, so it does not matter
      {"#field", "k", {.ctrl = true}, true},           // also where a listener stops the event
      {"", "s", {}, false},
      {"", "s", {.ctrl = true, .alt = true}, false},
      {"", "z", {.ctrl = true}, false},
      {"", "Z", {.ctrl = true, .shift = true}, true},
      {"", "Escape", {}, true},
      {"", "Enter", {}, false},
  };
  auto log = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(ShortcutsProps{log});
  // The combinations travel in the listen edit itself, so whoever applies the edits knows them
  // without asking the handler.
  EXPECT_EQ(ui::to_strings(dom.batches()[0]).front(), "listen 0 keydown keys=Ctrl+S Ctrl+K Ctrl+Shift+Z Escape");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.selector) + " " + row.key);
    EXPECT_EQ(dom.keydown(row.selector, row.key, row.mods), row.prevented);
  }
  // The log is shared by all nine rows, and the one sent to the field is missing from it.
  EXPECT_EQ(log->size(), 8u);  // every key but the one the field stopped reached the listener
}

struct FieldsProps {
  ui::Signal<std::string> text;
  ui::Signal<bool> ticked;
  bool operator==(const FieldsProps&) const = default;
  ui::Node render(ui::Scope&) const {
    auto t = text;
    auto k = ticked;
    // Both fields show what their signals hold, and the paragraph repeats it as text, so the test
    // can see that the handlers stored the values.
    return ui::el("form").children({
        ui::el("input").id("t").value(text.read()).on("input", [t](const ui::Event& e) { t.set(e.value); }),
        ui::el("input").id("k").attr("type", "checkbox").checked(ticked.read()).on(
            "change", [k](const ui::Event& e) { k.set(e.checked); }),
        ui::el("p").text(text.read() + (ticked.read() ? " yes" : " no")),
    });
  }
};

TEST(Events, InputAndChangeCarryValueAndCheckedState) {
  ui::Signal<std::string> text{std::string()};
  ui::Signal<bool> ticked(false);
  ui::TestDom dom;
  dom.mount(FieldsProps{text, ticked});
  // Fast typing: every keystroke's value arrives and nothing is written back over it.
  std::string typed;
  // Walks over bytes and not characters, so for one step the typed text ends in the middle of the
  // two-byte "à". Such a value has to pass through unchanged as well.
  for (char c : std::string("xin chào")) {
    typed += c;
    dom.input("#t", typed);
  }
  dom.toggle("#k", true);
  EXPECT_EQ(dom.text("p"), "xin chào yes");
  EXPECT_EQ(dom.prop("#t", "value"), "xin chào");
  // No batch was taken since the mount, so this looks at the mount and all renders after it.
  // Writing the property back would move the caret of someone typing.
  for (const auto& b : dom.batches()) {
    for (const auto& e : b) EXPECT_NE(e.op, ui::Op::SetProperty) << ui::to_string(e);
  }
}

// A field whose handler takes only some of what the user does: letters in the text, no unticking.
struct PickyFieldsProps {
  ui::Signal<std::string> text;
  ui::Signal<bool> ticked;
  bool operator==(const PickyFieldsProps&) const = default;
  ui::Node render(ui::Scope&) const {
    auto t = text;
    auto k = ticked;
    return ui::el("div").child(
        ui::el("input").id("t").value(text.read()).on("input", [t](const ui::Event& e) {
          // One character that is not a letter refuses the whole new value, while an empty text
          // passes. The cast is needed because isalpha is undefined for negative char values,
          // which the bytes of non-ASCII text can be.
          if (std::all_of(e.value.begin(), e.value.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) t.set(e.value);
        }),
        ui::el("input").id("k").attr("type", "checkbox").checked(ticked.read()).on("change", [k](const ui::Event& e) {
          // Unticking leaves the signal as it was, so no state change announces that the box must
          // be ticked again.
          if (e.checked) k.set(true);
        }));
  }
};

TEST(Events, AControlledFieldShowsItsStateAgainWhenTheHandlerRefusesTheChange) {
  struct Row {
    const char* name;
    std::function<void(ui::TestDom&)> act;
    const char* selector;
    const char* prop;
    std::string shown;
  };
  // In "refused text" the live field holds "abc1" while the signal stays at "abc". The field has
  // to be put back although the handler changed nothing.
  const Row rows[] = {
      {"accepted text", [](ui::TestDom& d) { d.input("#t", "abc"); }, "#t", "value", "abc"},
      {"refused text", [](ui::TestDom& d) { d.input("#t", "abc"); d.input("#t", "abc1"); }, "#t", "value", "abc"},
      {"accepted tick", [](ui::TestDom& d) { d.toggle("#k", true); }, "#k", "checked", "true"},
      {"refused untick", [](ui::TestDom& d) { d.toggle("#k", true); d.toggle("#k", false); }, "#k", "checked", "true"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ui::Signal<std::string> text{std::string()};
    ui::Signal<bool> ticked(false);
    ui::TestDom dom;
    dom.mount(PickyFieldsProps{text, ticked});
    row.act(dom);
    EXPECT_EQ(dom.prop(row.selector, row.prop), row.shown);
  }
}

struct PickerProps {
  ui::Signal<std::vector<std::string>> options;
  ui::Signal<std::string> chosen;
  bool operator==(const PickerProps&) const = default;
  ui::Node render(ui::Scope&) const {
    std::vector<ui::Node> opts;
    // Keyed by their own text, so an option that stays in the list keeps its DOM element when the
    // order changes.
    for (const auto& o : options.read()) opts.push_back(ui::el("option").key(o).attr("value", o).text(o));
    return ui::el("select").value(chosen.read()).children(std::move(opts));
  }
};

TEST(Events, ASelectGetsItsValueAgainWhenItsOptionsChange) {
  ui::Signal<std::vector<std::string>> options(std::vector<std::string>{"b", "c"});
  ui::Signal<std::string> chosen(std::string("c"));
  ui::TestDom dom;
  dom.mount(PickerProps{options, chosen});
  dom.take_batches();
  // The browser picks another option when the selected one leaves, even if it comes back in the same batch.
  options.set({"a", "c", "b"});
  dom.flush();
  ASSERT_EQ(dom.batches().size(), 1u);
  // The chosen value is "c" before and after, so comparing values would find nothing to write. The
  // changed options are the reason for this edit, and it has to come last, after they are in
  // place.
  EXPECT_EQ(ui::to_strings(dom.batches()[0]).back(), "prop 1 value=c");
  dom.take_batches();
  options.set({"a", "c", "b"});  // the same options: nothing to write
  dom.flush();
  // Setting an equal list yields no batch at all, not even an empty one.
  EXPECT_TRUE(dom.batches().empty());
}

// Controls that their own handlers disable: the page may deliver a second event before it shows the change.
struct SelfLockingProps {
  Log log;
  bool operator==(const SelfLockingProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // Starts false and is not set back, so after the first handled event the controls stay
    // disabled for the rest of the row.
    auto busy = s.use_signal(false);
    auto l = log;
    // Makes a handler that logs its name and then locks the controls. The name is captured by
    // value, since the handler outlives this call.
    auto note = [l, busy](std::string what) {
      return [l, busy, what] {
        l->push_back(what);
        busy.set(true);
      };
    };
    // Covers three ways of being disabled: the button itself, a fieldset around the control, and
    // the bare attribute set through flag. The outer div logs clicks that bubble up to it.
    return ui::el("div").on_click([l] { l->push_back("div"); }).child(
        ui::el("button").id("save").disabled(busy.read()).on_click(note("save")).child(ui::el("b").id("icon")),
        ui::el("fieldset").disabled(busy.read()).child(
            ui::el("input").id("name").on("input", note("name")),
            ui::el("span").id("hint").on_click(note("hint"))),
        ui::el("button").id("other").flag("disabled", busy.read()).on_click(note("other")));
  }
};

TEST(Events, AControlTheLatestRenderDisabledGetsNoEvents) {
  struct Row {
    const char* name;
    std::function<void(ui::TestDom&)> twice;
    std::vector<std::string> expected;
  };
  // The first click on save still bubbles to the div, although busy was set on the way. The second
  // reaches neither, so a disabled button swallows the click for its parents too. The span in the
  // fieldset is not a form control and keeps getting clicks. Typing does not log "div", as the div
  // listens for clicks alone.
  const Row rows[] = {
      {"double click on a button", [](ui::TestDom& d) { d.click("#save"); d.click("#save"); }, {"save", "div"}},
      {"on a child of the button", [](ui::TestDom& d) { d.click("#icon"); d.click("#icon"); }, {"save", "div"}},
      {"typing in a disabled fieldset", [](ui::TestDom& d) { d.input("#name", "a"); d.input("#name", "ab"); }, {"name"}},
      {"a plain element in a disabled fieldset", [](ui::TestDom& d) { d.click("#hint"); d.click("#hint"); },
       {"hint", "div", "hint", "div"}},
      {"a disabled attribute without the property", [](ui::TestDom& d) { d.click("#other"); d.click("#other"); },
       {"other", "div"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto log = std::make_shared<std::vector<std::string>>();
    ui::TestDom dom;
    // A new mount for each row, because the lock set by the previous row would still hold.
    dom.mount(SelfLockingProps{log});
    row.twice(dom);
    EXPECT_EQ(*log, row.expected);
  }
}

// Listeners for events that do not bubble, on an element and on its parent, and one for the document.
struct FocusProps {
  Log log;
  bool operator==(const FocusProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto l = log;
    auto note = [l](std::string what) { return [l, what] { l->push_back(what); }; };
    // Must stay silent: no expected list below contains "document", even when the field gets the
    // focus.
    s.use_document_listener("focus", note("document"));
    return ui::el("div").id("box").on("focus", note("box focus")).on("mouseenter", note("box enter")).child(
        ui::el("input").id("field").on("focus", note("field focus")).on("blur", note("field blur")),
        ui::el("img").id("pic").attr("src", "zelk-test://x.png").on("load", note("pic load")),
        ui::el("span").id("plain"));
  }
};

TEST(Events, EventsThatDoNotBubbleReachOnlyTheirTarget) {
  struct Row {
    const char* selector;
    const char* type;
    std::vector<std::string> expected;
  };
  // An event that wrongly bubbled would add "box focus" to the first row and "box enter" to the
  // fourth. The last row fires a type that has no listener, and nothing may happen.
  const Row rows[] = {
      {"#field", "focus", {"field focus"}},
      {"#field", "blur", {"field blur"}},
      {"#box", "focus", {"box focus"}},
      {"#plain", "mouseenter", {}},
      {"#box", "mouseenter", {"box enter"}},
      {"#pic", "load", {"pic load"}},
      {"#pic", "error", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.selector) + " " + row.type);
    auto log = std::make_shared<std::vector<std::string>>();
    ui::TestDom dom;
    dom.mount(FocusProps{log});
    ui::Event e;
    e.type = row.type;
    dom.fire(row.selector, e);
    EXPECT_EQ(*log, row.expected);
  }
}

struct NewClosuresAreNotDomEdits_P {
  bool operator==(const NewClosuresAreNotDomEdits_P&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto n = s.use_signal(0);
    // The output does not show this number. Reading it makes each click re-render the button, and
    // that render hands over a new closure with a newer number: the first click sets 1, the second
    // 2.
    const int seen = n.read();
    return ui::el("button").on_click([n, seen] { n.set(seen + 1); });
  }
};

TEST(Events, NewClosuresAreNotDomEdits) {
  ui::TestDom dom;
  dom.mount(NewClosuresAreNotDomEdits_P{});
  dom.take_batches();
  dom.click("button");
  dom.click("button");
  // The second click ran the closure of the second render (seen == 1), and no render changed the DOM.
  EXPECT_TRUE(dom.batches().empty());
}

struct FaultyProps {
  bool operator==(const FaultyProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto n = s.use_signal(0);
    return ui::el("div").child(
        ui::el("button").id("bad").on_click([n] {
          // Changes the state before throwing, so the test can tell whether the change is still
          // drawn when the handler fails.
          n.set(100);
          throw std::runtime_error("bug in a handler");
        }),
        ui::el("button").id("good").text(std::to_string(n.read())).on_click([n] { n.set(n.peek() + 1); }));
  }
};

TEST(Events, AThrowingHandlerDoesNotFreezeLaterUpdates) {
  ui::TestDom dom;
  dom.mount(FaultyProps{});
  dom.click("#bad");
  EXPECT_EQ(dom.text("#good"), "100");  // drawn right after the handler, not at some later event
  // The exception does not leave dom.click; it ends up in this list with the event type and its
  // message.
  EXPECT_EQ(dom.errors(), std::vector<std::string>{"handler of click failed: bug in a handler"});
  dom.click("#good");
  // Counts on from 100, so the value set by the failed handler was kept and later clicks still
  // work.
  EXPECT_EQ(dom.text("#good"), "101");
}

// The example of ui/README.md.
struct ChoiceProps {
  // Goes into the name of the radio buttons. A browser lets one radio per name be chosen, so two
  // of these on one page need different ids.
  std::string id;
  std::vector<std::string> labels;
  ui::Callback<void(std::size_t)> on_pick;
  bool operator==(const ChoiceProps&) const = default;

  ui::Node render(ui::Scope& s) const {
    // Empty until the user picks something, which sets "nothing chosen" apart from choice 0.
    auto selected = s.use_signal(std::optional<std::size_t>());
    auto list = ui::el("div").cls("zelk-choice-list");
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // An empty optional is not equal to any index, so at first no label is marked as selected.
      const bool on = selected.read() == i;
      list.child(ui::el("label").key(std::to_string(i)).cls(on ? "zelk-choice is-selected" : "zelk-choice").child(
          ui::el("input").attr("type", "radio").attr("name", "mc_" + id).checked(on)
              .on("change", [selected, i, cb = on_pick] { selected.set(i); cb(i); }),
          ui::el("span").cls("zelk-choice__text").text(labels[i])));
    }
    return list;
  }
};

TEST(Events, ReadmeExampleSelectsAndReports) {
  // Declared before the DOM and so destroyed after it; the callback holds a reference to this
  // vector.
  std::vector<std::size_t> picked;
  ui::TestDom dom;
  dom.mount(ChoiceProps{"b1", {"A", "B"}, [&picked](std::size_t i) { picked.push_back(i); }});
  // The selector asks for the exact class, which both labels have at this point, and the first
  // match is choice 0. Once selected, that label has a second class and would no longer match.
  dom.toggle("label[class=zelk-choice] input", true);
  EXPECT_EQ(dom.attr("label", "class"), "zelk-choice is-selected");
  EXPECT_EQ(picked, std::vector<std::size_t>{0});
  EXPECT_EQ(dom.html(".zelk-choice-list"),
            "<div class=\"zelk-choice-list\"><label class=\"zelk-choice is-selected\"><input type=\"radio\" "
            "name=\"mc_b1\" checked><span class=\"zelk-choice__text\">A</span></label><label class=\"zelk-choice\">"
            "<input type=\"radio\" name=\"mc_b1\"><span class=\"zelk-choice__text\">B</span></label></div>");
}

}  // namespace
