#!/usr/bin/env python3
"""Writes the committed seeds of fuzz_script_calls from readable call lists.

Encodes calls the way fuzz/script_calls.cpp decodes them through libFuzzer's
FuzzedDataProvider: integers are taken from the end of the input, most
significant byte first, and strings from the front, each ended by a
backslash and another byte. Run again after changing the decoder:
    python3 fuzz/make_call_seeds.py tests/fuzz_corpus/fuzz_script_calls
Replay a seed with VORN_FUZZ_TRACE=1 to see the calls it makes.
"""
import os
import struct
import sys


def read_methods():
    """The method names of the tests' table, in the order the fuzzer numbers them."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "model", "script_methods.tsv")
    with open(path, encoding="utf-8") as f:
        return [line.split("\t")[0] for line in f.read().splitlines() if line and not line.startswith("#")]


METHODS = read_methods()
FIXTURES = ["echo.pd", "probe.pd", "utf8_echo.pd", "kinds.pd", "say.pd", "binaural.pd",
            "binaural_args.pd", "tone.pd", "missing.pd", "echo", "x", "echo.pd in ''",
            "echo.pd in a missing folder"]
MAX_LENGTH = 40
INT_EXTREMES = 12
REAL_EXTREMES = 13
NAN, INF = 0, 2  # indices into the decoder's table of extreme reals


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # in the order the decoder takes them

    def integer(self, value, low, high, type_bits):
        span = (high - low) % (1 << type_bits)
        offset = (value - low) % (1 << type_bits)
        assert offset <= span, (value, low, high)
        count = 0
        while count * 8 < type_bits and (span >> (count * 8)) > 0:
            count += 1
        for i in reversed(range(count)):
            self.back.append((offset >> (8 * i)) & 0xFF)

    def small(self, value, low, high):
        self.integer(value, low, high, 32)

    def text(self, raw):
        assert len(raw) <= 48
        for b in raw:
            self.front += b"\\\\" if b == 0x5C else bytes([b])
        self.front += b"\\E"

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


# Argument values: functions that write themselves into a seed.
def nil():
    return lambda s: s.small(0, 0, 10)


def boolean(b):
    def put(s):
        s.small(1, 0, 10)
        s.integer(1 if b else 0, 0, 255, 8)
    return put


def i64(v):
    def put(s):
        s.small(2, 0, 10)
        s.integer(v, -(1 << 63), (1 << 63) - 1, 64)
    return put


def extreme_int(index):
    def put(s):
        s.small(3, 0, 10)
        s.integer(index, 0, INT_EXTREMES - 1, 64)
    return put


def small(v):
    def put(s):
        s.small(4, 0, 10)
        s.small(v, -3, MAX_LENGTH + 3)
    return put


def real(x):
    def put(s):
        s.small(5, 0, 10)
        s.integer(struct.unpack("<Q", struct.pack("<d", x))[0], 0, (1 << 64) - 1, 64)
    return put


def extreme_real(index):
    def put(s):
        s.small(6, 0, 10)
        s.integer(index, 0, REAL_EXTREMES - 1, 64)
    return put


def utf8(text):
    raw = text.encode("utf-8") if isinstance(text, str) else text

    def put(s):
        s.small(7, 0, 10)
        s.text(raw)
    return put


def wide(chars):
    """chars: (kind, value) pairs as the decoder's wide_text takes them."""
    ranges = {0: (0x20, 0x7E), 1: (1, 0x1100), 2: (0xD800, 0xDFFF), 5: (0x80, 0x10FFFF)}

    def put(s):
        s.small(8, 0, 10)
        s.small(len(chars), 0, 24)
        for kind, value in chars:
            s.small(kind, 0, 5)
            if kind == 3:
                s.integer(value, -(1 << 31), (1 << 31) - 1, 32)
            elif kind in ranges:
                s.small(value, *ranges[kind])
    return put


def array(*items):
    def put(s):
        s.small(10, 0, 10)
        s.small(len(items), 0, 3)
        for item in items:
            item(s)
    return put


def ascii_chars(text):
    return [(0, ord(c)) for c in text]


