#include "builtin/instruments/sampler/SamplerVoices.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace builtin::sampler;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    std::shared_ptr<SamplerSound> makeSound (juce::AudioBuffer<float> audio, double rate)
    {
        auto s = std::make_shared<SamplerSound>();
        s->buffer = std::move (audio);
        s->sampleRate = s->fileSampleRate = rate;
        s->lengthSeconds = s->buffer.getNumSamples() / rate;
        s->fileChannels = s->buffer.getNumChannels();
        s->bitsPerSample = 32;
        return s;
    }

    std::shared_ptr<SamplerSound> sineSound (double hz, double rate, double seconds, int channels = 1)
    {
        juce::AudioBuffer<float> b (channels, (int) std::lround (rate * seconds));

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, (float) std::sin (2.0 * pi * hz * i / rate) * (ch == 0 ? 0.5f : 0.25f));

        return makeSound (std::move (b), rate);
    }

    std::shared_ptr<SamplerSound> constantSound (float value, double rate, int numSamples, int channels = 1)
    {
        juce::AudioBuffer<float> b (channels, numSamples);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

        return makeSound (std::move (b), rate);
    }

    struct Event
    {
        int sample;
        juce::MidiMessage message;
    };

    // Drives the voices the way the sampler does: blocks of `blockSize`, each with
    // the MIDI that falls in it, times in seconds from the block's start. Between
    // blocks `beforeBlock` may change what the voices play.
    struct Rig
    {
        explicit Rig (double rate = 48000.0, int block = 64) : sampleRate (rate), blockSize (block)
        {
            voices.prepare (rate, block);
            midi.reserve (256);
        }

        juce::AudioBuffer<float> render (int numSamples, std::vector<Event> events, int channels = 2,
                                         std::function<void (int)> beforeBlock = {})
        {
            juce::AudioBuffer<float> out (channels, numSamples);
            out.clear();

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const int n = std::min (blockSize, numSamples - start);

                if (beforeBlock)
                    beforeBlock (start);

                midi.clear();

                for (auto& e : events)
                    if (e.sample >= start && e.sample < start + n)
                        midi.addMidiMessage (e.message, (e.sample - start) / sampleRate, 0);

                audiothreadguard::AudioThreadScope audio;
                voices.process (out, start, n, &midi, 0.0, settings);
            }

            return out;
        }

        double sampleRate;
        int blockSize;
        SamplerVoices voices;
        SamplerSettings settings;
        engine::MidiMessageArray midi;
    };

    Event on (int sample, int note, int velocity = 127)     { return { sample, juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity) }; }
    Event off (int sample, int note)                        { return { sample, juce::MidiMessage::noteOff (1, note) }; }
    Event cc (int sample, int number, int value)            { return { sample, juce::MidiMessage::controllerEvent (1, number, value) }; }

    juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& b, int start, int length, int channel = 0)
    {
        juce::AudioBuffer<float> out (1, length);
        out.copyFrom (0, 0, b, channel, start, length);
        return out;
    }

    int lastNonZero (const juce::AudioBuffer<float>& b, int channel = 0)
    {
        for (int i = b.getNumSamples() - 1; i >= 0; --i)
            if (b.getSample (channel, i) != 0.0f)
                return i;

        return -1;
    }

    int firstNonZero (const juce::AudioBuffer<float>& b, int channel = 0)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (channel, i) != 0.0f)
                return i;

        return -1;
    }

    float largestStep (const juce::AudioBuffer<float>& b, int from, int to, int channel = 0)
    {
        float worst = 0.0f;

        for (int i = std::max (1, from); i < to; ++i)
            worst = std::max (worst, std::abs (b.getSample (channel, i) - b.getSample (channel, i - 1)));

        return worst;
    }
}

