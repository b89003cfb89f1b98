/*
 * Checks which audio device types the manager lists, how a device's channels become wave inputs
 * and outputs, and what survives a drop-out, a close or an overloaded block. Where sound or
 * channels matter, a test opens the stepped null device with openNullDevice, runs blocks by hand
 * and measures what was captured. Tests without the fixture make a manager of their own or call a
 * static function. A test that changes devices or routing handles the pending messages before it
 * looks at the Edit again, because such changes reach the Edit through the message loop.
 */
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/ScopedVariable.h"
#include <dlfcn.h>
#include <limits>
#include <thread>

using namespace engine;
using namespace devicetest;

namespace
{
    // Stands for a type added from outside: it finds no devices and creates none, so the test can
    // tell it by its name and its place in the list alone.
    struct ExtraType : public juce::AudioIODeviceType
    {
        ExtraType() : juce::AudioIODeviceType ("Added Last") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override              { return {}; }
        int getDefaultDeviceIndex (bool) const override                     { return -1; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override    { return -1; }
        bool hasSeparateInputsAndOutputs() const override                   { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
    };
}

TEST_F (DeviceFixture, NullTypeComesWithTheStandardTypesAndAnAddedTypeStaysLast)
{
    // The count is compared with this list and not with a fixed number, since the types on offer
    // depend on the platform and the build.
    auto before = devices.getDeviceTypeNames();
    EXPECT_TRUE (before.contains (graph::NullAudioDevice::typeName));

    devices.addDeviceType (std::make_unique<ExtraType>());
    auto after = devices.getDeviceTypeNames();
    EXPECT_EQ (after.size(), before.size() + 1);
    EXPECT_EQ (after[after.size() - 1], "Added Last");

    // setDeviceType answers with an error text, empty on success. The unknown name goes first, so
    // the checks below also show that a refused choice does not stand in the way of a good one.
    EXPECT_FALSE (devices.setDeviceType ("No Such Type").isEmpty());
    EXPECT_TRUE (devices.setDeviceType (graph::NullAudioDevice::typeName).isEmpty());
    EXPECT_EQ (devices.getCurrentDeviceTypeName(), graph::NullAudioDevice::typeName);
    EXPECT_EQ (devices.getCurrentDeviceName(), graph::NullAudioDevice::defaultName);
    EXPECT_GT (devices.getSampleRate(), 0.0);
}

// The types are listed as made, before any is scanned, so that asking costs no
// JACK client: the setting leaves JACK out, and only JACK.
TEST (DeviceTypes, TheNoJackSettingLeavesOutTheJackTypeAndNothingElse)
{
    // A null value means the variable is not set at all, which is a different case from an empty
    // one. Both, like "0", leave JACK on offer.
    struct Case { const char* value; bool jackOffered; };
    const Case cases[] = { { nullptr, true }, { "", true }, { "0", true }, { "1", false }, { "yes", false } };

    auto typesMade = [] (const Case& c)
    {
        // Given back as it was (set or not) when the case ends.
        testsupport::ScopedVariable setting ("TOLVA_AUDIO_NO_JACK", c.value != nullptr ? c.value : "");
        // ScopedVariable was given "" for a null value, so the variable exists by now and has to
        // be removed by hand to make the "not set" case real.
        if (c.value == nullptr)
            unsetenv ("TOLVA_AUDIO_NO_JACK");

        // The manager is made after the variable is in place, and afresh for each case, so no list
        // from an earlier value can be carried over. The names are copied out because the types
        // die with their array when the lambda returns.
        DeviceManager::AudioDeviceManager manager;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        manager.createAudioDeviceTypes (types);
        juce::StringArray names;
        for (auto* t : types)
            names.add (t->getTypeName());
        return names;
    };

    // The first case (not set) gives the full list that the others are measured against. Without
    // JACK in it, the comparisons below would prove nothing, so the test ends here in that case.
    const auto withJack = typesMade (cases[0]);
    ASSERT_TRUE (withJack.contains ("JACK")) << withJack.joinIntoString (", ");

    for (const auto& c : cases)
    {
        const auto names = typesMade (c);
        const auto label = juce::String (c.value == nullptr ? "(not set)" : "\"" + juce::String (c.value) + "\"");
        EXPECT_EQ (names.contains ("JACK"), c.jackOffered) << label << ": " << names.joinIntoString (", ");
        EXPECT_EQ (names[names.size() - 1], graph::NullAudioDevice::typeName) << label;

        // Comparing whole lists checks the order as well as the members: if the full list were
        // ALSA, JACK and the null type, "1" must give ALSA and the null type, in that order.
        auto expected = withJack;
        if (! c.jackOffered)
            expected.removeString ("JACK");
        EXPECT_EQ (names, expected) << label;
    }
}

// ALSA's own way to JACK (the "jack" device of its plug-ins) goes with the
// JACK type; every other ALSA device stays, in ALSA's order.
TEST (DeviceTypes, TheNoJackSettingLeavesOutALSAsJackDeviceOnly)
{
    // JUCE's own ALSA type, unfiltered, is the reference for what the manager's version may offer.
    // The factory returns null where ALSA was not built in.
    std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    if (alsa == nullptr)
        GTEST_SKIP() << "this build has no ALSA";
    alsa->scanForDevices();

    // Set before the manager makes its types and kept until the test ends, so that the scan and
    // the createDevice calls below run under it too.
    testsupport::ScopedVariable noJack ("TOLVA_AUDIO_NO_JACK", "1");
    DeviceManager::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);
    // Borrowed from the types array, which owns it, so it must not be used after the array is
    // gone.
    juce::AudioIODeviceType* offered = nullptr;
    for (auto* t : types)
        if (t->getTypeName() == "ALSA")
            offered = t;
    ASSERT_NE (offered, nullptr);
    offered->scanForDevices();

