#!/usr/bin/python3
"""Writes the AAF test files of the interchange tests.

The container is written by libgsf (GNOME's structured-storage library, an
independent compound-file writer: Debian's gir1.2-gsf-1 and python3-gi). The
object layer on top is written here from the published AAF object
specification (the AAF Object Specification v1.1 and its structured-storage
mapping, the "AAF Low-Level Container Specification"): every object is a
storage whose class id is the class's AUID, with a "properties" stream

    byte order 'L' (0x4C), format version, entry count (u16),
    entries of (property id u16, stored form u16, value length u16),
    then the values in entry order,

strong references name a member storage ("<Name>-<pid>"), and a strong
reference vector or set names a collection whose "<name> index" stream is

    vector: count u32, high-water mark u32, last free key u32, local keys u32 ...
    set:    count u32, high-water mark u32, last free key u32, key pid u16,
            key size u8, then per element local key u32, reference count u32, key

and whose elements are members "<name>{<local key in hex>}". Stored forms:
0x82 data, 0x22 strong reference, 0x32 strong reference vector, 0x3A strong
reference set, 0x02 weak reference, 0x42 data stream. AUIDs are stored as the
little-endian form of their GUID text (uuid's bytes_le).

Run from anywhere:  /usr/bin/python3 tools/interchange/make_aaf.py <output folder>
"""
import gzip
import os
import struct
import sys
import uuid

import gi
gi.require_version("Gsf", "1")
from gi.repository import Gsf  # noqa: E402

# --- identifiers (AAF object specification, class and data-definition tables) --

def auid(text):
    return uuid.UUID(text).bytes_le

def class_auid(code):
    # urn:smpte:ul:060e2b34.02060101.0d010101.01010000 + class byte: as a GUID
    # 0D010101-0101-NN00-060E-2B3402060101.
    return auid("0d010101-0101-%02x00-060e-2b3402060101" % code)

SOUND = auid("01030202-0200-0000-060e-2b3404010101")
SOUND_OLD = auid("78e1ebe1-6cef-11d2-807d-006008143e6f")
PICTURE = auid("01030202-0100-0000-060e-2b3404010101")
TIMECODE_DEF = auid("01030201-0100-0000-060e-2b3404010101")
RATIONAL_TYPE = auid("03010100-0000-0000-060e-2b3401040101")
INT32_TYPE = auid("01010700-0000-0000-060e-2b3401040101")
USAGE_TOP_LEVEL = auid("0d010102-0101-0500-060e-2b3404010101")
USAGE_LOWER_LEVEL = auid("0d010102-0101-0600-060e-2b3404010101")
USAGE_PREFERRED = auid("0d010102-0101-0700-060e-2b3404010101")

# Class numbers (byte 14 of the class label).
HEADER, CONTENT, ESSENCE_DATA = 0x2F, 0x18, 0x23
SEQUENCE, SOURCE_CLIP, FILLER, TRANSITION, OPERATION_GROUP, SELECTOR, ESSENCE_GROUP, TIMECODE = 0x0F, 0x11, 0x09, 0x17, 0x0A, 0x0E, 0x05, 0x14
COMPOSITION, MASTER, SOURCE = 0x35, 0x36, 0x37
SLOT = 0x3B
CONSTANT, VARYING = 0x3D, 0x3E
WAVE_D, AIFC_D, PCM_D, SOUND_D, MULTIPLE_D, NETWORK_LOCATOR = 0x2C, 0x26, 0x48, 0x42, 0x44, 0x32
OPERATION_DEF = 0x1C

# --- values --------------------------------------------------------------------

def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"

def i64(v): return struct.pack("<q", v)
def u32(v): return struct.pack("<I", v)
def u16(v): return struct.pack("<H", v)
def rational(n, d): return struct.pack("<ii", n, d)

def weak_ref(key):
    # tag (u16), key property id (u16: DefinitionObject::Identification 0x1B01),
    # key size (u8), key.
    return u16(0) + u16(0x1B01) + bytes([len(key)]) + key

def indirect(type_id, value):
    return b"L" + type_id + value

def mob_id(n):
    # A SMPTE UMID of 32 bytes: the universal label of a UMID, then a number.
    return bytes.fromhex("060a2b340101010101010f00") + b"\x13\x00\x00\x00" + struct.pack(">I", n) + bytes(12)

# --- objects -------------------------------------------------------------------

