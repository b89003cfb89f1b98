#include "tests/engine/devices/DeviceTestSupport.h"

using namespace engine;
using namespace devicetest;

// A device with 130 outputs through the device manager, the audio output and an
// Edit's context: the fixture marks the device's thread as the audio thread, so
// a block that allocates for a view of that many channels fails the test.
TEST_F (DeviceFixture, ADeviceWithMoreThan32OutputsPlaysWithoutAllocating)
{
    openNullDevice (0, 0, 130);
    edit = Edit::createEmptyEdit (engine);
    auto rate = devices.getSampleRate();
    addClip (*edit->getAudioTracks()[0], writeWav ("tone", testsignals::sine (440.0, rate, (int) rate, 0.5f), rate), 0.0, 1.0);

    auto& transport = edit->getTransport();
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() > 0.2; }));

    auto heard = captureOutput (4096);
    ASSERT_EQ (heard.getNumChannels(), 130);
    EXPECT_GT (measure::rms (heard, 0), 0.05) << "the Edit is heard";
    transport.stop (false, false);
}

// A master wider than stereo plays on the main outputs (the default output's
// pair) only: its other channels reach a device only through tracks sent to an
// output of their own, so that nothing is heard twice.
TEST_F (DeviceFixture, AWideMasterIsHeardOnTheMainPairOnly)
{
    openNullDevice (0, 0, 8);
    nullDevice()->setRealTime (false);
    edit = Edit::createEmptyEdit (engine);
    const auto rate = devices.getSampleRate();
    juce::AudioBuffer<float> six (6, (int) rate * 2);
    for (int c = 0; c < 6; ++c)
        juce::FloatVectorOperations::fill (six.getWritePointer (c), 0.1f * (float) (c + 1), six.getNumSamples());
    addClip (*edit->getAudioTracks()[0], writeWav ("six", six, rate), 0.0, 2.0);

    auto& transport = edit->getTransport();
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() > 0.2; }));
    const auto heard = captureOutput (256);
    transport.stop (false, false);

    ASSERT_EQ (heard.getNumChannels(), 8);
    const auto last = heard.getNumSamples() - 1;
    EXPECT_NEAR (heard.getSample (0, last), 0.1f, 1.0e-6f);
    EXPECT_NEAR (heard.getSample (1, last), 0.2f, 1.0e-6f);
    for (int c = 2; c < 8; ++c)
        EXPECT_EQ (heard.getSample (c, last), 0.0f) << "output " << c + 1;
}
