"""The curriculum tab in a real window: curriculum_test.py VIEWER_FIXTURE CASE OUTDIR.

A lesson file is opened in the teacher viewer (through the host of e2e/viewer, which calls the App's open
handler), then the viewer's curriculum tab is driven. The remote database is fake_appwrite.py on a loopback port,
named to the program by the environment only, as the program reads it. Screenshots go to OUTDIR as
curriculum_<case>_<name>.png.
"""
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
from fake_appwrite import FakeAppwrite  # noqa: E402
from webdriver import Session  # noqa: E402

CTRL = "\ue009"


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"curriculum_{case}_{name}.png"))


def xfind(s, xpath):
    v = s.cmd("POST", "/element", {"using": "xpath", "value": xpath})
    return next(iter(v.values()))


def xexists(s, xpath):
    return bool(s.cmd("POST", "/elements", {"using": "xpath", "value": xpath}))


def xclick(s, xpath):
    s.cmd("POST", f"/element/{xfind(s, xpath)}/click", {})


def xtype(s, xpath, text, replace=False):
    element = xfind(s, xpath)
    if replace:
        # Typing over the whole text selected with Ctrl+A replaces it, as a person does it.
        s.cmd("POST", f"/element/{element}/click", {})
        s.keys([{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "a"},
                {"type": "keyUp", "value": "a"}, {"type": "keyUp", "value": CTRL}])
    s.cmd("POST", f"/element/{element}/value", {"text": text})


def xtext(s, xpath):
    return s.cmd("GET", f"/element/{xfind(s, xpath)}/text")


def xvalue(s, xpath):
    return s.cmd("GET", f"/element/{xfind(s, xpath)}/property/value")


def disabled(s, xpath):
    return s.cmd("GET", f"/element/{xfind(s, xpath)}/property/disabled")


GRAPH_FORM = "//div[contains(@style,'grid-template-columns')]"
NODES = "//h3[text()='Nodes']/../.."
EDGES = "//h3[text()='Edges']/../.."


def field(scope, label, control="input"):
    return f"{scope}//label[text()='{label}']/following-sibling::{control}"


def button(scope, text):
    return f"{scope}//button[text()='{text}']"


def row(scope, text):
    return f"{scope}//li[.//*[text()='{text}']]"


def status(s):
    return s.script("const tab = document.getElementById('curriculum-tab');"
                    "const box = tab && tab.firstElementChild;"
                    "return box && box.tagName === 'DIV' && !box.getAttribute('style').includes('#fff3cd') &&"
                    "  box.getAttribute('style').startsWith('background:#') ? box.textContent : null;")


def wait_status(s, text):
    s.wait_for(lambda: status(s) == text, what=f"the status {text!r}")


def choose(s, select_xpath, option_text):
    xclick(s, f"{select_xpath}/option[text()='{option_text}']")


LESSON = {
    "schema_version": "morvek-v3.0",
    "lesson": {"lesson": {"id": "intro-01", "schema_version": {"major": 1, "minor": 0}, "title": "Bài mở đầu",
                          "domain": "math", "objective_id": "o1", "estimated_seconds": 60,
                          "steps": [{"id": "s1", "blocks": [{"type": "text", "id": "t1",
                                                             "version": {"major": 1, "minor": 0},
                                                             "content": "Phân số là gì?"}]}],
                          "signals": {}},
               "current_step_idx": 0, "phase": "Answering", "mastery": {}},
    "learner": None, "default_open_as": None, "generation_state": {"kind": "ready"}, "source_book_id": None}


def open_curriculum_tab(s):
    s.click("#open-overview-bai-mo-dau")
    s.wait_for(lambda: s.script("return !!document.getElementById('teacher-viewer-tab-curriculum')"),
               what="the teacher viewer")
    s.click("#teacher-viewer-tab-curriculum")
    s.wait_for(lambda: s.script("return !!document.getElementById('curriculum-tab')"), what="the curriculum tab")


