/*
 * Runs a settings page that shows and changes the state of one audio device. refresh() is the hub:
 * it reads the device manager and the stored settings into the controls, rebuilds the port rows
 * and lays the page out again. User choices go the other way: a control's handler edits a copy of
 * the current setup, and applySetup() hands it to a short list of fallback attempts. An open may
 * finish later, so changeListenerCallback() picks up the same list, reports the result or tries
 * the next entry, and then refreshes. The port rows own meter clients registered with engine
 * objects, so they have to be detached before they are destroyed.
 */
#include "ui/settings/AudioPage.h"

#include "engine/devices/LoopbackDevice.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/WaveOutputPorts.h"
#include "engine/hosting/PluginManager.h"
#include "settings/Settings.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/settings/AudioDeviceGuard.h"

namespace
{
// paint() draws these 40 pixels apart from y = 44, the same steps at which resized() places the
// four controls, so both the order and the spacing have to match there.
const juce::StringArray labels { "Driver type", "Device", "Sample rate", "Buffer size" };
// The order is shared with the switches in resized(), and paint() picks out entries 0 and 3 by
// index to draw a value beside them. Moving an entry means changing both.
const juce::StringArray rightLabels { "Audio threads", "Release the device in the background",
                                      "Safe mode for misbehaving plugins", "Bigger buffer while not recording" };

// At least 1, so that it can serve as the upper limit of a range that starts at 1.
int logicalProcessors() { return juce::jmax (1, juce::SystemStats::getNumCpus()); }
} // namespace

//==============================================================================
juce::Array<int> AudioPage::offeredBufferSizes (const juce::Array<int>& available)
{
    juce::Array<int> sizes;
    for (int size : { 64, 128, 256, 512, 1024, 2048 })
        if (available.contains (size))
            sizes.add (size);
    // Reached only when the device has none of the usual sizes. One offering 144, 192, 240 and 288
    // shows those four; one offering 96, 128 and 192 shows just 128.
    if (sizes.isEmpty())
        for (int i = 0; i < juce::jmin (6, available.size()); ++i)
            sizes.add (available[i]);
    return sizes;
}

juce::String AudioPage::rateText (double rate)
{
    // Only a literal "000" gets the space, so 192000 becomes "192 000 Hz" while 88200 stays "88200
    // Hz". The rate box's handler keeps just the digits when it reads the text back, so the space
    // and the unit do no harm there.
    return juce::String (juce::roundToInt (rate)).replace ("000", " 000") + " Hz";
}

int AudioPage::automaticThreadCount()
{
    // With 8 physical cores this gives 7. With a single core the subtraction gives 0, which the
    // lower limit raises to 1.
    return juce::jlimit (1, logicalProcessors(), juce::SystemStats::getNumPhysicalCpus() - 1);
}

int AudioPage::threadCount()
{
    const int setting = settings::getInt ("audio.threads", 0);
    // A stored 32 on a machine with 16 logical processors gives 16, so a setting carried over from
    // a bigger machine can't ask for too many. Zero and negative values both mean automatic.
    return setting > 0 ? juce::jmin (setting, logicalProcessors()) : automaticThreadCount();
}

float AudioPage::nextShownLevel (float shown, float dB)
{
    // Maps -60 dB to 0, -30 dB to 0.5 and 0 dB to 1; anything outside is held at the ends.
    const float level = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
    // The fall stops at the real level: from 0.50 with silence the next value is 0.45, but with a
    // level of 0.48 it is 0.48.
    return level > shown ? level : juce::jmax (shown - 0.05f, level);
}

