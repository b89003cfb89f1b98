// The hand-over of sounds to the audio thread: the newest published sound wins,
// a replaced sound stays alive while a voice reads it and goes to the message
// thread afterwards, and the audio thread's side neither allocates nor frees.

#include "builtin/instruments/sampler/SoundHandOver.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

using namespace builtin::sampler;

namespace
{
    std::shared_ptr<const SamplerSound> sound (float value)
    {
        auto s = std::make_shared<SamplerSound>();
        s->buffer.setSize (1, 48000);
        juce::FloatVectorOperations::fill (s->buffer.getWritePointer (0), value, 48000);
        s->lengthSeconds = 1.0;
        return s;
    }

    struct Rig
    {
        Rig()
        {
            voices.prepare (48000.0, 64);
            out.setSize (2, 64);
            midi.reserve (16);
        }

        // One block on the "audio thread", with a note-on at its start if asked.
        const SamplerSound* block (bool noteOn = false)
        {
            midi.clear();

            if (noteOn)
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0.0, 0);

            audiothreadguard::AudioThreadScope audio;
            auto* playing = handOver.update (voices);
            voices.process (out, 0, 64, &midi, 0.0, settings);
            return playing;
        }

        SoundHandOver handOver;
        SamplerVoices voices;
        SamplerSettings settings;
        juce::AudioBuffer<float> out;
        engine::MidiMessageArray midi;
    };
}

TEST (SoundHandOver, TheNewestSoundWinsAndTheOldOneGoesOnceNoVoiceReadsIt)
{
    Rig rig;
    auto a = sound (0.1f), b = sound (0.2f), c = sound (0.3f);
    std::weak_ptr<const SamplerSound> watchA = a, watchB = b;

    rig.handOver.publish (a);
    a = nullptr;
    EXPECT_EQ (rig.block (true), watchA.lock().get());
    EXPECT_EQ (rig.voices.getNumActiveVoices(), 1);

    // Two published between blocks: the first is dropped at once, off the audio thread.
    rig.handOver.publish (b);
    b = nullptr;
    EXPECT_FALSE (watchB.expired());
    rig.handOver.publish (c);
    EXPECT_TRUE (watchB.expired());
    EXPECT_EQ (rig.handOver.getNumHeld(), 2);

    EXPECT_EQ (rig.block(), c.get());
    EXPECT_TRUE (rig.voices.isReading (watchA.lock().get()));      // fading out

    for (int i = 0; i < 10; ++i)
        rig.block();

    EXPECT_FALSE (rig.voices.isReading (watchA.lock().get()));
    EXPECT_FALSE (watchA.expired());                                // in the bin: the audio thread frees nothing
    EXPECT_EQ (rig.handOver.freeRetired(), 1);
    EXPECT_TRUE (watchA.expired());
    EXPECT_EQ (rig.handOver.getNumHeld(), 1);

    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST (SoundHandOver, SoundsReplacedFasterThanTheyFadeStopTheOldestVoices)
{
    Rig rig;
    std::vector<std::weak_ptr<const SamplerSound>> watched;

    // A note on each of twelve sounds, one block apart: more sounds than there
    // is room for while their voices fade (each fade takes 288 samples).
    for (int i = 0; i < 12; ++i)
    {
        auto s = sound (0.01f * (float) (i + 1));
        watched.push_back (s);
        rig.handOver.publish (std::move (s));
        rig.block (true);
    }

    EXPECT_LE (rig.handOver.getNumHeld(), 12);
    EXPECT_LE (rig.voices.getNumActiveVoices(), 9);     // the playing sound and at most eight fading

    for (int i = 0; i < 10; ++i)
        rig.block();

    rig.handOver.freeRetired();
    EXPECT_EQ (rig.handOver.getNumHeld(), 1);

    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE (watched[(size_t) i].expired()) << i;

    EXPECT_FALSE (watched.back().expired());
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

TEST (SoundHandOver, NoSoundSilencesTheNotesWithAFade)
{
    Rig rig;
    rig.handOver.publish (sound (0.5f));
    rig.block (true);
    rig.handOver.publish (nullptr);
    EXPECT_EQ (rig.block(), nullptr);

    for (int i = 0; i < 10; ++i)
        rig.block();

    EXPECT_EQ (rig.voices.getNumActiveVoices(), 0);
    EXPECT_EQ (rig.out.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (rig.handOver.freeRetired(), 1);
}
