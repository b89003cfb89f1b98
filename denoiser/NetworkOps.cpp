// The float operators: each checks its node's inputs and attributes, works out
// the output's shape and makes the step that computes it.

#include "NetworkBuilder.h"
#include "NetworkIndexing.h"
#include <algorithm>

namespace denoiser::onnx::detail
{
// Constant
std::string Builder::addConstant (const Node& node)
{
    auto* value = node.attribute ("value");

    // Constants given in another form than a single tensor are refused here rather than read as
    // empty.
    if (value == nullptr || value->tensor.size() != 1)
        return "Constant without a tensor value";

    addTensor (node.outputs[0], value->tensor[0]);
    return {};
}

// Reshape, Squeeze, Unsqueeze, Identity
std::string Builder::addReshapeLike (const Node& node)
{
    using Op = Prepared::Op;
    Prepared::Step step;
    const auto& op = node.opType;

    // The input is either an integer constant, when ints is set, or a float value with index x.
    // Both share the shape rules below and part at the end: integers are folded into a new
    // constant, floats get a copy step.
    const Tensor* ints = nullptr;
    std::size_t x = none;

    if (auto p = dataInput (node, ints, x); ! p.empty())
        return p;

    const Shape in = ints != nullptr ? ints->dims : shapeOf (x);
    Shape out;

    if (op == "Identity")
        out = in;
    else if (op == "Reshape")
    {
        const auto found = node.inputs.size() > 1 ? intConstants.find (node.inputs[1]) : intConstants.end();

        // The target shape has to be known at preparation, because output shapes are fixed then; a
        // shape computed at run time is refused.
        if (found == intConstants.end())
            return "Reshape needs a constant int64 shape";

        if (intAttribute (node, "allowzero", 0) != 0)
            return "Reshape with allowzero is not supported";

        std::int64_t inferred = -1, known = 1;

        for (std::size_t i = 0; i < found->second.ints.size(); ++i)
        {
            auto d = found->second.ints[i];

            // A 0 copies the input's axis at the same position, so it is refused beyond the
            // input's rank. The copied size then goes through the same limit and product as an
            // explicit one.
            if (d == 0)
            {
                if (i >= in.size()) return "Reshape copies an axis that is not there";
                d = in[i];
            }

            if (d == -1)
            {
                if (inferred >= 0) return "Reshape with two inferred axes";
                // Remembers the place of the inferred axis; the -1 pushed below holds that place
                // until the other sizes are known, and is left out of their product.
                inferred = static_cast<std::int64_t> (out.size());
            }
            else if (d < 0)
                return "Reshape to a negative size";
            else
            {
                // Refused before the product is taken: an axis of any
                // int64 would overflow it.
                const auto limit = static_cast<std::int64_t> (maxValueElements);
                // Dividing the limit instead of multiplying the sizes keeps the test itself from
                // overflowing. The d > 0 test also keeps a size of 0 from being divided by.
                if (d > limit || (d > 0 && known > limit / d))
                    return "Reshape to a size too large";
                known *= d;
            }

            out.push_back (d);
        }

        const auto count = static_cast<std::int64_t> (countOf (in));

        if (inferred >= 0)
        {
            // With 24 elements and the shape (2, -1, 3), known is 6 and the axis becomes 4. A
            // known product of 0 would fit any size and cannot be divided by; a remainder means
            // that no size fits.
            if (known == 0 || count % known != 0)
                return "Reshape cannot infer its axis";

            out[static_cast<std::size_t> (inferred)] = count / known;
        }
    }
    else
    {
        // The axes as an attribute, or (from opset 13) as a constant input;
        // a Squeeze without them drops every axis of size 1.
        std::vector<std::int64_t> axes;
        auto* axesAttr = node.attribute ("axes");
        const auto* axesInput = intInput (node, 1);

        if (axesAttr != nullptr)
            axes = axesAttr->ints;
        else if (axesInput != nullptr)
            axes = axesInput->ints;
        else if (node.inputs.size() > 1 && ! node.inputs[1].empty())
            return op + "'s axes must be constant";
        else if (op == "Unsqueeze")
            return op + " needs its axes";
        else
            for (std::size_t i = 0; i < in.size(); ++i)
                if (in[i] == 1)
                    axes.push_back (static_cast<std::int64_t> (i));

        // Squeeze's axes count in the input's rank, Unsqueeze's in the result's. Unsqueezing (3,
        // 4) at 0 and -1 gives rank 4, so -1 means axis 3 and the result is (1, 3, 4, 1).
        const auto outRank = op == "Squeeze" ? in.size() : in.size() + axes.size();

        if (outRank > maxRank)
            return op + " to a rank above " + std::to_string (maxRank);

        std::vector<bool> marked (outRank, false);

        for (auto axis : axes)
        {
            if (auto p = normaliseAxis (axis, op == "Squeeze" ? in.size() : outRank); ! p.empty())
                return p;

            marked[static_cast<std::size_t> (axis)] = true;
        }

        if (op == "Squeeze")
        {
            for (std::size_t i = 0; i < in.size(); ++i)
            {
                if (marked[i] && in[i] != 1) return "Squeeze of an axis whose size is not 1";
                if (! marked[i]) out.push_back (in[i]);
            }
        }
        else
        {
            std::size_t next = 0;

            for (std::size_t i = 0; i < outRank; ++i)
                out.push_back (marked[i] ? 1 : in[next++]);
        }
    }

    // The data is copied flat, so both shapes must hold the same number of elements. This catches
    // a Reshape whose sizes are all explicit but do not fit the input.
    if (countOf (out) != countOf (in))
        return "the element count changes from " + describe (in) + " to " + describe (out);

    // Integer constants never become a step: the same values are recorded under the new shape, so
    // later nodes can still use them as constant shapes or axes.
    if (ints != nullptr)
        return addInts (node.outputs[0], out, ints->ints);

    step.op = Op::copy;
    step.in = { x };
    return finish (node, step, { out });
}

// Add, Sub, Mul, Div
std::string Builder::addElementwise (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;
    const auto& op = node.opType;

    const auto a = input (node, 0, problem), b = input (node, 1, problem);

    // An index of none with an empty problem means that the input was simply left out, so the text
    // is supplied here; otherwise the reported problem is passed on.
    if (a == none || b == none)
        return problem.empty() ? "missing input" : problem;

    const auto& sa = shapeOf (a);
    const auto& sb = shapeOf (b);
    Shape out (std::max (sa.size(), sb.size()), 1);

    // Shapes are lined up from their last axis and the shorter one is filled up with 1s in front:
    // (4, 1, 3) with (2, 1) gives (4, 2, 3).
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const auto da = i < sa.size() ? sa[sa.size() - 1 - i] : 1;
        const auto db = i < sb.size() ? sb[sb.size() - 1 - i] : 1;
        // Takes db when da is 1 and da otherwise, without comparing the two. A clash such as 3
        // against 2 comes out as 3 and is left to broadcastStrides to refuse for the second
        // operand.
        out[out.size() - 1 - i] = da == 1 ? db : da;
    }

