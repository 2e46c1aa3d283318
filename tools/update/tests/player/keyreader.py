# The player's code run by the game's check script: reads the "user" key
# of a description from the session keyring it was given into a file, or
# why it could not.
#
#   keyreader.py OUTPUT DESCRIPTION
import ctypes, os, sys

out, description = sys.argv[1:3]
libc = ctypes.CDLL(None, use_errno=True)
keyctl = {'x86_64': 250, 'aarch64': 219, 'i686': 288}[os.uname().machine]
KEYCTL_SEARCH, KEYCTL_READ, KEY_SPEC_SESSION_KEYRING = 10, 11, -3
key = libc.syscall(keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, b'user', description.encode(), 0)
buffer = ctypes.create_string_buffer(4096)
size = libc.syscall(keyctl, KEYCTL_READ, key, buffer, len(buffer)) if key > 0 else -1
with open(out, 'wb') as written:
    written.write(buffer.raw[:size] if size > 0 else os.strerror(ctypes.get_errno()).encode())
