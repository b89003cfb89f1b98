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
