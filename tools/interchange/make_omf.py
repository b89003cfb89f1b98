#!/usr/bin/python3
"""Writes the OMF test files of the interchange tests.

No independent OMF writer is at hand, so this one is written from the
published specifications, not from the reader: the OMF Interchange
Specification 2.1 (its object classes, property names such as
"OMFI:SEQU:Components", data kinds and effect IDs) and the Bento
Specification 1.0d5 (the container). Each structure's bytes, as written:

Bento label, the file's last 24 bytes (Bento spec, "Container label"):
    0   8  magic A4 43 4D A5 48 64 72 D7
    8   2  flags (0)
    10  2  buffer size in 1024-byte units (the TOC is padded to it)
    12  2  major version (1)      14  2  minor version (0)
    16  4  TOC offset             20  4  TOC size (the TOC ends where the label starts)
  in the label's byte order (little-endian here unless asked).

TOC entries (Bento spec, "TOC formats"), one opcode byte then operands:
    1  object id, property id, type id (4 each)   start an object's property
    2  property id, type id                       next property, same object
    5  offset, length (4 each)                    a value segment in the file; ends the value
    6  offset, length                             a segment; the value continues
    10..13  4 bytes                               an immediate value of 1..4 bytes
    24                                            end of a buffer: go on at the next one

Property names: each property is identified by the object id of its
definition object, which carries property 24 holding the name (zero-terminated).

OMF values (OMF 2.1, "Data types"), in the byte order of OMFI:HEAD:ByteOrder
("MM" big-endian, "II" little-endian):
    omfObjRef_t       4-byte object id
    omfObjRefArray_t  u16 count, then that many 4-byte object ids
    omfUID_t          12 bytes: prefix, major, minor (u32 each)
    omfRational_t     int32 numerator, int32 denominator
    omfLength_t/omfPosition_t  int32 (OMF 2.0)
    omfClassID_t      4 characters ("SEQU")
    omfString_t       bytes, zero-terminated
    omfBool_t         1 byte
    omfUInt16/omfInt32  2 / 4 bytes

Run from anywhere:
    /usr/bin/python3 tools/interchange/make_omf.py tests/interchange/data/omf
        the reader's test files;
    /usr/bin/python3 tools/interchange/make_omf.py --check tests/interchange/data
        the interchange check's OMF files (linked.omf, embedded.omf,
        embedded_aifc.omf): the reel of make_aaf.py --check, whose WAV files
        they link and consolidate.
"""
import calendar
import os
import struct
import sys

MAGIC = bytes.fromhex("A4434DA5486472D7")


class Container:
    def __init__(self, big_endian=True, label_little=True, buffer_units=1):
        self.big = big_endian
        self.label_little = label_little
        self.buffer_units = buffer_units
        self.data = bytearray(b"OMF test data area\0")      # value bytes start after this
        self.entries = []                                   # (object, property, type, [segments])
        self.defs = {}                                      # property name -> definition object id
        self.next_def = 0x10000
        self.next_obj = 2                                   # object 1 is the header

    # numbers in the values' byte order
    def u16(self, v): return struct.pack(">H" if self.big else "<H", v)
    def u32(self, v): return struct.pack(">I" if self.big else "<I", v & 0xFFFFFFFF)
    def i32(self, v): return struct.pack(">i" if self.big else "<i", v)
    def rational(self, n, d): return self.i32(n) + self.i32(d)
    def refs(self, ids): return self.u16(len(ids)) + b"".join(self.u32(i) for i in ids)
    def uid(self, n): return self.u32(0x4F4D4649) + self.u32(n) + self.u32(7)

    def prop_id(self, name):
        if name not in self.defs:
            self.defs[name] = self.next_def
            self.next_def += 1
        return self.defs[name]

    def put(self, obj, name, value, immediate=None):
        """A value: small ones (up to 4 bytes) as immediates unless asked
        otherwise, the rest as a segment of the data area."""
        pid = self.prop_id(name)
        if immediate is None:
            immediate = len(value) <= 4
        if immediate:
            self.entries.append((obj, pid, 0x20001, [("imm", value)]))
        else:
            self.entries.append((obj, pid, 0x20002, [("seg", self.add_data(value), len(value))]))

    def put_segments(self, obj, name, pieces):
        """One value from several separate places of the data area."""
        pid = self.prop_id(name)
        segs = []
        for piece in pieces:
            self.add_data(b"--gap between segments--")
            segs.append(("seg", self.add_data(piece), len(piece)))
        self.entries.append((obj, pid, 0x20002, segs))

    def add_data(self, value):
        at = len(self.data)
        self.data += value
        return at

    def new(self, cls):
        obj = self.next_obj
        self.next_obj += 1
        self.put(obj, "OMFI:OOBJ:ObjClass", cls.encode("ascii"))
        return obj

    def toc(self):
        label_fmt = "<" if self.label_little else ">"
        out = bytearray()
        buffer = self.buffer_units * 1024

        def emit(entry):
            nonlocal out
            if buffer and len(out) // buffer != (len(out) + len(entry)) // buffer:
                out += b"\x18"
                out += b"\0" * (-len(out) % buffer)
            out += entry

        def num(v): return struct.pack(label_fmt + "I", v)

        for name, pid in self.defs.items():
            emit(b"\x01" + num(pid) + num(24) + num(0x20003) + b"\x05" + num(self.add_data(name.encode() + b"\0")) + num(len(name) + 1))
        for obj, pid, typ, segs in self.entries:
            entry = b"\x01" + num(obj) + num(pid) + num(typ)
            for i, s in enumerate(segs):
                last = i == len(segs) - 1
                if s[0] == "imm":
                    v = s[1]
                    entry += bytes([9 + len(v)]) + v + b"\0" * (4 - len(v))
                else:
                    entry += (b"\x05" if last else b"\x06") + num(s[1]) + num(s[2])
            emit(entry)
        return bytes(out), label_fmt

    def write(self, path, damage=None):
        toc, fmt = self.toc()       # the names are appended to the data area first
        body = bytes(self.data)
        if damage == "opcode16":
            toc = b"\x10" + toc
        offset = len(body)
        size = len(toc)
        if damage == "toc_short":
            size -= 1
        label = MAGIC + struct.pack(fmt + "HHHHII", 0, self.buffer_units, 1, 0, offset, size)
        data = body + toc + label
        if damage == "truncated":
            data = data[: len(data) - 10]
        with open(path, "wb") as f:
            f.write(data)


