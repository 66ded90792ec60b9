"""The update banner and the model settings form in the real program: update_settings_test.py MORVEK CASE OUTDIR.

The program runs with its storage root in a fresh temporary folder; its update feed is a small HTTP server on
127.0.0.1 named through QUORBIT_UPDATE_URL. Screenshots go to OUTDIR as update_settings_<case>_<name>.png.
"""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from display import Display  # noqa: E402
from webdriver import Session  # noqa: E402

NOTES = ("Bản này tăng tốc phần tạo bài học, sửa lỗi hiển thị công thức trong bảng và thêm mẫu bài học mới cho "
         "môn Hóa học; ngoài ra còn nhiều cải tiến nhỏ cho thư viện bài học, trình xem của giáo viên và sổ tay.")


class Feed:
    """Answers GET /feed.json with the current answer: (status, body, delay in seconds[, reason phrase])."""

    def __init__(self):
        self.answer = (200, "{}", 0.0)
        self.requests = 0
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                feed.requests += 1
                status, body, delay, *reason = feed.answer
                time.sleep(delay)
                data = body.encode()
                self.send_response(status, *reason)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/feed.json"

    def close(self):
        self.server.shutdown()
        self.server.server_close()



def value(s, css):
    return s.script("return document.querySelector(arguments[0]).value;", css)


def clear(s, css):
    s.cmd("POST", f"/element/{s.find(css)}/clear", {})


def screenshot(s, outdir, case, name):
    s.screenshot(os.path.join(outdir, f"update_settings_{case}_{name}.png"))


def read_settings(root):
    with open(os.path.join(root, "settings.json"), encoding="utf-8") as f:
        return json.load(f)


def all_text_under(root):
    out = ""
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                out += f.read().decode("utf-8", "replace")
    return out


def open_app(binary):
    s = Session(binary)
    s.wait_for(lambda: s.text("#tab-author") == "Soạn bài", what="the App view")
    return s


def open_settings(binary, what):
    s = open_app(binary)
    s.click("#tab-settings")
    s.wait_for(lambda: s.exists("#model-setup"), what=what)
    return s


def case_banner(binary, root, outdir):
    feed = Feed()
    feed.answer = (200, json.dumps({"version": "0.2.0", "download_url": "https://example.com/morvek-0.2.0.deb",
                                    "notes": NOTES}), 0.0)
    os.environ["QUORBIT_UPDATE_URL"] = feed.url
    # No session bus: the credential store cannot be reached.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
    s = open_app(binary)
    try:
        # The start-up check finds the newer release.
        s.wait_for(lambda: s.exists("#update-banner"), what="the release banner")
        assert s.text("#update-banner div div") == "Có bản mới 0.2.0 (bạn đang dùng 0.1.5)"
        assert s.script("return document.getElementById('update-banner-download').getAttribute('href')") == \
            "https://example.com/morvek-0.2.0.deb"
        assert s.script("return document.getElementById('update-banner-download').target") == "_blank"
        # The notes stay on one line, cut with an ellipsis.
        notes = s.script("""const e = document.getElementById('update-banner-notes');
            return {cut: e.scrollWidth > e.clientWidth, height: e.getBoundingClientRect().height};""")
        assert notes["cut"] and notes["height"] < 30, notes
        screenshot(s, outdir, "banner", "available")
        # "Để sau" hides it; nothing is stored.
        s.click("#update-banner-later")
        s.wait_for(lambda: not s.exists("#update-banner"), what="the banner to go")
        assert not os.path.exists(os.path.join(root, "settings.json"))
        # The header's check runs again: the blue bar with the button disabled, then the same banner.
        feed.answer = (feed.answer[0], feed.answer[1], 1.5)
        s.click("#check-update-btn")
        s.wait_for(lambda: s.text("#update-status") == "⏳ Đang kiểm tra cập nhật…", what="the checking bar")
        assert s.script("return document.getElementById('check-update-btn').disabled")
        assert s.text("#check-update-btn") == "⏳ Đang kiểm tra…"
        screenshot(s, outdir, "banner", "checking")
        s.wait_for(lambda: s.exists("#update-banner"), what="the banner again")
        # A failing feed: the red bar, and the button usable again.
        feed.answer = (404, "", 0.0)
        s.click("#check-update-btn")
        s.wait_for(lambda: (s.text("#update-status") or "").startswith("⚠"), what="the failure bar")
        assert s.text("#update-status") == "⚠ Kiểm tra cập nhật thất bại: Feed cập nhật trả lỗi HTTP: 404 Not Found"
        assert not s.script("return document.getElementById('check-update-btn').disabled")
        screenshot(s, outdir, "banner", "failed")
        assert feed.requests == 3, feed.requests

    finally:
        s.close()
        feed.close()