def case_notice(s, fake, outdir):
    s.wait_for(lambda: s.text("#curriculum-tab strong") == "Chưa cấu hình Appwrite. ", what="the notice")
    assert s.text("#curriculum-tab") == ("Chưa cấu hình Appwrite. Đặt APPWRITE_ENDPOINT, APPWRITE_PROJECT_ID, "
                                          "APPWRITE_API_KEY rồi khởi động lại Morvek để chỉnh curriculum graph.")
    assert not fake.requests, fake.requests
    screenshot(s, outdir, "notice", "not-configured")


def case_edit(s, fake, outdir):
    # The start-up load: an empty database but for one published lesson.
    s.wait_for(lambda: xexists(s, "//select[@id='curriculum-graph-select']"), what="the graph picker")
    assert disabled(s, button("", "+ Node")) and disabled(s, button("", "Xóa…"))
    screenshot(s, outdir, "edit", "empty")

    # A new graph: the id check first, then the save.
    xclick(s, button("", "+ Graph mới"))
    xtype(s, field(GRAPH_FORM, "ID (slug)"), "Phan So")
    xtype(s, field(GRAPH_FORM, "Title"), "Phân số lớp 4")
    xtype(s, field(GRAPH_FORM, "Domain"), "math")
    xclick(s, button(GRAPH_FORM, "Lưu graph"))
    wait_status(s, "id chỉ gồm a-z, 0-9, '.', '_', '-'")
    screenshot(s, outdir, "edit", "graph-refused")
    xtype(s, field(GRAPH_FORM, "ID (slug)"), "phan-so", replace=True)
    xclick(s, button(GRAPH_FORM, "Lưu graph"))
    wait_status(s, "Đã lưu graph phan-so.")
    assert not xexists(s, GRAPH_FORM), "the graph form closes"
    s.wait_for(lambda: xvalue(s, "//select[@id='curriculum-graph-select']") == "phan-so", what="the new graph picked")
    s.wait_for(lambda: xexists(s, f"{NODES}//p[text()='Chưa có node.']"), what="its empty node list")
    assert fake.document("CurriculumGraphs", "phan-so") == {"$id": "phan-so", "title": "Phân số lớp 4",
                                                            "domain": "math"}

    # Two nodes, the first attached to the lesson.
    for node_id, title, lesson in (("khai-niem", "Khái niệm phân số", "Bài mở đầu (intro-01)"),
                                   ("so-sanh", "So sánh phân số", None)):
        xclick(s, button(NODES, "+ Node"))
        xtype(s, field(NODES, "ID (slug)"), node_id)
        xtype(s, field(NODES, "Topic"), "fractions")
        xtype(s, field(NODES, "Title"), title)
        xtype(s, field(NODES, "Tags (comma-separated)"), "lớp 4, cơ bản")
        if lesson:
            choose(s, field(NODES, "Lesson", "select"), lesson)
            choose(s, field(NODES, "Difficulty", "select"), "intermediate")
        if node_id == "so-sanh":
            screenshot(s, outdir, "edit", "node-form")
        xclick(s, button(NODES, "Lưu node"))
        wait_status(s, f"Đã lưu node {node_id}.")
        s.wait_for(lambda: xexists(s, row(NODES, title)), what=f"the row of {node_id}")
    assert xtext(s, row(NODES, "Khái niệm phân số") + "/div[1]/div[3]") == "Lesson: intro-01"
    assert xtext(s, row(NODES, "So sánh phân số") + "/div[1]/div[3]") == "Chưa gắn lesson"
    assert fake.document("CurriculumNodes", "khai-niem") == {
        "$id": "khai-niem", "graph_id": "phan-so", "topic": "fractions", "title": "Khái niệm phân số",
        "difficulty": "intermediate", "tags": ["lớp 4", "cơ bản"], "lesson_id": "intro-01"}

    # An edge between them; the same pair again is refused before anything is sent.
    for attempt in range(2):
        xclick(s, button(EDGES, "+ Edge"))
        choose(s, field(EDGES, "From node", "select"), "Khái niệm phân số (khai-niem)")
        choose(s, field(EDGES, "To node", "select"), "So sánh phân số (so-sanh)")
        xclick(s, button(EDGES, "Lưu edge"))
        if attempt == 0:
            wait_status(s, "Đã lưu edge.")
            s.wait_for(lambda: xexists(s, row(EDGES, "khai-niem")), what="the edge row")
        else:
            wait_status(s, "edge edge_khai-niem_so-sanh đã tồn tại")
            xclick(s, button(EDGES, "Hủy"))
    assert xtext(s, row(EDGES, "khai-niem") + "/div[1]") == "khai-niem → so-sanh (prerequisite)"
    screenshot(s, outdir, "edit", "graph-with-nodes-and-edge")

    # Edits: the graph's title, a node's title, the edge's relation.
    xclick(s, button("", "Sửa"))
    assert not xexists(s, field(GRAPH_FORM, "ID (slug)")), "the id is not editable"
    xtype(s, field(GRAPH_FORM, "Title"), "Phân số — lớp 4", replace=True)
    xclick(s, button(GRAPH_FORM, "Lưu graph"))
    wait_status(s, "Đã lưu graph phan-so.")
    s.wait_for(lambda: s.script("return document.getElementById('curriculum-graph-select')"
                                ".selectedOptions[0].textContent") == "Phân số — lớp 4 (phan-so)",
               what="the graph renamed in the picker")
    # The save reloads the graph's nodes and edges after the picker; their rows come back with them.
    s.wait_for(lambda: xexists(s, row(NODES, "So sánh phân số")), what="the nodes read again")

    xclick(s, button(row(NODES, "So sánh phân số"), "Sửa"))
    assert xtext(s, f"{NODES}//p[starts-with(text(),'ID: ')]") == "ID: so-sanh"
    assert xvalue(s, field(NODES, "Tags (comma-separated)")) == "lớp 4, cơ bản"
    xtype(s, field(NODES, "Title"), "So sánh hai phân số", replace=True)
    xclick(s, button(NODES, "Lưu node"))
    wait_status(s, "Đã lưu node so-sanh.")
    s.wait_for(lambda: xexists(s, row(NODES, "So sánh hai phân số")), what="the renamed node")
    assert fake.document("CurriculumNodes", "so-sanh")["lesson_id"] is None

    xclick(s, button(row(EDGES, "khai-niem"), "Sửa"))
    assert xtext(s, f"{EDGES}//p[starts-with(text(),'Edge: ')]") == "Edge: edge_khai-niem_so-sanh (khai-niem → so-sanh)"
    choose(s, field(EDGES, "Relation", "select"), "related")
    screenshot(s, outdir, "edit", "edge-form-edit")
    xclick(s, button(EDGES, "Lưu edge"))
    wait_status(s, "Đã lưu edge.")
    s.wait_for(lambda: xtext(s, row(EDGES, "khai-niem") + "/div[1]") == "khai-niem → so-sanh (related)",
               what="the new relation")

    # Deleting the first node takes its edge along; the confirmation comes first.
    xclick(s, button(row(NODES, "Khái niệm phân số"), "Xóa"))
    s.wait_for(lambda: xexists(s, "//span[text()='Xóa node «khai-niem»? Thao tác có thể cascade trên Appwrite.']"),
               what="the confirmation")
    screenshot(s, outdir, "edit", "confirm-delete")
    assert fake.ids("CurriculumNodes") == ["khai-niem", "so-sanh"]
    xclick(s, button("", "Xác nhận xóa"))
    wait_status(s, "Đã xóa node khai-niem.")
    s.wait_for(lambda: xexists(s, f"{EDGES}//p[text()='Chưa có edge.']"), what="the edge gone with its node")
    assert fake.ids("CurriculumNodes") == ["so-sanh"] and fake.ids("CurriculumEdges") == []

    # Deleting the graph takes its remaining node; the picker empties.
    xclick(s, button("", "Xóa…"))
    xclick(s, button("", "Xác nhận xóa"))
    wait_status(s, "Đã xóa graph phan-so.")
    s.wait_for(lambda: xexists(s, f"{NODES}//p[text()='Chọn graph trước.']"), what="the lists back to idle")
    assert fake.ids("CurriculumGraphs") == [] and fake.ids("CurriculumNodes") == []
    assert xvalue(s, "//select[@id='curriculum-graph-select']") == ""
    screenshot(s, outdir, "edit", "deleted")

    # Leaving the tab drops the editor; coming back starts a fresh one with a fresh load.
    xclick(s, button("", "+ Graph mới"))
    asked = len(fake.requests)
    s.click("#teacher-viewer-tab-overview")
    s.wait_for(lambda: not xexists(s, "//div[@id='curriculum-tab']"), what="the tab left")
    s.click("#teacher-viewer-tab-curriculum")
    s.wait_for(lambda: len(fake.requests) == asked + 2, what="a fresh load of graphs and lessons")
    s.wait_for(lambda: xexists(s, "//select[@id='curriculum-graph-select']"), what="the graph picker again")
    assert not xexists(s, GRAPH_FORM) and status(s) is None, "no form, no status after coming back"


