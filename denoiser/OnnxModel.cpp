/*
 * Turns the protobuf bytes of an ONNX model into a Model in one pass. A Reader is a cursor over
 * one message; sub() cuts out a nested message as a Reader of its own and moves the outer one past
 * it. The read functions follow the nesting, from parse() through readGraph() down to readNode(),
 * readTensor() and readValueInfo(), and take their message by value plus the reader around it. The
 * first problem empties the reader that met it, which ends its loop, and is handed outwards until
 * parse() returns it as an error and drops the half-filled Model.
 */
#include "OnnxModel.h"
#include <cstring>

namespace denoiser::onnx
{
namespace
{
// The protobuf wire format, read with every length checked against the end.
struct Reader
{
    const std::uint8_t* pos;
    const std::uint8_t* end;
    // Null until something fails, and then the first reason, so that a follow-on failure cannot
    // hide the cause. After a failure pos equals end: loops stop and further reads give zero or
    // empty values.
    const char* problem = nullptr;

    bool atEnd() const    { return problem != nullptr || pos >= end; }
    void failWith (const char* why)  { if (problem == nullptr) problem = why; pos = end; }

    // Seven bits per byte, lowest group first, with the top bit set on all but the last byte. The
    // bytes ac 02 give 0x2c + (2 << 7) = 300. Ten bytes are the longest form; a negative int64
    // takes all ten.
    std::uint64_t varint()
    {
        std::uint64_t value = 0;

        for (int shift = 0; shift < 70; shift += 7)
        {
            if (pos >= end)
            {
                failWith ("a number runs past the end");
                return 0;
            }

            const auto byte = *pos++;

            // The tenth byte starts at bit 63, so only its lowest payload bit still fits.
            if (shift == 63 && (byte & 0x7e) != 0)
            {
                failWith ("a number is too large");
                return 0;
            }

            value |= std::uint64_t (byte & 0x7f) << shift;

            if ((byte & 0x80) == 0)
                return value;
        }

        failWith ("a number is too long");
        return 0;
    }

    // Splits a key into field number and wire type: the byte 0x0a is field 1 of wire type 2. After
    // false, field and wire must not be used.
    bool key (std::uint32_t& field, std::uint32_t& wire)
    {
        const auto k = varint();

        if (problem != nullptr)
            return false;

        field = static_cast<std::uint32_t> (k >> 3);
        wire = static_cast<std::uint32_t> (k & 7);

        if (field == 0 || k >> 3 > 0x1fffffff)
        {
            failWith ("a field number is invalid");
            return false;
        }

        return true;
    }

    // Hands out the next length-prefixed run and steps over it at once, so this reader already
    // stands at the next field while the nested message is read. On failure the result is empty
    // and carries the problem.
    Reader sub()
    {
        const auto length = varint();

        // Compares with the bytes left instead of forming pos + length, which could overflow for a
        // huge length.
        if (problem == nullptr && length > static_cast<std::uint64_t> (end - pos))
            failWith ("a length runs past the end");

        if (problem != nullptr)
            return Reader { end, end, problem };

        Reader inner { pos, pos + length };
        pos += length;
        return inner;
    }

    std::string text()
    {
        auto inner = sub();
        return std::string (reinterpret_cast<const char*> (inner.pos), static_cast<std::size_t> (inner.end - inner.pos));
    }

    // Copied with memcpy because pos need not be aligned. The wire order is little-endian and the
    // bytes are not swapped, so this relies on a little-endian host.
    std::uint32_t fixed32()
    {
        if (end - pos < 4) { failWith ("a value runs past the end"); return 0; }
        std::uint32_t v;
        std::memcpy (&v, pos, 4);
        pos += 4;
        return v;
    }

    // Steps over a field that is not wanted, still checking its length. The group wire types 3 and
    // 4 end in the default case and fail the message.
    void skip (std::uint32_t wire)
    {
        switch (wire)
        {
            case 0: varint(); break;
            case 1: if (end - pos < 8) failWith ("a value runs past the end"); else pos += 8; break;
            case 2: sub(); break;
            case 5: fixed32(); break;
            default: failWith ("an unknown wire type");
        }
    }

