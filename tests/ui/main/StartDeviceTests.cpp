// The device the program starts on: a running JACK server's when there is no
// sound card, else the null device, said once; either way libjack's failed
// connections never reach the terminal. A sound server's device opens once,
// off the message thread, with the channels the server has; a device that
// takes seconds to open, at start or for a new buffer size, never holds the
// message thread (as the performance monitor's watchdog reads it).

#include "ui/main/DevicePolicies.h"
#include "ui/main/PerformanceMonitor.h"
#include "ui/settings/AudioPage.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/util/PropertyStorage.h"
#include "tests/engine/devices/SoundServerTesting.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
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

void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** Runs the message loop until the device has not been opening for 300 ms
    (a failed open may be followed by another), or the time is up. */
bool settle (engine::DeviceManager& devices, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto quietSince = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() < end)
    {
        pumpFor (20);
        const auto now = juce::Time::getMillisecondCounter();
        if (devices.isOpening())
            quietSince = now;
        else if (now - quietSince >= 300)
            return true;
    }
    return false;
}

/** The start as the program makes it, the message loop running until it has
    settled on a device; the notice it gave. */
juce::String openStartDeviceAndSettle (engine::DeviceManager& devices, int inputs, int outputs)
{
    std::optional<juce::String> notice;
    DevicePolicies::openStartDevice (devices, inputs, outputs, [&notice] (const juce::String& n) { notice = n; });
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (! notice.has_value() && juce::Time::getMillisecondCounter() < end)
        pumpFor (20);
    return notice.value_or ("(the start never settled on a device)");
}

/** The performance log of the test's own, and the watchdog's reading of the
    longest time the message thread went without answering. */
struct Watchdog
{
    juce::TemporaryFile log { ".txt" };
    std::unique_ptr<PerfMonitor> monitor;

    Watchdog()
    {
        PerfMonitor::setLogFileForTesting (log.getFile());
        monitor = std::make_unique<PerfMonitor> (nullptr, PerfMonitor::Describer {});
        pumpFor (200);
        monitor->takeLongestGapMs();
    }
    ~Watchdog()
    {
        monitor.reset();
        PerfMonitor::setLogFileForTesting ({});
    }
    juce::uint32 longestGapMs() { return monitor->takeLongestGapMs(); }
};

// What a click can bear without the window seeming to hang, on a loaded
// machine; a device's open held on the message thread reads seconds.
constexpr juce::uint32 answeringMs = 700;

/** A device type of one output pair whose open takes two seconds, as a sound
    server's first block through ALSA does; it counts its opens, and turns down
    96 kHz once it has tried. */
class SlowOpeningType final : public juce::AudioIODeviceType
{
public:
    static constexpr int openMs = 2000;
    std::shared_ptr<std::atomic<int>> opens = std::make_shared<std::atomic<int>> (0);