    // Whatever is not Add, Sub or Mul becomes a division, so a new operator sent here needs its
    // own case.
    step.op = op == "Add" ? Op::add : op == "Sub" ? Op::sub : op == "Mul" ? Op::mul : Op::div;
    step.in = { a, b };
    step.strides.resize (2);

    // The rank is tested first because the kernel counts through the axes in an array of maxRank
    // entries.
    if (out.size() > maxRank || ! broadcastStrides (sa, out, step.strides[0]) || ! broadcastStrides (sb, out, step.strides[1]))
        return "shapes " + describe (sa) + " and " + describe (sb) + " do not broadcast";

    return finish (node, step, { out });
}

// Sigmoid, Tanh, Relu
std::string Builder::addActivation (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;
    const auto& op = node.opType;

    const auto x = input (node, 0, problem);

    if (x == none)
        return problem.empty() ? "missing input" : problem;

    // Any name other than Sigmoid and Tanh ends up as relu, so no other operator may be sent here
    // without extending this choice.
    step.op = op == "Sigmoid" ? Op::sigmoid : op == "Tanh" ? Op::tanh : Op::relu;
    step.in = { x };
    return finish (node, step, { shapeOf (x) });
}

// MatMul
std::string Builder::addMatMul (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;

    const auto a = input (node, 0, problem), b = input (node, 1, problem);

    if (a == none || b == none)
        return problem.empty() ? "missing input" : problem;

    const auto& sa = shapeOf (a);
    const auto& sb = shapeOf (b);

    // The second operand has to be a plain matrix, while the first may have leading axes, which
    // are treated as batches.
    if (sa.size() < 2 || sb.size() != 2 || sa.back() != sb[0])
        return "MatMul of " + describe (sa) + " and " + describe (sb) + " is not supported";

    step.op = Op::matMul;
    step.in = { a, b };
    step.m = static_cast<std::size_t> (sa[sa.size() - 2]);
    step.k = static_cast<std::size_t> (sb[0]);
    step.n = static_cast<std::size_t> (sb[1]);
    // All axes in front of the last two are folded into one batch count. (2, 3, 4) times (4, 5)
    // gives m = 3, k = 4, n = 5, batch = 24 / 12 = 2 and the result (2, 3, 5). The max avoids a
    // division by zero for empty matrices.
    step.batch = countOf (sa) / std::max<std::size_t> (1, step.m * step.k);
    Shape out = sa;
    out.back() = sb[1];
    return finish (node, step, { out });
}

