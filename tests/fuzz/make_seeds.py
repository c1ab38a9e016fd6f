#!/usr/bin/env python3
"""Writes the seed inputs of corpus/<target>/ (small, readable cases for each fuzz target).
Run from anywhere: python3 tests/fuzz/make_seeds.py. Found crashes are kept beside these under
crash-* names and are not rewritten. The compressed sound seeds of audiofile_fuzz
(mono16_16000.flac, mono_11025.ogg, u8_11025.voc) have no encoder here: they were written once
with libsndfile (a few hundred samples of a sine) and are kept as they are."""
import aifc
import io
import math
import os
import struct
import sunau
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


class KeptBytes(io.BytesIO):
    """A buffer that outlives the writer closing it."""

    def close(self):
        pass


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# settings_fuzz: the 104-byte record (A4 float, command id, two 19-byte tunings, 58 reserved).
def tuning(name, count, notes):
    notes = (list(notes) + [0] * 6)[:6]
    return name.encode().ljust(12, b"\0") + struct.pack("<b6b", count, *notes)


def record(a4, command, t1, t2, reserved=bytes(range(58))):
    return struct.pack("<fi", a4, command) + t1 + t2 + reserved


put("settings_fuzz", "zero", bytes(104))
put("settings_fuzz", "custom1_445_5",
    record(445.5, 40028, tuning("Custom 1", 6, [40, 45, 50, 55, 59, 64]), tuning("x", 0, [])))
put("settings_fuzz", "short_20", record(450.0, 40020, tuning("abc", 3, [36, 72, 108]),
                                        tuning("", 0, []))[:20])
put("settings_fuzz", "nan_counts",
    record(float("nan"), 40029, tuning("Custom 2", 9, [60, 61, 62, 63, 64, 65]),
           tuning("zzzzzzzzzzzz", -3, [35, 109, 0, 0, 0, 0]), bytes([0xFF] * 58)))
put("settings_fuzz", "singing_out_of_range",
    record(450.5, 40023, tuning("", 2, [35, 50]), tuning("", 1, [109])) + b"extra")


# detector_fuzz: control byte, then float power spectra (bin width 11025/1024 Hz).
def spectrum(f0, harmonics, bins, level=1e12):
    s = [0.0] * bins
    width = 11025 / 1024
    for h in range(1, harmonics + 1):
        b = f0 * h / width
        k = int(b)
        if k + 1 < bins:
            s[k] += level / h * (1 - (b - k))
            s[k + 1] += level / h * (b - k)
    return struct.pack("<%df" % bins, *s)


put("detector_fuzz", "guitar_a2_4frames", bytes([0x30]) + spectrum(110, 8, 100))
put("detector_fuzz", "sung_220_4frames", bytes([0x3F]) + spectrum(220, 5, 120))
special = struct.pack("<8f", float("nan"), float("inf"), -float("inf"), 1e-45, -0.0, 3.4e38,
                      -1e30, 1e-38)
put("detector_fuzz", "specials", bytes([0xB5]) + special * 16)
put("detector_fuzz", "peak_then_nan",
    bytes([0x10]) + spectrum(330, 6, 200) + bytes(4096 - 800) + special * 8)


# pixellayer_fuzz: width, height, then opcode byte and arguments (see the target).
def coord(v):
    # The common form: kind byte 8 (so the offset is 0) and a signed byte.
    return bytes([8, v & 0xFF])


def big(v):
    return bytes([0xF0]) + struct.pack("<i", v)


def u16(v):
    return struct.pack("<H", v)


def text(s):
    return bytes([len(s)]) + s


put("pixellayer_fuzz", "figures",
    bytes([37, 23]) + bytes([0]) + coord(3) + coord(4) + u16(0xFFFF) +
    bytes([5]) + coord(0) + coord(0) + coord(36) + coord(22) + u16(0xF800) +
    bytes([6]) + coord(18) + coord(11) + coord(2) + coord(6) + u16(0x07E0) +
    bytes([10]) + coord(-5) + coord(-5) + coord(50) + coord(10) + u16(0x001F) +
    bytes([11]) + coord(30) + coord(11) + coord(-6) + u16(0xFFE0) +
    bytes([12]) + coord(2) + coord(11) + coord(5) + u16(0x07FF))
put("pixellayer_fuzz", "texts",
    bytes([37, 23]) + bytes([3]) + text(b"A4=440.0Hz\n\x08x") + coord(-3) + coord(2) +
    u16(0xFFFF) + u16(0) + bytes([4]) + text(b"E2 5") + coord(30) + coord(10) + u16(0xF800) +
    u16(0x7800) + bytes([14]) + u16(0x07E0) + text(b"Guitar") + coord(1) + coord(15) + b"\x01")