    bool expect (std::uint32_t wire, std::uint32_t wanted)
    {
        if (wire != wanted)
            failWith ("a field has the wrong type");

        return problem == nullptr;
    }
};

float asFloat (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

// A repeated float may arrive packed, as one run of wire type 2, or as separate fields of wire
// type 5. Both append to out, so a message may mix them.
void readFloats (Reader& r, std::uint32_t wire, std::vector<float>& out)
{
    if (wire == 5)
    {
        out.push_back (asFloat (r.fixed32()));
    }
    else if (r.expect (wire, 2))
    {
        auto inner = r.sub();

        // Checked before the loop so that each fixed32() finds its four bytes; a run of 10 bytes,
        // for example, is refused.
        if ((inner.end - inner.pos) % 4 != 0)
            r.failWith ("packed floats of a broken length");

        while (! inner.atEnd() && r.problem == nullptr)
        {
            if (out.size() >= maxTensorElements) { r.failWith ("too many elements"); break; }
            out.push_back (asFloat (inner.fixed32()));
        }
    }
}

void readInts (Reader& r, std::uint32_t wire, std::vector<std::int64_t>& out)
{
    if (wire == 0)
    {
        out.push_back (static_cast<std::int64_t> (r.varint()));
    }
    else if (r.expect (wire, 2))
    {
        auto inner = r.sub();

        while (! inner.atEnd())
        {
            if (out.size() >= maxTensorElements) { r.failWith ("too many elements"); break; }
            out.push_back (static_cast<std::int64_t> (inner.varint()));
        }

        // Varints differ in length, so a cut-off last number shows only while inner is read, and
        // its problem has to be passed on.
        if (inner.problem != nullptr)
            r.failWith (inner.problem);
    }
}

// Reads the fields in whatever order they come and only then checks them against each other. outer
// is touched just to report a failure.
void readTensor (Reader r, Reader& outer, Tensor& t)
{
    // Raw bytes wait here because the dimensions and element type that explain them may come later
    // in the message.
    std::string raw;
    bool hasRaw = false;
    std::uint32_t field, wire;

    while (! r.atEnd() && r.key (field, wire))
    {
        switch (field)
        {
            case 1: readInts (r, wire, t.dims); if (t.dims.size() > maxRank) r.failWith ("a tensor of too many dimensions"); break;
            case 2: if (r.expect (wire, 0)) t.dataType = static_cast<int> (r.varint()); break;
            case 4: readFloats (r, wire, t.floats); break;
            case 7: readInts (r, wire, t.ints); break;
            case 8: if (r.expect (wire, 2)) t.name = r.text(); break;
            case 9: if (r.expect (wire, 2)) { raw = r.text(); hasRaw = true; } break;
            case 13: case 14: r.failWith ("tensors kept outside the model are not read"); break;
            default: r.skip (wire);
        }
    }

    if (r.problem != nullptr)
        return outer.failWith (r.problem);

    std::size_t count = 1;

    for (auto d : t.dims)
    {
        // Divides before multiplying, so count cannot overflow; d > 0 avoids a zero divisor. For
        // 65536 x 2048 the second step compares 65536 with 67108864 / 2048 = 32768 and refuses.
        if (d < 0 || (d > 0 && count > maxTensorElements / static_cast<std::size_t> (d)))
            return outer.failWith ("a tensor's dimensions are negative or too large");

        count *= static_cast<std::size_t> (d);
    }

    if (t.dataType != floatType && t.dataType != int64Type)
        return outer.failWith ("a tensor of an element type other than float or int64");

    if (hasRaw)
    {
        const std::size_t width = t.dataType == floatType ? 4 : 8;

        // This exact match keeps the memcpy calls below inside both buffers.
        if (raw.size() != count * width)
            return outer.failWith ("a tensor's raw data does not match its dimensions");

        if (t.dataType == floatType)
        {
            t.floats.resize (count);
            std::memcpy (t.floats.data(), raw.data(), raw.size());
        }
        else
        {
            t.ints.resize (count);
            std::memcpy (t.ints.data(), raw.data(), raw.size());
        }
    }

    const auto have = t.dataType == floatType ? t.floats.size() : t.ints.size();

    // Covers values that came through the typed fields; raw data has already been matched. From
    // here on elementCount() equals the size of the vector that dataType selects.
    if (have != count)
        outer.failWith ("a tensor's data does not match its dimensions");
}

void readAttribute (Reader r, Reader& outer, Attribute& a)
{
    std::uint32_t field, wire;

    while (! r.atEnd() && r.key (field, wire))
    {
        switch (field)
        {
            case 1: if (r.expect (wire, 2)) a.name = r.text(); break;
            case 2: if (r.expect (wire, 5)) a.f = asFloat (r.fixed32()); break;
            case 3: if (r.expect (wire, 0)) a.i = static_cast<std::int64_t> (r.varint()); break;
            case 4: if (r.expect (wire, 2)) a.s = r.text(); break;
            case 5: if (r.expect (wire, 2)) { a.tensor.emplace_back(); auto inner = r.sub(); readTensor (inner, r, a.tensor.back()); } break;
            case 6: case 11: r.failWith ("nested graphs are not supported"); break;
            case 7: readFloats (r, wire, a.floats); break;
            case 8: readInts (r, wire, a.ints); break;
            case 20: if (r.expect (wire, 0)) a.type = static_cast<int> (r.varint()); break;
            default: r.skip (wire);
        }
    }

    if (r.problem != nullptr)
        outer.failWith (r.problem);
}

void readNode (Reader r, Reader& outer, Node& n)
{
    std::uint32_t field, wire;

    while (! r.atEnd() && r.key (field, wire))
    {
        switch (field)
        {
            case 1: if (r.expect (wire, 2)) n.inputs.push_back (r.text()); break;
            case 2: if (r.expect (wire, 2)) n.outputs.push_back (r.text()); break;
            case 3: if (r.expect (wire, 2)) n.name = r.text(); break;
            case 4: if (r.expect (wire, 2)) n.opType = r.text(); break;
            case 5: if (r.expect (wire, 2)) { n.attributes.emplace_back(); auto inner = r.sub(); readAttribute (inner, r, n.attributes.back()); } break;
            case 7: if (r.expect (wire, 2)) n.domain = r.text(); break;
            default: r.skip (wire);
        }

        // Tested after each field, so the 65th entry of a list ends the node.
        if (n.inputs.size() > 64 || n.outputs.size() > 64 || n.attributes.size() > 64)
            r.failWith ("a node with too many inputs, outputs or attributes");
    }

    if (r.problem != nullptr)
        outer.failWith (r.problem);
}

// Walks four nested messages in one function, sharing field and wire between the loops. That works
// because each loop reads a fresh key before it looks at them again.
void readValueInfo (Reader r, Reader& outer, ValueInfo& v)
{
    std::uint32_t field, wire;

    while (! r.atEnd() && r.key (field, wire))
    {
        if (field == 1 && r.expect (wire, 2))
        {
            v.name = r.text();
        }
        else if (field == 2 && r.expect (wire, 2))
        {
            // TypeProto { tensor_type = 1: { elem_type = 1, shape = 2: { dim = 1: { dim_value = 1, dim_param = 2 } } } }
            auto type = r.sub();

            while (! type.atEnd() && type.key (field, wire))
            {
                if (field != 1) { type.skip (wire); continue; }
                if (! type.expect (wire, 2)) break;
                auto tensor = type.sub();

                while (! tensor.atEnd() && tensor.key (field, wire))
                {
                    if (field == 1 && tensor.expect (wire, 0))
                        v.elementType = static_cast<int> (tensor.varint());
                    else if (field == 2 && tensor.expect (wire, 2))
                    {
                        // Set even when no dimension follows, so a declared scalar can be told
                        // from a value whose shape is not given.
                        v.hasShape = true;
                        auto shape = tensor.sub();

                        while (! shape.atEnd() && shape.key (field, wire))
                        {
                            if (field != 1) { shape.skip (wire); continue; }
                            if (! shape.expect (wire, 2)) break;
                            auto dim = shape.sub();
                            Dimension d;

                            while (! dim.atEnd() && dim.key (field, wire))
                            {
                                if (field == 1 && dim.expect (wire, 0))
                                    d.value = static_cast<std::int64_t> (dim.varint());
                                else if (field == 2 && dim.expect (wire, 2))
                                    d.symbol = dim.text();
                                else
                                    dim.skip (wire);
                            }

                            // A problem climbs one level at a time, from dim to shape, tensor,
                            // type, r and outer; a link left out would let a damaged model
                            // through.
                            if (dim.problem != nullptr) shape.failWith (dim.problem);
                            v.dims.push_back (d);

                            if (v.dims.size() > maxRank)
                                shape.failWith ("a value of too many dimensions");
                        }

                        if (shape.problem != nullptr) tensor.failWith (shape.problem);
                    }
                    else
                        tensor.skip (wire);
                }

                if (tensor.problem != nullptr) type.failWith (tensor.problem);
            }

            if (type.problem != nullptr) r.failWith (type.problem);
        }
        else
        {
            r.skip (wire);
        }
    }

    if (r.problem != nullptr)
        outer.failWith (r.problem);
}

void readGraph (Reader r, Reader& outer, Model& m)
{
    std::uint32_t field, wire;

    while (! r.atEnd() && r.key (field, wire))
    {
        switch (field)
        {
            case 1:
                if (r.expect (wire, 2))
                {
                    if (m.nodes.size() >= maxNodes) { r.failWith ("too many nodes"); break; }
                    m.nodes.emplace_back();
                    auto inner = r.sub();
                    readNode (inner, r, m.nodes.back());
                }
                break;
            case 5:
                if (r.expect (wire, 2))
                {
                    if (m.initializers.size() >= maxNodes) { r.failWith ("too many tensors"); break; }
                    Tensor t;
                    auto inner = r.sub();
                    readTensor (inner, r, t);
                    auto name = t.name;
                    // A repeated name replaces the earlier tensor, and unnamed tensors share the
                    // empty key.
                    m.initializers[name] = std::move (t);
                }
                break;
            case 11: case 12:
                if (r.expect (wire, 2))
                {
                    auto& list = field == 11 ? m.inputs : m.outputs;
                    if (list.size() >= maxNodes) { r.failWith ("too many graph inputs or outputs"); break; }
                    list.emplace_back();
                    auto inner = r.sub();
                    readValueInfo (inner, r, list.back());
                }
                break;
            default: r.skip (wire);
        }
    }

    if (r.problem != nullptr)
        outer.failWith (r.problem);
}
} // namespace

// Multiplies without checks: in a tensor accepted by readTensor() no dimension is negative and the
// product is at most maxTensorElements. No dimensions means a scalar, which counts as 1.
std::size_t Tensor::elementCount() const
{
    std::size_t n = 1;
    for (auto d : dims) n *= static_cast<std::size_t> (d);
    return n;
}

// The first of several equal names wins, and null means absent. The pointer goes into attributes
// and is good only while that vector is unchanged.
const Attribute* Node::attribute (const std::string& attributeName) const
{
    for (const auto& a : attributes)
        if (a.name == attributeName)
            return &a;

    return nullptr;
}

Expected<Model> Model::parse (const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0)
        return Error { "the model is empty" };