//==============================================================================
AudioPage::AudioPage (engine::DeviceManager& d, engine::PluginManager* p)
    : devices (d), plugins (p), threads (2, juce::jmax (2, logicalProcessors()), automaticThreadCount(), 1)
{
    // The index is looked up in typeNames, not in the text on the control, because refresh() shows
    // one type under a different name. The two lists therefore have to keep the same order and
    // length.
    driverType.onChange = [this] (int i) { setDeviceType (typeNames[i]); };
    deviceBox.onChange = [this] { chooseDevice (deviceBox.getText()); };
    rateBox.onChange = [this]
    {
        // Starting from the current setup keeps the device, channels and buffer size as they are;
        // only the rate differs.
        auto setup = juceDevices().getAudioDeviceSetup();
        setup.sampleRate = rateBox.getText().retainCharacters ("0123456789").getDoubleValue();
        applySetup (setup);
    };
    bufferSize.onChange = [this] (int i)
    {
        const int size = bufferSizes[i];
        // Stored per driver type, so each type keeps a size of its own. This happens before the
        // open is tried, so the choice stays stored even if the device refuses it.
        if (auto* type = juceDevices().getCurrentDeviceTypeObject())
            SettingsValues::store ("audio.buffer." + type->getTypeName(), size);
        auto setup = juceDevices().getAudioDeviceSetup();
        setup.bufferSize = size;
        applySetup (setup);
    };
    controlPanel.onClick = [this]
    {
        // The device is fetched at the click, as the one that was open when the button was enabled
        // may be gone by now.
        if (auto* device = juceDevices().getCurrentAudioDevice(); device != nullptr && device->hasControlPanel())
            device->showControlPanel();
    };
    testTone.onClick = [this] { juceDevices().playTestSound(); };
    severalCores.onClick = [this]
    {
        // Off stores 1. On stores 0 for automatic, unless automatic itself comes to one thread, as
        // it does with two physical cores: then 2 is stored, since threadCount() would otherwise
        // give 1 and refresh() would turn the switch off again.
        storeThreads (severalCores.getToggleState() ? (automaticThreadCount() > 1 ? 0 : 2) : 1);
        threads.setValue (juce::jmax (2, threadCount()), false);
        resized();
        repaint();
    };
    threads.onChange = [this] (double v)
    {
        const int n = juce::roundToInt (v);
        // Picking the automatic number stores 0 rather than the number, so the setting goes on
        // following the processor. Where automatic is 7, entering 7 stores 0 and entering 5 stores
        // 5.
        storeThreads (n == automaticThreadCount() ? 0 : n);
        repaint();
    };
    threads.textFunction = [] (double v) { return juce::String (juce::roundToInt (v)); };
    releaseSwitch.onClick = [this]
    { SettingsValues::store ("audio.releaseInBackground", releaseSwitch.getToggleState()); };
    safeScan.onClick = [this]
    {
        if (plugins != nullptr)
            plugins->setUsesSeparateProcessForScanning (safeScan.getToggleState());
        // The program may not allow a separate process: the switch shows what holds.
        safeScan.setToggleState (plugins != nullptr && plugins->usesSeparateProcessForScanning(),
                                 juce::dontSendNotification);
    };
    biggerBuffer.onClick = [this] { SettingsValues::store ("audio.biggerBuffer", biggerBuffer.getToggleState()); };

    for (auto* b : { &controlPanel, &testTone })
    {
        b->setColour (juce::TextButton::buttonColourId, Theme::button);
        b->setColour (juce::TextButton::textColourOffId, Theme::text);
    }
    severalCores.setTooltip ("Use several processor cores for audio (off: one core)");
    threads.setTooltip ("How many threads play audio. Automatic: one less than the processor's cores ("
                        + juce::String (automaticThreadCount())
                        + " here). Fewer can mean fewer clicks with plugins that run threads of their own. "
                          "Scroll or type; double-click: automatic.");
    releaseSwitch.setTooltip ("When Tolva is in the background and not playing, close the audio device so other "
                              "apps can use it");
    safeScan.setTooltip ("Scan plugins in a separate process, so a crashing plugin can't take Tolva down");
    biggerBuffer.setTooltip ("While no Track is armed, play with a 1024-sample buffer (fewer glitches); armed: your "
                             "buffer size (low latency)");
    threads.font = Theme::monoFont (13.0f);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &driverType, &deviceBox, &rateBox, &bufferSize,
                                                                         &controlPanel, &testTone, &severalCores,
                                                                         &releaseSwitch, &safeScan, &biggerBuffer,
                                                                         &threads })
        addAndMakeVisible (c);

    // Both managers report to the same callback, which doesn't ask which one called: a change in
    // either leads to a full refresh.
    juceDevices().addChangeListener (this);
    devices.addChangeListener (this);
    // Builds the first rows and fills the controls before the timer begins to read meters.
    refresh();
    // At 20 ticks a second, a meter falling 0.05 a tick drops from full to empty in about a
    // second.
    startTimerHz (20);
}

AudioPage::~AudioPage()
{
    // The timer and the listeners go first so that nothing calls back into a page being torn down.
    // The meters are detached while the rows still exist, because the clients registered with the
    // engine's measurers are owned by those rows.
    stopTimer();
    juceDevices().removeChangeListener (this);
    devices.removeChangeListener (this);
    detachMeters();
}

juce::AudioDeviceManager& AudioPage::juceDevices() { return devices.deviceManager; }

