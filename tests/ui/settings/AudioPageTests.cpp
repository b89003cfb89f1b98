// The Audio page on the engine's stepped null device: the driver types, rates
// and buffer sizes the device offers, the latency it reports, the test tone
// measured at the output, the setups it opens becoming the chosen device, the
// thread and policy switches, the port switches, names and meters, and a
// picture of the page.

#include "engine/devices/LoopbackDevice.h"
#include "engine/devices/NullAudioDevice.h"
#include "engine/hosting/PluginManager.h"
#include "tests/engine/devices/DeviceTestSupport.h"
#include "tests/support/Measure.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/kit/InlineRename.h"
#include "ui/settings/AudioPage.h"

using namespace settingstest;

namespace
{
// Each test opens the device it needs and then calls makePage, so the page is built against a
// device manager that is already set up. The messages the page sends are collected for the test to
// check at the end.
struct AudioPageTest : devicetest::DeviceFixture
{
    kittest::ScopedSettings store;
    juce::Component parent;
    std::unique_ptr<AudioPage> page;
    juce::StringArray messages;

    // Not part of construction, because some tests must act between opening the device and
    // building the page: one adds a second driver type, another attaches a callback that plays a
    // signal.
    void makePage()
    {
        parent.setSize (862, 700);
        page = std::make_unique<AudioPage> (devices, &engine.getPluginManager());
        // Set before the first refresh, so anything that refresh reports is collected too. The
        // flag that comes with the text is ignored.
        page->onMessage = [this] (const juce::String& text, bool) { messages.add (text); };
        parent.addAndMakeVisible (*page);
        page->refresh();
    }

    // Members are destroyed in reverse order, so without this the messages array would go before
    // the page whose callback appends to it. The reset also ends the page while the fixture's
    // devices and engine, which it was built on, still exist.
    ~AudioPageTest() override { page.reset(); }

    // An index outside the list gives an empty string, as StringArray's operator[] does, so a
    // control with nothing selected fails a comparison instead of crashing the test.
    static juce::String selectedText (Segmented& s) { return s.getItems()[s.getSelected()]; }
};
} // namespace

