/*
 * Runs a long FIR over one or two channels and swaps filters by crossfade while sound plays.
 * makeFilter builds a filter for the prepared layout, and setFilter starts a fade to it or parks
 * it in `waiting`. After each engine call, afterFade retires the filter that has faded out and
 * starts the waiting one. Retired filters collect in `released` until the caller takes them, so
 * the audio calls free nothing themselves.
 */
#include "plugins/tonvar/dsp/TonvarConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <utility>

namespace tonvar
{
namespace
{
/** The same taps on both channels' paths. */
std::vector<tolva::PartitionedConvolver::Path> bothChannels (const float* taps, int numTaps)
{
    return { { 0, 0, taps, numTaps }, { 1, 1, taps, numTaps } };
}
} // namespace

Convolver::Convolver() = default;

Convolver::~Convolver() { freeAll(); }

void Convolver::freeAll()
{
    for (auto*& f : filters)
    {
        delete f;
        f = nullptr;
    }
    delete waiting;
    waiting = nullptr;
    for (auto*& f : released)
    {
        delete f;
        f = nullptr;
    }
}

void Convolver::prepare (double sampleRate, int maximumBlock, int taps, int initialDelay)
{
    freeAll();
    numTaps = juce::jmax (1, taps);
    // A block of 480 gives 512; the limits hold the result between 64 and 8192, both powers of
    // two.
    p0 = juce::jlimit (64, 8192, juce::nextPowerOfTwo (juce::jmax (1, maximumBlock)));
    fadeLength = juce::jmax (1, (int) (0.05 * sampleRate));
    silence.assign ((size_t) p0, 0.0f);
    unused.assign ((size_t) p0, 0.0f);

    std::vector<float> delay ((size_t) numTaps, 0.0f);
    delay[(size_t) juce::jlimit (0, numTaps - 1, initialDelay)] = 1.0f;
    // The engine starts on the plain delay, so filters[0] stays null until the first fade has
    // ended.
    engine = std::make_unique<tolva::PartitionedConvolver> (tolva::PartitionedConvolver::Layout { p0, 8, false },
                                                            bothChannels (delay.data(), numTaps));
}

void Convolver::unprepare()
{
    freeAll();
    engine.reset();
    std::vector<float>().swap (silence);
    std::vector<float>().swap (unused);
}

std::unique_ptr<Convolver::Filter> Convolver::makeFilter (const float* taps, int count) const
{
    auto f = std::make_unique<Filter>();
    f->headSize = p0;
    f->numTaps = numTaps;
    if (engine == nullptr)
        return f; // not prepared: a filter no layout takes
    // Taps beyond those given are zero.
    std::vector<float> padded ((size_t) numTaps, 0.0f);
    // Extra taps are cut off, and a negative count copies none.
    std::copy (taps, taps + juce::jlimit (0, numTaps, count), padded.begin());
    f->response = engine->makeResponse (bothChannels (padded.data(), numTaps));
    return f;
}

void Convolver::release (Filter* f) noexcept
{
    if (f == nullptr)
        return;
    for (auto*& slot : released)
        if (slot == nullptr)
        {
            slot = f;
            return;
        }
    // Never reached: at most three filters are let go between two collections
    // (the caller collects after every call). Keep it rather than free it here.
    jassertfalse;
}

Convolver::Filter* Convolver::takeReleased() noexcept
{
    for (auto*& slot : released)
        if (slot != nullptr)
            return std::exchange (slot, nullptr);
    return nullptr;
}

void Convolver::setFilter (Filter* f) noexcept
{
    if (f == nullptr)
        return;
    if (engine == nullptr || f->headSize != p0 || f->numTaps != numTaps || f->response == nullptr)
    {
        release (f); // made before the last prepare
        return;
    }
    // The engine gets a bare pointer to the response, so the filter must stay alive in filters[1],
    // then filters[0], until a later fade has replaced it.
    if (filters[1] == nullptr && engine->fadeTo (f->response.get(), fadeLength))
    {
        filters[1] = f;
        return;
    }
    // One filter waits at a time: if B and then C arrive during a fade to A, B is released unheard
    // and C waits.
    release (std::exchange (waiting, f));
}

void Convolver::afterFade() noexcept
{
    const tolva::PartitionedConvolver::Response* replaced = nullptr;
    if (engine == nullptr || ! engine->takeFinished (replaced))
        return;
    release (filters[0]);
    // This empties the fading slot before setFilter runs below; otherwise the waiting filter would
    // just be parked again.
    filters[0] = std::exchange (filters[1], nullptr);
    if (waiting != nullptr)
        setFilter (std::exchange (waiting, nullptr));
}

void Convolver::reset() noexcept
{
    if (engine != nullptr)
        engine->reset();
}

void Convolver::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, 2);
    if (engine == nullptr || numChannels <= 0)
        return;
    if (numChannels == 2)
    {
        engine->process (channels, channels, numSamples);
        afterFade();
        return;
    }
    // One channel: the second path hears silence, its output is dropped.
    for (int pos = 0; pos < numSamples;)
    {
        // `silence` and `unused` hold p0 samples, so a mono call goes in pieces: 1000 samples at
        // p0 = 512 run as 512 and 488.
        const int n = juce::jmin (numSamples - pos, p0);
        const float* in[2] = { channels[0] + pos, silence.data() };
        float* out[2] = { channels[0] + pos, unused.data() };
        engine->process (in, out, n);
        afterFade();
        pos += n;
    }
}
} // namespace tonvar
