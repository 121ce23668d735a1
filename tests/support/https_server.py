#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the tests and benchmarks, with a certificate authority of its own.

usage: https_server.py FOLDER

Makes a throwaway certificate authority and a server certificate for 127.0.0.1 in FOLDER with the openssl
command (once; later runs reuse them), listens on a free port and prints one line:

    {"port": 43121, "ca_file": "FOLDER/ca.pem", "silent_port": 43122}

silent_port is a second listener that takes TCP connections and never says a word on them: a TLS
handshake with it never ends.

Every request is answered from FOLDER/routes.json, read again for each request, so a client may change the
answers while the server runs. It maps a path with its query ("/repos/o/r/releases?per_page=50") to:

    status       the status code (200)
    headers      more headers, {"Name": "value"}
    body         the body as text, or
    body_file    the body from a file, or
    zeros        the body as this many zero bytes, made while sending (for large downloads)
    endless      true: zero bytes without end and without a Content-Length, for as long as the client reads
    length       "exact" (Content-Length as sent, the default) or "none" (no Content-Length; the
                 connection's end ends the body)
    break_after  send only this many bytes of the body (after announcing all of it), then drop the connection
    stall_after  send only this many bytes of the body (after announcing all of it), then fall silent with the
                 connection open until the client drops it
    redirect     answer 302 with this Location (a path of this server or a whole address)
    trickle      send the body one byte at a time, this many bytes a second (above the 1 byte a second under
                 which a client may count a transfer as stalled)

A path that is not in the table answers 404 with an empty body. Each request is appended to
FOLDER/requests.jsonl as {"method", "path", "headers"} before it is answered.
"""

import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

CHUNK = 256 * 1024
STALL_SECONDS = 600  # a stalled answer's connection is dropped at last, should its client never leave


def openssl(*args, folder):
    subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)


def make_certificates(folder):
    if os.path.exists(os.path.join(folder, "server.pem")):
        return
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Kestrun test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            folder=folder)
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", folder=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", folder=folder)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one answer per connection: a body without a length ends with it
    folder = "."
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def route(self):
        try:
            with open(os.path.join(self.folder, "routes.json")) as routes:
                return json.load(routes).get(self.path)
        except FileNotFoundError:
            return None

    def record(self):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items())}
        with self.log_lock, open(os.path.join(self.folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(entry) + "\n")

    def body_chunks(self, route):
        if route.get("endless"):
            block = bytes(CHUNK)
            return None, iter(lambda: block, None)
        if "zeros" in route:
            size = route["zeros"]
            block = bytes(CHUNK)
            return size, (block[: min(CHUNK, size - at)] for at in range(0, size, CHUNK))
        if "body_file" in route:
            size = os.path.getsize(route["body_file"])

            def read():
                with open(route["body_file"], "rb") as source:
                    while chunk := source.read(CHUNK):
                        yield chunk

            return size, read()
        body = route.get("body", "").encode()
        return len(body), iter([body])

    def do_GET(self):
        self.record()
        route = self.route()
        if route is None:
            route = {"status": 404}
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size, chunks = self.body_chunks(route)
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("length", "exact") == "exact" and size is not None:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        left = route.get("break_after", route.get("stall_after", size))
        if "trickle" in route:
            chunks = self.trickled(chunks, route["trickle"])
        try:
            for chunk in chunks:
                chunk = chunk[:left]
                self.wfile.write(chunk)
                if left is not None:
                    left -= len(chunk)
                    if left <= 0:
                        break
            self.wfile.flush()
        except OSError:
            return  # the client left before the end of an endless or trickled body
        if "break_after" in route:
            self.connection.shutdown(2)
        if "stall_after" in route:
            self.wait_for_client_to_leave()

    def trickled(self, chunks, per_second):
        for chunk in chunks:
            for at in range(len(chunk)):
                self.wfile.flush()
                time.sleep(1 / per_second)
                yield chunk[at : at + 1]

    def wait_for_client_to_leave(self):
        self.connection.settimeout(STALL_SECONDS)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass


def hold_silent_connections(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


class Server(http.server.ThreadingHTTPServer):
    """Each client's handshake runs in that client's own thread, and many clients may wait to be taken at once: a
    handshake in the accepting thread would make forty clients that come together wait for one another, and a
    short queue would drop the connections of those that do not fit, until their connection time runs out."""

    daemon_threads = True
    request_queue_size = 128

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        try:
            connection = self.context.wrap_socket(request, server_side=True)
        except OSError:
            # A client that refuses the certificate or goes away during the handshake: its own error tells.
            return
        try:
            super().finish_request(connection, client_address)
        finally:
            self.shutdown_request(connection)


def main():
    folder = os.path.abspath(sys.argv[1])
    make_certificates(folder)
    Handler.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server = Server(("127.0.0.1", 0), Handler, context)
    silent = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=hold_silent_connections, args=(silent,), daemon=True).start()
    print(json.dumps({"port": server.server_address[1], "ca_file": os.path.join(folder, "ca.pem"),
                      "silent_port": silent.getsockname()[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
