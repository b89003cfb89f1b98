// The streaming network runtime: ONNX read from damaged bytes, the operators
// against their definitions, and the recurrent state that carries from run to run.

#include "denoiser/Network.h"
#include "DenoiserTesting.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace denoiser::onnx;
using denoisertesting::Bytes;

namespace
{
// The number of values has to equal the product of dims, which is not checked here. The element
// type stays at the struct's default; the int64 tensor of the reshape test has to set its own.
Tensor floats (const std::string& name, std::vector<std::int64_t> dims, std::vector<float> values)
{
    Tensor t;
    t.name = name;
    t.dims = std::move (dims);
    t.floats = std::move (values);
    return t;
}

// Type 7 is INTS in ONNX's list of attribute types, so the values go into the ints field. Type and
// field have to agree.
Attribute ints (const std::string& name, std::vector<std::int64_t> values)
{
    Attribute a;
    a.name = name;
    a.type = 7;
    a.ints = std::move (values);
    return a;
}

// Type 2 is INT, a single number kept in the field i.
Attribute integer (const std::string& name, std::int64_t value)
{
    Attribute a;
    a.name = name;
    a.type = 2;
    a.i = value;
    return a;
}

// Element type 1 is float. Only the rank is fixed: the extents stay unset, so the shape given at
// preparation supplies them, unless a test writes a value into dims to provoke a contradiction.
ValueInfo input (const std::string& name, std::size_t rank)
{
    ValueInfo v;
    v.name = name;
    v.elementType = 1;
    v.hasShape = true;
    v.dims.resize (rank);
    return v;
}

// A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller therefore has to check for nullptr before it goes on.
std::shared_ptr<const PreparedNetwork> prepareOrFail (const Model& m, const std::vector<InputDeclaration>& in,
                                                      const std::vector<std::string>& out)
{
    auto p = PreparedNetwork::prepare (m, in, out);
    EXPECT_TRUE (p.ok()) << p.error().message;
    return p.ok() ? p.value() : nullptr;
}

// The ONNX GRU (gates z, r, h; linear_before_reset 0) written out for one step.
std::vector<float> gruStep (const std::vector<float>& x, const std::vector<float>& h, const std::vector<float>& w,
                            const std::vector<float>& r, const std::vector<float>& b, std::size_t hidden)
{
    const auto in = x.size();
    // The sum is kept in double, so the reference adds little rounding of its own to the
    // comparison with the runtime's floats.
    auto dot = [] (const float* row, const float* v, std::size_t n) { double s = 0; for (std::size_t i = 0; i < n; ++i) s += row[i] * v[i]; return s; };
    auto sig = [] (double v) { return 1.0 / (1.0 + std::exp (-v)); };
    // rr is the reset gate, since r already names the recurrent weights. next is separate from h
    // because every unit has to see the old state.
    std::vector<float> z (hidden), rr (hidden), next (hidden);

    for (std::size_t j = 0; j < hidden; ++j)
    {
        // The rows of w and r are stacked by gate, z first. b holds six blocks of hidden values:
        // three for the input side, then three for the recurrent side. With hidden = 4, unit 1 of
        // z uses b[1] and b[13].
        z[j] = static_cast<float> (sig (dot (&w[j * in], x.data(), in) + dot (&r[j * hidden], h.data(), hidden) + b[j] + b[3 * hidden + j]));
        // The reset gate is the second block, so its rows start at hidden and its biases at hidden
        // and 4 * hidden.
        rr[j] = static_cast<float> (sig (dot (&w[(hidden + j) * in], x.data(), in) + dot (&r[(hidden + j) * hidden], h.data(), hidden) + b[hidden + j] + b[4 * hidden + j]));
    }

    std::vector<float> reset (hidden);
    // With linear_before_reset 0 the gate scales the old state before the recurrent weights are
    // applied. Scaling the product afterwards would be the other variant and give different
    // numbers.
    for (std::size_t j = 0; j < hidden; ++j) reset[j] = rr[j] * h[j];

    for (std::size_t j = 0; j < hidden; ++j)
    {
        // The candidate uses the third block of rows and the gated state. With hidden = 4 its
        // biases start at b[8] and b[20].
        const double candidate = std::tanh (dot (&w[(2 * hidden + j) * in], x.data(), in) + dot (&r[(2 * hidden + j) * hidden], reset.data(), hidden)
                                            + b[2 * hidden + j] + b[5 * hidden + j]);
        // z weighs the old state, not the candidate: at z = 1 the unit keeps h unchanged, at z = 0
        // it takes the candidate whole.
        next[j] = static_cast<float> ((1.0 - z[j]) * candidate + z[j] * h[j]);
    }

    return next;
}

// A linear congruential generator whose unsigned arithmetic wraps by definition, so a seed gives
// the same values on every platform. The upper 24 bits fit a float exactly and map to [-1, 1): 0
// becomes -1 and 8388608 becomes 0.
std::vector<float> pseudoRandom (std::size_t n, std::uint32_t seed)
{
    std::vector<float> v (n);
    for (auto& x : v) { seed = seed * 1664525u + 1013904223u; x = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f; }
    return v;
}

// One GRU node with fixed pseudo-random weights. The leading 1 in the weight shapes is the number
// of directions. For in = 5 and hidden = 4, w is 1 x 12 x 5, r is 1 x 12 x 4 and b is 1 x 24. The
// refusal test below starts from this same model and spoils one thing at a time.
Model gruModel (std::size_t in, std::size_t hidden)
{
    Model m;
    m.opsetVersion = 12;
    m.inputs.push_back (input ("x", 3));
    m.initializers["w"] = floats ("w", { 1, static_cast<std::int64_t> (3 * hidden), static_cast<std::int64_t> (in) }, pseudoRandom (3 * hidden * in, 1));
    m.initializers["r"] = floats ("r", { 1, static_cast<std::int64_t> (3 * hidden), static_cast<std::int64_t> (hidden) }, pseudoRandom (3 * hidden * hidden, 2));
    m.initializers["b"] = floats ("b", { 1, static_cast<std::int64_t> (6 * hidden) }, pseudoRandom (6 * hidden, 3));
    // No initial state is wired in, so ONNX's default of zeros applies to the first run, and later
    // runs depend on what the runtime has kept.
    m.nodes.push_back ({ "GRU", "gru", "", { "x", "w", "r", "b" }, { "y", "y_h" }, { integer ("hidden_size", static_cast<std::int64_t> (hidden)) } });
    return m;
}
} // namespace