// Transpose
std::string Builder::addTranspose (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;

    const auto x = input (node, 0, problem);

    if (x == none)
        return problem.empty() ? "missing input" : problem;

    const auto& in = shapeOf (x);
    std::vector<std::int64_t> perm;

    if (auto* p = node.attribute ("perm"))
        perm = p->ints;
    else
        for (std::size_t i = in.size(); i-- > 0;)
            perm.push_back (static_cast<std::int64_t> (i));

    if (perm.size() != in.size())
        return "Transpose's permutation does not match the rank";

    std::vector<std::size_t> inStrides (in.size(), 1);

    for (std::size_t i = in.size(); i-- > 1;)
        inStrides[i - 1] = inStrides[i] * static_cast<std::size_t> (in[i]);

    Shape out;
    std::vector<bool> used (in.size(), false);
    step.strides.resize (1);

    for (auto axis : perm)
    {
        // The order of the tests matters: `used` may be indexed once normaliseAxis has accepted
        // the axis. A repeated axis is refused, and with the matching length checked above that
        // makes perm a true permutation.
        if (auto p = normaliseAxis (axis, in.size()); ! p.empty() || used[static_cast<std::size_t> (axis)])
            return "Transpose's permutation is not one";

        used[static_cast<std::size_t> (axis)] = true;
        out.push_back (in[static_cast<std::size_t> (axis)]);
        // Each result axis gets the stride of the input axis it comes from. For (2, 3, 4) the
        // input strides are {12, 4, 1}, so the permutation (2, 0, 1) gives the shape (4, 2, 3) and
        // the strides {1, 12, 4}.
        step.strides[0].push_back (inStrides[static_cast<std::size_t> (axis)]);
    }

    step.op = Op::transpose;
    step.in = { x };
    return finish (node, step, { out });
}

// Concat of float values (one of integers is folded in NetworkShapeOps.cpp)
std::string Builder::addConcat (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;

    std::int64_t axis = intAttribute (node, "axis", 0);
    Shape out;

    for (std::size_t i = 0; i < node.inputs.size(); ++i)
    {
        const auto x = input (node, i, problem);

        if (x == none)
            return problem.empty() ? "missing input" : problem;

        const auto& s = shapeOf (x);

        if (i == 0)
        {
            // The first input fixes the rank and turns a negative axis into a plain one, which all
            // later inputs then use. Its size along the axis starts at 0 because every input, the
            // first included, adds its own below.
            if (auto p = normaliseAxis (axis, s.size()); ! p.empty())
                return p;

            out = s;
            out[static_cast<std::size_t> (axis)] = 0;
        }

        if (s.size() != out.size())
            return "Concat of different ranks";

        for (std::size_t d = 0; d < s.size(); ++d)
            if (d != static_cast<std::size_t> (axis) && s[d] != out[d])
                return "Concat of shapes that differ off its axis";

        out[static_cast<std::size_t> (axis)] += s[static_cast<std::size_t> (axis)];
        step.in.push_back (x);
    }

    std::size_t outer = 1, inner = 1;

    for (std::size_t d = 0; d < out.size(); ++d)
    {
        if (d < static_cast<std::size_t> (axis)) outer *= static_cast<std::size_t> (out[d]);
        if (d > static_cast<std::size_t> (axis)) inner *= static_cast<std::size_t> (out[d]);
    }

    // A chunk is what one input adds for each position in front of the axis. Joining (2, 3) and
    // (2, 5) along axis 1 gives outer = 2, inner = 1 and chunks of 3 and 5. The chunks must stay
    // in the order of step.in.
    for (auto x : step.in)
        step.chunks.push_back (inner * static_cast<std::size_t> (shapeOf (x)[static_cast<std::size_t> (axis)]));

    step.op = Op::concat;
    step.batch = outer;
    return finish (node, step, { out });
}

