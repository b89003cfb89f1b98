// The kernels of the runtime's steps: one function that runs a step of any
// operator on its resolved buffers.

#include "NetworkBuilder.h"
#include <Eigen/Core>
#include <algorithm>
#include <cmath>

namespace denoiser::onnx::detail
{
namespace
{
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMatrixMap = Eigen::Map<const RowMatrix>;
using MatrixMap = Eigen::Map<RowMatrix>;
using ConstVectorMap = Eigen::Map<const Eigen::VectorXf>;
using VectorMap = Eigen::Map<Eigen::VectorXf>;

// A strongly negative x drives exp (-x) to infinity and the result to 0, a strongly positive one
// gives 1, so the gates built on this saturate instead of turning into NaN; x = 0 gives 0.5.
float sigmoid (float x) noexcept   { return 1.0f / (1.0f + std::exp (-x)); }
} // namespace

// Runs one prepared step by switching on its operator. Shapes, strides and sizes are taken from
// the step as they stand, with no checks here, so whatever builds a step must already have refused
// what its case cannot handle. Conv and GRU are the two cases that use gruState and scratch:
// gruState carries over from one run to the next, while scratch is overwritten before it is read.
// A null pointer is accepted for the bias inputs and for the GRU's two outputs.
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
            // index counts through the result like an odometer, with a and b following it through
            // the strides; the rank must not exceed maxRank. A stride of 0 repeats an operand
            // along an axis: for shapes (2, 3) and (3) the strides are {3, 1} and {0, 1}, so b
            // reads 0, 1, 2, 0, 1, 2 while a reads 0 to 5.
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

                    // The index equals the axis's size here, so this takes back exactly what the
                    // axis has added since it last stood at 0; the loop then carries into the next
                    // slower axis.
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
            // The second operand is one k x n matrix that every batch of the first is multiplied
            // by, so it is mapped once, outside the loop.
            const ConstMatrixMap b (in[1], k, n);