TEST (Network, AGruKeepsItsStateFromRunToRunAsTheDefinitionSays)
{
    const std::size_t in = 5, hidden = 4;
    const auto model = gruModel (in, hidden);
    // timeAxis marks the dimension that is streamed: each run receives one frame along it, here
    // five floats.
    auto net = prepareOrFail (model, { { "x", { timeAxis, 1, static_cast<std::int64_t> (in) } } }, { "y", "y_h" });
    ASSERT_NE (net, nullptr);
    // The axes of y are time, direction, batch and hidden. The streamed axis counts as 1 because
    // one run yields one frame.
    EXPECT_EQ (net->outputShape (0), (std::vector<std::int64_t> { 1, 1, 1, 4 }));
    NetworkRun run (net);
    // The reference starts from zeros like a new run, and its state is fed back by hand in the
    // loop.
    std::vector<float> h (hidden, 0.0f);
    const auto& w = model.initializers.at ("w").floats;
    const auto& r = model.initializers.at ("r").floats;
    const auto& b = model.initializers.at ("b").floats;

    for (int frame = 0; frame < 20; ++frame)
    {
        // Each frame has a seed of its own, so a state that failed to advance would soon show as a
        // difference.
        const auto x = pseudoRandom (in, 100 + static_cast<std::uint32_t> (frame));
        const float* inputs[] = { x.data() };
        // A null return means success. ASSERT stops here because the outputs would mean nothing
        // after a failed run.
        ASSERT_EQ (run.run (inputs), nullptr);
        h = gruStep (x, h, w, r, b, hidden);

        for (std::size_t j = 0; j < hidden; ++j)
        {
            // With a single time step the whole sequence y and the last state y_h hold the same
            // numbers, so both are compared with h.
            ASSERT_NEAR (run.output (0)[j], h[j], 1e-5f) << frame;
            ASSERT_NEAR (run.output (1)[j], h[j], 1e-5f) << frame;
        }
    }

    // A copy continues exactly where its source stands; a reset starts again.
    NetworkRun copy = run;
    NetworkRun fresh (net);
    const auto x = pseudoRandom (in, 999);
    const float* inputs[] = { x.data() };
    // The source runs before its copy on purpose: if the two shared their state, this step would
    // advance it and the copy would give another result.
    run.run (inputs);
    copy.run (inputs);
    fresh.run (inputs);

    // Exact equality is meant: the same state, input and arithmetic have to give the same bits.
    for (std::size_t j = 0; j < hidden; ++j)
        EXPECT_EQ (copy.output (0)[j], run.output (0)[j]);

    // The same input on a zero state has to differ, otherwise the checks around it could pass with
    // no state carried at all.
    EXPECT_NE (fresh.output (0)[0], run.output (0)[0]);
    // After the reset the same frame has to match the first frame of the new run bit for bit, so
    // nothing of the 21 earlier frames may remain.
    run.reset();
    run.run (inputs);
    EXPECT_EQ (run.output (0)[0], fresh.output (0)[0]);
}

