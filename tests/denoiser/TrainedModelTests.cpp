// The trained model archive (tools/denoiser/trained, written by
// tools/denoiser/train_models.py): the runtime computes what torch computed
// for each of its three networks, and the engine running it cleans speech it
// was not trained on. The reference tensors and the held-out speech are test
// vectors the same script wrote (tests/denoiser/vectors), so no Python runs here.

#include "DenoiserTesting.h"
#include "denoiser/Denoiser.h"
#include "denoiser/Network.h"
#include "denoiser/OnnxModel.h"
#include "tests/support/TestVectors.h"
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

using namespace denoiser;
using namespace denoiser::onnx;

namespace
{
std::vector<std::uint8_t> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

using TestTensor = testvectors::Tensor;

ModelArchive trainedArchive()
{
    const auto bytes = readFile (TOLVA_TRAINED_ARCHIVE);
    auto archive = ModelArchive::load (bytes.data(), bytes.size());

    if (! archive.ok())
        throw std::runtime_error (archive.error().message);

    return std::move (archive.value());
}

/** Frame t of a tensor whose time axis is `axis`. */
std::vector<float> frameOf (const TestTensor& t, std::size_t axis, std::size_t frame)
{
    std::size_t outer = 1, inner = 1;

    for (std::size_t i = 0; i < axis; ++i)
        outer *= t.dims[i];

    for (std::size_t i = axis + 1; i < t.dims.size(); ++i)
        inner *= t.dims[i];

    std::vector<float> out;

    for (std::size_t o = 0; o < outer; ++o)
    {
        const auto* start = t.values.data() + (o * t.dims[axis] + frame) * inner;
        out.insert (out.end(), start, start + inner);
    }

    return out;
}

std::vector<std::int64_t> declared (const TestTensor& t, std::size_t axis)
{
    std::vector<std::int64_t> shape (t.dims.begin(), t.dims.end());
    shape[axis] = timeAxis;
    return shape;
}

struct NetworkCase
{
    const char* network;
    std::vector<std::pair<std::string, std::size_t>> inputs, outputs;   // names and their time axes
};
} // namespace

TEST (TrainedModel, TheRuntimeComputesWhatTorchComputedForEachNetwork)
{
    auto archive = trainedArchive();
    const auto vectors = testvectors::read (TOLVA_DENOISER_VECTORS "/trained_networks.tvec");
    const std::vector<NetworkCase> cases {
        { "encoder", { { "feat_erb", 2 }, { "feat_spec", 2 } },
          { { "e0", 2 }, { "e1", 2 }, { "e2", 2 }, { "e3", 2 }, { "emb", 1 }, { "c0", 2 }, { "lsnr", 1 } } },
        { "ERB decoder", { { "emb", 1 }, { "e3", 2 }, { "e2", 2 }, { "e1", 2 }, { "e0", 2 } }, { { "m", 2 } } },
        { "DF decoder", { { "emb", 1 }, { "c0", 2 } }, { { "coefs", 1 } } } };
    const std::vector<std::uint8_t>* members[] = { &archive.encoderBytes, &archive.erbDecoderBytes, &archive.dfDecoderBytes };

    for (std::size_t n = 0; n < cases.size(); ++n)
    {
        const auto& c = cases[n];
        SCOPED_TRACE (c.network);
        auto model = Model::parse (members[n]->data(), members[n]->size());
        ASSERT_TRUE (model.ok()) << model.error().message;

        std::vector<InputDeclaration> inputs;
        std::vector<std::string> outputs;

        for (const auto& [name, axis] : c.inputs)
            inputs.push_back ({ name, declared (vectors.at (name), axis) });

        for (const auto& [name, axis] : c.outputs)
            outputs.push_back (name);

        auto prepared = PreparedNetwork::prepare (model.value(), inputs, outputs);
        ASSERT_TRUE (prepared.ok()) << prepared.error().message;
        NetworkRun run (prepared.value());
        const auto frames = vectors.at (c.inputs[0].first).dims[c.inputs[0].second];
        ASSERT_GE (frames, 3u);     // the convolutions' history is used from the third frame on

        for (std::size_t t = 0; t < frames; ++t)
        {
            std::vector<std::vector<float>> frameInputs;
            std::vector<const float*> pointers;

            for (const auto& [name, axis] : c.inputs)
                pointers.push_back (frameInputs.emplace_back (frameOf (vectors.at (name), axis, t)).data());

            ASSERT_EQ (run.run (pointers.data()), nullptr);

            for (std::size_t o = 0; o < c.outputs.size(); ++o)
            {
                const auto expected = frameOf (vectors.at (c.outputs[o].first), c.outputs[o].second, t);
                const auto* actual = run.output (o);
                float worst = 0.0f;

                for (std::size_t i = 0; i < expected.size(); ++i)
                    worst = std::max (worst, std::abs (actual[i] - expected[i]) / (1.0f + std::abs (expected[i])));

                EXPECT_LT (worst, 2e-5f) << c.outputs[o].first << " at frame " << t;
            }
        }
    }
}

