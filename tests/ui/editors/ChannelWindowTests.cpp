// The channel window on a Session whose sample channels carry the real
// sampler and arpeggiator: each page's controls and clicks change their
// channel's parameters (one table), a gesture is one undo step (the volume
// and pan knobs held as the channel's fader, here and on the bar), the pages a
// kind of channel has and keeping the page across channels, markers that
// never cross, the window hiding when its channel goes; and the instrument
// bar over an instrument's plug-in window, whose settings button swaps the
// editor for this page and back. Pictures of the pages.

#include "ui/editors/ChannelWindow.h"
#include "ui/editors/InstrumentBar.h"

#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/ui/FaderHandTesting.h"
#include "tests/ui/kit/KitTesting.h"
#include "tests/ui/kit/TreeDragTesting.h"
#include "ui/plugins/PluginWindow.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "engine/model/Track.h"

namespace
{
// The fixture opens its Session on this engine, while the bar test registers a further plug-in
// type on it and the routing test uses it to search for a VST3. Both rely on repeated calls
// handing back the same engine, so that what one call sets up is there for the Session.
engine::Engine& channelEngine()
{
    return engineWithRealTypes<TolvaSamplerPlugin, TolvaArpPlugin, TolvaInstrumentPlugin> ("TolvaChannelWindowTests");
}

/** An editor-carrying instrument standing in for the synth (a type the Session
    takes for an instrument), whose editor is 500 x 300. */
struct TestInstrument : engine::Plugin
{
    // The bar test creates the plug-in by this name and then expects the Session to find it as the
    // channel's instrument, so changing the name breaks that lookup.
    static constexpr const char* xmlTypeName = "tolvaSynth";
    using engine::Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    bool isSynth() override { return true; }
    // The plug-in window test measures against this size: its content must be 300 + 46 high with
    // the bar above the editor.
    struct Editor : engine::Plugin::EditorComponent { Editor() { setSize (500, 300); } };
    std::unique_ptr<EditorComponent> createEditor() override { return std::make_unique<Editor>(); }
};

// Gives each test a fresh Session with one sample channel and a bare page on it. The page is not
// inside a window, so tests call its handlers and set its controls directly.
class ChannelWindowTest : public SessionTest
{
protected:
    // Declared before the page because members are destroyed in reverse order: the page holds a
    // reference to the Session and has to go first.
    std::unique_ptr<Session> s;
    std::unique_ptr<ChannelComponent> ui;
    // Index into the model's channel list, -1 until SetUp has added the channel. Inserting or
    // removing channels before it would make it point at another one.
    int sampleChannel = -1;

