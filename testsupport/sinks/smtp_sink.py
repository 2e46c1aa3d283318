"""An SMTP server on 127.0.0.1 (aiosmtpd) that stores every message.

Each message becomes one JSON line in the record file: the envelope sender,
the recipients, the message bytes in base64, and the message as read by
Python's email package: its top-level headers and each leaf part with its
file name, content type and decoded content (base64). --mode reject answers the
end of every message with 550; --mode stall never answers it. Exits with
status 98 when the port is taken.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import errno
import json
import signal
import sys

from aiosmtpd.controller import Controller


class Handler:
    def __init__(self, record, mode):
        self.record = record
        self.mode = mode

    async def handle_DATA(self, server, session, envelope):
        if self.mode == "reject":
            return "550 5.7.1 Message refused"
        if self.mode == "stall":
            await asyncio.sleep(3600)
        data = envelope.original_content or envelope.content
        message = email.message_from_bytes(data, policy=email.policy.compat32)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            parts.append({
                "filename": part.get_filename() or "",
                "content_type": part.get_content_type(),
                "content": base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii"),
            })
        entry = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": base64.b64encode(data).decode("ascii"),
            "headers": [[name, str(value)] for name, value in message.items()],
            "parts": parts,
        }
        with open(self.record, "a", encoding="ascii") as out:
            out.write(json.dumps(entry) + "\n")
        return "250 2.0.0 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--mode", choices=["accept", "reject", "stall"], default="accept")
    args = parser.parse_args()

    controller = Controller(Handler(args.record, args.mode), hostname="127.0.0.1", port=args.port)
    try:
        controller.start()
    except OSError as error:
        sys.exit(98 if error.errno == errno.EADDRINUSE else 1)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