juce::StringArray AudioPage::rowTexts() const
{
    // Besides the two label lists, these are the headings, card titles and button texts that
    // paint() and the buttons spell out for themselves. A change of wording there has to be
    // repeated here.
    auto texts = labels;
    texts.addArray (rightLabels);
    texts.addArray ({ "Latency", "Channels", "Inputs", "Outputs", "Play test tone", "Driver control panel" });
    return texts;
}

//==============================================================================
void AudioPage::refresh()
{
    // Controls are filled from the managers' present state without notifying, where they are combo
    // boxes or switches. A notification would run their handlers and open the device again from
    // inside a refresh.
    auto& jd = juceDevices();
    typeNames.clear();
    for (auto* t : jd.getAvailableDeviceTypes())
        typeNames.addIfNotAlreadyThere (t->getTypeName());
    const auto currentType = jd.getCurrentAudioDeviceType();
    // Shown by the names Linux users know; the stored names stay.
    auto shown = typeNames;
    for (auto& name : shown)
        if (name == engine::LoopbackType::typeName)
            name = engine::LoopbackType::shownName;
    // A current type that isn't in the list gives -1, which becomes index 0.
    driverType.setItems (shown, juce::jmax (0, typeNames.indexOf (currentType)));

    deviceBox.clear (juce::dontSendNotification);
    rateBox.clear (juce::dontSendNotification);
    bufferSizes.clear();
    // Lists playback devices only; chooseDevice() finds the matching input. Ids start at 1 because
    // a combo box uses 0 for "nothing selected".
    if (auto* type = jd.getCurrentDeviceTypeObject())
        deviceBox.addItemList (type->getDeviceNames (false), 1);

    if (auto* device = jd.getCurrentAudioDevice())
    {
        deviceBox.setText (device->getName(), juce::dontSendNotification);
        const auto rate = device->getCurrentSampleRate();
        int id = 1;
        for (auto r : device->getAvailableSampleRates())
        {
            rateBox.addItem (rateText (r), id);
            // Rates are floating-point values, so they are matched within 1 Hz instead of exactly.
            if (std::abs (r - rate) < 1.0)
                rateBox.setSelectedId (id, juce::dontSendNotification);
            ++id;
        }
        // Kept as a member because the buffer size handler turns the clicked segment's index back
        // into a size through it.
        bufferSizes = offeredBufferSizes (device->getAvailableBufferSizes());
        juce::StringArray sizes;
        for (auto s : bufferSizes)
            sizes.add (juce::String (s));
        // The inner function looks for the running buffer size among those offered. If it isn't
        // there, the result of -1 is passed on as index 0.
        bufferSize.setItems (sizes, juce::jmax (0, [&] { int at = -1; for (int i = 0; i < bufferSizes.size(); ++i) if (bufferSizes[i] == device->getCurrentBufferSizeSamples()) at = i; return at; }()));
        const int block = device->getCurrentBufferSizeSamples();
        // One block is added to the latency the device reports, in each direction. At 48000 Hz,
        // 256 reported samples and a block of 512 give 768 * 1000 / 48000 = 16 ms. A rate of 0
        // would divide by zero, so it shows 0.
        inputLatencyMs = rate > 0 ? (device->getInputLatencyInSamples() + block) * 1000.0 / rate : 0.0;
        outputLatencyMs = rate > 0 ? (device->getOutputLatencyInSamples() + block) * 1000.0 / rate : 0.0;
        controlPanel.setEnabled (device->hasControlPanel());
    }
    else
    {
        deviceBox.setText ("No audio device", juce::dontSendNotification);
        controlPanel.setEnabled (false);
        bufferSize.setItems ({}, 0);
        inputLatencyMs = outputLatencyMs = 0;
    }

    // While the device opens on the device manager's thread, nothing asks it
    // for another setup: the controls wait, the page says so.
    const bool opening = devices.isOpening();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &driverType, &deviceBox, &rateBox, &bufferSize, &testTone })
        c->setEnabled (! opening);
    // Only ever switched off here. Once the open is over, the check of hasControlPanel() above
    // decides again.
    if (opening)
        controlPanel.setEnabled (false);

    severalCores.setToggleState (threadCount() > 1, juce::dontSendNotification);
    // The box starts at 2 threads; a single thread is expressed by the switch being off.
    threads.setValue (juce::jmax (2, threadCount()), false);
    releaseSwitch.setToggleState (settings::getBool ("audio.releaseInBackground", false), juce::dontSendNotification);
    safeScan.setToggleState (plugins != nullptr && plugins->usesSeparateProcessForScanning(),
                             juce::dontSendNotification);
    biggerBuffer.setToggleState (settings::getBool ("audio.biggerBuffer", false), juce::dontSendNotification);

    // Has to come before the height is set, as getPreferredHeight() counts the rows.
    rebuildRows();
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), getPreferredHeight());
    // Called directly because setSize() does nothing when the size is unchanged, while the new
    // rows still need their rectangles.
    resized();
    repaint();
}

