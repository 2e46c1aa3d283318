#!/usr/bin/env python3
"""An HTTP proxy on 127.0.0.1 for tests: it answers 407 until a request
carries the Basic credentials it was given, then fetches the request's path
from the upstream server, whatever host the request names.

    proxy407.py USER PASSWORD REALM UPSTREAM_PORT

Prints the port it listens on, then one line per request:
"407" or "pass <status>". Ends when its standard input closes."""

import base64
import http.client
import http.server
import sys
import threading
import urllib.parse


def main():
    user, password, realm, upstream = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
    lock = threading.Lock()

    def report(line):
        with lock:
            print(line, flush=True)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.headers.get("Proxy-Authorization") != expected:
                report("407")
                self.answer(407, b"proxy authentication required",
                            [("Proxy-Authenticate", f'Basic realm="{realm}"')])
                return
            target = urllib.parse.urlsplit(self.path)
            path = target.path + ("?" + target.query if target.query else "")
            connection = http.client.HTTPConnection("127.0.0.1", upstream, timeout=10)
            connection.request("GET", path or "/")
            reply = connection.getresponse()
            body = reply.read()
            connection.close()
            report(f"pass {reply.status}")
            self.answer(reply.status, body)

        do_HEAD = do_GET

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