LONG_ID = "n-" + "x" * 120


def case_long(s, fake, outdir):
    # Texts without a break in them wrap inside their rows; every row keeps its buttons in view.
    s.wait_for(lambda: xexists(s, "//select[@id='curriculum-graph-select']"), what="the graph picker")
    choose(s, "//select[@id='curriculum-graph-select']", "Dài (dai)")
    s.wait_for(lambda: xexists(s, row(EDGES, "gone")), what="the edge rows")
    s.wait_for(lambda: xexists(s, row(NODES, "🎉 Emoji")), what="the node rows")
    screenshot(s, outdir, "long", "rows")
    tab = s.script("const t = document.getElementById('curriculum-tab'); return [t.scrollWidth, t.clientWidth];")
    assert tab[0] <= tab[1], f"the tab scrolls sideways: {tab}"
    placed = s.script("""return Array.from(document.querySelectorAll('#curriculum-tab li')).map((li) => {
        const panel = li.closest('ul').getBoundingClientRect();
        const text = li.firstElementChild.getBoundingClientRect();
        return Array.from(li.querySelectorAll('button')).map((b) => {
          const r = b.getBoundingClientRect();
          return r.right <= panel.right + 0.5 && r.left >= text.right && r.height < 40;
        });
      });""")
    assert placed == [[True, True]] * 4, placed