// ReduceSum, ReduceMax
std::string Builder::addReduce (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;
    const auto& op = node.opType;

    const auto x = input (node, 0, problem);

    if (x == none)
        return problem.empty() ? "missing input" : problem;

    const auto& in = shapeOf (x);
    std::vector<bool> reduced (in.size(), false);

    // The axes as an attribute, or (ReduceSum from opset 13) as a
    // constant input; none reduces every axis, or none at all when
    // noop_with_empty_axes asks for that.
    const std::vector<std::int64_t>* axes = nullptr;

    if (auto* a = node.attribute ("axes"))
        axes = &a->ints;
    else if (const auto* t = intInput (node, 1))
        axes = &t->ints;
    else if (node.inputs.size() > 1 && ! node.inputs[1].empty())
        return op + "'s axes must be constant";

    // An empty list of axes is treated like a missing one, so it too reduces every axis unless
    // noop_with_empty_axes is set.
    if (axes != nullptr && ! axes->empty())
    {
        for (auto axis : *axes)
        {
            if (auto p = normaliseAxis (axis, in.size()); ! p.empty())
                return p;

            reduced[static_cast<std::size_t> (axis)] = true;
        }
    }
    else if (intAttribute (node, "noop_with_empty_axes", 0) == 0)
        reduced.assign (in.size(), true);

    const bool keep = intAttribute (node, "keepdims", 1) != 0;
    // kept always has the input's rank, with 1 on reduced axes, and serves to work out the
    // strides; out is the declared shape and loses those axes when keepdims is 0. Both hold the
    // same number of elements in the same order.
    Shape out, kept;

    for (std::size_t d = 0; d < in.size(); ++d)
    {
        kept.push_back (reduced[d] ? 1 : in[d]);

        if (! reduced[d] || keep)
            out.push_back (reduced[d] ? 1 : in[d]);
    }

    step.strides.resize (1);
    std::vector<std::size_t> outStrides (in.size(), 1);

    for (std::size_t d = in.size(); d-- > 1;)
        outStrides[d - 1] = outStrides[d] * static_cast<std::size_t> (kept[d]);

    for (std::size_t d = 0; d < in.size(); ++d)
    {
        // For (2, 3, 4) reduced over axis 1, kept is (2, 1, 4), outStrides is {4, 4, 1} and the
        // step gets {4, 0, 1}. The 0 makes the three elements along axis 1 meet in one place.
        step.strides[0].push_back (reduced[d] ? 0 : outStrides[d]);
        step.chunks.push_back (static_cast<std::size_t> (in[d]));
    }

    step.op = op == "ReduceSum" ? Op::reduceSum : Op::reduceMax;
    step.in = { x };
    step.m = in.size();
    step.n = countOf (in);
    return finish (node, step, { out });
}

