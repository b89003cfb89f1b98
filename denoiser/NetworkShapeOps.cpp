// The integers known at preparation (initializers, Shape, ConstantOfShape,
// Cast) and the operators that work on them there, folding the shapes and
// indices exporters compute into constants; and ConvTranspose, made of them.

#include "NetworkBuilder.h"
#include "NetworkIndexing.h"
#include <algorithm>
#include <cmath>

namespace denoiser::onnx::detail
{
/** The node's first input: integers known now (`ints`) or a float value (`x`). */
std::string Builder::dataInput (const Node& node, const Tensor*& ints, std::size_t& x)
{
    // Clears nothing but sets both outputs: on success exactly one of them is usable, either ints
    // non-null with x at none, or ints null with x naming a float value. Callers therefore test
    // ints first and read x only when it is null. An empty return string means success, as in the
    // other methods here.
    std::string problem;
    ints = intInput (node, 0);
    x = ints != nullptr ? none : input (node, 0, problem);

    if (ints == nullptr && x == none)
        return problem.empty() ? "missing input" : problem;

    return {};
}

const Tensor* Builder::intInput (const Node& node, std::size_t i) const
{
    // ONNX marks an omitted optional input with an empty name, so a short input list and an empty
    // name both count as absent.
    if (i >= node.inputs.size() || node.inputs[i].empty())
        return nullptr;

    // The returned pointer refers to the stored entry, not to a copy. A later addInts under the
    // same name would change what it reads.
    const auto found = intConstants.find (node.inputs[i]);
    return found == intConstants.end() ? nullptr : &found->second;
}

std::string Builder::addInts (const std::string& name, const Shape& dims, std::vector<std::int64_t> values)
{
    // The element count must agree with the dims, because later code indexes ints by positions
    // worked out from dims alone.
    if (countOf (dims) != values.size() || dims.size() > maxRank)
        return "an integer value of the wrong size";

    Tensor t;
    t.name = name;
    t.dims = dims;
    t.dataType = int64Type;
    t.ints = std::move (values);
    intConstants[name] = std::move (t);
    return {};
}

/** A float constant from integers (a Cast to float, an integer output). */
void Builder::addIntsAsFloats (const std::string& name, const Tensor& ints)
{
    Tensor t;
    t.name = name;
    t.dims = ints.dims;

    // A float holds integers exactly only up to 2^24, so larger ones are rounded: 16777217 becomes
    // 16777216.
    for (auto v : ints.ints)
        t.floats.push_back (static_cast<float> (v));

    addTensor (name, t);
}

// Joins integer constants by copying runs of elements, and refuses the node as soon as one input
// is not a known integer tensor. Exporters build reshape targets this way: [1] and [2, 480] on
// axis 0 give [1, 2, 480].
std::string Builder::concatInts (const Node& node)
{
    std::int64_t axis = intAttribute (node, "axis", 0);
    std::vector<const Tensor*> parts;

    for (std::size_t i = 0; i < node.inputs.size(); ++i)
    {
        const auto* t = intInput (node, i);

        if (t == nullptr)
            return "Concat of integer and float values";

        parts.push_back (t);
    }

    Shape out = parts[0]->dims;

    // The axis is rewritten in place to a non-negative index, so the cast below must stay after
    // this check.
    if (auto p = normaliseAxis (axis, out.size()); ! p.empty())
        return p;

    const auto a = static_cast<std::size_t> (axis);
    // Starts from zero because the loop below adds the first part's extent along with the others.
    out[a] = 0;

    for (const auto* t : parts)
    {
        if (t->dims.size() != out.size())
            return "Concat of different ranks";

        for (std::size_t d = 0; d < out.size(); ++d)
            if (d != a && t->dims[d] != out[d])
                return "Concat of shapes that differ off its axis";

        out[a] += t->dims[a];
    }

    // The joined axis is left out of both products: outer counts the indices before it and inner
    // the elements behind each of its positions.
    std::size_t outer = 1, inner = 1;

    for (std::size_t d = 0; d < out.size(); ++d)
    {
        if (d < a) outer *= static_cast<std::size_t> (out[d]);
        if (d > a) inner *= static_cast<std::size_t> (out[d]);
    }

    std::vector<std::int64_t> values;

    for (std::size_t o = 0; o < outer; ++o)
        for (const auto* t : parts)
        {
            // Each part adds one contiguous run per outer index. Joining 2x1 and 2x2 on axis 1
            // gives outer 2 and inner 1, so runs of 1 and 2 elements alternate: the first row of
            // both parts, then the second row of both.
            const auto chunk = inner * static_cast<std::size_t> (t->dims[a]);
            values.insert (values.end(), t->ints.begin() + static_cast<std::ptrdiff_t> (o * chunk),
                           t->ints.begin() + static_cast<std::ptrdiff_t> ((o + 1) * chunk));
        }

    return addInts (node.outputs[0], out, std::move (values));
}

// Folds the node into a constant wherever its result is known now. The one case that leaves work
// for run time is a Cast of a float value to float, which becomes a copy step.
std::string Builder::addShapeOrCast (const Node& node)
{
    std::string problem;
    const auto& op = node.opType;
    const Tensor* ints = nullptr;
    std::size_t x = none;

    if (auto p = dataInput (node, ints, x); ! p.empty())
        return p;

    if (op == "Shape")
    {
        // Every shape is known once the time axis is bound: a constant.
        const Shape in = ints != nullptr ? ints->dims : shapeOf (x);
        const auto rank = static_cast<std::int64_t> (in.size());
        auto start = intAttribute (node, "start", 0), end = intAttribute (node, "end", rank);

        if (start < 0) start += rank;
        if (end < 0) end += rank;

        // Clamping keeps both iterators below inside the shape. With rank 4 and start -2, start
        // becomes 2 and end stays 4, which yields the last two sizes.
        start = std::clamp<std::int64_t> (start, 0, rank);
        end = std::clamp<std::int64_t> (end, 0, rank);
        // If end lies before start, the larger of the two makes the range empty, and the result is
        // a one-dimensional tensor of length 0.
        std::vector<std::int64_t> dims (in.begin() + start, in.begin() + std::max (start, end));
        return addInts (node.outputs[0], { static_cast<std::int64_t> (dims.size()) }, dims);
    }

    if (op == "ConstantOfShape")
    {
        if (ints == nullptr || ints->dims.size() != 1)
            return "ConstantOfShape needs a constant one-dimensional shape";

        // The input's values, not its dims, are the sizes of the result.
        const Shape out = ints->ints;
        const auto count = countOf (out);

        // The size is checked before anything is allocated, since the shape comes from the model
        // and could ask for a huge tensor.
        if (count == none || out.size() > maxRank || count > maxNetworkElements - totalElements)
            return "ConstantOfShape's result is too large";

        auto* value = node.attribute ("value");
        const Tensor* fill = value != nullptr && value->tensor.size() == 1 ? &value->tensor[0] : nullptr;

        if (value != nullptr && (fill == nullptr || fill->elementCount() != 1))
            return "ConstantOfShape's value must hold one element";

        // An int64 fill keeps the result among the integer constants, so later shape arithmetic
        // can still fold it. Other fills, and the default of zero, produce a float constant.
        if (fill != nullptr && fill->dataType == int64Type)
            return addInts (node.outputs[0], out, std::vector<std::int64_t> (count, fill->ints[0]));

        totalElements += count;
        Tensor t;
        t.dims = out;
        t.floats.assign (count, fill != nullptr ? fill->floats[0] : 0.0f);
        addTensor (node.outputs[0], t);
        return {};
    }

    // Cast: to float, or to an integer type (known at preparation).
    const auto to = intAttribute (node, "to", 0);
    constexpr std::int64_t int32Type = 6;

    if (to == floatType)
    {
        if (ints != nullptr)
        {
            addIntsAsFloats (node.outputs[0], *ints);
            return {};
        }

        Prepared::Step step;
        step.op = Prepared::Op::copy;
        step.in = { x };
        return finish (node, step, { shapeOf (x) });
    }

    if (to != int64Type && to != int32Type)
        return "Cast to ONNX type " + std::to_string (to) + ", which the runtime does not hold";

    std::vector<std::int64_t> values;
    Shape dims;

    if (ints != nullptr)
    {
        dims = ints->dims;
        values = ints->ints;
    }
    else
    {
        // Integers exist only at preparation here, so a float can become one only if its values
        // are already known.
        if (! isConstant (x))
            return "Cast to integers of a value computed at run time";

        dims = shapeOf (x);

        for (auto v : net->constants[net->values[x].index])
        {
            // Towards zero, as C and numpy cast; what no integer holds is refused.
            if (! std::isfinite (v) || std::abs (v) >= 9.2e18f)
                return "Cast of a float that no integer holds";

            // -2.7 becomes -2. The check above has to come first, because converting a float
            // outside the integer's range is undefined in C++.
            values.push_back (static_cast<std::int64_t> (v));
        }
    }

    // int32 results are still stored as 64-bit values, but first wrapped to their low 32 bits:
    // 4294967301 (2^32 + 5) becomes 5.
    if (to == int32Type)
        for (auto& v : values)
            v = static_cast<std::int32_t> (static_cast<std::uint32_t> (static_cast<std::uint64_t> (v)));

    return addInts (node.outputs[0], dims, std::move (values));
}

// Gather, Slice and Pad all reduce to one index map that gives, for each output element, the flat
// position of its source or a mark for the fill value. Known integers are read through the map at
// once; float values get a gather step that carries it.
std::string Builder::addIndexed (const Node& node)
{
    std::string problem;
    const auto& op = node.opType;
    const Tensor* ints = nullptr;
    std::size_t x = none;

    if (auto p = dataInput (node, ints, x); ! p.empty())
        return p;

    const Shape in = ints != nullptr ? ints->dims : shapeOf (x);
    auto constantInts = [&] (std::size_t i, const char* attribute, std::vector<std::int64_t>& values) -> bool
    {
        if (const auto* t = intInput (node, i))
        {
            values = t->ints;
            return true;
        }

        // False means the input is present but not a known integer tensor. An absent input is no
        // error: values then come from the attribute, or stay empty so that the operator's
        // defaults apply.
        if (i < node.inputs.size() && ! node.inputs[i].empty())
            return false;

        if (auto* a = attribute != nullptr ? node.attribute (attribute) : nullptr)
            values = a->ints;

        return true;
    };

    Shape out;
    std::vector<std::size_t> map;
    float fill = 0.0f;

    if (op == "Gather")
    {
        const auto* indices = intInput (node, 1);

        if (indices == nullptr)
            return "Gather's indices must be constant integers";

        if (auto p = indexing::gather (in, intAttribute (node, "axis", 0), indices->dims, indices->ints, maxValueElements, out, map);
            ! p.empty())
            return p;
    }
    else if (op == "Slice")
    {
        std::vector<std::int64_t> starts, ends, axes, steps;

        if (! constantInts (1, "starts", starts) || ! constantInts (2, "ends", ends) || ! constantInts (3, "axes", axes)
            || ! constantInts (4, nullptr, steps))
            return "Slice's starts, ends, axes and steps must be constant integers";

        if (auto p = indexing::slice (in, starts, ends, axes, steps, maxValueElements, out, map); ! p.empty())
            return p;
    }
    else
    {
        // Pad: its pads and value as attributes (before opset 11) or inputs.
        std::vector<std::int64_t> pads, axes;

        if (! constantInts (1, "pads", pads) || ! constantInts (3, nullptr, axes))
            return "Pad's pads and axes must be constant integers";

        if (! axes.empty())
        {
            // Pads given for some axes only (opset 18): the others get none.
            std::vector<std::int64_t> all (2 * in.size(), 0);

            // Checked before the loop, which reads pads up to twice the number of axes.
            if (pads.size() != 2 * axes.size())
                return "Pad's pads do not match its axes";

            for (std::size_t i = 0; i < axes.size(); ++i)
            {
                auto axis = axes[i];

                if (auto p = normaliseAxis (axis, in.size()); ! p.empty())
                    return p;

                // Pads list all the begins, then all the ends. For rank 3 with axes [2] and pads
                // [1, 4], slot 2 gets 1 and slot 5 gets 4, giving [0, 0, 1, 0, 0, 4].
                all[static_cast<std::size_t> (axis)] = pads[i];
                all[static_cast<std::size_t> (axis) + in.size()] = pads[i + axes.size()];
            }

            pads = all;
        }

        if (auto* value = node.attribute ("value"))
            fill = value->f;

        // Comes after the attribute, so an input value replaces it.
        if (node.inputs.size() > 2 && ! node.inputs[2].empty())
        {
            const auto v = input (node, 2, problem);

            if (v == none || ! isConstant (v) || net->values[v].size != 1)
                return "Pad's constant value must be one known float";

            fill = net->constants[net->values[v].index][0];
        }

        auto* mode = node.attribute ("mode");

        if (auto p = indexing::pad (in, pads, mode != nullptr ? mode->s : "constant", maxValueElements, out, map); ! p.empty())
            return p;
    }

    if (out.size() > maxRank)
        return op + " to a rank above " + std::to_string (maxRank);

    if (ints != nullptr)
    {
        std::vector<std::int64_t> values;

        // This is how a size is picked out of a Shape result: gathering index 2 from [1, 2, 480,
        // 64] gives the map {2} and the value 480.
        for (auto at : map)
            values.push_back (at == indexing::outside ? static_cast<std::int64_t> (fill) : ints->ints[at]);

        return addInts (node.outputs[0], out, std::move (values));
    }

    Prepared::Step step;
    step.op = Prepared::Op::gather;
    step.in = { x };
    step.fill = fill;
    step.indexMap = std::move (map);

    // The step marks fill positions with none rather than the indexing code's own mark, so the map
    // is translated before it is handed over.
    for (auto& at : step.indexMap)
        if (at == indexing::outside)
            at = none;

    return finish (node, step, { out });
}

// Checks every size and attribute as signed integers, brings one-axis nodes to the two-axis form,
// works out padding and output size, and only then fills the step with unsigned fields. New checks
// belong before that conversion, where a negative value is still visible.
std::string Builder::addConvTranspose (const Node& node)
{
    std::string problem;
    const auto x = input (node, 0, problem), w = input (node, 1, problem), b = input (node, 2, problem);

    // The bias is optional: b may be none as long as no problem was reported.
    if (x == none || w == none || ! problem.empty())
        return problem.empty() ? "ConvTranspose needs X and W" : problem;

    // One spatial axis is taken as a second of height 1.
    Shape sx = shapeOf (x), sw = shapeOf (w);
    // Ranks below 3 map to 0 so the unsigned subtraction cannot wrap; the next check then refuses
    // them.
    const auto spatial = sx.size() < 3 ? 0 : sx.size() - 2;

    if ((spatial != 1 && spatial != 2) || sw.size() != sx.size())
        return "ConvTranspose runs on one or two spatial axes";

    if (spatial == 1)
    {
        // {N, C, W} becomes {N, C, 1, W}, and the weights get a kernel height of 1 in the same
        // place.
        sx.insert (sx.begin() + 2, 1);
        sw.insert (sw.begin() + 2, 1);
    }

    // Reads an attribute in two-axis form. For one axis, pads [p, q] become [0, p, 0, q] and a
    // single stride s becomes [1, s], so the added height axis keeps its size of 1. A list of the
    // wrong length passes through unchanged and is caught by the size checks below.
    const auto attr = [&node, spatial] (const char* name, std::int64_t fallback)
    {
        auto* a = node.attribute (name);
        auto v = a != nullptr ? a->ints : std::vector<std::int64_t> (spatial * (std::string (name) == "pads" ? 2 : 1), fallback);

        if (spatial == 1 && v.size() == 2 && std::string (name) == "pads")
            return std::vector<std::int64_t> { 0, v[0], 0, v[1] };

        if (spatial == 1 && v.size() == 1)
            v.insert (v.begin(), std::string (name) == "output_shape" ? 1 : fallback);

        return v;
    };

    auto pads = attr ("pads", 0);
    const auto strides = attr ("strides", 1), dilations = attr ("dilations", 1), extra = attr ("output_padding", 0);
    const auto group = intAttribute (node, "group", 1);
    const auto* shapeAttr = node.attribute ("output_shape");
    auto* autoPad = node.attribute ("auto_pad");
    const std::string padding = autoPad != nullptr ? autoPad->s : "NOTSET";

    // These length checks must precede all the indexing below.
    if (pads.size() != 4 || strides.size() != 2 || dilations.size() != 2 || extra.size() != 2 || group < 1)
        return "ConvTranspose's pads, strides, dilations or output padding do not match its axes";

    if (auto* kernel = node.attribute ("kernel_shape"); kernel != nullptr && kernel->ints.size() != spatial)
        return "ConvTranspose's kernel shape does not match its axes";

    // Together with the limits on sizes below, this keeps the output size arithmetic far from
    // overflowing 64 bits.
    for (auto v : { strides[0], strides[1], dilations[0], dilations[1] })
        if (v < 1 || v > 64)
            return "ConvTranspose's strides and dilations must lie between 1 and 64";

    for (std::size_t i = 0; i < 2; ++i)
        if (extra[i] < 0 || extra[i] >= std::max (strides[i], dilations[i]))
            return "ConvTranspose's output padding is out of range";

    // The weights are laid out as input channels, output channels per group, height, width. With 8
    // input channels, 2 groups and sw[1] of 3, the result has 6 channels and a bias must have
    // shape {6}.
    if (sx[1] % group != 0 || sw[0] != sx[1] || sw[1] < 1 || (b != none && shapeOf (b) != Shape { sw[1] * group }))
        return "ConvTranspose's channels, groups or bias do not match";

    for (auto d : { sx[2], sx[3], sw[2], sw[3] })
        if (d < 1 || d > 65536)
            return "ConvTranspose's sizes are out of range";

    // The result's size before padding, axis by axis; an output shape, or
    // SAME padding, fixes the padding instead.
    std::int64_t full[2];

    // For 10 columns, stride 2, kernel 4, dilation 1 and no output padding: 2 * 9 + 0 + 3 * 1 + 1
    // = 22.
    for (std::size_t i = 0; i < 2; ++i)
        full[i] = strides[i] * (sx[2 + i] - 1) + extra[i] + (sw[2 + i] - 1) * dilations[i] + 1;

    if (shapeAttr != nullptr || padding == "SAME_UPPER" || padding == "SAME_LOWER")
    {
        std::vector<std::int64_t> wanted;

        if (shapeAttr != nullptr)
        {
            wanted = shapeAttr->ints;

            // An output shape may also list batch and channels; only the spatial sizes are kept.
            if (wanted.size() == spatial + 2)
                wanted.erase (wanted.begin(), wanted.begin() + 2);

            if (spatial == 1 && wanted.size() == 1)
                wanted.insert (wanted.begin(), 1);
        }
        else
            wanted = { sx[2] * strides[0], sx[3] * strides[1] };

        if (wanted.size() != 2)
            return "ConvTranspose's output shape does not match its axes";

        for (std::size_t i = 0; i < 2; ++i)
        {
            const auto total = full[i] - wanted[i];

            if (wanted[i] < 1 || wanted[i] > 1 << 20)
                return "ConvTranspose's output shape is out of range";

            // A result longer than the input reaches ends in zeros (the
            // output padding it implies): a negative padding at the end.
            const bool upper = padding == "SAME_UPPER";
            // An odd total puts the extra element at the end for SAME_UPPER and at the start
            // otherwise: 3 splits into 1 and 2, or into 2 and 1. With a full size of 22 and 23
            // wanted, the total is -1, giving 0 at the start and -1 at the end.
            pads[i] = total < 0 ? 0 : upper ? total / 2 : total - total / 2;
            pads[i + 2] = total - pads[i];
        }
    }
    else if (padding != "NOTSET" && padding != "VALID")
        return "ConvTranspose's automatic padding " + padding + " is not supported";

    // Indices 0 and 1 are the leading pads and may never be negative, since they are cast to
    // unsigned below. A negative trailing pad is accepted only with an explicit output shape, so
    // SAME padding is refused when the stride exceeds the kernel's reach.
    for (std::size_t i = 0; i < 4; ++i)
        if ((pads[i] < 0 && (i < 2 || shapeAttr == nullptr)) || std::abs (pads[i]) > 65536)
            return "ConvTranspose's padding is out of range";

    // Continuing the example of 22 columns, pads of 1 and 1 leave 20.
    const auto outH = full[0] - pads[0] - pads[2], outW = full[1] - pads[1] - pads[3];

    if (outH < 1 || outW < 1)
        return "ConvTranspose's padding leaves nothing";

    Prepared::Step step;
    step.op = Prepared::Op::convTranspose;
    step.in = { x, w, b };
    step.batch = static_cast<std::size_t> (sx[0]);
    step.inChannels = static_cast<std::size_t> (sx[1]);
    step.outChannels = static_cast<std::size_t> (sw[1] * group);
    step.group = static_cast<std::size_t> (group);
    step.inHeight = static_cast<std::size_t> (sx[2]);
    step.inWidth = static_cast<std::size_t> (sx[3]);
    step.kt = static_cast<std::size_t> (sw[2]);
    step.kw = static_cast<std::size_t> (sw[3]);
    step.strideH = static_cast<std::size_t> (strides[0]);
    step.strideW = static_cast<std::size_t> (strides[1]);
    step.dilationT = static_cast<std::size_t> (dilations[0]);
    step.dilationW = static_cast<std::size_t> (dilations[1]);
    // Only the leading padding is passed on; the trailing padding is already contained in the
    // output height and width.
    step.padH = static_cast<std::size_t> (pads[0]);
    step.padW = static_cast<std::size_t> (pads[1]);
    step.outHeight = static_cast<std::size_t> (outH);
    step.outWidth = static_cast<std::size_t> (outW);
    Shape out { sx[0], sw[1] * group, outH, outW };

    // Drops the height axis added at the top, so the result has the same rank as the node's input.
    if (spatial == 1)
        out.erase (out.begin() + 2);

    return finish (node, step, { out });
}

// Gives the step's outputs their values; a step of constants only (not a
} // namespace denoiser::onnx::detail