class Obj:
    def __init__(self, code, **props):
        self.code = code
        self.props = []         # (pid, form, value)
        self.children = []      # (storage name, Obj)
        self.collections = []   # (name, form, [(local key, Obj, key bytes)], key pid, key size)
        self.streams = []       # (name, bytes)

    def data(self, pid, value):
        self.props.append((pid, 0x82, value))
        return self

    def weak(self, pid, key):
        self.props.append((pid, 0x02, weak_ref(key)))
        return self

    def ref(self, pid, name, obj):
        storage = "%s-%x" % (name, pid)
        self.props.append((pid, 0x22, utf16(storage)))
        self.children.append((storage, obj))
        return self

    def vector(self, pid, name, objs):
        collection = "%s-%x" % (name, pid)
        self.props.append((pid, 0x32, utf16(collection)))
        self.collections.append((collection, 0x32, [(i, o, b"") for i, o in enumerate(objs)], 0, 0))
        return self

    def set(self, pid, name, objs, key_pid, key_of):
        collection = "%s-%x" % (name, pid)
        self.props.append((pid, 0x3A, utf16(collection)))
        # Local keys need not follow the order or start at 0.
        elements = [(0x10 + 3 * i, o, key_of(o)) for i, o in enumerate(objs)]
        self.collections.append((collection, 0x3A, elements, key_pid, len(elements[0][2]) if elements else 32))
        return self

    def stream(self, pid, name, content):
        stream = "%s-%x" % (name, pid)
        self.props.append((pid, 0x42, b"L" + utf16(stream)))
        self.streams.append((stream, content))
        return self

    def prop(self, pid):
        for p, _, v in self.props:
            if p == pid:
                return v
        return None

    def properties_stream(self):
        out = b"L" + b"\x20" + u16(len(self.props))
        for pid, form, value in self.props:
            out += u16(pid) + u16(form) + u16(len(value))
        for _, _, value in self.props:
            out += value
        return out


def write_object(storage, obj):
    storage.set_class_id(class_auid(obj.code))
    s = storage.new_child("properties", False)
    s.write(obj.properties_stream())
    s.close()
    for name, content in obj.streams:
        s = storage.new_child(name, False)
        s.write(content)
        s.close()
    for name, child in obj.children:
        sub = storage.new_child(name, True)
        write_object(sub, child)
        sub.close()
    for name, form, elements, key_pid, key_size in obj.collections:
        index = u32(len(elements)) + u32(max([e[0] for e in elements], default=0) + 1) + u32(0xFFFFFFFF)
        if form == 0x32:
            index += b"".join(u32(key) for key, _, _ in elements)
        else:
            index += u16(key_pid) + bytes([key_size])
            index += b"".join(u32(key) + u32(1) + k for key, _, k in elements)
        s = storage.new_child(name + " index", False)
        s.write(index)
        s.close()
        for key, child, _ in elements:
            sub = storage.new_child("%s{%x}" % (name, key), True)
            write_object(sub, child)
            sub.close()


def write_file(path, root_obj, sector=4096, header_by_name=False):
    if os.path.exists(path):
        os.remove(path)
    sink = Gsf.OutputStdio.new(path)
    ole = Gsf.OutfileMSOle.new_full(sink, sector, 64)
    root = Obj(0x01)     # the root object: its only use here is the Header reference
    if header_by_name:
        root.children.append(("Header-2", root_obj))
    else:
        root.ref(0x0002, "Header", root_obj)
    write_object(ole, root)
    ole.close()     # closes the sink too
    complete_fat(path)


def complete_fat(path):
    """libgsf (1.14.50) can list a last FAT sector that it never writes, when
    that sector would hold only free entries: the file then ends a sector
    short of its own allocation table. A complete compound file has it, so it
    is added here, all free (0xFFFFFFFF), as the writer meant it."""
    with open(path, "rb") as f:
        data = f.read()
    size = 1 << struct.unpack_from("<H", data, 30)[0]
    count = struct.unpack_from("<I", data, 44)[0]
    listed = [struct.unpack_from("<I", data, 76 + 4 * i)[0] for i in range(min(count, 109))]
    end = max([(s + 2) * size for s in listed if s < 0xFFFFFFFA], default=0)
    if end > len(data) and (len(data) % size) == 0 and end - len(data) <= size * len(listed):
        with open(path, "ab") as f:
            f.write(b"\xff" * (end - len(data)))

# --- building blocks ------------------------------------------------------------

def header(mobs, essence=()):
    content = Obj(CONTENT)
    content.set(0x1901, "Mobs", mobs, 0x4401, lambda o: o.prop(0x4401))
    if essence:
        content.set(0x1902, "EssenceData", list(essence), 0x2701, lambda o: o.prop(0x2701))
    h = Obj(HEADER)
    h.data(0x3B07, u16(1) + u16(1))        # object model version (not read)
    h.ref(0x3B03, "Content", content)
    return h

