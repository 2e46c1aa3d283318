# Game-like file pairs for the codec benchmark: a version of a large game
# file and its update.
import glob
import math
import os
import random
import struct
from array import array

WORDS = [b"local ", b"function ", b"end ", b"player ", b"texture ", b"sound ", b"level ",
         b"return ", b"if ", b"then ", b"= ", b"0.5 ", b"12 ", b"true ", b"\n", b"    ",
         b"mesh ", b"<item ", b"id=\"", b"\" />\n", b"weapon_", b"npc_", b"quest "]


def _code_corpus(limit):
    """Real machine code: the system's shared libraries laid end to end."""
    corpus = bytearray()
    for path in sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*")):
        if len(corpus) >= limit:
            break
        if os.path.isfile(path) and not os.path.islink(path):
            corpus += open(path, "rb").read()
    return bytes(corpus[:limit])


def _text(rng, size):
    parts, n = [], 0
    while n < size:
        word = rng.choice(WORDS)
        parts.append(word)
        n += len(word)
    return b"".join(parts)[:size]


def _table(rng, size):
    """Records of an id, a position drifting slowly and a few flags: the
    shape of mesh and level data."""
    out = array("f")
    x = y = z = 0.0
    ident = rng.randrange(1 << 20)
    while len(out) * 4 < size:
        ident += 1
        x += rng.uniform(-1, 1); y += rng.uniform(-1, 1); z += rng.uniform(-0.1, 0.1)
        out.extend((float(ident), x, y, z, 1.0, 0.0, float(rng.randrange(4)), 0.0))
    return out.tobytes()[:size]


def mixed(size, rng):
    """`size` bytes in segments of 16 KiB to 4 MiB: compressed assets
    (random bytes), machine code, scripts and configuration, binary tables,
    padding and assets stored twice."""
    code = _code_corpus(min(size, 256 << 20))
    out = bytearray()
    starts = []
    while len(out) < size:
        length = int(math.exp(rng.uniform(math.log(16 << 10), math.log(4 << 20))))
        kind = rng.random()
        if kind < 0.35:
            segment = rng.randbytes(length)
        elif kind < 0.55 and len(code) > length:
            at = rng.randrange(len(code) - length)
            segment = code[at:at + length]
        elif kind < 0.70:
            segment = _text(rng, length)
        elif kind < 0.90:
            segment = _table(rng, length)
        elif kind < 0.92:
            segment = bytes(length)
        elif starts:
            at = rng.choice(starts)
            segment = bytes(out[at:at + length])
        else:
            segment = rng.randbytes(length)
        starts.append(len(out))
        out += segment
    return bytes(out[:size])


def updated(data, rng, fraction=0.05):
    """`data` with about `fraction` of its bytes edited, in edits of 1 byte
    to 8 KiB: new bytes replacing old ones, inserted or deleted, stretches
    moved from elsewhere, and stretches where every few bytes change (code
    relinked, table fields updated)."""
    budget = int(len(data) * fraction)
    edits = []
    while budget > 0:
        length = int(math.exp(rng.uniform(0, math.log(8192))))
        edits.append((rng.randrange(len(data)), length))
        budget -= length
    edits.sort()
    out, pos = bytearray(), 0
    for at, length in edits:
        if at < pos:
            continue
        out += data[pos:at]
        kind = rng.random()
        if kind < 0.3:
            out += rng.randbytes(length); pos = at + length
        elif kind < 0.45:
            out += rng.randbytes(length); pos = at
        elif kind < 0.6:
            pos = at + length
        elif kind < 0.7:
            src = rng.randrange(len(data) - length)
            out += data[src:src + length]; pos = at
        else:
            chunk = bytearray(data[at:at + length])
            step = rng.randrange(4, 64)
            for i in range(rng.randrange(step), len(chunk), step):
                chunk[i] = (chunk[i] + 1 + rng.randrange(255)) & 0xFF
            out += chunk; pos = at + len(chunk)
    return bytes(out + data[pos:])


if __name__ == "__main__":
    import sys
    # gamedata.py SIZE_MB OLD NEW: writes a pair unless both files exist.
    mb, old, new = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    if not (os.path.exists(old) and os.path.exists(new)):
        rng = random.Random(mb)
        data = mixed(mb * 1000 * 1000, rng)
        with open(old + ".part", "wb") as f:
            f.write(data)
        with open(new + ".part", "wb") as f:
            f.write(updated(data, rng))
        os.rename(old + ".part", old)
        os.rename(new + ".part", new)