def case_long(binary, root, outdir):
    """Texts without a break in them: the banner and the failure bar wrap them inside the window, and so does the
    settings form's result line naming a long storage folder that cannot be made."""
    blocker = os.path.join(root, "r" * 200)
    with open(blocker, "w") as f:
        f.write("a file where a folder should be")
    os.environ["QUORBIT_STORAGE_DIR"] = os.path.join(blocker, "s" * 200)
    feed = Feed()
    long_version = "0.2.0-" + "rc" * 150
    feed.answer = (200, json.dumps({"version": long_version, "download_url": "https://example.com/m.deb",
                                    "notes": NOTES}), 0.0)
    os.environ["QUORBIT_UPDATE_URL"] = feed.url
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
    s = open_app(binary)
    try:
        def fits(css):
            return s.script("""const e = document.getElementById(arguments[0]);
                const page = document.documentElement;
                return {page: page.scrollWidth <= innerWidth,
                        inside: Array.from(e.querySelectorAll('*')).concat([e]).every((x) => {
                          const r = x.getBoundingClientRect();
                          return r.right <= innerWidth + 0.5 && x.scrollWidth <= x.clientWidth + 1 ||
                                 x.id === 'update-banner-notes';
                        })};""", css)

        s.wait_for(lambda: s.exists("#update-banner"), what="the release banner")
        assert long_version in s.text("#update-banner div div")
        screenshot(s, outdir, "long", "version")
        assert fits("update-banner") == {"page": True, "inside": True}, fits("update-banner")
        # The title keeps clear of the download link and the later button.
        clear = s.script("""const title = document.querySelector('#update-banner div div').getBoundingClientRect();
            return ['update-banner-download', 'update-banner-later'].map((id) =>
              document.getElementById(id).getBoundingClientRect().left >= title.right);""")
        assert clear == [True, True], clear
        # A failure that names a long text: the red bar wraps it.
        feed.answer = (503, "", 0.0, "Unavailable:" + "x" * 400)
        s.click("#update-banner-later")
        s.click("#check-update-btn")
        s.wait_for(lambda: (s.text("#update-status") or "").startswith("⚠"), what="the failure bar")
        assert s.text("#update-status").endswith("x" * 400), s.text("#update-status")
        screenshot(s, outdir, "long", "failed")
        assert fits("update-status") == {"page": True, "inside": True}, fits("update-status")

        s.click("#tab-settings")
        s.wait_for(lambda: s.exists("#model-setup-notice") or
                   s.script("""const b = Array.from(document.querySelectorAll('button'))
                                 .find((x) => x.textContent === '💾 Lưu cài đặt');
                               if (b) b.click();
                               return false;"""), what="a save of the settings")
        s.wait_for(lambda: (s.text("#model-setup-notice") or "").startswith("❌"), what="the failed save's line")
        assert "s" * 200 in s.text("#model-setup-notice"), s.text("#model-setup-notice")
        screenshot(s, outdir, "long", "settings")
        notice = s.script("""const e = document.getElementById('model-setup-notice');
            return e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().right <= innerWidth;""")
        assert notice, "the result line runs past its form"
    finally:
        s.close()
        feed.close()


def case_no_keyring(binary, root, outdir):
    """No session bus: the key is kept in settings.json, said so, and is there after a restart."""
    os.environ.pop("QUORBIT_UPDATE_URL", None)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
    s = open_app(binary)
    try:
        s.click("#tab-settings")
        s.wait_for(lambda: s.exists("#model-setup"), what="the settings form")
        clear(s, "#model-setup-model")
        s.type("#model-setup-model", "gpt-4o")
        s.type("#model-setup-api-key", "sk-e2e-kept")
        s.click("#model-setup-save")
        s.wait_for(lambda: s.exists("#model-setup-notice"), what="the result line")
        line = s.text("#model-setup-notice")
        assert line.startswith("⚠️ Đã lưu cài đặt. Khóa API được lưu trong tệp settings.json vì chưa lưu được vào "
                               "kho khóa (no Secret Service is reachable: "), line
        saved = read_settings(root)
        assert saved["model"] == "gpt-4o" and saved["api_key"] == "sk-e2e-kept", saved
        assert os.stat(os.path.join(root, "settings.json")).st_mode & 0o777 == 0o600
        screenshot(s, outdir, "no_keyring", "saved")
    finally:
        s.close()
    # A restart has the key; a save that does not touch it keeps it in the file.
    s = open_app(binary)
    try:
        s.click("#tab-settings")
        s.wait_for(lambda: s.exists("#model-setup"), what="the settings form after a restart")
        assert value(s, "#model-setup-api-key") == "sk-e2e-kept"
        s.type("#model-setup-python-path", "/usr/bin/python3")
        s.click("#model-setup-save")
        s.wait_for(lambda: s.exists("#model-setup-notice"), what="the result line")
        saved = read_settings(root)
        assert saved["api_key"] == "sk-e2e-kept" and saved["python_path"] == "/usr/bin/python3", saved
    finally:
        s.close()


