"""Serves one handler class on 127.0.0.1 until interrupted: the start every
loopback HTTP sink shares. Exit code 98 says the port was taken, so that the
test's ServerProcess tries another."""

import errno
import http.server
import sys


def serve(port, handler):
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        sys.exit(98 if error.errno == errno.EADDRINUSE else 1)
    server.daemon_threads = True
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