TEST (Network, ACausalConvolutionStreamsOverTheTimeAxisAsOverTheWholeSequence)
{
    // kernel (3 out, 2 in, 3 frames, 3 bins), time dilation 2, width padding 1
    // and stride 2: the padding in front of the time axis is (3 - 1) x 2 frames.
    const std::size_t cin = 2, cout = 3, kt = 3, kw = 3, width = 7, dilation = 2, frames = 12;
    Model m;
    m.opsetVersion = 12;
    m.inputs.push_back (input ("x", 4));
    // Both vectors are kept outside the model too, because the reference sum below reads them
    // directly.
    const auto w = pseudoRandom (cout * cin * kt * kw, 11);
    const auto b = pseudoRandom (cout, 12);
    m.initializers["w"] = floats ("w", { 3, 2, 3, 3 }, w);
    m.initializers["b"] = floats ("b", { 3 }, b);
    // The order of pads is time front, width front, time behind, width behind. They stand first in
    // the attribute list, and the end of this test replaces them by that index.
    m.nodes.push_back ({ "Conv", "", "", { "x", "w", "b" }, { "y" },
                         { ints ("pads", { 4, 1, 0, 1 }), ints ("dilations", { 2, 1 }), ints ("strides", { 1, 2 }) } });
    auto net = prepareOrFail (m, { { "x", { 1, 2, timeAxis, 7 } } }, { "y" });
    ASSERT_NE (net, nullptr);
    // (7 + 2 - 3) / 2 + 1 = 4 output bins.
    const std::size_t outWidth = (width + 2 - kw) / 2 + 1;
    EXPECT_EQ (net->outputShape (0), (std::vector<std::int64_t> { 1, 3, 1, static_cast<std::int64_t> (outWidth) }));

    // The whole sequence is kept so the reference can look back at earlier frames, while the run
    // is handed only the current one and has to remember the rest.
    std::vector<std::vector<float>> x;
    for (std::size_t t = 0; t < frames; ++t) x.push_back (pseudoRandom (cin * width, 50 + static_cast<std::uint32_t> (t)));

    NetworkRun run (net);

    for (std::size_t t = 0; t < frames; ++t)
    {
        const float* inputs[] = { x[t].data() };
        ASSERT_EQ (run.run (inputs), nullptr);

        for (std::size_t o = 0; o < cout; ++o)
            for (std::size_t v = 0; v < outWidth; ++v)
            {
                // The definition is evaluated anew for each output value: the bias, then one
                // product for each input channel, kernel frame and kernel bin.
                double sum = b[o];

                for (std::size_t c = 0; c < cin; ++c)
                    for (std::size_t j = 0; j < kt; ++j)
                        for (std::size_t k = 0; k < kw; ++k)
                        {
                            // The last kernel frame falls on the current frame and the first one
                            // on t - 4. The type is signed because early frames reach before the
                            // start: at t = 1 and j = 0 this is -3.
                            const auto frame = static_cast<long> (t) - static_cast<long> ((kt - 1 - j) * dilation);
                            // Stride 2 and one bin of front padding: v = 0, k = 0 gives -1 and v =
                            // 3, k = 2 gives 7, both just outside the seven bins.
                            const auto pos = static_cast<long> (v * 2 + k) - 1;

                            // Positions outside the data count as zero, in width and before the
                            // first frame alike. A new run therefore has to behave as if silence
                            // came before it.
                            if (frame >= 0 && pos >= 0 && pos < static_cast<long> (width))
                                sum += w[((o * cin + c) * kt + j) * kw + k] * x[static_cast<std::size_t> (frame)][c * width + static_cast<std::size_t> (pos)];
                        }

                ASSERT_NEAR (run.output (0)[o * outWidth + v], sum, 1e-5) << t << " " << o << " " << v;
            }
    }

    // Padding behind the frame would need frames not yet there.
    m.nodes[0].attributes[0] = ints ("pads", { 2, 1, 2, 1 });
    // The total time padding is still four frames, but two of them now lie behind, so only their
    // placement can be the reason for the refusal.
    EXPECT_FALSE (PreparedNetwork::prepare (m, { { "x", { 1, 2, timeAxis, 7 } } }, { "y" }).ok());
}