namespace
{
/** Noise of a kind the test makes itself: white, or pink-ish (white through a one-pole low-pass mix). */
std::vector<float> noise (std::size_t length, bool pink, std::uint32_t seed)
{
    std::vector<float> out (length);
    std::uint32_t x = seed;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

    for (std::size_t i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const float w = static_cast<float> (x >> 8) / 8388608.0f - 1.0f;

        if (pink)
        {
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            out[i] = b0 + b1 + b2 + w * 0.1848f;
        }
        else
        {
            out[i] = w;
        }
    }

    return out;
}

double power (const float* x, std::size_t n)
{
    double sum = 0.0;

    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double> (x[i]) * x[i];

    return sum;
}

/** The SNR in dB of `output` (1440 samples late) against `clean`, from `from` on. */
double snrOf (const std::vector<float>& clean, const std::vector<float>& output, std::size_t from)
{
    double signal = 0.0, error = 0.0;

    for (std::size_t i = from; i + 1440 < output.size() && i < clean.size(); ++i)
    {
        const double d = static_cast<double> (output[i + 1440]) - clean[i];
        signal += static_cast<double> (clean[i]) * clean[i];
        error += d * d;
    }

    return 10.0 * std::log10 (signal / error);
}

std::vector<float> processed (DenoiserState* state, const std::vector<float>& input)
{
    std::vector<float> output (input.size());

    for (std::size_t start = 0; start + 480 <= input.size(); start += 480)
        denoiser_process (state, input.data() + start, output.data() + start);

    return output;
}
} // namespace

TEST (TrainedModel, BothStoredModelsRaiseTheSnrOfHeldOutSpeechInNoise)
{
    // Speech in a voice and of words the training never used, in white and
    // pink noise the test makes, at 0 and 5 dB. The SNR is measured against the
    // clean speech after the first half second (the features' running
    // normalisations settle first). The identity model gives the mixture's own
    // SNR back, which shows the measurement itself adds nothing.
    // Measured with the committed archives (the briefly trained networks help
    // most where the noise is strongest):
    //   QuenraRoom2 (240 filter bins): white 0.57 -> 5.08 dB at 0 dB, 5.57 -> 6.44 dB
    //     at 5 dB; pink 0.55 -> 4.24 dB and 5.55 -> 5.93 dB;
    //   Mervotane3 (96 filter bins): white 0.57 -> 7.50 dB and 5.57 -> 9.88 dB; pink
    //     0.55 -> 5.11 dB and 5.55 -> 7.87 dB.
    // The bounds below are about three quarters of those gains.
    const auto speech = testvectors::read (TOLVA_DENOISER_VECTORS "/held_out_speech.tvec").at ("speech").values;
    const auto identityBytes = denoisertesting::archiveBytes (denoisertesting::identityRecipe());
    const std::size_t from = 24000;

    struct Case { const char* archive; std::size_t nbDf; bool pink; double snrDb, minimumGainDb; };
    const Case cases[] {
        { TOLVA_TRAINED_ARCHIVE, 240, false, 0.0, 3.3 }, { TOLVA_TRAINED_ARCHIVE, 240, false, 5.0, 0.65 },
        { TOLVA_TRAINED_ARCHIVE, 240, true, 0.0, 2.7 }, { TOLVA_TRAINED_ARCHIVE, 240, true, 5.0, 0.28 },
        { TOLVA_TRAINED_DEFAULT_ARCHIVE, 96, false, 0.0, 5.2 }, { TOLVA_TRAINED_DEFAULT_ARCHIVE, 96, false, 5.0, 3.2 },
        { TOLVA_TRAINED_DEFAULT_ARCHIVE, 96, true, 0.0, 3.4 }, { TOLVA_TRAINED_DEFAULT_ARCHIVE, 96, true, 5.0, 1.7 },
    };

    for (const auto& [archive, nbDf, pink, snrDb, minimumGainDb] : cases)
        {
            SCOPED_TRACE (std::string (archive) + ", " + (pink ? "pink" : "white") + " noise at " + std::to_string (snrDb) + " dB");
            const auto bytes = readFile (archive);
            auto n = noise (speech.size(), pink, 99);
            const double gain = std::sqrt (power (speech.data(), speech.size()) / power (n.data(), n.size())
                                           / std::pow (10.0, snrDb / 10.0));
            std::vector<float> mixture (speech.size());

            for (std::size_t i = 0; i < mixture.size(); ++i)
                mixture[i] = speech[i] + static_cast<float> (gain) * n[i];

            std::vector<float> noisyDelayed (mixture.size() + 1440, 0.0f);
            std::copy (mixture.begin(), mixture.end(), noisyDelayed.begin() + 1440);
            const double before = snrOf (speech, noisyDelayed, from);

            auto* trained = createFromArchive (bytes.data(), bytes.size(), 100.0f);
            auto* identity = createFromArchive (identityBytes.data(), identityBytes.size(), 100.0f);
            ASSERT_NE (trained, nullptr);
            ASSERT_NE (identity, nullptr);
            ASSERT_EQ (engineOf (trained)->getNbDf(), nbDf);
            const double cleaned = snrOf (speech, processed (trained, mixture), from);
            const double unchanged = snrOf (speech, processed (identity, mixture), from);
            denoiser_free (trained);
            denoiser_free (identity);

            EXPECT_NEAR (unchanged, before, 0.5);
            EXPECT_GT (cleaned - before, minimumGainDb) << "before " << before << " dB, after " << cleaned << " dB";
            std::printf ("%s, %s noise at %.0f dB: %.2f dB before, %.2f dB after\n", archive, pink ? "pink" : "white", snrDb, before, cleaned);
        }
}