void AudioPage::detachMeters()
{
    // An input row's measurer belongs to an input device that may have gone
    // with the last device change: only one still among the engine's inputs
    // is touched. The outputs' measurers last as long as the engine's
    // device manager.
    for (auto* rows : { &inputRows, &outputRows })
        for (auto& row : *rows)
        {
            // Outputs for which the engine gave no measurer have neither pointer set and are
            // passed over.
            if (row->measurer != nullptr && row->client != nullptr)
            {
                // For an input, the stored pointer is only compared with the addresses of
                // measurers that exist now. It is used once a match proves that it still points at
                // one of them.
                if (! row->isInput)
                    row->measurer->removeClient (*row->client);
                else
                    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
                        if (auto* in = devices.getWaveInputDevice (i); in != nullptr && &in->levelMeasurer == row->measurer)
                            row->measurer->removeClient (*row->client);
            }
            // Cleared whether or not the client was removed, so a second call, such as the
            // destructor's, skips the row.
            row->measurer = nullptr;
        }
}

void AudioPage::rebuildRows()
{
    // Clearing the lists destroys the clients, so they have to be unregistered first. The new rows
    // start with their meters at zero.
    detachMeters();
    inputRows.clear();
    outputRows.clear();
    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
        if (auto* in = devices.getWaveInputDevice (i))
        {
            auto row = std::make_unique<PortRow>();
            row->shownName = in->getAlias();
            row->name = in->getName();
            // The engine's index, which can differ from the row's position in the list because
            // null devices are skipped. It is kept together with the name so that a later click
            // can check that the index still means the same port.
            row->index = i;
            row->enabled = in->isEnabled();
            row->measurer = &in->levelMeasurer;
            row->client = std::make_unique<engine::LevelMeasurer::Client>();
            row->measurer->addClient (*row->client);
            inputRows.push_back (std::move (row));
        }
    for (int i = 0; i < devices.getNumWaveOutputDevices(); ++i)
        if (auto* out = devices.getWaveOutputDevice (i))
        {
            auto row = std::make_unique<PortRow>();
            row->shownName = out->getAlias();
            row->name = out->name;
            row->index = i;
            row->enabled = out->enabled;
            row->isInput = false;
            row->measurer = engine::getWaveOutputLevelMeasurer (devices, i);
            // Without a measurer the client stays null, which timerCallback() takes as a meter to
            // leave at zero.
            if (row->measurer != nullptr)
            {
                row->client = std::make_unique<engine::LevelMeasurer::Client>();
                row->measurer->addClient (*row->client);
            }
            outputRows.push_back (std::move (row));
        }
}

//==============================================================================
void AudioPage::setDeviceType (const juce::String& typeName)
{
    auto& jd = juceDevices();
    // A type's names come from its last scan, so one that lists no playback device is scanned
    // before the switch. Types that already have names skip this wait.
    for (auto* t : jd.getAvailableDeviceTypes())
        if (t->getTypeName() == typeName && t->getDeviceNames (false).isEmpty())
            t->scanForDevices();

    // JUCE's switch waits 1.5 s for a device still open; closed first, the old
    // one closes on the device manager's thread and the page stays live.
    if (jd.getCurrentAudioDeviceType() != typeName)
        jd.closeAudioDevice();
    jd.setCurrentAudioDeviceType (typeName, true);
    // Read after the switch, so that it describes the new type and not the device just closed.
    auto setup = jd.getAudioDeviceSetup();
    const int stored = storedAudioBufferSize (typeName);
    // A second open is needed if the switch opened nothing, or if it opened with another size than
    // the stored one: with 256 stored and 512 running, the setup is applied again with 256.
    if (jd.getCurrentAudioDevice() == nullptr || (stored > 0 && stored != setup.bufferSize))
    {
        // Falls back to the type's default playback device. If the type has none, the index is out
        // of range and the name stays empty, which tryNextSetup() turns into its "found no
        // playback device" message.
        if (setup.outputDeviceName.isEmpty())
            if (auto* type = jd.getCurrentDeviceTypeObject())
                setup.outputDeviceName = type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)];
        setup.bufferSize = stored;
        applySetup (setup);
    }
    else if (devices.isOpening())
    {
        // Its failure is told, and the setup remembered once it has opened.
        attemptType = typeName;
        // The switch itself is the only attempt, and the counter is already past it. If the open
        // fails, tryNextSetup() finds nothing left to try and goes straight to the message. The
        // counter is 1, so success isn't mistaken for the playback-only attempt, which is 2.
        attempts = { setup };
        attempt = (int) attempts.size();
        firstError.clear();
        awaitingOpen = true;
    }
    else
    {
        rememberChosenAudioDevice (jd);
    }
    refresh();
}