def case_long_status(s, fake, outdir):
    # The edit forms' id lines, the confirmation and the result of a delete name a record's id, however long:
    # all of them wrap it.
    s.wait_for(lambda: xexists(s, "//select[@id='curriculum-graph-select']"), what="the graph picker")
    choose(s, "//select[@id='curriculum-graph-select']", "Dài (dai)")
    s.wait_for(lambda: xexists(s, row(NODES, "Nút dài")) and xexists(s, row(EDGES, "b")), what="the rows")

    def sideways():
        return s.script("const t = document.getElementById('curriculum-tab');"
                        "return t.scrollWidth > t.clientWidth || document.documentElement.scrollWidth > innerWidth;")

    xclick(s, button(row(NODES, "Nút dài"), "Sửa"))
    xclick(s, button(row(EDGES, "b"), "Sửa"))
    s.wait_for(lambda: xexists(s, f"{NODES}//p[text()='ID: {VERY_LONG_ID}']") and
               xexists(s, f"{EDGES}//p[starts-with(text(),'Edge: e-')]"), what="the two edit forms")
    screenshot(s, outdir, "long_status", "forms")
    assert not sideways(), "an edit form widens the tab"
    xclick(s, button(NODES, "Hủy"))
    xclick(s, button(EDGES, "Hủy"))
    xclick(s, button(row(NODES, "Nút dài"), "Xóa"))
    s.wait_for(lambda: xexists(s, button("", "Xác nhận xóa")), what="the confirmation")
    screenshot(s, outdir, "long_status", "confirm")
    assert not sideways(), "the confirmation widens the tab"
    xclick(s, button("", "Xác nhận xóa"))
    wait_status(s, f"Đã xóa node {VERY_LONG_ID}.")
    screenshot(s, outdir, "long_status", "deleted")
    assert not sideways(), "the status widens the tab"