// GRU
std::string Builder::addGru (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;

    const auto x = input (node, 0, problem), w = input (node, 1, problem), r = input (node, 2, problem),
               b = input (node, 3, problem);

    // The bias b is optional, so b being none is not an error by itself; a problem text tells a
    // failed input from one left out.
    if (x == none || w == none || r == none || ! problem.empty())
        return problem.empty() ? "GRU needs X, W and R" : problem;

    if (node.inputs.size() > 4 && ! node.inputs[4].empty())
        return "GRU with sequence lengths is not supported";

    auto* direction = node.attribute ("direction");
    auto* activations = node.attribute ("activations");

    if ((direction != nullptr && direction->s != "forward") || intAttribute (node, "layout", 0) != 0
        || node.attribute ("clip") != nullptr)
        return "only forward GRUs of layout 0 without clipping are supported";

    // The attribute is refused whenever it is present, even if it names the default activations.
    if (activations != nullptr)
        return "GRU activations other than the defaults are not supported";

    const auto h = intAttribute (node, "hidden_size", 0);
    const auto& sx = shapeOf (x);

    // The three gates are stacked along the second axis, hence 3 * h rows in W and R and 6 * h
    // bias values. h is tested first, so the products are not formed from a zero or negative size.
    if (h <= 0 || sx.size() != 3 || shapeOf (w) != Shape { 1, 3 * h, sx[2] } || shapeOf (r) != Shape { 1, 3 * h, h }
        || (b != none && shapeOf (b) != Shape { 1, 6 * h }) || ! isConstant (w) || ! isConstant (r)
        || (b != none && ! isConstant (b)))
        return "GRU weights of the wrong shape or not constant";

    step.op = Op::gru;
    step.in = { x, w, r, b };
    step.hidden = static_cast<std::size_t> (h);
    step.inputSize = static_cast<std::size_t> (sx[2]);
    step.seq = static_cast<std::size_t> (sx[0]);
    step.batch = static_cast<std::size_t> (sx[1]);
    step.linearBeforeReset = intAttribute (node, "linear_before_reset", 0) != 0;
    // The step keeps the number of its slot in initialGruStates, so this must be read before the
    // state is added at the end.
    step.gruState = net->initialGruStates.size();
    std::vector<float> initial (step.batch * step.hidden, 0.0f);

    if (node.inputs.size() > 5 && ! node.inputs[5].empty())
    {
        const auto init = input (node, 5, problem);

        if (init == none || ! isConstant (init) || net->values[init].size != initial.size())
            return "GRU's initial state must be a constant of (1, batch, hidden)";

        initial = net->constants[net->values[init].index];
    }

    net->initialGruStates.push_back (initial);
    const auto sh = static_cast<std::int64_t> (step.hidden), sb = static_cast<std::int64_t> (step.batch);
    // The order matches the kernel's outputs: the state after every time step first, the final
    // state second.
    return finish (node, step, { Shape { sx[0], 1, sb, sh }, Shape { 1, sb, sh } });
}

