// The device the program starts on: a running JACK server's when there is no
// sound card, else the null device, said once; either way libjack's failed
// connections never reach the terminal.

#include "ui/main/DevicePolicies.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/util/PropertyStorage.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// What the process writes to its stderr while it lives.
struct CapturedStderr
{
    juce::TemporaryFile file;
    int saved = -1;

    CapturedStderr()
    {
        std::fflush (stderr);
        saved = dup (2);
        const auto fd = open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (fd, 2);
        close (fd);
    }

    juce::String finish()
    {
        std::fflush (stderr);
        dup2 (saved, 2);
        close (saved);
        return file.getFile().loadFileAsString();
    }
};

// A JACK server name nobody else uses, so that tests running at once never meet.
juce::String privateServerName()
{
    const auto name = "tolva-start-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    return name;
}

struct Devices
{
    // These tests are about JACK: its type is offered, as to the user.
    testsupport::ScopedVariable jackOffered { "TOLVA_AUDIO_NO_JACK", "0" };
    juce::TemporaryFile folder;
    engine::PropertyStorage storage { "TolvaStartDeviceTests", folder.getFile() };
    engine::DeviceManager devices { storage };
};

/** Whether ALSA has an output that opens. Listing is not enough: with the
    sound server's ALSA plug-in installed, "default" and "pulse" are listed
    whether or not a server runs to open them. */
bool alsaOpensADevice()
{
    std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    if (alsa == nullptr)
        return false;
    alsa->scanForDevices();
    for (const auto& name : alsa->getDeviceNames (false))
    {
        std::unique_ptr<juce::AudioIODevice> device (alsa->createDevice (name, {}));
        if (device == nullptr)
            continue;
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        const auto error = device->open ({}, outputs, 48000.0, 512);
        device->close();
        if (error.isEmpty())
            return true;
    }
    return false;
}
} // namespace

TEST (StartDevice, WithoutAServerItSaysOnceAndTheTerminalStaysQuiet)
{
    privateServerName();
    Devices d;
    CapturedStderr captured;
    const auto notice = DevicePolicies::openStartDevice (d.devices, 0, 2);
    const auto written = captured.finish();

    EXPECT_FALSE (written.containsIgnoreCase ("connect to server")) << written;
    EXPECT_FALSE (written.containsIgnoreCase ("jack server is not running")) << written;
    ASSERT_NE (d.devices.deviceManager.getCurrentAudioDevice(), nullptr);

    const bool onNull = d.devices.getCurrentDeviceTypeName() == engine::graph::NullAudioDevice::typeName;
    EXPECT_EQ (onNull, ! alsaOpensADevice());
    EXPECT_EQ (notice.isNotEmpty(), onNull) << notice;
    if (onNull)
    {
        EXPECT_TRUE (notice.contains ("null device")) << notice;
    }
}

TEST (StartDevice, ARunningJackServerIsOpened)
{
    if (const auto reason = testsupport::JackServer::unavailableReason(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    testsupport::JackServer server ("tolva-start");
    ASSERT_TRUE (server.start (256) && server.waitForPort ("system:playback_1")) << server.output();

    // Ready when JUCE's JACK type lists it too.
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr);
    bool ready = false;
    for (int i = 0; i < 200 && ! ready && server.isRunning(); ++i)
    {
        jack->scanForDevices();
        ready = ! jack->getDeviceNames (false).isEmpty();
        if (! ready)
            juce::Thread::sleep (50);
    }
    ASSERT_TRUE (ready) << "the JACK server did not come up\n" << server.output();

    juce::String notice, type;
    {
        Devices d;
        notice = DevicePolicies::openStartDevice (d.devices, 0, 2);
        type = d.devices.getCurrentDeviceTypeName();
    }
    server.stop();

    EXPECT_TRUE (notice.isEmpty()) << notice;
    EXPECT_NE (type, engine::graph::NullAudioDevice::typeName);
    if (! alsaOpensADevice())
    {
        EXPECT_EQ (type, "JACK");
    }
}