TEST (Network, AGroupedConvolutionWithWidthDilationFollowsItsDefinition)
{
    // Two groups (4 in, 4 out: each output sees the two inputs of its group),
    // kernel 2 frames x 2 bins, bins dilated by 2, width padding 2 in front and
    // 1 behind, over a batch of 2.
    const std::size_t batch = 2, cin = 4, cout = 4, groups = 2, kt = 2, kw = 2, width = 6, frames = 6;
    // Both come to 2: outputs 0 and 1 read inputs 0 and 1, outputs 2 and 3 read inputs 2 and 3.
    const std::size_t perIn = cin / groups, perOut = cout / groups;
    // Two taps dilated by 2 span three bins, so 6 + 3 - 3 + 1 = 7 output bins.
    const std::size_t outWidth = width + 3 - ((kw - 1) * 2 + 1) + 1;
    Model m;
    m.opsetVersion = 12;
    m.inputs.push_back (input ("x", 4));
    const auto w = pseudoRandom (cout * perIn * kt * kw, 21);
    const auto b = pseudoRandom (cout, 22);
    // The second extent is the number of inputs in a group, 2, not the four channels of x.
    m.initializers["w"] = floats ("w", { 4, 2, 2, 2 }, w);
    m.initializers["b"] = floats ("b", { 4 }, b);
    // One frame of padding in front is (2 - 1) x 1, just what a causal kernel of two frames needs.
    m.nodes.push_back ({ "Conv", "", "", { "x", "w", "b" }, { "y" },
                         { ints ("pads", { 1, 2, 0, 1 }), ints ("dilations", { 1, 2 }), ints ("strides", { 1, 1 }),
                           integer ("group", 2) } });
    auto net = prepareOrFail (m, { { "x", { 2, 4, timeAxis, 6 } } }, { "y" });
    ASSERT_NE (net, nullptr);
    EXPECT_EQ (net->outputShape (0), (std::vector<std::int64_t> { 2, 4, 1, static_cast<std::int64_t> (outWidth) }));

    std::vector<std::vector<float>> x;
    // A frame holds both batch entries one after the other, 2 x 4 x 6 = 48 values. The remembered
    // frames have to be kept apart by entry, or the second would pick up the first one's past.
    for (std::size_t t = 0; t < frames; ++t) x.push_back (pseudoRandom (batch * cin * width, 70 + static_cast<std::uint32_t> (t)));
    NetworkRun run (net);

    for (std::size_t t = 0; t < frames; ++t)
    {
        const float* inputs[] = { x[t].data() };
        ASSERT_EQ (run.run (inputs), nullptr);

        for (std::size_t n = 0; n < batch; ++n)
            for (std::size_t o = 0; o < cout; ++o)
                for (std::size_t v = 0; v < outWidth; ++v)
                {
                    double sum = b[o];
                    // Integer division picks the group: output 3 gives 3 / 2 = 1.
                    const auto g = o / perOut;

                    for (std::size_t c = 0; c < perIn; ++c)
                        for (std::size_t j = 0; j < kt; ++j)
                            for (std::size_t k = 0; k < kw; ++k)
                            {
                                const auto frame = static_cast<long> (t) - static_cast<long> (kt - 1 - j);
                                // The dilation multiplies the tap and the front padding is taken
                                // off: v = 0, k = 0 gives -2, and v = 6, k = 1 gives 6, one past
                                // the last bin.
                                const auto pos = static_cast<long> (v + k * 2) - 2;

                                // The input channel is counted from the start of the group: for o
                                // = 3 and c = 1 it is 1 * 2 + 1 = 3. The weight index uses c
                                // alone, since a kernel holds only its own group's inputs.
                                if (frame >= 0 && pos >= 0 && pos < static_cast<long> (width))
                                    sum += w[((o * perIn + c) * kt + j) * kw + k]
                                         * x[static_cast<std::size_t> (frame)][(n * cin + g * perIn + c) * width + static_cast<std::size_t> (pos)];
                            }

                    ASSERT_NEAR (run.output (0)[(n * cout + o) * outWidth + v], sum, 1e-5) << t << " " << n << " " << o << " " << v;
                }
    }
}

