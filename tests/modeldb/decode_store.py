#!/usr/bin/env python3
"""Independent reader and writer of record-store files, for the tests.

Layout (every word a 4-byte little-endian signed integer; record k, from 1,
starts at byte (k - 1) * R; R = 4W rounded up to a multiple of 128):

  record 1              header: R, C, W, reserved, in use, free, free head,
                        reserved, highest item; the rest of the record zero
  records 2 .. L+1      field table: W pairs (1, 4), R/8 pairs a record,
                        L = ceil(8W / R); the rest zero
  records L+2 .. L+X+1  index: C words, word b-1 = data record of item b
                        (0 = absent), X = ceil(4C / R); the rest zero
  record L+X+1+r        data record r: W words; word 0 = the item number of a
                        present item, or the next free record (0 = end) of a
                        record on the free chain; the rest of the record zero

Usage:
  decode_store.py decode FILE
      Checks FILE against the layout and prints it:
        geometry R C W L X
        header w0 .. w8
        item B record R words w1 .. wW     (one line per present item)
        free R words w1 .. wW              (free chain, head first)
      Exit status 1, with "error: ..." lines on stderr, when FILE breaks the
      layout.
  decode_store.py encode SPEC.json OUT
      Writes the file that SPEC describes:
        {"capacity": C, "fields": W, "reserved": [w3, w7] (optional),
         "items": [{"item": B, "record": R, "words": [...]}, ...],
         "free": [{"record": R, "words": [...]}, ...]}   (chain, head first)
      Item words default to [B, 0, ...]; missing words are 0. Word 0 of a
      free record is set to the next record of the chain. The header counts,
      the free-chain head and the highest item follow from the lists.
"""
import json
import struct
import sys


def record_length(fields):
    return (4 * fields + 127) // 128 * 128


def ceil_div(a, b):
    return -(-a // b)


def words_of(data):
    return list(struct.unpack("<%di" % (len(data) // 4), data))


def pack(words):
    return struct.pack("<%di" % len(words), *words)


class LayoutError(Exception):
    pass


def decode(data):
    lines = []
    if len(data) < 36:
        raise LayoutError("file of %d bytes has no header" % len(data))
    h = words_of(data[:36])
    R, C, W, _, in_use, free, head, _, highest = h
    if W < 1 or R != record_length(W):
        raise LayoutError("record length %d does not belong to %d fields" % (R, W))
    if C < 0:
        raise LayoutError("negative capacity %d" % C)
    L = ceil_div(8 * W, R)
    X = ceil_div(4 * C, R)
    records = len(data) // R
    if len(data) % R:
        raise LayoutError("file length %d is not a whole number of %d-byte records" % (len(data), R))
    if records < 1 + L + X:
        raise LayoutError("file ends inside the index")

    def record(k):
        return data[(k - 1) * R:k * R]

    errors = []
    if any(record(1)[36:]):
        errors.append("header record carries bytes after word 8")
    table = words_of(b"".join(record(k) for k in range(2, L + 2)))
    if table[:2 * W] != [1, 4] * W:
        errors.append("field table is not (1, 4) for every field")
    if any(table[2 * W:]):
        errors.append("field table carries words after field %d" % W)
    index = words_of(b"".join(record(k) for k in range(L + 2, L + X + 2)))
    if any(index[C:]):
        errors.append("index carries words after slot %d" % C)
    index = index[:C]
    data_records = records - (1 + L + X)

    def data_record(r):
        if r < 1 or r > data_records:
            raise LayoutError("data record %d lies outside the %d in the file" % (r, data_records))
        raw = record(L + X + 1 + r)
        if any(raw[4 * W:]):
            errors.append("data record %d carries bytes after field %d" % (r, W))
        return words_of(raw[:4 * W])

    lines.append("geometry %d %d %d %d %d" % (R, C, W, L, X))
    lines.append("header " + " ".join(str(w) for w in h))
    used = {}
    present = [b for b in range(1, C + 1) if index[b - 1]]
    for b in present:
        r = index[b - 1]
        if r in used:
            errors.append("items %d and %d share data record %d" % (used[r], b, r))
        used[r] = b
        lines.append("item %d record %d words %s" % (b, r, " ".join(str(w) for w in data_record(r))))
    if len(present) != in_use:
        errors.append("header counts %d items in use, the index %d" % (in_use, len(present)))
    if highest != (present[-1] if present else 0):
        errors.append("header gives highest item %d, the index %d" % (highest, present[-1] if present else 0))
    chain, r = [], head
    while r:
        if r in used or r in chain:
            errors.append("free chain meets record %d twice or in use" % r)
            break
        chain.append(r)
        words = data_record(r)
        lines.append("free %d words %s" % (r, " ".join(str(w) for w in words)))
        r = words[0]
    if len(chain) != free:
        errors.append("header counts %d free records, the chain %d" % (free, len(chain)))
    if in_use + free != data_records:
        errors.append("%d data records in the file, %d in use and %d free" % (data_records, in_use, free))
    if errors:
        raise LayoutError("; ".join(errors))
    return lines


def encode(spec):
    C, W = spec["capacity"], spec["fields"]
    reserved = spec.get("reserved", [0, 0])
    R = record_length(W)
    L = ceil_div(8 * W, R)
    X = ceil_div(4 * C, R)
    items = spec.get("items", [])
    free = spec.get("free", [])
    contents = {}
    index = [0] * C
    for it in items:
        words = list(it.get("words", [it["item"]]))
        contents[it["record"]] = words
        index[it["item"] - 1] = it["record"]
    for k, fr in enumerate(free):
        words = list(fr.get("words", [0])) or [0]
        words[0] = free[k + 1]["record"] if k + 1 < len(free) else 0
        contents[fr["record"]] = words
    n_records = max(contents) if contents else 0
    highest = max((it["item"] for it in items), default=0)
    header = [R, C, W, reserved[0], len(items), len(free), free[0]["record"] if free else 0, reserved[1], highest]
    out = bytearray(pack(header).ljust(R, b"\0"))
    out += pack([1, 4] * W).ljust(L * R, b"\0")
    out += pack(index).ljust(X * R, b"\0")
    for r in range(1, n_records + 1):
        words = contents.get(r, [])
        if len(words) > W:
            raise LayoutError("record %d given %d words, more than %d" % (r, len(words), W))
        out += pack(words + [0] * (W - len(words))).ljust(R, b"\0")
    return bytes(out)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "decode":
            with open(argv[2], "rb") as f:
                print("\n".join(decode(f.read())))
            return 0
        if len(argv) == 4 and argv[1] == "encode":
            with open(argv[2]) as f:
                spec = json.load(f)
            with open(argv[3], "wb") as f:
                f.write(encode(spec))
            return 0
    except LayoutError as e:
        print("error: %s" % e, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
