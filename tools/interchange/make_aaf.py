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

and whose elements are members "<name>{<local key in hex>}". Beside the
header, the root storage holds the file's meta dictionary: the definitions of
the classes, properties and types its objects use (see "the meta dictionary"). Stored forms:
0x82 data, 0x22 strong reference, 0x32 strong reference vector, 0x3A strong
reference set, 0x02 weak reference, 0x42 data stream. AUIDs are stored as the
little-endian form of their GUID text (uuid's bytes_le).

Every file is read back with olefile (Debian's python3-olefile) and compared
with what was written, storage by storage and stream by stream.

Run from anywhere:
    /usr/bin/python3 tools/interchange/make_aaf.py tests/interchange/data/aaf
        the reader's test files (add --bench for the large timelines);
    /usr/bin/python3 tools/interchange/make_aaf.py --check tests/interchange/data
        the interchange check's reel: linked.aaf with the WAV files it links,
        embedded.aaf, embedded_wav.aaf and embedded_aif.aaf.
"""
import gzip
import math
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
        self.clsid = None       # a class id of its own (the meta dictionary's definitions)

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


def write_object(storage, obj, path=(), written=None):
    """Writes `obj` into `storage`; `written` (when given) gets every storage's
    class id and every stream's bytes under its path, to compare with what a
    reader of the finished file finds."""
    def stream(name, content):
        s = storage.new_child(name, False)
        s.write(content)
        s.close()
        if written is not None:
            written[path + (name,)] = content

    clsid = obj.clsid if obj.clsid is not None else class_auid(obj.code)
    storage.set_class_id(clsid)
    if written is not None:
        written[path] = clsid
    stream("properties", obj.properties_stream())
    for name, content in obj.streams:
        stream(name, content)
    for name, child in obj.children:
        sub = storage.new_child(name, True)
        write_object(sub, child, path + (name,), written)
        sub.close()
    for name, form, elements, key_pid, key_size in obj.collections:
        index = u32(len(elements)) + u32(max([e[0] for e in elements], default=0) + 1) + u32(0xFFFFFFFF)
        if form == 0x32:
            index += b"".join(u32(key) for key, _, _ in elements)
        else:
            index += u16(key_pid) + bytes([key_size])
            index += b"".join(u32(key) + u32(1) + k for key, _, k in elements)
        stream(name + " index", index)
        for key, child, _ in elements:
            element = "%s{%x}" % (name, key)
            sub = storage.new_child(element, True)
            write_object(sub, child, path + (element,), written)
            sub.close()


def write_file(path, root_obj, sector=4096, header_by_name=False):
    if os.path.exists(path):
        os.remove(path)
    sink = Gsf.OutputStdio.new(path)
    ole = Gsf.OutfileMSOle.new_full(sink, sector, 64)
    root = Obj(0x01)     # the root object: the meta dictionary and the header
    root.ref(0x0001, "MetaDictionary", meta_dictionary(root_obj))
    if header_by_name:
        root.children.append(("Header-2", root_obj))
    else:
        root.ref(0x0002, "Header", root_obj)
    written = {}
    write_object(ole, root, (), written)
    ole.close()     # closes the sink too
    complete_fat(path)
    verify_container(path, written)


def verify_container(path, written):
    """Reads the finished file back with olefile (Debian's python3-olefile, a
    compound-file reader that has nothing to do with ours), strict about
    defects: every storage must carry the class id and every stream the bytes
    that were written, and the file must hold nothing else. A writer fault
    (a chain cut short, a stream in the wrong allocation table, a directory
    tree that loses a member) fails here rather than in the reader's tests."""
    import olefile
    # olefile walks a storage's members recursively, sibling by sibling: the
    # large timelines' mob sets go far deeper than Python's default limit.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 200000))
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    try:
        found = {(): ole.root.clsid}
        for entry in ole.listdir(streams=True, storages=True):
            key = tuple(entry)
            if ole.get_type(entry) == olefile.STGTY_STORAGE:
                found[key] = ole.getclsid(entry)
            else:
                found[key] = ole.openstream(entry).read()
        for key, value in written.items():
            if key not in found:
                raise SystemExit("%s: %s is missing" % (path, "/".join(key)))
            got = found[key]
            if isinstance(got, str):        # a class id, as olefile's text
                got = uuid.UUID(got).bytes_le if got else bytes(16)
            if got != value:
                raise SystemExit("%s: %s differs from what was written" % (path, "/".join(key)))
        extra = set(found) - set(written)
        if extra:
            raise SystemExit("%s: unexpected members %s" % (path, sorted(extra)))
    finally:
        ole.close()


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

# --- the meta dictionary --------------------------------------------------------
#
# Every AAF file carries the definitions of its own object model: the root
# storage holds a MetaDictionary ("MetaDictionary-1", property 0x0001, beside
# "Header-2") whose ClassDefinitions (0x0003) and TypeDefinitions (0x0004) are
# strong reference sets keyed by each definition's Identification (0x0005).
# Written here: the classes of the objects in the file with their ancestors,
# each with the definitions of the properties the file's objects carry
# (PropertyDefinition: Identification, Name, Type, IsOptional, its local id
# 0x000D, the pid the properties streams use), and the types those properties
# have with the types they are made of. Meta-definition properties:
#
#   MetaDefinition      0x0005 Identification (AUID), 0x0006 Name (String)
#   ClassDefinition     0x0008 ParentClass, 0x0009 Properties (set), 0x000A IsConcrete
#   PropertyDefinition  0x000B Type, 0x000C IsOptional, 0x000D LocalIdentification (u16),
#                       0x000E IsUniqueIdentifier
#   TypeDefinitionInteger 0x000F Size (u8), 0x0010 IsSigned; StrongObjectReference
#   0x0011 ReferencedType; WeakObjectReference 0x0012 ReferencedType, 0x0013
#   TargetSet; Enumeration 0x0014 ElementType, 0x0015 ElementNames, 0x0016
#   ElementValues; FixedArray 0x0017 ElementType, 0x0018 ElementCount;
#   VariableArray 0x0019, Set 0x001A, String 0x001B ElementType; Record 0x001C
#   MemberTypes, 0x001D MemberNames; Rename 0x001E RenamedType;
#   ExtendibleEnumeration 0x001F ElementNames, 0x0020 ElementValues.
#
# References among definitions are weak references keyed by Identification.
# Classes carry their registered AUIDs (class_auid) and so do the basic types
# below; the identifiers of properties and of the enumerated, array and
# reference types are this script's own (a name-based UUID), which a reader
# that resolves them finds defined in the file itself.

def meta_class(n):
    return auid("0d010101-02%02x-0000-060e-2b3402060101" % n)

META_CLASS_DEF, META_PROPERTY_DEF, META_DICTIONARY = 0x01, 0x02, 0x25
META_TYPE_CLASSES = {"int": 0x04, "strong": 0x05, "weak": 0x06, "enum": 0x07, "fixed": 0x08, "array": 0x09,
                     "set": 0x0A, "string": 0x0B, "stream": 0x0C, "record": 0x0D, "rename": 0x0E, "extenum": 0x20,
                     "indirect": 0x21, "char": 0x23}

# Class number -> (name, parent's number).
CLASSES = {
    0x01: ("InterchangeObject", 0x01), 0x02: ("Component", 0x01), 0x03: ("Segment", 0x02),
    0x05: ("EssenceGroup", 0x03), 0x09: ("Filler", 0x03), 0x0A: ("OperationGroup", 0x03), 0x0E: ("Selector", 0x03),
    0x0F: ("Sequence", 0x03), 0x10: ("SourceReference", 0x03), 0x11: ("SourceClip", 0x10), 0x14: ("Timecode", 0x03),
    0x17: ("Transition", 0x02), 0x18: ("ContentStorage", 0x01), 0x1A: ("DefinitionObject", 0x01),
    0x1B: ("DataDefinition", 0x1A), 0x1C: ("OperationDefinition", 0x1A), 0x1D: ("ParameterDefinition", 0x1A),
    0x20: ("ContainerDefinition", 0x1A), 0x22: ("Dictionary", 0x01), 0x23: ("EssenceData", 0x01),
    0x24: ("EssenceDescriptor", 0x01), 0x25: ("FileDescriptor", 0x24), 0x26: ("AIFCDescriptor", 0x25),
    0x27: ("DigitalImageDescriptor", 0x25), 0x28: ("CDCIDescriptor", 0x27), 0x2C: ("WAVEDescriptor", 0x25),
    0x2E: ("TapeDescriptor", 0x24), 0x2F: ("Header", 0x01), 0x30: ("Identification", 0x01), 0x31: ("Locator", 0x01),
    0x32: ("NetworkLocator", 0x31), 0x34: ("Mob", 0x01), 0x35: ("CompositionMob", 0x34), 0x36: ("MasterMob", 0x34),
    0x37: ("SourceMob", 0x34), 0x38: ("MobSlot", 0x01), 0x3B: ("TimelineMobSlot", 0x38), 0x3C: ("Parameter", 0x01),
    0x3D: ("ConstantValue", 0x3C), 0x3E: ("VaryingValue", 0x3C), 0x42: ("SoundDescriptor", 0x25),
    0x44: ("MultipleDescriptor", 0x25), 0x48: ("PCMDescriptor", 0x42),
}
ABSTRACT = {0x01, 0x02, 0x03, 0x10, 0x1A, 0x24, 0x25, 0x27, 0x31, 0x34, 0x38, 0x3C}

# Local property id -> (name, type, number of the class that defines it).
PROPERTIES = {
    0x0201: ("DataDefinition", "DataDefinitionWeakReference", 0x02), 0x0202: ("Length", "LengthType", 0x02),
    0x1001: ("Components", "ComponentStrongReferenceVector", 0x0F),
    0x1101: ("SourceID", "MobIDType", 0x10), 0x1102: ("SourceMobSlotID", "UInt32", 0x10),
    0x1201: ("StartTime", "PositionType", 0x11), 0x1202: ("FadeInLength", "LengthType", 0x11),
    0x1204: ("FadeOutLength", "LengthType", 0x11),
    0x1501: ("Start", "PositionType", 0x14), 0x1502: ("FramesPerSecond", "UInt16", 0x14), 0x1503: ("Drop", "Boolean", 0x14),
    0x1801: ("OperationGroup", "OperationGroupStrongReference", 0x17), 0x1802: ("CutPoint", "PositionType", 0x17),
    0x0B01: ("Operation", "OperationDefinitionWeakReference", 0x0A),
    0x0B02: ("InputSegments", "SegmentStrongReferenceVector", 0x0A),
    0x0B03: ("Parameters", "ParameterStrongReferenceVector", 0x0A),
    0x0F01: ("Selected", "SegmentStrongReference", 0x0E), 0x0501: ("Choices", "SegmentStrongReferenceVector", 0x05),
    0x1901: ("Mobs", "MobStrongReferenceSet", 0x18), 0x1902: ("EssenceData", "EssenceDataStrongReferenceSet", 0x18),
    0x1B01: ("Identification", "AUID", 0x1A), 0x1B02: ("Name", "String", 0x1A),
    0x1E01: ("DataDefinition", "DataDefinitionWeakReference", 0x1C), 0x1E02: ("IsTimeWarp", "Boolean", 0x1C),
    0x1E07: ("NumberInputs", "Int32", 0x1C), 0x1F01: ("Type", "TypeDefinitionWeakReference", 0x1D),
    0x2001: ("EssenceIsIdentified", "Boolean", 0x20),
    0x2603: ("OperationDefinitions", "OperationDefinitionStrongReferenceSet", 0x22),
    0x2604: ("ParameterDefinitions", "ParameterDefinitionStrongReferenceSet", 0x22),
    0x2605: ("DataDefinitions", "DataDefinitionStrongReferenceSet", 0x22),
    0x2608: ("ContainerDefinitions", "ContainerDefinitionStrongReferenceSet", 0x22),
    0x2701: ("MobID", "MobIDType", 0x23), 0x2702: ("Data", "Stream", 0x23),
    0x2F01: ("Locator", "LocatorStrongReferenceVector", 0x24),
    0x3001: ("SampleRate", "Rational", 0x25), 0x3002: ("Length", "LengthType", 0x25),
    0x3004: ("ContainerFormat", "ContainerDefinitionWeakReference", 0x25),
    0x3202: ("StoredHeight", "UInt32", 0x27), 0x3203: ("StoredWidth", "UInt32", 0x27),
    0x320C: ("FrameLayout", "LayoutType", 0x27), 0x320E: ("ImageAspectRatio", "Rational", 0x27),
    0x3301: ("ComponentWidth", "UInt32", 0x28), 0x3302: ("HorizontalSubsampling", "UInt32", 0x28),
    0x3801: ("Summary", "DataValue", 0x26), 0x3901: ("Summary", "DataValue", 0x2C),
    0x3B01: ("ByteOrder", "Int16", 0x2F), 0x3B02: ("LastModified", "TimeStamp", 0x2F),
    0x3B03: ("Content", "ContentStorageStrongReference", 0x2F), 0x3B04: ("Dictionary", "DictionaryStrongReference", 0x2F),
    0x3B05: ("Version", "VersionType", 0x2F), 0x3B06: ("IdentificationList", "IdentificationStrongReferenceVector", 0x2F),
    0x3B07: ("ObjectModelVersion", "UInt32", 0x2F),
    0x3C01: ("CompanyName", "String", 0x30), 0x3C02: ("ProductName", "String", 0x30),
    0x3C03: ("ProductVersion", "ProductVersion", 0x30), 0x3C04: ("ProductVersionString", "String", 0x30),
    0x3C05: ("ProductID", "AUID", 0x30), 0x3C06: ("Date", "TimeStamp", 0x30), 0x3C08: ("Platform", "String", 0x30),
    0x3C09: ("GenerationAUID", "AUID", 0x30),
    0x3D01: ("QuantizationBits", "UInt32", 0x42), 0x3D02: ("Locked", "Boolean", 0x42),
    0x3D03: ("AudioSamplingRate", "Rational", 0x42), 0x3D07: ("Channels", "UInt32", 0x42),
    0x3D09: ("AverageBytesPerSecond", "UInt32", 0x48), 0x3D0A: ("BlockAlign", "UInt16", 0x48),
    0x3F01: ("FileDescriptors", "FileDescriptorStrongReferenceVector", 0x44),
    0x4001: ("URLString", "String", 0x32),
    0x4401: ("MobID", "MobIDType", 0x34), 0x4402: ("Name", "String", 0x34),
    0x4403: ("Slots", "MobSlotStrongReferenceVector", 0x34), 0x4404: ("LastModified", "TimeStamp", 0x34),
    0x4405: ("CreationTime", "TimeStamp", 0x34), 0x4408: ("UsageCode", "UsageType", 0x34),
    0x4701: ("EssenceDescription", "EssenceDescriptorStrongReference", 0x37),
    0x4801: ("SlotID", "UInt32", 0x38), 0x4802: ("SlotName", "String", 0x38),
    0x4803: ("Segment", "SegmentStrongReference", 0x38), 0x4804: ("PhysicalTrackNumber", "UInt32", 0x38),
    0x4B01: ("EditRate", "Rational", 0x3B), 0x4B02: ("Origin", "PositionType", 0x3B),
    0x4C01: ("Definition", "AUID", 0x3C), 0x4D01: ("Value", "Indirect", 0x3D),
}
# The properties a class must have; the rest are optional.
REQUIRED = {0x0201, 0x1001, 0x1101, 0x1102, 0x1801, 0x1802, 0x0B01, 0x0B02, 0x1901, 0x1B01, 0x1B02, 0x2701, 0x2702,
            0x3001, 0x3004, 0x3B01, 0x3B02, 0x3B03, 0x3B04, 0x3B05, 0x3B06, 0x4401, 0x4402, 0x4403, 0x4404, 0x4405,
            0x4701, 0x4801, 0x4803, 0x4B01, 0x4B02, 0x4C01, 0x4D01, 0x1501, 0x1502, 0x1503, 0x0202}
# Where the definitions a weak reference names are kept (Header, Dictionary property).
WEAK_TARGETS = {"DataDefinition": (0x3B04, 0x2605), "OperationDefinition": (0x3B04, 0x2603),
                "ContainerDefinition": (0x3B04, 0x2608), "TypeDefinition": (0x0001, 0x0004)}

def basic_type(group, n):
    return auid("%08x-0000-0000-060e-2b3401040101" % ((group << 16) | n))

# Type name -> (kind, details, registered AUID or None).
TYPES = {
    "UInt8": ("int", (1, False), basic_type(0x0101, 0x0100)), "UInt16": ("int", (2, False), basic_type(0x0101, 0x0200)),
    "UInt32": ("int", (4, False), basic_type(0x0101, 0x0300)), "Int8": ("int", (1, True), basic_type(0x0101, 0x0500)),
    "Int16": ("int", (2, True), basic_type(0x0101, 0x0600)), "Int32": ("int", (4, True), INT32_TYPE),
    "Int64": ("int", (8, True), basic_type(0x0101, 0x0800)),
    "PositionType": ("rename", "Int64", basic_type(0x0101, 0x2001)),
    "LengthType": ("rename", "Int64", basic_type(0x0101, 0x2002)),
    "AUID": ("record", [("Data1", "UInt32"), ("Data2", "UInt16"), ("Data3", "UInt16"), ("Data4", "UInt8Array8")],
             basic_type(0x0103, 0x0100)),
    "MobIDType": ("record", [("SMPTELabel", "UInt8Array12"), ("length", "UInt8"), ("instanceHigh", "UInt8"),
                             ("instanceMid", "UInt8"), ("instanceLow", "UInt8"), ("material", "AUID")],
                  basic_type(0x0103, 0x0200)),
    "Boolean": ("enum", ("UInt8", [("False", 0), ("True", 1)]), basic_type(0x0104, 0x0100)),
    "Character": ("char", None, basic_type(0x0110, 0x0100)),
    "String": ("string", "Character", basic_type(0x0110, 0x0200)),
    "Rational": ("record", [("Numerator", "Int32"), ("Denominator", "Int32")], RATIONAL_TYPE),
    "ProductVersion": ("record", [("major", "UInt16"), ("minor", "UInt16"), ("tertiary", "UInt16"),
                                  ("patchLevel", "UInt16"), ("type", "ProductReleaseType")], basic_type(0x0301, 0x0200)),
    "VersionType": ("record", [("major", "Int8"), ("minor", "Int8")], basic_type(0x0301, 0x0300)),
    "DateStruct": ("record", [("year", "Int16"), ("month", "UInt8"), ("day", "UInt8")], basic_type(0x0301, 0x0500)),
    "TimeStruct": ("record", [("hour", "UInt8"), ("minute", "UInt8"), ("second", "UInt8"), ("fraction", "UInt8")],
                   basic_type(0x0301, 0x0600)),
    "TimeStamp": ("record", [("date", "DateStruct"), ("time", "TimeStruct")], basic_type(0x0301, 0x0700)),
    "DataValue": ("array", "UInt8", basic_type(0x0410, 0x0100)),
    "Stream": ("stream", None, basic_type(0x0410, 0x0200)),
    "Indirect": ("indirect", None, basic_type(0x0410, 0x0300)),
    "UInt8Array8": ("fixed", ("UInt8", 8), None), "UInt8Array12": ("fixed", ("UInt8", 12), None),
    "ProductReleaseType": ("enum", ("UInt8", [("VersionUnknown", 0), ("VersionReleased", 1), ("VersionDebug", 2),
                                              ("VersionPatched", 3), ("VersionBeta", 4), ("VersionPrivateBuild", 5)]), None),
    "LayoutType": ("enum", ("UInt8", [("FullFrame", 0), ("SeparateFields", 1), ("OneField", 2), ("MixedFields", 3),
                                      ("SegmentedFrame", 4)]), None),
    "UsageType": ("extenum", [("Usage_TopLevel", USAGE_TOP_LEVEL), ("Usage_LowerLevel", USAGE_LOWER_LEVEL),
                              ("Usage_Preferred", USAGE_PREFERRED)], None),
}

def own_id(kind, name):
    return uuid.uuid5(uuid.NAMESPACE_URL, "tolva:aaf %s %s" % (kind, name)).bytes_le

def class_number(name):
    return next(n for n, (c, _) in CLASSES.items() if c == name)

def type_of(name):
    """A type from the table, or a reference type made from its name."""
    if name in TYPES:
        return TYPES[name]
    for suffix, kind in (("StrongReferenceVector", "array"), ("StrongReferenceSet", "set")):
        if name.endswith(suffix):
            return (kind, name[: -len(suffix)] + "StrongReference", None)
    if name.endswith("StrongReference"):
        return ("strong", name[: -len("StrongReference")], None)
    if name.endswith("WeakReference"):
        return ("weak", name[: -len("WeakReference")], None)
    raise KeyError(name)

def type_id(name):
    registered = type_of(name)[2]
    return registered if registered is not None else own_id("type", name)

def property_id(pid):
    name, _, code = PROPERTIES[pid]
    return own_id("property", CLASSES[code][0] + "::" + name)

def meta_ref(key):
    # A weak reference to a meta definition: keyed by its Identification (0x0005).
    return u16(0) + u16(META_IDENTIFICATION) + bytes([16]) + key

def names(texts):
    return b"".join(utf16(t) for t in texts)

def meta_definition(number, ident, name):
    o = Obj(None)
    o.clsid = meta_class(number)
    o.data(0x0005, ident)
    o.data(0x0006, utf16(name))
    return o

def meta_dictionary(header_obj):
    """The MetaDictionary of a file whose Header is `header_obj`."""
    used = {}          # class number -> set of local property ids

    def visit(o):
        if o.code is not None and o.clsid is None:
            mine = used.setdefault(o.code, set())
            for pid, _, _ in o.props:
                mine.add(pid)
                used.setdefault(PROPERTIES[pid][2], set())
        for _, child in o.children:
            visit(child)
        for _, _, elements, _, _ in o.collections:
            for _, child, _ in elements:
                visit(child)
    visit(header_obj)

    # Ancestors, and the classes that the reference types name.
    def with_ancestors(codes):
        out = set()
        for code in codes:
            while code not in out:
                out.add(code)
                code = CLASSES[code][1]
        return out
    classes = with_ancestors(used)

    types, pending = [], [PROPERTIES[pid][1] for code in used for pid in used[code]]
    while pending:
        name = pending.pop()
        if name in types:
            continue
        types.append(name)
        kind, detail, _ = type_of(name)
        if kind in ("rename", "string", "array", "set"):
            pending.append(detail)
        elif kind in ("enum", "fixed"):
            pending.append(detail[0])
        elif kind == "record":
            pending += [t for _, t in detail]
        elif kind in ("strong", "weak"):
            classes |= with_ancestors([class_number(detail)]) if detail != "TypeDefinition" else set()

    definitions = []
    for code in sorted(classes):
        name, parent = CLASSES[code]
        c = meta_definition(META_CLASS_DEF, class_auid(code), name)
        c.data(0x0008, meta_ref(class_auid(parent)))
        props = []
        for pid in sorted({p for k, ps in used.items() for p in ps if PROPERTIES[p][2] == code}):
            pname, ptype, _ = PROPERTIES[pid]
            p = meta_definition(META_PROPERTY_DEF, property_id(pid), pname)
            p.data(0x000B, meta_ref(type_id(ptype)))
            p.data(0x000C, b"\0" if pid in REQUIRED else b"\1")
            p.data(0x000D, u16(pid))
            if pid in (0x1B01, 0x4401, 0x2701):
                p.data(0x000E, b"\1")
            props.append(p)
        if props:
            c.set(0x0009, "Properties", props, 0x0005, lambda o: o.prop(0x0005))
        c.data(0x000A, b"\0" if code in ABSTRACT else b"\1")
        definitions.append(c)

    type_defs = []
    for name in sorted(types):
        kind, detail, _ = type_of(name)
        t = meta_definition(META_TYPE_CLASSES[kind], type_id(name), name)
        if kind == "int":
            t.data(0x000F, bytes([detail[0]])).data(0x0010, b"\1" if detail[1] else b"\0")
        elif kind == "strong":
            t.data(0x0011, meta_ref(class_auid(class_number(detail))))
        elif kind == "weak":
            referenced = meta_class(0x03) if detail == "TypeDefinition" else class_auid(class_number(detail))
            t.data(0x0012, meta_ref(referenced))
            path = WEAK_TARGETS[detail]
            t.data(0x0013, b"".join(own_id("property", "path %04x" % pid) if pid not in PROPERTIES else property_id(pid)
                                    for pid in path))
        elif kind == "enum":
            t.data(0x0014, meta_ref(type_id(detail[0])))
            t.data(0x0015, names(n for n, _ in detail[1]))
            t.data(0x0016, b"".join(i64(v) for _, v in detail[1]))
        elif kind == "fixed":
            t.data(0x0017, meta_ref(type_id(detail[0]))).data(0x0018, u32(detail[1]))
        elif kind == "array":
            t.data(0x0019, meta_ref(type_id(detail)))
        elif kind == "set":
            t.data(0x001A, meta_ref(type_id(detail)))
        elif kind == "string":
            t.data(0x001B, meta_ref(type_id(detail)))
        elif kind == "record":
            t.data(0x001C, b"".join(type_id(m) for _, m in detail))
            t.data(0x001D, names(n for n, _ in detail))
        elif kind == "rename":
            t.data(0x001E, meta_ref(type_id(detail)))
        elif kind == "extenum":
            t.data(0x001F, names(n for n, _ in detail))
            t.data(0x0020, b"".join(v for _, v in detail))
        type_defs.append(t)

    m = Obj(None)
    m.clsid = meta_class(META_DICTIONARY)
    key = lambda o: o.prop(0x0005)
    m.set(0x0003, "ClassDefinitions", definitions, 0x0005, key)
    m.set(0x0004, "TypeDefinitions", type_defs, 0x0005, key)
    return m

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


# --- the interchange check's files: an editor's export ------------------------
#
# Four files as a picture editor exports one reel for the sound department,
# with the objects such an export carries beside the ones the reader walks:
# a dictionary holding the definitions that the components name by weak
# reference, an identification, time stamps, tape mobs behind the file mobs,
# picture file mobs with their own descriptors. The composition runs at the
# project's 25 fps; master mobs at 25 fps too, file mobs at the sample rate.

CHECK_FPS = 25
CHECK_RATE = 48000

DICTIONARY, IDENTIFICATION = 0x22, 0x30
DATA_DEF, OPERATION_DEF, PARAMETER_DEF, CONTAINER_DEF = 0x1B, 0x1C, 0x1D, 0x20
TAPE_D, CDCI_D = 0x2E, 0x28

OP_AUDIO_GAIN = auid("9d2ea893-0968-11d3-8a38-0050040ef7d2")
OP_AUDIO_DISSOLVE = auid("0c3bea41-fc05-11d2-8a29-0050040ef7d2")
OP_VIDEO_DISSOLVE = auid("0c3bea40-fc05-11d2-8a29-0050040ef7d2")
PARAM_AMPLITUDE = auid("e4962320-2267-11d3-8a4c-0050040ef7d2")
CONTAINER_FILE = auid("4313b571-d8ba-11d2-809b-006008143e6f")
CONTAINER_AAF = auid("4313b572-d8ba-11d2-809b-006008143e6f")
META_IDENTIFICATION = 0x0005     # the key of a type definition

def i32(v): return struct.pack("<i", v)

def stamp():
    # TimeStamp: year (i16), month, day, hour, minute, second, 1/250 s; fixed,
    # so the files come out the same each time they are made.
    return struct.pack("<hBBBBBB", 2026, 11, 30, 17, 42, 5, 0)

def umid(name):
    """A mob id: the UMID label, then a material number that the name fixes."""
    return bytes.fromhex("060a2b340101010101010f00") + b"\x13\x00\x00\x00" + uuid.uuid5(uuid.NAMESPACE_URL, "tolva:" + name).bytes

def definition(code, ident, name):
    return Obj(code).data(0x1B01, ident).data(0x1B02, utf16(name))

def dictionary():
    key = lambda o: o.prop(0x1B01)
    operations = [
        definition(OPERATION_DEF, OP_AUDIO_GAIN, "Mono Audio Gain").weak(0x1E01, SOUND).data(0x1E02, b"\0").data(0x1E07, i32(1)),
        definition(OPERATION_DEF, OP_AUDIO_DISSOLVE, "Mono Audio Dissolve").weak(0x1E01, SOUND).data(0x1E02, b"\0").data(0x1E07, i32(2)),
        definition(OPERATION_DEF, OP_VIDEO_DISSOLVE, "Video Dissolve").weak(0x1E01, PICTURE).data(0x1E02, b"\0").data(0x1E07, i32(2)),
    ]
    amplitude = definition(PARAMETER_DEF, PARAM_AMPLITUDE, "Amplitude")
    # Parameter::Type names a type definition by its MetaDefinition key.
    amplitude.props.append((0x1F01, 0x02, u16(0) + u16(META_IDENTIFICATION) + bytes([16]) + RATIONAL_TYPE))
    data_defs = [definition(DATA_DEF, SOUND, "Sound"), definition(DATA_DEF, PICTURE, "Picture"),
                 definition(DATA_DEF, TIMECODE_DEF, "Timecode")]
    containers = [definition(CONTAINER_DEF, CONTAINER_FILE, "External file").data(0x2001, b"\0"),
                  definition(CONTAINER_DEF, CONTAINER_AAF, "AAF").data(0x2001, b"\1")]
    d = Obj(DICTIONARY)
    d.set(0x2603, "OperationDefinitions", operations, 0x1B01, key)
    d.set(0x2604, "ParameterDefinitions", [amplitude], 0x1B01, key)
    d.set(0x2605, "DataDefinitions", data_defs, 0x1B01, key)
    d.set(0x2608, "ContainerDefinitions", containers, 0x1B01, key)
    return d

def editor_header(mobs, essence=()):
    content = Obj(CONTENT)
    content.set(0x1901, "Mobs", mobs, 0x4401, lambda o: o.prop(0x4401))
    if essence:
        content.set(0x1902, "EssenceData", list(essence), 0x2701, lambda o: o.prop(0x2701))
    ident = Obj(IDENTIFICATION)
    ident.data(0x3C01, utf16("Tolva"))
    ident.data(0x3C02, utf16("make_aaf.py"))
    ident.data(0x3C03, struct.pack("<HHHHB", 1, 0, 0, 0, 1))      # 1.0.0.0, released
    ident.data(0x3C04, utf16("1.0"))
    ident.data(0x3C05, auid("6a4b1e39-7f0d-4c55-9a3e-2b0e1c9a7d41"))
    ident.data(0x3C06, stamp())
    ident.data(0x3C08, utf16("Linux"))
    ident.data(0x3C09, auid("1d3f0c52-8e44-4f0b-b1c7-52f6a0d9e8a3"))
    h = Obj(HEADER)
    h.data(0x3B01, struct.pack("<h", 0x4949))     # 'II': little-endian
    h.data(0x3B02, stamp())
    h.data(0x3B05, bytes([1, 1]))                 # file format version 1.1
    h.data(0x3B07, u32(1))
    h.ref(0x3B04, "Dictionary", dictionary())
    h.ref(0x3B03, "Content", content)
    h.vector(0x3B06, "IdentificationList", [ident])
    return h

def editor_mob(code, mid, name, slots, usage=None):
    m = Obj(code)
    m.data(0x4401, mid)
    m.data(0x4402, utf16(name))
    m.vector(0x4403, "Slots", slots)
    m.data(0x4404, stamp())
    m.data(0x4405, stamp())
    if usage is not None:
        m.data(0x4408, usage)
    return m

def track(slot_id, segment, rate, name=None, physical=None):
    s = slot(slot_id, segment, rate, name)
    if physical is not None:
        s.data(0x4804, u32(physical))
    return s

def dissolve(length, data_def):
    """A centred dissolve: the operation the editor chose, the cut point half way."""
    t = component(TRANSITION, data_def, length)
    op = component(OPERATION_GROUP, data_def, length)
    op.weak(0x0B01, OP_AUDIO_DISSOLVE if data_def == SOUND else OP_VIDEO_DISSOLVE)
    t.ref(0x1801, "OperationGroup", op)
    t.data(0x1802, i64(length // 2))
    return t

def audio_gain(amplitude, inner, length):
    """Clip gain as an editor writes it: a Mono Audio Gain around the clip,
    its Amplitude a constant rational (the factor, not dB)."""
    g = component(OPERATION_GROUP, SOUND, length)
    g.weak(0x0B01, OP_AUDIO_GAIN)
    g.vector(0x0B02, "InputSegments", [inner])
    p = Obj(CONSTANT)
    p.data(0x4C01, PARAM_AMPLITUDE)
    p.data(0x4D01, indirect(RATIONAL_TYPE, rational(*amplitude)))
    g.vector(0x0B03, "Parameters", [p])
    return g

def timecode_track(slot_id, start_frames, length):
    tc = component(TIMECODE, TIMECODE_DEF, length)
    tc.data(0x1501, i64(start_frames))
    tc.data(0x1502, u16(CHECK_FPS))
    tc.data(0x1503, b"\0")
    return track(slot_id, sequence([tc], TIMECODE_DEF), (CHECK_FPS, 1), "TC1")

# --- the check's media: tones ------------------------------------------------------

def tone(seconds, period, peak):
    """16-bit mono sine of `period` samples (a whole number, so every period is
    the same bytes and the files pack small), its crest at `peak` exactly."""
    one = bytearray()
    for n in range(period):
        v = round(peak * 32768 * math.sin(2 * math.pi * n / period))
        one += struct.pack("<h", max(-32768, min(32767, v)))
    frames = int(round(seconds * CHECK_RATE))
    return bytes(one) * (frames // period) + bytes(one[: 2 * (frames % period)])

def big_endian_16(samples):
    return b"".join(struct.pack(">h", v) for (v,) in struct.iter_unpack("<h", samples))

def wav_header(frames, extra_chunks=b""):
    fmt = struct.pack("<HHIIHH", 1, 1, CHECK_RATE, CHECK_RATE * 2, 2, 16)
    size = 4 + len(extra_chunks) + 8 + len(fmt) + 8 + 2 * frames
    return b"RIFF" + u32(size) + b"WAVE" + extra_chunks + b"fmt " + u32(len(fmt)) + fmt + b"data" + u32(2 * frames)

def bext_chunk(description, time_reference):
    # Broadcast WAVE: description, originator, its reference, date, time,
    # time reference (u64), version 1, UMID, loudness fields, reserved.
    body = description.encode("ascii").ljust(256, b"\0") + b"Tolva".ljust(32, b"\0") + b"".ljust(32, b"\0")
    body += b"2026-11-30" + b"17:42:05" + struct.pack("<QH", time_reference, 1) + bytes(64) + bytes(10) + bytes(180)
    return b"bext" + u32(len(body)) + body

def aiff_header(frames, aifc):
    rate = bytes.fromhex("400EBB80000000000000")        # 48000 as an 80-bit extended
    comm = struct.pack(">hIh", 1, frames, 16) + rate
    if aifc:
        comm += b"NONE" + bytes([14]) + b"not compressed" + b"\0"     # pascal string padded to even
    form = b"AIFC" if aifc else b"AIFF"
    chunks = (b"FVER" + struct.pack(">II", 4, 0xA2805140) if aifc else b"") + b"COMM" + struct.pack(">I", len(comm)) + comm
    ssnd_size = 8 + 2 * frames
    return b"FORM" + struct.pack(">I", 4 + len(chunks) + 8 + ssnd_size) + form + chunks + b"SSND" + struct.pack(">I", ssnd_size) + bytes(8)

# --- descriptors ---------------------------------------------------------------------

def wave_descriptor(frames, summary, url=None):
    """A WAVEDescriptor is a file descriptor with the WAVE header as its summary:
    rate, channels and bits are in that header, not in properties of their own."""
    d = Obj(WAVE_D)
    d.data(0x3001, rational(CHECK_RATE, 1))
    d.data(0x3002, i64(frames))
    d.weak(0x3004, CONTAINER_FILE if url else CONTAINER_AAF)
    d.data(0x3901, summary)
    if url:
        d.vector(0x2F01, "Locator", [Obj(NETWORK_LOCATOR).data(0x4001, utf16(url))])
    return d

def aifc_descriptor(frames, summary):
    d = Obj(AIFC_D)
    d.data(0x3001, rational(CHECK_RATE, 1))
    d.data(0x3002, i64(frames))
    d.weak(0x3004, CONTAINER_AAF)
    d.data(0x3801, summary)
    return d

def pcm_descriptor(frames):
    d = Obj(PCM_D)
    d.data(0x3001, rational(CHECK_RATE, 1))
    d.data(0x3002, i64(frames))
    d.weak(0x3004, CONTAINER_AAF)
    d.data(0x3D03, rational(CHECK_RATE, 1))
    d.data(0x3D02, b"\1")
    d.data(0x3D07, u32(1))
    d.data(0x3D01, u32(16))
    d.data(0x3D0A, u16(2))
    d.data(0x3D09, u32(CHECK_RATE * 2))
    return d

def picture_descriptor(frames, url):
    d = Obj(CDCI_D)
    d.data(0x3001, rational(CHECK_FPS, 1))
    d.data(0x3002, i64(frames))
    d.weak(0x3004, CONTAINER_FILE)
    d.data(0x3203, u32(1920))
    d.data(0x3202, u32(1080))
    d.data(0x320C, b"\0")                       # full frame
    d.data(0x320E, rational(16, 9))
    d.data(0x3301, u32(8))
    d.data(0x3302, u32(2))
    d.vector(0x2F01, "Locator", [Obj(NETWORK_LOCATOR).data(0x4001, utf16(url))])
    return d

def tape_mob(name, data_def, rate, start_frames):
    """The tape (sound roll, camera roll) behind file mobs: where the chain of
    sources ends, with a null source clip and the roll's timecode."""
    length = 24 * 3600 * rate
    tc = component(TIMECODE, TIMECODE_DEF, 24 * 3600 * CHECK_FPS)
    tc.data(0x1501, i64(start_frames))
    tc.data(0x1502, u16(CHECK_FPS))
    tc.data(0x1503, b"\0")
    m = editor_mob(SOURCE, umid("tape " + name), name,
                   [track(1, source_clip(length, data_def=data_def), (rate, 1), physical=1),
                    track(2, tc, (CHECK_FPS, 1), "TC1")])
    m.ref(0x4701, "EssenceDescription", Obj(TAPE_D))
    return m

def clip_of(master, frames, start, data_def=SOUND):
    return source_clip(frames, master, start=start, data_def=data_def)

def take_mobs(name, file_name, seconds, descriptor, tape, tape_start):
    """Master mob (25 fps) -> file mob (samples, the descriptor) -> a place on the tape."""
    frames = int(round(seconds * CHECK_RATE))
    file_id, master_id = umid("file " + name), umid("master " + name)
    source = editor_mob(SOURCE, file_id, file_name,
                        [track(1, source_clip(frames, tape.prop(0x4401), start=tape_start), (CHECK_RATE, 1), physical=1)])
    source.ref(0x4701, "EssenceDescription", descriptor)
    master = editor_mob(MASTER, master_id, name,
                        [track(1, source_clip(int(round(seconds * CHECK_FPS)), file_id), (CHECK_FPS, 1), physical=1)])
    return master, source, file_id

def shot_mobs(name, seconds, tape, tape_start):
    frames = int(seconds * CHECK_FPS)
    file_id, master_id = umid("file " + name), umid("master " + name)
    source = editor_mob(SOURCE, file_id, name,
                        [track(1, source_clip(frames, tape.prop(0x4401), start=tape_start, data_def=PICTURE), (CHECK_FPS, 1), physical=1)])
    source.ref(0x4701, "EssenceDescription",
               picture_descriptor(frames, "file:///Volumes/Picture/Reel%201/" + name.replace(" ", "%20") + ".mxf"))
    master = editor_mob(MASTER, master_id, name,
                        [track(1, source_clip(frames, file_id, data_def=PICTURE), (CHECK_FPS, 1), physical=1)])
    return master, source

# The three sound takes of the reel: clip name, file name, seconds, tone
# period (samples), where they were linked from (three forms of file URL).
CHECK_TAKES = [
    ("DX take 1", "DX take 1.wav", 10.0, 100, "file:///Volumes/Sound%20Roll%203/DX%20take%201.wav"),
    ("DX take 2", "DX take 2.wav", 7.0, 80, "file:///D:/Sound/Roll3/DX%20take%202.wav"),
    ("FX door", "FX door.wav", 3.0, 120, "file://localhost/Volumes/Effects/FX%20door.wav"),
]
CHECK_PEAK = 0.4

def reel_1(embedded):
    """Reel 1 at 25 fps from 01:00:00:00, eight seconds long:

    V1  Shot A 0-2 s, Shot B 2-3.48 s, a 12-frame dissolve into Shot C (from 3 s
        to 5 s), black 5-6 s (a filler), Shot D 6-7 s, a filler to the end;
    DX  "DX take 1" 2-5 s from 1 s into its take, a 12-frame dissolve into
        "DX take 2" (from 4.52 s, 5 s into its take) to 6 s;
    FX  "FX door" 1-3 s inside a Mono Audio Gain of -6 dB.

    The sound is linked to WAV files by URL (found again by name in the
    folder of the AAF), or embedded as raw PCM essence."""
    sound_roll = tape_mob("SOUND ROLL 3", SOUND, CHECK_RATE, 10 * 3600 * CHECK_FPS)
    camera_roll = tape_mob("A001", PICTURE, CHECK_FPS, 10 * 3600 * CHECK_FPS)
    mobs, essence, masters = [], [], []
    for i, (name, file_name, seconds, period, url) in enumerate(CHECK_TAKES):
        samples = tone(seconds, period, CHECK_PEAK)
        frames = len(samples) // 2
        descriptor = pcm_descriptor(frames) if embedded else wave_descriptor(frames, wav_header(frames), url)
        master, source, file_id = take_mobs(name, file_name, seconds, descriptor, sound_roll, i * 60 * CHECK_RATE)
        if embedded:
            essence.append(Obj(ESSENCE_DATA).data(0x2701, file_id).stream(0x2702, "Data", samples))
        mobs += [master, source]
        masters.append(master.prop(0x4401))
    shots = {}
    for i, name in enumerate(["Shot A", "Shot B", "Shot C", "Shot D"]):
        master, source = shot_mobs(name, 10, camera_roll, i * 250)
        mobs += [master, source]
        shots[name] = master.prop(0x4401)
    dx1, dx2, fx = masters

    f = CHECK_FPS
    picture = sequence([
        clip_of(shots["Shot A"], 2 * f, 10, PICTURE),
        clip_of(shots["Shot B"], 37, 20, PICTURE),
        dissolve(12, PICTURE),
        clip_of(shots["Shot C"], 2 * f, 0, PICTURE),
        filler(f, PICTURE),
        clip_of(shots["Shot D"], f, 0, PICTURE),
        filler(f, PICTURE),
    ], PICTURE)
    dialogue = sequence([
        filler(2 * f),
        clip_of(dx1, 3 * f, 1 * f),
        dissolve(12, SOUND),
        clip_of(dx2, 37, 5 * f),
        filler(2 * f),
    ])
    effects = sequence([
        filler(f),
        audio_gain((501187, 1000000), clip_of(fx, 2 * f, 0), 2 * f),      # 10^(-6/20)
        filler(5 * f),
    ])
    for s in (picture, dialogue, effects):
        assert length_of(s) == 8 * f
    comp = editor_mob(COMPOSITION, umid("composition Reel 1"), "Reel 1", [
        timecode_track(1, 3600 * f, 8 * f),
        track(2, picture, (f, 1), "V1", physical=1),
        track(3, dialogue, (f, 1), "DX", physical=1),
        track(4, effects, (f, 1), "FX", physical=2),
    ], usage=USAGE_TOP_LEVEL)
    return editor_header([comp] + mobs + [sound_roll, camera_roll], essence)

def whole_files_reel(title, takes):
    """One track of clips whose media are whole files kept as essence: `takes`
    holds (clip name, file name, descriptor, file bytes)."""
    sound_roll = tape_mob("SOUND ROLL 7", SOUND, CHECK_RATE, 11 * 3600 * CHECK_FPS)
    mobs, essence, clips = [], [], []
    for i, (name, file_name, descriptor, content) in enumerate(takes):
        master, source, file_id = take_mobs(name, file_name, 1.0, descriptor, sound_roll, i * 60 * CHECK_RATE)
        essence.append(Obj(ESSENCE_DATA).data(0x2701, file_id).stream(0x2702, "Data", content))
        mobs += [master, source]
        clips.append(clip_of(master.prop(0x4401), CHECK_FPS, 0))
    music = sequence(clips + [filler(CHECK_FPS)])
    comp = editor_mob(COMPOSITION, umid("composition " + title), title, [
        timecode_track(1, 3600 * CHECK_FPS, length_of(music)),
        track(2, music, (CHECK_FPS, 1), "MX", physical=1),
    ], usage=USAGE_TOP_LEVEL)
    return editor_header([comp] + mobs + [sound_roll], essence)

def check_files(folder):
    """linked.aaf and its WAV files, embedded.aaf, embedded_wav.aaf (whole WAV
    and Broadcast WAVE files inside, 16-bit) and embedded_aif.aaf (whole AIFF
    and AIFC files inside), all tones of one second or more at 48 kHz."""
    for name, file_name, seconds, period, _ in CHECK_TAKES:
        samples = tone(seconds, period, CHECK_PEAK)
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(wav_header(len(samples) // 2) + samples)
    write_file(os.path.join(folder, "linked.aaf"), reel_1(embedded=False))
    write_file(os.path.join(folder, "embedded.aaf"), reel_1(embedded=True))

    quiet = 0.25
    wav, bwf = tone(1.0, 100, quiet), tone(1.0, 60, quiet)
    wav_head = wav_header(len(wav) // 2)
    bwf_head = wav_header(len(bwf) // 2, bext_chunk("MX tone B", 11 * 3600 * CHECK_RATE))
    write_file(os.path.join(folder, "embedded_wav.aaf"), whole_files_reel("Reel 2", [
        ("MX tone A", "MX tone A.wav", wave_descriptor(len(wav) // 2, wav_head), wav_head + wav),
        ("MX tone B", "MX tone B.wav", wave_descriptor(len(bwf) // 2, bwf_head), bwf_head + bwf),
    ]))

    aiff, aifc = big_endian_16(tone(1.0, 100, quiet)), big_endian_16(tone(1.0, 60, quiet))
    aiff_head, aifc_head = aiff_header(len(aiff) // 2, False), aiff_header(len(aifc) // 2, True)
    write_file(os.path.join(folder, "embedded_aif.aaf"), whole_files_reel("Reel 3", [
        ("MX tone C", "MX tone C.aif", aifc_descriptor(len(aiff) // 2, aiff_head), aiff_head + aiff),
        ("MX tone D", "MX tone D.aif", aifc_descriptor(len(aifc) // 2, aifc_head), aifc_head + aifc),
    ]))


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        os.makedirs(sys.argv[2], exist_ok=True)
        check_files(sys.argv[2])
        sys.exit(0)
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    main_file(out)
    choice_file(out)
    damaged_files(out)
    if "--bench" in sys.argv:
        big_file(os.path.join(out, "big_10000.aaf.gz"), 10000)
        big_file(os.path.join(out, "big_20000.aaf.gz"), 20000)