    void SetUp() override
    {
        SessionTest::SetUp();
        s = std::make_unique<Session> (channelEngine());
        // A process-wide pointer to a Session this fixture owns. TearDown clears it again, since
        // it would otherwise dangle into the next test.
        PluginAutomation::currentSession = s.get();
        // Inserts to route to: the parameter table sends the channel to mixer 2 and then asks for
        // a track beyond the insert count.
        s->getInserts().addInsert();
        s->getInserts().addInsert();

        const auto wav = scratch.getFile().getChildFile ("tone.wav");
        {
            // The inner scope destroys the writer before the channel is added. A WAV writer
            // completes its header and flushes when it goes, so reading the file any earlier could
            // find it unfinished.
            juce::WavAudioFormat format;
            // The writer takes over the output stream, hence the release().
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (wav.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
            // 4800 samples at 48 kHz is a mono tone of 0.1 seconds.
            juce::AudioBuffer<float> tone (1, 4800);
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
            w->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        // The call returns an error text, so an empty string means success. The new channel is
        // appended, which is why its index is the list's size less one.
        ASSERT_EQ (s->getChannels().addSampleChannel (wav, "Tone"), "");
        sampleChannel = (int) s->getModel().channels.size() - 1;
        // Checked here once because the helpers below dereference the sampler and the arpeggiator
        // without looking. A failure stops SetUp before the page is built.
        ASSERT_NE (s->getSamplerPlugin (sampleChannel), nullptr);
        ASSERT_NE (s->getChannels().getArpPlugin (sampleChannel), nullptr);
        ui = std::make_unique<ChannelComponent> (*s, sampleChannel);
    }

    void TearDown() override
    {
        // The page goes first, as it refers to the Session; then the global pointer is cleared,
        // and only then is the Session destroyed.
        ui.reset();
        PluginAutomation::currentSession = nullptr;
        s.reset();
        SessionTest::TearDown();
    }

    // Looks the plug-in up again on every call instead of keeping a pointer, so it follows
    // whatever the channel holds now. The cast must succeed, so this is for the sample channel and
    // not for an instrument's.
    TolvaSamplerPlugin& sampler() { return *dynamic_cast<TolvaSamplerPlugin*> (s->getSamplerPlugin (sampleChannel)); }
    /** A setting of the channel's arpeggiator, as its state holds it. */
    double arpValue (const char* id) { return (double) s->getChannels().getArpPlugin (sampleChannel)->state[id]; }
    // Refers into the channel vector, which adding a channel may reallocate. Call it afresh for
    // each reading instead of storing the reference across a push_back.
    const SessionRecords::Channel& record() { return s->getModel().channels[(size_t) sampleChannel]; }

    // Sends press, optional drag and release straight to the page's own handlers in page
    // coordinates, with no hit testing, so child controls never see them. A negative x in the
    // second point means a plain click; x = 0 still counts as a drag, which the release point row
    // uses.
    void click (juce::Point<int> at, juce::Point<int> to = { -1, -1 })
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        auto event = [&] (juce::Point<int> p, juce::ModifierKeys mods)
        {
            // All three events carry the press position as their mouse-down point, so a handler
            // can measure the distance dragged. The last argument stays false, so an event asked
            // whether the mouse was dragged says no, even for a drag.
            return juce::MouseEvent (source, p.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, ui.get(), ui.get(), now, at.toFloat(), now, 1, false);
        };
        ui->mouseDown (event (at, juce::ModifierKeys::leftButtonModifier));
        if (to.x >= 0)
            ui->mouseDrag (event (to, juce::ModifierKeys::leftButtonModifier));
        // The release comes where the gesture ended, with no button held any more.
        ui->mouseUp (event (to.x >= 0 ? to : at, {}));
    }

    // Saves the page as a PNG for a person to look at. Nothing is compared, so a changed picture
    // fails no test.
    void snapshot (const juce::String& name)
    {
        auto image = ui->createComponentSnapshot (ui->getLocalBounds(), true, 1.0f);
        const juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        // A file output stream opens an existing file at its end, so without this the new picture
        // would be appended to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
} // namespace

// Runs the rows in order on one page and one channel without resetting between them, so a row
// starts from what the earlier rows left. Reordering rows can change the expected values.
TEST_F (ChannelWindowTest, EachPagesControlsChangeTheirChannelsParameters)
{
    struct Case
    {
        // The row's name, printed with a failure, since all rows share the same checks.
        const char* what;
        int page;
        std::function<void()> act;
        std::function<double()> read;
        double expected;
    };
    const auto W = ui->getWidth();
    // Width of one of the three cards in a row: 68 is two margins of 20 and two gaps of 14. Card n
    // therefore starts at 20 + n * (C + 14).
    const auto C = (W - 68) / 3;
    // The row that asks for a mixer track three past this count expects to end on the count
    // itself: the request is limited, not refused.
    const auto inserts = (double) s->getModel().inserts.size();
    // Combo ids start at 1 while stored values start at 0, so play mode id 3 reads back as 2 and
    // arp rate id 2 as 1. The start marker is clicked a quarter of the way across the waveform and
    // reads 25 percent. The end marker is then dragged to x = 25, left of that start, and must
    // stop 0.001 after it, which reads as 1 when scaled by 1000. The envelope is switched on from
    // its card, so the later switch row reads 0.
    const Case cases[] = {
        { "volume", ChannelComponent::samplePage, [&] { ui->volume.setValue (-6.0, juce::sendNotificationSync); },
          [&] { return s->getMixer().getChannelVolumeDb (sampleChannel); }, -6.0 },
        { "pan", ChannelComponent::samplePage, [&] { ui->pan.setValue (-0.5, juce::sendNotificationSync); },
          [&] { return s->getMixer().getChannelPan (sampleChannel); }, -0.5 },
        { "pitch", ChannelComponent::samplePage, [&] { ui->pitch.setValue (7.0, juce::sendNotificationSync); },
          [&] { return sampler().pitchParam->getCurrentValue(); }, 7.0 },
        { "MIDI in", ChannelComponent::samplePage, [&] { ui->midiBox.setValue (3, true); }, [&] { return record().midiIn; }, 3 },
        { "mixer", ChannelComponent::samplePage, [&] { ui->mixerBox.setValue (2, true); }, [&] { return record().mixer; }, 2 },
        { "mixer past the inserts", ChannelComponent::samplePage, [&] { ui->mixerBox.setValue (inserts + 3, true); }, [&] { return record().mixer; }, inserts },
        { "root note", ChannelComponent::samplePage, [&] { ui->rootBox.setValue (48, true); }, [&] { return sampler().rootNote.get(); }, 48 },
        { "fine tune", ChannelComponent::samplePage, [&] { ui->fineBox.setValue (25, true); }, [&] { return sampler().fineParam->getCurrentValue(); }, 25 },
        { "play mode", ChannelComponent::samplePage, [&] { ui->playModeBox.setSelectedId (3, juce::sendNotificationSync); },
          [&] { return sampler().playMode.get(); }, 2 },
        { "reverse switch", ChannelComponent::samplePage, [&] { click ({ 40, 434 + 14 }); }, [&] { return sampler().reverse.get(); }, 1 },
        { "declick switch", ChannelComponent::samplePage, [&] { click ({ 40, 434 + 2 * 28 + 14 }); }, [&] { return sampler().declick.get(); }, 0 },
        { "start marker", ChannelComponent::samplePage, [&] { click ({ 20 + (W - 40) / 4, 250 }); },
          [&] { return std::round (sampler().startPos.get() * 100.0); }, 25 },
        { "end marker past the start", ChannelComponent::samplePage, [&] { click ({ W - 30, 250 }, { 25, 250 }); },
          [&] { return std::round ((sampler().endPos.get() - sampler().startPos.get()) * 1000.0); }, 1 },
        { "envelope on from its card", ChannelComponent::samplePage, [&] { click ({ 20 + 2 * (C + 14) + C - 20, 398 + 18 }); },
          [&] { return sampler().envOn.get(); }, 1 },
        { "attack knob", ChannelComponent::envelopePage, [&] { ui->attack.setValue (500.0, juce::sendNotificationSync); },
          [&] { return sampler().attackMs.get(); }, 500 },
        { "sustain knob", ChannelComponent::envelopePage, [&] { ui->sustain.setValue (-12.0, juce::sendNotificationSync); },
          [&] { return sampler().sustainDb.get(); }, -12 },
        { "release point dragged far left", ChannelComponent::envelopePage,
          [&] { const auto p = ui->envelopePoints (ui->envelopeInner().toFloat())[3].toInt(); click (p, { 0, p.y }); },
          [&] { return sampler().releaseMs.get(); }, 1 },
        { "envelope switch", ChannelComponent::envelopePage, [&] { click ({ 30, 195 }); }, [&] { return sampler().envOn.get(); }, 0 },
        { "filter segment", ChannelComponent::filterPage, [&] { click ({ 20 + 102 * 2 + 40, 195 }); }, [&] { return sampler().filterType.get(); }, 2 },
        { "resonance", ChannelComponent::filterPage, [&] { ui->resonance.setValue (0.5, juce::sendNotificationSync); },
          [&] { return sampler().resonanceParam->getCurrentValue(); }, 0.5 },
        { "cutoff", ChannelComponent::filterPage, [&] { ui->cutoff.setValue (1000.0, juce::sendNotificationSync); },
          [&] { return sampler().cutoffParam->getCurrentValue(); }, 1000 },
        { "arp mode", ChannelComponent::arpPage, [&] { click ({ 20 + 98 * 3 + 40, 195 }); }, [&] { return arpValue ("arpMode"); }, 3 },
        { "arp rate", ChannelComponent::arpPage, [&] { ui->arpRateBox.setSelectedId (2, juce::sendNotificationSync); }, [&] { return arpValue ("arpRate"); }, 1 },
        { "arp range", ChannelComponent::arpPage, [&] { ui->rangeBox.setValue (3, true); }, [&] { return arpValue ("arpOctaves"); }, 3 },
        { "arp gate", ChannelComponent::arpPage, [&] { ui->gate.setValue (25.0, juce::sendNotificationSync); },
          [&] { return std::round (arpValue ("arpGate") * 100.0); }, 25 },
        { "max voices", ChannelComponent::miscPage, [&] { ui->maxVoicesBox.setValue (8, true); }, [&] { return sampler().maxVoices.get(); }, 8 },
        { "velocity", ChannelComponent::miscPage, [&] { ui->velocity.setValue (0.3, juce::sendNotificationSync); },
          [&] { return std::round (sampler().velocityAmount.get() * 10.0); }, 3 },
    };

    for (const auto& c : cases)
    {
        ui->showPage (c.page);
        // Stops the test here, because the clicks use fixed coordinates that mean something else
        // on another page.
        ASSERT_EQ (ui->getPage(), c.page) << c.what;
        // Cleared for every row, so that the modified flag seen afterwards comes from this row's
        // action and not from an earlier one.
        s->setModified (false);
        // Taken just before the action for the same reason: the count must rise during this row.
        const auto messages = s->getChangeMessageCount();
        c.act();
        EXPECT_NEAR (c.read(), c.expected, 1e-3) << c.what;
        // The setting went through the Session, which says so.
        EXPECT_TRUE (s->isModified()) << c.what;
        EXPECT_GT (s->getChangeMessageCount(), messages) << c.what;
    }
    EXPECT_TRUE (s->isModified());
}

TEST_F (ChannelWindowTest, ACutoffBelowTheTopSwitchesAnOffFilterToLowPass)
{
    struct Case { double cutoff; int filterType; };
    // The two values lie on either side of the point where the cutoff stops counting as fully
    // open: 19990 leaves the filter Off (0), 19000 turns it to low-pass (1).
    for (const auto& c : { Case { 19990.0, 0 }, Case { 19000.0, 1 } })
    {
        // Set directly on the sampler, past the page, so that both passes begin with an Off
        // filter.
        sampler().filterType.set (0);
        ui->headerCutoff.setValue (c.cutoff, juce::sendNotificationSync);
        EXPECT_EQ (sampler().filterType.get(), c.filterType) << c.cutoff;
        // Puts the knob back to the top without a callback, so the reset itself cannot switch the
        // filter.
        ui->headerCutoff.setValue (20000.0, juce::dontSendNotification);
    }
}

TEST_F (ChannelWindowTest, AParameterMoveIsOneUndoStep)
{
    // Drops the steps SetUp made, so the count below belongs to this move alone.
    s->clearUndoHistory();
    ui->fineBox.setValue (20, true);
    ui->fineBox.setValue (30, true);
    // Closes the pending parameter move at once. Both settings came before it and so belong to a
    // single step.
    s->flushParameterUndo();
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    ASSERT_TRUE (s->undo());
    // Undo goes back to 0, the value before the move, and not to the 20 it passed through.
    EXPECT_NEAR (sampler().fineParam->getCurrentValue(), 0.0f, 1e-3);
}

TEST_F (ChannelWindowTest, AVolumeOrPanDragIsOneStepAtTheReleaseThroughTheChannelsFader)
{
    ui->setSize (700, 660);
    const int c = sampleChannel;
    // The helper gets the knob, the fader it should hold and two readings, the channel's record
    // and the mixer, so the two are checked against each other's source and cannot drift apart
    // unseen.
    fadertest::expectOneStepPerHand ({ *s, ui->volume, FaderControl::channelLevel (c), [&] { return record().volumeDb; },
                                       [&] { return s->getMixer().getChannelVolumeDb (c); } });
    fadertest::expectOneStepPerHand ({ *s, ui->pan, FaderControl::channelPan (c), [&] { return record().pan; },
                                       [&] { return s->getMixer().getChannelPan (c); } });

    // A page turned to another channel, or closed, half-way through a drag lets go.
    ui->volume.mouseDown (fadertest::mouse (ui->volume, {}, fadertest::leftButton));
    // The press alone takes hold of the fader. No release is ever sent, so only the page's
    // destruction can end the hold.
    ASSERT_TRUE (s->getFaderGestures().isHeld (FaderControl::channelLevel (c)));
    ui.reset();
    EXPECT_FALSE (s->getFaderGestures().isHeld (FaderControl::channelLevel (c)));
}

TEST_F (ChannelWindowTest, AVolumeResetRunningWhenThePageGoesStopsAndWhenItTurnsLandsOnItsChannelAsOneStep)
{
    const auto wav = scratch.getFile().getChildFile ("tone.wav");
    ASSERT_EQ (s->getChannels().addSampleChannel (wav, "Tone 2"), "");
    const int other = (int) s->getModel().channels.size() - 1;
    auto volumeOf = [&] (int c) { return s->getModel().channels[(size_t) c].volumeDb; };
    // Animations advance only by the ticks given below, which lets the test stop in the middle of
    // a reset.
    kittest::HandDrivenClock clock;

    enum class Leave { closes, turnsToAnotherChannel };
    for (auto leave : { Leave::closes, Leave::turnsToAnotherChannel })
    {
        const auto name = leave == Leave::closes ? "closes" : "turns to another channel";
        // The previous pass ends by destroying the page, so a new one is needed; the first pass
        // uses the page from SetUp.
        if (ui == nullptr)
            ui = std::make_unique<ChannelComponent> (*s, sampleChannel);
        ui->setSize (700, 660);
        // Parks the other channel at -6 dB, a value the reset never aims for, so a reset landing
        // on the wrong channel would show.
        s->getFaderGestures().move (FaderControl::channelLevel (other), -6.0f);
        ui->volume.setValue (-20.0, juce::sendNotificationSync);
        // Closes the move to -20 dB as its own step. Without this it could merge with the reset,
        // and the undo at the end would go back too far.
        s->flushParameterUndo();
        ASSERT_NEAR (volumeOf (sampleChannel), -20.0f, 1.0e-3f) << name;
        const int steps = fadertest::undoSteps (*s);

        // The double-click starts the knob's animated reset towards 0 dB; nothing has landed until
        // the clock ticks.
        ui->volume.mouseDoubleClick (kittest::mouse (ui->volume, { 22.0f, 22.0f }, {}, 2));
        // Few enough ticks to leave the level strictly between -20 and 0 dB, which the assertions
        // below confirm before the page is taken away.
        clock.ticks (3);
        ASSERT_TRUE (s->getFaderGestures().isHeld (FaderControl::channelLevel (sampleChannel))) << name;
        ASSERT_GT (volumeOf (sampleChannel), -20.0f) << name;
        ASSERT_LT (volumeOf (sampleChannel), 0.0f) << name;
        // Read before the page goes, as this is the level a closed page must leave behind.
        const auto halfWay = volumeOf (sampleChannel);
        // A page that goes stops the reset where it stands; one that turns lands it.
        const auto expected = leave == Leave::closes ? halfWay : 0.0f;

        if (leave == Leave::closes)
            ui.reset();
        else
            ui->setChannel (other);
        // Lets any animation still alive run on. After closing, one that had survived would carry
        // the level past halfWay and fail the check.
        clock.ticks (20);

        EXPECT_FALSE (s->getFaderGestures().isHeld (FaderControl::channelLevel (sampleChannel))) << name;
        EXPECT_NEAR (volumeOf (sampleChannel), expected, 1.0e-3f) << name << ": the reset ends on its own channel";
        EXPECT_NEAR (s->getMixer().getChannelVolumeDb (sampleChannel), expected, 1.0e-3f) << name;
        EXPECT_NEAR (volumeOf (other), -6.0f, 1.0e-3f) << name << ": the other channel is left alone";
        s->flushParameterUndo();
        EXPECT_EQ (fadertest::undoSteps (*s), steps + 1) << name << ": the reset is one step";
        // Together with the step count this shows that the whole reset, stopped or landed, is
        // undone in one go, back to -20 dB.
        ASSERT_TRUE (s->undo());
        EXPECT_NEAR (volumeOf (sampleChannel), -20.0f, 1.0e-3f) << name;

        // Forces the next pass to build its own page; after the closing pass the pointer is
        // already empty and this does nothing.
        ui.reset();
    }
}

TEST_F (ChannelWindowTest, PagesFollowTheKindOfChannelAndTheWindowHidesWhenItsChannelGoes)
{
    // The numbers are page identifiers in tab order. A sample channel has the first five.
    EXPECT_EQ (ui->getPages(), (std::vector<int> { 0, 1, 2, 3, 4 }));
    ui->showPage (ChannelComponent::filterPage);
    snapshot ("channel-window-filter");
    ui->showPage (ChannelComponent::samplePage);
    snapshot ("channel-window-sample");
    ui->showPage (ChannelComponent::arpPage);
    snapshot ("channel-window-arpeggiator");
    ui->showPage (ChannelComponent::envelopePage);
    snapshot ("channel-window-envelope");

    // An instrument channel offers Plugin, Arpeggiator and Routing; from Envelope it shows Plugin.
    SessionRecords::Channel c;
    c.name = "Keys";
    c.instrument = true;
    c.track = s->getInserts().addTrack ("Keys", juce::Colours::teal);
    s->editModel().channels.push_back (c);
    const auto instrument = (int) s->getModel().channels.size() - 1;
    ui->setChannel (instrument);
    // Tab order is not numeric order: Plugin (5), Arpeggiator (3), Routing (6).
    EXPECT_EQ (ui->getPages(), (std::vector<int> { 5, 3, 6 }));
    // The page was on Envelope, which an instrument channel lacks, so it falls back to the first
    // page of the new list.
    EXPECT_EQ (ui->getPage(), ChannelComponent::pluginPage);
    ui->showPage (ChannelComponent::arpPage);
    ui->setChannel (sampleChannel);
    EXPECT_EQ (ui->getPage(), ChannelComponent::arpPage);   // both kinds have it

    ChannelWindow window (*s, sampleChannel);
    window.setVisible (true);
    EXPECT_EQ (window.getName(), "Channel - Tone");
    // Empties the list directly, then refreshes by hand: the page finds that its index has no
    // channel any more, and the window hides at once, without a message loop running.
    s->editModel().channels.clear();
    window.getComponent().refresh();
    EXPECT_FALSE (window.isVisible());
}

TEST_F (ChannelWindowTest, TheInstrumentBarRunsItsChannelAndSwapsTheEditorForTheSettings)
{
    // The comma expression lets the registration initialise a static, so the type is registered
    // once per process even when the test is repeated.
    static const bool registered = (channelEngine().getPluginManager().createBuiltInType<TestInstrument>(), true);
    juce::ignoreUnused (registered);

    SessionRecords::Channel c;
    c.name = "Synth";
    c.instrument = true;
    c.track = s->getInserts().addTrack ("Synth", juce::Colours::orange);
    // The plug-in goes on the track before the channel joins the model, so the channel never
    // exists without its instrument.
    auto plugin = c.track->pluginList.insertPlugin (engine::Plugin::create (TestInstrument::xmlTypeName), 0);
    ASSERT_NE (plugin, nullptr);
    s->editModel().channels.push_back (c);
    const auto index = (int) s->getModel().channels.size() - 1;
    // The bar is later created from the plug-in alone, so the Session must be able to match this
    // plug-in to the channel.
    ASSERT_EQ (s->findInstrumentPlugin (index), plugin.get());

    // No bar for a plug-in that plays no channel.
    EXPECT_EQ (InstrumentBar::create (*s->getSamplerPlugin (sampleChannel)), nullptr);

    auto bar = InstrumentBar::create (*plugin);
    ASSERT_NE (bar, nullptr);
    // A reference cast throws if the component is of another type, which fails the test instead of
    // leaving a null to dereference.
    auto& instrumentBar = dynamic_cast<InstrumentBar&> (*bar);
    EXPECT_EQ (instrumentBar.getChannel(), index);
    instrumentBar.getVolumeKnob().setValue (-9.0, juce::sendNotificationSync);
    EXPECT_NEAR (s->getMixer().getChannelVolumeDb (index), -9.0, 1e-3);
    // Its knobs are held through the channel's fader as the mixer's are.
    const auto& channelRecord = s->getModel().channels[(size_t) index];
    fadertest::expectOneStepPerHand ({ *s, instrumentBar.getVolumeKnob(), FaderControl::channelLevel (index),
                                       [&] { return channelRecord.volumeDb; }, [&] { return s->getMixer().getChannelVolumeDb (index); } });
    fadertest::expectOneStepPerHand ({ *s, instrumentBar.getPanKnob(), FaderControl::channelPan (index),
                                       [&] { return channelRecord.pan; }, [&] { return s->getMixer().getChannelPan (index); } });
    {
        // A reset still running when a bar goes.
        auto second = InstrumentBar::create (*plugin);
        ASSERT_NE (second, nullptr);
        auto& secondBar = dynamic_cast<InstrumentBar&> (*second);
        // The lambda destroys the second bar while its reset is running from -20 dB, and the reset
        // must stop where it stands. The first bar stays alive on the same fader, and secondBar
        // must not be used after this call.
        fadertest::expectAResetOutlivingItsOwnerEnds ({ *s, secondBar.getVolumeKnob(), FaderControl::channelLevel (index),
                                                        [&] { return channelRecord.volumeDb; },
                                                        [&] { return s->getMixer().getChannelVolumeDb (index); } },
                                                      -20.0f, [&] { second.reset(); }, ParamSlider::ResetEnding::stop);
    }
    instrumentBar.getMixerBox().setValue (1, true);
    EXPECT_EQ (s->getModel().channels[(size_t) index].mixer, 1);
    instrumentBar.getMidiBox().setValue (5, true);
    EXPECT_EQ (s->getModel().channels[(size_t) index].midiIn, 5);
    instrumentBar.getMixerBox().setValue (0, true);    // what a double-click gives
    EXPECT_EQ (s->getModel().channels[(size_t) index].mixer, 0);

    // In the plug-in window: the bar instead of the header; its settings button
    // shows the channel's page and, clicked again, the editor at the same size.
    PluginAutomation::channelBarFactory = [] (engine::Plugin& p) { return InstrumentBar::create (p); };
    PluginAutomation::channelSettingsFactory = [] (engine::Plugin& p) -> std::unique_ptr<juce::Component> { return ChannelComponent::create (p); };
    {
        PluginWindow window (*plugin);
        ASSERT_NE (window.getChannelBar(), nullptr);
        EXPECT_FALSE (window.getHeader().isVisible());
        // A copy of the bounds, so it keeps the editor's size while the window changes below.
        const auto before = window.getContentComponent()->getBounds();
        // The editor's 300 plus 46 for the bar makes 346.
        EXPECT_EQ (before.getHeight(), 300 + 46);

        window.getChannelBar()->onSettingsClicked();
        EXPECT_TRUE (window.isShowingChannelSettings());
        auto* page = dynamic_cast<ChannelComponent*> (window.getChannelSettings());
        ASSERT_NE (page, nullptr);
        EXPECT_EQ (page->getChannel(), index);
        // The settings view is 736 high against 346 for the editor, so the window has to grow here
        // and shrink again later.
        EXPECT_EQ (window.getContentComponent()->getHeight(), 660 + 46 + 30);
        window.setVisible (true);
        auto picture = window.getContentComponent()->createComponentSnapshot (window.getContentComponent()->getLocalBounds());
        juce::File (TOLVA_SNAPSHOT_DIR).createDirectory();
        juce::FileOutputStream out (juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("plugin-window-channel-settings.png"));
        // The stream opens an existing file at its end; rewinding and truncating replaces the old
        // picture.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (picture, out);

        // The same button leads back. The size must match the one taken before, or repeated
        // switching would make the window creep.
        window.getChannelBar()->onSettingsClicked();
        EXPECT_FALSE (window.isShowingChannelSettings());
        EXPECT_EQ (window.getContentComponent()->getBounds().getWidth(), before.getWidth());
        EXPECT_EQ (window.getContentComponent()->getBounds().getHeight(), before.getHeight());
    }
    // The factories outlive the test, so they are cleared, after the window's scope has ended, to
    // keep later tests' plug-in windows free of the bar.
    PluginAutomation::channelBarFactory = nullptr;
    PluginAutomation::channelSettingsFactory = nullptr;
}

TEST_F (ChannelWindowTest, TheRoutingPageSendsEachOutputOfAMultiOutputInstrumentWhereItIsChosen)
{
    // The instrument fixture: a main stereo output and a second one, "Aux".
    juce::OwnedArray<juce::PluginDescription> found;
    // Without VST3 support the list stays empty, and the assertion below then stops the test and
    // prints the path.
    if (auto* vst3 = channelEngine().getPluginManager().getVST3Format())
        vst3->findAllTypesForFile (found, TOLVA_INSTRUMENT_FIXTURE_PATH);
    ASSERT_FALSE (found.isEmpty()) << TOLVA_INSTRUMENT_FIXTURE_PATH;

    SessionRecords::Channel c;
    c.name = "Fixture";
    c.instrument = true;
    c.track = s->getInserts().addTrack ("Fixture", juce::Colours::orange);
    // The track's plug-in list keeps the plug-in alive; host is a plain pointer into it.
    auto* host = dynamic_cast<TolvaInstrumentPlugin*> (c.track->pluginList.insertPlugin (TolvaInstrumentPlugin::createState (*found[0]), 0).get());
    ASSERT_NE (host, nullptr);
    // The host plug-in can exist without the instrument inside it having loaded, so this is
    // checked separately and the load error is printed.
    ASSERT_NE (host->getAudioPluginInstance(), nullptr) << host->getLoadError();
    s->editModel().channels.push_back (c);
    const auto index = (int) s->getModel().channels.size() - 1;
    const auto outputs = host->getOutputs();
    ASSERT_GE (outputs.size(), 2u);

    ui->setChannel (index);
    ui->showPage (ChannelComponent::routingPage);
    ASSERT_EQ (ui->getPage(), ChannelComponent::routingPage);
    // One box per output, in the same order, which is what lets the test use one index for both
    // lists.
    ASSERT_EQ (ui->outputBoxes.size(), (int) outputs.size());
    EXPECT_TRUE (ui->refreshOutputsButton.isVisible());

    // Not a kit: an output without a route is off, and may play with the main one.
    auto& aux = *ui->outputBoxes[1];
    EXPECT_EQ (aux.getItemText (0), "Off");
    EXPECT_EQ (aux.getItemText (1), "With the main output");
    EXPECT_EQ (aux.getSelectedId(), 1);

    struct Case { int id; std::optional<int> route; };
    // An id of ten plus a track number picks that mixer track, so 11 stores 1. Below those, 3
    // stores 0, 2 stores -1 and 1 removes the entry altogether.
    for (const auto& step : { Case { 11, 1 }, Case { 3, 0 }, Case { 2, -1 }, Case { 1, std::nullopt } })
    {
        // Fetched from the list on every pass instead of through aux, so the loop does not depend
        // on a box surviving the change it caused.
        ui->outputBoxes[1]->setSelectedId (step.id, juce::sendNotificationSync);
        const auto& routes = s->getModel().channels[(size_t) index].outputChannels;
        // Routes are keyed by the output's first channel, not by its position in the list.
        const auto it = routes.find (outputs[1].firstChannel);
        // An empty optional stands for no entry, which keeps Off apart from a route to 0.
        EXPECT_EQ (it != routes.end() ? std::optional<int> (it->second) : std::nullopt, step.route) << step.id;
    }

    // The main output's box is the channel's mixer track.
    ui->outputBoxes[0]->setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (s->getModel().channels[(size_t) index].mixer, 2);
    snapshot ("channel-window-routing");

    // Assign gives every listed output a mixer track of its own, from the channel's.
    ui->assignButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto& routes = s->getModel().channels[(size_t) index].outputChannels;
    ASSERT_EQ (routes.count (outputs[1].firstChannel), 1u);
    // The channel was put on mixer track 2 just above, so the second output gets the next one, 3.
    EXPECT_EQ (routes.at (outputs[1].firstChannel), 3);
}

namespace
{
TEST_F (ChannelWindowTest, ASampleDraggedFromTheBrowsersTreeOrTheExplorerReplacesTheChannelsSample)
{
    // Writes a short tone and returns its file. The writer is destroyed as the lambda returns, so
    // the file is complete before the caller uses it.
    auto write = [&] (const juce::String& name)
    {
        const auto f = scratch.getFile().getChildFile ("Drags").getChildFile (name);
        // The output stream does not create missing folders, so the folder has to exist first.
        f.getParentDirectory().createDirectory();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (f.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> tone (1, 2400);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));
        w->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return f;
    };
    const auto fromTree = write ("tree.wav");
    const auto fromExplorer = write ("explorer.wav");
    ui->setSize (900, 600);
    ui->setVisible (true);

    // The first way in: a drag coming from a tree component that stands for the file.
    kittest::TreeDrag drag (fromTree);
    ASSERT_TRUE (ui->isInterestedInDragSource (drag.at()));
    ui->itemDropped (drag.at());
    EXPECT_EQ (juce::File (record().sample), fromTree);

    // The second way: the drag's description itself names the file, and there is no source
    // component at all.
    const juce::DragAndDropTarget::SourceDetails named (DraggedFile::describe (fromExplorer), nullptr, {});
    ASSERT_TRUE (ui->isInterestedInDragSource (named));
    ui->itemDropped (named);
    EXPECT_EQ (juce::File (record().sample), fromExplorer);

    // A description that claims to come from the browser's tree while its source is no tree yields
    // no file, so it must be refused before any drop.
    EXPECT_FALSE (ui->isInterestedInDragSource ({ DraggedFile::browserTree, ui.get(), {} }));
}
} // namespace

// The Sample page's information line, in the formats a user reads.
TEST (ChannelSampleInformation, LengthRateDepthAndChannels)
{
    // Built from UTF-8 explicitly, because a juce::String made from a plain literal expects ASCII.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    struct Case { double seconds, rate; int bits, channels; juce::String text; };
    // Seconds are shown with two decimals, so 61.234 becomes 61.23. Whole kilohertz drop the
    // decimals, 44100 gives 44.1, and six channels still read as stereo.
    const Case cases[] = {
        { 2.5, 96000.0, 24, 1, "2.50" + dot + "96 kHz" + dot + "24-bit" + dot + "mono" },
        { 0.1, 44100.0, 16, 2, "0.10" + dot + "44.1 kHz" + dot + "16-bit" + dot + "stereo" },
        { 61.234, 20000.0, 32, 6, "61.23" + dot + "20 kHz" + dot + "32-bit" + dot + "stereo" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ChannelComponent::sampleInformation (c.seconds, c.rate, c.bits, c.channels), c.text);
}

// What the Sample and Filter pages draw beyond their controls: the sound's
// information line and the envelope's times on the Sample page, the
// frequency grid, the 0 dB line and the cutoff's dot on the Filter page.
TEST_F (ChannelWindowTest, TheSampleAndFilterPagesDrawTheirReadingsAndGrid)
{
    // The information line describes the loaded sound, so the picture must wait for loading to
    // finish.
    ASSERT_TRUE (sampler().waitUntilLoaded (20000));
    // Every coordinate below is worked out for a width of 920; another size would probe the wrong
    // pixels.
    ui->setSize (920, 640);
    ui->showPage (ChannelComponent::samplePage);
    const auto samplePicture = ui->createComponentSnapshot (ui->getLocalBounds(), true, 1.0f);
    snapshot ("channel-window-sample-readings");
    // Counts pixels brighter than 0.3 in an area. This detects that text was drawn there without
    // depending on the font or the exact glyphs.
    auto faintIn = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return n;
    };
    // The waveform area is (20, 184, 880, 200): the information line at its bottom right.
    EXPECT_GT (faintIn (samplePicture, { 640, 360, 250, 16 }), 40) << "the information line";
    // The envelope card's times at y 530 under its small graph.
    const int C = (920 - 68) / 3, envX = 20 + 2 * (C + 14) + 12;
    EXPECT_GT (faintIn (samplePicture, { envX, 530, C - 24, 16 }), 40) << "A / D / S / R";
    // "Stretch" and "Resample" in the Pitch card, below the fine tune row.
    EXPECT_GT (faintIn (samplePicture, { 20 + C + 14 + 12, 506, C - 24, 24 }), 40) << "the Stretch row";

    ui->showPage (ChannelComponent::filterPage);
    ASSERT_EQ (ui->getPage(), ChannelComponent::filterPage);
    ui->cutoff.setValue (1000.0, juce::sendNotificationSync);     // an Off filter becomes a low-pass
    const auto filterPicture = ui->createComponentSnapshot (ui->getLocalBounds(), true, 1.0f);
    snapshot ("channel-window-filter-grid");
    // The plot starts at 32, a margin of 20 and an inset of 12, and is 920 - 40 - 24 = 856 wide.
    const float x0 = 32.0f, gw = 920.0f - 40.0f - 24.0f, y0 = 238.0f;
    // Maps a frequency to its x on a logarithmic axis from 20 Hz to 20 kHz, a ratio of 1000. For
    // 1000 Hz it gives 32 + 856 * 0.566, about 517. It has to stay in step with the page's own
    // mapping, as single pixels are checked.
    const auto xOf = [&] (double hz) { return juce::roundToInt (x0 + gw * (float) (std::log (hz / 20.0) / std::log (1000.0))); };
    // A grid line where no response crosses: the 10k line, near the plot's foot.
    EXPECT_EQ (filterPicture.getPixelAt (xOf (10000.0), (int) y0 + 200).getARGB(), juce::Colour (0xff222228).getARGB());
    // The 0 dB line, where the low-pass has long fallen below it.
    EXPECT_EQ (filterPicture.getPixelAt (xOf (5000.0) + 7, (int) y0 + 74).getARGB(), juce::Colour (0xff2a2a30).getARGB()) << "the 0 dB line";
    // The low-pass's dot at the cutoff, on the 0 dB line.
    const auto dot = filterPicture.getPixelAt (xOf (1000.0), (int) y0 + 74);
    // A tolerance of 12 allows for blending at the dot's edge, unlike the exact matches for the
    // lines.
    EXPECT_NEAR (dot.getRed(), 0xe8, 12);
    EXPECT_NEAR (dot.getGreen(), 0xb8, 12);
}