    Model model;
    Reader r { bytes, bytes + length };
    bool hasGraph = false;
    std::uint32_t field, wire;

    while (! r.atEnd() && r.key (field, wire))
    {
        switch (field)
        {
            case 1: if (r.expect (wire, 0)) model.irVersion = static_cast<std::int64_t> (r.varint()); break;
            case 7: if (r.expect (wire, 2)) { hasGraph = true; auto inner = r.sub(); readGraph (inner, r, model); } break;
            case 8:
                if (r.expect (wire, 2))
                {
                    auto inner = r.sub();
                    std::string domain;
                    std::int64_t version = 0;

                    while (! inner.atEnd() && inner.key (field, wire))
                    {
                        if (field == 1 && inner.expect (wire, 2)) domain = inner.text();
                        else if (field == 2 && inner.expect (wire, 0)) version = static_cast<std::int64_t> (inner.varint());
                        else inner.skip (wire);
                    }

                    if (inner.problem != nullptr) r.failWith (inner.problem);
                    // Operator sets of other domains are read and dropped; an empty domain and the
                    // written-out name both mean the default one.
                    if (domain.empty() || domain == "ai.onnx") model.opsetVersion = version;
                }
                break;
            default: r.skip (wire);
        }
    }

    if (r.problem != nullptr)
        return Error { std::string ("malformed model: ") + r.problem };

    // Unknown fields are skipped, so bytes that merely look like protobuf can get this far without
    // a graph.
    if (! hasGraph)
        return Error { "malformed model: it has no graph" };

    return model;
}

} // namespace denoiser::onnx
