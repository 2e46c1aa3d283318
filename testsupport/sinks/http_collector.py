"""An HTTP server on 127.0.0.1 that records every request it gets.

Each request becomes one JSON line in the record file: the method, the
request target exactly as it stood in the request line, and the headers in
the order they came. Every request is answered 200 with an empty body.
Exits with status 98 when the port is taken, so that the caller can pick
another one.
"""

import argparse
import http.server
import json

import loopback_http


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def record(self):
            entry = {
                "method": self.command,
                "target": self.requestline.split(" ")[1],
                "headers": [[name, value] for name, value in self.headers.items()],
            }
            length = int(self.headers.get("Content-Length", "0") or "0")
            if length > 0:
                self.rfile.read(length)
            # One write per line: the reader takes whole lines only.
            with open(args.record, "a", encoding="latin-1") as out:
                out.write(json.dumps(entry) + "\n")
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        do_GET = do_POST = do_HEAD = do_PUT = record

        def log_message(self, format, *values):
            pass

    loopback_http.serve(args.port, Handler)


if __name__ == "__main__":
    main()
