// Prints how the speech-enhancement engine does on the held-out speech with
// each archive named on the command line: for white, pink and babble noise
// and input SNRs of -5, 0, 5, 10 and 20 dB and no noise, the input's and the
// output's SNR against the clean voice and the voice's level change. The
// measurement is the tests' (SpeechMeasure.h); this is for comparing archives
// before one is committed.
//
//     measure_denoiser [--without-guard] VECTORS_FOLDER ARCHIVE...

#include "SpeechMeasure.h"
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{
std::vector<std::uint8_t> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        throw std::runtime_error ("cannot read " + path);

    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** The first tensor of a "TVEC1" file written by train_models.py, which must be int16. */
std::vector<float> firstInt16Tensor (const std::string& path)
{
    const auto bytes = readFile (path);
    std::size_t at = 6;
    const auto u32 = [&]
    {
        if (at + 4 > bytes.size())
            throw std::runtime_error ("cut short: " + path);

        const std::uint32_t v = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | ((std::uint32_t) bytes[at + 3] << 24);
        at += 4;
        return v;
    };

    if (bytes.size() < 6 || std::string (bytes.begin(), bytes.begin() + 6) != "TVEC1\n" || u32() == 0)
        throw std::runtime_error ("not a vector file: " + path);

    at += u32();    // the name

    if (u32() != 1)
        throw std::runtime_error ("not int16: " + path);

    std::size_t count = 1;

    for (auto rank = u32(); rank > 0; --rank)
        count *= u32();

    if (at + count * 2 > bytes.size())
        throw std::runtime_error ("cut short: " + path);

    std::vector<float> out (count);

    for (std::size_t i = 0; i < count; ++i)
        out[i] = (float) (std::int16_t) (bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8)) / 32768.0f;

    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s VECTORS_FOLDER ARCHIVE...\n", argv[0]);
        return 2;
    }

    using namespace speechmeasure;
    const bool guard = std::string (argv[1]) != "--without-guard";

    if (! guard)
        ++argv, --argc;

    const std::string folder = argv[1];
    const auto voice = upsample3 (firstInt16Tensor (folder + "/held_out_voices.tvec"));
    const auto talkers = firstInt16Tensor (folder + "/held_out_speech.tvec");
    const double snrs[] = { -5.0, 0.0, 5.0, 10.0, 20.0, 1000.0 };

    for (int a = 2; a < argc; ++a)
    {
        const auto bytes = readFile (argv[a]);
        std::printf ("%s\n%-7s %6s | %7s %7s %7s %7s\n", argv[a], "noise", "input", "in SNR", "out SNR", "level", "voice");

        for (auto kind : { NoiseKind::white, NoiseKind::pink, NoiseKind::babble })
            for (double snr : snrs)
            {
                const bool clean = snr > 500.0;
                const auto input = clean ? voice : mix (voice, makeNoise (kind, voice.size(), 99, talkers), snr);
                auto* state = denoiser::createFromArchive (bytes.data(), bytes.size(), 100.0f, guard);

                if (state == nullptr)
                {
                    std::fprintf (stderr, "cannot make an engine of %s\n", argv[a]);
                    return 1;
                }

                const auto before = measure (voice, delayed (input));
                const auto after = measure (voice, processed (state, input));
                denoiser_free (state);
                std::printf ("%-7s %6s | %7.2f %7.2f %+7.2f %+7.2f\n", nameOf (kind), clean ? "clean" : std::to_string ((int) snr).c_str(),
                             before.snrDb, after.snrDb, after.levelDb, after.voiceDb);

                if (clean)
                    break;
            }
    }

    return 0;
}