            for (std::size_t i = 0; i < step.batch; ++i)
            {
                MatrixMap c (out[0] + i * step.m * step.n, m, n);
                // noalias makes Eigen write straight into the result, so the output buffer must
                // not overlap either input.
                c.noalias() = ConstMatrixMap (in[0] + i * step.m * step.k, m, k) * b;
            }
            break;
        }
        case Op::transpose:
        {
            const auto rank = step.outShape.size();
            std::size_t index[maxRank] = {};
            std::size_t a = 0;
            // The strides are already in the order of the result's axes. Turning (2, 3) into (3,
            // 2) uses {1, 3}, so the input is read at 0, 3, 1, 4, 2, 5.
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

            // batch counts the positions in front of the joined axis, and each input gives one
            // contiguous chunk to each of them. With two outer positions and chunks of 3 and 5,
            // the result is filled at 0-2, 3-7, 8-10 and 11-15.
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
            // Each place starts from the value that leaves its operation unchanged, so a reduction
            // over no elements yields 0 for a sum and minus infinity for a maximum.
            std::fill (out[0], out[0] + total, isMax ? -std::numeric_limits<float>::infinity() : 0.0f);
            const auto rank = step.m;
            std::size_t index[maxRank] = {};
            std::size_t o = 0;
            const auto& so = step.strides[0];

            // The walk goes over the input, not the result, and o stands still along a reduced
            // axis. Reducing (2, 3) over its last axis has strides {1, 0}, so o runs 0, 0, 0, 1,
            // 1, 1.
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
            // history counts the floats kept for one batch element, so dividing by a frame's size
            // gives the number of past frames. The max avoids a division by zero when a frame is
            // empty.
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
            // This maps scratch itself, so the values written through `column` below are what the
            // product reads. It takes rows x outWidth floats and is refilled for each batch
            // element and group.
            MatrixMap columns (scratch, static_cast<Eigen::Index> (rows), outWidth);

            for (std::size_t b = 0; b < step.batch; ++b)
                for (std::size_t g = 0; g < step.group; ++g)
                {
                    for (std::size_t j = 0; j < step.kt; ++j)
                    {
                        // With kt = 3 and dilationT = 2 there are 4 past frames: j = 0 lies 4 back
                        // and reads history frame 0, j = 1 lies 2 back and reads frame 2, and j =
                        // 2 reads the current input. Within the history, the batch elements of one
                        // frame lie side by side.
                        const auto back = (step.kt - 1 - j) * step.dilationT;
                        const float* frame = back == 0 ? in[0] + b * frameSize
                                                       : gruState + ((frames - back) * step.batch + b) * frameSize;

                        for (std::size_t c = 0; c < perGroupIn; ++c)
                        {
                            const float* x = frame + (g * perGroupIn + c) * step.inWidth;

                            for (std::size_t k = 0; k < step.kw; ++k)
                            {
                                // One row of the matrix: a single kernel position across all
                                // output columns. The order channel, time, width must match the
                                // layout of the weights, since the product pairs the two by
                                // position.
                                float* column = scratch + ((c * step.kt + j) * step.kw + k) * step.outWidth;
                                const auto offset = static_cast<std::ptrdiff_t> (k * step.dilationW)
                                                  - static_cast<std::ptrdiff_t> (step.padW);

                                for (std::ptrdiff_t w = 0; w < outWidth; ++w)
                                {
                                    // Signed, because the padding can put the position in front of
                                    // the input. With stride 2, padW 1 and k = 0, output column 0
                                    // looks at -1 and takes 0, while column 1 looks at 1.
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

            // The history moves on once all batches and groups are computed, since they still read
            // its old frames. With 4 frames, frames 1 to 3 move to 0 to 2 and the input becomes
            // frame 3. The forward copy is valid on overlapping ranges because it moves towards
            // the front. A kernel of one frame keeps no history, and frames - 1 would wrap.
            if (frames > 0)
            {
                const auto framesBytes = step.batch * frameSize;
                std::copy (gruState + framesBytes, gruState + frames * framesBytes, gruState);
                std::copy (in[0], in[0] + framesBytes, gruState + (frames - 1) * framesBytes);
            }
            break;
        }
        case Op::gather:
            // indexMap has one entry per result element: a position in the input, or none for an
            // element that takes the fill value.
            for (std::size_t e = 0; e < total; ++e)
                out[0][e] = step.indexMap[e] == none ? step.fill : in[0][step.indexMap[e]];
            break;
        case Op::einsum:
        {
            // One walk over every label, the last fastest; the result adds up
            // the products of the operands' elements at each place.
            const auto labels = step.chunks.size();
            const auto operands = step.in.size();
            // The result's strides sit behind those of the operands, at strides[operands], so the
            // entries of strides must keep that order.
            const auto& so = step.strides[operands];
            std::fill (out[0], out[0] + total, 0.0f);
            // These fixed arrays limit a step to maxRank * 4 labels and 8 operands; addEinsum
            // refuses anything larger.
            std::size_t index[maxRank * 4] = {};
            std::size_t at[8] = {};
            std::size_t o = 0, walk = 1;

            // Without labels the walk is a single step, the product of scalars; a label of size 0
            // makes it empty and leaves the result at zero. For "ij,jk->ik" with i = 2, j = 3 and
            // k = 4 it takes 24 steps, and the stride 0 of j in the result lets three products add
            // up in each of the 8 places.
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

            // The bias goes in first and once per place, because the loops below add to each place
            // a varying number of times.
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
                            // The weights are laid out by input channel first, then by the output
                            // channel within the group, then by kernel row and column.
                            const float* w = in[1] + (channel * perGroupOut + oc) * kernelPlane;
                            float* y = out[0] + (b * step.outChannels + g * perGroupOut + oc) * outPlane;

                            for (std::size_t ih = 0; ih < step.inHeight; ++ih)
                                for (std::size_t kh = 0; kh < step.kt; ++kh)
                                {
                                    // With strideH 2, dilationT 1 and padH 1, input row 1 and
                                    // kernel row 2 land on output row 2 + 2 - 1 = 3. The padding
                                    // crops the result here, so rows that fall outside it are
                                    // skipped; the same holds for the columns below.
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
            // scratch is divided by hidden size h: the input products and later the gates in the
            // first 3h floats, the state products in the next 3h, and, without linearBeforeReset,
            // the scaled state and its product in two more blocks of h. That makes 8h floats in
            // all, or 6h with linearBeforeReset.
            VectorMap xw (scratch, 3 * h);
            VectorMap hr (scratch + 3 * h, 3 * h);

            // Time is the outer loop because each step needs the state the previous one left. The
            // batch elements are independent, each with its own h floats of gruState.
            for (std::size_t t = 0; t < step.seq; ++t)
                for (std::size_t bi = 0; bi < batch; ++bi)
                {
                    float* state = gruState + bi * step.hidden;
                    xw.noalias() = w * ConstVectorMap (in[0] + (t * batch + bi) * step.inputSize, ni);
                    hr.noalias() = r * ConstVectorMap (state, h);

                    for (Eigen::Index j = 0; j < h; ++j)
                    {
                        // The bias holds six blocks of h: the input biases for z, r and h, then
                        // the state biases in the same order. A missing bias counts as zeros.
                        const float wbz = bias ? bias[j] : 0.0f, wbr = bias ? bias[h + j] : 0.0f;
                        const float rbz = bias ? bias[3 * h + j] : 0.0f, rbr = bias ? bias[4 * h + j] : 0.0f;
                        // The gates overwrite the products in place: afterwards xw holds z in its
                        // first block and r in its second, while the third still holds the raw
                        // input product for the candidate.
                        xw[j] = sigmoid (xw[j] + hr[j] + wbz + rbz);
                        xw[h + j] = sigmoid (xw[h + j] + hr[h + j] + wbr + rbr);
                    }

                    if (step.linearBeforeReset)
                    {
                        for (Eigen::Index j = 0; j < h; ++j)
                        {
                            const float wbh = bias ? bias[2 * h + j] : 0.0f, rbh = bias ? bias[5 * h + j] : 0.0f;
                            // Here the reset gate scales the finished state product together with
                            // its bias, so the product already in hr can be used and no second one
                            // is needed.
                            xw[2 * h + j] = std::tanh (xw[2 * h + j] + wbh + xw[h + j] * (hr[2 * h + j] + rbh));
                        }
                    }
                    else
                    {
                        // (r * h) R_h^T: the reset gate scales the state before the product.
                        float* reset = scratch + 6 * h;

                        // This must read the state of the previous step, which is why the state is
                        // not updated until the candidate is complete.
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

            // After the last time step gruState holds the final state of every batch element,
            // which is what the second output reports.
            if (out[1] != nullptr)
                std::copy (gruState, gruState + batch * step.hidden, out[1]);
            break;
        }
    }
}
} // namespace denoiser::onnx::detail