VERY_LONG_ID = "n-" + "y" * 400


def case_slow(s, fake, outdir):
    # A database slow to answer: while a save or a delete waits, the status box says so, in place of the result
    # of the save before; then this one's result.
    s.wait_for(lambda: xexists(s, "//select[@id='curriculum-graph-select']"), what="the graph picker")
    choose(s, "//select[@id='curriculum-graph-select']", "Chậm (cham)")
    s.wait_for(lambda: xexists(s, row(NODES, "Nút một")), what="the rows")
    xclick(s, button("", "Sửa"))
    xtype(s, field(GRAPH_FORM, "Title"), "Chậm 2", replace=True)
    xclick(s, button(GRAPH_FORM, "Lưu graph"))
    wait_status(s, "Đã lưu graph cham.")
    fake.writes.clear()
    xclick(s, button(row(NODES, "Nút một"), "Xóa"))
    xclick(s, button("", "Xác nhận xóa"))
    wait_status(s, "⏳ Đang chờ Appwrite trả lời…")
    assert disabled(s, button("", "Xác nhận xóa")), "the confirmation waits too"
    screenshot(s, outdir, "slow", "waiting")
    fake.writes.set()
    wait_status(s, "Đã xóa node n1.")
    s.wait_for(lambda: not xexists(s, row(NODES, "Nút một")), what="the row gone")
    screenshot(s, outdir, "slow", "done")


def case_odd(s, fake, outdir):
    # Records written by another tool hold values that no option offers: each select shows the value it holds,
    # and a save keeps what was shown.
    s.wait_for(lambda: xexists(s, "//select[@id='curriculum-graph-select']"), what="the graph picker")
    choose(s, "//select[@id='curriculum-graph-select']", "Lạ (la)")
    s.wait_for(lambda: xexists(s, row(NODES, "Nút hai")) and xexists(s, row(EDGES, "n1")), what="the rows")

    def shown(select_xpath):
        return s.script("""const e = document.evaluate(arguments[0], document, null,
                                    XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
                           return e.selectedIndex < 0 ? null : e.options[e.selectedIndex].value;""", select_xpath)

    for node_id, title, difficulty, lesson in (("n1", "Nút lạ", "expert", "gone-lesson"), ("n2", "Nút hai", "", ""),
                                               ("n3", "Nút ba", "advanced", "intro-01")):
        xclick(s, button(row(NODES, title), "Sửa"))
        s.wait_for(lambda: xexists(s, f"{NODES}//p[text()='ID: {node_id}']"), what=f"the form of {title}")
        assert shown(field(NODES, "Difficulty", "select")) == difficulty, (title, shown(field(NODES, "Difficulty", "select")))
        assert shown(field(NODES, "Lesson", "select")) == lesson, (title, shown(field(NODES, "Lesson", "select")))
    screenshot(s, outdir, "odd", "node")
    xclick(s, button(row(EDGES, "n1"), "Sửa"))
    s.wait_for(lambda: xexists(s, f"{EDGES}//p[starts-with(text(),'Edge: e1')]"), what="the edge form")
    assert shown(field(EDGES, "Relation", "select")) == "Related", shown(field(EDGES, "Relation", "select"))
    screenshot(s, outdir, "odd", "edge")

    # The first node, given a known level and saved: its lesson, not in the list, stays attached.
    xclick(s, button(row(NODES, "Nút lạ"), "Sửa"))
    s.wait_for(lambda: xexists(s, f"{NODES}//p[text()='ID: n1']"), what="the form of n1")
    choose(s, field(NODES, "Difficulty", "select"), "intermediate")
    xclick(s, button(NODES, "Lưu node"))
    wait_status(s, "Đã lưu node n1.")
    stored = fake.document("CurriculumNodes", "n1")
    assert stored["difficulty"] == "intermediate" and stored["lesson_id"] == "gone-lesson", stored


