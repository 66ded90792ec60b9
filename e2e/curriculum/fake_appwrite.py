"""A stand-in for the remote document database on 127.0.0.1: the document routes of the Appwrite REST interface
over collections kept in memory, with the service's status codes. Every request is recorded.

    fake = FakeAppwrite()            # serves on a thread until fake.close()
    fake.put("Lessons", {"$id": "l1", "title": "Bài 1"})
    env = fake.environment()         # APPWRITE_ENDPOINT, APPWRITE_PROJECT_ID, APPWRITE_API_KEY
    fake.writes.clear()              # POST, PATCH and DELETE wait (up to 60 s) until fake.writes.set()
"""
import json
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PROJECT = "proj-e2e"
KEY = "key-e2e"


class FakeAppwrite:
    def __init__(self):
        self.collections = {}
        self.requests = []
        self.lock = threading.Lock()
        self.writes = threading.Event()
        self.writes.set()
        fake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                fake._handle(self, "GET")

            def do_POST(self):
                fake._handle(self, "POST")

            def do_PATCH(self):
                fake._handle(self, "PATCH")

            def do_DELETE(self):
                fake._handle(self, "DELETE")

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def environment(self):
        return {"APPWRITE_ENDPOINT": f"http://127.0.0.1:{self.server.server_port}",
                "APPWRITE_PROJECT_ID": PROJECT, "APPWRITE_API_KEY": KEY}

    def put(self, collection, document):
        with self.lock:
            self.collections.setdefault(collection, []).append(dict(document))

    def ids(self, collection):
        with self.lock:
            return [d["$id"] for d in self.collections.get(collection, [])]

    def document(self, collection, doc_id):
        with self.lock:
            return next((dict(d) for d in self.collections.get(collection, []) if d["$id"] == doc_id), None)

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def _handle(self, h, method):
        url = urllib.parse.urlsplit(h.path)
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length).decode() if length else ""
        if method != "GET":
            self.writes.wait(60)
        with self.lock:
            self.requests.append((method, url.path, url.query, body))
            status, answer = self._answer(h, method, url, body)
        data = json.dumps(answer, ensure_ascii=False).encode() if answer is not None else b""
        h.send_response(status)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(data)))
        h.end_headers()
        h.wfile.write(data)

    def _answer(self, h, method, url, body):
        def error(status, message, kind):
            return status, {"message": message, "type": kind, "code": status}

        if h.headers.get("X-Appwrite-Project") != PROJECT or h.headers.get("X-Appwrite-Key") != KEY:
            return error(401, "The current user is not authorized to perform the requested action.",
                         "general_unauthorized_scope")
        parts = [urllib.parse.unquote(p) for p in url.path.split("/")]
        if len(parts) not in (7, 8) or parts[1:3] != ["v1", "databases"] or parts[4] != "collections" \
                or parts[6] != "documents":
            return error(404, "Route not found.", "general_route_not_found")
        docs = self.collections.setdefault(parts[5], [])
        doc_id = parts[7] if len(parts) == 8 else None
        found = next((d for d in docs if d["$id"] == doc_id), None)
        missing = error(404, "Document with the requested ID could not be found.", "document_not_found")
        if doc_id is None and method == "GET":
            selected, limit, offset = docs, 25, 0
            for q in urllib.parse.parse_qs(url.query, keep_blank_values=True).get("queries[]", []):
                q = json.loads(q)
                if q["method"] == "equal":
                    selected = [d for d in selected if d.get(q["attribute"]) in q["values"]]
                elif q["method"] == "limit":
                    limit = q["values"][0]
                elif q["method"] == "offset":
                    offset = q["values"][0]
            return 200, {"total": len(selected), "documents": selected[offset:offset + limit]}
        if doc_id is None and method == "POST":
            request = json.loads(body)
            if any(d["$id"] == request["documentId"] for d in docs):
                return error(409, "Document with the requested ID already exists.", "document_already_exists")
            doc = dict(request["data"], **{"$id": request["documentId"]})
            docs.append(doc)
            return 201, doc
        if doc_id is not None and method == "GET":
            return (200, found) if found else missing
        if doc_id is not None and method == "PATCH":
            if not found:
                return missing
            found.update(json.loads(body)["data"])
            return 200, found
        if doc_id is not None and method == "DELETE":
            if not found:
                return missing
            docs.remove(found)
            return 204, None
        return error(405, "Method not allowed.", "general_method_not_allowed")