    SlowOpeningType() : juce::AudioIODeviceType ("Slow test") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool input) const override    { return input ? juce::StringArray() : juce::StringArray { "Slow output" }; }
    int getDefaultDeviceIndex (bool input) const override           { return input ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool input) const override { return d != nullptr && ! input ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override               { return false; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        return output == "Slow output" ? new Device (opens) : nullptr;
    }

private:
    struct Device final : public juce::AudioIODevice
    {
        std::shared_ptr<std::atomic<int>> opens;
        bool opened = false, playing = false;
        double rate = 48000.0;
        int size = 256;
        juce::BigInteger outs;
        juce::AudioIODeviceCallback* callback = nullptr;

        explicit Device (std::shared_ptr<std::atomic<int>> o) : juce::AudioIODevice ("Slow output", "Slow test"), opens (std::move (o)) {}
        ~Device() override { close(); }
        juce::StringArray getOutputChannelNames() override      { return { "Out 1", "Out 2" }; }
        juce::StringArray getInputChannelNames() override       { return {}; }
        juce::Array<double> getAvailableSampleRates() override  { return { 44100.0, 48000.0, 96000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override     { return { 256, 512, 1024 }; }
        int getDefaultBufferSize() override                     { return 256; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger& o, double r, int s) override
        {
            // To a deadline: the watchdog's stack samples interrupt a sleep
            // on the message thread, where a broken open would run it.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) openMs;
            while (juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);
            ++*opens;
            if (r == 96000.0)
                return "The device does not run at 96 kHz";
            opened = true;
            rate = r > 0 ? r : 48000.0;
            size = s > 0 ? s : 256;
            outs = o;
            outs.setRange (2, 64, false);
            return {};
        }
        void close() override                                   { stop(); opened = false; }
        bool isOpen() override                                  { return opened; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            if (! opened || cb == nullptr)
                return;
            cb->audioDeviceAboutToStart (this);
            callback = cb;
            playing = true;
        }
        void stop() override
        {
            if (auto* cb = std::exchange (callback, nullptr))
                cb->audioDeviceStopped();
            playing = false;
        }
        bool isPlaying() override                               { return playing; }
        juce::String getLastError() override                    { return {}; }
        int getCurrentBufferSizeSamples() override              { return size; }
        double getCurrentSampleRate() override                  { return rate; }
        int getCurrentBitDepth() override                       { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return outs; }
        juce::BigInteger getActiveInputChannels() const override  { return {}; }
        int getOutputLatencyInSamples() override                { return 0; }
        int getInputLatencyInSamples() override                 { return 0; }
    };
};

/** Devices without the JACK type, for the tests that open other types. */
struct DevicesWithoutJack
{
    testsupport::ScopedVariable jackLeftOut { "TOLVA_AUDIO_NO_JACK", "1" };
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
    const auto notice = openStartDeviceAndSettle (d.devices, 0, 2);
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
        notice = openStartDeviceAndSettle (d.devices, 0, 2);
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

// The user's start on a desktop: ALSA's default device reaches the sound
// server (a null output of the test's own, stereo). It opens once, on the
// device manager's thread, while the message thread answers; what it lists is
// the server's two channels, by their names, not the 32 of ALSA's plug-in;
// and a new buffer size opens it again without holding the message thread.
TEST (StartDevice, ASoundServersDeviceOpensOffTheMessageThreadWithTheChannelsTheServerHas)
{
    devicetest::SoundServer server;
    ASSERT_TRUE (server.start()) << server.why().toStdString();
    DevicesWithoutJack d;
    Watchdog watchdog;

    const auto notice = openStartDeviceAndSettle (d.devices, 512, 512);
    const auto startGap = watchdog.longestGapMs();
    EXPECT_EQ (notice, juce::String());
    ASSERT_EQ (d.devices.getCurrentDeviceTypeName(), "ALSA") << d.devices.getLastOpenError();
    auto* device = d.devices.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying()) << device->getName();
    EXPECT_LT (startGap, answeringMs) << "the start waited for " << device->getName();

    EXPECT_EQ (device->getOutputChannelNames(), (juce::StringArray { "Front Left", "Front Right" }));
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    ASSERT_EQ (d.devices.getNumWaveOutputDevices(), 1);
    EXPECT_EQ (d.devices.getWaveOutputDevice (0)->name, "Front Left + Front Right");
    // The server's default input is the null output's monitor: stereo too.
    juce::StringArray inputs;
    for (int i = 0; i < d.devices.getNumWaveInputDevices(); ++i)
        inputs.add (d.devices.getWaveInputDevice (i) != nullptr ? d.devices.getWaveInputDevice (i)->getName() : "(an empty slot)");
    EXPECT_EQ (inputs, (juce::StringArray { "Front Left + Front Right" }));

    // Settings > Audio lists what the device has.
    {
        AudioPage page (d.devices, nullptr);
        page.refresh();
        ASSERT_EQ (page.getOutputRows().size(), 1u);
        EXPECT_EQ (page.getOutputRows()[0]->name, "Front Left + Front Right");
        EXPECT_EQ (page.getInputRows().size(), 1u);
    }

    // A new buffer size, as a click in Settings > Audio asks for it.
    auto setup = d.devices.deviceManager.getAudioDeviceSetup();
    const auto before = device->getCurrentBufferSizeSamples();
    setup.bufferSize = before == 1024 ? 2048 : 1024;
    watchdog.longestGapMs();
    EXPECT_EQ (d.devices.setAudioDeviceSetup (setup), juce::String());
    EXPECT_TRUE (d.devices.isOpening());
    ASSERT_TRUE (settle (d.devices));
    EXPECT_LT (watchdog.longestGapMs(), answeringMs) << "the new buffer size waited for the device";
    device = d.devices.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
}

// A device whose open takes two seconds: the switch to its type and then a new
// buffer size each open it once, off the message thread; meanwhile it is
// "opening" and plays nothing, afterwards it plays with what was asked.
TEST (StartDevice, ADeviceThatOpensSlowlyNeverHoldsTheMessageThread)
{
    DevicesWithoutJack d;
    auto type = std::make_unique<SlowOpeningType>();
    const auto opens = type->opens;
    d.devices.addDeviceType (std::move (type), engine::DeviceManager::Opening::onDeviceThread);
    Watchdog watchdog;

    ASSERT_EQ (d.devices.setDeviceType ("Slow test"), juce::String());
    EXPECT_TRUE (d.devices.isOpening());
    ASSERT_NE (d.devices.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (d.devices.deviceManager.getCurrentAudioDevice()->isPlaying()) << "nothing plays while it opens";
    ASSERT_TRUE (settle (d.devices));
    EXPECT_LT (watchdog.longestGapMs(), answeringMs) << "the switch waited for the device";
    EXPECT_EQ (opens->load(), 1) << "opened once";
    auto* device = d.devices.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);

    // A buffer size clicked in Settings > Audio: the page says the device is
    // opening and takes no other choice until it has.
    AudioPage page (d.devices, nullptr);
    page.setSize (1000, 700);
    page.refresh();
    const auto clicked = page.getBufferSizes().getItems().indexOf ("1024");
    ASSERT_GT (clicked, 0) << page.getBufferSizes().getItems().joinIntoString (" ");
    page.getBufferSizes().onChange (clicked);     // what a click on the segment calls
    EXPECT_TRUE (d.devices.isOpening());
    EXPECT_FALSE (page.getBufferSizes().isEnabled()) << "no second choice while it opens";
    EXPECT_FALSE (page.getDeviceBox().isEnabled());
    EXPECT_EQ (page.openingText(), juce::String::fromUTF8 ("Opening Slow output\u2026"));
    ASSERT_TRUE (settle (d.devices));
    EXPECT_LT (watchdog.longestGapMs(), answeringMs) << "the new buffer size waited for the device";
    EXPECT_TRUE (page.getBufferSizes().isEnabled());
    EXPECT_EQ (opens->load(), 2);
    device = d.devices.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 1024);
    EXPECT_EQ (d.devices.getBlockSize(), 1024);

    // A rate the device turns down only once it has tried: the page tries
    // again at the device's own rate, off the message thread too, and has
    // nothing to tell.
    juce::StringArray told;
    page.onMessage = [&told] (const juce::String& text, bool) { told.add (text); };
    auto& rates = page.getRateBox();
    int at96 = -1;
    for (int i = 0; i < rates.getNumItems(); ++i)
        if (rates.getItemText (i) == AudioPage::rateText (96000.0))
            at96 = i;
    ASSERT_GE (at96, 0);
    rates.setSelectedItemIndex (at96, juce::sendNotificationSync);
    EXPECT_TRUE (d.devices.isOpening());
    ASSERT_TRUE (settle (d.devices));
    EXPECT_LT (watchdog.longestGapMs(), answeringMs) << "the refused rate and the second try waited for the device";
    EXPECT_EQ (opens->load(), 4) << "tried at 96 kHz, then at its own rate";
    device = d.devices.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
    EXPECT_NE (device->getCurrentSampleRate(), 96000.0);
    EXPECT_TRUE (told.isEmpty()) << told.joinIntoString ("\n");
}