void AudioPage::chooseDevice (const juce::String& name)
{
    auto& jd = juceDevices();
    auto setup = jd.getAudioDeviceSetup();
    setup.outputDeviceName = name;
    if (auto* type = jd.getCurrentDeviceTypeObject())
    {
        const auto inputs = type->getDeviceNames (true);
        // Prefers the input with the same name as the chosen output, so that one interface serves
        // both directions. Otherwise the type's default input is taken.
        setup.inputDeviceName = inputs.contains (name) ? name : inputs[type->getDefaultDeviceIndex (true)];
    }
    // The channel selection in the copied setup belongs to the previous device, so the new one
    // starts with its default channels.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
    // With no stored size for this type, the size from the current setup is kept.
    if (const int stored = storedAudioBufferSize (jd.getCurrentAudioDeviceType()); stored >= 1)
        setup.bufferSize = stored;
    applySetup (setup);
}

void AudioPage::applySetup (juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    openSetup (setup);
    if (juceDevices().getCurrentAudioDevice() != nullptr)
        rememberChosenAudioDevice (juceDevices());
    // Shown opening at once, not when the manager's change message comes round.
    if (awaitingOpen)
        refresh();
}

void AudioPage::openSetup (juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    // Tried as asked, then at the device's own rate and buffer, then for
    // playback only. A device that opens on the device manager's thread
    // answers later: the next setup is tried once it has failed.
    attemptType = juceDevices().getCurrentAudioDeviceType();
    attempts.clear();
    attempts.push_back (setup);
    // Zero leaves the rate to the device. This second attempt keeps the input and differs from the
    // first only in rate and buffer size.
    setup.sampleRate = 0;
    setup.bufferSize = attemptType == "DirectSound" ? 960 : 0;
    attempts.push_back (setup);
    // The third attempt builds on the second, so it also has the device's own rate. Clearing the
    // name, the channels and the default flag together keeps the input from being chosen again.
    // Its index, 2, is what setupOpened() tests, so the order of the list matters.
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    attempts.push_back (setup);
    // tryNextSetup() steps forward before it tries, so -1 makes it begin with entry 0.
    attempt = -1;
    firstError.clear();
    tryNextSetup();
}

void AudioPage::tryNextSetup()
{
    // Through the engine's manager, so the setup is its chosen one too.
    while (++attempt < (int) attempts.size())
    {
        const auto error = devices.setAudioDeviceSetup (attempts[(size_t) attempt]);
        // The first message that isn't empty is kept through all attempts, as it comes closest to
        // the setup the user asked for; later ones concern the fallbacks.
        if (firstError.isEmpty())
            firstError = error;
        // An empty error with no current device counts as a failure too.
        if (error.isNotEmpty() || juceDevices().getCurrentAudioDevice() == nullptr)
            continue;
        // If the open is still under way, the function returns with the counter on this attempt,
        // and changeListenerCallback() continues from there. Otherwise the result is handled at
        // once.
        awaitingOpen = devices.isOpening();
        if (! awaitingOpen)
            setupOpened();
        return;
    }

    // Every attempt has failed. The first entry is named, since it holds the user's own choice.
    // The reference points into the list, so the list may only be cleared after the message is
    // built.
    const auto& asked = attempts.front();
    tell (asked.outputDeviceName.isNotEmpty() ? "Couldn't open " + asked.outputDeviceName + " (" + attemptType + ")"
                                                    + (firstError.isNotEmpty() ? ":\n" + firstError : juce::String ("."))
                                              : attemptType + " found no playback device on this computer.",
          true);
    attempts.clear();
}

void AudioPage::setupOpened()
{
    // Only openSetup() fills a third entry, so index 2 means that the device opened without its
    // input. The user is told, as the setup differs from the one chosen, but as information and
    // not as a warning.
    if (attempt == 2)
        tell (attempts.back().outputDeviceName + " is open for playback only: its input wouldn't open"
                  + (firstError.isNotEmpty() ? " (" + firstError + ")." : juce::String (".")),
              false);
    attempts.clear();
    rememberChosenAudioDevice (juceDevices());
}