def wav_file(frames, channels):
    samples = b"".join(struct.pack("<h", (i * 11 + c * 500) % 30000 - 15000) for i in range(frames) for c in range(channels))
    block = 2 * channels
    fmt = struct.pack("<HHIIHH", 1, channels, 48000, 48000 * block, block, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def aiff_file(frames):
    samples = b"".join(struct.pack(">h", (i * 13) % 20000 - 10000) for i in range(frames))
    comm = struct.pack(">hIh", 1, frames, 16) + bytes.fromhex("400EBB80000000000000")
    ssnd = struct.pack(">II", 0, 0) + samples
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


class Omf:
    """OMF 2.1 objects on a container."""

    def __init__(self, big_endian=True, **kw):
        self.c = Container(big_endian, **kw)
        self.mobs, self.media = [], []
        self.kinds = {}

    def kind(self, name):
        if name not in self.kinds:
            d = self.c.new("DDEF")
            self.c.put(d, "OMFI:DDEF:DataKindID", name.encode() + b"\0")
            self.kinds[name] = d
        return self.kinds[name]

    def component(self, cls, length, kind="omfi:data:Sound"):
        o = self.c.new(cls)
        self.c.put(o, "OMFI:CPNT:DataKind", self.c.u32(self.kind(kind)))
        self.c.put(o, "OMFI:CPNT:Length", self.c.i32(length))
        return o

    def clip(self, length, mob=0, track=1, start=0, kind="omfi:data:Sound"):
        o = self.component("SCLP", length, kind)
        self.c.put(o, "OMFI:SCLP:SourceID", self.c.uid(mob) if mob else bytes(12))
        self.c.put(o, "OMFI:SCLP:SourceTrackID", self.c.u16(track))
        self.c.put(o, "OMFI:SCLP:StartTime", self.c.i32(start))
        return o

    def sequence(self, parts, length, kind="omfi:data:Sound"):
        o = self.component("SEQU", length, kind)
        self.c.put(o, "OMFI:SEQU:Components", self.c.refs(parts))
        return o

    def gain(self, inner, length, n=1, d=2, varying=False):
        o = self.component("EFFE", length)
        e = self.c.new("EDEF")
        self.c.put(e, "OMFI:EDEF:EffectID", b"omfi:effect:MonoAudioGain\0")
        self.c.put(o, "OMFI:EFFE:EffectKind", self.c.u32(e))
        inp = self.c.new("ESLT")
        self.c.put(inp, "OMFI:ESLT:ArgID", self.c.i32(-1))
        self.c.put(inp, "OMFI:ESLT:ArgValue", self.c.u32(inner))
        level = self.c.new("ESLT")
        self.c.put(level, "OMFI:ESLT:ArgID", self.c.i32(1))
        value = self.component("VVAL" if varying else "CVAL", length)
        if not varying:
            self.c.put(value, "OMFI:CVAL:Value", self.c.rational(n, d))
        self.c.put(level, "OMFI:ESLT:ArgValue", self.c.u32(value))
        self.c.put(o, "OMFI:EFFE:EffectSlots", self.c.refs([level, inp]))
        return o

    def slot(self, segment, rate=(48000, 1), track_id=None, name=None, origin=None):
        s = self.c.new("MSLT")
        self.c.put(s, "OMFI:MSLT:Segment", self.c.u32(segment))
        self.c.put(s, "OMFI:MSLT:EditRate", self.c.rational(*rate))
        if track_id is not None:
            d = self.c.new("TRKD")
            self.c.put(d, "OMFI:TRKD:TrackID", self.c.u32(track_id))
            if origin is not None:
                self.c.put(d, "OMFI:TRKD:Origin", self.c.i32(origin))
            if name is not None:
                self.c.put(d, "OMFI:TRKD:TrackName", name.encode("utf-8") + b"\0", immediate=False)
            self.c.put(s, "OMFI:MSLT:TrackDesc", self.c.u32(d))
        return s

    def mob(self, cls, number, name, slots):
        m = self.c.new(cls)
        self.c.put(m, "OMFI:MOBJ:MobID", self.c.uid(number))
        self.c.put(m, "OMFI:MOBJ:Name", name.encode("utf-8") + b"\0", immediate=False)
        self.c.put(m, "OMFI:MOBJ:Slots", self.c.refs(slots))
        self.mobs.append(m)
        return m

    def locator(self, cls, path, prop="PathName"):
        loc = self.c.new(cls)
        self.c.put(loc, "OMFI:%s:%s" % (cls, prop), path.encode("utf-8") + b"\0", immediate=False)
        return loc

    def file_mob(self, number, name, descriptor_class="WAVD", locators=(), origin=0, length=480000):
        d = self.c.new(descriptor_class)
        self.c.put(d, "OMFI:MDFL:SampleRate", self.c.rational(48000, 1))
        if locators:
            self.c.put(d, "OMFI:MDES:Locator", self.c.refs(list(locators)))
        m = self.mob("SMOB", number, name, [self.slot(self.clip(length), track_id=1, origin=origin)])
        self.c.put(m, "OMFI:SMOB:MediaDescription", self.c.u32(d))
        return m

    def master(self, number, name, segment_of=None, source=0, length=480000):
        seg = segment_of if segment_of is not None else self.clip(length, source)
        return self.mob("MMOB", number, name, [self.slot(seg, track_id=1)])

    def embed(self, number, cls, pieces):
        md = self.c.new(cls)
        self.c.put(md, "OMFI:MDAT:MobID", self.c.uid(number))
        self.c.put_segments(md, "OMFI:%s:AudioData" % cls, pieces)
        self.media.append(md)

    def header(self, version=(2, 1), cls="HEAD", old=False):
        c = self.c
        c.put(1, "OMFI:OOBJ:ObjClass", cls.encode())
        c.put(1, "OMFI:HEAD:ByteOrder", b"MM" if c.big else b"II")
        if old:
            c.put(1, "OMFI:Version", bytes([1, 0]))
        elif version is not None:
            c.put(1, "OMFI:HEAD:Version", bytes(version))
        c.put(1, "OMFI:HEAD:Mobs", c.refs(self.mobs), immediate=False)
        c.put(1, "OMFI:HEAD:MediaData", c.refs(self.media), immediate=False)


def main_omf(big_endian=True, label_little=True):
    o = Omf(big_endian, label_little=label_little)
    # Sources.
    o.file_mob(101, "dialog_a.wav", locators=[o.locator("DOSL", "rel\\dialog_a.wav"),
                                               o.locator("UNXL", "/mnt/not/absolute/by/the/rule.wav"),
                                               o.locator("NETL", "file:///C:/Media/a%20b.wav", "URLString")])
    o.master(100, "Dialog A", source=101)
    o.file_mob(111, "embedded_b", descriptor_class="WAVD")
    o.master(110, "Dialog B", source=111)
    wav = wav_file(3000, 2)
    o.embed(111, "WAVE", [wav[:5000], wav[5000:]])
    o.file_mob(121, "fx.aif", descriptor_class="AIFD")
    o.master(120, "", source=121)
    o.embed(121, "AIFC", [aiff_file(1500)])
    # A master whose track is a sequence of two clips of one file mob with an origin.
    o.file_mob(131, "take_1", descriptor_class="AIFD", locators=[o.locator("MACL", "Disk:Audio:Take 1")], origin=4800)
    o.master(130, "Take", segment_of=o.sequence([o.clip(4800, 131, start=0), o.clip(9600, 131, start=48000)], 14400))
    o.file_mob(161, "x.mov", locators=[o.locator("TXTL", "x.mov", "Name")])
    o.master(160, "Shot X", source=161)
    o.file_mob(171, "Shot Y file", locators=[o.locator("TXTL", "y.mov", "Name")])
    o.master(170, "", source=171)

    # A nested composition with more tracks, used by a clip of the main one.
    nested = o.mob("CMOB", 2, "Nested", [o.slot(o.clip(48000, 100), track_id=i) for i in (1, 2, 3)])

    tc = o.component("TCCP", 10 ** 6, "omfi:data:Timecode")
    o.c.put(tc, "OMFI:TCCP:FPS", o.c.u16(30))
    o.c.put(tc, "OMFI:TCCP:Drop", bytes([1]))
    o.c.put(tc, "OMFI:TCCP:Start", o.c.i32(107892))

    # Nest: slot 0 is a clip, slot 1 (the one the nest plays) refers back to slot 0 of the same scope.
    sref = o.component("SREF", 4800)
    o.c.put(sref, "OMFI:SREF:RelativeScope", o.c.u16(0))
    o.c.put(sref, "OMFI:SREF:RelativeSlot", o.c.u16(1))
    nest = o.component("NEST", 4800)
    o.c.put(nest, "OMFI:NEST:Slots", o.c.refs([o.clip(4800, 100, start=96000), sref]))
    select = o.component("SLCT", 4800)
    o.c.put(select, "OMFI:SLCT:Selected", o.c.u32(o.clip(4800, 130, start=7200)))

    tran = o.component("TRAN", 2400)
    dialog = o.sequence([
        o.clip(48000, 100, start=4800),             # 1 s from 0.1 s of dialog A
        tran,                                        # 2400 units of overlap
        o.gain(o.clip(24000, 110), 24000),           # -6.02 dB, embedded WAVE
        o.component("FILL", 24000),
        o.clip(4800),                                # silence: no clip
        nest,
        select,
    ], 0)
    effects = o.sequence([
        o.gain(o.gain(o.clip(1500, 120), 1500), 1500),     # -12.04 dB, embedded AIFC
        o.gain(o.clip(1000, 100), 1000, 0, 1),               # 0/1: unchanged
        o.gain(o.clip(1000, 100), 1000, varying=True),
        o.clip(48000, 2),                                    # the nested composition
    ], 0, "omfi:data:StereoSound")
    picture = o.sequence([o.component("FILL", 25, "omfi:data:Picture"), o.clip(50, 160, kind="omfi:data:Picture"),
                          o.component("FILL", 25, "omfi:data:Picture"), o.clip(50, 170, kind="omfi:data:Picture"),
                          o.component("FILL", 10, "omfi:data:Picture")], 160, "omfi:data:Picture")
    o.mob("CMOB", 1, "OMF mix", [
        o.slot(tc, (30000, 1001), track_id=1),
        o.slot(dialog, (48000, 1), track_id=2, name="Dialog", origin=-48000),
        o.slot(effects, (48000, 1), track_id=3),
        o.slot(picture, (25, 1), track_id=4),
    ])
    o.header()
    return o


def small(cls="HEAD", old=False, version=(2, 1), with_composition=True):
    o = Omf()
    o.file_mob(101, "a.wav", locators=[o.locator("UNXL", "a.wav")])
    o.master(100, "A", source=101)
    if with_composition:
        o.mob("CMOB", 1, "Small", [o.slot(o.clip(4800, 100), track_id=1)])
    o.header(version, cls, old)
    return o


def tangled():
    """A sequence whose components are itself, many times over."""
    o = Omf()
    seq = o.component("SEQU", 4800)
    o.c.put(seq, "OMFI:SEQU:Components", o.c.refs([seq] * 2000))
    o.mob("CMOB", 1, "Loop", [o.slot(seq, track_id=1)])
    o.header()
    return o


# --- the interchange check's files: an editor's export ------------------------
#
# The reel of the AAF check files (make_aaf.py --check) exported once more, as
# OMF the way a picture editor hands a cut to the sound department, with the
# objects such an export carries beside the ones the reader walks: an
# identification, the definition objects and the primary mob in the header,
# time stamps on every mob, tape mobs behind the file mobs, picture file mobs
# with their own descriptors, dissolves as transitions that carry their
# effect, clip gain as a Mono Audio Gain whose level is a rational. The
# composition and the master mobs run at the project's 25 fps, the file mobs at
# the sample rate. Two files, written beside the AAF files and their WAVs:
#
#   linked.omf    the sound linked to those WAV files by paths of the editor's
#                 machine (a classic Mac path, a DOS path, a Unix path with a
#                 URL), found again by name beside the OMF;
#   embedded.omf  the sound consolidated into the OMF: of each take only what
#                 the cut uses and a handle on either side, as whole WAV files
#                 (a new file mob and master mob per take, as consolidation makes);
#   embedded_aifc.omf  consolidated the same way as whole AIFC files (FORM
#                 AIFC, 16-bit big-endian, not compressed), which editors on
#                 the Mac write: AIFC media data objects described by AIFC
#                 descriptors whose summary is the file's header.

CHECK_FPS = 25
CHECK_RATE = 48000
SAMPLES_PER_FRAME = CHECK_RATE // CHECK_FPS
HANDLE_FRAMES = 5                       # 0.2 s kept before and after what the cut uses
CHECK_TIME = calendar.timegm((2026, 11, 30, 17, 42, 5))

# The takes: clip name, file name (beside the files), the paths the editor's
# machine linked them by (the reader keeps the last absolute one, else the first).
CHECK_TAKES = [
    ("DX take 1", "DX take 1.wav", [("MACL", "PathName", "Sound Roll 3:DX take 1.wav")]),
    ("DX take 2", "DX take 2.wav", [("DOSL", "PathName", "D:\\Sound\\Roll3\\DX take 2.wav")]),
    ("FX door", "FX door.wav", [("UNXL", "PathName", "/Volumes/Effects/FX door.wav"),
                                ("NETL", "URLString", "file:///Volumes/Effects/FX%20door.wav")]),
]
CHECK_SHOTS = ["Shot A", "Shot B", "Shot C", "Shot D"]


def read_check_wav(path):
    """The 16-bit mono 48 kHz samples of a WAV file that make_aaf.py --check wrote."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(path + ": not a WAV file (run make_aaf.py --check on this folder first)")
    at, fmt = 12, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            if fmt != (1, 1, CHECK_RATE, CHECK_RATE * 2, 2, 16):
                raise SystemExit(path + ": not 16-bit mono at 48 kHz")
            return body
        at += 8 + size + (size & 1)
    raise SystemExit(path + ": no data chunk")


def wav_header(frames):
    fmt = struct.pack("<HHIIHH", 1, 1, CHECK_RATE, CHECK_RATE * 2, 2, 16)
    return b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + 2 * frames) + b"WAVE" + b"fmt " \
        + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", 2 * frames)


def aifc_header(frames):
    """The header of an AIFC file (AIFF-C, draft of 1991) of 16-bit mono big-endian
    samples at 48 kHz, not compressed: FORM, FVER (the version's time stamp),
    COMM (channels i16, frames u32, bits i16, rate as an 80-bit extended, the
    compression type and its name as a pascal string padded to even), then the
    SSND chunk's head (offset and block size, 0)."""
    rate = bytes.fromhex("400EBB80000000000000")        # 48000
    comm = struct.pack(">hIh", 1, frames, 16) + rate + b"NONE" + bytes([14]) + b"not compressed" + b"\0"
    chunks = b"FVER" + struct.pack(">II", 4, 0xA2805140) + b"COMM" + struct.pack(">I", len(comm)) + comm
    ssnd_size = 8 + 2 * frames
    return b"FORM" + struct.pack(">I", 4 + len(chunks) + 8 + ssnd_size) + b"AIFC" + chunks \
        + b"SSND" + struct.pack(">I", ssnd_size) + bytes(8)


def big_endian_16(samples):
    return b"".join(struct.pack(">h", v) for (v,) in struct.iter_unpack("<h", samples))


class EditorOmf(Omf):
    """An editor's export: Omf's objects with what such files carry besides."""

    def __init__(self):
        super().__init__(big_endian=True)
        self.effects = {}

    def stamp(self):
        # omfTimeStamp_t: seconds since 1970, then "is GMT"; fixed, so the
        # files come out the same each time they are made.
        return self.c.u32(CHECK_TIME) + b"\x01"

    def text(self, obj, name, value):
        self.c.put(obj, name, value.encode("utf-8") + b"\0", immediate=False)

    def effect(self, ident, name, bypass):
        if ident not in self.effects:
            e = self.c.new("EDEF")
            self.c.put(e, "OMFI:EDEF:EffectID", ident.encode() + b"\0")
            self.text(e, "OMFI:EDEF:EffectName", name)
            self.c.put(e, "OMFI:EDEF:Bypass", self.c.i32(bypass))
            self.c.put(e, "OMFI:EDEF:IsTimeWarp", b"\0")
            self.effects[ident] = e
        return self.effects[ident]

    def embed_file(self, number, content, cls="WAVE"):
        """A whole WAV (or AIFC) file as the media data of file mob `number`, in one piece."""
        md = self.c.new(cls)
        self.c.put(md, "OMFI:MDAT:MobID", self.c.uid(number))
        self.c.put(md, "OMFI:%s:AudioData" % cls, content, immediate=False)
        self.media.append(md)

    def filler(self, length, kind="omfi:data:Sound"):
        return self.component("FILL", length, kind)

    def dissolve(self, length, kind):
        """A centred dissolve: the transition and the effect the editor chose."""
        t = self.component("TRAN", length, kind)
        self.c.put(t, "OMFI:TRAN:CutPoint", self.c.i32(length // 2))
        picture = kind == "omfi:data:Picture"
        e = self.component("EFFE", length, kind)
        self.c.put(e, "OMFI:EFFE:EffectKind", self.c.u32(self.effect(
            "omfi:effect:VideoDissolve" if picture else "omfi:effect:MonoAudioDissolve",
            "Video Dissolve" if picture else "Mono Audio Dissolve", -1)))
        self.c.put(t, "OMFI:TRAN:Effect", self.c.u32(e))
        return t

    def audio_gain(self, amplitude, inner, length):
        """Clip gain as an editor writes it: the input (argument -1) and the
        level (argument 1), a constant rational factor, not dB."""
        e = self.component("EFFE", length)
        self.c.put(e, "OMFI:EFFE:EffectKind", self.c.u32(self.effect("omfi:effect:MonoAudioGain", "Mono Audio Gain", -1)))
        inp = self.c.new("ESLT")
        self.c.put(inp, "OMFI:ESLT:ArgID", self.c.i32(-1))
        self.c.put(inp, "OMFI:ESLT:ArgValue", self.c.u32(inner))
        value = self.component("CVAL", length, "omfi:data:Rational")
        self.c.put(value, "OMFI:CVAL:Value", self.c.rational(*amplitude))
        level = self.c.new("ESLT")
        self.c.put(level, "OMFI:ESLT:ArgID", self.c.i32(1))
        self.c.put(level, "OMFI:ESLT:ArgValue", self.c.u32(value))
        self.c.put(e, "OMFI:EFFE:EffectSlots", self.c.refs([inp, level]))
        return e

    def timecode(self, start_frames, length):
        tc = self.component("TCCP", length, "omfi:data:Timecode")
        self.c.put(tc, "OMFI:TCCP:FPS", self.c.u16(CHECK_FPS))
        self.c.put(tc, "OMFI:TCCP:Drop", b"\0")
        self.c.put(tc, "OMFI:TCCP:Start", self.c.i32(start_frames))
        return tc

    def editor_mob(self, cls, number, name, slots):
        m = self.mob(cls, number, name, slots)
        self.c.put(m, "OMFI:MOBJ:LastModified", self.stamp())
        self.c.put(m, "OMFI:MOBJ:CreationTime", self.stamp())
        return m

    def tape(self, number, name, kind, rate):
        """A tape (sound roll, camera roll) from 10:00:00:00: where the chain of
        sources ends, with a null source clip and the roll's timecode."""
        hour = 3600 * CHECK_FPS
        d = self.c.new("MDTP")
        self.c.put(d, "OMFI:MDTP:FormFactor", self.c.u16(0))
        self.editor_mob("SMOB", number, name, [
            self.slot(self.clip(3600 * rate, kind=kind), (rate, 1), track_id=1, origin=0),
            self.slot(self.sequence([self.timecode(10 * hour, hour)], hour, "omfi:data:Timecode"), (CHECK_FPS, 1),
                      track_id=2, origin=0)])
        self.c.put(self.mobs[-1], "OMFI:SMOB:MediaDescription", self.c.u32(d))

    def file_and_master(self, number, name, file_name, descriptor, units, rate, tape, tape_start, kind):
        """File mob (its units at `rate`, the descriptor) on a place of the tape,
        and the master mob (25 fps) the composition's clips name."""
        fm = self.editor_mob("SMOB", number + 1, file_name, [
            self.slot(self.clip(units, tape, start=tape_start, kind=kind), (rate, 1), track_id=1, origin=0)])
        self.c.put(fm, "OMFI:SMOB:MediaDescription", self.c.u32(descriptor))
        frames = units * CHECK_FPS // rate
        self.editor_mob("MMOB", number, name, [
            self.slot(self.clip(frames, number + 1, kind=kind), (CHECK_FPS, 1), track_id=1, origin=0)])

    def sound_descriptor(self, frames, locators=(), aifc=False):
        d = self.c.new("AIFD" if aifc else "WAVD")
        self.c.put(d, "OMFI:MDFL:SampleRate", self.c.rational(CHECK_RATE, 1))
        self.c.put(d, "OMFI:MDFL:Length", self.c.i32(frames))
        if aifc:
            self.c.put(d, "OMFI:AIFD:Summary", aifc_header(frames), immediate=False)
        else:
            self.c.put(d, "OMFI:WAVD:Summary", wav_header(frames), immediate=False)
        if locators:
            self.c.put(d, "OMFI:MDES:Locator", self.c.refs([self.locator(cls, path, prop) for cls, prop, path in locators]))
        return d

    def picture_descriptor(self, frames, path):
        d = self.c.new("CDCI")
        self.c.put(d, "OMFI:MDFL:SampleRate", self.c.rational(CHECK_FPS, 1))
        self.c.put(d, "OMFI:MDFL:Length", self.c.i32(frames))
        self.c.put(d, "OMFI:DIDD:StoredWidth", self.c.i32(1920))
        self.c.put(d, "OMFI:DIDD:StoredHeight", self.c.i32(1080))
        self.c.put(d, "OMFI:DIDD:ImageAspectRatio", self.c.rational(16, 9))
        self.c.put(d, "OMFI:CDCI:ComponentWidth", self.c.i32(8))
        self.c.put(d, "OMFI:CDCI:HorizontalSubsampling", self.c.u32(2))
        self.c.put(d, "OMFI:MDES:Locator", self.c.refs([self.locator("DOSL", path)]))
        return d

    def editor_header(self, composition):
        c = self.c
        ident = c.new("IDNT")
        self.text(ident, "OMFI:IDNT:CompanyName", "Tolva")
        self.text(ident, "OMFI:IDNT:ProductName", "make_omf.py")
        self.text(ident, "OMFI:IDNT:ProductVersionString", "1.0")
        c.put(ident, "OMFI:IDNT:ProductID", c.i32(1))
        c.put(ident, "OMFI:IDNT:Date", self.stamp())
        self.text(ident, "OMFI:IDNT:Platform", "Linux")
        c.put(1, "OMFI:OOBJ:ObjClass", b"HEAD")
        c.put(1, "OMFI:HEAD:ByteOrder", b"MM")
        c.put(1, "OMFI:HEAD:LastModified", self.stamp())
        c.put(1, "OMFI:HEAD:Version", bytes([2, 1]))
        c.put(1, "OMFI:HEAD:IdentificationList", c.refs([ident]))
        c.put(1, "OMFI:HEAD:DefinitionObjects", c.refs(list(self.kinds.values()) + list(self.effects.values())),
              immediate=False)
        c.put(1, "OMFI:HEAD:Mobs", c.refs(self.mobs), immediate=False)
        c.put(1, "OMFI:HEAD:MediaData", c.refs(self.media), immediate=False)
        c.put(1, "OMFI:HEAD:PrimaryMobs", c.refs([composition]))


def check_reel(folder, embedded, aifc=False):
    """Reel 1 at 25 fps from 01:00:00:00, eight seconds long, the cut of the AAF
    check files:

    V1  Shot A 0-2 s, Shot B 2-3.48 s, a 12-frame dissolve into Shot C (from 3 s
        to 5 s), black 5-6 s (a filler), Shot D 6-7 s, a filler to the end;
    DX  "DX take 1" 2-5 s from 1 s into its take, a 12-frame dissolve into
        "DX take 2" (from 4.52 s, 5 s into its take) to 6 s;
    FX  "FX door" 1-3 s inside a Mono Audio Gain of -6 dB."""
    f = CHECK_FPS
    # Where the cut uses each take, in frames of the take: (start, length).
    uses = [[(1 * f, 3 * f)], [(5 * f, 37)], [(0, 2 * f)]]

    o = EditorOmf()
    sound_roll, camera_roll = 300, 301
    o.tape(sound_roll, "SOUND ROLL 3", "omfi:data:Sound", CHECK_RATE)
    o.tape(camera_roll, "A001", "omfi:data:Picture", CHECK_FPS)

    masters, starts, sizes = [], [], []
    for i, ((name, file_name, locators), use) in enumerate(zip(CHECK_TAKES, uses)):
        samples = read_check_wav(os.path.join(folder, file_name))
        take_frames = len(samples) // 2 // SAMPLES_PER_FRAME
        tape_start = i * 60 * CHECK_RATE
        if embedded:
            # Consolidated: what the clips use and a handle either side, as far as the take goes.
            first = max(0, min(s for s, _ in use) - HANDLE_FRAMES)
            last = min(take_frames, max(s + n for s, n in use) + HANDLE_FRAMES)
            part = samples[2 * first * SAMPLES_PER_FRAME: 2 * last * SAMPLES_PER_FRAME]
            units = len(part) // 2
            number = 110 + 10 * i
            if aifc:
                o.embed_file(number + 1, aifc_header(units) + big_endian_16(part), "AIFC")
            else:
                o.embed_file(number + 1, wav_header(units) + part)
            sizes.append(len(aifc_header(units) if aifc else wav_header(units)) + len(part))
            descriptor = o.sound_descriptor(units, aifc=aifc)
            tape_start += first * SAMPLES_PER_FRAME
        else:
            first, units, number = 0, len(samples) // 2, 100 + 10 * i
            descriptor = o.sound_descriptor(units, locators)
        o.file_and_master(number, name, file_name, descriptor, units, CHECK_RATE, sound_roll, tape_start,
                          "omfi:data:Sound")
        masters.append(number)
        starts.append(first)

    # Media copied out in clip order and stopped half way leaves the first
    # take whole only when it is under half of all the media.
    assert not embedded or 2 * sizes[0] < sum(sizes)

    shots = {}
    for i, name in enumerate(CHECK_SHOTS):
        number = 400 + 10 * i
        o.file_and_master(number, name, name, o.picture_descriptor(10 * f, "P:\\Reel 1\\" + name + ".mxf"), 10 * f,
                          CHECK_FPS, camera_roll, i * 250, "omfi:data:Picture")
        shots[name] = number

    def take(i, length, start):
        return o.clip(length, masters[i], start=start - starts[i])

    def shot(name, length, start):
        return o.clip(length, shots[name], start=start, kind="omfi:data:Picture")

    pic = "omfi:data:Picture"
    picture = o.sequence([shot("Shot A", 2 * f, 10), shot("Shot B", 37, 20), o.dissolve(12, pic), shot("Shot C", 2 * f, 0),
                          o.filler(f, pic), shot("Shot D", f, 0), o.filler(f, pic)], 8 * f, pic)
    dialogue = o.sequence([o.filler(2 * f), take(0, 3 * f, uses[0][0][0]), o.dissolve(12, "omfi:data:Sound"),
                           take(1, 37, uses[1][0][0]), o.filler(2 * f)], 8 * f)
    effects = o.sequence([o.filler(f), o.audio_gain((501187, 1000000), take(2, 2 * f, uses[2][0][0]), 2 * f),     # 10^(-6/20)
                          o.filler(5 * f)], 8 * f)
    comp = o.editor_mob("CMOB", 1, "Reel 1", [
        o.slot(o.sequence([o.timecode(3600 * f, 8 * f)], 8 * f, "omfi:data:Timecode"), (f, 1), track_id=1, name="TC1", origin=0),
        o.slot(picture, (f, 1), track_id=2, name="V1", origin=0),
        o.slot(dialogue, (f, 1), track_id=3, name="DX", origin=0),
        o.slot(effects, (f, 1), track_id=4, name="FX", origin=0),
    ])
    o.editor_header(comp)
    return o


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        check_reel(sys.argv[2], embedded=False).c.write(os.path.join(sys.argv[2], "linked.omf"))
        check_reel(sys.argv[2], embedded=True).c.write(os.path.join(sys.argv[2], "embedded.omf"))
        check_reel(sys.argv[2], embedded=True, aifc=True).c.write(os.path.join(sys.argv[2], "embedded_aifc.omf"))
        sys.exit(0)
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    main_omf().c.write(os.path.join(out, "main.omf"))
    main_omf(big_endian=False, label_little=False).c.write(os.path.join(out, "main_le.omfi"))
    small(old=True).c.write(os.path.join(out, "omf1.omf"))
    small(cls="CMOB", version=None).c.write(os.path.join(out, "no_header.omf"))
    small(with_composition=False).c.write(os.path.join(out, "no_composition.omf"))
    main_omf().c.write(os.path.join(out, "damaged_truncated.omf"), "truncated")
    main_omf().c.write(os.path.join(out, "damaged_toc_short.omf"), "toc_short")
    main_omf().c.write(os.path.join(out, "damaged_opcode16.omf"), "opcode16")
    tangled().c.write(os.path.join(out, "damaged_loop.omf"))