TEST (Network, BroadcastingTransposeMatMulAndReductionsFollowTheirDefinitions)
{
    Model m;
    m.opsetVersion = 12;
    m.inputs.push_back (input ("a", 3));
    m.initializers["row"] = floats ("row", { 1, 1, 3 }, { 10, 20, 30 });
    // Shapes are aligned from the right, so this column meets the middle axis of (2, 2, 3) and
    // flips the sign of its second row.
    m.initializers["col"] = floats ("col", { 2, 1 }, { 1, -1 });
    m.initializers["mat"] = floats ("mat", { 2, 2 }, { 1, 2, 3, 4 });
    m.nodes.push_back ({ "Add", "", "", { "a", "row" }, { "sum" }, {} });                          // (2, 2, 3) + (1, 1, 3)
    m.nodes.push_back ({ "Mul", "", "", { "sum", "col" }, { "scaled" }, {} });                     // * (2, 1)
    m.nodes.push_back ({ "Transpose", "", "", { "scaled" }, { "t" }, { ints ("perm", { 0, 2, 1 }) } });   // (2, 3, 2)
    m.nodes.push_back ({ "MatMul", "", "", { "t", "mat" }, { "p" }, {} });                         // (2, 3, 2)
    m.nodes.push_back ({ "ReduceSum", "", "", { "p" }, { "s0" }, { ints ("axes", { 0 }), integer ("keepdims", 1) } });
    // keepdims 0 drops the reduced axis, leaving (2, 2), whereas the sum above keeps its axis as
    // 1.
    m.nodes.push_back ({ "ReduceMax", "", "", { "p" }, { "mx" }, { ints ("axes", { 1 }), integer ("keepdims", 0) } });
    // The same value is joined to itself, so both halves of the last axis have to equal p.
    m.nodes.push_back ({ "Concat", "", "", { "p", "p" }, { "cat" }, { integer ("axis", 2) } });
    m.nodes.push_back ({ "Relu", "", "", { "unused" }, { "never" }, {} });    // not needed by an output: dropped

    // p is an output and is also read by three later nodes, so its values have to survive until
    // the run has ended.
    auto net = prepareOrFail (m, { { "a", { 2, 2, 3 } } }, { "p", "s0", "mx", "cat" });
    ASSERT_NE (net, nullptr);
    EXPECT_EQ (net->outputShape (1), (std::vector<std::int64_t> { 1, 3, 2 }));
    EXPECT_EQ (net->outputShape (2), (std::vector<std::int64_t> { 2, 2 }));
    EXPECT_EQ (net->outputShape (3), (std::vector<std::int64_t> { 2, 3, 4 }));

    std::vector<float> a (12);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<float> (i);
    NetworkRun run (net);
    const float* inputs[] = { a.data() };
    ASSERT_EQ (run.run (inputs), nullptr);

    // The reference, index by index.
    float p[2][3][2];

    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 2; ++j)
            {
                double s = 0;

                for (int c = 0; c < 2; ++c)
                {
                    // The broadcast sum and the sign of the column in one expression; a is laid
                    // out as i * 6 + c * 3 + k.
                    const double scaled = (a[static_cast<std::size_t> (i * 6 + c * 3 + k)] + 10.0 * (k + 1)) * (c == 0 ? 1.0 : -1.0);
                    // The factor is mat[c][j]. For i = k = j = 0 the two terms are (0 + 10) * 1
                    // and -(3 + 10) * 3, which gives -29.
                    s += scaled * (c == 0 ? (j == 0 ? 1 : 2) : (j == 0 ? 3 : 4));
                }

                p[i][k][j] = static_cast<float> (s);
            }

    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 2; ++j)
            {
                // The joined output has four values in its last axis: the first copy of p at j and
                // the second at 2 + j.
                EXPECT_FLOAT_EQ (run.output (0)[i * 6 + k * 2 + j], p[i][k][j]);
                EXPECT_FLOAT_EQ (run.output (3)[i * 12 + k * 4 + j], p[i][k][j]);
                EXPECT_FLOAT_EQ (run.output (3)[i * 12 + k * 4 + 2 + j], p[i][k][j]);
            }

    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
            EXPECT_FLOAT_EQ (run.output (1)[k * 2 + j], p[0][k][j] + p[1][k][j]);

    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_FLOAT_EQ (run.output (2)[i * 2 + j], std::max ({ p[i][0][j], p[i][1][j], p[i][2][j] }));
}