put("pixellayer_fuzz", "extremes",
    bytes([37, 23]) + bytes([5]) + big(-2**31) + big(2**31 - 1) + coord(1) + coord(1) + u16(1) +
    bytes([9]) + big(2**31 - 1) + coord(0) + big(2**31 - 1) + coord(3) + u16(2) +
    bytes([7]) + coord(-1) + coord(5) + big(2**31 - 1) + u16(3) +
    bytes([1]) + struct.pack("<ii", 2**31 - 1, 2**31 - 50) + coord(0) + coord(0) + coord(10) +
    coord(10) + bytes([13, 40, 30]) + coord(20) + coord(10) + bytes(range(64)) + bytes([16]))


# audiofile_fuzz: tiny sound files of several formats, rates and channel counts.
def tone(n, rate, hz, channels, width):
    out = bytearray()
    for i in range(n):
        v = math.sin(2 * math.pi * hz * i / rate)
        for _ in range(channels):
            if width == 1:
                out += struct.pack("<B", int(128 + 100 * v))
            else:
                out += struct.pack("<h", int(20000 * v))
    return bytes(out)


def wav(n, rate, channels, width):
    b = io.BytesIO()
    with wave.open(b, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(tone(n, rate, 440, channels, width))
    return b.getvalue()


put("audiofile_fuzz", "mono16_11025.wav", wav(300, 11025, 1, 2))
put("audiofile_fuzz", "stereo8_44100.wav", wav(200, 44100, 2, 1))
b = io.BytesIO()
with sunau.open(b, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(struct.pack(">200h", *[int(9000 * math.sin(i / 3)) for i in range(200)]))
put("audiofile_fuzz", "mono16_8000.au", b.getvalue())
b = KeptBytes()
with aifc.open(b, "wb") as w:
    w.aiff()
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(struct.pack(">300h", *[int(9000 * math.sin(i / 5)) for i in range(300)]))
put("audiofile_fuzz", "stereo16_22050.aiff", b.getvalue())
# IEEE float WAV (format 3), 3 channels at 48000 Hz, written by hand.
frames = 100
data = struct.pack("<%df" % (frames * 3), *[math.sin(i / 7) for i in range(frames * 3)])
fmt = struct.pack("<HHIIHH", 3, 3, 48000, 48000 * 12, 12, 32)
put("audiofile_fuzz", "float3_48000.wav",
    b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt " +
    struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


# options_fuzz: arguments separated by NUL bytes.
def args(*a):
    return b"\0".join(a)


put("options_fuzz", "input_seconds", args(b"--input=tune.wav", b"--seconds", b"10", b"--headless"))
put("options_fuzz", "device_scale", args(b"--device", b"USB mic", b"--scale=3", b"--diagnostics"))
put("options_fuzz", "help_version", args(b"--version", b"--help", b"--snapshot", b"out.png"))
put("options_fuzz", "errors", args(b"--scale=9", b"--", b"file", b"--list-devices=1"))
put("options_fuzz", "gain", args(b"--gain", b"auto", b"--gain=12", b"--gain", b"Auto"))
put("options_fuzz", "analyzer", args(b"--mode", b"cello", b"--a4", b"445.5", b"--format", b"text",
                                     b"rec.wav"))
# settings_fuzz with a session after the record: select Custom 1, taps on the spiral, a pitch of
# 440 Hz, a tap on the calibrate icon and one on the A4 slider.
session = bytes([24, 1, 128, 100, 0, 2, 60, 200, 0, 3]) + struct.pack("<H", 5040) + \
    bytes([1, 233, 28, 0, 2, 180, 30, 0, 0x1C])
put("settings_fuzz", "custom1_session",
    record(441.0, 40028, tuning("Custom 1", 2, [40, 45]), tuning("", 0, [])) + session)

# scala_fuzz: scale files, good ones in cents and in ratios (CRLF lines, comments, trailing text)
# and a few faulty ones.
put("scala_fuzz", "werckmeister3_cents",
    b"! werck3.scl\n!\nWerckmeister III\n 12\n!\n 90.225\n 192.180\n 294.135\n 390.225\n"
    b" 498.045\n 588.270\n 696.090\n 792.180\n 888.270\n 996.090\n 1092.180\n 2/1\n")
put("scala_fuzz", "just_ratios_crlf",
    b"!just.scl\r\nJust major\r\n12\r\n16/15 semitone\r\n9/8\r\n6/5\r\n! third\r\n5/4\r\n4/3\r\n"
    b"45/32\r\n3/2\r\n8/5\r\n5/3\r\n9/5\r\n15/8\r\n2\r\n")
put("scala_fuzz", "seven_notes", b"Seven\n7\n200.0\n400.0\n500.0\n700.0\n900.0\n1100.0\n2/1\n")
put("scala_fuzz", "far_degree", b"Far\n12\n149.9\n")
put("scala_fuzz", "huge_ratio", b"Huge\n12\n99999999999999999/94387730177614497\n")
