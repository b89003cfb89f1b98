/*
 * Runs the device manager against a live jackd with eight channels each way. The fixture lets the
 * JACK type be offered, the test starts the server and opens the device, then stops and restarts
 * the server to check that the device is opened again without the test asking for it.
 */
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedVariable.h"

using namespace engine;
using namespace devicetest;

namespace
{
    /** The server every JACK test here runs against: eight channels each way. */
    struct JackServer : testsupport::JackServer
    {
        bool start()
        {
            // The port is waited for only if the process started; true means a client can already
            // find the capture side.
            return testsupport::JackServer::start (512, { "-C", "8", "-P", "8" }) && waitForPort ("system:capture_1");
        }
    };

    /** The device manager with its JACK type, which tests leave out by default. */
    struct JackDevices : DeviceFixture
    {
        // Bases are built before members, so this is set after DeviceFixture's constructor has run
        // but before the test body asks for the types.
        testsupport::ScopedVariable jackOffered { "TOLVA_AUDIO_NO_JACK", "0" };
    };
}

TEST_F (JackDevices, JackDeviceOpensWithItsPortsAndIsReopenedWhenTheServerComesBack)
{
    if (const auto reason = testsupport::JackServer::unavailableReason(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    JackServer server;
    ASSERT_TRUE (server.start()) << "jackd with the dummy driver did not come up\n" << server.output();

    // Called for its effect: JUCE fills its list of types on first request, and the type set below
    // is looked up in that list.
    devices.deviceManager.getAvailableDeviceTypes();
    ASSERT_TRUE (devices.getDeviceTypeNames().contains ("JACK"));
    devices.deviceManager.setCurrentAudioDeviceType ("JACK", false);
    auto error = devices.initialise (8, 8);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_TRUE (devices.setDeviceType ("JACK").isEmpty());

    EXPECT_EQ (devices.getCurrentDeviceTypeName(), "JACK");
    EXPECT_EQ (devices.getSampleRate(), 48000.0);
    // Eight channels make four stereo pairs, 8 / 2 = 4, each way.
    EXPECT_EQ (devices.getNumWaveInputDevices(), 4);
    EXPECT_EQ (devices.getNumWaveOutputDevices(), 4);

    // The server goes away and comes back: the chosen device is opened again.
    server.stop();
    // The result is not checked: a missing device and one that no longer plays both end the wait,
    // and the reopen count below decides the test.
    runUntil ([this] { auto* d = devices.deviceManager.getCurrentAudioDevice(); return d == nullptr || ! d->isPlaying(); }, 3000);
    ASSERT_TRUE (server.start()) << server.output();
    EXPECT_TRUE (runUntil ([this] { return devices.getNumReopens() > 0; }, 8000));
    EXPECT_EQ (devices.getCurrentDeviceTypeName(), "JACK");
    ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (devices.deviceManager.getCurrentAudioDevice()->isPlaying());
    // Closed while the server still runs, as the local server is destroyed before the fixture.
    devices.closeAudioDevice();
}
