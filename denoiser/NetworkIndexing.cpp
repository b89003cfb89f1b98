/*
 * Turns Slice, Pad, Gather and Einsum into plain index tables and strides, working from shapes and
 * integer parameters without touching tensor data. Slice and Pad first list, for each axis, which
 * input position every output position reads, and a shared routine combines these lists into one
 * flat map; Gather writes its map directly. Einsum gives its labels numbers and yields their sizes
 * with a stride per label for each operand and for the result. Each entry point returns an empty
 * string on success or a problem text, and its results are to be used only on success.
 */
#include "NetworkIndexing.h"
#include <algorithm>
#include <cstdlib>
#include <map>

namespace denoiser::onnx::indexing
{
namespace
{
/** Row-major strides of a shape. */
std::vector<std::size_t> stridesOf (const Shape& s)
{
    // A shape (2, 3, 4) gives strides 12, 4, 1; an empty shape gives no strides.
    std::vector<std::size_t> strides (s.size(), 1);

    for (std::size_t i = s.size(); i-- > 1;)
        strides[i - 1] = strides[i] * static_cast<std::size_t> (s[i]);

    return strides;
}

/** The element count, or 0 with `tooLarge` set when it passes `limit`. */
std::size_t countWithin (const Shape& s, std::size_t limit, bool& tooLarge)
{
    std::size_t n = 1;
    tooLarge = false;

    for (auto d : s)
    {
        // Dividing the limit instead of multiplying the count avoids overflow. With a limit of
        // 100, the shape (20, 6) stops at the 6, since 20 is more than 100 / 6 = 16. A zero
        // dimension gives a count of 0 without setting tooLarge, so callers must test the flag and
        // not the count.
        if (d < 0 || (d > 0 && n > limit / static_cast<std::size_t> (d)))
        {
            tooLarge = true;
            return 0;
        }

        n *= static_cast<std::size_t> (d);
    }

    return n;
}

/** Fills `map` for an output of shape `out` whose axis a reads input position
    source[a][index] (outside for none), the input being of shape `in`. */
void fillMap (const Shape& in, const Shape& out, const std::vector<std::vector<std::size_t>>& source,
              std::size_t count, std::vector<std::size_t>& map)
{
    // Each list in source needs exactly as many entries as its output axis is long. For an input
    // (2, 3) with lists {0, 1} and {2, 0}, the map becomes 2, 0, 5, 3.
    const auto inStrides = stridesOf (in);
    const auto rank = out.size();
    std::vector<std::size_t> index (rank, 0);
    map.assign (count, 0);

    for (std::size_t e = 0; e < count; ++e)
    {
        std::size_t at = 0;

        for (std::size_t a = 0; a < rank && at != outside; ++a)
        {
            const auto s = source[a][index[a]];
            // One axis outside the input puts the whole element outside, and the loop condition
            // then skips the remaining axes.
            at = s == outside ? outside : at + s * inStrides[a];
        }

        map[e] = at;

        // The index counts up like an odometer with the last axis fastest, which keeps map in
        // row-major order of the output.
        for (std::size_t a = rank; a-- > 0;)
        {
            if (++index[a] < static_cast<std::size_t> (out[a]))
                break;

            index[a] = 0;
        }
    }
}

bool normalise (std::int64_t& axis, std::size_t rank)
{
    if (axis < 0)
        axis += static_cast<std::int64_t> (rank);

    return axis >= 0 && axis < static_cast<std::int64_t> (rank);
}
} // namespace

std::string slice (const Shape& in, const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& ends,
                   std::vector<std::int64_t> axes, std::vector<std::int64_t> steps, std::size_t limit, Shape& out,
                   std::vector<std::size_t>& map)
{
    if (starts.size() != ends.size())
        return "Slice's starts and ends differ in length";

    // Missing axes mean the leading ones in order, and missing steps mean 1, as ONNX defines them.
    if (axes.empty())
        for (std::size_t i = 0; i < starts.size(); ++i)
            axes.push_back (static_cast<std::int64_t> (i));

    if (steps.empty())
        steps.assign (starts.size(), 1);

    if (axes.size() != starts.size() || steps.size() != starts.size())
        return "Slice's axes or steps differ in length from its starts";

    std::vector<std::vector<std::size_t>> source (in.size());
    std::vector<bool> seen (in.size(), false);
    out = in;

    // Every axis starts out reading all its positions in order, so axes the slice does not name
    // pass through whole.
    for (std::size_t a = 0; a < in.size(); ++a)
        for (std::int64_t i = 0; i < in[a]; ++i)
            source[a].push_back (static_cast<std::size_t> (i));

    for (std::size_t i = 0; i < axes.size(); ++i)
    {
        auto axis = axes[i];

        if (! normalise (axis, in.size()) || seen[static_cast<std::size_t> (axis)])
            return "Slice's axes are out of range or repeated";

        seen[static_cast<std::size_t> (axis)] = true;
        const auto dim = in[static_cast<std::size_t> (axis)];

        if (steps[i] == 0)
            return "Slice with a step of 0";

        // A step longer than the axis takes one element, as the axis's length would.
        const auto step = std::clamp (steps[i], -dim - 1, dim + 1);

        // Each end is brought into the axis before anything is added to it.
        auto start = std::clamp (starts[i], -dim - 1, dim + 1);
        auto end = std::clamp (ends[i], -dim - 1, dim + 1);

        // Negative bounds count from the end of the axis. The clamp above leaves them at -dim - 1
        // or more, so after this addition the lowest possible value is -1, just before the first
        // element.
        if (start < 0) start += dim;
        if (end < 0) end += dim;

        if (step > 0)
        {
            start = std::clamp<std::int64_t> (start, 0, dim);
            end = std::clamp<std::int64_t> (end, 0, dim);
        }
        else
        {
            start = std::clamp<std::int64_t> (start, 0, dim - 1);
            // Walking backwards, an end of -1 is what lets element 0 be included. On an axis of 5
            // with step -1, start -1 and the lowest int64 as end, the start becomes 4, the end
            // becomes -6 and then -1, and the positions are 4, 3, 2, 1, 0.
            end = std::clamp<std::int64_t> (end, -1, dim - 1);
        }

        auto& positions = source[static_cast<std::size_t> (axis)];
        positions.clear();

        // On an axis of 5, a slice from 0 to 5 with step 2 collects 0, 2, 4, and the output axis
        // gets length 3. Bounds that enclose nothing give an empty axis, which is not an error.
        for (auto p = start; step > 0 ? p < end : p > end; p += step)
        {
            positions.push_back (static_cast<std::size_t> (p));

            // A huge step leaves after one element rather than overflowing.
            if ((step > 0 && p > end - step) || (step < 0 && p < end - step))
                break;
        }

        out[static_cast<std::size_t> (axis)] = static_cast<std::int64_t> (positions.size());
    }

    bool tooLarge = false;
    // The size is checked before the map is filled, so an oversized result never allocates its
    // table.
    const auto count = countWithin (out, limit, tooLarge);

    if (tooLarge)
        return "Slice's result is too large";

    fillMap (in, out, source, count, map);
    return {};
}

std::string pad (const Shape& in, const std::vector<std::int64_t>& pads, const std::string& mode, std::size_t limit,
                 Shape& out, std::vector<std::size_t>& map)
{
    const auto rank = in.size();

    if (pads.size() != 2 * rank)
        return "Pad's pads are not two for each axis";

    if (mode != "constant" && mode != "edge" && mode != "reflect" && mode != "wrap")
        return "Pad's mode " + mode + " is not supported";

    std::vector<std::vector<std::size_t>> source (rank);
    out = in;

    for (std::size_t a = 0; a < rank; ++a)
    {
        // All leading pads come first and then all trailing ones, so an axis finds its second pad
        // one rank further on.
        const auto n = in[a], before = pads[a], after = pads[a + rank];

        if (std::abs (before) > static_cast<std::int64_t> (limit) || std::abs (after) > static_cast<std::int64_t> (limit))
            return "Pad's pads are too large";

        // Negative pads crop: an axis of 5 with pads -1 and -2 keeps the 2 positions 1 and 2.
        out[a] = n + before + after;

        if (out[a] < 0)
            return "Pad crops more than the axis holds";

        // The other modes repeat existing elements, and an empty axis has none; wrap would also
        // divide by its length of 0.
        if (out[a] > 0 && n == 0 && mode != "constant")
            return "Pad of an empty axis in mode " + mode;

        for (std::int64_t o = 0; o < out[a]; ++o)
        {
            // Take an axis of 3 padded by 2 on both sides, so that s runs from -2 to 4. Edge reads
            // 0, 0, 0, 1, 2, 2, 2; wrap reads 1, 2, 0, 1, 2, 0, 1; reflect reads 2, 1, 0, 1, 2, 1,
            // 0.
            auto s = o - before;

            if (s < 0 || s >= n)
            {
                if (mode == "constant")
                {
                    source[a].push_back (outside);
                    continue;
                }

                if (mode == "edge")
                    s = std::clamp<std::int64_t> (s, 0, n - 1);
                else if (mode == "wrap")
                    s = ((s % n) + n) % n;
                else if (n == 1)
                    s = 0;
                else
                {
                    // Reflection does not repeat the border elements, so the pattern recurs every
                    // 2 * (n - 1) positions. A single element would make that 0, which is why
                    // length 1 is handled before this branch.
                    const auto period = 2 * (n - 1);
                    // The remainder in C++ keeps the sign of s, so the period is added and the
                    // remainder taken again to land in 0 .. period - 1.
                    s = ((s % period) + period) % period;

                    if (s >= n)
                        s = period - s;
                }
            }

            source[a].push_back (static_cast<std::size_t> (s));
        }
    }

    bool tooLarge = false;
    const auto count = countWithin (out, limit, tooLarge);

    if (tooLarge)
        return "Pad's result is too large";

    fillMap (in, out, source, count, map);
    return {};
}

std::string gather (const Shape& in, std::int64_t axis, const Shape& indicesShape, const std::vector<std::int64_t>& indices,
                    std::size_t limit, Shape& out, std::vector<std::size_t>& map)
{
    if (! normalise (axis, in.size()))
        return "Gather's axis is out of range";

    const auto a = static_cast<std::size_t> (axis);
    const auto dim = in[a];
    // The shape of the indices takes the place of the gathered axis: an input (2, 3, 4) gathered
    // on axis 1 with indices of shape (5, 6) gives (2, 5, 6, 4). A scalar index has an empty
    // shape, so the axis disappears.
    out.assign (in.begin(), in.begin() + static_cast<std::ptrdiff_t> (a));
    out.insert (out.end(), indicesShape.begin(), indicesShape.end());
    out.insert (out.end(), in.begin() + static_cast<std::ptrdiff_t> (a) + 1, in.end());

    bool tooLarge = false;
    const auto count = countWithin (out, limit, tooLarge);

    if (tooLarge || out.size() > 8)
        return "Gather's result is too large";

    std::size_t outer = 1, inner = 1;

    for (std::size_t d = 0; d < in.size(); ++d)
    {
        if (d < a) outer *= static_cast<std::size_t> (in[d]);
        if (d > a) inner *= static_cast<std::size_t> (in[d]);
    }

    std::vector<std::size_t> at;

    for (auto i : indices)
    {
        if (i < -dim || i >= dim)
            return "Gather's index " + std::to_string (i) + " is out of range";

        at.push_back (static_cast<std::size_t> (i < 0 ? i + dim : i));
    }

    map.clear();
    map.reserve (count);

    // The input is seen as outer blocks of dim rows with inner elements each. For an input (2, 3),
    // axis 1 and indices -1 and 0, the rows are 2 and 0 and the map is 2, 0, 5, 3. The number of
    // indices must match indicesShape for the map to have count entries.
    for (std::size_t o = 0; o < outer; ++o)
        for (auto i : at)
            for (std::size_t k = 0; k < inner; ++k)
                map.push_back ((o * static_cast<std::size_t> (dim) + i) * inner + k);

    return {};
}

std::string einsum (const std::string& written, const std::vector<Shape>& inputs, std::size_t limit, EinsumPlan& plan)
{
    std::string equation;

    for (auto c : written)
        if (c != ' ')
            equation += c;

    const auto arrow = equation.find ("->");
    const bool implicit = arrow == std::string::npos;
    const auto left = equation.substr (0, arrow);
    // Starting with one empty term lets a scalar operand be written as nothing at all.
    std::vector<std::string> terms (1);

    for (auto c : left)
        if (c == ',')
            terms.emplace_back();
        else
            terms.back() += c;

    if (terms.size() != inputs.size())
        return "Einsum's equation names " + std::to_string (terms.size()) + " operands for " + std::to_string (inputs.size());

    // Labels 0 .. broadcast - 1 stand for the "..." dimensions (right-aligned
    // across operands); the letters follow.
    std::size_t broadcast = 0;
    std::vector<std::vector<char>> letters (terms.size());
    std::vector<bool> hasEllipsis (terms.size(), false);

    auto splitTerm = [] (const std::string& term, std::vector<char>& out, bool& ellipsis) -> bool
    {
        for (std::size_t i = 0; i < term.size(); ++i)
        {
            if (term.compare (i, 3, "...") == 0)
            {
                if (ellipsis)
                    return false;

                ellipsis = true;
                // A whole "..." is kept as a single '.', which is why one entry is taken off
                // wherever named letters are counted.
                out.push_back ('.');
                i += 2;
            }
            else if ((term[i] >= 'a' && term[i] <= 'z') || (term[i] >= 'A' && term[i] <= 'Z'))
                out.push_back (term[i]);
            else
                return false;
        }

        return true;
    };

    for (std::size_t i = 0; i < terms.size(); ++i)
    {
        bool e = false;

        if (! splitTerm (terms[i], letters[i], e))
            return "Einsum's equation is not one";

        hasEllipsis[i] = e;
        const auto named = letters[i].size() - (e ? 1 : 0);

        // Without "..." the letters must match the rank exactly; with it, the axes left over
        // become broadcast dimensions, possibly none.
        if ((! e && named != inputs[i].size()) || (e && named > inputs[i].size()))
            return "Einsum's operand " + std::to_string (i) + " does not have the rank its term gives";

        if (e)
            broadcast = std::max (broadcast, inputs[i].size() - named);
    }

    std::map<char, std::size_t> label;
    std::map<char, int> uses;

    for (const auto& term : letters)
        for (auto c : term)
            if (c != '.')
            {
                if (label.count (c) == 0)
                    label[c] = 0;

                ++uses[c];
            }

    std::size_t next = broadcast;

    // The map keeps its letters sorted, so numbers follow character order, with capitals before
    // small letters. For "...ij,jk" with a first operand of rank 4, the broadcast labels are 0 and
    // 1, and i, j, k get 2, 3, 4.
    for (auto& [c, l] : label)
        l = next++;

    // Each operand's axes as labels.
    std::vector<std::vector<std::size_t>> axisLabels (inputs.size());

    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const auto named = letters[i].size() - (hasEllipsis[i] ? 1 : 0);
        const auto own = inputs[i].size() - named;

        for (auto c : letters[i])
        {
            if (c == '.')
                for (std::size_t k = 0; k < own; ++k)
                    axisLabels[i].push_back (broadcast - own + k);
            else
                axisLabels[i].push_back (label[c]);
        }
    }