TEST (AudioPageRules, BufferSizesRatesThreadsAndMeterFall)
{
    // Three cases: sizes that are no power of two, such as 48 or 480, are kept; 441 is dropped
    // from between its neighbours; and a list of eight is cut to its first six.
    EXPECT_EQ (AudioPage::offeredBufferSizes ({ 32, 48, 96, 192, 480 }), (juce::Array<int> { 32, 48, 96, 192, 480 }));
    EXPECT_EQ (AudioPage::offeredBufferSizes ({ 128, 256, 441, 1024 }), (juce::Array<int> { 128, 256, 1024 }));
    EXPECT_EQ (AudioPage::offeredBufferSizes ({ 1, 2, 3, 4, 5, 6, 7, 8 }), (juce::Array<int> { 1, 2, 3, 4, 5, 6 }));
    // The space is expected in 48 000 and 96 000 but not in 44100, so plain grouping by thousands
    // would fail here.
    EXPECT_EQ (AudioPage::rateText (44100), "44100 Hz");
    EXPECT_EQ (AudioPage::rateText (48000), "48 000 Hz");
    EXPECT_EQ (AudioPage::rateText (96000), "96 000 Hz");

    const int logical = juce::SystemStats::getNumCpus();
    // One physical core is left free, within 1 and the logical count: 8 physical and 16 logical
    // cores give 7, a single core gives 0 and is raised to 1. The inner jmax keeps the upper limit
    // from falling below the lower one.
    EXPECT_EQ (AudioPage::automaticThreadCount(),
               juce::jlimit (1, juce::jmax (1, logical), juce::SystemStats::getNumPhysicalCpus() - 1));

    // Full scale falls to nothing in twenty ticks once the signal stops.
    float shown = AudioPage::nextShownLevel (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (shown, 1.0f);
    int ticks = 0;
    // The cap of 100 ends the loop if the level never gets to zero. The fall averages 0.05 a tick,
    // and the exact count of 20 below also means that rounding must not leave a remainder for a
    // 21st.
    while (shown > 0.0f && ticks < 100)
    {
        shown = AudioPage::nextShownLevel (shown, -100.0f);
        ++ticks;
    }
    EXPECT_EQ (ticks, 20);
    // With 0 dB at 1.0 and -30 dB at 0.5, a scale linear in decibels has its bottom at -60 dB: (60
    // - 30) / 60 = 0.5. The rise from 0.2 takes one call, so the slow fall applies downwards only.
    EXPECT_FLOAT_EQ (AudioPage::nextShownLevel (0.2f, -30.0f), 0.5f);   // a louder signal shows at once
}

TEST_F (AudioPageTest, ShowsTheOpenDeviceWithItsRatesBuffersAndLatency)
{
    // The two numbers are the input and output latency in samples that the device reports; the
    // latency checks below add one block to each.
    openNullDevice (100, 200);
    // The desktop's sound, as the program offers it.
    devices.deviceManager.addAudioDeviceType (std::make_unique<engine::LoopbackType> (std::make_unique<engine::graph::NullAudioDeviceType>()));
    makePage();

    auto& types = page->getDriverTypes();
    EXPECT_TRUE (types.getItems().contains (engine::LoopbackType::shownName)) << types.getItems().joinIntoString (", ");
    EXPECT_EQ (selectedText (types), "Null");
    // ALSA is JUCE's Linux driver type, so this list is expected on a Linux machine.
    EXPECT_TRUE (types.getItems().contains ("ALSA")) << types.getItems().joinIntoString (", ");
    // The loopback type is known to the device manager by typeName but listed under shownName, so
    // that one name is translated before the comparison. The others must appear unchanged.
    for (const auto& name : devices.getDeviceTypeNames())
        EXPECT_TRUE (types.getItems().contains (name == engine::LoopbackType::typeName ? engine::LoopbackType::shownName : name)) << name;
    for (const auto& shown : types.getItems())
        EXPECT_FALSE (shown.containsIgnoreCase ("windows")) << shown << ": a Linux name for what it is";

    EXPECT_EQ (page->getDeviceBox().getText(), "Null output");
    auto& rates = page->getRateBox();
    ASSERT_EQ (rates.getNumItems(), 6);
    EXPECT_EQ (rates.getItemText (1), "44100 Hz");
    EXPECT_EQ (rates.getItemText (2), "48 000 Hz");
    EXPECT_EQ (rates.getText(), AudioPage::rateText (devices.getSampleRate()));

    auto& buffers = page->getBufferSizes();
    EXPECT_EQ (buffers.getItems(), (juce::StringArray { "64", "128", "256", "512", "1024", "2048" }));
    EXPECT_EQ (selectedText (buffers), juce::String (devices.getBlockSize()));

    const double rate = devices.getSampleRate(), block = devices.getBlockSize();
    // Latency in ms is the device's own samples plus one block, divided by the rate. At 48000 Hz
    // with blocks of 512 the input would be (100 + 512) * 1000 / 48000 = 12.75 ms and the output
    // 712 * 1000 / 48000, about 14.83 ms.
    EXPECT_NEAR (page->getInputLatencyMs(), (100 + block) * 1000 / rate, 1e-9);
    EXPECT_NEAR (page->getOutputLatencyMs(), (200 + block) * 1000 / rate, 1e-9);

    writeSnapshot (*page, "audio");
}

TEST_F (AudioPageTest, BufferAndRateChoicesOpenTheDeviceAndBecomeTheChosenOne)
{
    openNullDevice();
    makePage();

    // Index 2 in 64, 128, 256, ... is 256. The key checked below ends in the driver's name, so the
    // size is stored under the driver it was chosen for.
    pickSegment (page->getBufferSizes(), 2);
    EXPECT_EQ (devices.getBlockSize(), 256);
    EXPECT_EQ (stored ("audio.buffer.Null"), "256");
    auto chosen = juce::StringArray::fromLines (stored ("audio.chosen"));
    ASSERT_EQ (chosen.size(), 6);
    EXPECT_EQ (chosen[0], "Null");
    EXPECT_EQ (chosen[1], "Null output");

    auto& rates = page->getRateBox();
    rates.setSelectedItemIndex (4, juce::sendNotificationSync);   // 96 000 Hz
    runPendingMessages();
    EXPECT_EQ (devices.getSampleRate(), 96000.0);
    EXPECT_EQ (rates.getText(), "96 000 Hz");                     // the page followed the device
    chosen = juce::StringArray::fromLines (stored ("audio.chosen"));
    EXPECT_EQ (chosen[3].getDoubleValue(), 96000.0);
    EXPECT_EQ (devices.getBlockSize(), 256);                       // the buffer stayed
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (AudioPageTest, ADeviceThatWillNotOpenIsReportedAndThePageShowsNoDevice)
{
    openNullDevice();
    makePage();
    // A name that isn't in the box's list still triggers its change callback, which gives the page
    // a device that the driver cannot open.
    page->getDeviceBox().setText ("Not a device", juce::sendNotificationSync);
    runPendingMessages();
    ASSERT_EQ (messages.size(), 1);
    // The text names the device, then the driver in brackets, and the reason follows on a line of
    // its own. That reason isn't compared.
    EXPECT_TRUE (messages[0].startsWith ("Couldn't open Not a device (Null):\n")) << messages[0];
    EXPECT_EQ (page->getDeviceBox().getText(), "No audio device");
    EXPECT_EQ (page->getInputLatencyMs(), 0.0);
    EXPECT_TRUE (page->getBufferSizes().getItems().isEmpty());
}

TEST_F (AudioPageTest, TheTestTonePlaysA440HzToneThroughTheDevice)
{
    openNullDevice();
    makePage();
    clickButton (page->getTestToneButton());
    // Half a second of output holds 220 periods of 440 Hz, enough to place the peak well inside
    // the 10 Hz tolerance.
    const auto out = captureOutput ((int) devices.getSampleRate() / 2);
    EXPECT_GT (measure::peak (out, 0), 0.1f);
    EXPECT_NEAR (measure::peakFrequency (out, devices.getSampleRate(), 0), 440.0, 10.0);
}

TEST_F (AudioPageTest, ThreadAndPolicySwitchesStoreTheirKeys)
{
    openNullDevice();
    makePage();

    auto& cores = page->getSeveralCores();
    // Forced on without a notification, so the click that follows is sure to turn it off whatever
    // state the page chose for this machine.
    cores.setToggleState (true, juce::dontSendNotification);
    clickButton (cores);     // off: one core
    EXPECT_EQ (stored ("audio.threads"), "1");
    EXPECT_FALSE (page->getThreadsBox().isVisible());
    EXPECT_EQ (AudioPage::threadCount(), 1);

    clickButton (cores);     // on: automatic, or 2 where automatic would be one
    // The value 0 stands for automatic. With two physical cores automatic is 2 - 1 = 1, which
    // would equal the switched-off state, so 2 is stored instead.
    EXPECT_EQ (stored ("audio.threads"), AudioPage::automaticThreadCount() > 1 ? "0" : "2");
    EXPECT_TRUE (page->getThreadsBox().isVisible());

    auto& box = page->getThreadsBox();
    // The box's maximum depends on the machine, so the choice of 3 is tried only where it fits. If
    // 3 is also the automatic count, it is stored as 0.
    if (box.getMaximum() >= 3)
    {
        box.setValue (3, true);
        EXPECT_EQ (stored ("audio.threads"), AudioPage::automaticThreadCount() == 3 ? "0" : "3");
    }

    clickButton (page->getReleaseSwitch());
    // The fallback is false, so a true result can come only from the stored key.
    EXPECT_TRUE (settings::getBool ("audio.releaseInBackground", false));
    clickButton (page->getBiggerBuffer());
    EXPECT_TRUE (settings::getBool ("audio.biggerBuffer", false));

    auto& plugins = engine.getPluginManager();
    const bool before = plugins.usesSeparateProcessForScanning();
    // The switch is first matched to the plugin manager's real state, so that the click flips both
    // from the same starting point.
    page->getSafeScanSwitch().setToggleState (before, juce::dontSendNotification);
    clickButton (page->getSafeScanSwitch());
    EXPECT_EQ (plugins.usesSeparateProcessForScanning(), page->getSafeScanSwitch().getToggleState());
}

TEST_F (AudioPageTest, PortRowsSwitchRenameAndMeterTheInputs)
{
    openNullDevice();
    makePage();
    ASSERT_FALSE (page->getInputRows().empty());
    ASSERT_FALSE (page->getOutputRows().empty());
    EXPECT_EQ ((int) page->getOutputRows().size(), devices.getNumWaveOutputDevices());

    // The first input's switch turns the engine's device off.
    const auto name = page->getInputRows()[0]->name;
    // The row's index is what links it to the engine's input. The pointer is kept to check that
    // the page's clicks and renames change the device itself and not just the row.
    auto* in = devices.getWaveInputDevice (page->getInputRows()[0]->index);
    ASSERT_NE (in, nullptr);
    ASSERT_TRUE (in->isEnabled());
    click (*page, page->getInputRows()[0]->switchSquare.getCentre().toFloat());
    runPendingMessages();
    EXPECT_FALSE (in->isEnabled());
    EXPECT_FALSE (page->getInputRows()[0]->enabled);

    // A double-click on its name renames it; the engine keeps the alias.
    auto rename = [this] (juce::Rectangle<int> nameArea, const juce::String& text)
    {
        kittest::doubleClick (*page, nameArea.getCentre().toFloat());
        // The double-click should have put a text editor among the page's children, and it is
        // found there by its type. If there is none, the lambda returns false and the caller's
        // ASSERT_TRUE ends the test.
        InlineRename::Editor* editor = nullptr;
        for (auto* c : page->getChildren())
            if (auto* ed = dynamic_cast<InlineRename::Editor*> (c))
                editor = ed;
        if (editor == nullptr)
            return false;
        editor->setText (text, false);
        editor->finish (true);
        runPendingMessages();
        return true;
    };
    ASSERT_TRUE (rename (page->getInputRows()[0]->nameArea, "Vocal mic"));
    EXPECT_EQ (in->getAlias(), "Vocal mic");
    EXPECT_EQ (page->getInputRows()[0]->shownName, "Vocal mic");
    // The alias changes what is shown, while the row keeps the engine's own name.
    EXPECT_EQ (page->getInputRows()[0]->name, name);

    // A full-scale level reaches the meter through the row's own client.
    page->getInputRows()[0]->client->updateAudioLevel (0, 0.0f);
    // The meter moves when the page next updates, not inside the call above, so the test keeps
    // running until it has, for up to 5 s.
    EXPECT_TRUE (runUntil ([this] { return page->getInputRows()[0]->shownLevel > 0.99f; }, 5000));

    // An output's name is the engine's too.
    ASSERT_TRUE (rename (page->getOutputRows()[0]->nameArea, "Monitors"));
    EXPECT_EQ (devices.getWaveOutputDevice (0)->getAlias(), "Monitors");
    writeSnapshot (*page, "audio-ports");
}

namespace
{
/** Plays a steady level on every channel it is handed: the device's active
    outputs, one after another. */
struct SteadyLevel : juce::AudioIODeviceCallback
{
    // Half of full scale is 20 * log10 (0.5) = -6.02 dB, the level the meters are checked against.
    float level = 0.5f;
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::fill (outputs[ch], level, numSamples);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

TEST_F (AudioPageTest, OutputPortsSwitchTheDevicesChannelsAndMeterWhatItPlays)
{
    openNullDevice();
    SteadyLevel steady;
    devices.addEngineCallback (&steady);
    makePage();
    ASSERT_GE (page->getOutputRows().size(), 2u);
    for (auto& row : page->getOutputRows())
    {
        EXPECT_TRUE (row->enabled) << row->name;
        ASSERT_NE (row->client, nullptr) << "every output has a meter";
    }

    // What the device plays on a pair reaches that pair's meter (-6 dB).
    auto levelOf = [this] (size_t row)
    {
        // Reading a client also clears it, so a result covers just what was played since the last
        // read. The louder of the pair's two channels counts.
        auto& client = *page->getOutputRows()[row]->client;
        return juce::jmax (client.getAndClearAudioLevel (0), client.getAndClearAudioLevel (1));
    };
    // Empties every meter first, so that the four blocks below are all that is measured.
    for (size_t r = 0; r < page->getOutputRows().size(); ++r)
        levelOf (r);
    runBlocks (4);
    EXPECT_NEAR (levelOf (0), -6.02f, 0.05f);
    EXPECT_NEAR (levelOf (1), -6.02f, 0.05f);
    // The stepped device plays nothing by itself, so each look runs another block to keep the
    // signal coming. On the meter's scale -6.02 dB is about (60 - 6.02) / 60 = 0.90, above the
    // 0.85 asked for.
    EXPECT_TRUE (runUntil ([this] { runBlocks (1); return page->getOutputRows()[0]->shownLevel > 0.85f; }, 10000));

    // The first pair's switch takes its two channels out of the device.
    const auto firstName = page->getOutputRows()[0]->name;
    click (*page, page->getOutputRows()[0]->switchSquare.getCentre().toFloat());
    runPendingMessages();
    ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr);
    const auto active = devices.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels();
    // The bits are device channels: 0 and 1 are the first pair, 2 and 3 the second. A switched-off
    // pair leaves the device but keeps its row, as the checks below show.
    EXPECT_FALSE (active[0] || active[1]);
    EXPECT_TRUE (active[2] && active[3]);
    ASSERT_GE (page->getOutputRows().size(), 2u);
    EXPECT_EQ (page->getOutputRows()[0]->name, firstName);
    EXPECT_FALSE (page->getOutputRows()[0]->enabled);
    EXPECT_FALSE (devices.getWaveOutputDevice (0)->enabled);
    EXPECT_TRUE (page->getOutputRows()[1]->enabled);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");

    // The device now hands its callback the second pair first: the level
    // still reaches the second pair's meter, and the first stays silent.
    for (size_t r = 0; r < page->getOutputRows().size(); ++r)
        levelOf (r);
    runBlocks (4);
    // Had the meters not been emptied before these blocks, the -6 dB from the time before the
    // switch could still be read here.
    EXPECT_LT (levelOf (0), -90.0f);
    EXPECT_NEAR (levelOf (1), -6.02f, 0.05f);
    writeSnapshot (*page, "audio-outputs");

    // And on again.
    click (*page, page->getOutputRows()[0]->switchSquare.getCentre().toFloat());
    runPendingMessages();
    EXPECT_TRUE (devices.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels()[0]);
    EXPECT_TRUE (page->getOutputRows()[0]->enabled);
    runBlocks (4);
    EXPECT_NEAR (levelOf (0), -6.02f, 0.05f);

    page.reset();
    // The callback is a local of this test and is destroyed before the fixture's device manager,
    // so it has to be taken off here or the device could call an object that is gone.
    devices.removeEngineCallback (&steady);
}