    for (const bool input : { false, true })
    {
        // The reference list is filtered while its order is kept, so a device that was moved fails
        // the comparison just as a missing one does.
        juce::StringArray expected;
        for (const auto& name : alsa->getDeviceNames (input))
            if (! name.containsIgnoreCase ("JACK"))
                expected.add (name);
        EXPECT_EQ (offered->getDeviceNames (input), expected) << (input ? "inputs" : "outputs");
        // createDevice takes the output name first and the input name second, hence the swap by
        // direction. Hiding the name from the list is not enough: asking for it directly must give
        // no device either.
        EXPECT_EQ (offered->createDevice (input ? juce::String() : "JACK Audio Connection Kit",
                                          input ? "JACK Audio Connection Kit" : juce::String()), nullptr);
        if (! expected.isEmpty())
        {
            // The default index has to fit the shortened list: with three names left, 0 to 2 pass,
            // while -1 and 3 fail. An empty list has no index that could pass, so it is left out.
            EXPECT_TRUE (juce::isPositiveAndBelow (offered->getDefaultDeviceIndex (input), expected.size()));
        }
    }
}

// With the setting, the device manager's whole start (every type scanned, a
// device opened) never loads the JACK library, let alone opens a client.
TEST_F (DeviceFixture, WithTheNoJackSettingOpeningTheDevicesMakesNoJackClient)
{
    testsupport::ScopedVariable noJack ("TOLVA_AUDIO_NO_JACK", "1");
    // RTLD_NOLOAD looks a library up without loading it, so the question itself cannot cause what
    // the test is about. It is asked before the devices are opened, to tell an earlier load from
    // one made here.
    const bool loadedBefore = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;

    openNullDevice();
    const auto names = devices.getDeviceTypeNames();
    EXPECT_FALSE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains (graph::NullAudioDevice::typeName));

    // Loaded libraries belong to the whole process, so after an earlier load the check below could
    // not blame this start. The checks of the type names above hold either way and have already
    // been made.
    if (loadedBefore)
        GTEST_SKIP() << "another test of this process loaded the JACK library already";
    auto* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ (library, nullptr) << "the JACK library was loaded";
    // A lookup that succeeds adds a reference to the library, which is given back here.
    if (library != nullptr)
        dlclose (library);
}

