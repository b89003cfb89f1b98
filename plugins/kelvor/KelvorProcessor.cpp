/*
 * Runs the pitch shifter on the kit's processor: each block reads the raw parameter values, sets
 * both channel shifters, mixes shifted and delayed dry sound, and records peaks and a short
 * history for display. Settings that alter the frame size take a slower path, in which
 * handleAsyncUpdate builds an engine on the message thread, beginBlock picks it up on the audio
 * thread, and timerCallback frees the old one and checks the settings again. The audio thread
 * shares parameters, history and peaks with the others through atomics.
 */
#include "plugins/kelvor/KelvorProcessor.h"
#include "plugins/kelvor/editor/KelvorEditor.h"

#include "plugins/kelvor/KelvorParameters.h"

#include <cmath>

namespace
{
// Decibels to a linear factor: 6 dB gives about 2, and -100 dB or less gives exact silence.
float outputGainFor (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

KelvorProcessor::KelvorProcessor()
    : tolva::KitProcessor ("Kelvor", stereoBuses(), "STATE", stateVersion, kelvor::createParameterLayout())
{
    // Before C++20 a default-constructed atomic holds no defined value, so each slot is stored
    // once before anything reads it.
    for (auto& ring : history)
        for (auto& v : ring)
            v.store (0.0f, std::memory_order_relaxed);

    // The list fills Raw by position, so its order must match the struct's fields; a swap would
    // compile and bind the wrong parameter. Keeping the pointers spares the audio thread a lookup
    // by name.
    raw = { parameters.getRawParameterValue ("pitch"),      parameters.getRawParameterValue ("fine"),
            parameters.getRawParameterValue ("formant"),    parameters.getRawParameterValue ("mix"),
            parameters.getRawParameterValue ("glide"),      parameters.getRawParameterValue ("output"),
            parameters.getRawParameterValue ("mode"),       parameters.getRawParameterValue ("srcMusic"),
            parameters.getRawParameterValue ("srcSD"),      parameters.getRawParameterValue ("quality"),
            parameters.getRawParameterValue ("preserve"),   parameters.getRawParameterValue ("transients"),
            parameters.getRawParameterValue ("spread"),     parameters.getRawParameterValue ("bypass") };
}

KelvorProcessor::~KelvorProcessor()
{
    // Stops the callback before the members it uses, such as the mailbox, are destroyed.
    stopTimer();
}

juce::AudioProcessorEditor* KelvorProcessor::createEditor()
{
    return new kelvor::KelvorEditor (*this);
}

bool KelvorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Stereo into mono is refused; the one mismatch accepted is mono into stereo.
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

//==============================================================================
double KelvorProcessor::getShiftSemitones() const noexcept
{
    // Fine is in cents: pitch 7 with fine -50 gives 6.5 semitones.
    return (double) raw.pitch->load() + (double) raw.fine->load() / 100.0;
}

int KelvorProcessor::getSourceProfile() const noexcept
{
    if (raw.mode->load() > 0.5f)
    {
        const int index = (int) raw.srcSD->load();
        return index <= 0 ? 0 : (index == 1 ? 4 : 5);
    }
    return juce::jlimit (0, 3, (int) raw.srcMusic->load());
}

// Pure function of its arguments, so the same settings give the same frame on either path.
// Balanced with Ambience at 96000 Hz gives 1024 * 2 * 2 = 4096 with overlap 4. Sizes stay powers
// of two, which the FFT's bit reversal needs.
KelvorProcessor::FrameChoice KelvorProcessor::chooseFrame (float qualityRaw, int profile, double rate) noexcept
{
    const int q = (int) qualityRaw;
    int n = q <= 0 ? 512 : (q == 1 ? 1024 : 2048);
    const int overlap = q >= 2 ? 8 : 4;
    if (profile == 2 || profile == 5)
        n *= 2;
    // Longer frames at higher rates keep the frame's duration: 1024 samples at 48000 Hz and 2048
    // at 96000 Hz both last about 21 ms.
    if (rate > 150000.0)
        n *= 4;
    else if (rate > 75000.0)
        n *= 2;
    return { n, overlap };
}

std::unique_ptr<KelvorProcessor::ShiftEngine> KelvorProcessor::makeEngine() const
{
    const double rate = sampleRate.load();
    const auto choice = chooseFrame (raw.quality->load(), getSourceProfile(), rate);
    return std::make_unique<ShiftEngine> (choice.frameSize, choice.overlap, rate);
}

void KelvorProcessor::setSmootherTargets (bool immediately)
{
    // An equal-power crossfade: the mix becomes an angle from 0 to half pi, so the squares of the
    // two gains add up to 1. At 50 % both are about 0.707.
    const float a = raw.mix->load() / 100.0f * 1.5707964f;
    const float targets[] = { std::cos (a), std::sin (a), outputGainFor (raw.output->load()) };
    tolva::dsp::BasicParameterSmoother<float>* smoothers[] = { &dryGain, &wetGain, &outputGain };
    for (int i = 0; i < 3; ++i)
    {
        if (immediately)
            smoothers[i]->reset (targets[i]);
        else
            smoothers[i]->setTarget (targets[i]);
    }
}

tolva::KitProcessor::Latency KelvorProcessor::prepareProcessing (double newSampleRate, int)
{
    // Stored first because makeEngine reads the rate from this member.
    sampleRate.store (newSampleRate);
    auto engine = makeEngine();
    // Remembers the installed frame so that handleAsyncUpdate builds nothing until the choice
    // differs. This and the latency are read before the move leaves the pointer empty.
    posted = { engine->getFrameSize(), engine->getOverlap() };
    const int latency = engine->getLatency();
    engines.install (std::move (engine));

    const int ramp = (int) std::floor (0.03 * newSampleRate);
    for (auto* s : { &dryGain, &wetGain, &outputGain })
        s->setRampLength (ramp);
    setSmootherTargets (true);

    // A mono input is heard on both sides of a stereo output, bypassed too.
    const bool monoToStereo = getMainBusNumInputChannels() == 1 && getMainBusNumOutputChannels() == 2;
    getDryPath().setRoute (monoToStereo ? std::vector<int> { 0, 0 } : std::vector<int> {});

    // The longest frame any setting may switch to at this rate.
    const int longest = chooseFrame (2.0f, 2, newSampleRate).frameSize;
    // An engine's latency is its frame size, so Balanced with Voice at 48000 Hz returns 1024 and
    // 4096.
    return { latency, std::max (latency, longest) };
}

void KelvorProcessor::beginBlock (int)
{
    // A new engine brings its own latency: the bypass's dry path follows it.
    if (engines.take())
        if (auto* engine = engines.get())
            getDryPath().setLatency (engine->getLatency());
}

void KelvorProcessor::processAudio (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int inputs = juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels());
    const int outputs = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    // Returning here, or below without an engine, leaves a pending restart request for a later
    // block.
    if (numSamples == 0 || outputs == 0)
        return;

    auto* engine = engines.get();
    if (engine == nullptr)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    const double shift = getShiftSemitones();
    // Half the spread, from cents to semitones: 20 ct gives 0.1 up on the left and 0.1 down on the
    // right.
    const double halfSpread = raw.spread->load() * 0.5 / 100.0;
    const double formantRatio = std::pow (2.0, raw.formant->load() / 12.0);
    const bool preserve = raw.preserve->load() > 0.5f;
    const bool transients = raw.transients->load() > 0.5f;
    const int profile = getSourceProfile();
    const double glide = raw.glide->load();
    engine->shifters[0].setTargets (std::pow (2.0, (shift + halfSpread) / 12.0), formantRatio, preserve,
                                    transients, profile, glide);
    engine->shifters[1].setTargets (std::pow (2.0, (shift - halfSpread) / 12.0), formantRatio, preserve,
                                    transients, profile, glide);
    // The exchange uses up the request, so one loaded state restarts once. The targets are set by
    // then and restart keeps them; the first frame afterwards jumps to them instead of gliding,
    // and the gains jump too.
    const bool restart = restartRequested.exchange (false);
    if (restart)
        engine->restart();
    setSmootherTargets (restart);

    if (inputs == 0)
        buffer.clear(); // nothing feeds the outputs: the shifter hears silence
    const float* inLeft = buffer.getReadPointer (0);
    const float* inRight = buffer.getReadPointer (inputs >= 2 ? 1 : 0);
    float* outLeft = buffer.getWritePointer (0);
    float* outRight = outputs >= 2 ? buffer.getWritePointer (1) : nullptr;
    // With mono in and out the second shifter would hear the same input and reach no output of its
    // own, so it is skipped and y1 copies y0.
    const bool runRight = outRight != nullptr || inputs >= 2;

    // The output ring shows what is heard: the dry signal as far as the
    // bypass has faded to it (the fade's point at the block's start).
    const float b = getDryPath().getCurrentGain();
    float blockInPeak = 0.0f;
    const int writeStart = historyWrite.load (std::memory_order_relaxed);
    auto& shifterLeft = engine->shifters[0];
    auto& shifterRight = engine->shifters[1];

    for (int n = 0; n < numSamples; ++n)
    {
        // Input and output share the buffer's memory, so both inputs are read before either output
        // is written.
        const float x0 = inLeft[n];
        const float x1 = inRight[n];
        blockInPeak = juce::jmax (blockInPeak, std::abs (x0), std::abs (x1));

        const float y0 = shifterLeft.processSample (x0);
        const float y1 = runRight ? shifterRight.processSample (x1) : y0;

        float d0 = x0, d1 = x1;
        // Runs at every mix setting, so the delay lines hold current sound when the dry part is
        // turned up.
        engine->delayDry (d0, d1);

        const float gd = dryGain.getNextValue();
        const float gw = wetGain.getNextValue();
        const float go = outputGain.getNextValue();

        const float out0 = (gd * d0 + gw * y0) * go;
        const float out1 = (gd * d1 + gw * y1) * go;
        if (outRight != nullptr)
        {
            outLeft[n] = out0;
            outRight[n] = out1;
        }
        else
        {
            outLeft[n] = (out0 + out1) * 0.5f;
        }

        // The mask wraps because the length is a power of two: 16380 + 10 lands on slot 6.
        const auto p = (size_t) ((writeStart + n) & (historyLength - 1));
        history[0][p].store ((x0 + x1) * 0.5f, std::memory_order_relaxed);
        history[1][p].store ((y0 + y1) * 0.5f * (1.0f - b) + (d0 + d1) * 0.5f * b, std::memory_order_relaxed);
    }
    // The release store pairs with the acquire load in copyHistory: a reader that sees this
    // position also sees the samples stored before it.
    historyWrite.store ((writeStart + numSamples) & (historyLength - 1), std::memory_order_release);

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // The peak holds its maximum across blocks until takeInputPeak swaps in 0, so a display may
    // read less often than blocks arrive.
    inputPeak.exchange (juce::jmax (inputPeak.load(), blockInPeak));
}

void KelvorProcessor::endBlock (const juce::AudioBuffer<float>& output, int numSamples)
{
    float blockOutPeak = 0.0f;
    for (int ch = 0; ch < juce::jmin (2, output.getNumChannels(), getTotalNumOutputChannels()); ++ch)
        blockOutPeak = juce::jmax (blockOutPeak, output.getMagnitude (ch, 0, numSamples));
    outputPeak.exchange (juce::jmax (outputPeak.load(), blockOutPeak));
}

//==============================================================================
void KelvorProcessor::handleAsyncUpdate()
{
    engines.collect();
    if (posted.frameSize == 0)
        return; // not prepared yet: prepareToPlay makes the first engine

    const auto choice = chooseFrame (raw.quality->load(), getSourceProfile(), sampleRate.load());
    // A change such as Voice to Instrument keeps the frame; the running engine gets the new
    // profile through setTargets.
    if (choice.frameSize == posted.frameSize && choice.overlap == posted.overlap)
        return;

    // The audio thread has not taken the last engine yet. The timer waits for that, then raises
    // the flag, so the settings are read afresh and steps in between are skipped.
    if (engines.isPending())
    {
        startTimer (100);
        return;
    }

    auto fresh = makeEngine();
    posted = choice;
    setLatencySamples (fresh->getLatency());
    engines.post (std::move (fresh));
    startTimer (100);
}

void KelvorProcessor::timerCallback()
{
    // While no audio runs, the engine stays pending and the timer keeps ticking. Once it is taken,
    // the raised flag leads back to handleAsyncUpdate, which collects again and ends the cycle if
    // the frame already matches.
    engines.collect();
    if (engines.isPending())
        return;
    stopTimer();
    frameChange.raise();
}

void KelvorProcessor::copyHistory (int ring, float* destination, int count) const noexcept
{
    const auto& source = history[(size_t) juce::jlimit (0, 1, ring)];
    // The destination must have room for count floats; requests beyond the ring's length are cut
    // to 16384.
    count = juce::jlimit (0, historyLength, count);
    const int end = historyWrite.load (std::memory_order_acquire);
    // A negative index wraps too: with end 5 and count 10 the first read is -5, which the mask
    // turns into 16379.
    for (int i = 0; i < count; ++i)
        destination[i] = source[(size_t) ((end - count + i) & (historyLength - 1))].load (std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvorProcessor();
}
