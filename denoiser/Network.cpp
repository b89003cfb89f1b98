#include "Network.h"
#include "NetworkIndexing.h"
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace denoiser::onnx
{
namespace
{
using Shape = std::vector<std::int64_t>;
using Prepared = PreparedNetwork;
constexpr auto none = std::numeric_limits<std::size_t>::max();
constexpr std::size_t maxValueElements = 1u << 24;
constexpr std::size_t maxNetworkElements = 1u << 25;     // every buffer and folded constant together

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMatrixMap = Eigen::Map<const RowMatrix>;
using MatrixMap = Eigen::Map<RowMatrix>;
using ConstVectorMap = Eigen::Map<const Eigen::VectorXf>;
using VectorMap = Eigen::Map<Eigen::VectorXf>;

std::size_t countOf (const Shape& shape)
{
    std::size_t n = 1;

    for (auto d : shape)
    {
        if (d < 0 || (d > 0 && n > maxValueElements / static_cast<std::size_t> (d)))
            return none;

        n *= static_cast<std::size_t> (d);
    }

    return n;
}

std::string describe (const Shape& s)
{
    std::string text = "(";

    for (std::size_t i = 0; i < s.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string (s[i]);

    return text + ")";
}

float sigmoid (float x) noexcept   { return 1.0f / (1.0f + std::exp (-x)); }

// Runs one step on resolved pointers. The shapes were checked by prepare().
void execute (const Prepared::Step& step, const float* const* in, float* const* out,
              float* gruState, float* scratch) noexcept
{
    using Op = Prepared::Op;
    const auto total = countOf (step.outShape);

    switch (step.op)
    {
        case Op::add: case Op::sub: case Op::mul: case Op::div:
        {
            const auto rank = step.outShape.size();
            std::size_t index[maxRank] = {};
            std::size_t a = 0, b = 0;
            const auto& sa = step.strides[0];
            const auto& sb = step.strides[1];

            for (std::size_t e = 0; e < total; ++e)
            {
                const float x = in[0][a], y = in[1][b];
                out[0][e] = step.op == Op::add ? x + y : step.op == Op::sub ? x - y : step.op == Op::mul ? x * y : x / y;

                for (std::size_t axis = rank; axis-- > 0;)
                {
                    a += sa[axis];
                    b += sb[axis];

                    if (++index[axis] < static_cast<std::size_t> (step.outShape[axis]))
                        break;

                    a -= sa[axis] * index[axis];
                    b -= sb[axis] * index[axis];
                    index[axis] = 0;
                }
            }
            break;
        }
        case Op::sigmoid: for (std::size_t e = 0; e < total; ++e) out[0][e] = sigmoid (in[0][e]); break;
        case Op::tanh:    for (std::size_t e = 0; e < total; ++e) out[0][e] = std::tanh (in[0][e]); break;
        case Op::relu:    for (std::size_t e = 0; e < total; ++e) out[0][e] = std::max (in[0][e], 0.0f); break;
        case Op::copy:    std::copy (in[0], in[0] + total, out[0]); break;
        case Op::matMul:
        {
            const auto m = static_cast<Eigen::Index> (step.m), k = static_cast<Eigen::Index> (step.k),
                       n = static_cast<Eigen::Index> (step.n);
            const ConstMatrixMap b (in[1], k, n);

            for (std::size_t i = 0; i < step.batch; ++i)
            {
                MatrixMap c (out[0] + i * step.m * step.n, m, n);
                c.noalias() = ConstMatrixMap (in[0] + i * step.m * step.k, m, k) * b;
            }
            break;
        }
        case Op::transpose:
        {
            const auto rank = step.outShape.size();
            std::size_t index[maxRank] = {};
            std::size_t a = 0;
            const auto& sa = step.strides[0];

            for (std::size_t e = 0; e < total; ++e)
            {
                out[0][e] = in[0][a];

                for (std::size_t axis = rank; axis-- > 0;)
                {
                    a += sa[axis];

                    if (++index[axis] < static_cast<std::size_t> (step.outShape[axis]))
                        break;

                    a -= sa[axis] * index[axis];
                    index[axis] = 0;
                }
            }
            break;
        }
        case Op::concat:
        {
            float* o = out[0];

            for (std::size_t outer = 0; outer < step.batch; ++outer)
                for (std::size_t i = 0; i < step.in.size(); ++i)
                {
                    const auto chunk = step.chunks[i];
                    std::copy (in[i] + outer * chunk, in[i] + (outer + 1) * chunk, o);
                    o += chunk;
                }
            break;
        }
        case Op::reduceSum: case Op::reduceMax:
        {
            // strides[0] maps each input axis to the output (0 on reduced axes);
            // m holds the input's rank, n its element count, and chunks its shape.
            const bool isMax = step.op == Op::reduceMax;
            std::fill (out[0], out[0] + total, isMax ? -std::numeric_limits<float>::infinity() : 0.0f);
            const auto rank = step.m;
            std::size_t index[maxRank] = {};
            std::size_t o = 0;
            const auto& so = step.strides[0];

            for (std::size_t e = 0; e < step.n; ++e)
            {
                out[0][o] = isMax ? std::max (out[0][o], in[0][e]) : out[0][o] + in[0][e];

                for (std::size_t axis = rank; axis-- > 0;)
                {
                    o += so[axis];

                    if (++index[axis] < step.chunks[axis])
                        break;

                    o -= so[axis] * index[axis];
                    index[axis] = 0;
                }
            }
            break;
        }
        case Op::conv:
        {
            // The frame kt - 1 - j steps of dilation back is history[frames - (kt - 1 - j) * dilationT]
            // (oldest first), the newest being this run's input.
            const auto frameSize = step.inChannels * step.inWidth;
            const auto frames = step.history / std::max<std::size_t> (1, frameSize);
            const auto perGroupIn = step.inChannels / step.group, perGroupOut = step.outChannels / step.group;
            const float* bias = in[2];

            // Per group, the kernel positions each output column reads are
            // gathered into columns (zero where the kernel reaches into the
            // padding), and the outputs are one product of the weights,
            // (out / group) x (in / group x kt x kw), with those columns.
            const auto rows = perGroupIn * step.kt * step.kw;
            const auto stride = static_cast<std::ptrdiff_t> (step.strideW);
            const auto inWidth = static_cast<std::ptrdiff_t> (step.inWidth);
            const auto outWidth = static_cast<Eigen::Index> (step.outWidth);
            MatrixMap columns (scratch, static_cast<Eigen::Index> (rows), outWidth);

            for (std::size_t b = 0; b < step.batch; ++b)
                for (std::size_t g = 0; g < step.group; ++g)
                {
                    for (std::size_t j = 0; j < step.kt; ++j)
                    {
                        const auto back = (step.kt - 1 - j) * step.dilationT;
                        const float* frame = back == 0 ? in[0] + b * frameSize
                                                       : gruState + ((frames - back) * step.batch + b) * frameSize;

                        for (std::size_t c = 0; c < perGroupIn; ++c)
                        {
                            const float* x = frame + (g * perGroupIn + c) * step.inWidth;

                            for (std::size_t k = 0; k < step.kw; ++k)
                            {
                                float* column = scratch + ((c * step.kt + j) * step.kw + k) * step.outWidth;
                                const auto offset = static_cast<std::ptrdiff_t> (k * step.dilationW)
                                                  - static_cast<std::ptrdiff_t> (step.padW);

                                for (std::ptrdiff_t w = 0; w < outWidth; ++w)
                                {
                                    const auto pos = w * stride + offset;
                                    column[w] = pos >= 0 && pos < inWidth ? x[pos] : 0.0f;
                                }
                            }
                        }
                    }

                    const auto outRows = static_cast<Eigen::Index> (perGroupOut);
                    MatrixMap result (out[0] + (b * step.outChannels + g * perGroupOut) * step.outWidth, outRows, outWidth);
                    result.noalias() = ConstMatrixMap (in[1] + g * perGroupOut * rows, outRows, static_cast<Eigen::Index> (rows))
                                     * columns;

                    if (bias != nullptr)
                        for (Eigen::Index m = 0; m < outRows; ++m)
                            result.row (m).array() += bias[g * perGroupOut + static_cast<std::size_t> (m)];
                }

            if (frames > 0)
            {
                const auto framesBytes = step.batch * frameSize;
                std::copy (gruState + framesBytes, gruState + frames * framesBytes, gruState);
                std::copy (in[0], in[0] + framesBytes, gruState + (frames - 1) * framesBytes);
            }
            break;
        }
        case Op::gather:
            for (std::size_t e = 0; e < total; ++e)
                out[0][e] = step.indexMap[e] == none ? step.fill : in[0][step.indexMap[e]];
            break;
        case Op::einsum:
        {
            // One walk over every label, the last fastest; the result adds up
            // the products of the operands' elements at each place.
            const auto labels = step.chunks.size();
            const auto operands = step.in.size();
            const auto& so = step.strides[operands];
            std::fill (out[0], out[0] + total, 0.0f);
            std::size_t index[maxRank * 4] = {};
            std::size_t at[8] = {};
            std::size_t o = 0, walk = 1;

            for (auto size : step.chunks)
                walk *= size;

            for (std::size_t e = 0; e < walk; ++e)
            {
                float product = 1.0f;

                for (std::size_t i = 0; i < operands; ++i)
                    product *= in[i][at[i]];

                out[0][o] += product;

                for (std::size_t l = labels; l-- > 0;)
                {
                    o += so[l];

                    for (std::size_t i = 0; i < operands; ++i)
                        at[i] += step.strides[i][l];

                    if (++index[l] < step.chunks[l])
                        break;

                    o -= so[l] * index[l];

                    for (std::size_t i = 0; i < operands; ++i)
                        at[i] -= step.strides[i][l] * index[l];

                    index[l] = 0;
                }
            }
            break;
        }
        case Op::convTranspose:
        {
            // Each input element spreads over the kernel's places in the result.
            const auto perGroupIn = step.inChannels / step.group, perGroupOut = step.outChannels / step.group;
            const auto inPlane = step.inHeight * step.inWidth, outPlane = step.outHeight * step.outWidth;
            const auto kernelPlane = step.kt * step.kw;
            const float* bias = in[2];

            for (std::size_t b = 0; b < step.batch; ++b)
                for (std::size_t c = 0; c < step.outChannels; ++c)
                    std::fill_n (out[0] + (b * step.outChannels + c) * outPlane, outPlane, bias != nullptr ? bias[c] : 0.0f);

            for (std::size_t b = 0; b < step.batch; ++b)
                for (std::size_t g = 0; g < step.group; ++g)
                    for (std::size_t ic = 0; ic < perGroupIn; ++ic)
                    {
                        const auto channel = g * perGroupIn + ic;
                        const float* x = in[0] + (b * step.inChannels + channel) * inPlane;

                        for (std::size_t oc = 0; oc < perGroupOut; ++oc)
                        {
                            const float* w = in[1] + (channel * perGroupOut + oc) * kernelPlane;
                            float* y = out[0] + (b * step.outChannels + g * perGroupOut + oc) * outPlane;

                            for (std::size_t ih = 0; ih < step.inHeight; ++ih)
                                for (std::size_t kh = 0; kh < step.kt; ++kh)
                                {
                                    const auto oh = static_cast<std::ptrdiff_t> (ih * step.strideH + kh * step.dilationT)
                                                  - static_cast<std::ptrdiff_t> (step.padH);

                                    if (oh < 0 || oh >= static_cast<std::ptrdiff_t> (step.outHeight))
                                        continue;

                                    for (std::size_t iw = 0; iw < step.inWidth; ++iw)
                                    {
                                        const float v = x[ih * step.inWidth + iw];

                                        for (std::size_t kw = 0; kw < step.kw; ++kw)
                                        {
                                            const auto ow = static_cast<std::ptrdiff_t> (iw * step.strideW + kw * step.dilationW)
                                                          - static_cast<std::ptrdiff_t> (step.padW);

                                            if (ow >= 0 && ow < static_cast<std::ptrdiff_t> (step.outWidth))
                                                y[static_cast<std::size_t> (oh) * step.outWidth + static_cast<std::size_t> (ow)]
                                                    += v * w[kh * step.kw + kw];
                                        }
                                    }
                                }
                        }
                    }
            break;
        }
        case Op::gru:
        {
            // Gates in ONNX's order z, r, h; the state carries over between runs.
            const auto h = static_cast<Eigen::Index> (step.hidden), ni = static_cast<Eigen::Index> (step.inputSize);
            const ConstMatrixMap w (in[1], 3 * h, ni);
            const ConstMatrixMap r (in[2], 3 * h, h);
            const float* bias = in[3];
            const auto batch = step.batch;
            VectorMap xw (scratch, 3 * h);
            VectorMap hr (scratch + 3 * h, 3 * h);

            for (std::size_t t = 0; t < step.seq; ++t)
                for (std::size_t bi = 0; bi < batch; ++bi)
                {
                    float* state = gruState + bi * step.hidden;
                    xw.noalias() = w * ConstVectorMap (in[0] + (t * batch + bi) * step.inputSize, ni);
                    hr.noalias() = r * ConstVectorMap (state, h);

                    for (Eigen::Index j = 0; j < h; ++j)
                    {
                        const float wbz = bias ? bias[j] : 0.0f, wbr = bias ? bias[h + j] : 0.0f;
                        const float rbz = bias ? bias[3 * h + j] : 0.0f, rbr = bias ? bias[4 * h + j] : 0.0f;
                        xw[j] = sigmoid (xw[j] + hr[j] + wbz + rbz);
                        xw[h + j] = sigmoid (xw[h + j] + hr[h + j] + wbr + rbr);
                    }

                    if (step.linearBeforeReset)
                    {
                        for (Eigen::Index j = 0; j < h; ++j)
                        {
                            const float wbh = bias ? bias[2 * h + j] : 0.0f, rbh = bias ? bias[5 * h + j] : 0.0f;
                            xw[2 * h + j] = std::tanh (xw[2 * h + j] + wbh + xw[h + j] * (hr[2 * h + j] + rbh));
                        }
                    }
                    else
                    {
                        // (r * h) R_h^T: the reset gate scales the state before the product.
                        float* reset = scratch + 6 * h;

                        for (Eigen::Index j = 0; j < h; ++j)
                            reset[j] = xw[h + j] * state[j];

                        VectorMap rh (scratch + 7 * h, h);
                        rh.noalias() = r.bottomRows (h) * ConstVectorMap (reset, h);

                        for (Eigen::Index j = 0; j < h; ++j)
                        {
                            const float wbh = bias ? bias[2 * h + j] : 0.0f, rbh = bias ? bias[5 * h + j] : 0.0f;
                            xw[2 * h + j] = std::tanh (xw[2 * h + j] + wbh + rh[j] + rbh);
                        }
                    }

                    for (Eigen::Index j = 0; j < h; ++j)
                        state[j] = (1.0f - xw[j]) * xw[2 * h + j] + xw[j] * state[j];

                    if (out[0] != nullptr)
                        std::copy (state, state + h, out[0] + (t * batch + bi) * step.hidden);
                }

            if (out[1] != nullptr)
                std::copy (gruState, gruState + batch * step.hidden, out[1]);
            break;
        }
    }
}

// Strides of `inputShape` for each axis of `outShape` under numpy broadcasting;
// false when the shapes do not broadcast.
bool broadcastStrides (const Shape& inputShape, const Shape& outShape, std::vector<std::size_t>& strides)
{
    const auto rank = outShape.size();
    strides.assign (rank, 0);
    std::size_t stride = 1;

    for (std::size_t i = 0; i < inputShape.size(); ++i)
    {
        const auto inAxis = inputShape.size() - 1 - i;
        const auto outAxis = rank - 1 - i;
        const auto d = inputShape[inAxis];

        if (d != 1 && d != outShape[outAxis])
            return false;

        strides[outAxis] = d == 1 ? 0 : stride;
        stride *= static_cast<std::size_t> (d);
    }

    return true;
}

class Builder
{
public:
    Builder (const Model& m) : model (m) {}

    Expected<std::shared_ptr<const Prepared>> build (const std::vector<InputDeclaration>& inputs,
                                                     const std::vector<std::string>& outputs)
    {
        net = std::make_shared<Prepared>();

        for (const auto& [name, tensor] : model.initializers)
            addTensor (name, tensor);

        for (const auto& declared : inputs)
        {
            const ValueInfo* info = nullptr;

            for (const auto& graphInput : model.inputs)
                if (graphInput.name == declared.name)
                    info = &graphInput;

            if (info == nullptr)
                return Error { "the network has no input named " + declared.name };

            Shape shape;

            for (auto d : declared.shape)
                shape.push_back (d == timeAxis ? 1 : d);

            if (info->hasShape)
            {
                if (info->dims.size() != shape.size())
                    return Error { "input " + declared.name + " is declared " + describe (shape) + " but the network has rank "
                                   + std::to_string (info->dims.size()) };

                for (std::size_t i = 0; i < shape.size(); ++i)
                    if (info->dims[i].symbol.empty() && info->dims[i].value >= 0 && info->dims[i].value != shape[i])
                        return Error { "input " + declared.name + " is declared " + describe (shape) + ", which contradicts the network" };
            }

            const auto size = countOf (shape);

            if (size == none || size == 0)
                return Error { "input " + declared.name + " has an unusable shape" };

            Prepared::Value v { shape, size, Prepared::Kind::input, net->inputValues.size() };
            ids[declared.name] = net->values.size();
            net->inputValues.push_back (net->values.size());
            net->values.push_back (v);
        }

        for (const auto& graphInput : model.inputs)
            if (ids.count (graphInput.name) == 0 && intConstants.count (graphInput.name) == 0)
                return Error { "the network's input " + graphInput.name + " is not declared" };

        // Only what the named outputs need.
        std::set<std::string> needed (outputs.begin(), outputs.end());

        for (auto node = model.nodes.rbegin(); node != model.nodes.rend(); ++node)
        {
            bool isNeeded = false;

            for (const auto& o : node->outputs)
                isNeeded = isNeeded || needed.count (o) > 0;

            if (isNeeded)
                for (const auto& i : node->inputs)
                    if (! i.empty())
                        needed.insert (i);
        }

        for (const auto& node : model.nodes)
        {
            bool isNeeded = false;

            for (const auto& o : node.outputs)
                isNeeded = isNeeded || needed.count (o) > 0;

            if (! isNeeded)
                continue;

            if (! node.domain.empty() && node.domain != "ai.onnx")
                return Error { "operator " + node.opType + " of domain " + node.domain + " is not supported" };

            auto problem = addNode (node);

            if (! problem.empty())
                return Error { "node " + (node.name.empty() ? node.opType : node.name) + ": " + problem };
        }

        for (const auto& name : outputs)
        {
            if (ids.count (name) == 0 && intConstants.count (name) > 0)
                addIntsAsFloats (name, intConstants[name]);

            const auto found = ids.find (name);

            if (found == ids.end())
                return Error { "the network has no output named " + name };

            net->outputValues.push_back (found->second);
        }

        return std::shared_ptr<const Prepared> (net);
    }

private:
    void addTensor (const std::string& name, const Tensor& t)
    {
        if (t.dataType == int64Type)
        {
            intConstants[name] = t;
            return;
        }

        ids[name] = net->values.size();
        net->values.push_back ({ t.dims, t.floats.size(), Prepared::Kind::constant, net->constants.size() });
        net->constants.push_back (t.floats);
    }

    std::size_t input (const Node& node, std::size_t i, std::string& problem)
    {
        if (i >= node.inputs.size() || node.inputs[i].empty())
            return none;

        const auto found = ids.find (node.inputs[i]);

        if (found == ids.end())
        {
            problem = "input " + node.inputs[i] + " is not a float value computed before it";
            return none;
        }

        return found->second;
    }

    const Shape& shapeOf (std::size_t id) const    { return net->values[id].shape; }
    bool isConstant (std::size_t id) const          { return net->values[id].kind == Prepared::Kind::constant; }

    std::int64_t intAttribute (const Node& node, const char* name, std::int64_t fallback)
    {
        auto* a = node.attribute (name);
        return a != nullptr ? a->i : fallback;
    }

    std::string normaliseAxis (std::int64_t& axis, std::size_t rank)
    {
        if (axis < 0)
            axis += static_cast<std::int64_t> (rank);

        if (axis < 0 || axis >= static_cast<std::int64_t> (rank))
            return "axis out of range";

        return {};
    }

    std::string addNode (const Node& node)
    {
        using Op = Prepared::Op;
        std::string problem;
        Prepared::Step step;
        const auto& op = node.opType;

        if (node.outputs.empty())
            return "a node without outputs";

        if (op == "Constant")
        {
            auto* value = node.attribute ("value");

            if (value == nullptr || value->tensor.size() != 1)
                return "Constant without a tensor value";

            addTensor (node.outputs[0], value->tensor[0]);
            return {};
        }

        if (op == "Reshape" || op == "Squeeze" || op == "Unsqueeze" || op == "Identity")
        {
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

                if (found == intConstants.end())
                    return "Reshape needs a constant int64 shape";

                if (intAttribute (node, "allowzero", 0) != 0)
                    return "Reshape with allowzero is not supported";

                std::int64_t inferred = -1, known = 1;

                for (std::size_t i = 0; i < found->second.ints.size(); ++i)
                {
                    auto d = found->second.ints[i];

                    if (d == 0)
                    {
                        if (i >= in.size()) return "Reshape copies an axis that is not there";
                        d = in[i];
                    }

                    if (d == -1)
                    {
                        if (inferred >= 0) return "Reshape with two inferred axes";
                        inferred = static_cast<std::int64_t> (out.size());
                    }
                    else if (d < 0)
                        return "Reshape to a negative size";
                    else
                    {
                        // Refused before the product is taken: an axis of any
                        // int64 would overflow it.
                        const auto limit = static_cast<std::int64_t> (maxValueElements);
                        if (d > limit || (d > 0 && known > limit / d))
                            return "Reshape to a size too large";
                        known *= d;
                    }

                    out.push_back (d);
                }

                const auto count = static_cast<std::int64_t> (countOf (in));

                if (inferred >= 0)
                {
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

            if (countOf (out) != countOf (in))
                return "the element count changes from " + describe (in) + " to " + describe (out);

            if (ints != nullptr)
                return addInts (node.outputs[0], out, ints->ints);

            step.op = Op::copy;
            step.in = { x };
            return finish (node, step, { out });
        }

        if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div")
        {
            const auto a = input (node, 0, problem), b = input (node, 1, problem);

            if (a == none || b == none)
                return problem.empty() ? "missing input" : problem;

            const auto& sa = shapeOf (a);
            const auto& sb = shapeOf (b);
            Shape out (std::max (sa.size(), sb.size()), 1);

            for (std::size_t i = 0; i < out.size(); ++i)
            {
                const auto da = i < sa.size() ? sa[sa.size() - 1 - i] : 1;
                const auto db = i < sb.size() ? sb[sb.size() - 1 - i] : 1;
                out[out.size() - 1 - i] = da == 1 ? db : da;
            }

            step.op = op == "Add" ? Op::add : op == "Sub" ? Op::sub : op == "Mul" ? Op::mul : Op::div;
            step.in = { a, b };
            step.strides.resize (2);

            if (out.size() > maxRank || ! broadcastStrides (sa, out, step.strides[0]) || ! broadcastStrides (sb, out, step.strides[1]))
                return "shapes " + describe (sa) + " and " + describe (sb) + " do not broadcast";

            return finish (node, step, { out });
        }

        if (op == "Sigmoid" || op == "Tanh" || op == "Relu")
        {
            const auto x = input (node, 0, problem);

            if (x == none)
                return problem.empty() ? "missing input" : problem;

            step.op = op == "Sigmoid" ? Op::sigmoid : op == "Tanh" ? Op::tanh : Op::relu;
            step.in = { x };
            return finish (node, step, { shapeOf (x) });
        }

        if (op == "MatMul")
        {
            const auto a = input (node, 0, problem), b = input (node, 1, problem);

            if (a == none || b == none)
                return problem.empty() ? "missing input" : problem;

            const auto& sa = shapeOf (a);
            const auto& sb = shapeOf (b);

            if (sa.size() < 2 || sb.size() != 2 || sa.back() != sb[0])
                return "MatMul of " + describe (sa) + " and " + describe (sb) + " is not supported";

            step.op = Op::matMul;
            step.in = { a, b };
            step.m = static_cast<std::size_t> (sa[sa.size() - 2]);
            step.k = static_cast<std::size_t> (sb[0]);
            step.n = static_cast<std::size_t> (sb[1]);
            step.batch = countOf (sa) / std::max<std::size_t> (1, step.m * step.k);
            Shape out = sa;
            out.back() = sb[1];
            return finish (node, step, { out });
        }

        if (op == "Transpose")
        {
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
                if (auto p = normaliseAxis (axis, in.size()); ! p.empty() || used[static_cast<std::size_t> (axis)])
                    return "Transpose's permutation is not one";

                used[static_cast<std::size_t> (axis)] = true;
                out.push_back (in[static_cast<std::size_t> (axis)]);
                step.strides[0].push_back (inStrides[static_cast<std::size_t> (axis)]);
            }

            step.op = Op::transpose;
            step.in = { x };
            return finish (node, step, { out });
        }

        if (op == "Concat" && intInput (node, 0) != nullptr)
            return concatInts (node);

        if (op == "Concat")
        {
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

            for (auto x : step.in)
                step.chunks.push_back (inner * static_cast<std::size_t> (shapeOf (x)[static_cast<std::size_t> (axis)]));

            step.op = Op::concat;
            step.batch = outer;
            return finish (node, step, { out });
        }

        if (op == "ReduceSum" || op == "ReduceMax")
        {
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
                step.strides[0].push_back (reduced[d] ? 0 : outStrides[d]);
                step.chunks.push_back (static_cast<std::size_t> (in[d]));
            }

            step.op = op == "ReduceSum" ? Op::reduceSum : Op::reduceMax;
            step.in = { x };
            step.m = in.size();
            step.n = countOf (in);
            return finish (node, step, { out });
        }

        if (op == "GRU")
        {
            const auto x = input (node, 0, problem), w = input (node, 1, problem), r = input (node, 2, problem),
                       b = input (node, 3, problem);

            if (x == none || w == none || r == none || ! problem.empty())
                return problem.empty() ? "GRU needs X, W and R" : problem;

            if (node.inputs.size() > 4 && ! node.inputs[4].empty())
                return "GRU with sequence lengths is not supported";

            auto* direction = node.attribute ("direction");
            auto* activations = node.attribute ("activations");

            if ((direction != nullptr && direction->s != "forward") || intAttribute (node, "layout", 0) != 0
                || node.attribute ("clip") != nullptr)
                return "only forward GRUs of layout 0 without clipping are supported";

            if (activations != nullptr)
                return "GRU activations other than the defaults are not supported";

            const auto h = intAttribute (node, "hidden_size", 0);
            const auto& sx = shapeOf (x);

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
            return finish (node, step, { Shape { sx[0], 1, sb, sh }, Shape { 1, sb, sh } });
        }

        if (op == "Conv")
        {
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

            if (sx[1] % group != 0 || sw[0] % group != 0 || sw[1] != sx[1] / group)
                return "Conv's channels do not match its groups";

            // On the time axis only a causal kernel streams: padding in front of
            // (kt - 1) x dilation frames, none behind, stride 1.
            if (pads[0] != (sw[2] - 1) * dilations[0] || pads[2] != 0 || strides[0] != 1)
                return "Conv must be causal on the time axis (padding in front only, stride 1)";

            if (b != none && shapeOf (b) != Shape { sw[0] })
                return "Conv's bias does not match its output channels";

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
            step.outWidth = static_cast<std::size_t> ((padded - span) / strides[1] + 1);
            const auto frames = (step.kt - 1) * step.dilationT;
            const auto historySize = frames * step.batch * step.inChannels * step.inWidth;

            if (historySize > maxValueElements)
                return "Conv's history is too large";

            step.history = historySize / std::max<std::size_t> (1, step.batch);
            step.gruState = net->initialGruStates.size();
            net->initialGruStates.emplace_back (historySize, 0.0f);
            return finish (node, step, { Shape { sx[0], sw[0], 1, static_cast<std::int64_t> (step.outWidth) } });
        }

        if (op == "Shape" || op == "ConstantOfShape" || op == "Cast")
            return addShapeOrCast (node);

        if (op == "Gather" || op == "Slice" || op == "Pad")
            return addIndexed (node);

        if (op == "Einsum")
        {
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

            if (equation == nullptr || shapes.empty() || shapes.size() > 8)
                return "Einsum needs an equation and one to eight operands";

            indexing::EinsumPlan plan;

            if (auto p = indexing::einsum (equation->s, shapes, maxValueElements, plan); ! p.empty())
                return p;

            if (plan.sizes.size() > maxRank * 4 || plan.out.size() > maxRank)
                return "Einsum has too many labels";

            step.op = Op::einsum;
            step.chunks = plan.sizes;
            step.strides = plan.inputStrides;
            step.strides.push_back (plan.outputStrides);
            return finish (node, step, { plan.out });
        }

        if (op == "ConvTranspose")
            return addConvTranspose (node);

        return "operator " + op + " is not supported";
    }

    /** The node's first input: integers known now (`ints`) or a float value (`x`). */
    std::string dataInput (const Node& node, const Tensor*& ints, std::size_t& x)
    {
        std::string problem;
        ints = intInput (node, 0);
        x = ints != nullptr ? none : input (node, 0, problem);

        if (ints == nullptr && x == none)
            return problem.empty() ? "missing input" : problem;

        return {};
    }

    const Tensor* intInput (const Node& node, std::size_t i) const
    {
        if (i >= node.inputs.size() || node.inputs[i].empty())
            return nullptr;

        const auto found = intConstants.find (node.inputs[i]);
        return found == intConstants.end() ? nullptr : &found->second;
    }

    std::string addInts (const std::string& name, const Shape& dims, std::vector<std::int64_t> values)
    {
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
    void addIntsAsFloats (const std::string& name, const Tensor& ints)
    {
        Tensor t;
        t.name = name;
        t.dims = ints.dims;

        for (auto v : ints.ints)
            t.floats.push_back (static_cast<float> (v));

        addTensor (name, t);
    }

    std::string concatInts (const Node& node)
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

        if (auto p = normaliseAxis (axis, out.size()); ! p.empty())
            return p;

        const auto a = static_cast<std::size_t> (axis);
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
                const auto chunk = inner * static_cast<std::size_t> (t->dims[a]);
                values.insert (values.end(), t->ints.begin() + static_cast<std::ptrdiff_t> (o * chunk),
                               t->ints.begin() + static_cast<std::ptrdiff_t> ((o + 1) * chunk));
            }

        return addInts (node.outputs[0], out, std::move (values));
    }

    std::string addShapeOrCast (const Node& node)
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

            start = std::clamp<std::int64_t> (start, 0, rank);
            end = std::clamp<std::int64_t> (end, 0, rank);
            std::vector<std::int64_t> dims (in.begin() + start, in.begin() + std::max (start, end));
            return addInts (node.outputs[0], { static_cast<std::int64_t> (dims.size()) }, dims);
        }

        if (op == "ConstantOfShape")
        {
            if (ints == nullptr || ints->dims.size() != 1)
                return "ConstantOfShape needs a constant one-dimensional shape";

            const Shape out = ints->ints;
            const auto count = countOf (out);

            if (count == none || out.size() > maxRank || count > maxNetworkElements - totalElements)
                return "ConstantOfShape's result is too large";

            auto* value = node.attribute ("value");
            const Tensor* fill = value != nullptr && value->tensor.size() == 1 ? &value->tensor[0] : nullptr;

            if (value != nullptr && (fill == nullptr || fill->elementCount() != 1))
                return "ConstantOfShape's value must hold one element";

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
            if (! isConstant (x))
                return "Cast to integers of a value computed at run time";

            dims = shapeOf (x);

            for (auto v : net->constants[net->values[x].index])
            {
                // Towards zero, as C and numpy cast; what no integer holds is refused.
                if (! std::isfinite (v) || std::abs (v) >= 9.2e18f)
                    return "Cast of a float that no integer holds";

                values.push_back (static_cast<std::int64_t> (v));
            }
        }

        if (to == int32Type)
            for (auto& v : values)
                v = static_cast<std::int32_t> (static_cast<std::uint32_t> (static_cast<std::uint64_t> (v)));

        return addInts (node.outputs[0], dims, std::move (values));
    }

    std::string addIndexed (const Node& node)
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

                if (pads.size() != 2 * axes.size())
                    return "Pad's pads do not match its axes";

                for (std::size_t i = 0; i < axes.size(); ++i)
                {
                    auto axis = axes[i];

                    if (auto p = normaliseAxis (axis, in.size()); ! p.empty())
                        return p;

                    all[static_cast<std::size_t> (axis)] = pads[i];
                    all[static_cast<std::size_t> (axis) + in.size()] = pads[i + axes.size()];
                }

                pads = all;
            }

            if (auto* value = node.attribute ("value"))
                fill = value->f;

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

            for (auto at : map)
                values.push_back (at == indexing::outside ? static_cast<std::int64_t> (fill) : ints->ints[at]);

            return addInts (node.outputs[0], out, std::move (values));
        }

        Prepared::Step step;
        step.op = Prepared::Op::gather;
        step.in = { x };
        step.fill = fill;
        step.indexMap = std::move (map);

        for (auto& at : step.indexMap)
            if (at == indexing::outside)
                at = none;

        return finish (node, step, { out });
    }

    std::string addConvTranspose (const Node& node)
    {
        std::string problem;
        const auto x = input (node, 0, problem), w = input (node, 1, problem), b = input (node, 2, problem);

        if (x == none || w == none || ! problem.empty())
            return problem.empty() ? "ConvTranspose needs X and W" : problem;

        // One spatial axis is taken as a second of height 1.
        Shape sx = shapeOf (x), sw = shapeOf (w);
        const auto spatial = sx.size() < 3 ? 0 : sx.size() - 2;

        if ((spatial != 1 && spatial != 2) || sw.size() != sx.size())
            return "ConvTranspose runs on one or two spatial axes";

        if (spatial == 1)
        {
            sx.insert (sx.begin() + 2, 1);
            sw.insert (sw.begin() + 2, 1);
        }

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

        if (pads.size() != 4 || strides.size() != 2 || dilations.size() != 2 || extra.size() != 2 || group < 1)
            return "ConvTranspose's pads, strides, dilations or output padding do not match its axes";

        if (auto* kernel = node.attribute ("kernel_shape"); kernel != nullptr && kernel->ints.size() != spatial)
            return "ConvTranspose's kernel shape does not match its axes";

        for (auto v : { strides[0], strides[1], dilations[0], dilations[1] })
            if (v < 1 || v > 64)
                return "ConvTranspose's strides and dilations must lie between 1 and 64";

        for (std::size_t i = 0; i < 2; ++i)
            if (extra[i] < 0 || extra[i] >= std::max (strides[i], dilations[i]))
                return "ConvTranspose's output padding is out of range";

        if (sx[1] % group != 0 || sw[0] != sx[1] || sw[1] < 1 || (b != none && shapeOf (b) != Shape { sw[1] * group }))
            return "ConvTranspose's channels, groups or bias do not match";

        for (auto d : { sx[2], sx[3], sw[2], sw[3] })
            if (d < 1 || d > 65536)
                return "ConvTranspose's sizes are out of range";

        // The result's size before padding, axis by axis; an output shape, or
        // SAME padding, fixes the padding instead.
        std::int64_t full[2];

        for (std::size_t i = 0; i < 2; ++i)
            full[i] = strides[i] * (sx[2 + i] - 1) + extra[i] + (sw[2 + i] - 1) * dilations[i] + 1;

        if (shapeAttr != nullptr || padding == "SAME_UPPER" || padding == "SAME_LOWER")
        {
            std::vector<std::int64_t> wanted;

            if (shapeAttr != nullptr)
            {
                wanted = shapeAttr->ints;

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
                pads[i] = total < 0 ? 0 : upper ? total / 2 : total - total / 2;
                pads[i + 2] = total - pads[i];
            }
        }
        else if (padding != "NOTSET" && padding != "VALID")
            return "ConvTranspose's automatic padding " + padding + " is not supported";

        for (std::size_t i = 0; i < 4; ++i)
            if ((pads[i] < 0 && (i < 2 || shapeAttr == nullptr)) || std::abs (pads[i]) > 65536)
                return "ConvTranspose's padding is out of range";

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
        step.padH = static_cast<std::size_t> (pads[0]);
        step.padW = static_cast<std::size_t> (pads[1]);
        step.outHeight = static_cast<std::size_t> (outH);
        step.outWidth = static_cast<std::size_t> (outW);
        Shape out { sx[0], sw[1] * group, outH, outW };

        if (spatial == 1)
            out.erase (out.begin() + 2);

        return finish (node, step, { out });
    }

    // Gives the step's outputs their values; a step of constants only (not a
    // recurrent one) is computed here once and becomes a constant.
    std::string finish (const Node& node, Prepared::Step& step, const std::vector<Shape>& outShapes)
    {
        step.outShape = outShapes[0];
        bool allConstant = step.op != Prepared::Op::gru && step.op != Prepared::Op::conv;

        for (auto i : step.in)
            allConstant = allConstant && (i == none || isConstant (i));

        std::vector<std::vector<float>> folded;

        for (std::size_t o = 0; o < outShapes.size(); ++o)
        {
            const auto size = countOf (outShapes[o]);

            if (size == none || outShapes[o].size() > maxRank || size > maxNetworkElements - totalElements)
                return "a result of shape " + describe (outShapes[o]) + " is too large";

            totalElements += size;

            if (o >= node.outputs.size() || node.outputs[o].empty())
            {
                step.out.push_back (none);
                continue;
            }

            Prepared::Value v { outShapes[o], size, allConstant ? Prepared::Kind::constant : Prepared::Kind::computed,
                                allConstant ? net->constants.size() : net->numBuffers };

            if (allConstant)
                net->constants.emplace_back (size, 0.0f);
            else
                ++net->numBuffers;

            step.out.push_back (net->values.size());
            ids[node.outputs[o]] = net->values.size();
            net->values.push_back (v);
        }

        if (allConstant)
        {
            std::vector<const float*> in;
            std::vector<float*> out;

            for (auto i : step.in)
                in.push_back (i == none ? nullptr : net->constants[net->values[i].index].data());

            for (auto o : step.out)
                out.push_back (o == none ? nullptr : net->constants[net->values[o].index].data());

            execute (step, in.data(), out.data(), nullptr, nullptr);
            return {};
        }

        net->steps.push_back (step);
        return {};
    }

    const Model& model;
    std::size_t totalElements = 0;
    std::shared_ptr<Prepared> net;
    std::map<std::string, std::size_t> ids;
    std::map<std::string, Tensor> intConstants;
};
} // namespace

