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

Run: /usr/bin/python3 tools/interchange/make_omf.py <output folder>
"""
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


if __name__ == "__main__":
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
