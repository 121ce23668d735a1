"""Servers the window tests and the window benchmark start for themselves: an X server and a small HTTP
server on 127.0.0.1 that records what it is asked for."""

import http.server
import os
import subprocess
import threading
import time


def start_display():
    """A 24-bit Xvfb screen; -displayfd lets it pick a free display number. Returns (server, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=[write_end],
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return server, f":{number}"


class RecordingServer:
    """Answers every GET with one small script and notes the path; `asked` is set at the first request,
    `asked_at` holds the time.monotonic() of the latest."""

    def __init__(self):
        self.requests = []
        self.asked = threading.Event()
        self.asked_at = None
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                recorder.asked_at = time.monotonic()
                recorder.requests.append(self.path)
                recorder.asked.set()
                body = b"window.__foreign_script_ran = true;"
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
