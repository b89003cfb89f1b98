#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

// Views of many channels: a buffer of JUCE's that refers to other channels
// allocates its pointer list from 32 channels up, so every place the audio thread
// hands on such a view keeps one made at prepare.
TEST_F (GraphFixture, WidePathsPlayBlocksWithoutAllocating)
{
    // A 40-channel file through a plug-in on its track, played by a context whose
    // device has 130 outputs; the guard fails the test should a block allocate.
    struct Case { int fileChannels; int deviceOutputs; };

    for (auto c : { Case { 40, 130 }, Case { 40, 40 }, Case { 2, 130 } })
    {
        for (auto* t : edit->getAllTracks())
            edit->deleteTrack (t);

        auto* t = addTrack ("wide");
        addClip (*t, writeWav ("wide" + juce::String (c.fileChannels), constant (8820, 0.25f, c.fileChannels)), 0.0, 0.2);
        addPlugin (*t, TestGainPlugin::create (2.0f));

        graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, 512, c.deviceOutputs);
        juce::AudioBuffer<float> outputs (c.deviceOutputs, 512);
        context.play (0.0);

        for (int block = 0; block < 8; ++block)
            processOnAudioThread (context, outputs.getArrayOfWritePointers(), c.deviceOutputs, 512);

        // The wide path is heard on every channel the context plays.
        auto heard = std::min ({ c.fileChannels, c.deviceOutputs, context.getNumOutputChannels() });
        for (int ch = 0; ch < heard; ++ch)
            EXPECT_NEAR (outputs.getSample (ch, 100), 0.5f, 1.0e-6f) << c.fileChannels << " " << c.deviceOutputs << " channel " << ch;
    }
}