Expected<std::shared_ptr<const PreparedNetwork>> PreparedNetwork::prepare (const Model& model,
                                                                           const std::vector<InputDeclaration>& inputs,
                                                                           const std::vector<std::string>& outputs)
{
    return Builder (model).build (inputs, outputs);
}

NetworkRun::NetworkRun (std::shared_ptr<const PreparedNetwork> n) : network (std::move (n))
{
    buffers.resize (network->numBuffers);

    for (const auto& v : network->values)
        if (v.kind == PreparedNetwork::Kind::computed)
            buffers[v.index].assign (v.size, 0.0f);

    std::size_t scratch = 0;

    for (const auto& step : network->steps)
    {
        scratch = std::max (scratch, 8 * step.hidden);

        if (step.op == PreparedNetwork::Op::conv)
            scratch = std::max (scratch, step.inChannels / step.group * step.kt * step.kw * step.outWidth);
    }

    gruScratch.assign (scratch, 0.0f);
    bound.assign (network->numInputs(), nullptr);
    reset();
}

void NetworkRun::reset()
{
    gruStates = network->initialGruStates;
}

void NetworkRun::copyStateFrom (const NetworkRun& other) noexcept
{
    for (std::size_t i = 0; i < buffers.size() && i < other.buffers.size(); ++i)
        std::copy (other.buffers[i].begin(), other.buffers[i].begin() + static_cast<std::ptrdiff_t> (std::min (buffers[i].size(), other.buffers[i].size())), buffers[i].begin());

    for (std::size_t i = 0; i < gruStates.size() && i < other.gruStates.size(); ++i)
        std::copy (other.gruStates[i].begin(), other.gruStates[i].begin() + static_cast<std::ptrdiff_t> (std::min (gruStates[i].size(), other.gruStates[i].size())), gruStates[i].begin());
}