def component(code, data_def, length):
    o = Obj(code)
    o.weak(0x0201, data_def)
    if length is not None:
        o.data(0x0202, i64(length))
    return o

def source_clip(length, mob=None, slot=1, start=0, fade_in=None, fade_out=None, data_def=SOUND):
    c = component(SOURCE_CLIP, data_def, length)
    c.data(0x1101, mob if mob is not None else bytes(32))
    c.data(0x1102, u32(slot))
    c.data(0x1201, i64(start))
    if fade_in is not None:
        c.data(0x1202, i64(fade_in))
    if fade_out is not None:
        c.data(0x1204, i64(fade_out))
    return c

def filler(length, data_def=SOUND):
    return component(FILLER, data_def, length)

def length_of(o):
    v = o.prop(0x0202)
    return struct.unpack("<q", v)[0] if v is not None else 0

def sequence(items, data_def=SOUND):
    # A transition overlaps its neighbours: it takes its length off the sequence's.
    total = sum(-length_of(i) if i.code == TRANSITION else length_of(i) for i in items)
    s = component(SEQUENCE, data_def, total)
    s.vector(0x1001, "Components", items)
    return s

def transition(length):
    t = component(TRANSITION, SOUND, length)
    t.ref(0x1801, "OperationGroup", component(OPERATION_GROUP, SOUND, length))
    return t

def gain(level_num, level_den, inner, length, varying=False):
    g = component(OPERATION_GROUP, SOUND, length)
    if varying:
        p = Obj(VARYING)
        p.data(0x4C01, auid("e4962320-2267-11d3-8a4c-0050040ef7d2"))   # parameter id (not read)
    else:
        p = Obj(CONSTANT)
        p.data(0x4C01, auid("e4962320-2267-11d3-8a4c-0050040ef7d2"))
        p.data(0x4D01, indirect(RATIONAL_TYPE, rational(level_num, level_den)))
    g.vector(0x0B03, "Parameters", [p])
    g.vector(0x0B02, "InputSegments", [inner])
    return g

def slot(slot_id, segment, rate=(48000, 1), name=None, origin=None):
    s = Obj(SLOT)
    s.data(0x4801, u32(slot_id))
    if name is not None:
        s.data(0x4802, utf16(name))
    s.ref(0x4803, "Segment", segment)
    s.data(0x4B01, rational(*rate))
    if origin is not None:
        s.data(0x4B02, i64(origin))
    return s

def timecode_slot(slot_id, fps, start, rate, drop=False):
    tc = component(TIMECODE, TIMECODE_DEF, 10 ** 7)
    tc.data(0x1501, i64(start))
    tc.data(0x1502, u16(fps))
    tc.data(0x1503, bytes([1 if drop else 0]))
    return slot(slot_id, tc, rate, "TC1")

def mob(code, number, name, slots, usage=None):
    m = Obj(code)
    m.data(0x4401, mob_id(number))
    m.data(0x4402, utf16(name))
    m.vector(0x4403, "Slots", slots)
    if usage is not None:
        m.data(0x4408, usage)
    return m

def descriptor(kind, rate=48000, channels=1, bits=16, url=None):
    d = Obj(kind)
    d.data(0x3001, rational(rate, 1))
    d.data(0x3D03, rational(rate, 1))
    d.data(0x3D07, u32(channels))
    d.data(0x3D01, u32(bits))
    if url is not None:
        loc = Obj(NETWORK_LOCATOR)
        loc.data(0x4001, utf16(url))
        d.vector(0x2F01, "Locator", [loc])
    return d

def master_and_source(number, name, source_name, desc, length, origin=0):
    """A master mob whose slot 1 plays all of a source (file) mob's slot 1."""
    source = mob(SOURCE, number + 1, source_name, [slot(1, source_clip(length), origin=origin)])
    source.ref(0x4701, "EssenceDescription", desc)
    master = mob(MASTER, number, name, [slot(1, source_clip(length, mob_id(number + 1)))])
    return master, source

def essence(number, content):
    e = Obj(ESSENCE_DATA)
    e.data(0x2701, mob_id(number))
    e.stream(0x2702, "Data", content)
    return e

# --- test media ------------------------------------------------------------------