// The note, the root, the sound's rate and the engine's rate together give the
// pitch; measured by the FFT peak of what plays.
TEST (SamplerVoices, PlaysAtThePitchOfTheNoteWhateverTheRates)
{
    struct Case { double soundRate, engineRate; int note; float pitch; double expectedHz; };

    const std::vector<Case> cases {
        { 48000.0, 48000.0, 60, 0.0f, 440.0 },
        { 44100.0, 48000.0, 60, 0.0f, 440.0 },
        { 96000.0, 48000.0, 60, 0.0f, 440.0 },
        { 48000.0, 44100.0, 72, 0.0f, 880.0 },
        { 96000.0, 44100.0, 55, 0.0f, 440.0 * std::pow (2.0, -5.0 / 12.0) },
        { 44100.0, 96000.0, 60, 7.0f, 440.0 * std::pow (2.0, 7.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.soundRate) + " -> " + juce::String (c.engineRate) + ", note " + juce::String (c.note));

        for (int quality : { 0, 3 })
        {
            Rig rig (c.engineRate);
            auto sound = sineSound (440.0, c.soundRate, 2.0);
            rig.voices.setSound (sound.get());
            rig.settings.pitch = c.pitch;
            rig.settings.quality = quality;

            const auto out = rig.render (24000, { on (0, c.note) });
            const auto steady = slice (out, 4000, 16384);
            EXPECT_NEAR (measure::peakFrequency (steady, c.engineRate), c.expectedHz, c.expectedHz * 0.001) << quality;
        }
    }
}

