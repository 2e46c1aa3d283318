# Scattered edits for the benchmarks' generated file pairs.


def edited(data, edits, rng, longest):
    """`data` with up to `edits` replacements, insertions and deletions of
    fewer than `longest` bytes each, at places drawn from `rng`."""
    out, pos = bytearray(), 0
    for at in sorted(rng.randrange(len(data)) for _ in range(edits)):
        if at < pos:
            continue
        out += data[pos:at]
        kind, length = rng.randrange(3), rng.randrange(1, longest)
        if kind == 0:
            out += rng.randbytes(length); pos = at + length
        elif kind == 1:
            out += rng.randbytes(length); pos = at
        else:
            pos = at + length
    return bytes(out + data[pos:])
