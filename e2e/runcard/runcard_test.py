"""The book run card, the pack card's retries and the history panel in the real program:
runcard_test.py MORVEK CASE OUTDIR STAND_IN.

The storage root is seeded as the composer's suite seeds it (a ready, mapped book; settings whose daemon Python
runs the stand-in STAND_IN), and each case adds what it needs on disk: an interrupted pack, a partial book run.
Screenshots go to OUTDIR as runcard_<case>_<name>.png.
"""
import json
import os
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "composer"))
from webdriver import Session  # noqa: E402
from composer_env import MAPPED, book, prop, requests, seed_storage, select_book, show  # noqa: E402
from composer_test import ev, lesson  # noqa: E402

PACK = "pack-0190a8a0-0000-7000-8000-00000000e2e1"
RUN = "0190a8a0-0000-7000-8000-0000000000d1"
REQUEST = "0190a8a0-0000-7000-8000-0000000000e1"
S1 = "0190a8a0-0000-7000-8000-0000000000c1"  # the session of the book's mapping
S2 = "0190a8a0-0000-7000-8000-0000000000c2"


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"runcard_{case}_{name}.png"))


def lesson_file(payload, book_id):
    return {"schema_version": "morvek-v3.0",
            "lesson": {"lesson": payload, "current_step_idx": 0, "phase": "Answering", "mastery": {}},
            "learner": None, "default_open_as": None, "generation_state": {"kind": "ready"},
            "source_book_id": book_id}


# ---- retry: a pack that a closed program left half done is restored, and its failed item is retried --------

def interrupted_pack():
    def item(order, title, status):
        return {"order": order, "topic_slug": f"bai-{order}", "title": title, "source_text": "Phân số " * 5,
                "source_unit_ids": [], "status": status, "error_message": None,
                "lesson_id": f"lesson-left-{order}" if status == "saved" else None,
                "lesson_path": f"lesson-left-{order}.json" if status == "saved" else None}
    return {"schema_version": "1.0", "pack_id": PACK, "pack_slug": "phan-so", "source_filename": "phan-so.md",
            "difficulty": "intermediate", "target_language": "Vietnamese",
            "created_at": "2024-05-01T10:00:00+00:00", "updated_at": "2024-05-01T10:05:00+00:00",
            "items": [item(1, "Phân số là gì", "saved"), item(2, "So sánh phân số", "running")]}


RETRY = {"starts": [[
    {"out": json.dumps({"type": "ready", "schema_versions": ["2.0"]})},
    {"read": True},
    ev({"type": "progress", "step_title": "Soạn lại bài 2", "step_n": 1, "total_steps": 1}),
    {"sleep_ms": 800},
    ev({"type": "lesson", "pack_order": 2, "payload": lesson("lesson-left-2", "So sánh phân số")}),
    ev({"type": "item_status", "pack_order": 2, "status": "saved"}),
]]}


def case_retry(s, env):
    # At start, before any request: the interrupted item is failed on disk and the card shows the pack.
    s.wait_for(lambda: s.exists("#pack-card"), what="the restored pack")
    assert s.text("#pack-card-title") == "📦 Bộ bài học: phan-so.md"
    assert s.text("#pack-card-tally") == "1/2 đã lưu · 1 thất bại · 0 đang chạy · 0 đang chờ"
    assert s.text('.pack-item[data-order="2"] .pack-item-error') == "Interrupted before completion"
    with open(os.path.join(env["data"], "packs", PACK, "pack_manifest.json"), encoding="utf-8") as f:
        assert json.load(f)["items"][1]["status"] == "failed"
    # No book yet: the composer's lock holds the box.
    assert s.script("return document.querySelector('#pack-card-confirm-box').matches(':disabled');") is True
    show(s, "#pack-card")
    screenshot(s, env["outdir"], "retry", "restored")

    # Choosing a book empties the card; it comes back from disk, now usable.
    select_book(s, MAPPED)
    s.wait_for(lambda: s.exists("#pack-card") and prop(s, "#live-progress", "disabled") is False,
               what="the pack back under an open form")
    assert not s.exists(".pack-item-retry") and not s.exists("#pack-card-retry-all")
    s.click("#pack-card-confirm-box")
    s.wait_for(lambda: s.exists(".pack-item-retry"), what="the retry button")
    assert s.text("#pack-card-retry-all") == "↻ Thử lại tất cả bài thất bại (1)"
    show(s, "#pack-card")
    screenshot(s, env["outdir"], "retry", "confirmed")
    s.click(".pack-item-retry")
    s.wait_for(lambda: s.text("#pack-card-tally") == "2/2 đã lưu · 0 thất bại · 0 đang chạy · 0 đang chờ",
               timeout=15, what="the retried item saved")
    s.wait_for(lambda: s.text("#live-status") == "✅ Đã tạo xong bài học! Cuộn xuống phần Xem trước.",
               what="the retry done")
    assert s.text('.pack-item[data-order="2"] .pack-item-badge') == "đã lưu"
    show(s, "#pack-card")
    screenshot(s, env["outdir"], "retry", "saved")

    sent = requests(env)
    assert [r["type"] for r in sent] == ["retry_pack_item"], sent
    r = sent[0]
    assert list(r) == ["type", "schema_version", "pack_id", "pack_order", "total_lessons", "topic_slug", "title",
                       "source_text", "difficulty", "instruction_prompt", "target_language", "provider",
                       "rotation_count", "enabled_block_types", "pedagogy_style"], list(r)
    assert (r["pack_id"], r["pack_order"], r["total_lessons"], r["difficulty"]) == (PACK, 2, 2, "intermediate")
    assert r["provider"]["api_key"] == "sk-e2e"
    saved = [n for n in os.listdir(os.path.join(env["data"], "packs", PACK)) if n.endswith("lesson-left-2.json")]
    assert len(saved) == 1, saved


