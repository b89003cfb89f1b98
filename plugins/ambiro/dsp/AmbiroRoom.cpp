/*
 * Builds a stereo noise burst with an exponential decay in double precision, then scales each side
 * by its own energy and converts it to float.
 */
#include "plugins/ambiro/dsp/AmbiroRoom.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ambiro
{
std::array<std::vector<float>, 2> synthesiseBuiltInRoom (double sampleRate)
{
    const int length = std::max (1, (int) std::lround (0.8 * sampleRate));
    // At 48 kHz the envelope falls to 0.001 after 28800 of the 38400 samples, so the end lies 80
    // dB down.
    const double decayPerSample = std::pow (10.0, -3.0 / (0.6 * sampleRate)); // -60 dB in 0.6 s
    std::mt19937 random (0x416d6272u);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::array<std::vector<float>, 2> room { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    std::vector<double> raw[2] { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length) };
    double envelope = 1.0;
    for (int i = 0; i < length; ++i)
    {
        // Both sides draw in turn from one generator, which makes them differ; swapping the loops
        // would change the response.
        for (auto& channel : raw)
            channel[(size_t) i] = envelope * noise (random);
        envelope *= decayPerSample;
    }
    // Unit energy per side: a steady input keeps its level in the reverb.
    for (size_t c = 0; c < 2; ++c)
    {
        double energy = 0.0;
        for (auto v : raw[c])
            energy += v * v;
        const double scale = 1.0 / std::sqrt (energy);
        for (size_t i = 0; i < raw[c].size(); ++i)
            room[c][i] = (float) (raw[c][i] * scale);
    }
    return room;
}
} // namespace ambiro