juce::String AudioPage::openingText()
{
    auto* device = juceDevices().getCurrentAudioDevice();
    return "Opening " + (device != nullptr ? device->getName() : juce::String ("the device")) + juce::String::fromUTF8 ("\u2026");
}

void AudioPage::tell (const juce::String& text, bool warning)
{
    // A handler set by the owner replaces the message box entirely.
    if (onMessage)
        return onMessage (text, warning);
    juce::AlertWindow::showMessageBoxAsync (warning ? juce::MessageBoxIconType::WarningIcon
                                                    : juce::MessageBoxIconType::InfoIcon,
                                            "Audio device", text);
}

void AudioPage::storeThreads (int n)
{
    // The program follows "audio.threads" and hands the new count to playback.
    SettingsValues::store ("audio.threads", n);
    // Reads the switch, so its new state has to be set before this is called. resized() applies
    // the same rule.
    threads.setVisible (severalCores.getToggleState());
    threads.setEnabled (severalCores.getToggleState());
}

//==============================================================================
void AudioPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Change messages also arrive for other reasons, so the result is only looked at when an open
    // was awaited and has ended.
    if (awaitingOpen && ! devices.isOpening())
    {
        // Reset before anything else, because tryNextSetup() may set it again for the next
        // attempt.
        awaitingOpen = false;
        const auto error = devices.getLastOpenError();
        if (error.isEmpty() && juceDevices().getCurrentAudioDevice() != nullptr)
            setupOpened();
        else if (! attempts.empty())
        {
            // An error from a late open is known only here; tryNextSetup() sees just the errors
            // returned at once.
            if (firstError.isEmpty())
                firstError = error;
            tryNextSetup();
        }
    }
    refresh();
}

void AudioPage::timerCallback()
{
    bool changed = false;
    for (auto* rows : { &inputRows, &outputRows })
        for (auto& row : *rows)
        {
            if (row->client == nullptr)
                continue;
            // The louder of the first two channels drives the meter. Reading also clears, so each
            // tick gets the peak since the one before.
            const float dB = juce::jmax (row->client->getAndClearAudioLevel (0), row->client->getAndClearAudioLevel (1));
            const float next = nextShownLevel (row->shownLevel, dB);
            // Steps of 0.005 or less, which is 0.3 dB on this scale, are dropped and not stored. A
            // steady signal therefore causes no repainting.
            if (std::abs (next - row->shownLevel) > 0.005f)
            {
                row->shownLevel = next;
                changed = true;
            }
        }
    // One repaint of the port cards covers all meters and leaves the rest of the page alone.
    if (changed)
        repaint (portArea);
}

//==============================================================================
int AudioPage::getPreferredHeight()
{
    // The longer list sets the height, and an empty page still gets one row, where the "None" text
    // is drawn.
    const int rows = juce::jmax (1, (int) juce::jmax (inputRows.size(), outputRows.size()));
    // 290 is the top of the port cards, 40 their header and padding, 24 the bottom margin. Three
    // inputs and two outputs give 290 + 78 + 40 + 24 = 432. The first numbers have to agree with
    // portArea in resized().
    return 290 + rows * 26 + 40 + 24;
}

void AudioPage::resized()
{
    const int w = getWidth();
    // At a width of 900 the right column starts at 576; at 700 it would start at 376 and is held
    // at 444.
    rightColumn = juce::jmax (444, w - 324);
    // Leaves 24 pixels between the controls and the right column: at 444 they are 276 wide and end
    // at 420. With more room they stop growing at 300.
    const int controlWidth = juce::jmin (rightColumn - 168, 300);
    driverType.setBounds (144, 44, controlWidth, 30);
    deviceBox.setBounds (144, 84, controlWidth, 30);
    rateBox.setBounds (144, 124, controlWidth, 30);
    bufferSize.setBounds (144, 164, controlWidth, 30);
    controlPanel.setBounds (24, 208, 150, 30);
    testTone.setBounds (184, 208, 120, 30);
    int k = 0;
    // The same 28-pixel steps from y = 122 are used for the labels in paint().
    for (auto* s : { &severalCores, &releaseSwitch, &safeScan, &biggerBuffer })
        s->setBounds (w - 64, 122 + 28 * k++, 40, 28);
    threads.setBounds (w - 184, 125, 36, 22);
    threads.setVisible (severalCores.getToggleState());
    threads.setEnabled (severalCores.getToggleState());

    const int rows = juce::jmax (1, (int) juce::jmax (inputRows.size(), outputRows.size()));
    portArea = { 24, 290, w - 48, rows * 26 + 40 };
    // 58 is two margins of 24 and a gap of 10. At a width of 900 each card is 421 wide, and the
    // second ends at 876.
    const int inputWidth = juce::jmax (0, (w - 58) / 2);
    // Gives each row the rectangles that paint() draws in and the mouse handlers test against, so
    // what is seen and what can be clicked stay the same. Rows begin 36 pixels down, below the
    // card's title.
    auto place = [] (std::vector<std::unique_ptr<PortRow>>& list, juce::Rectangle<int> card)
    {
        int y = card.getY() + 36;
        for (auto& row : list)
        {
            row->switchSquare = { card.getX() + 12, y + 7, 12, 12 };
            row->nameArea = { card.getX() + 32, y, card.getWidth() / 2 - 20, 26 };
            y += 26;
        }
    };
    place (inputRows, portArea.withWidth (inputWidth));
    place (outputRows, portArea.withTrimmedLeft (inputWidth + 10));
}

