"""The desktop program with a seeded storage root and the scripted stand-in daemon, for the composer's suites.

program(binary, stand_in, library, scenario) starts `binary --automation` with its storage root in a fresh
temporary folder that holds `library` as library.json and a settings.json whose Python is a wrapper running the
stand-in daemon STAND_IN with `scenario`; it yields the session and the folders {"root", "data", "log"} (the
lessons folder and the stand-in's log folder, whose requests.log holds every request it read) and stops everything
afterwards; seed_storage() lays out that storage root alone. composer_program(binary, stand_in, scenario) is
program() over a library with a book whose preview is ready and whose session mapping fits it (MAPPED), and a book
without a mapping (UNMAPPED).
"""
import contextlib
import json
import os
import stat
import tempfile

from webdriver import Session

MAPPED = "0190a8a0-0000-7000-8000-0000000000b1"
UNMAPPED = "0190a8a0-0000-7000-8000-0000000000b2"


def book(book_id, title, mapped):
    """A book record whose 12-page preview is ready, with a session mapping that fits it when `mapped`."""
    preview = {"source_sha256": "sha256:" + "a" * 64, "source_format": "pdf",
               "preview_relative_path": f"books/{book_id}/preview.pdf", "preview_sha256": None,
               "preview_revision": "rev-1", "converter_identity": "copy", "formatting_profile_revision": None,
               "page_count": 12, "status": "ready", "error": None}
    mapping = {"revision": "map-1", "preview_revision": "rev-1",
               "sessions": [{"id": "0190a8a0-0000-7000-8000-0000000000c1", "order": 1, "title": "Chương 1",
                             "pages": {"start": 1, "end": 4}, "preview_revision": "rev-1"}]}
    return {"id": book_id, "title": title, "source_path": f"books/{book_id}/source.pdf", "thumbnail_path": None,
            "page_count": 12, "generation_state": {"kind": "idle"}, "preview": preview,
            "mapping": mapping if mapped else None, "ocr_status": {"kind": "idle"}, "planned_lessons": None}



def prop(s, css, name):
    return s.script("const e = document.querySelector(arguments[0]); return e ? e[arguments[1]] : null;", css, name)


def show(s, css):
    s.script("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", css)


def overflow(s, css):
    """How far the content of the element at `css` reaches past its box on the right, in pixels (0: it fits; -1:
    no such element)."""
    return s.script("const e = document.querySelector(arguments[0]);"
                    "return e ? Math.max(0, e.scrollWidth - e.clientWidth) : -1;", css)


def select_book(s, book_id):
    # library.json is read once the composer shows: the select takes a choice when it offers the book.
    s.wait_for(lambda: prop(s, "#book-select", "disabled") is False
               and s.exists(f'#book-select option[value="{book_id}"]'), what="the library read")
    s.click("#book-select")
    s.click(f'#book-select option[value="{book_id}"]')
    s.wait_for(lambda: prop(s, "#book-select", "value") == book_id, what="the book in the select")


def requests(env):
    """The requests the stand-in daemon has read so far, as JSON objects."""
    try:
        with open(os.path.join(env["log"], "requests.log"), encoding="utf-8") as f:
            return [json.loads(line) for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


def seed_storage(root, stand_in, library, scenario, key_in_store=False):
    """Lays out the storage root `root` for one run of the program: `library` as library.json, settings whose
    daemon Python is a wrapper around the stand-in `stand_in` playing `scenario`, and the environment that points
    the program at them. Returns {"root", "data", "log"}. With `key_in_store` no key is given: the program asks the
    Secret Service of the session bus it was started on."""
    data = os.path.join(root, "lessons")
    log = os.path.join(root, "stand-in")
    os.mkdir(log)
    with open(os.path.join(root, "library.json"), "w", encoding="utf-8") as f:
        json.dump(library, f, ensure_ascii=False, indent=2)
    wrapper = os.path.join(root, "python-stand-in")
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nexec /usr/bin/python3 {stand_in} \"$@\"\n")
    os.chmod(wrapper, stat.S_IRWXU)
    with open(os.path.join(root, "settings.json"), "w", encoding="utf-8") as f:
        json.dump({"base_url": "http://127.0.0.1:9/v1", "api_key": "", "model": "e2e-model",
                   "python_path": wrapper, "data_dir": data, "update_feed_url": "",
                   "skipped_update_version": None}, f)
    scenario_file = os.path.join(root, "scenario.json")
    with open(scenario_file, "w", encoding="utf-8") as f:
        json.dump(scenario, f, ensure_ascii=False)
    os.environ.update({"QUORBIT_STORAGE_DIR": root, "ZELK_STANDIN_SCENARIO": scenario_file, "ZELK_STANDIN_LOG": log})
    if key_in_store:
        os.environ.pop("LLM_API_KEY", None)
    else:
        os.environ.update({"LLM_API_KEY": "sk-e2e",
                           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-bus")})
    for name in ("QUORBIT_UPDATE_URL", "QUORBIT_DATA_DIR", "LLM_BASE_URL", "LLM_MODEL", "PYTHON"):
        os.environ.pop(name, None)
    return {"root": root, "data": data, "log": log}


@contextlib.contextmanager
def program(binary, stand_in, library, scenario, key_in_store=False):
    with tempfile.TemporaryDirectory(prefix="morvek-composer-e2e-") as root:
        env = seed_storage(root, stand_in, library, scenario, key_in_store)
        s = Session(binary)
        try:
            s.wait_for(lambda: s.exists("#composer-root"), what="the composer")
            yield s, env
        finally:
            s.close()


def composer_program(binary, stand_in, scenario, key_in_store=False):
    return program(binary, stand_in, {"books": {MAPPED: book(MAPPED, "Toán lớp 6 — Phân số", True),
                                                UNMAPPED: book(UNMAPPED, "Ngữ văn lớp 6", False)}, "runs": []},
                   scenario, key_in_store)