TEST (Network, PreparationRefusesWhatItCannotRun)
{
    // change spoils the model and declared is the shape given for x. A case alters one of the two,
    // so the refusal can be put down to it.
    struct Case { const char* what; std::function<void (Model&)> change; std::vector<std::int64_t> declared; };
    // The unchanged model with a declared shape of (timeAxis, 1, 5) prepares in the GRU test
    // above. The weight case, for example, sets 11 rows where a hidden size of 4 needs 3 * 4 = 12.
    const std::vector<Case> cases {
        { "an unknown operator", [] (Model& m) { m.nodes[0].opType = "NonMaxSuppression"; }, { timeAxis, 1, 5 } },
        { "a declared shape that contradicts the network", [] (Model& m) { m.inputs[0].dims[2].value = 6; }, { timeAxis, 1, 5 } },
        { "a declared rank that contradicts the network", [] (Model&) {}, { 1, 5 } },
        { "weights of the wrong shape", [] (Model& m) { m.initializers["w"].dims[1] = 11; }, { timeAxis, 1, 5 } },
        { "a GRU running backwards", [] (Model& m) { Attribute a; a.name = "direction"; a.type = 3; a.s = "reverse"; m.nodes[0].attributes.push_back (a); }, { timeAxis, 1, 5 } },
        { "an input computed nowhere", [] (Model& m) { m.nodes[0].inputs[0] = "elsewhere"; }, { timeAxis, 1, 5 } },
        { "an undeclared graph input", [] (Model& m) { m.inputs.push_back (input ("extra", 1)); }, { timeAxis, 1, 5 } },
    };

    for (const auto& c : cases)
    {
        // The model is built anew for each case so that changes do not add up.
        auto model = gruModel (5, 4);
        c.change (model);
        EXPECT_FALSE (PreparedNetwork::prepare (model, { { "x", c.declared } }, { "y" }).ok()) << c.what;
    }

    EXPECT_FALSE (PreparedNetwork::prepare (gruModel (5, 4), { { "x", { timeAxis, 1, 5 } } }, { "nothing" }).ok());

    // Results that together would take more memory than any network of ours:
    // each is allowed, forty of them are not.
    Model big;
    big.opsetVersion = 12;
    big.inputs.push_back (input ("x", 2));
    // 1 << 20 floats are 4 MiB, and multiplying by the single value of x broadcasts to a result of
    // that size.
    big.initializers["wide"] = floats ("wide", { 1, 1 << 20 }, std::vector<float> (1 << 20, 1.0f));
    std::vector<std::string> outputs;

    for (int i = 0; i < 40; ++i)
    {
        big.nodes.push_back ({ "Mul", "", "", { "x", "wide" }, { "p" + std::to_string (i) }, {} });
        outputs.push_back ("p" + std::to_string (i));
    }

    // With only p0 asked for, the other 39 nodes are not needed, so this is the small case that
    // has to pass.
    EXPECT_TRUE (PreparedNetwork::prepare (big, { { "x", { 1, 1 } } }, { "p0" }).ok());
    // All forty results have to be held as outputs, 160 MiB together.
    EXPECT_FALSE (PreparedNetwork::prepare (big, { { "x", { 1, 1 } } }, outputs).ok());
}

