#pragma once

// A small streaming runtime for the engine's ONNX networks.
//
// prepare() turns a model with a symbolic time axis into one that runs one frame
// per call: the time axis of every declared input is bound to 1, every shape is
// worked out once, parts that depend only on constants are computed once, nodes
// that no named output needs are dropped, and each recurrent node (GRU) keeps its
// hidden state in the run state, so that a run continues where the last one
// ended, and each convolution over the time axis keeps the input frames its
// kernel still needs (its padding in front on that axis stands for the frames
// before the stream's start). The operators understood are Add, Sub, Mul, Div,
// MatMul, Sigmoid, Tanh, Relu, Identity, Reshape, Squeeze, Unsqueeze, Transpose,
// Concat, Constant, ReduceSum, ReduceMax, Conv (causal on the time axis), GRU
// (forward, default activations), ConvTranspose (one or two spatial axes, over
// the frame it is given), Pad, Slice, Gather, Einsum, Shape, ConstantOfShape
// and Cast; any other operator is refused at preparation.
//
// Integer (int64) values exist only at preparation: initializers, Shape,
// ConstantOfShape and Cast make them, and Gather, Slice, Pad, Concat, Reshape,
// Squeeze, Unsqueeze and Identity work on them there; the shapes, indices and
// pads they give must be known then. An integer value asked for as an output
// is given as floats.
//
// A PreparedNetwork is immutable and shared (message thread builds it, any
// thread reads it). A NetworkRun holds one stream's buffers and recurrent state:
// every buffer is sized at construction, so run() neither allocates nor locks
// (audio thread); copying a run copies its state and shares the network.

#include "OnnxModel.h"
#include <memory>

namespace denoiser::onnx
{

/** A declared input: its graph name and shape, timeAxis standing for the time axis. */
constexpr std::int64_t timeAxis = -1;

struct InputDeclaration
{
    std::string name;
    std::vector<std::int64_t> shape;
};

class PreparedNetwork
{
public:
    /** Message thread. `outputs` are the graph values to compute, in the order
        NetworkRun::output() gives them. */
    static Expected<std::shared_ptr<const PreparedNetwork>> prepare (const Model& model,
                                                                      const std::vector<InputDeclaration>& inputs,
                                                                      const std::vector<std::string>& outputs);

    std::size_t numInputs() const noexcept                      { return inputValues.size(); }
    std::size_t numOutputs() const noexcept                     { return outputValues.size(); }
    const std::vector<std::int64_t>& inputShape (std::size_t i) const   { return values[inputValues[i]].shape; }
    const std::vector<std::int64_t>& outputShape (std::size_t i) const  { return values[outputValues[i]].shape; }
    std::size_t numSteps() const noexcept                       { return steps.size(); }

    enum class Kind { constant, input, computed };
    enum class Op { add, sub, mul, div, matMul, sigmoid, tanh, relu, copy, transpose, concat, reduceSum, reduceMax, gru, conv,
                    gather, einsum, convTranspose };

    struct Value
    {
        std::vector<std::int64_t> shape;
        std::size_t size = 0;
        Kind kind = Kind::computed;
        std::size_t index = 0;      // into constants, the bound inputs or the run's buffers
    };

    struct Step
    {
        Op op;
        std::vector<std::size_t> in, out;       // value ids; out may hold SIZE_MAX for an unused optional output
        std::vector<std::int64_t> outShape;
        std::vector<std::vector<std::size_t>> strides;   // per input: its stride for each output axis (0 = broadcast)
        std::size_t batch = 0, m = 0, k = 0, n = 0;       // matMul; concat: outer count and output chunk
        std::vector<std::size_t> chunks;                  // concat: each input's chunk
        std::size_t hidden = 0, inputSize = 0, seq = 0, gruState = 0;   // gruState: the step's streaming state
        bool linearBeforeReset = false;
        // conv: input (batch, channels, 1, width), kernel (out, channels / group, kt, kw)
        std::size_t inChannels = 0, outChannels = 0, group = 1, kt = 1, kw = 1, dilationT = 1, dilationW = 1,
                    strideW = 1, padW = 0, inWidth = 0, outWidth = 0, history = 0;
        // convTranspose: input (batch, channels, height, width), kernel (channels, out / group, kt, kw)
        std::size_t strideH = 1, padH = 0, inHeight = 1, outHeight = 1;
        // gather: where each result element comes from (none: `fill`); einsum: strides[i] per label, the
        // result's last, and chunks the labels' sizes
        std::vector<std::size_t> indexMap;
        float fill = 0.0f;
    };

    std::vector<Value> values;
    std::vector<std::vector<float>> constants;
    std::vector<Step> steps;
    std::vector<std::size_t> inputValues, outputValues;
    std::size_t numBuffers = 0;
    std::vector<std::vector<float>> initialGruStates;   // every streaming state (GRU hidden states, convolution histories)
};

class NetworkRun
{
public:
    explicit NetworkRun (std::shared_ptr<const PreparedNetwork> network);

    /** Audio thread. inputs[i] holds the declared input i (its size in floats as
        the network's inputShape(i) gives). Returns null, or an error text. */
    const char* run (const float* const* inputs) noexcept;

    const float* output (std::size_t i) const noexcept;
    const std::vector<std::int64_t>& outputShape (std::size_t i) const   { return network->outputShape (i); }
    const PreparedNetwork& prepared() const noexcept                    { return *network; }

    /** Brings the recurrent state back to its start. */
    void reset();

    /** Takes over another run's state: its buffers and recurrent state, value by
        value. Both must run networks of the same structure (the same sizes):
        nothing is allocated, and this run keeps its own network. Audio thread. */
    void copyStateFrom (const NetworkRun& other) noexcept;

private:
    const float* pointer (std::size_t value) const noexcept;

    std::shared_ptr<const PreparedNetwork> network;
    std::vector<std::vector<float>> buffers;
    std::vector<std::vector<float>> gruStates;
    std::vector<float> gruScratch;
    std::vector<const float*> bound;
};

} // namespace denoiser::onnx