void AudioPage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int r = rightColumn;
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Audio device", { 24, 18, 300, 16 });
    if (devices.isOpening())
    {
        g.setColour (Theme::accent);
        g.setFont (Theme::font (11.5f));
        g.drawText (openingText(), 144, 18, juce::jmax (0, r - 168), 16, juce::Justification::centredLeft, true);
    }
    Theme::drawSectionLabel (g, "Latency", { r, 18, 300, 16 });
    g.setFont (Theme::font (12.5f));
    g.setColour (Theme::textDim);
    for (int i = 0; i < labels.size(); ++i)
        g.drawText (labels[i], 24, 44 + 40 * i, 120, 30, juce::Justification::centredLeft, true);

    // Latency cards: input, output and the round trip in the accent colour.
    const int cardWidth = (w - r - 40) / 3;
    const double values[] = { inputLatencyMs, outputLatencyMs, inputLatencyMs + outputLatencyMs };
    const char* names[] = { "Input", "Output", "Round trip" };
    for (int i = 0; i < 3; ++i)
    {
        const int x = r + i * (cardWidth + 8);
        Theme::fillGlossy (g, juce::Rectangle<int> (x, 44, cardWidth, 62).toFloat(), 8.0f, juce::Colour (0xff070708));
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        g.drawText (names[i], x + 12, 52, cardWidth - 24, 14, juce::Justification::centredLeft, true);
        g.setColour (i == 2 ? Theme::accent : Theme::text);
        g.setFont (Theme::monoFont (19.0f));
        g.drawText (juce::String (values[i], 1) + " ms", x + 12, 70, cardWidth - 24, 28,
                    juce::Justification::centredLeft, true);
    }

    for (int k = 0; k < rightLabels.size(); ++k)
    {
        const int y = 122 + 28 * k;
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.5f));
        g.drawText (rightLabels[k], r, y, w - 24 - r, 28, juce::Justification::centredLeft, true);
        juce::String value;
        // Shown only with the switch off; with it on, the thread box and the text beside it take
        // this place.
        if (k == 0 && ! severalCores.getToggleState())
            value = "1 of " + juce::String (logicalProcessors());
        if (k == 3)
            value = "1024";
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f));
        g.drawText (value, r, y, w - 64 - 44 - r, 28, juce::Justification::centredRight, true);
    }
    if (severalCores.getToggleState())
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f));
        // Looks at the stored setting and not at the resulting count, so a fixed number that
        // happens to equal the automatic one isn't marked "auto".
        const auto text = "of " + juce::String (logicalProcessors())
                        + (settings::getInt ("audio.threads", 0) < 1 ? "  auto" : "");
        g.drawText (text, threads.getRight() + 6, 122, w - 64 - 10 - threads.getRight() - 6, 28,
                    juce::Justification::centredLeft, true);
    }

    Theme::drawSectionLabel (g, "Channels", { 24, portArea.getY() - 26, 300, 16 });
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText ("Name the ports you use (double-click a name); tracks show these names", 24, portArea.getY() - 26,
                w - 48, 16, juce::Justification::centredRight, true);

    // The same formula as in resized(). If they differed, the cards would no longer line up with
    // the rows placed there.
    const int inputWidth = juce::jmax (0, (w - 58) / 2);
    auto card = [&] (const std::vector<std::unique_ptr<PortRow>>& list, juce::Rectangle<int> area,
                     const juce::String& title)
    {
        Theme::fillCard (g, area.toFloat(), 10.0f, false);
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.5f));
        g.drawText (title + " · " + juce::String ((int) list.size()), area.getX() + 12, area.getY() + 8,
                    area.getWidth() - 24, 18, juce::Justification::centredLeft, true);
        if (list.empty())
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (11.5f));
            g.drawText ("None - enable channels in the driver", area.getX() + 12, area.getY() + 34,
                        area.getWidth() - 24, 18, juce::Justification::centredLeft, true);
        }
        for (auto& row : list)
        {
            if (row->enabled)
            {
                g.setColour (Theme::accent);
                g.fillRoundedRectangle (row->switchSquare.toFloat(), 3.0f);
            }
            else
            {
                g.setColour (Theme::outline);
                g.drawRoundedRectangle (row->switchSquare.toFloat(), 3.0f, 1.0f);
            }
            g.setColour (row->enabled ? Theme::text : Theme::textDim);
            g.setFont (Theme::font (12.5f));
            g.drawText (row->shownName, row->nameArea, juce::Justification::centredLeft, true);
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (11.0f));
            // The engine's own name for the port stands to the right of the alias, so a renamed
            // port can still be recognised.
            g.drawText (row->name, area.getRight() - 82 - 110, row->nameArea.getY(), 110, 26,
                        juce::Justification::centredRight, true);
            const juce::Rectangle<float> bar ((float) area.getRight() - 72, (float) row->nameArea.getY() + 11, 60, 4);
            g.setColour (Theme::outline);
            g.fillRoundedRectangle (bar, 2.0f);
            g.setColour (Theme::accent);
            // The level runs from 0 to 1 and the bar is 60 pixels wide, so 0.5 fills 30.
            g.fillRoundedRectangle (bar.withWidth (row->shownLevel * 60.0f), 2.0f);
        }
    };
    card (inputRows, portArea.withWidth (inputWidth), "Inputs");
    card (outputRows, portArea.withTrimmedLeft (inputWidth + 10), "Outputs");
}

