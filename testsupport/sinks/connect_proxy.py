"""An HTTP proxy on 127.0.0.1 that opens no tunnel: it answers every
CONNECT as a proxy that wants a password does. A CONNECT without
Proxy-Authorization gets 407 with Proxy-Authenticate; one with it gets
--refusal: 401 with WWW-Authenticate, as tinyproxy 1.11 refuses a wrong
password, or 407 again, as squid does; any other status is sent as it
stands (a proxy that can not reach the server). Each CONNECT becomes one
JSON line in the record file: its target, whether it carried credentials
and the status sent. Exits with status 98 when the port is taken, so that
the caller can pick another one.
"""

import argparse
import http.server
import json

import loopback_http


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--refusal", type=int, required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        # tinyproxy answers in HTTP/1.0 and closes the connection.
        protocol_version = "HTTP/1.0"

        def do_CONNECT(self):
            credentials = self.headers.get("Proxy-Authorization") is not None
            status = args.refusal if credentials else 407
            body = b"<html><body>no tunnel</body></html>\n"
            entry = {"target": self.path, "credentials": credentials, "status": status}
            # Written before the answer, which the client waits for; one
            # write per line: the reader takes whole lines only.
            with open(args.record, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")
            self.send_response(status)
            if status == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="Tinyproxy"')
            elif status == 407:
                self.send_header("Proxy-Authenticate", 'Basic realm="proxy"')
            self.send_header("Content-Type", "text/html")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *values):
            pass

    loopback_http.serve(args.port, Handler)


if __name__ == "__main__":
    main()
