// A block with far more MIDI than usual: the buffers the audio thread fills were
// given their room at prepare, so what does not fit is dropped and counted, and
// the block allocates nothing (the guard fails the test otherwise).

#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{
    struct BusyMidi : public GraphFixture
    {
        /** A MIDI track whose clip plays `numNotes` notes in the first few milliseconds. */
        AudioTrack* addBusyMidiTrack (int numNotes)
        {
            auto* t = addTrack ("busy");
            auto clip = t->insertMIDIClip ("crowd", TimeRange (0.0, 1.0));

            for (int i = 0; i < numNotes; ++i)
                clip->getSequence().addNote (i % 128, (i % 16) * 0.0005, 1.0, 100, 0, nullptr);

            return t;
        }

        /** Plays blocks with the thread marked as the audio thread; returns the MIDI
            messages counted as dropped meanwhile. */
        juce::int64 playBlocks (int numBlocks)
        {
            MidiMessageArray::getAndClearNumDropped();
            graph::EditPlaybackContext context (*edit);
            context.setAudioFormat (rate, 512, 2);
            juce::AudioBuffer<float> outputs (2, 512);
            context.play (0.0);

            for (int i = 0; i < numBlocks; ++i)
                processOnAudioThread (context, outputs.getArrayOfWritePointers(), 2, 512);

            return MidiMessageArray::getAndClearNumDropped();
        }
    };
}

TEST_F (BusyMidi, AThousandfoldBlockIntoAPlugInDropsAndCountsWhatHasNoRoom)
{
    // 6000 note-ons land in the first block: more than a block's buffers hold.
    auto* t = addBusyMidiTrack (6000);
    auto* synth = dynamic_cast<TestSynthPlugin*> (addPlugin (*t, Plugin::create (TestSynthPlugin::xmlTypeName)));
    ASSERT_NE (synth, nullptr);

    auto dropped = playBlocks (4);
    EXPECT_GT (dropped, 0) << "what had no room is counted";
    EXPECT_GT (synth->noteOns.load(), 0) << "what had room was played";
    EXPECT_LE (synth->noteOns.load() + dropped, 6000);

    // A usual block drops nothing.
    edit->deleteTrack (t);
    auto* quiet = addBusyMidiTrack (40);
    addPlugin (*quiet, Plugin::create (TestSynthPlugin::xmlTypeName));
    EXPECT_EQ (playBlocks (4), 0);
}