//==============================================================================
void AudioPage::mouseDown (const juce::MouseEvent& e)
{
    for (auto* rows : { &inputRows, &outputRows })
        for (auto& row : *rows)
            if (row->switchSquare.expanded (4).contains (e.getPosition()))
            {
                // An input is switched in the engine, which then records
                // from it or not; an output pair joins or leaves the
                // device's active channels, so the device opens again.
                if (row->isInput)
                {
                    // The name is compared as well as the index, because the engine's list may
                    // have changed since the row was built. A port that no longer matches is left
                    // alone.
                    if (auto* in = devices.getWaveInputDevice (row->index); in != nullptr && in->getName() == row->name)
                        in->setEnabled (! in->isEnabled());
                }
                else if (const auto* out = devices.getWaveOutputDevice (row->index); out != nullptr && out->name == row->name)
                {
                    if (const auto error = engine::setWaveOutputEnabled (devices, row->index, ! out->enabled); error.isNotEmpty())
                        tell ("Couldn't switch " + row->shownName + ": " + error, true);
                    else
                        rememberChosenAudioDevice (juceDevices());
                }
                // refresh() destroys the rows this loop is going through, so it runs after the
                // handler has returned. The weak reference covers the page being deleted before
                // then.
                juce::MessageManager::callAsync ([safe = juce::WeakReference<AudioPage> (this)]
                {
                    if (safe != nullptr)
                        safe->refresh();
                });
                return;
            }
}

void AudioPage::mouseDoubleClick (const juce::MouseEvent& e)
{
    for (auto* rows : { &inputRows, &outputRows })
        for (auto& row : *rows)
            if (row->nameArea.contains (e.getPosition()))
            {
                // Copied out of the row because the row may be rebuilt while the name is being
                // edited, for instance when a device change arrives.
                const bool isInput = row->isInput;
                const int index = row->index;
                const auto name = row->name;
                InlineRename::show (*this, row->nameArea.withHeight (24), row->shownName,
                                    [this, isInput, index, name] (const juce::String& text)
                                    {
                                        if (isInput)
                                        {
                                            if (auto* in = devices.getWaveInputDevice (index);
                                                in != nullptr && in->getName() == name)
                                            {
                                                in->setAlias (text);    // the engine stores it
                                            }
                                        }
                                        else if (index < devices.getNumWaveOutputDevices())
                                        {
                                            devices.setWaveOutputAlias (index, text);
                                        }
                                        // Reads the alias back from the engine, so the row shows
                                        // what was actually kept.
                                        refresh();
                                    });
                return;
            }
}