TEST (Network, AReshapeToAxesWhoseProductOverflowsIsRefused)
{
    // Each product is refused before it is taken (the sanitised build would
    // report a signed overflow otherwise), and a target that fits still runs.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // In ONNX -1 stands for the inferred extent and 0 copies the input's, so these two are tried
    // beside the largest value. 2^62 x 4 is 2^64, which would wrap to zero in 64 bits and could
    // then look small.
    const std::vector<std::vector<std::int64_t>> refused {
        { big, 2 }, { 2, big }, { 1ll << 40, 1ll << 40 }, { -1, big }, { 0, big }, { 1ll << 62, 4, 4 },
    };
    // The target is an int64 initializer and not an input, so its values are known at preparation.
    auto modelWith = [] (const std::vector<std::int64_t>& target)
    {
        Model m;
        m.opsetVersion = 12;
        m.inputs.push_back (input ("x", 2));
        Tensor shape;
        shape.name = "shape";
        shape.dataType = int64Type;
        shape.dims = { static_cast<std::int64_t> (target.size()) };
        shape.ints = target;
        m.initializers["shape"] = shape;
        m.nodes.push_back ({ "Reshape", "", "", { "x", "shape" }, { "y" }, {} });
        return m;
    };

    for (const auto& target : refused)
    {
        auto p = PreparedNetwork::prepare (modelWith (target), { { "x", { 1, 4 } } }, { "y" });
        ASSERT_FALSE (p.ok()) << target[0] << " x " << target[1];
        // None of these targets matches the four input elements either, so the message has to show
        // that the size check was the one that refused.
        EXPECT_NE (p.error().message.find ("too large"), std::string::npos) << p.error().message;
    }

    // The -1 is inferred as 4 / 2 = 2.
    auto fits = PreparedNetwork::prepare (modelWith ({ 2, -1 }), { { "x", { 1, 4 } } }, { "y" });
    ASSERT_TRUE (fits.ok()) << fits.error().message;
    EXPECT_EQ (fits.value()->outputShape (0), (std::vector<std::int64_t> { 2, 2 }));
}

namespace
{
// Writes protobuf's wire format by hand, so that the tests can produce bytes a regular writer
// would not.
struct Wire
{
    Bytes b;
    // Seven bits at a time, lowest first, with the high bit set while more follow: 300 becomes
    // 0xAC 0x02.
    void varint (std::uint64_t v)   { while (v >= 0x80) { b.push_back (static_cast<std::uint8_t> (v | 0x80)); v >>= 7; } b.push_back (static_cast<std::uint8_t> (v)); }
    // The field number sits above the three bits of the wire type: field 7 with type 2 gives 58.
    void key (int field, int wire)  { varint (static_cast<std::uint64_t> (field) << 3 | static_cast<std::uint64_t> (wire)); }
    void bytes (int field, const Bytes& inner) { key (field, 2); varint (inner.size()); b.insert (b.end(), inner.begin(), inner.end()); }
};

// A well-formed shell, with IR version 7 in field 1 and the graph in field 7, so that the fault
// under test lies within the graph.
Bytes modelWithGraph (const Bytes& graph)
{
    Wire m;
    m.key (1, 0);
    m.varint (7);
    m.bytes (7, graph);
    return m.b;
}

// Field 5 of a graph is an initializer; the callback writes the fields of that one tensor.
Bytes graphWithTensor (const std::function<void (Wire&)>& tensor)
{
    Wire t;
    tensor (t);
    Wire g;
    g.bytes (5, t.b);
    return g.b;
}
} // namespace