// Conv
std::string Builder::addConv (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;

    const auto x = input (node, 0, problem), w = input (node, 1, problem), b = input (node, 2, problem);

    if (x == none || w == none || ! problem.empty())
        return problem.empty() ? "Conv needs X and W" : problem;

    const auto& sx = shapeOf (x);
    const auto& sw = shapeOf (w);
    auto* autoPad = node.attribute ("auto_pad");

    if (autoPad != nullptr && autoPad->s != "NOTSET")
        return "Conv with automatic padding is not supported";

    if (sx.size() != 4 || sw.size() != 4 || sx[2] != 1 || ! isConstant (w) || (b != none && ! isConstant (b)))
        return "Conv runs on (batch, channels, one frame, width) with constant weights";

    const auto attr = [&node] (const char* name, std::vector<std::int64_t> fallback)
    {
        auto* a = node.attribute (name);
        return a != nullptr ? a->ints : fallback;
    };

    // The pads are ordered time front, width front, time end, width end, while strides and
    // dilations are time first, then width.
    const auto pads = attr ("pads", { 0, 0, 0, 0 });
    const auto strides = attr ("strides", { 1, 1 });
    const auto dilations = attr ("dilations", { 1, 1 });
    const auto group = intAttribute (node, "group", 1);

    if (pads.size() != 4 || strides.size() != 2 || dilations.size() != 2 || group < 1)
        return "Conv's pads, strides or dilations are not those of two axes";

    for (auto v : { strides[0], strides[1], dilations[0], dilations[1] })
        if (v < 1 || v > 64)
            return "Conv's strides and dilations must lie between 1 and 64";

    for (auto v : pads)
        if (v < 0 || v > 4096)
            return "Conv's padding is out of range";

    // The divisions by group must leave no remainder, because the kernel gives each group an equal
    // share of the input and output channels.
    if (sx[1] % group != 0 || sw[0] % group != 0 || sw[1] != sx[1] / group)
        return "Conv's channels do not match its groups";

    // On the time axis only a causal kernel streams: padding in front of
    // (kt - 1) x dilation frames, none behind, stride 1.
    if (pads[0] != (sw[2] - 1) * dilations[0] || pads[2] != 0 || strides[0] != 1)
        return "Conv must be causal on the time axis (padding in front only, stride 1)";

    if (b != none && shapeOf (b) != Shape { sw[0] })
        return "Conv's bias does not match its output channels";

    // span is the width a dilated kernel covers: 3 taps with dilation 2 reach over 5 columns. It
    // has to fit into the padded input, or the output width below would make no sense.
    const auto span = (sw[3] - 1) * dilations[1] + 1;
    const auto padded = sx[3] + pads[1] + pads[3];

    if (padded < span)
        return "Conv's kernel is wider than its padded input";

    step.op = Op::conv;
    step.in = { x, w, b };
    step.batch = static_cast<std::size_t> (sx[0]);
    step.inChannels = static_cast<std::size_t> (sx[1]);
    step.outChannels = static_cast<std::size_t> (sw[0]);
    step.group = static_cast<std::size_t> (group);
    step.kt = static_cast<std::size_t> (sw[2]);
    step.kw = static_cast<std::size_t> (sw[3]);
    step.dilationT = static_cast<std::size_t> (dilations[0]);
    step.dilationW = static_cast<std::size_t> (dilations[1]);
    step.strideW = static_cast<std::size_t> (strides[1]);
    step.padW = static_cast<std::size_t> (pads[1]);
    step.inWidth = static_cast<std::size_t> (sx[3]);
    // A width of 10 padded by 1 on each side is 12; with a span of 3 and stride 2 that gives 9 / 2
    // + 1 = 5 columns, the division rounding down.
    step.outWidth = static_cast<std::size_t> ((padded - span) / strides[1] + 1);
    const auto frames = (step.kt - 1) * step.dilationT;
    const auto historySize = frames * step.batch * step.inChannels * step.inWidth;

    if (historySize > maxValueElements)
        return "Conv's history is too large";

    // history is stored per batch element, while the state slot holds all of them; the kernel
    // divides it by the size of one frame to get the frame count back.
    step.history = historySize / std::max<std::size_t> (1, step.batch);
    step.gruState = net->initialGruStates.size();
    // The history shares the list of carried states with the GRUs and starts as zeros, so the
    // first run sees silence-like padding in front of its frame.
    net->initialGruStates.emplace_back (historySize, 0.0f);
    return finish (node, step, { Shape { sx[0], sw[0], 1, static_cast<std::int64_t> (step.outWidth) } });
}

// Einsum
std::string Builder::addEinsum (const Node& node)
{
    using Op = Prepared::Op;
    std::string problem;
    Prepared::Step step;

    std::vector<indexing::Shape> shapes;

    for (std::size_t i = 0; i < node.inputs.size(); ++i)
    {
        const auto x = input (node, i, problem);

        if (x == none)
            return problem.empty() ? "missing input" : problem;

        step.in.push_back (x);
        shapes.push_back (shapeOf (x));
    }

    auto* equation = node.attribute ("equation");

    // Eight operands is the most the kernel has positions for, so the two limits must be changed
    // together.
    if (equation == nullptr || shapes.empty() || shapes.size() > 8)
        return "Einsum needs an equation and one to eight operands";

    indexing::EinsumPlan plan;

    if (auto p = indexing::einsum (equation->s, shapes, maxValueElements, plan); ! p.empty())
        return p;

    // The label limit matches the kernel's counter of maxRank * 4 entries, one per label, and must
    // move with it.
    if (plan.sizes.size() > maxRank * 4 || plan.out.size() > maxRank)
        return "Einsum has too many labels";

    step.op = Op::einsum;
    step.chunks = plan.sizes;
    step.strides = plan.inputStrides;
    // The result's strides go last because the kernel looks for them right behind those of the
    // operands.
    step.strides.push_back (plan.outputStrides);
    return finish (node, step, { plan.out });
}
} // namespace denoiser::onnx::detail
