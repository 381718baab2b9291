"""Reading DOOM.WAD back the way an engine does, for the end-to-end tests and
benchmarks: the header, the directory (the last lump of a name wins) and the
DMX digital sound lumps. Written from the file format alone, so it checks the
inserter rather than sharing its code."""
import struct


def read_wad(path):
    """(type, lumps) with lumps a list of (name, data) in directory order.
    Fails loudly on a header or directory that points outside the file."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) >= 12, "%s: %d bytes, no WAD header" % (path, len(data))
    kind, count, offset = struct.unpack_from("<4sii", data, 0)
    assert kind in (b"IWAD", b"PWAD"), kind
    assert 0 <= offset and offset + 16 * count <= len(data), (count, offset, len(data))
    lumps = []
    for i in range(count):
        position, size, raw = struct.unpack_from("<ii8s", data, offset + 16 * i)
        name = raw.split(b"\0", 1)[0].decode("ascii")
        assert 0 <= position and position + size <= len(data), (name, position, size)
        lumps.append((name, data[position:position + size]))
    return kind, lumps


def lump_map(path):
    """Lump name -> data, the last lump of each name as engines take it."""
    return dict(read_wad(path)[1])


def sound_lumps_of(path):
    """Every lump whose name begins with DS: name -> data."""
    return {name: data for name, data in lump_map(path).items() if name.startswith("DS")}


class DmxSound:
    def __init__(self, lump):
        assert len(lump) >= 8, "DMX lump of %d bytes" % len(lump)
        self.format, self.rate, self.count = struct.unpack_from("<HHI", lump, 0)
        self.length = len(lump)
        self.samples = lump[8:]


def decode_dmx(lump):
    return DmxSound(lump)


PAD = 16  # bytes at each end that engines skip or play


def zero_crossing_frequency(samples, rate):
    """Frequency from the upward crossings of the 8-bit unsigned midpoint
    (128), measured between the first and the last crossing."""
    ups = [i for i in range(1, len(samples)) if samples[i - 1] < 128 <= samples[i]]
    assert len(ups) >= 2, "no tone: %d upward crossings" % len(ups)
    return (len(ups) - 1) * rate / (ups[-1] - ups[0])
