// The trained model archive (tools/denoiser/trained, written by
// tools/denoiser/train_models.py): the runtime computes what torch computed
// for each of its three networks, and the engine running it cleans speech of
// voices it was not trained on without ever leaving it worse than it came. The reference tensors and the held-out speech are test
// vectors the same script wrote (tests/denoiser/vectors), so no Python runs here.

#include "DenoiserTesting.h"
#include "denoiser/Denoiser.h"
#include "denoiser/Network.h"
#include "denoiser/OnnxModel.h"
#include "tests/support/TestVectors.h"
#include "tools/denoiser/SpeechMeasure.h"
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

TEST (TrainedModel, BothStoredModelsCleanHeldOutSpeechAndNeverLeaveItWorse)
{
    // Two voices of speech engines the training never heard (festival's ked,
    // flite's slt; 16 kHz as they speak, brought to 48 kHz here) in white,
    // pink and babble noise (another held-out voice, four times over) from
    // -5 dB SNR to none at all, through each stored model at full strength.
    // Measured after the first half second (SpeechMeasure.h), with the
    // committed archives (QuenraRoom2 / Mervotane3): SNR in -> out, and the
    // voice's level change (its share of the output against itself):
    //   white  -5: -4.50 -> 8.86 / 7.12 dB, voice -0.52 / -1.10 dB;  0: 0.50 -> 12.72 / 11.22
    //          5: 5.50 -> 16.66 / 15.46;  10: 10.50 -> 20.74 / 19.67;  20: 20.50 -> 27.92 / 27.29
    //   pink   -5: -4.52 -> 2.88 / 0.97, voice -1.95 / -3.90 dB;  0: 0.48 -> 6.96 / 5.28,
    //          voice -0.48 / -1.03 dB;  5: 5.48 -> 11.31 / 9.85;  10: 10.48 -> 15.58 / 14.41;
    //          20: 20.48 -> 23.93 / 23.13
    //   babble -5: -4.44 -> -2.65 / -3.53, voice -2.44 / -0.77 dB;  0: 0.56 -> 2.27 / 1.47,
    //          voice -0.89 / -0.36 dB;  10: 10.56 -> 12.20 / 11.48
    //   none: 57.96 / 37.35 dB SNR; every other voice change within 0.45 dB.
    // The bounds below are about four fifths of each archive's gains.
    // The identity model gives the mixture's own SNR back, which shows the
    // measurement itself adds nothing.
    using namespace speechmeasure;
    const auto voice = upsample3 (testvectors::read (TOLVA_DENOISER_VECTORS "/held_out_voices.tvec").at ("speech_16k").values);
    const auto talkers = testvectors::read (TOLVA_DENOISER_VECTORS "/held_out_speech.tvec").at ("speech").values;
    const auto identityBytes = denoisertesting::archiveBytes (denoisertesting::identityRecipe());
    constexpr double clean = 1000.0;

    // The least SNR gain asked for, and how far the voice's level may fall,
    // of the own archive (QuenraRoom2) and of the default one (Mervotane3).
    struct Bounds { double minimumGainDb, levelFallDb; };
    struct Case { NoiseKind kind; double snrDb; Bounds own, fallback; };
    const Case cases[] {
        { NoiseKind::white, -5.0, { 9.5, 1.0 }, { 8.0, 1.5 } }, { NoiseKind::white, 0.0, { 9.0, 1.0 }, { 8.0, 1.0 } },
        { NoiseKind::white, 5.0, { 8.0, 1.0 }, { 7.0, 1.0 } }, { NoiseKind::white, 10.0, { 7.5, 1.0 }, { 6.5, 1.0 } },
        { NoiseKind::white, 20.0, { 5.5, 1.0 }, { 4.5, 1.0 } },
        { NoiseKind::pink, -5.0, { 5.0, 3.0 }, { 4.0, 4.5 } }, { NoiseKind::pink, 0.0, { 4.5, 1.0 }, { 3.5, 1.5 } },
        { NoiseKind::pink, 5.0, { 4.0, 1.0 }, { 3.3, 1.0 } }, { NoiseKind::pink, 10.0, { 3.6, 1.0 }, { 3.0, 1.0 } },
        { NoiseKind::pink, 20.0, { 2.5, 1.0 }, { 2.0, 1.0 } },
        { NoiseKind::babble, -5.0, { 1.2, 2.5 }, { 0.5, 1.0 } }, { NoiseKind::babble, 0.0, { 1.2, 1.0 }, { 0.5, 1.0 } },
        { NoiseKind::babble, 5.0, { 1.0, 1.0 }, { 0.5, 1.0 } }, { NoiseKind::babble, 10.0, { 1.0, 1.0 }, { 0.5, 1.0 } },
        { NoiseKind::babble, 20.0, { 1.0, 1.0 }, { 0.5, 1.0 } },
        { NoiseKind::white, clean, { 0.0, 1.0 }, { 0.0, 1.0 } },
    };

    for (const auto* archive : { TOLVA_TRAINED_ARCHIVE, TOLVA_TRAINED_DEFAULT_ARCHIVE })
    {
        const auto bytes = readFile (archive);

        for (const auto& [kind, snrDb, own, fallback] : cases)
        {
            const auto [minimumGainDb, levelFallDb] = archive == std::string (TOLVA_TRAINED_ARCHIVE) ? own : fallback;
            const bool noiseless = snrDb == clean;
            SCOPED_TRACE (std::string (archive) + ", " + (noiseless ? std::string ("no noise")
                                                                    : std::string (nameOf (kind)) + " noise at " + std::to_string (snrDb) + " dB"));
            const auto input = noiseless ? voice : mix (voice, makeNoise (kind, voice.size(), 99, talkers), snrDb);
            auto* trained = createFromArchive (bytes.data(), bytes.size(), 100.0f);
            ASSERT_NE (trained, nullptr);
            const auto before = measure (voice, delayed (input));
            const auto after = measure (voice, processed (trained, input));
            denoiser_free (trained);

            if (noiseless)
            {
                // What it changes in a clean voice lies 30 dB or more under it.
                EXPECT_GT (after.snrDb, 30.0);
            }
            else
            {
                EXPECT_GT (after.snrDb - before.snrDb, minimumGainDb) << "before " << before.snrDb << " dB, after " << after.snrDb << " dB";
            }

            EXPECT_GT (after.voiceDb, -levelFallDb);
            EXPECT_LT (after.voiceDb, 1.0);
            std::printf ("%s, %s at %s: SNR %.2f dB before, %.2f dB after; voice %+.2f dB, output %+.2f dB\n", archive,
                         nameOf (kind), noiseless ? "clean" : std::to_string ((int) snrDb).c_str(), before.snrDb,
                         after.snrDb, after.voiceDb, after.levelDb);

            if (kind != NoiseKind::babble && snrDb == 0.0 && archive == std::string (TOLVA_TRAINED_ARCHIVE))
            {
                auto* identity = createFromArchive (identityBytes.data(), identityBytes.size(), 100.0f);
                ASSERT_NE (identity, nullptr);
                EXPECT_NEAR (measure (voice, processed (identity, input)).snrDb, before.snrDb, 0.5);
                denoiser_free (identity);
            }
        }
    }
}