def staircase(frames, channels, bits):
    """Sample i of channel c holds (i * 7 + c * 1000) wrapped: a read at the wrong
    offset or with channels swapped shows as a wrong value."""
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = (i * 7 + c * 1000) % 30000 - 15000
            out += struct.pack("<i", v << (bits - 16))[: bits // 8]
    return bytes(out)

def wav_file(samples, channels, bits, rate):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + u32(16) + fmt + b"data" + u32(len(samples)) + samples + (b"\0" if len(samples) % 2 else b"")
    return b"RIFF" + u32(len(body)) + body

def aiff_file(frames, channels):
    samples = b"".join(struct.pack(">h", (i * 5 + c * 300) % 20000 - 10000) for i in range(frames) for c in range(channels))
    # 80-bit extended 48000.
    rate = bytes.fromhex("400EBB80000000000000")
    comm = struct.pack(">hIh", channels, frames, 16) + rate
    ssnd = u32(0) + u32(0) + samples
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body

# --- the files --------------------------------------------------------------------

def main_file(folder):
    """One composition with linked and embedded media, two audio tracks, a
    transition, fades, clip gain, a picture track and a start timecode."""
    mobs, essences = [], []

    # Linked media: a WAVE file named by a URL, with an origin in its slot.
    m_a, s_a = master_and_source(100, "Dialog A", "dialog_a.wav",
                                 descriptor(WAVE_D, url="file:///media/dialog%20a.wav"), 480000, origin=0)
    # The same source mob again, reached through a second master with a sequence in its slot.
    m_b, s_b = master_and_source(110, "Dialog B", "dialog_b.wav",
                                 descriptor(WAVE_D, url="file://localhost/D:/media/dialog_b.wav"), 480000)
    # Embedded raw PCM, 16-bit stereo, 1001 bytes (a frame and a bit over the whole).
    m_c, s_c = master_and_source(120, "", "Embedded PCM", descriptor(PCM_D, channels=2, bits=16), 250)
    essences.append(essence(121, staircase(250, 2, 16) + b"\x7f"))
    # Embedded WAVE container, described by a MultipleDescriptor whose first is a WAVEDescriptor.
    multiple = Obj(MULTIPLE_D)
    multiple.vector(0x3F01, "FileDescriptors", [descriptor(WAVE_D, channels=1, bits=24), descriptor(PCM_D)])
    m_d, s_d = master_and_source(130, "Room tone", "room.wav", multiple, 4800)
    essences.append(essence(131, wav_file(staircase(4800, 1, 24), 1, 24, 48000)))
    # Embedded AIFC container.
    m_e, s_e = master_and_source(140, "Effects", "fx.aif", descriptor(AIFC_D, channels=2), 2000)
    essences.append(essence(141, aiff_file(2000, 2)))
    # A source mob with both a URL and embedded essence: only the path counts.
    m_f, s_f = master_and_source(150, "Both", "both.wav", descriptor(WAVE_D, url="file:///media/both.wav"), 1000)
    essences.append(essence(151, wav_file(staircase(100, 1, 16), 1, 16, 48000)))
    # Picture sources.
    m_x, s_x = master_and_source(160, "Shot X", "x.mov", descriptor(PCM_D, url="x.mov"), 1000)
    m_y, s_y = master_and_source(170, "", "Shot Y source", descriptor(PCM_D, url="y.mov"), 1000)
    mobs += [m_a, s_a, m_b, s_b, m_c, s_c, m_d, s_d, m_e, s_e, m_f, s_f, m_x, s_x, m_y, s_y]

    # Master B's slot is a sequence of two clips; a clip starting 30000 samples
    # in lands in the second, which plays the source from 100000.
    m_b.collections = []
    m_b.props = [p for p in m_b.props if p[0] != 0x4403]
    m_b.vector(0x4403, "Slots", [slot(1, sequence([source_clip(20000, mob_id(111), start=0),
                                                    source_clip(40000, mob_id(111), start=100000)]))])

    dialog = sequence([
        source_clip(96000, mob_id(100), start=4800, fade_in=480),          # 1 s at 2.0 s (origin 0)
        transition(4800),
        gain(1, 2, source_clip(48000, mob_id(110), start=30000), 48000),   # -6.02 dB
        filler(48000),
        source_clip(24000, mob_id(120), fade_out=2400),
        source_clip(4800, mob_id(999)),                                     # a mob the file lacks
        source_clip(4800),                                                  # all-zero id: silence
        source_clip(4800, mob_id(130)),
    ])
    effects = sequence([
        gain(1, 2, gain(1, 2, source_clip(2000, mob_id(140)), 2000), 2000),     # -12.04 dB
        gain(0, 1, source_clip(1000, mob_id(150)), 1000),                      # 0/1: unchanged
        gain(1, -2, source_clip(1000, mob_id(100), start=96000), 1000),         # -100 dB
        gain(1, 1, source_clip(1000, mob_id(100), start=96000), 1000, varying=True),
    ])
    picture = sequence([filler(25, PICTURE), source_clip(50, mob_id(160), data_def=PICTURE),
                        filler(25, PICTURE), source_clip(50, mob_id(170), data_def=PICTURE)], PICTURE)
    comp = mob(COMPOSITION, 1, "Reel 1 mix", [
        timecode_slot(1, 25, 90000, (25, 1)),
        slot(2, dialog, (48000, 1), "Dialog", origin=-96000),
        slot(3, effects, (48000, 1), ""),
        slot(4, picture, (25, 1), "V1"),
    ])
    h = header([comp] + mobs, essences)
    write_file(os.path.join(folder, "main.aaf"), h)
    write_file(os.path.join(folder, "main_512.aaf"), h, sector=512, header_by_name=True)


def choice_file(folder):
    """Two compositions, one a nested clip of the other: the top one is the
    edit though it has fewer tracks. A timecode at FPS 30 on an edit rate of 48000."""
    m_a, s_a = master_and_source(100, "Music", "music.wav", descriptor(WAVE_D, url="music.wav"), 480000)
    nested = mob(COMPOSITION, 2, "Nested", [slot(i, source_clip(48000, mob_id(100)), name="N%d" % i) for i in range(1, 4)])
    top = mob(COMPOSITION, 1, "Top", [
        timecode_slot(1, 30, 30 * 3600, (48000, 1), drop=True),
        slot(2, sequence([source_clip(48000, mob_id(2), slot=1)]), name=""),
    ])
    write_file(os.path.join(folder, "choice.aaf"), header([nested, top, m_a, s_a]))

    # A composition with the preferred usage code wins over both.
    preferred = mob(COMPOSITION, 3, "Preferred", [slot(1, source_clip(48000, mob_id(100)))], usage=USAGE_PREFERRED)
    write_file(os.path.join(folder, "choice_usage.aaf"), header([nested, top, preferred, m_a, s_a]))


def big_file(path, clips):
    """`clips` clips over four tracks, sharing 100 sources, for the benchmark."""
    mobs = []
    for n in range(100):
        m, s = master_and_source(1000 + 10 * n, "Take %d" % n, "take_%d.wav" % n,
                                 descriptor(WAVE_D, url="file:///media/take_%d.wav" % n), 480000)
        mobs += [m, s]
    slots = []
    per_track = clips // 4
    for track in range(4):
        items = []
        for i in range(per_track):
            items.append(source_clip(24000, mob_id(1000 + 10 * ((i + track) % 100)), start=(i % 50) * 1000))
            items.append(filler(2400))
        slots.append(slot(track + 1, sequence(items), name="T%d" % (track + 1)))
    raw = path + ".tmp"
    write_file(raw, header([mob(COMPOSITION, 1, "Big", slots)] + mobs))
    with open(raw, "rb") as f, open(path, "wb") as out, gzip.GzipFile(fileobj=out, mode="wb", compresslevel=9, mtime=0) as g:
        g.write(f.read())
    os.remove(raw)


def damaged_files(folder):
    """Damaged forms of main.aaf: cut short, a sector loop in the allocation
    table, and counts far beyond the file."""
    data = bytearray(open(os.path.join(folder, "main_512.aaf"), "rb").read())
    open(os.path.join(folder, "damaged_truncated.aaf"), "wb").write(data[: len(data) * 3 // 5])

    shift = struct.unpack_from("<H", data, 30)[0]
    size = 1 << shift
    first_fat = struct.unpack_from("<I", data, 76)[0]
    first_dir = struct.unpack_from("<I", data, 48)[0]
    fat_at = (first_fat + 1) * size
    loop = bytearray(data)
    # The directory's first sector names itself as the next: a one-sector loop.
    struct.pack_into("<I", loop, fat_at + 4 * first_dir, first_dir)
    open(os.path.join(folder, "damaged_sector_loop.aaf"), "wb").write(loop)

    huge = bytearray(data)
    struct.pack_into("<I", huge, 44, 0xFFFFFFFF)        # number of FAT sectors
    struct.pack_into("<I", huge, 72, 0xFFFFFFFF)        # number of DIFAT sectors
    struct.pack_into("<I", huge, 68, 0)                 # first DIFAT sector: a FAT sector
    open(os.path.join(folder, "damaged_huge_count.aaf"), "wb").write(huge)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    main_file(out)
    choice_file(out)
    damaged_files(out)
    if "--bench" in sys.argv:
        big_file(os.path.join(out, "big_10000.aaf.gz"), 10000)
        big_file(os.path.join(out, "big_20000.aaf.gz"), 20000)