TEST_F (DeviceFixture, WaveDevicesArePairsOfTheDeviceChannelsWithAliasesKept)
{
    openNullDevice();

    // The null device has eight channels each way, and two channels make one wave device: 8 / 2 =
    // 4.
    ASSERT_EQ (devices.getNumWaveInputDevices(), 4);
    ASSERT_EQ (devices.getNumWaveOutputDevices(), 4);
    EXPECT_EQ (devices.getWaveInputDevice (0)->getName(), "Input 1 + 2");
    EXPECT_EQ (devices.getWaveInputDevice (3)->getName(), "Input 7 + 8");
    EXPECT_TRUE (devices.getWaveInputDevice (1)->isStereo());
    // Channels count from 0 but names count from 1: device 1 starts at channel 2 and is called "3
    // + 4".
    EXPECT_EQ (devices.getWaveInputDevice (1)->getLeftChannel(), 2);
    EXPECT_EQ (devices.getWaveOutputDevice (1)->name, "Output 3 + 4");
    EXPECT_EQ (devices.getDefaultWaveOutputDevice()->name, "Output 1 + 2");

    struct PairName { const char* first; const char* second; const char* pair; };
    // When both names end in a number after the same text, that text is written once: "In 9" and
    // "In 10" give "In 9 + 10". Names without such a number are joined whole, as with "Mic L + Mic
    // R".
    for (auto c : { PairName { "Out 1", "Out 2", "Out 1 + 2" }, PairName { "Mic L", "Mic R", "Mic L + Mic R" },
                    PairName { "In 9", "In 10", "In 9 + 10" }, PairName { "Left", "Right", "Left + Right" } })
        EXPECT_EQ (makeChannelPairName (c.first, c.second), c.pair);

    // Bit depth and adjustment are limited to what a take can use.
    auto* in = devices.getWaveInputDevice (0);
    // A depth of 20 is moved up to 24, and 900 ms is cut to the upper limit of 500 ms.
    in->setRecordingBitDepth (20);
    EXPECT_EQ (in->getRecordingBitDepth(), 24);
    in->setRecordAdjustmentMs (900.0);
    EXPECT_EQ (in->getRecordAdjustmentMs(), 500.0);

    in->setAlias ("Vocal mic");
    EXPECT_EQ (in->getAlias(), "Vocal mic");
    // The alias is stored under the device's own name, not its index or the alias, so the key
    // stays the same when the user picks another alias.
    EXPECT_EQ (engine.getPropertyStorage().getProperty ("deviceAlias_wave_Input 1 + 2").toString(), "Vocal mic");
    devices.setWaveOutputAlias (1, "Headphones");
    EXPECT_EQ (devices.findWaveOutputDevice ("Headphones"), devices.getWaveOutputDevice (1));
}

TEST_F (DeviceFixture, ChosenDeviceIsReopenedAfterADropOutButNotAfterAClose)
{
    openNullDevice();
    auto name = devices.getCurrentDeviceName();
    auto rate = devices.getSampleRate();

    EXPECT_FALSE (devices.reopenIfDroppedOut()) << "a running device is left alone";

    // A drop-out leaves the device there but not playing, which is how it differs from a close,
    // after which there is no current device.
    nullDevice()->simulateDropOut();
    EXPECT_FALSE (nullDevice()->isPlaying());
    EXPECT_TRUE (devices.reopenIfDroppedOut());
    // The device is asked for again after each reopening, since a pointer kept from before might
    // belong to a device that has been replaced.
    ASSERT_NE (nullDevice(), nullptr);
    EXPECT_TRUE (nullDevice()->isPlaying());
    EXPECT_EQ (devices.getCurrentDeviceName(), name);
    EXPECT_EQ (devices.getSampleRate(), rate);
    // One reopening so far: the call on the running device, which returned false, was not counted.
    EXPECT_EQ (devices.getNumReopens(), 1);

    // The timer does the same by itself.
    nullDevice()->simulateDropOut();
    // This waits with the message loop and not with blocks, because the timer is served by the
    // loop and a dropped device plays nothing.
    EXPECT_TRUE (runUntil ([this] { return devices.getNumReopens() == 2; }));
    EXPECT_TRUE (nullDevice() != nullptr && nullDevice()->isPlaying());

    // A close is a decision, so the automatic way must leave it alone. The choice itself is
    // remembered, though: asking for the chosen device outright brings back the same name.
    devices.closeAudioDevice();
    EXPECT_FALSE (devices.reopenIfDroppedOut());
    EXPECT_EQ (devices.deviceManager.getCurrentAudioDevice(), nullptr);

    EXPECT_TRUE (devices.reopenChosenAudioDevice().isEmpty());
    EXPECT_EQ (devices.getCurrentDeviceName(), name);
}

