// Room matching measured on clips made here: bursts with pauses between them,
// convolved with a library room, find that room among the rooms offered; and
// clips that can't be measured say why.

#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/AmbiroRoomMatch.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr double rate = 48000.0;

/** Bursts of noise 0.2 s long, one every `period` seconds, silence between. */
ambiro::Samples dryClip (double seconds, double period)
{
    std::mt19937 random (9);
    std::normal_distribution<float> n;
    ambiro::Samples x ((size_t) (seconds * rate), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fmod ((double) i / rate, period) < 0.2)
            x[i] = 0.3f * n (random);
    return x;
}

/** x convolved with h through the FFT (overlap-add). */
ambiro::Samples fftConvolve (const ambiro::Samples& x, const ambiro::Samples& h)
{
    int order = 1;
    while ((1 << order) < (int) h.size() * 2)
        ++order;
    const int N = 1 << order, step = N - (int) h.size() + 1;
    juce::dsp::FFT fft (order);
    std::vector<std::complex<float>> h0 ((size_t) N), H ((size_t) N), x0 ((size_t) N), X ((size_t) N), Y ((size_t) N);
    for (size_t i = 0; i < h.size(); ++i)
        h0[i] = h[i];
    fft.perform (h0.data(), H.data(), false);
    ambiro::Samples y (x.size() + h.size(), 0.0f);
    for (size_t start = 0; start < x.size(); start += (size_t) step)
    {
        std::fill (x0.begin(), x0.end(), std::complex<float>());
        for (size_t i = 0; i < (size_t) step && start + i < x.size(); ++i)
            x0[i] = x[start + i];
        fft.perform (x0.data(), X.data(), false);
        for (int i = 0; i < N; ++i)
            X[(size_t) i] *= H[(size_t) i];
        fft.perform (X.data(), Y.data(), true);
        for (int i = 0; i < N && start + (size_t) i < y.size(); ++i)
            y[start + (size_t) i] += Y[(size_t) i].real();
    }
    return y;
}

juce::AudioBuffer<float> bufferOf (const ambiro::Samples& x)
{
    juce::AudioBuffer<float> b (1, (int) x.size());
    b.copyFrom (0, 0, x.data(), (int) x.size());
    return b;
}
} // namespace

TEST (AmbiroRoomMatch, AClipFindsTheRoomItWasRecordedIn)
{
    // Rooms of a medium and a live feel (a very dry room's decay lands among
    // the 77 dry rooms, which the decay alone does not tell apart). A long room
    // needs longer pauses to be heard ringing out.
    struct Case { const char* id; double period; };
    for (auto c : { Case { "mit-bedroom-1", 1.2 }, Case { "stereo-indoors-living-room-2", 1.2 },
                    Case { "stereo-concert-halls-concert-hall-1", 2.5 }, Case { "stereo-cathedrals-cathedral-2", 5.0 } })
    {
        const auto* id = c.id;
        SCOPED_TRACE (id);
        const auto dry = dryClip (30.0, c.period);
        const auto room = RoomLibrary::get().loadRoomChannels (id, false);
        auto clip = fftConvolve (dry, room[0]);
        // A recording has its noise floor, here 60 dB under the bursts' reverb.
        std::mt19937 random (2);
        std::normal_distribution<float> hiss;
        float peak = 0.0f;
        for (auto v : clip)
            peak = std::max (peak, std::abs (v));
        for (auto& v : clip)
            v += 1e-4f * peak * hiss (random);
        const auto measured = ambiro::measureClip (bufferOf (clip), rate);
        ASSERT_TRUE (measured.ok) << measured.message;
        EXPECT_GE (measured.pauses, 5);
        const auto offered = ambiro::rankRooms (measured.decaySeconds);
        EXPECT_EQ (offered.size(), 24);
        EXPECT_TRUE (offered.contains (id)) << "measured " << measured.decaySeconds << " s; first offered "
                                            << offered[0] << "; index rt " << RoomLibrary::get().findRoom (id)->rt;
    }
}

TEST (AmbiroRoomMatch, ClipsThatCannotBeMeasuredSayWhy)
{
    std::mt19937 random (4);
    std::normal_distribution<float> n;
    ambiro::Samples steady ((size_t) (5 * rate));
    for (auto& v : steady)
        v = 0.1f * n (random);
    struct Case { ambiro::Samples clip; const char* message; };
    const Case cases[] = {
        { ambiro::Samples ((size_t) (0.5 * rate), 0.1f), "The clip is too short (at least a second is needed)." },
        { steady, "Not enough level changes in the clip to hear the room (it needs pauses)." },
    };
    for (const auto& c : cases)
    {
        const auto m = ambiro::measureClip (bufferOf (c.clip), rate);
        EXPECT_FALSE (m.ok);
        EXPECT_EQ (m.message, c.message);
    }
    const auto missing = ambiro::readClip (juce::File ("/nonexistent/clip.wav"));
    EXPECT_FALSE (missing.ok);
    EXPECT_EQ (missing.message, "Couldn't read clip.wav.");
}

TEST (AmbiroRoomMatch, ATargetThatIsNoDecayRanksNothing)
{
    // A NaN target made every score NaN, which a sort cannot order.
    for (double target : { std::nan (""), 0.0, -1.0, std::numeric_limits<double>::infinity() })
        EXPECT_TRUE (ambiro::rankRooms (target).isEmpty()) << target;

    // A plain one still gets its two dozen rooms.
    EXPECT_EQ (ambiro::rankRooms (2.0).size(), 24);
}