def main():
    binary, case, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    fake = FakeAppwrite()
    fake.put("Lessons", {"$id": "intro-01", "title": "Bài mở đầu", "domain": "math"})
    if case == "long_status":
        fake.put("CurriculumGraphs", {"$id": "dai", "title": "Dài", "domain": "math"})
        fake.put("CurriculumNodes", {"$id": VERY_LONG_ID, "graph_id": "dai", "topic": "t", "title": "Nút dài",
                                     "difficulty": "beginner", "tags": [], "lesson_id": None})
        fake.put("CurriculumNodes", {"$id": "b", "graph_id": "dai", "topic": "t", "title": "B",
                                     "difficulty": "beginner", "tags": [], "lesson_id": None})
        fake.put("CurriculumEdges", {"$id": "e-" + "z" * 400, "graph_id": "dai", "from_node": "a",
                                     "to_node": "b", "relation": "related"})
    if case == "slow":
        fake.put("CurriculumGraphs", {"$id": "cham", "title": "Chậm", "domain": "math"})
        fake.put("CurriculumNodes", {"$id": "n1", "graph_id": "cham", "topic": "t", "title": "Nút một",
                                     "difficulty": "beginner", "tags": [], "lesson_id": None})
    if case == "odd":
        fake.put("CurriculumGraphs", {"$id": "la", "title": "Lạ", "domain": "math"})
        fake.put("CurriculumNodes", {"$id": "n1", "graph_id": "la", "topic": "t", "title": "Nút lạ",
                                     "difficulty": "expert", "tags": [], "lesson_id": "gone-lesson"})
        fake.put("CurriculumNodes", {"$id": "n2", "graph_id": "la", "topic": "t", "title": "Nút hai",
                                     "difficulty": "", "tags": [], "lesson_id": None})
        fake.put("CurriculumNodes", {"$id": "n3", "graph_id": "la", "topic": "t", "title": "Nút ba",
                                     "difficulty": "advanced", "tags": [], "lesson_id": "intro-01"})
        fake.put("CurriculumEdges", {"$id": "e1", "graph_id": "la", "from_node": "n1", "to_node": "n2",
                                     "relation": "Related"})
    if case == "long":
        fake.put("CurriculumGraphs", {"$id": "dai", "title": "Dài", "domain": "math"})
        fake.put("CurriculumGraphs", {"$id": "g-" + "z" * 100, "title": "Đồ thị " * 50, "domain": "math"})
        fake.put("CurriculumNodes", {"$id": LONG_ID, "graph_id": "dai", "topic": "t" * 150,
                                     "title": "Nút rất dài " * 30, "difficulty": "beginner", "tags": [],
                                     "lesson_id": None})
        fake.put("CurriculumNodes", {"$id": "n2", "graph_id": "dai", "topic": "🧮", "title": "🎉 Emoji",
                                     "difficulty": "advanced", "tags": [], "lesson_id": "y" * 100})
        fake.put("CurriculumEdges", {"$id": "e1", "graph_id": "dai", "from_node": LONG_ID, "to_node": "n2",
                                     "relation": "prerequisite"})
        fake.put("CurriculumEdges", {"$id": "e2", "graph_id": "dai", "from_node": "gone", "to_node": "n2",
                                     "relation": "related"})
    with tempfile.TemporaryDirectory(prefix="curriculum-e2e-") as root:
        os.environ["QUORBIT_STORAGE_DIR"] = root
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
        for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            os.environ.pop(name, None)
        for name, value in fake.environment().items():
            if case == "notice" and name == "APPWRITE_API_KEY":
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        lessons = os.path.join(root, "lessons")
        os.mkdir(lessons)
        with open(os.path.join(lessons, "bai-mo-dau.json"), "w", encoding="utf-8") as f:
            json.dump(LESSON, f, ensure_ascii=False)
        os.environ["ZELK_E2E_LESSONS"] = lessons
        s = Session(binary)
        try:
            s.wait_for(lambda: s.script("return !!document.getElementById('open-overview-bai-mo-dau')"),
                       what="the lesson list")
            open_curriculum_tab(s)
            try:
                globals()["case_" + case](s, fake, outdir)
            except Exception:
                screenshot(s, outdir, case, "failure")
                print("requests:", *fake.requests, sep="\n  ")
                raise
        finally:
            s.close()
            fake.close()
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
