# Contents of generated game files, drawn from one random generator: text
# (words and lines), mixed (structured records: compressible, not text)
# and binary (incompressible).


class FileKinds:
    def __init__(self, rng):
        self.rng = rng
        self.words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randrange(2, 10)))
                      for _ in range(3000)]

    def text(self, size):
        out = bytearray()
        while len(out) < size:
            out += b" ".join(self.rng.choice(self.words) for _ in range(self.rng.randrange(4, 16))) + b"\n"
        return bytes(out[:size])

    def binary(self, size):
        return self.rng.randbytes(size)

    def mixed(self, size):
        out = bytearray()
        while len(out) < size:
            out += self.rng.randrange(1 << 16).to_bytes(4, "big") + self.rng.choice(self.words).ljust(12, b"\0")
        return bytes(out[:size])
