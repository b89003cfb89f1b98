/*
 * Builds a model archive in memory: three ONNX networks are serialised byte by byte in protobuf
 * form, joined by a config text, laid out as a pax tar and gzip-compressed. A recipe sets the
 * sizes and weights, and the same recipe must go to the three networks and the config, because
 * their tensor widths have to agree. Inside a network builder, tensors, nodes, inputs and outputs
 * are appended to one growing graph message, which is wrapped into a model as the last step.
 * Weights come from a fixed integer sequence and timestamps are constants, so the clock has no
 * part in the result.
 */
#include "ModelMaker.h"
#include <zlib.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace denoiser::models
{
namespace
{
// The protobuf wire format, written.
struct Proto
{
    // The message so far, without a length of its own; the length is added when the message is
    // embedded in a parent.
    Bytes bytes;

    // Seven bits go out per byte, lowest first, with the top bit set while more follow. 300 is
    // written as 0xAC 0x02: its low seven bits are 44, plus 0x80, and then the remaining 2.
    void varint (std::uint64_t v)
    {
        while (v >= 0x80) { bytes.push_back (static_cast<std::uint8_t> (v | 0x80)); v >>= 7; }
        bytes.push_back (static_cast<std::uint8_t> (v));
    }

    // The wire type takes the low three bits, so field 5 with wire type 2 gives 5 * 8 + 2 = 42.
    void key (int field, int wire)          { varint (static_cast<std::uint64_t> (field) << 3 | static_cast<std::uint64_t> (wire)); }
    // A negative value is widened to 64 bits and takes ten bytes, which is how protobuf expects an
    // int64; the -1 in a Reshape shape depends on the same cast in packedInts.
    void integer (int field, std::int64_t v) { key (field, 0); varint (static_cast<std::uint64_t> (v)); }
    void fixedFloat (int field, float f)    { key (field, 5); std::uint8_t b[4]; std::memcpy (b, &f, 4); bytes.insert (bytes.end(), b, b + 4); }

    void data (int field, const void* p, std::size_t n)
    {
        key (field, 2);
        varint (n);
        auto* b = static_cast<const std::uint8_t*> (p);
        bytes.insert (bytes.end(), b, b + n);
    }

    void text (int field, const std::string& s)   { data (field, s.data(), s.size()); }
    // The child's bytes are copied behind their length, so a child must be complete before it is
    // added; later changes to it do not reach the parent.
    void message (int field, const Proto& m)      { data (field, m.bytes.data(), m.bytes.size()); }

    // Packed form: one key and one byte length, then the bare varints without a key for each
    // value.
    void packedInts (int field, const std::vector<std::int64_t>& values)
    {
        Proto inner;
        for (auto v : values) inner.varint (static_cast<std::uint64_t> (v));
        message (field, inner);
    }
};

// Markers for dimensions whose size is left open. They must stay negative, since value() tells a
// symbolic size from a fixed one by its sign.
constexpr std::int64_t S = -1;     // the time axis
constexpr std::int64_t C = -2;     // the channel axis

// Collects one ONNX graph. Tensors, nodes and graph inputs are tied together by their names alone,
// so a misspelt name shows up when the model is loaded, not here.
struct Graph
{
    Proto graph;
    int counter = 0;

    // The product of dims must equal the number of values, which is not checked here. Empty dims
    // make a scalar, whose product is 1. The floats are stored as they lie in memory, and ONNX raw
    // data is little-endian, so the host has to be little-endian too.
    void floatTensor (const std::string& name, const std::vector<std::int64_t>& dims, const std::vector<float>& values)
    {
        Proto t;
        for (auto d : dims) t.integer (1, d);
        t.integer (2, 1);
        t.text (8, name);
        t.data (9, values.data(), values.size() * 4);
        graph.message (5, t);
    }

    // Makes a one-dimensional int64 tensor (ONNX data type 7), whose single dimension is the
    // number of values.
    void intTensor (const std::string& name, const std::vector<std::int64_t>& values)
    {
        Proto t;
        t.integer (1, static_cast<std::int64_t> (values.size()));
        t.integer (2, 7);
        t.text (8, name);
        t.packedInts (7, values);
        graph.message (5, t);
    }

    // ONNX attribute type 2 is a single integer, taken from i; the other type used here, 7, is a
    // list of integers, taken from ints.
    struct Attr { std::string name; int type; std::int64_t i; std::vector<std::int64_t> ints; };

    // ONNX wants nodes in topological order, so a node must be added after the nodes that make its
    // inputs.
    void node (const std::string& op, const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
               const std::vector<Attr>& attrs = {})
    {
        Proto n;
        for (auto& i : inputs) n.text (1, i);
        for (auto& o : outputs) n.text (2, o);
        // The running counter keeps node names unique within the graph: the encoder starts with
        // Mul_0, Add_1, Conv_2.
        n.text (3, op + "_" + std::to_string (counter++));
        n.text (4, op);

        for (auto& a : attrs)
        {
            Proto p;
            p.text (1, a.name);

            if (a.type == 2) p.integer (3, a.i);
            else for (auto v : a.ints) p.integer (8, v);

            p.integer (20, a.type);
            n.message (5, p);
        }

        graph.message (1, n);
    }

    // Describes a float tensor at the graph's edge; field 11 lists it as a graph input and field
    // 12 as an output. The nesting is built from the inside out, because each message is copied
    // into its parent.
    void value (int field, const std::string& name, const std::vector<std::int64_t>& dims)
    {
        Proto shape;

        for (auto d : dims)
        {
            Proto dim;
            // A negative size is written as a name and other sizes as a number. C becomes "C" and
            // other negative values become "S".
            if (d < 0) dim.text (2, d == C ? "C" : "S"); else dim.integer (1, d);
            shape.message (1, dim);
        }

        Proto tensor;
        tensor.integer (1, 1);
        tensor.message (2, shape);
        Proto type;
        type.message (1, tensor);
        Proto info;
        info.text (1, name);
        info.message (2, type);
        graph.message (field, info);
    }

    void input (const std::string& name, const std::vector<std::int64_t>& dims)   { value (11, name, dims); }
    void output (const std::string& name, const std::vector<std::int64_t>& dims)  { value (12, name, dims); }

    // Call this last: the graph's bytes are copied into the model here, so nodes or tensors added
    // afterwards would be missing from the result.
    Bytes model (const std::string& name)
    {
        graph.text (2, name);
        Proto m;
        m.integer (1, 7);
        m.text (2, "tolva-make-denoiser-models");
        m.message (7, graph);
        Proto opset;
        opset.text (1, "");
        // The nodes are written for operator set 12. From set 13 on, Squeeze takes its axes as an
        // input instead of an attribute, so raising this number means rewriting those nodes.
        opset.integer (2, 12);
        m.message (8, opset);
        return m.bytes;
    }
};

// A fixed sequence of pseudo-random weights in [-1, 1] (no clock, no library
// generator: the archives come out the same byte for byte on every build).
std::vector<float> weights (std::size_t n, float scale, std::uint32_t seed)
{
    // The same n, scale and seed give the same values; a scale of 0 makes them all zero.
    std::vector<float> w (n);
    std::uint32_t x = seed * 2654435761u + 1;

    for (auto& v : w)
    {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on.
        x = x * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Divided by 2^23 they lie in [0, 2), so the result
        // before scaling lies in [-1, 1).
        v = scale * (static_cast<float> (x >> 8) / 8388608.0f - 1.0f);
    }

    return w;
}

// Band-to-bin spreading (each of the first nbDf bins takes its ERB band's gain)
// and pooling (each of `out` groups averages nbErb / out bands).
std::vector<float> spreading (const ModelRecipe& recipe)
{
    // The band layout of 48 kHz, 960 bins and two bins at least, as the engine makes it.
    std::vector<std::size_t> widths;
    {
        // Half of 48 kHz on the ERB scale, cut into nbErb equal steps; the 50 below is the bin
        // spacing in Hz, 48000 / 960.
        const float erbHigh = 9.265f * std::log1p (24000.0f / 228.84552f);
        const float step = erbHigh / static_cast<float> (recipe.nbErb);
        std::size_t prev = 0;
        int over = 0;

        for (std::size_t i = 1; i <= recipe.nbErb; ++i)
        {
            const float f = 228.84552f * (std::exp (static_cast<float> (i) * step / 9.265f) - 1.0f);
            const auto fb = static_cast<std::size_t> (std::round (f / 50.0f));
            // Bins that earlier bands took beyond their share are subtracted here. With 32 bands
            // the first edge is near 35.9 Hz, bin 1, so n = 1: the band is widened to 2 and over
            // becomes 1. The second edge is bin 2, giving n = 2 - 1 - 1 = 0, so it also gets 2
            // bins and over becomes 2.
            const int n = static_cast<int> (fb) - static_cast<int> (prev) - over;
            widths.push_back (static_cast<std::size_t> (n > 2 ? n : 2));
            over = n < 2 ? 2 - n : 0;
            prev = fb;
        }
    }

    // Rows are bands and columns are bins. Each column ends up with a single 1, so multiplying
    // gains by this matrix hands a bin its band's gain unchanged.
    std::vector<float> m (recipe.nbErb * recipe.nbDf, 0.0f);
    std::size_t bin = 0;

    for (std::size_t b = 0; b < recipe.nbErb; ++b)
        for (std::size_t i = 0; i < widths[b] && bin < recipe.nbDf; ++i, ++bin)
            m[b * recipe.nbDf + bin] = 1.0f;

    // Bins left when the bands run out go to the last band; otherwise their gain would be 0.
    for (; bin < recipe.nbDf; ++bin)
        m[(recipe.nbErb - 1) * recipe.nbDf + bin] = 1.0f;

    return m;
}

// For 32 bands and 8 outputs the group is 4, so bands 0 to 3 feed column 0 with weight 0.25 each.
// bands must be a multiple of out for the columns to be true averages, and out must not exceed
// bands, or group would be 0.
std::vector<float> pooling (std::size_t bands, std::size_t out)
{
    std::vector<float> m (bands * out, 0.0f);
    const auto group = bands / out;

    for (std::size_t b = 0; b < bands; ++b)
        m[b * out + std::min (b / group, out - 1)] = 1.0f / static_cast<float> (group);

    return m;
}

// Dimension lists are brace-initialised as int64, where an implicit conversion from size_t would
// be a narrowing error.
std::int64_t i64 (std::size_t v)   { return static_cast<std::int64_t> (v); }
} // namespace

// nbErb should be a multiple of 4, since the bands are pooled to a half and a quarter and the
// embedding width is nbErb * convCh / 4.
Bytes makeEncoder (const ModelRecipe& recipe)
{
    Graph g;
    const auto e = i64 (recipe.nbErb), d = i64 (recipe.nbDf), ch = i64 (recipe.convCh), h = i64 (recipe.gruHidden);
    g.input ("feat_erb", { C, 1, S, e });
    g.input ("feat_spec", { C, 2, S, d });

    g.floatTensor ("gate_scale", {}, { recipe.gateScale });
    g.floatTensor ("gate_offset", {}, { recipe.gateOffset });
    // Multiplying a [C, 1, S, n] tensor by this one broadcasts it to convCh identical channels.
    g.floatTensor ("channels_ones", { 1, ch, 1, 1 }, std::vector<float> (recipe.convCh, 1.0f));
    g.floatTensor ("pool_half", { e, e / 2 }, pooling (recipe.nbErb, recipe.nbErb / 2));
    g.floatTensor ("pool_quarter", { e, e / 4 }, pooling (recipe.nbErb, recipe.nbErb / 4));
    g.floatTensor ("spread", { e, d }, spreading (recipe));
    // In a Reshape, 0 copies the input's size on that axis and -1 is worked out from the rest.
    // With 32 bands and 64 channels the last size is 512.
    g.intTensor ("emb_shape", { 0, -1, e * ch / 4 });

    g.node ("Mul", { "feat_erb", "gate_scale" }, { "gate_in" });
    g.node ("Add", { "gate_in", "gate_offset" }, { "gate_now" });
    // A causal convolution over two frames smooths the gate's level in time.
    g.floatTensor ("gate_smooth", { 1, 1, 2, 1 }, { recipe.gateSmoothing, 1.0f - recipe.gateSmoothing });
    // One row of zeros is padded before the first frame and none after the last, so the frame
    // count stays the same and no later frame is read. With a smoothing of 0.25 and a steady level
    // of 4, the first frame gives 0.25 * 0 + 0.75 * 4 = 3 and the next gives 4.
    g.node ("Conv", { "gate_now", "gate_smooth" }, { "gate_pre" }, { { "pads", 7, 0, { 1, 0, 0, 0 } } });
    g.node ("Sigmoid", { "gate_pre" }, { "gate" });
    g.node ("Mul", { "gate", "channels_ones" }, { "e0" });
    g.node ("MatMul", { "gate", "pool_half" }, { "gate_half" });
    g.node ("Mul", { "gate_half", "channels_ones" }, { "e1" });
    g.node ("MatMul", { "gate", "pool_quarter" }, { "gate_quarter" });
    g.node ("Mul", { "gate_quarter", "channels_ones" }, { "e2" });
    g.node ("Mul", { "gate_quarter", "channels_ones" }, { "e3" });
    g.node ("Reshape", { "e2", "emb_shape" }, { "emb" });
    g.node ("MatMul", { "gate", "spread" }, { "gate_bins" });
    g.node ("Mul", { "gate_bins", "channels_ones" }, { "c0" });

    // The SNR estimate: a GRU over the frames' features.
    g.floatTensor ("gru_w", { 1, 3 * h, e }, weights (recipe.gruHidden * 3 * recipe.nbErb, recipe.gruWeightScale, 1));
    // The factor 3 covers the GRU's update, reset and hidden parts; the bias has 6 because input
    // and recurrent biases are stored separately. Different seeds keep the three tensors from
    // repeating one sequence.
    g.floatTensor ("gru_r", { 1, 3 * h, h }, weights (recipe.gruHidden * 3 * recipe.gruHidden, recipe.gruWeightScale, 2));
    g.floatTensor ("gru_b", { 1, 6 * h }, weights (recipe.gruHidden * 6, recipe.gruWeightScale * 0.5f, 3));
    g.floatTensor ("lsnr_w", { h, 1 }, std::vector<float> (recipe.gruHidden, recipe.lsnrReadout));
    g.floatTensor ("lsnr_b", { 1 }, { recipe.lsnrOffset });
    // ONNX's GRU takes [time, batch, features], so the single channel axis is dropped and the
    // first two axes are swapped. After the GRU the direction axis is dropped and the swap undone,
    // giving [C, S, hidden] for the read-out.
    g.node ("Squeeze", { "feat_erb" }, { "feat_seq_major" }, { { "axes", 7, 0, { 1 } } });
    g.node ("Transpose", { "feat_seq_major" }, { "gru_x" }, { { "perm", 7, 0, { 1, 0, 2 } } });
    g.node ("GRU", { "gru_x", "gru_w", "gru_r", "gru_b" }, { "gru_y", "" }, { { "hidden_size", 2, h, {} } });
    g.node ("Squeeze", { "gru_y" }, { "gru_y3" }, { { "axes", 7, 0, { 1 } } });
    g.node ("Transpose", { "gru_y3" }, { "gru_out" }, { { "perm", 7, 0, { 1, 0, 2 } } });
    g.node ("MatMul", { "gru_out", "lsnr_w" }, { "lsnr_raw" });
    g.node ("Add", { "lsnr_raw", "lsnr_b" }, { "lsnr" });

    g.output ("e0", { C, ch, S, e });
    g.output ("e1", { C, ch, S, e / 2 });
    g.output ("e2", { C, ch, S, e / 4 });
    g.output ("e3", { C, ch, S, e / 4 });
    g.output ("emb", { C, S, e * ch / 4 });
    g.output ("c0", { C, ch, S, d });
    g.output ("lsnr", { C, S, 1 });
    return g.model ("encoder");
}

Bytes makeErbDecoder (const ModelRecipe& recipe)
{
    Graph g;
    const auto e = i64 (recipe.nbErb), ch = i64 (recipe.convCh);
    g.input ("emb", { C, S, e * ch / 4 });
    g.input ("e3", { C, ch, S, e / 4 });
    g.input ("e2", { C, ch, S, e / 4 });
    g.input ("e1", { C, ch, S, e / 2 });
    g.input ("e0", { C, ch, S, e });
    g.floatTensor ("channel_mean", { ch, 1 }, std::vector<float> (recipe.convCh, 1.0f / static_cast<float> (recipe.convCh)));
    // MatMul works on the last axis, so channels are moved there, averaged to width 1, and that
    // axis is moved back to second place as the mask's single channel.
    g.node ("Transpose", { "e0" }, { "e0_t" }, { { "perm", 7, 0, { 0, 2, 3, 1 } } });
    g.node ("MatMul", { "e0_t", "channel_mean" }, { "m_t" });
    g.node ("Transpose", { "m_t" }, { "m" }, { { "perm", 7, 0, { 0, 3, 1, 2 } } });
    g.output ("m", { C, 1, S, e });
    return g.model ("erb_decoder");
}

Bytes makeDfDecoder (const ModelRecipe& recipe)
{
    Graph g;
    const auto e = i64 (recipe.nbErb), d = i64 (recipe.nbDf), ch = i64 (recipe.convCh), o = i64 (recipe.dfOrder);
    g.input ("emb", { C, S, e * ch / 4 });
    g.input ("c0", { C, ch, S, d });
    std::vector<float> taps (recipe.convCh * recipe.dfOrder * 2, 0.0f);
    // A tap beyond the filter's order falls back to the last one, which keeps the write below
    // inside the array.
    const auto target = std::min (recipe.dfTap, recipe.dfOrder - 1);

    // Columns alternate real and imaginary parts, so tap k's real part is column 2k. With order 5
    // and tap 2, each channel has 1/convCh in column 4 of 10, and the sum over channels is their
    // mean.
    for (std::size_t c = 0; c < recipe.convCh; ++c)
        taps[c * recipe.dfOrder * 2 + target * 2] = 1.0f / static_cast<float> (recipe.convCh);

    g.floatTensor ("taps", { ch, 2 * o }, taps);
    g.node ("Transpose", { "c0" }, { "c0_t" }, { { "perm", 7, 0, { 0, 2, 3, 1 } } });
    g.node ("MatMul", { "c0_t", "taps" }, { "coefs" });
    g.output ("coefs", { C, S, d, 2 * o });

    if (recipe.extraDfOutput)
    {
        // Each frame gives 0.01 times the sum of the embedding: with 512 values at 1, that is
        // 5.12.
        g.floatTensor ("w235", { e * ch / 4, 1 }, std::vector<float> (recipe.nbErb * recipe.convCh / 4, 0.01f));
        g.node ("MatMul", { "emb", "w235" }, { "235" });
        g.output ("235", { -1, -1, 1 });
    }

    return g.model ("df_decoder");
}

std::string makeConfig (const ModelRecipe& recipe, bool crlf)
{
    const std::string nl = crlf ? "\r\n" : "\n";
    std::string t;
    t += "[train]" + nl + "model = mervotane3" + nl + "device = " + nl + "batch_size = 32" + nl + "max_epochs = 40" + nl + nl;
    // The rate, the FFT size and the minimum of two bins per band are fixed here and also built
    // into spreading(); change them together, or the band layouts will disagree.
    t += "[df]" + nl + "sr = 48000" + nl + "fft_size = 960" + nl + "hop_size = 480" + nl;
    t += "nb_erb = " + std::to_string (recipe.nbErb) + nl + "nb_df = " + std::to_string (recipe.nbDf) + nl;
    t += "min_nb_erb_freqs = 2" + nl + "norm_tau = 1" + nl + "lsnr_max = 35" + nl + "lsnr_min = -15" + nl;
    t += "df_order = " + std::to_string (recipe.dfOrder) + nl + "df_lookahead = 2" + nl + nl;
    t += "[mervotane]" + nl + "conv_lookahead = 2" + nl + "conv_ch = " + std::to_string (recipe.convCh) + nl;
    t += "emb_hidden_dim = 256" + nl + "gru_type = squeeze" + nl + nl;
    t += "[optim]" + nl + "lr = 0.0005" + nl;
    return t;
}

namespace
{
// Writes width - 1 zero-padded octal digits and a closing NUL: 0644 in a width of 8 becomes
// "0000644". The value must fit those digits, which for the 12-byte size field means below 8 GiB.
void octalField (std::uint8_t* header, std::size_t offset, std::size_t width, std::uint64_t value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%0*llo", static_cast<int> (width - 1), static_cast<unsigned long long> (value));
    std::memcpy (header + offset, text, width - 1);
    header[offset + width - 1] = 0;
}

void addEntry (Bytes& tar, const std::string& name, char type, const Bytes& content)
{
    std::uint8_t header[512] = {};
    // A longer name is cut to its first 100 bytes; makeTar puts the full path in the pax header in
    // that case.
    std::memcpy (header, name.data(), std::min<std::size_t> (name.size(), 100));
    octalField (header, 100, 8, 0644);
    octalField (header, 108, 8, 0);
    octalField (header, 116, 8, 0);
    octalField (header, 124, 12, content.size());
    octalField (header, 136, 12, 0);
    // The checksum is defined over the header with its own field filled with spaces, so this must
    // come before the sum, and the other fields must be set by then.
    std::memset (header + 148, ' ', 8);
    header[156] = static_cast<std::uint8_t> (type);
    // The literal is split because "\000" would be read as one octal escape, losing the two
    // version digits.
    std::memcpy (header + 257, "ustar\0" "00", 8);
    unsigned sum = 0;

    for (auto b : header)
        sum += b;

    char check[8];
    // The sum is at most 512 * 255 = 130560, octal 377000, so six digits suffice. They are stored
    // with their NUL, followed by a space.
    std::snprintf (check, sizeof (check), "%06o", sum);
    std::memcpy (header + 148, check, 7);
    header[155] = ' ';

    tar.insert (tar.end(), header, header + 512);
    tar.insert (tar.end(), content.begin(), content.end());
    // Content is padded with zeros to the next 512-byte block: 700 bytes take 1024, while empty
    // content adds nothing.
    tar.resize ((tar.size() + 511) / 512 * 512, 0);
}

std::string paxRecord (const std::string& key, const std::string& value)
{
    const auto body = " " + key + "=" + value + "\n";
    auto length = body.size() + 1;

    // The length at the front counts its own digits. For the mtime record the body is 20 bytes:
    // the search starts at 21, which fails as 2 + 20 = 22, and stops at 22.
    while (std::to_string (length).size() + body.size() != length)
        ++length;

    return std::to_string (length) + body;
}
} // namespace

Bytes makeTar (const std::vector<TarMember>& members)
{
    Bytes tar;

    for (const auto& member : members)
    {
        auto records = paxRecord ("mtime", "1700000000.0");

        if (member.path.size() > 100)
            records += paxRecord ("path", member.path);

        const auto slash = member.path.find_last_of ('/');
        const auto base = slash == std::string::npos ? member.path : member.path.substr (slash + 1);
        // The 'x' entry applies to the entry right after it, so these two calls must stay in this
        // order.
        addEntry (tar, "PaxHeaders/" + base, 'x', Bytes (records.begin(), records.end()));
        addEntry (tar, member.path, '0', member.content);
    }

    // Two zero blocks mark the end of a tar.
    tar.resize (tar.size() + 1024, 0);
    return tar;
}

Bytes gzip (const Bytes& data, const std::string& name)
{
    z_stream stream {};

    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2 (&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error ("deflate did not start");

    gz_header header {};
    // zlib keeps pointers to the header and the name and reads them during deflate, so both must
    // outlive that call; the name has to end in a zero byte.
    std::vector<char> nameText (name.begin(), name.end());
    nameText.push_back (0);
    header.name = reinterpret_cast<Bytef*> (nameText.data());
    header.os = 3;
    // Must come after deflateInit2 and before the first deflate. The header's time stays 0 from
    // its initialisation.
    deflateSetHeader (&stream, &header);

    // The whole stream is written by one Z_FINISH call, so the buffer must hold the worst case,
    // with extra room for the name and the header.
    Bytes out (deflateBound (&stream, static_cast<uLong> (data.size())) + name.size() + 64);
    stream.next_in = const_cast<Bytef*> (data.data());
    stream.avail_in = static_cast<uInt> (data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt> (out.size());

    if (deflate (&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error ("deflate did not finish");

    // Cuts the buffer from its worst-case size to the bytes actually written.
    out.resize (stream.total_out);
    deflateEnd (&stream);
    return out;
}

// folder is put in front of the file names as it stands, so it must bring its own trailing slash.
// An empty version leaves version.txt out.
std::vector<TarMember> archiveMembers (const ModelRecipe& recipe, const std::string& folder, bool crlf,
                                       const std::string& version)
{
    const auto config = makeConfig (recipe, crlf);
    std::vector<TarMember> members {
        { folder + "enc.onnx", makeEncoder (recipe) },
        { folder + "erb_dec.onnx", makeErbDecoder (recipe) },
        { folder + "df_dec.onnx", makeDfDecoder (recipe) },
        { folder + "config.ini", Bytes (config.begin(), config.end()) } };

    if (! version.empty())
        members.push_back ({ folder + "version.txt", Bytes (version.begin(), version.end()) });

    return members;
}

Bytes defaultArchive()
{
    // Fields not set here keep the recipe's defaults, and those make this the identity model: a
    // gate scale of 0, an offset of 30 and GRU weights of 0.
    ModelRecipe recipe;
    recipe.nbDf = 96;
    recipe.extraDfOutput = true;
    return gzip (makeTar (archiveMembers (recipe, "Mervotane3_onnx/", false, "")), "Mervotane3_onnx.tar");
}

} // namespace denoiser::models
