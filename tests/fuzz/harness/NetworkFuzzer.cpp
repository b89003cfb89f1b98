// Building the denoiser's networks from ONNX models as outside bytes: the
// model parsed, every declared input bound (a named or unknown axis as the
// time axis, as the engine binds its models), every declared output asked
// for, the network prepared, and one frame run through it on silence, then
// one more (the recurrent and convolution state carried over).

#include "denoiser/Log.h"
#include "denoiser/Network.h"
#include "denoiser/OnnxModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace onnx = denoiser::onnx;
    static const bool quiet = [] { denoiser::setLogSink ([] (void*, denoiser::LogLevel, const char*) {}, nullptr); return true; }();
    (void) quiet;

    auto model = onnx::Model::parse (data, size);
    if (! model.ok())
        return 0;

    std::vector<onnx::InputDeclaration> inputs;
    for (const auto& declared : model.value().inputs)
    {
        if (model.value().initializers.count (declared.name) != 0)
            continue; // an initializer listed among the inputs is a constant
        onnx::InputDeclaration input { declared.name, {} };
        bool timeBound = false;
        for (const auto& d : declared.dims)
        {
            const bool known = d.symbol.empty() && d.value >= 0;
            input.shape.push_back (known ? d.value : (timeBound ? 1 : onnx::timeAxis));
            timeBound = timeBound || ! known;
        }
        inputs.push_back (std::move (input));
    }
    std::vector<std::string> outputs;
    for (const auto& declared : model.value().outputs)
        outputs.push_back (declared.name);

    auto prepared = onnx::PreparedNetwork::prepare (model.value(), inputs, outputs);
    if (! prepared.ok())
        return 0;

    const auto& network = *prepared.value();
    std::vector<std::vector<float>> silence;
    std::vector<const float*> pointers;
    for (std::size_t i = 0; i < network.numInputs(); ++i)
    {
        std::size_t elements = 1;
        for (auto d : network.inputShape (i))
            elements *= (std::size_t) (d > 0 ? d : 1);
        silence.emplace_back (elements, 0.0f);
        pointers.push_back (silence.back().data());
    }
    onnx::NetworkRun run (prepared.value());
    if (run.run (pointers.data()) == nullptr)
        run.run (pointers.data());
    return 0;
}