//==============================================================================
TEST_F (DeviceFixture, BlocksAboveTheOverloadThresholdPlaySilence)
{
    // Read before openNullDevice, which replaces the default with infinity.
    EXPECT_DOUBLE_EQ (devices.cpuOverloadThreshold.load(), 0.98);
    openNullDevice();       // no block counts as too slow
    edit = Edit::createEmptyEdit (engine);
    auto rate = devices.getSampleRate();
    // Ten seconds of tone outlast all the captures, so silence cannot come from the clip's end. At
    // amplitude 0.5 a sine has an RMS of about 0.35, far above the 0.05 asked for below.
    addClip (*edit->getAudioTracks()[0], writeWav ("tone", testsignals::sine (440.0, rate, (int) rate * 10, 0.5f), rate), 0.0, 10.0);

    auto& transport = edit->getTransport();
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() > 0.2; }));
    EXPECT_GT (measure::rms (captureOutput (4096), 0), 0.05);
    EXPECT_EQ (devices.getNumOverloadedBlocks(), 0);

    devices.cpuOverloadThreshold = 0.0;     // every block counts as too slow
    auto overloaded = captureOutput (4096);
    EXPECT_EQ (measure::peak (overloaded), 0.0f);
    // The capture's length is turned back into blocks, rounded up as captureOutput does: with
    // blocks of 512 samples, 4096 samples are 8 blocks, so the count must have risen by 8.
    EXPECT_EQ (devices.getNumOverloadedBlocks(), blocksFor (4096 / rate)) << "each block the capture ran";

    // The tone must return by itself: an overloaded block is silenced, but the transport goes on
    // playing.
    devices.cpuOverloadThreshold = std::numeric_limits<double>::infinity();
    EXPECT_GT (measure::rms (captureOutput (4096), 0), 0.05);

    auto stats = devices.getAndResetCallbackStats();
    EXPECT_GT (stats.numCallbacks, 0);
    EXPECT_GE (stats.maxSeconds, stats.meanSeconds);
    EXPECT_GE (devices.getCpuUsage(), 0.0);
}

TEST_F (DeviceFixture, TracksNamingAnOutputDevicePlayOnItsChannels)
{
    openNullDevice();
    edit = Edit::createEmptyEdit (engine);
    auto rate = devices.getSampleRate();
    auto* named = edit->getAudioTracks()[0];
    auto* main = addTrack ("Main");
    // The two tones tell the tracks apart: 300 Hz lies inside the band of 200 to 400 Hz measured
    // below and 2000 Hz lies well outside it.
    addClip (*named, writeWav ("low", testsignals::sine (300.0, rate, (int) rate * 10, 0.5f), rate), 0.0, 10.0);
    addClip (*main, writeWav ("high", testsignals::sine (2000.0, rate, (int) rate * 10, 0.5f), rate), 0.0, 10.0);

    auto& transport = edit->getTransport();
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() > 0.1; }));

    // The left channel counts from 0. A name that no device has falls back to the first pair, the
    // same result as naming "Output 1 + 2".
    struct Case { const char* output; int expectedLeftChannel; };
    for (auto c : { Case { "Output 3 + 4", 2 }, Case { "Output 7 + 8", 6 }, Case { "No such output", 0 }, Case { "Output 1 + 2", 0 } })
    {
        named->getOutput().setOutputToDeviceID (c.output);
        handlePendingMessages();    // the graph is rebuilt from the change
        runBlocks (2);              // and taken up by the audio side
        auto out = captureOutput (8192);
        ASSERT_EQ (out.getNumChannels(), 8);

        for (int ch = 0; ch < 8; ++ch)
        {
            // For "Output 3 + 4" the low tone belongs on channels 2 and 3, while the other track
            // stays on 0 and 1 throughout. Channels 4 to 7 must then be silent.
            auto lowExpected = ch == c.expectedLeftChannel || ch == c.expectedLeftChannel + 1;
            auto highExpected = ch < 2;
            auto lowEnergy = measure::bandEnergyFraction (out, rate, 200.0, 400.0, ch);
            auto level = measure::rms (out, ch);

            if (! lowExpected && ! highExpected)
            {
                EXPECT_LT (level, 1.0e-6) << c.output << " channel " << ch;
                continue;
            }

            EXPECT_GT (level, 0.05) << c.output << " channel " << ch;

            // A channel with one track must hold nearly all or nearly none of its energy in the
            // low band. Where both play, equal amplitudes put the share near one half, so the wide
            // range of 0.1 to 0.9 is enough to show both are there.
            if (lowExpected && ! highExpected)
                EXPECT_GT (lowEnergy, 0.99) << c.output << " channel " << ch;
            else if (highExpected && ! lowExpected)
                EXPECT_LT (lowEnergy, 0.01) << c.output << " channel " << ch;
            else
                EXPECT_TRUE (lowEnergy > 0.1 && lowEnergy < 0.9) << c.output << " channel " << ch;
        }
    }
}