TEST (SamplerVoices, PitchWheelFineTuneAndTheNextNotesFineOffset)
{
    struct Case { std::vector<Event> before; float fine; double cents; };

    const std::vector<Case> cases {
        { { { 0, juce::MidiMessage::pitchWheel (1, 16383) } }, 0.0f, 200.0 * 8191.0 / 8192.0 },
        { { { 0, juce::MidiMessage::pitchWheel (1, 0) } }, 0.0f, -200.0 },
        { { cc (0, 102, 127) }, 0.0f, 63.0 / 0.635 },
        { {}, -50.0f, -50.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto sound = sineSound (440.0, 48000.0, 2.0);
        rig.voices.setSound (sound.get());
        rig.settings.fine = c.fine;

        auto events = c.before;
        events.push_back (on (1, 60));
        const auto out = rig.render (24000, events);
        EXPECT_NEAR (measure::peakFrequency (slice (out, 4000, 16384), 48000.0), 440.0 * std::pow (2.0, c.cents / 1200.0), 0.5) << c.cents;
    }
}

// A loop of a known length in source samples repeats every length / step output
// samples: marked by a single sample at the loop's start.
TEST (SamplerVoices, LoopsTheRegionAtEveryRate)
{
    struct Case { double soundRate, engineRate; double expectedPeriod; };

    // The sound is 96001 samples long, so 0.25 and 0.5 of it are samples 24000 and
    // 48000: a loop of 24000 source samples.
    for (auto c : { Case { 48000.0, 48000.0, 24000.0 }, Case { 96000.0, 48000.0, 12000.0 },
                    Case { 44100.0, 48000.0, 24000.0 * 48000.0 / 44100.0 }, Case { 48000.0, 96000.0, 48000.0 } })
    {
        SCOPED_TRACE (juce::String (c.soundRate) + " -> " + juce::String (c.engineRate));
        juce::AudioBuffer<float> b (1, 96001);
        b.clear();
        b.setSample (0, 24000, 1.0f);
        b.setSample (0, 30000, 0.5f);       // inside the loop
        b.setSample (0, 60000, 1.0f);       // after the end: never heard

        Rig rig (c.engineRate);
        auto sound = makeSound (std::move (b), c.soundRate);
        rig.voices.setSound (sound.get());
        rig.settings.playMode = 2;
        rig.settings.startPos = 0.25f;
        rig.settings.endPos = 0.5f;
        rig.settings.declick = false;

        const int length = (int) (c.expectedPeriod * 4.5);
        const auto out = rig.render (length, { on (0, 60) });

        // The loop start marker at P, 2P, ... (the one at 0 falls in the attack):
        // the largest sample near each.
        for (int k = 1; k < 4; ++k)
        {
            const double expected = k * c.expectedPeriod;
            int best = -1;
            float bestValue = 0.0f;

            for (int i = std::max (0, (int) expected - 3); i <= (int) expected + 3; ++i)
                if (out.getSample (0, i) > bestValue)
                    bestValue = out.getSample (0, i), best = i;

            EXPECT_NEAR (best, expected, 1.0) << "loop " << k;
            EXPECT_GT (bestValue, 0.3f) << "loop " << k;
        }

        EXPECT_LT (measure::peak (out), 1.01f);     // the marker after the end never plays
    }
}

TEST (SamplerVoices, StartAndEndPointsInEitherOrder)
{
    // Sample value = its index / 1000, so the first sample played tells where
    // the voice started, and where it ended shows in the output's length.
    juce::AudioBuffer<float> b (1, 1001);

    for (int i = 0; i < 1001; ++i)
        b.setSample (0, i, 0.001f * (float) i);

    struct Case { float startPos, endPos; int start, playedLength; };

    for (auto c : { Case { 0.25f, 0.5f, 250, 250 }, Case { 0.5f, 0.25f, 250, 250 }, Case { 0.5f, 0.5f, 500, 1 } })
    {
        Rig rig;
        auto sound = makeSound (b, 48000.0);
        rig.voices.setSound (sound.get());
        rig.settings.startPos = c.startPos;
        rig.settings.endPos = c.endPos;
        rig.settings.declick = false;
        rig.settings.envOn = true;
        rig.settings.attackMs = 0.0f;       // the shortest attack: 24 samples
        const auto out = rig.render (2000, { on (0, 60) });

        EXPECT_EQ (lastNonZero (out), c.playedLength - 1) << c.startPos << " " << c.endPos;
        EXPECT_NEAR (out.getSample (0, 0) * 24.0f, c.start * 0.001f, 1.0e-4f);
    }
}

// Play mode 0 ignores the note-off (without the envelope); mode 1 lets it release
// over the 6 ms default release, which controller 72 of the note scales.
TEST (SamplerVoices, NoteOffByPlayModeAndReleaseScale)
{
    struct Case { int playMode; bool envOn; std::vector<Event> before; int expectedEnd; };

    const int offAt = 1000;
    const std::vector<Case> cases {
        { 0, false, {}, 47999 },                                  // plays the whole second
        { 1, false, {}, offAt + 288 },                            // 6 ms at 48 kHz
        { 1, false, { cc (0, 72, 127) }, offAt + (int) std::floor (288.0 * std::pow (2.0, (1.0 - 0.5) * 4.0)) },
        { 1, false, { cc (0, 72, 0) }, offAt + (int) std::floor (288.0 * std::pow (2.0, -2.0)) },
        { 0, true, {}, offAt + 5760 },                            // the envelope's 120 ms release
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto sound = constantSound (0.5f, 48000.0, 48000);
        rig.voices.setSound (sound.get());
        rig.settings.playMode = c.playMode;
        rig.settings.envOn = c.envOn;

        auto events = c.before;
        events.push_back (on (1, 60));
        events.push_back (off (offAt, 60));
        const auto out = rig.render (60000, events);

        EXPECT_NEAR (lastNonZero (out), c.expectedEnd, 2) << c.playMode << " " << c.envOn;
    }
}

TEST (SamplerVoices, EnvelopeShapesTheLevel)
{
    struct Case { float sustainDb; float expectedSustain; };

    for (auto c : { Case { -6.0f, std::pow (10.0f, -6.0f / 20.0f) }, Case { -59.0f, std::pow (10.0f, -59.0f / 20.0f) },
                    Case { -60.0f, 0.0f } })
    {
        Rig rig;
        auto sound = constantSound (1.0f, 48000.0, 96000);
        rig.voices.setSound (sound.get());
        rig.settings.envOn = true;
        rig.settings.declick = false;
        rig.settings.attackMs = 10.0f;
        rig.settings.decayMs = 50.0f;
        rig.settings.sustainDb = c.sustainDb;

        const auto out = rig.render (12000, { on (0, 60) });

        // Half-way up the attack, at its top, and well into the sustain.
        EXPECT_NEAR (out.getSample (0, 239), 0.5f, 0.01f);
        EXPECT_NEAR (out.getSample (0, 479), 1.0f, 0.01f);
        EXPECT_NEAR (out.getSample (0, 6000), c.expectedSustain, 1.0e-4f) << c.sustainDb;

        if (c.expectedSustain > 0.0f)
        {
            EXPECT_GT (out.getSample (0, 6000), 0.0f);
        }
    }
}

TEST (SamplerVoices, NoteStartsAtItsExactSampleWithOrWithoutTheDeclick)
{
    for (bool declick : { false, true })
    {
        Rig rig;
        auto sound = constantSound (0.5f, 48000.0, 48000);
        rig.voices.setSound (sound.get());
        rig.settings.declick = declick;
        rig.settings.envOn = true;
        rig.settings.attackMs = 0.0f;

        const int at = 1234;
        const auto out = rig.render (4000, { on (at, 60) });

        // With the declick the first sample is silent and the gain climbs over 96.
        EXPECT_EQ (firstNonZero (out), declick ? at + 1 : at);

        if (declick)
            EXPECT_NEAR (out.getSample (0, at + 48), 0.5f * (1.0f - 48.0f / 96.0f), 1.0e-5f);
        else
            EXPECT_NEAR (out.getSample (0, at + 48), 0.5f, 1.0e-5f);

        EXPECT_NEAR (out.getSample (0, at + 200), 0.5f, 1.0e-6f);
    }
}

TEST (SamplerVoices, VelocityPanAndVolumeControllers)
{
    struct Case { std::vector<Event> before; int velocity; float velocityAmount; float left, right; };

    const float v = 64.0f / 127.0f;
    const std::vector<Case> cases {
        { {}, 127, 1.0f, 0.5f, 0.5f },
        { {}, 64, 1.0f, 0.5f * v * v, 0.5f * v * v },
        { {}, 64, 0.0f, 0.5f, 0.5f },
        { { cc (0, 10, 0) }, 127, 1.0f, 0.5f * std::sqrt (2.0f), 0.0f },
        { { cc (0, 7, 64) }, 127, 1.0f, 0.5f * v * v, 0.5f * v * v },
        { { cc (0, 11, 64), cc (0, 121, 0) }, 127, 1.0f, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto sound = constantSound (0.5f, 48000.0, 48000);
        rig.voices.setSound (sound.get());
        rig.settings.velocityAmount = c.velocityAmount;

        auto events = c.before;
        events.push_back (on (1, 60, c.velocity));
        const auto out = rig.render (2000, events);

        EXPECT_NEAR (out.getSample (0, 1500), c.left, 1.0e-5f) << c.velocity;
        EXPECT_NEAR (out.getSample (1, 1500), c.right, 1.0e-5f) << c.velocity;
    }
}

TEST (SamplerVoices, VoiceLimitFadesTheFurthestVoice)
{
    struct Case { int maxVoices, notes, expectedActive; };

    // Each new note past the limit fades out the voice that has played furthest;
    // once the fades are over the limit's count sounds.
    // Notes that come faster than a fade still leave the limit: the voice faded
    // is the furthest of those not already on their way out.
    for (auto c : { Case { 2, 3, 2 }, Case { 0, 3, 1 }, Case { 1, 4, 1 }, Case { 200, 70, 64 }, Case { 32, 40, 32 },
                    Case { 3, 12, 3 } })
    {
        Rig rig;
        auto sound = constantSound (0.01f, 48000.0, 48000 * 4);
        rig.voices.setSound (sound.get());
        rig.settings.maxVoices = c.maxVoices;

        std::vector<Event> events;
        for (int k = 0; k < c.notes; ++k)
            events.push_back (on (k * 64, 40 + k % 60));

        rig.render (c.notes * 64 + 64 * 8, events);
        EXPECT_EQ (rig.voices.getNumActiveVoices(), c.expectedActive) << c.maxVoices << " " << c.notes;
    }

    // The oldest of two is the one that goes, over 6 ms: the first note's level
    // (played alone on the left) falls to nothing 288 samples after the third note.
    Rig rig;
    auto sound = constantSound (0.5f, 48000.0, 48000);
    rig.voices.setSound (sound.get());
    rig.settings.maxVoices = 2;
    const auto out = rig.render (4000, { { 0, juce::MidiMessage::controllerEvent (1, 10, 0) }, on (0, 60),
                                         on (500, 60), on (1000, 60) });
    EXPECT_GT (out.getSample (0, 999), 0.5f);        // first note (hard left) and the second
    EXPECT_NEAR (out.getSample (0, 1000 + 290), out.getSample (1, 1000 + 290), 1.0e-5f);   // left: only centred notes
}

TEST (SamplerVoices, CutItselfFadesTheSoundingNotes)
{
    // The first note is panned hard left, the second centred: what the left has
    // beyond the right is the first note, which a cut fades out over 288 samples
    // from the second note's sample on.
    for (bool cut : { false, true })
    {
        Rig rig;
        auto sound = constantSound (0.25f, 48000.0, 48000);
        rig.voices.setSound (sound.get());
        rig.settings.cutItself = cut;

        const auto out = rig.render (3000, { cc (0, 10, 0), on (0, 60), on (1000, 64) });
        auto firstNote = [&] (int i) { return out.getSample (0, i) - out.getSample (1, i); };

        EXPECT_NEAR (firstNote (999), 0.25f * std::sqrt (2.0f), 1.0e-5f);
        EXPECT_NEAR (firstNote (1000 + 144), cut ? 0.25f * std::sqrt (2.0f) * 0.5f : 0.25f * std::sqrt (2.0f), 0.01f);

        if (cut)
        {
            EXPECT_GT (firstNote (1000 + 286), 0.0f);
            EXPECT_NEAR (firstNote (1000 + 290), 0.0f, 1.0e-6f);
        }

        EXPECT_EQ (rig.voices.getNumActiveVoices(), cut ? 1 : 2);
    }
}

TEST (SamplerVoices, AllNotesOffFadesEveryVoice)
{
    Rig rig;
    auto sound = constantSound (0.25f, 48000.0, 48000);
    rig.voices.setSound (sound.get());

    const auto out = rig.render (3000, { on (0, 60), on (0, 67), { 1000, juce::MidiMessage::allNotesOff (1) } });
    EXPECT_EQ (rig.voices.getNumActiveVoices(), 0);
    EXPECT_NEAR (lastNonZero (out), 1000 + 288, 2);
    EXPECT_LT (largestStep (out, 900, 1400), 0.01f);
}

TEST (SamplerVoices, OnlyTheChosenChannelPlaysUnlessLive)
{
    for (bool live : { false, true })
    {
        Rig rig;
        auto sound = constantSound (0.25f, 48000.0, 48000);
        rig.voices.setSound (sound.get());
        rig.settings.midiChannel = 3;
        rig.settings.liveInput = live;

        rig.render (512, { on (0, 60), { 0, juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100) } });
        EXPECT_EQ (rig.voices.getNumActiveVoices(), live ? 2 : 1);
    }
}

TEST (SamplerVoices, BrightnessBeforeANoteTurnsTheLowPassOnUntilReset)
{
    // Controller 74 at 0 puts the cutoff at 20 kHz / 512: a 4 kHz tone all but goes.
    Rig rig;
    auto sound = sineSound (4000.0, 48000.0, 3.0);
    rig.voices.setSound (sound.get());

    const auto out = rig.render (48000 * 3, { cc (0, 74, 0), on (1, 60), on (48000, 60),
                                              cc (96000, 121, 0), on (96001, 60) });
    const double darkened = measure::rms (slice (out, 20000, 8000));
    const double latched = measure::rms (slice (out, 68000, 8000));
    const double reset = measure::rms (slice (out, 110000, 8000));

    EXPECT_LT (measure::toDecibels (darkened), -60.0);
    EXPECT_LT (measure::toDecibels (latched), -60.0);       // a later note without controller 74: still dark
    EXPECT_GT (measure::toDecibels (reset), -12.0);         // after controller 121 the filter is off
}

TEST (SamplerVoices, NotesWithoutASoundAreIgnored)
{
    Rig rig;
    const auto out = rig.render (1000, { on (0, 60) });
    EXPECT_EQ (measure::peak (out), 0.0f);
    EXPECT_EQ (rig.voices.getNumActiveVoices(), 0);
}

// A sound replaced while a note rings: the note fades out on the old sound over
// 6 ms (no step, no click) while a note started right then plays the new sound
// at once (no gap), and the old sound is let go once its last voice ends.
TEST (SamplerVoices, ReplacedSoundFadesOutWithoutAClickOrAGap)
{
    Rig rig;
    // 287.5 Hz stands at its trough at the swap: a cut there would jump by 0.5.
    auto first = sineSound (287.5, 48000.0, 2.0);
    auto second = sineSound (287.5, 48000.0, 2.0);
    rig.voices.setSound (first.get());
    rig.settings.playMode = 2;

    const int swapAt = 4800;
    bool stillReadingAfterFade = true;

    const auto out = rig.render (9600, { on (0, 60), on (swapAt, 60) }, 2, [&] (int blockStart)
    {
        if (blockStart == swapAt)
            rig.voices.setSound (second.get());

        if (blockStart == swapAt + 640)
            stillReadingAfterFade = rig.voices.isReading (first.get());
    });

    EXPECT_FALSE (stillReadingAfterFade);
    EXPECT_TRUE (rig.voices.isReading (second.get()));

    // The steepest step of the sine is about 0.02 a sample, of two together 0.04.
    EXPECT_LT (largestStep (out, 100, 9600), 0.05f);

    // The old note fades over 288 samples while the new one climbs in.
    const double during = measure::rms (slice (out, swapAt, 288));
    EXPECT_GT (during, 0.1);
    EXPECT_GT (measure::rms (slice (out, swapAt + 400, 2000)), 0.3);
}

TEST (SamplerVoices, ResetSilencesAtOnce)
{
    Rig rig;
    auto sound = constantSound (0.5f, 48000.0, 48000);
    rig.voices.setSound (sound.get());
    rig.render (512, { on (0, 60) });
    ASSERT_EQ (rig.voices.getNumActiveVoices(), 1);

    rig.voices.reset();
    const auto out = rig.render (512, {});
    EXPECT_EQ (measure::peak (out), 0.0f);
}

TEST (SamplerVoices, PublishesThePlayPositionsOfTheFirstEightVoices)
{
    Rig rig;
    auto sound = constantSound (0.01f, 48000.0, 48000);
    rig.voices.setSound (sound.get());

    std::vector<Event> events;
    for (int k = 0; k < 10; ++k)
        events.push_back (on (0, 60));

    rig.render (4800, events);

    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (rig.voices.getPlayPosition (k), 4800.0f / 48000.0f, 1.0e-4f) << k;

    EXPECT_EQ (rig.voices.getPlayPosition (8), -1.0f);

    rig.voices.reset();
    EXPECT_EQ (rig.voices.getPlayPosition (0), -1.0f);
}

TEST (SamplerVoices, RendersWithoutAllocatingOrLockingAtEveryQuality)
{
    for (int quality = 0; quality <= 3; ++quality)
    {
        Rig rig;
        auto sound = sineSound (440.0, 44100.0, 1.0, 2);
        rig.voices.setSound (sound.get());
        rig.settings.quality = quality;
        rig.settings.filterType = 3;
        rig.settings.envOn = true;

        std::vector<Event> events;
        for (int k = 0; k < 80; ++k)
            events.push_back (on (k * 37, 30 + k));

        events.push_back ({ 2000, juce::MidiMessage::pitchWheel (1, 12000) });
        events.push_back (cc (2100, 1, 100));
        const auto out = rig.render (6000, events);

        EXPECT_FALSE (measure::hasNonFinite (out));
        EXPECT_GT (measure::peak (out), 0.01f);
    }

    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST (SamplerVoices, FilterTypesPassAndStopWhatTheyShould)
{
    struct Case { int type; float cutoff; double toneHz; bool passes; };

    for (auto c : { Case { 1, 500.0f, 4000.0, false }, Case { 1, 8000.0f, 1000.0, true },
                    Case { 2, 8000.0f, 1000.0, false }, Case { 2, 500.0f, 4000.0, true },
                    Case { 3, 1000.0f, 1000.0, true }, Case { 3, 1000.0f, 16000.0, false },
                    Case { 0, 100.0f, 8000.0, true } })
    {
        Rig rig;
        auto sound = sineSound (c.toneHz, 48000.0, 1.0);
        rig.voices.setSound (sound.get());
        rig.settings.filterType = c.type;
        rig.settings.cutoff = c.cutoff;

        const auto out = rig.render (24000, { on (0, 60) });
        const double db = measure::toDecibels (measure::rms (slice (out, 8000, 8000)) / (0.5 / std::sqrt (2.0)));

        if (c.passes)
            EXPECT_GT (db, -3.5) << c.type << " " << c.cutoff << " " << c.toneHz;
        else
            EXPECT_LT (db, -20.0) << c.type << " " << c.cutoff << " " << c.toneHz;
    }
}

TEST (SamplerVoices, ModulationWheelAddsAVibratoOfHalfASemitone)
{
    auto spreadHz = [] (int modulation)
    {
        Rig rig;
        auto sound = sineSound (440.0, 48000.0, 3.0);
        rig.voices.setSound (sound.get());
        const auto out = rig.render (48000 * 2, { cc (0, 1, modulation), on (0, 60) });

        // The pitch in short windows over one vibrato cycle (5.5 Hz: 8727 samples).
        double lowest = 1.0e9, highest = 0.0;
        for (int start = 10000; start < 10000 + 8727; start += 545)
        {
            const double hz = measure::peakFrequency (slice (out, start, 2048), 48000.0);
            lowest = std::min (lowest, hz);
            highest = std::max (highest, hz);
        }

        return std::pair { lowest, highest };
    };

    const auto still = spreadHz (0);
    EXPECT_NEAR (still.first, 440.0, 1.0);
    EXPECT_NEAR (still.second, 440.0, 1.0);

    // Half a semitone either way is 427.4 to 452.9 Hz; short windows average a little.
    const auto wide = spreadHz (127);
    EXPECT_LT (wide.first, 432.0);
    EXPECT_GT (wide.second, 448.0);
    EXPECT_GT (wide.first, 425.0);
    EXPECT_LT (wide.second, 455.0);
}