TEST (Network, MalformedModelBytesGiveAnErrorValue)
{
    Wire groupWire;
    // Wire type 3 opens a group, a form ONNX models do not use.
    groupWire.key (7, 3);
    Wire longVarint;
    longVarint.key (1, 0);
    // Eleven bytes that each announce another, where a 64-bit number takes at most ten.
    for (int i = 0; i < 11; ++i) longVarint.b.push_back (0xff);
    longVarint.b.push_back (0);
    Wire hugeLength;
    hugeLength.key (7, 2);
    // A length of 2^40 with nothing behind it: it has to be checked against the bytes left before
    // it is used.
    hugeLength.varint (1ull << 40);
    Wire graphAsNumber;
    graphAsNumber.key (7, 0);
    graphAsNumber.varint (5);
    Wire nodeAsNumber;
    nodeAsNumber.key (1, 0);
    nodeAsNumber.varint (1);

    const std::vector<std::pair<const char*, Bytes>> cases {
        { "empty", {} },
        { "a group wire type", groupWire.b },
        { "a number of eleven bytes", longVarint.b },
        { "a length past the end", hugeLength.b },
        { "the graph as a number", graphAsNumber.b },
        { "a node as a number", modelWithGraph (nodeAsNumber.b) },
        { "no graph", Bytes { 8, 7 } },
        { "dimensions whose product overflows", modelWithGraph (graphWithTensor ([] (Wire& t) {
              // Two extents of 2^40 multiply to 2^80, beyond 64 bits.
              t.key (1, 0); t.varint (1ull << 40); t.key (1, 0); t.varint (1ull << 40); t.key (2, 0); t.varint (1); })) },
        { "raw data shorter than the dimensions", modelWithGraph (graphWithTensor ([] (Wire& t) {
              // Four floats need 16 bytes, but the raw data in field 9 has 8.
              t.key (1, 0); t.varint (4); t.key (2, 0); t.varint (1); t.bytes (9, Bytes (8, 0)); })) },
        { "an element type other than float or int64", modelWithGraph (graphWithTensor ([] (Wire& t) {
              // Type 11 is double and one double takes 8 bytes, so the length fits and only the
              // type is wrong.
              t.key (1, 0); t.varint (1); t.key (2, 0); t.varint (11); t.bytes (9, Bytes (8, 0)); })) },
        { "data kept outside the model", modelWithGraph (graphWithTensor ([] (Wire& t) { t.key (14, 0); t.varint (1); })) },
    };

    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE (Model::parse (bytes.data(), bytes.size()).ok()) << what;
}

TEST (Network, EveryTruncationOfAStoredNetworkIsRefused)
{
    // A truncated model either does not parse or, cut between whole fields,
    // misses what preparation needs (its operator set, its nodes or outputs).
    const auto bytes = denoiser::models::makeErbDecoder (denoisertesting::identityRecipe());
    const std::vector<InputDeclaration> inputs {
        { "emb", { 1, timeAxis, 512 } }, { "e3", { 1, 64, timeAxis, 8 } }, { "e2", { 1, 64, timeAxis, 8 } },
        { "e1", { 1, 64, timeAxis, 16 } }, { "e0", { 1, 64, timeAxis, 32 } } };

    // Starts at zero bytes and stops one short of the whole, which is checked separately below.
    for (std::size_t length = 0; length < bytes.size(); ++length)
    {
        auto model = Model::parse (bytes.data(), length);

        if (model.ok())
        {
            // The operator set is tested first, and preparation is tried only where it was read as
            // 12.
            EXPECT_TRUE (model.value().opsetVersion != 12 || ! PreparedNetwork::prepare (model.value(), inputs, { "m" }).ok()) << length;
        }
    }

    // The control: without it the loop would also pass if the stored network were unusable at any
    // length.
    auto whole = Model::parse (bytes.data(), bytes.size());
    ASSERT_TRUE (whole.ok());
    EXPECT_EQ (whole.value().opsetVersion, 12);
    EXPECT_EQ (whole.value().irVersion, 7);
    EXPECT_TRUE (PreparedNetwork::prepare (whole.value(), inputs, { "m" }).ok());
}

TEST (Network, AnOutputThatIsNotNamedIsNotComputed)
{
    // The default archive's filter decoder declares a second output, "235".
    auto recipe = denoisertesting::identityRecipe();
    recipe.extraDfOutput = true;
    const auto bytes = denoiser::models::makeDfDecoder (recipe);
    auto model = Model::parse (bytes.data(), bytes.size());
    ASSERT_TRUE (model.ok());
    ASSERT_EQ (model.value().outputs.size(), 2u);
    const std::vector<InputDeclaration> inputs { { "emb", { 1, timeAxis, 512 } }, { "c0", { 1, 64, timeAxis, 96 } } };
    auto both = prepareOrFail (model.value(), inputs, { "coefs", "235" });
    auto coefsOnly = prepareOrFail (model.value(), inputs, { "coefs" });
    ASSERT_NE (both, nullptr);
    ASSERT_NE (coefsOnly, nullptr);
    // Exactly one step may go, the one that only "235" needs; the steps leading to coefs have to
    // stay.
    EXPECT_EQ (coefsOnly->numSteps() + 1, both->numSteps());
    EXPECT_EQ (coefsOnly->outputShape (0), (std::vector<std::int64_t> { 1, 1, 96, 10 }));
}
