/*
 * Executes a prepared plan one frame at a time, resolving each step's value ids to pointers just
 * before the step runs. Values live in the plan's shared constants, in the caller's inputs or in
 * this run's own buffers, and steps write only to the last. What recurrent steps carry from frame
 * to frame sits apart in gruStates, so reset() restores that alone. Results are fetched with
 * output() after run() has succeeded.
 */
#include "Network.h"
#include "NetworkBuilder.h"
#include <algorithm>

namespace denoiser::onnx
{
using detail::none;

Expected<std::shared_ptr<const PreparedNetwork>> PreparedNetwork::prepare (const Model& model,
                                                                           const std::vector<InputDeclaration>& inputs,
                                                                           const std::vector<std::string>& outputs)
{
    return detail::Builder (model).build (inputs, outputs);
}

NetworkRun::NetworkRun (std::shared_ptr<const PreparedNetwork> n) : network (std::move (n))
{
    buffers.resize (network->numBuffers);

    for (const auto& v : network->values)
        if (v.kind == PreparedNetwork::Kind::computed)
            buffers[v.index].assign (v.size, 0.0f);

    // Steps run one after another, so one scratch block sized for the largest need serves them
    // all.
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
    // Copying the smaller of the two sizes keeps a mismatched pair from running past either
    // buffer.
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

    // All inputs are checked before the first step, so a missing one leaves buffers and recurrent
    // state untouched.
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

        // gruState is 0 unless a step sets it, so other operators get null rather than some other
        // step's state.
        detail::execute (step, in, out, (step.op == PreparedNetwork::Op::gru || step.op == PreparedNetwork::Op::conv) ? gruStates[step.gruState].data() : nullptr,
                 gruScratch.data());
    }

    return nullptr;
}

const float* NetworkRun::output (std::size_t i) const noexcept
{
    // An output that is itself a declared input gives back the caller's own pointer, so that
    // memory must still be alive.
    return pointer (network->outputValues[i]);
}

} // namespace denoiser::onnx