def case_silent_keyring(binary, root, outdir):
    """A Secret Service that never answers: the window paints and works while the key waits for the store."""
    os.environ.pop("QUORBIT_UPDATE_URL", None)
    here = os.path.dirname(os.path.abspath(__file__))
    service = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "silent_secrets.py")], stdout=subprocess.PIPE,
                               text=True)
    try:
        assert service.stdout.readline().strip() == "ready"
        started = time.monotonic()
        s = open_app(binary)
        try:
            painted = time.monotonic() - started
            assert painted < 20, f"the window took {painted:.1f} s"
            s.click("#tab-settings")
            s.wait_for(lambda: s.exists("#model-setup"), what="the settings form")
            assert s.text("#model-setup-key-status") == "⏳ Đang đọc khóa API từ kho khóa…"
            screenshot(s, outdir, "silent_keyring", "reading")
            # The start-up read gives up after its limit and says so; the field stays the author's.
            s.wait_for(lambda: (s.text("#model-setup-key-status") or "").startswith("⚠️"), timeout=20,
                       what="the read to give up")
            assert s.text("#model-setup-key-status") == (
                "⚠️ Không đọc được khóa API đã lưu (the Secret Service did not answer within 10 s). Khóa đã lưu vẫn "
                "được giữ nguyên nếu bạn không nhập khóa mới."), s.text("#model-setup-key-status")
            screenshot(s, outdir, "silent_keyring", "unread")
            s.type("#model-setup-api-key", "sk-e2e-waiting")
            clear(s, "#model-setup-model")
            s.type("#model-setup-model", "waited")
            s.click("#model-setup-save")
            s.wait_for(lambda: s.text("#model-setup-save") == "⏳ Đang lưu khóa API…", what="the storing button")
            assert s.script("return document.getElementById('model-setup-save').disabled")
            screenshot(s, outdir, "silent_keyring", "storing")
            # The rest of the settings is on disk already, and the window answers at once.
            s.wait_for(lambda: read_settings(root)["model"] == "waited", what="settings.json")
            clicked = time.monotonic()
            s.click("#tab-author")
            s.wait_for(lambda: not s.exists("#model-setup"), what="the author view")
            answered = time.monotonic() - clicked
            assert answered < 5, f"a tab click took {answered:.1f} s while the store was asked"
            s.click("#tab-settings")
            s.wait_for(lambda: s.exists("#model-setup"), what="the settings form again")
            assert s.text("#model-setup-save") == "⏳ Đang lưu khóa API…", "the save goes on whatever view is shown"
        finally:
            closing = time.monotonic()
            s.close()
            assert time.monotonic() - closing < 15, "closing waited for the store"
    finally:
        service.kill()
        service.wait()


def case_close(binary, root, outdir):
    """The program on its own display, closed by the window manager as a user closes it: a clean exit."""
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
    with Display(dict(os.environ, NO_AT_BRIDGE="1")) as display:
        env = display.env
        err_path = os.path.join(root, "stderr.txt")
        with open(err_path, "w") as err:
            program = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            deadline = time.monotonic() + 30
            while True:
                listed = subprocess.run(["wmctrl", "-l"], env=env, capture_output=True, text=True)
                if "ZELK Morvek" in listed.stdout:
                    break
                assert program.poll() is None, "the program ended before its window showed"
                assert time.monotonic() < deadline, \
                    f"no window; wmctrl -l: {listed.stdout!r}, exit status {listed.returncode}, {listed.stderr!r}"
                time.sleep(0.1)
            time.sleep(2)  # the page loads and mounts
            subprocess.run(["wmctrl", "-c", "ZELK Morvek"], env=env, check=True)
            status = program.wait(timeout=20)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        with open(err_path, encoding="utf-8", errors="replace") as f:
            errors = f.read()
        assert status == 0, (status, errors)
        for bad in ("CRITICAL", "invalid (NULL) class pointer", "assertion", "WARNING"):
            assert bad not in errors, errors