# ---- resume: a partial book run is resumed, completes, and the history lists its lessons --------------------

def partial_run():
    sessions = [{"id": S1, "order": 1, "title": "Chương 1", "pages": {"start": 1, "end": 4}},
                {"id": S2, "order": 2, "title": "Chương 2", "pages": {"start": 5, "end": 8}}]
    inputs = [dict(session_id=x["id"], order=x["order"], title=x["title"], pages=x["pages"],
                   source_material=f"Nội dung {x['title']}") for x in sessions]
    return {"snapshot": {"run_id": RUN, "book_id": MAPPED, "source_identity": "sha256:" + "a" * 64,
                         "preview_revision": "rev-1", "mapping_revision": "map-1", "sessions": sessions,
                         "generation_settings": {"difficulty": "intermediate", "target_language": "Vietnamese",
                                                 "instruction_prompt": "", "api_key": "", "rotation_count": 4,
                                                 "enabled_block_types": ["text", "multiple_choice"],
                                                 "pedagogy_style": "socratic"},
                         "source_material": "", "session_inputs": inputs},
            "status": "partial", "request_id": REQUEST, "attempt_id": "0190a8a0-0000-7000-8000-0000000000f1",
            "result": None, "error": None,
            "item_records": [{"session_id": S1, "order": 1, "status": "saved", "lesson_id": "lesson-book-1",
                              "lesson_path": "chuong-1-lesson-book-1.json", "error": None},
                             {"session_id": S2, "order": 2, "status": "failed", "lesson_id": None,
                              "lesson_path": None, "error": "Hết thời gian chờ mô hình"}],
            "regeneration_target_ids": []}


RESUME = {"starts": [[
    {"out": json.dumps({"type": "ready", "schema_versions": ["2.0"]})},
    {"read": True},
    {"event": {"type": "progress", "step_title": "Soạn phiên 2: Chương 2", "step_n": 1, "total_steps": 1},
     "echo": True},
    {"sleep_ms": 800},
    {"event": {"type": "lesson", "session_id": S2, "pack_order": 2,
               "payload": lesson("lesson-book-2", "Chương 2: Phân số bằng nhau")}, "echo": True},
    {"event": {"type": "pack_complete", "saved_count": 2, "failed_count": 0}, "echo": True},
]]}


def history_titles(s):
    return s.script("return Array.from(document.querySelectorAll('#history-rows summary')).map(e => e.textContent);")