    std::vector<std::int64_t> sizes (next, -1);

    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t a = 0; a < inputs[i].size(); ++a)
        {
            const auto l = axisLabels[i][a];
            const auto d = inputs[i][a];
            auto& s = sizes[l];

            // Only broadcast labels may stretch from size 1. A letter must have the same size
            // everywhere, so 1 against 3 is refused.
            if (s < 0 || (l < broadcast && s == 1))
                s = d;
            else if (d != s && ! (l < broadcast && d == 1))
                return "Einsum's operands disagree on a label's size";
        }

    for (auto& s : sizes)
        if (s < 0)
            s = 1;

    // The result's labels.
    std::vector<std::size_t> outLabels;

    if (implicit)
    {
        for (std::size_t l = 0; l < broadcast; ++l)
            outLabels.push_back (l);

        // Without an arrow the result keeps the letters used exactly once, in sorted order:
        // "ij,jk" gives ik, and "ba" gives ab, a transpose.
        for (auto& [c, l] : label)
            if (uses[c] == 1)
                outLabels.push_back (l);
    }
    else
    {
        std::vector<char> right;
        bool e = false;

        if (! splitTerm (equation.substr (arrow + 2), right, e))
            return "Einsum's result term is not one";

        std::vector<bool> taken (next, false);

        for (auto c : right)
        {
            if (c == '.')
            {
                for (std::size_t l = 0; l < broadcast; ++l)
                    outLabels.push_back (l);
                continue;
            }

            if (label.count (c) == 0 || taken[label[c]])
                return "Einsum's result names a label twice or one no operand has";

            taken[label[c]] = true;
            outLabels.push_back (label[c]);
        }

        // Broadcast dimensions are not summed silently; a result term has to carry "..." when any
        // exist.
        if (! e && broadcast > 0)
            return "Einsum's result leaves out the \"...\" dimensions";
    }

    plan.sizes.clear();
    std::size_t walk = 1;

    for (auto s : sizes)
    {
        // The walk visits every combination of labels, summed ones included, so its length can far
        // exceed the result. For "ij,jk->ik" with shapes (2, 3) and (3, 4) it takes 24 steps for 8
        // results.
        if (s > 0 && walk > limit / static_cast<std::size_t> (s))
            return "Einsum's walk is too long";

        walk *= static_cast<std::size_t> (s);
        plan.sizes.push_back (static_cast<std::size_t> (s));
    }

    plan.out.clear();

    for (auto l : outLabels)
        plan.out.push_back (sizes[l]);

    const auto outStrides = stridesOf (plan.out);
    // Labels missing from the result keep stride 0, so all their steps land on the same result
    // element and add up there. In that example i, j, k get the strides 4, 0, 1.
    plan.outputStrides.assign (next, 0);

    for (std::size_t k = 0; k < outLabels.size(); ++k)
        plan.outputStrides[outLabels[k]] = outStrides[k];

    plan.inputStrides.assign (inputs.size(), std::vector<std::size_t> (next, 0));

    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const auto strides = stridesOf (inputs[i]);

        for (std::size_t a = 0; a < inputs[i].size(); ++a)
            if (inputs[i][a] != 1)   // a broadcast axis of size 1 stays put
                plan.inputStrides[i][axisLabels[i][a]] += strides[a];
    }

    return {};
}
} // namespace denoiser::onnx::indexing