class Calls:
    def __init__(self):
        self.seed = Seed()

    def __call__(self, method, *args, fixture=None):
        s = self.seed
        s.small(METHODS.index(method), 0, len(METHODS) - 1)
        s.small(len(args), 0, 5)
        for a in args:
            a(s)
        if method == "openPatch":
            s.small(FIXTURES.index(fixture), 0, len(FIXTURES) - 1)
        return self


def seeds():
    out = {}

    c = Calls()
    c("start_message", small(3))
    c("add_float", real(1.5))
    c("add_symbol", utf8("grüße"))
    # A surrogate, a NUL that ends the text for Pd, then more.
    c("add_symbol", wide([(0, ord("a")), (1, 0xD8), (4, 0), (0, ord("b"))]))
    c("finish_list", utf8("echo"))
    c("has_message")
    c("get_next")
    c("get_next")
    out["builder_echo"] = c

    c = Calls()
    c("start_message", small(2))
    for _ in range(33):
        c("add_float", small(7))
    c("add_symbol", utf8("late"))
    c("finish_list", utf8("echo"))
    c("has_message")
    c("get_next")
    out["builder_room"] = c

    c = Calls()
    c("openPatch", nil(), nil(), fixture="kinds.pd")
    c("openPatch", nil(), nil(), fixture="echo.pd")
    c("openPatch", nil(), nil(), fixture="utf8_echo.pd")
    c("openPatch", nil(), nil(), fixture="missing.pd")
    c("openPatch", nil(), nil(), fixture="echo.pd in ''")
    c("openPatch", nil(), fixture="probe.pd")
    c("finish_list", utf8("kinds"))
    c("finish_list", utf8("grüße"))
    c("start_message", small(1))
    c("add_float", extreme_real(NAN))
    c("finish_list", utf8("echo"))
    c("finish_list", utf8("pd-echo.pd"))
    c("closePatch", i64(1003))
    c("has_message")
    for _ in range(5):
        c("get_next")
    out["patches"] = c

    c = Calls()
    for m in METHODS:
        c(m, fixture="echo.pd" if m == "openPatch" else None)
    many = [nil(), boolean(True), extreme_int(10), extreme_real(INF), array(small(1), utf8("x"))]
    for m in METHODS:
        c(m, *many, fixture="probe.pd" if m == "openPatch" else None)
    out["arity"] = c

    c = Calls()
    c("subscribe", utf8("other"))
    c("start_message", small(2))
    c("add_float", extreme_int(6))
    c("add_symbol", real(-0.0))
    c("finish_list", utf8("echo-other"))
    c("computeAudio", boolean(True))
    c("finish_list", utf8("echo"))
    c("get_next")
    c("has_message")
    for _ in range(3):
        c("get_next")
    c("computeAudio", boolean(False))
    c("set_volume", extreme_real(6))
    c("set_verbose", boolean(True))
    c("openPatch", nil(), nil(), fixture="say.pd")
    c("start_message", small(3))
    c("add_symbol", utf8("said"))
    c("add_float", small(12))
    c("finish_list", utf8("say"))
    out["subscribe_dsp_say"] = c

    c = Calls()
    c("start_message", extreme_int(7))
    c("start_message", i64((1 << 32) + 5))
    c("start_message", extreme_int(10))
    c("add_float", utf8("1e999"))
    c("add_float", array(small(3)))
    c("add_symbol", array(nil(), boolean(False), array()))
    c("add_symbol", utf8(b"\xff\xc3(\xe0\x80 \\ end"))
    c("add_symbol", wide([(3, -1), (5, 0x10FFFF), (1, 0x1100), (2, 0xDFFF)]))
    c("finish_list", wide(ascii_chars("to_vorn") + [(4, 0), (0, ord("x"))]))
    c("has_message")
    c("get_next")
    c("closePatch", extreme_int(11))
    out["odd_values"] = c
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz_corpus/fuzz_script_calls"
    os.makedirs(folder, exist_ok=True)
    for name, calls in seeds().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(calls.seed.data())


if __name__ == "__main__":
    main()