def case_settings(binary, root, outdir):
    os.environ.pop("QUORBIT_UPDATE_URL", None)
    os.environ["LLM_BASE_URL"] = "http://127.0.0.1:9/v1"
    s = open_app(binary)
    try:
        s.click("#tab-settings")
        s.wait_for(lambda: s.exists("#model-setup"), what="the settings form")
        assert value(s, "#model-setup-base-url") == "http://127.0.0.1:9/v1", "the environment's value is shown"
        assert s.script("return document.getElementById('model-setup-api-key').type") == "password"
        s.type("#model-setup-api-key", "sk-e2e-secret")
        clear(s, "#model-setup-model")
        s.type("#model-setup-model", "llama3.1:8b")
        s.type("#model-setup-python-path", "/usr/bin/python3")
        s.click("#model-setup-save")
        s.wait_for(lambda: s.exists("#model-setup-notice"), what="the result line")
        assert s.text("#model-setup-notice") == "✅ Đã lưu cài đặt thành công.", s.text("#model-setup-notice")
        screenshot(s, outdir, "settings", "saved")
        saved = read_settings(root)
        assert saved["api_key"] == "" and saved["model"] == "llama3.1:8b", saved
        assert saved["python_path"] == "/usr/bin/python3", saved
        assert saved["base_url"] == "https://api.openai.com/v1", "the environment's base URL is not written back"
        assert "sk-e2e-secret" not in all_text_under(root)
    finally:
        s.close()
    # A new start reads the key back from the Secret Service.
    s = open_app(binary)
    try:
        s.click("#tab-settings")
        s.wait_for(lambda: s.exists("#model-setup"), what="the settings form after a restart")
        assert value(s, "#model-setup-api-key") == "sk-e2e-secret"
        assert value(s, "#model-setup-model") == "llama3.1:8b"
        assert not s.exists("#model-setup-notice"), "the result line is not kept across starts"
    finally:
        s.close()


def case_unusable_file(binary, root, outdir):
    """A settings.json that cannot be used: the form says so above the defaults it shows, and names where the file
    is kept; a save writes a new file and leaves the kept one alone, and the next start reads the new one."""
    os.environ.pop("QUORBIT_UPDATE_URL", None)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
    broken = '{"base_url": "https://mine.example/v1", "api_key": "sk-in-file", "model": "mine",'
    with open(os.path.join(root, "settings.json"), "w", encoding="utf-8") as f:
        f.write(broken)
    s = open_settings(binary, "the settings form")
    try:
        line = s.text("#model-setup-file-problem") or ""
        assert line.startswith("⚠️ Không đọc được tệp cài đặt (settings.json): "), line
        kept = [n for n in os.listdir(root) if n.startswith("settings.json.unreadable-")]
        assert len(kept) == 1, os.listdir(root)
        assert line.endswith(" — tệp được giữ lại ở " + os.path.join(root, kept[0]) + "."), line
        assert value(s, "#model-setup-base-url") == "https://api.openai.com/v1"
        # The line sits between the intro and the first field, inside the form.
        placed = s.script("""const p = document.getElementById('model-setup-file-problem').getBoundingClientRect();
            const form = document.getElementById('model-setup').getBoundingClientRect();
            const field = document.getElementById('model-setup-base-url').getBoundingClientRect();
            return p.left >= form.left && p.right <= form.right + 0.5 && p.bottom <= field.top;""")
        assert placed, "the line is not above the fields inside the form"
        screenshot(s, outdir, "unusable_file", "told")
        s.click("#model-setup-save")
        s.wait_for(lambda: s.exists("#model-setup-notice"), what="the save's line")
        assert s.text("#model-setup-notice").startswith("✅") or s.text("#model-setup-notice").startswith("⚠️"), \
            s.text("#model-setup-notice")
        with open(os.path.join(root, kept[0]), encoding="utf-8") as f:
            assert f.read() == broken
        assert read_settings(root)["base_url"] == "https://api.openai.com/v1"
    finally:
        s.close()
    s = open_settings(binary, "the settings form after a restart")
    try:
        assert not s.exists("#model-setup-file-problem"), "a file that was read is no problem to tell"
    finally:
        s.close()


def main():
    binary, case, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    with tempfile.TemporaryDirectory(prefix="morvek-e2e-") as root:
        os.environ["QUORBIT_STORAGE_DIR"] = root
        for name in ("LLM_API_KEY", "LLM_MODEL", "QUORBIT_DATA_DIR"):
            os.environ.pop(name, None)
        globals()["case_" + case](binary, root, outdir)
    print(f"1 passed, 0 failed: {case}")


if __name__ == "__main__":
    main()