def case_resume(s, env):
    select_book(s, MAPPED)
    s.script("document.activeElement.blur();")  # the select repaints its choice once it lets go of the focus
    s.wait_for(lambda: s.exists("#book-run-card"), what="the run card")
    assert s.text("#book-run-state") == "⚠️ Tạo sách một phần (có phiên thất bại)"
    assert not s.exists("#book-run-cancel")
    assert prop(s, "#book-run-resume", "disabled") is False and prop(s, "#live-form", "disabled") is True
    assert s.text(f'.book-run-row[data-session="{S2}"] .book-run-error') == "Lỗi: Hết thời gian chờ mô hình"
    s.wait_for(lambda: history_titles(s) == ["Chương 1: Phân số"], what="the history of the book")
    show(s, "#book-run-card")
    screenshot(s, env["outdir"], "resume", "partial")

    s.click("#book-run-resume")
    s.wait_for(lambda: (s.text("#live-event-log") or "") ==
               f"[book] Resuming run {RUN} for pending/failed sessions", what="the resume line")
    s.wait_for(lambda: s.text("#live-status") == "🔄 Bước 1/1: Soạn phiên 2: Chương 2", timeout=15,
               what="the run's progress")
    assert prop(s, "#book-run-resume", "disabled") is True and not s.exists(".book-run-regenerate")
    show(s, "#book-run-card")
    screenshot(s, env["outdir"], "resume", "running")
    s.wait_for(lambda: s.text("#book-run-state") == "✅ Đã tạo sách hoàn tất", timeout=15, what="the run complete")
    s.wait_for(lambda: sorted(history_titles(s)) == ["Chương 1: Phân số", "Chương 2: Phân số bằng nhau"],
               what="the new lesson in the history")
    s.click("#history-rows details summary")
    s.wait_for(lambda: s.script("return document.querySelector('#history-rows details').open"),
               what="the row open")
    assert s.text("#history-rows details .history-state") == "Trạng thái: Ready"
    assert s.text("#history-rows details .history-book") == "Nguồn sách: " + MAPPED
    show(s, "#history-panel")
    screenshot(s, env["outdir"], "resume", "history")

    sent = requests(env)
    assert len(sent) == 1, sent
    r = sent[0]
    assert list(r) == ["type", "schema_version", "request_id", "book_id", "run_id", "attempt_id", "source_identity",
                       "preview_revision", "mapping_revision", "pack_id", "pack_slug", "difficulty",
                       "instruction_prompt", "target_language", "provider", "session_inputs", "rotation_count",
                       "enabled_block_types", "pedagogy_style"], list(r)
    assert r["pack_id"] == "pack-resume-" + RUN and r["difficulty"] == "intermediate" and r["rotation_count"] == 4
    assert r["provider"] == {"base_url": "http://127.0.0.1:9/v1", "api_key": "sk-e2e", "model": "e2e-model"}
    assert [x["session_id"] for x in r["session_inputs"]] == [S2]
    assert r["attempt_id"] != "0190a8a0-0000-7000-8000-0000000000f1"

    # The first session made again: the completed run turns partial and can be resumed once more.
    s.click(f'.book-run-row[data-session="{S1}"] .book-run-regenerate')
    s.wait_for(lambda: s.text("#book-run-state") == "⚠️ Tạo sách một phần (có phiên thất bại)",
               what="the run marked")
    assert s.text(f'.book-run-row[data-session="{S1}"] .book-run-badge') == "Chờ xử lý"
    assert (s.text("#live-event-log") or "").endswith(f"[book] Session {S1} invalidated for regeneration")
    with open(os.path.join(os.environ["QUORBIT_STORAGE_DIR"], "library.json"), encoding="utf-8") as f:
        stored = json.load(f)["runs"][0]
    assert stored["regeneration_target_ids"] == [S1] and stored["item_records"][0]["status"] == "pending"
    # The second session is not in the book's mapping: the card says why it cannot be marked.
    s.click(f'.book-run-row[data-session="{S2}"] .book-run-regenerate')
    s.wait_for(lambda: s.text("#book-run-notice") ==
               "Không thể đánh dấu tạo lại: book mapping is not confirmed or is stale", what="the notice")
    show(s, "#book-run-card")
    screenshot(s, env["outdir"], "resume", "marked")


def main():
    binary, case, outdir, stand_in = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="morvek-runcard-e2e-") as root:
        library = {"books": {MAPPED: book(MAPPED, "Toán lớp 6 — Phân số", True)}, "runs": []}
        if case == "resume":
            library["runs"].append(partial_run())
        env = seed_storage(root, stand_in, library, RETRY if case == "retry" else RESUME)
        if case == "retry":
            folder = os.path.join(env["data"], "packs", PACK)
            os.makedirs(folder)
            with open(os.path.join(folder, "pack_manifest.json"), "w", encoding="utf-8") as f:
                json.dump(interrupted_pack(), f, ensure_ascii=False, indent=2)
        else:
            os.makedirs(env["data"])
            with open(os.path.join(env["data"], "chuong-1-lesson-book-1.json"), "w", encoding="utf-8") as f:
                json.dump(lesson_file(lesson("lesson-book-1", "Chương 1: Phân số"), MAPPED), f, ensure_ascii=False)
        s = Session(binary)
        try:
            s.wait_for(lambda: s.exists("#composer-root"), what="the composer")
            globals()["case_" + case](s, {"outdir": outdir, **env})
        finally:
            s.close()
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
