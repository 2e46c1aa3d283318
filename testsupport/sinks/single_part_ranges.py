"""A static HTTP server on 127.0.0.1 that answers a request for several
byte ranges with one part, as RFC 9110 lets a server do.

It serves the files below --root. A GET without Range gets the whole file
(200); one range gets that range (206); several ranges get one 206 part
with one Content-Range: in mode "coalesce" from the first byte of the
lowest range to the last byte of the highest, in mode "first" the first
range asked alone. Each request becomes one JSON line in the record file:
method, path, the Range header as sent, the status and the body bytes
sent. Exits with status 98 when the port is taken, so that the caller can
pick another one.
"""

import argparse
import http.server
import json
import os
import re
import urllib.parse

import loopback_http


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--mode", choices=["coalesce", "first"], required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    def parse_ranges(value, size):
        match = re.fullmatch(r"bytes=(\d+-\d+(,\d+-\d+)*)", value or "")
        if not match:
            return None
        ranges = []
        for piece in match.group(1).split(","):
            first, last = (int(n) for n in piece.split("-"))
            if first > last or first >= size:
                return None
            ranges.append((first, min(last, size - 1)))
        return ranges

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, status, body, headers, range_header):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
            entry = {
                "method": self.command,
                "path": urllib.parse.urlsplit(self.path).path,
                "range": range_header or "",
                "status": status,
                "sent": len(body) if self.command != "HEAD" else 0,
            }
            # One write per line: the reader takes whole lines only.
            with open(args.record, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")

        def serve(self):
            relative = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
            path = os.path.realpath(os.path.join(root, relative))
            range_header = self.headers.get("Range")
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.answer(404, b"not found", [], range_header)
                return
            with open(path, "rb") as source:
                data = source.read()
            size = len(data)
            if range_header is None:
                self.answer(200, data, [("Content-Type", "application/octet-stream")], range_header)
                return
            ranges = parse_ranges(range_header, size)
            if not ranges:
                self.answer(416, b"", [("Content-Range", "bytes */%d" % size)], range_header)
                return
            if len(ranges) == 1 or args.mode == "first":
                first, last = ranges[0]
            else:
                first, last = min(r[0] for r in ranges), max(r[1] for r in ranges)
            headers = [("Content-Type", "application/octet-stream"),
                       ("Content-Range", "bytes %d-%d/%d" % (first, last, size))]
            self.answer(206, data[first:last + 1], headers, range_header)

        do_GET = do_HEAD = serve

        def log_message(self, format, *values):
            pass

    loopback_http.serve(args.port, Handler)


if __name__ == "__main__":
    main()