const float* NetworkRun::pointer (std::size_t value) const noexcept
{
    if (value == none)
        return nullptr;

    const auto& v = network->values[value];

    switch (v.kind)
    {
        case PreparedNetwork::Kind::constant: return network->constants[v.index].data();
        case PreparedNetwork::Kind::input:    return bound[v.index];
        case PreparedNetwork::Kind::computed: return buffers[v.index].data();
    }

    return nullptr;
}

const char* NetworkRun::run (const float* const* inputs) noexcept
{
    if (inputs == nullptr)
        return "no inputs given";

    for (std::size_t i = 0; i < bound.size(); ++i)
    {
        if (inputs[i] == nullptr)
            return "an input is missing";

        bound[i] = inputs[i];
    }

    const float* in[64];
    float* out[2];

    for (const auto& step : network->steps)
    {
        for (std::size_t i = 0; i < step.in.size() && i < 64; ++i)
            in[i] = pointer (step.in[i]);

        for (std::size_t o = 0; o < 2; ++o)
            out[o] = o < step.out.size() ? const_cast<float*> (pointer (step.out[o])) : nullptr;

        execute (step, in, out, (step.op == PreparedNetwork::Op::gru || step.op == PreparedNetwork::Op::conv) ? gruStates[step.gruState].data() : nullptr,
                 gruScratch.data());
    }

    return nullptr;
}

const float* NetworkRun::output (std::size_t i) const noexcept
{
    return pointer (network->outputValues[i]);
}

} // namespace denoiser::onnx
