#!/usr/bin/env python3
"""A loopback HTTP(S) server for the updater's tests, driven by a route table.

    http_server.py [--tls CERT KEY]

Binds a free port on 127.0.0.1 and prints "port N". Then reads one JSON
command per line on standard input and answers each with one JSON line:

    {"route": "/path", ...}   sets what GET /path answers; answers {"ok": true}
        "status"     status code (default 200)
        "headers"    [[name, value], ...] or {name: value} sent as given
        "body"       text body, or
        "body_file"  a file whose bytes are the body (read at request time)
        "ranges"     honour "Range: bytes=N-": 206 with Content-Range, or 416
                     when N is at or past the end; 200 without a Range header
        "no_length"  send no Content-Length (the body ends when the connection closes)
        "cut_after"  send only this many body bytes, then drop the connection
        "stall"      seconds to wait after the head, before the body (or, with
                     "stall_after", after that many body bytes)
        "keep_alive" leave the connection open after the response
        "extra"      after the body, send this many more filler bytes than announced
    {"requests": "/path"}     answers the requests GET /path received so far:
                              [{"method", "path", "headers": [[name, value], ...]}]

Every response closes its connection unless its route keeps it alive. The
server ends at the end of input.
"""

import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

routes = {}
requests = {}
lock = threading.Lock()


def range_start(header):
    if not header or not header.startswith("bytes=") or not header.endswith("-"):
        return None
    digits = header[len("bytes="):-1]
    return int(digits) if digits.isdigit() else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with lock:
            requests.setdefault(path, []).append(
                {"method": "GET", "path": self.path, "headers": [[k, v] for k, v in self.headers.items()]})
            route = routes.get(path)
        if route is None:
            route = {"status": 404, "body": "no route"}

        status = route.get("status", 200)
        headers = route.get("headers", [])
        headers = list(headers.items()) if isinstance(headers, dict) else [tuple(h) for h in headers]
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()

        if route.get("ranges"):
            start = range_start(self.headers.get("Range"))
            if start is not None and start >= len(body):
                status, headers, body = 416, [("Content-Range", "bytes */%d" % len(body))], b""
            elif start is not None:
                headers = [("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))]
                status, body = 206, body[start:]
            else:
                status = 200

        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not route.get("no_length") and status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        if not route.get("keep_alive"):
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        if route.get("stall"):
            before = route.get("stall_after", 0)
            self.wfile.write(body[:before])
            self.wfile.flush()
            body = body[before:]
            time.sleep(route["stall"])
        if "cut_after" in route:
            self.wfile.write(body[:route["cut_after"]])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            self.wfile.write(body)
        self.close_connection = not route.get("keep_alive")
        if route.get("extra"):
            self.send_filler(route["extra"])

    def send_filler(self, count):
        try:
            while count > 0:
                self.wfile.write(b"f" * min(count, 65536))
                count -= 65536
        except OSError:
            self.close_connection = True  # the client hung up


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up or refuse the certificate are expected


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)

    for line in sys.stdin:
        command = json.loads(line)
        with lock:
            if "route" in command:
                routes[command["route"]] = command
                answer = {"ok": True}
            else:
                answer = requests.get(command["requests"], [])
        print(json.dumps(answer), flush=True)
    os._exit(0)  # handler threads still stalling or sending must not hold the test up


if __name__ == "__main__":
    main()