TEST_F (DeviceFixture, EditBuiltOnALoadingThreadGetsItsInputInstancesOnTheMessageThread)
{
    openNullDevice();
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Loader keys").isEmpty());

    std::unique_ptr<Edit> loaded;
    std::thread loader ([&] { loaded = Edit::createEmptyEdit (engine); });
    // Joined before the pointer is read, so the Edit is complete and no longer touched by the
    // other thread.
    loader.join();
    ASSERT_NE (loaded, nullptr);

    // No message is handled between the join and this call, so the instances have to be there as
    // soon as they are asked for.
    auto instances = loaded->getAllInputDevices();
    EXPECT_EQ (instances.size(), devices.getAllInputDevices().size());
    EXPECT_NE (loaded->getEditInputDevices().getInstanceFor (*devices.findMidiInDevice ("Loader keys")), nullptr);

    // A new input reaches every Edit's instances.
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Later keys").isEmpty());
    handlePendingMessages();
    EXPECT_NE (loaded->getEditInputDevices().getInstanceFor (*devices.findMidiInDevice ("Later keys")), nullptr);
}

TEST_F (DeviceFixture, InputsKeepTheirSettingsAndTargetsWhenTheDeviceClosesAndComesBack)
{
    openNullDevice();
    edit = Edit::createEmptyEdit (engine);
    auto* track = edit->getAudioTracks()[0];
    // This pointer and the instance below are kept across the close on purpose: the end of the
    // test compares them with what comes back.
    auto* input = devices.getWaveInputDevice (1);
    input->setRecordingBitDepth (16);
    input->setMonitorMode (MonitorMode::on);
    auto* instance = edit->getEditInputDevices().getInstanceFor (*input);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->setTarget (track->itemID, true).wasOk());
    instance->setRecordingEnabled (track->itemID, true);

    devices.closeAudioDevice();
    handlePendingMessages();
    // While closed, the inputs are gone from the manager's list, and no instance is reported as
    // targeting the track.
    EXPECT_EQ (devices.getNumWaveInputDevices(), 0);
    EXPECT_EQ (edit->getEditInputDevices().getInstancesTargeting (track->itemID).size(), 0);

    ASSERT_TRUE (devices.reopenChosenAudioDevice().isEmpty());
    handlePendingMessages();
    ASSERT_EQ (devices.getNumWaveInputDevices(), 4);
    // The same objects must return, not equal copies, so that anything still holding a pointer to
    // the input or its instance goes on working.
    EXPECT_EQ (devices.getWaveInputDevice (1), input);
    EXPECT_EQ (input->getRecordingBitDepth(), 16);
    EXPECT_EQ (input->getMonitorMode(), MonitorMode::on);
    EXPECT_EQ (edit->getEditInputDevices().getInstanceFor (*input), instance);
    EXPECT_TRUE (instance->isRecordingEnabled (track->itemID));
}

// The sound server's ALSA plug-in offers 32 channels whatever the server
// plays: it is opened as the stereo device it is. A sound card's channels,
// and other types' devices, are their own.
TEST (SoundServerChannels, TheServersAlsaDeviceIsOpenedInStereoAndOthersAsTheyAre)
{
    // An empty result means the device keeps the channels it offers; a number is the count to open
    // instead.
    struct Case { const char* type; const char* name; int offered; std::optional<int> opened; };
    // The type, the name and the count all matter: the server's name with 32 channels gives 2, the
    // same name with 2 channels needs no change, a card with 20 channels keeps them, and 32
    // channels under JACK are left alone.
    const Case cases[] = {
        { "ALSA", "PulseAudio Sound Server", 32, 2 },
        { "ALSA", "Default ALSA Output (currently PulseAudio Sound Server)", 32, 2 },
        { "ALSA", "PipeWire Sound Server", 64, 2 },
        { "ALSA", "pulse", 32, 2 },
        { "ALSA", "default", 32, 2 },
        { "ALSA", "HDA Intel PCH, ALC3246 Analog", 2, std::nullopt },
        { "ALSA", "Scarlett 18i20 USB", 20, std::nullopt },
        { "ALSA", "PulseAudio Sound Server", 2, std::nullopt },
        { "JACK", "system", 32, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine::DeviceManager::soundServerChannels (c.type, c.name, c.offered), c.opened) << c.type << " / " << c.name;
}
