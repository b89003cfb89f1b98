#include "tests/engine/devices/DeviceTestSupport.h"
#include "engine/hosting/PluginManager.h"
#include <cmath>

using namespace engine;
using namespace devicetest;

namespace
{
    /** An instrument whose sound says what reached it: channel 0 is 1 while a note is
        held, channel 1 the last controller value / 127, each from the sample its
        message is stamped at. */
    class GateSynth : public Plugin
    {
    public:
        static const char* xmlTypeName;
        explicit GateSynth (const PluginCreationInfo& info) : Plugin (info) {}
        ~GateSynth() override {}

        juce::String getPluginType() override   { return xmlTypeName; }
        bool takesMidiInput() override          { return true; }
        bool takesAudioInput() override         { return false; }
        bool isSynth() override                 { return true; }
        int getNumOutputChannelsGivenInputs (int) override { return 2; }
        void reset() override                   { held = 0; controller = 0.0f; }

        void applyToBuffer (const PluginRenderContext& rc) override
        {
            if (rc.destBuffer == nullptr || rc.destBuffer->getNumChannels() < 2)
                return;

            auto& b = *rc.destBuffer;
            auto n = rc.getNumSamples();
            int pos = 0;

            auto fill = [&] (int upTo)
            {
                for (int i = pos; i < upTo; ++i)
                {
                    b.setSample (0, rc.bufferStartSample + i, held > 0 ? 1.0f : 0.0f);
                    b.setSample (1, rc.bufferStartSample + i, controller);
                }

                pos = std::max (pos, upTo);
            };

            if (rc.bufferForMidiMessages != nullptr)
            {
                for (auto& m : *rc.bufferForMidiMessages)
                {
                    fill (juce::jlimit (0, n, (int) std::lround ((m.getTimeStamp() + rc.midiBufferOffset) * getSampleRate())));

                    if (m.isNoteOn())               ++held;
                    else if (m.isNoteOff())         held = std::max (0, held - 1);
                    else if (m.isController())      controller = (float) m.getControllerValue() / 127.0f;
                }
            }

            fill (n);
        }

    private:
        int held = 0;
        float controller = 0.0f;
    };

    const char* GateSynth::xmlTypeName = "testgate";

    /** The live MIDI clock stands still while a block plays and moves on one block
        from one device block to the next: then a stamp says exactly where in a block
        a message arrived, however the machine schedules the device's thread. */
    struct SteppedClock
    {
        static inline std::atomic<graph::NullAudioDevice*> device { nullptr };
        static inline std::atomic<double> blockSeconds { 0.0 };
        static constexpr double base = 1000.0;

        static double now() noexcept
        {
            auto* d = device.load();
            return base + (d != nullptr ? (double) d->getNumBlocksProcessed() : 0.0) * blockSeconds.load();
        }

        SteppedClock (graph::NullAudioDevice* d, double seconds)
        {
            device = d;
            blockSeconds = seconds;
            LiveMidiClock::setSource (now);
        }

        ~SteppedClock()
        {
            LiveMidiClock::setSource (nullptr);
            device = nullptr;
        }

        /** The clock of the block that has just run, plus a part of a block. */
        static double inLastBlock (double partOfBlock) noexcept
        {
            auto* d = device.load();
            return base + ((double) d->getNumBlocksProcessed() - 1.0 + partOfBlock) * blockSeconds.load();
        }
    };

    int firstSampleAbove (const juce::AudioBuffer<float>& b, int channel, float level)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > level)
                return i;

        return -1;
    }

    struct LiveFixture : public DeviceFixture
    {
        LiveFixture()
        {
            engine.getPluginManager().createBuiltInType<GateSynth>();
        }

        /** A track with the gate instrument, fed by a virtual input and playing. */
        void setUpTrackWithInput (const juce::String& inputName)
        {
            openNullDevice();
            ASSERT_TRUE (devices.createVirtualMidiDevice (inputName).isEmpty());
            keys = devices.findMidiInDevice (inputName);
            engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 0);

            edit = Edit::createEmptyEdit (engine);
            track = addTrack ("Keys");
            ASSERT_NE (track->pluginList.insertPlugin (Plugin::create (GateSynth::xmlTypeName), 0), nullptr);
            instance = edit->getEditInputDevices().getInstanceFor (*keys);
            ASSERT_NE (instance, nullptr);
            ASSERT_TRUE (instance->setTarget (track->itemID, true).wasOk());

            blockSize = devices.getBlockSize();
            sampleRate = devices.getSampleRate();
            clock = std::make_unique<SteppedClock> (nullDevice(), blockSize / sampleRate);
            nullDevice()->setRealTime (false);      // the live MIDI clock is the blocks' own

            edit->getTransport().play (false);
            handlePendingMessages();
            runBlocks (4);
        }

        void send (juce::MidiMessage m, double partOfLastBlock)
        {
            m.setTimeStamp (SteppedClock::inLastBlock (partOfLastBlock));
            keys->handleIncomingMidiMessage (m);
        }

        ~LiveFixture() override
        {
            if (edit != nullptr)
                edit->getTransport().stop (false, true);

            clock.reset();
        }

        std::shared_ptr<MidiInputDevice> keys;
        AudioTrack* track = nullptr;
        InputDeviceInstance* instance = nullptr;
        int blockSize = 0;
        double sampleRate = 0;
        std::unique_ptr<SteppedClock> clock;
    };
}

TEST_F (LiveFixture, LiveNotesSoundAtTheSampleTheyArrivedAtOneBlockOn)
{
    setUpTrackWithInput ("Timed keys");
    ASSERT_GE (blockSize, 64);

    // Where in the block that has just run a note arrives, and where in the next two
    // blocks it sounds: one block on, at the same place; one that came before that
    // block plays at the next block's start; one stamped later waits for its block.
    struct Case { double arrival; int expectedOnset; };
    const Case cases[] = {
        { 0.0, 0 },
        { 0.25, blockSize / 4 },
        { 0.75, blockSize * 3 / 4 },
        { 0.5 + 0.5 / blockSize, blockSize / 2 },                   // rounds down to its sample
        { 1.0 - 1.0 / blockSize, blockSize - 1 },
        { -0.6, 0 },                                                // late: the block's start
        { 1.5, blockSize + blockSize / 2 },                         // arrives in the block being played
    };

    for (auto c : cases)
    {
        send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), c.arrival);
        auto heard = captureOutput (2 * blockSize);
        EXPECT_EQ (firstSampleAbove (heard, 0, 0.5f), c.expectedOnset) << "arrived " << c.arrival << " into the block";

        send (juce::MidiMessage::noteOff (1, 60), 0.0);
        runBlocks (3);
        EXPECT_EQ (firstSampleAbove (captureOutput (blockSize), 0, 0.5f), -1) << "the note stopped";
    }
}

namespace
{
    /** The last sample's controller level against its gate: what the instrument's
        last controller was, through whatever gain the track and master apply. */
    float controllerHeard (const juce::AudioBuffer<float>& b)
    {
        auto last = b.getNumSamples() - 1;
        auto gate = b.getSample (0, last);
        return gate > 0.1f ? b.getSample (1, last) / gate : -1.0f;
    }
}

TEST_F (LiveFixture, ControllersLinkedToParametersAreWithheldFromTheInstrument)
{
    setUpTrackWithInput ("Linked keys");
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    auto* trackTable = &track->getLiveMidiQueue()->withheldControllers;
    auto* inputTable = &instance->getWithheldControllers();
    auto* editTable = &edit->getEditInputDevices().getWithheldControllers();
    const std::vector<WithheldControllers::Controller> linked { { 1, 7 }, { 3, 74 } };

    // Which table holds the links, the controller played, and whether the
    // instrument gets it: the input's table keeps its messages from every target,
    // the Edit's those of every input, the track's anything played on it (injected
    // messages too).
    struct Case { const char* what; WithheldControllers* table; int channel, number, value; bool injected, reaches; };
    const Case cases[] = {
        { "nothing linked",                 nullptr,    1, 7, 100, false, true },
        { "linked on the input",            inputTable, 1, 7, 110, false, false },
        { "unlinked on the input",          inputTable, 1, 1, 64, false, true },
        { "linked, other channel",          inputTable, 2, 7, 90, false, true },
        { "second link on the input",       inputTable, 3, 74, 30, false, false },
        { "linked on the track",            trackTable, 1, 7, 20, false, false },
        { "unlinked on the track",          trackTable, 1, 10, 50, false, true },
        { "injected, linked on the track",  trackTable, 1, 7, 120, true, false },
        { "injected, linked on the input",  inputTable, 1, 7, 80, true, true },
        { "linked for the Edit's inputs",   editTable,  1, 7, 10, false, false },
        { "unlinked for the Edit's inputs", editTable,  2, 7, 40, false, true },
        { "injected, linked for the Edit",  editTable,  3, 74, 70, true, true },
    };

    float expected = 0.0f;

    for (auto& c : cases)
    {
        for (auto* t : { trackTable, inputTable, editTable })
            t->set (t == c.table ? linked : std::vector<WithheldControllers::Controller>());

        auto m = juce::MidiMessage::controllerEvent (c.channel, c.number, c.value);

        if (c.injected)
            track->injectLiveMidiMessage (m, keys->getMPESourceID());
        else
            send (m, 0.5);

        if (c.reaches)
            expected = (float) c.value / 127.0f;

        EXPECT_NEAR (controllerHeard (captureOutput (2 * blockSize)), expected, 1.0e-4f) << c.what;
    }

    EXPECT_TRUE (editTable->isWithheld (3, 74));
    EXPECT_FALSE (editTable->isWithheld (3, 75));
    EXPECT_FALSE (inputTable->isWithheld (3, 74));
    editTable->clear();
    EXPECT_FALSE (editTable->isWithheld (1, 7));
}

TEST_F (LiveFixture, AllMidiInsPlaysWhatEveryEnabledInputPlays)
{
    setUpTrackWithInput ("Keys A");
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Keys B").isEmpty());
    auto b = devices.findMidiInDevice ("Keys B");
    auto all = devices.findMidiInDevice ("All MIDI Ins");
    ASSERT_NE (all, nullptr);
    EXPECT_EQ (all.get(), devices.getAllMidiInsDevice());
    EXPECT_EQ (devices.getMidiInDevice (0), all) << "first among the MIDI inputs";

    // The track hears "All MIDI Ins" only.
    ASSERT_TRUE (instance->removeTarget (track->itemID));
    auto* allInstance = edit->getEditInputDevices().getInstanceFor (*all);
    ASSERT_NE (allInstance, nullptr);
    ASSERT_TRUE (allInstance->setTarget (track->itemID, true).wasOk());
    handlePendingMessages();
    runBlocks (2);

    auto onsetOfNoteFrom = [&] (MidiInputDevice& input)
    {
        auto m = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90);
        m.setTimeStamp (SteppedClock::inLastBlock (0.5));
        input.handleIncomingMidiMessage (m);
        auto onset = firstSampleAbove (captureOutput (2 * blockSize), 0, 0.5f);

        auto off = juce::MidiMessage::noteOff (1, 64);
        off.setTimeStamp (SteppedClock::inLastBlock (0.0));
        input.handleIncomingMidiMessage (off);
        runBlocks (3);
        return onset;
    };

    const auto atItsSample = blockSize / 2;
    EXPECT_EQ (onsetOfNoteFrom (*keys), atItsSample);
    EXPECT_EQ (onsetOfNoteFrom (*b), atItsSample);

    b->setEnabled (false);
    EXPECT_EQ (onsetOfNoteFrom (*b), -1) << "a disabled input is not merged";
    b->setEnabled (true);
    EXPECT_EQ (onsetOfNoteFrom (*b), atItsSample);

    ASSERT_TRUE (devices.createVirtualMidiDevice ("Keys C").isEmpty());
    EXPECT_EQ (onsetOfNoteFrom (*devices.findMidiInDevice ("Keys C")), atItsSample) << "an input made later is merged";

    all->setEnabled (false);
    EXPECT_EQ (onsetOfNoteFrom (*keys), -1) << "disabled, it plays nothing";
    all->setEnabled (true);
    EXPECT_EQ (onsetOfNoteFrom (*keys), atItsSample);

    EXPECT_EQ (all->keyboardState.isNoteOn (1, 64), false);
}

TEST_F (LiveFixture, RecordingFromAllMidiInsTakesEveryInputsNotesWhereTheyArrived)
{
    setUpTrackWithInput ("Rec A");
    edit->getTransport().stop (false, false);
    handlePendingMessages();
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Rec B").isEmpty());
    auto b = devices.findMidiInDevice ("Rec B");
    auto all = devices.findMidiInDevice (AllMidiInsDevice::deviceName);
    ASSERT_TRUE (instance->removeTarget (track->itemID));
    auto* allInstance = edit->getEditInputDevices().getInstanceFor (*all);
    ASSERT_TRUE (allInstance->setTarget (track->itemID, true).wasOk());
    allInstance->setRecordingEnabled (track->itemID, true);

    auto& transport = edit->getTransport();
    transport.setPosition (1.0);
    transport.record (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.2; }));

    // Each note is stamped a part of the way into the block that has just run,
    // which played the timeline up to where the transport is now.
    const auto blockSeconds = blockSize / sampleRate;
    struct Played { MidiInputDevice* input; int note; double onPart, offPart; int heldBlocks; double on = 0, off = 0; };
    std::vector<Played> phrase { { keys.get(), 60, 0.25, 0.5, 13 }, { b.get(), 64, 0.75, 0.125, 9 }, { keys.get(), 67, 0.5, 0.875, 17 } };

    auto sendAt = [&] (MidiInputDevice& input, juce::MidiMessage m, double part)
    {
        m.setTimeStamp (SteppedClock::inLastBlock (part));
        input.handleIncomingMidiMessage (m);
        return transport.getPosition() - (1.0 - part) * blockSeconds;
    };

    for (auto& p : phrase)
    {
        p.on = sendAt (*p.input, juce::MidiMessage::noteOn (1, p.note, (juce::uint8) 100), p.onPart);
        runBlocks (p.heldBlocks);
        p.off = sendAt (*p.input, juce::MidiMessage::noteOff (1, p.note), p.offPart);
        runBlocks (5);
    }

    stopTransport();

    ASSERT_EQ (track->getNumClips(), 1);
    auto* clip = dynamic_cast<MidiClip*> (track->getClip (0));
    ASSERT_NE (clip, nullptr);
    auto notes = clip->getSequence().getNotes();
    ASSERT_EQ (notes.size(), phrase.size());
    auto& tempo = edit->getTempoSequence();
    auto clipBeat = tempo.toBeats (clip->getPosition().getStart());

    // On a clock that says where in a block each message came, the take has it there
    // to the sample.
    const auto oneSample = 1.0 / sampleRate;

    for (size_t i = 0; i < phrase.size(); ++i)
    {
        EXPECT_EQ (notes[i].noteNumber, phrase[i].note);
        EXPECT_NEAR (tempo.toTime (clipBeat + notes[i].startBeat), phrase[i].on, oneSample) << i;
        EXPECT_NEAR (tempo.toTime (clipBeat + notes[i].startBeat + notes[i].lengthInBeats), phrase[i].off, oneSample) << i;
    }
}

//==============================================================================
namespace
{
    /** MIDI timecode as a source playing from a place sends it: quarter frame q of the
        stream (counted from 00:00:00:00) goes out when the timecode is at q / (4 fps). */
    struct TimecodeSource
    {
        int fps = 25;
        bool dropFrame = false;     // 29.97: fps is 30, labels 0 and 1 left out each minute but every tenth

        /** The label of frame n of the stream: hours, minutes, seconds, frames. */
        std::array<int, 4> label (juce::int64 n) const
        {
            if (dropFrame)
            {
                auto tens = n / 17982, rest = n % 17982;
                n += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / 1798) : 0);
            }

            return { (int) ((n / (fps * 3600)) % 24), (int) ((n / (fps * 60)) % 60), (int) ((n / fps) % 60), (int) (n % fps) };
        }

        juce::MidiMessage quarterFrame (juce::int64 q) const
        {
            auto piece = (int) (q % 8);
            auto l = label ((q - piece) / 4);
            int fields[4] = { l[3], l[2], l[1], l[0] };
            auto field = fields[piece / 2];
            auto rateCode = dropFrame ? 2 : (fps == 24 ? 0 : (fps == 25 ? 1 : 3));
            auto value = piece % 2 == 0 ? (field & 0x0f) : (piece == 7 ? (((field >> 4) & 0x01) | (rateCode << 1)) : ((field >> 4) & 0x0f));
            return juce::MidiMessage::quarterFrame (piece, value);
        }

        double frameRate() const                    { return dropFrame ? 30000.0 / 1001.0 : (double) fps; }
        double secondsOf (juce::int64 q) const      { return (double) q / (4.0 * frameRate()); }
    };
}

TEST_F (LiveFixture, AnInputReadingTimecodeMakesThePlayheadChaseIt)
{
    setUpTrackWithInput ("Timecode in");
    auto& transport = edit->getTransport();
    transport.stop (false, false);
    handlePendingMessages();
    ui->focusedEdit = edit.get();
    edit->setTimecodeOffset (3.0);

    // The source plays from 00:00:10:00 while the engine's blocks run: the quarter
    // frames due in each block's time arrive stamped with it.
    for (int fps : { 25, 24, 30 })
    {
        SCOPED_TRACE (fps);
        TimecodeSource source { fps };
        const auto blockSeconds = blockSize / sampleRate;
        const auto qAtStart = (juce::int64) 10 * 4 * fps;     // runs of eight start on it
        juce::int64 sent = 0, jump = 0;
        const auto clockAtStart = SteppedClock::inLastBlock (0.0);
        auto timecodeNow = [&] { return source.secondsOf (qAtStart + jump) + (LiveMidiClock::now() - clockAtStart); };

        auto playSource = [&] (double seconds, bool reading)
        {
            for (int block = 0; block < (int) std::ceil (seconds / blockSeconds); ++block)
            {
                auto blockEnd = SteppedClock::inLastBlock (1.0);

                for (;; ++sent)
                {
                    auto at = clockAtStart + source.secondsOf (sent);

                    if (at >= blockEnd)
                        break;

                    auto m = source.quarterFrame (qAtStart + jump + sent);
                    m.setTimeStamp (at);
                    keys->handleIncomingMidiMessage (m);
                }

                devices.getMessageThreadCalls().runPending();
                runBlocks (1);

                if (! reading)
                {
                    EXPECT_FALSE (transport.isPlaying());
                }
            }
        };

        keys->setReadingMidiTimecode (false);
        transport.setPosition (0.0);
        playSource (0.5, false);
        EXPECT_EQ (transport.getPosition(), 0.0) << "an input that does not read timecode moves nothing";

        keys->setReadingMidiTimecode (true);
        devices.getMessageThreadCalls().runPending();

        // Within a frame of where the timecode says, less the Edit's timecode offset,
        // once eight quarter frames have come, and from then on.
        for (int i = 0; i < 4; ++i)
        {
            playSource (0.3, true);
            EXPECT_NEAR (transport.getPosition(), timecodeNow() - 3.0, 1.0 / fps) << "after " << (i + 1) * 0.3 << " s";
        }

        // The source jumps ahead a minute: the playhead follows.
        jump = (juce::int64) 60 * 4 * fps;
        playSource (0.35, true);
        EXPECT_NEAR (transport.getPosition(), timecodeNow() - 3.0, 1.0 / fps) << "after the jump";
        EXPECT_GT (transport.getPosition(), 60.0);

        // The quarter frames stop: the chase stops once they have been missing for
        // the dropout time, not before.
        const auto stoppedAt = LiveMidiClock::now();
        runBlocks ((int) std::floor (0.5 * MidiInputDevice::timecodeDropoutSeconds / blockSeconds));
        keys->checkTimecodeDropout();
        devices.getMessageThreadCalls().runPending();
        EXPECT_TRUE (transport.isPlaying()) << "a short gap is no dropout";

        runBlocks ((int) std::ceil (MidiInputDevice::timecodeDropoutSeconds / blockSeconds));
        ASSERT_GT (LiveMidiClock::now() - stoppedAt, MidiInputDevice::timecodeDropoutSeconds);
        EXPECT_TRUE (runUntil ([&] { return ! transport.isPlaying(); })) << "the dropout timer stops the chase";

        // A full frame while stopped locates.
        keys->handleIncomingMidiMessage (juce::MidiMessage::fullFrame (0, 0, 20, fps / 2, fps == 24 ? juce::MidiMessage::fps24
                                                                                                 : fps == 25 ? juce::MidiMessage::fps25
                                                                                                             : juce::MidiMessage::fps30));
        devices.getMessageThreadCalls().runPending();
        EXPECT_NEAR (transport.getPosition(), 20.0 + (fps / 2) / (double) fps - 3.0, 1.0e-9);
        EXPECT_FALSE (transport.isPlaying());
        keys->setReadingMidiTimecode (false);
    }

    ui->focusedEdit = nullptr;
}

TEST (MidiTimecodeReader, ARunOfEightInOrderGivesWhereTheTimecodeIsAndABrokenRunNothing)
{
    // 01:02:03:05 at 25 fps, and the same run with a quarter frame lost or out of order.
    TimecodeSource source { 25 };
    const juce::int64 start = (((1 * 60 + 2) * 60 + 3) * 25 + 5) * 4;     // runs start on the even frames
    const auto runStart = 3723.0 + 5.0 / 25.0;

    struct Case { const char* what; std::vector<int> pieces; bool ignoreHours; std::optional<double> place; };
    const Case cases[] = {
        { "whole run",              { 0, 1, 2, 3, 4, 5, 6, 7 }, false, runStart + 1.75 / 25.0 },
        { "hours ignored",          { 0, 1, 2, 3, 4, 5, 6, 7 }, true,  runStart - 3600.0 + 1.75 / 25.0 },
        { "one lost",               { 0, 1, 2, 4, 5, 6, 7 },    false, std::nullopt },
        { "out of order",           { 0, 1, 3, 2, 4, 5, 6, 7 }, false, std::nullopt },
        { "joined halfway",         { 4, 5, 6, 7 },             false, std::nullopt },
        { "lost, then a whole run", { 0, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7 }, false, runStart + 1.75 / 25.0 },
    };

    for (auto& c : cases)
    {
        MidiTimecodeReader reader;
        std::optional<MidiTimecodePosition> last;

        for (auto piece : c.pieces)
            if (auto p = reader.read (source.quarterFrame (start + piece), 7.0, c.ignoreHours))
                last = p;

        ASSERT_EQ (last.has_value(), c.place.has_value()) << c.what;

        if (last.has_value())
        {
            EXPECT_NEAR (last->seconds, *c.place, 1.0e-9) << c.what;
            EXPECT_EQ (last->framesPerSecond, 25) << c.what;
            EXPECT_TRUE (last->running) << c.what;
            EXPECT_EQ (last->clockSeconds, 7.0) << c.what;
        }
    }

    // A full frame is the place itself, at its own rate; it is a locate.
    MidiTimecodeReader reader;
    auto full = reader.read (juce::MidiMessage::fullFrame (2, 0, 5, 29, juce::MidiMessage::fps30), 1.0, false);
    ASSERT_TRUE (full.has_value());
    EXPECT_NEAR (full->seconds, 7205.0 + 29.0 / 30.0, 1.0e-9);
    EXPECT_EQ (full->framesPerSecond, 30);
    EXPECT_FALSE (full->running);
}

// Drop-frame labels name 29.97 frames a second: the two labels left out at each
// minute but every tenth are no frame at all, and the seconds are the frame's
// number over 29.97.
TEST (MidiTimecodeReader, DropFrameLabelsAreRealSecondsAndTheLeftOutLabelsNothing)
{
    struct Case { int h, m, s, f; std::optional<double> seconds; };
    const Case cases[] = {
        { 0, 0, 59, 29, 1799 * 1001.0 / 30000.0 },
        { 0, 1, 0, 0, std::nullopt },           // left out
        { 0, 1, 0, 1, std::nullopt },
        { 0, 1, 0, 2, 1800 * 1001.0 / 30000.0 },
        { 0, 10, 0, 0, 17982 * 1001.0 / 30000.0 },  // every tenth minute keeps them
        { 1, 0, 0, 0, 107892 * 1001.0 / 30000.0 },
        { 0, 0, 10, 30, std::nullopt },         // past the last frame of a second
    };

    for (auto& c : cases)
    {
        MidiTimecodeReader reader;
        auto full = reader.read (juce::MidiMessage::fullFrame (c.h, c.m, c.s, c.f, juce::MidiMessage::fps30drop), 2.0, false);
        ASSERT_EQ (full.has_value(), c.seconds.has_value()) << c.h << ":" << c.m << ":" << c.s << ";" << c.f;

        if (full.has_value())
        {
            EXPECT_NEAR (full->seconds, *c.seconds, 1.0e-9) << c.h << ":" << c.m << ":" << c.s << ";" << c.f;
            EXPECT_TRUE (full->dropFrame);
            EXPECT_EQ (full->framesPerSecond, 30);
            EXPECT_FALSE (full->running);
        }
    }
}

// A 29.97 drop-frame source running over the first minute and the tenth: every
// run of eight is read, each where the stream is as its last piece comes, so the
// places stay two frames of 1/29.97 s apart across the labels left out.
TEST (MidiTimecodeReader, DropFrameQuarterFramesGiveEveryRunAtItsTime)
{
    TimecodeSource source { 30, true };

    for (juce::int64 startFrame : { (juce::int64) 1780, (juce::int64) 17960, (juce::int64) 107880 })
    {
        MidiTimecodeReader reader;
        std::vector<double> places;
        const juce::int64 firstQ = startFrame * 4, numRuns = 20;

        for (auto q = firstQ; q < firstQ + numRuns * 8; ++q)
        {
            if (auto p = reader.read (source.quarterFrame (q), 0.0, false))
            {
                EXPECT_TRUE (p->running && p->dropFrame && ! p->reversed);
                EXPECT_NEAR (p->seconds, source.secondsOf (q - 7) + 1.75 / source.frameRate(), 1.0e-9) << "frame " << (q - 7) / 4;
                places.push_back (p->seconds);
            }
        }

        ASSERT_EQ ((int) places.size(), numRuns) << "from frame " << startFrame;

        for (size_t i = 1; i < places.size(); ++i)
            EXPECT_NEAR (places[i] - places[i - 1], 2.0 / source.frameRate(), 1.0e-9);
    }
}

// Backwards the pieces come 7 down to 0: a run read so is a place to stand at (the
// frame it spells), never a run to play along, and a broken one is nothing.
TEST (MidiTimecodeReader, QuarterFramesInReverseOrderAreAPlaceNotARun)
{
    TimecodeSource source { 25 };
    const juce::int64 frame = ((2 * 60 + 30) * 25 + 10);     // 00:02:30:10
    const auto q0 = frame * 4;

    struct Case { const char* what; std::vector<int> pieces; bool place; };
    const Case cases[] = {
        { "whole run backwards",  { 7, 6, 5, 4, 3, 2, 1, 0 }, true },
        { "one lost",             { 7, 6, 5, 3, 2, 1, 0 }, false },
        { "joined halfway",       { 3, 2, 1, 0 }, false },
        { "forwards, then back",  { 0, 1, 2, 3, 7, 6, 5, 4, 3, 2, 1, 0 }, true },
    };

    for (auto& c : cases)
    {
        MidiTimecodeReader reader;
        std::optional<MidiTimecodePosition> last;

        for (auto piece : c.pieces)
            if (auto p = reader.read (source.quarterFrame (q0 + piece), 3.0, false))
                last = p;

        ASSERT_EQ (last.has_value(), c.place) << c.what;

        if (last.has_value())
        {
            EXPECT_TRUE (last->reversed) << c.what;
            EXPECT_FALSE (last->running) << c.what;
            EXPECT_NEAR (last->seconds, 150.0 + 10.0 / 25.0, 1.0e-9) << c.what;
        }
    }

    // A stream running backwards over several runs: places one run earlier each time.
    MidiTimecodeReader reader;
    std::vector<double> places;

    for (auto q = q0 + 8 * 5 - 1; q >= q0; --q)
        if (auto p = reader.read (source.quarterFrame (q), 3.0, false))
            places.push_back (p->seconds);

    ASSERT_EQ (places.size(), 5u);

    for (size_t i = 1; i < places.size(); ++i)
        EXPECT_NEAR (places[i - 1] - places[i], 2.0 / 25.0, 1.0e-9);
}

// Chasing, a source that turns round and runs backwards stops the playhead and
// takes it back with it, rather than playing on forwards.
TEST_F (LiveFixture, TimecodeRunningBackwardsStopsTheChaseAndLocates)
{
    setUpTrackWithInput ("Reversing timecode");
    auto& transport = edit->getTransport();
    transport.stop (false, false);
    handlePendingMessages();
    ui->focusedEdit = edit.get();
    edit->setTimecodeOffset (1.0);
    keys->setReadingMidiTimecode (true);
    devices.getMessageThreadCalls().runPending();

    TimecodeSource source { 25 };
    const auto blockSeconds = blockSize / sampleRate;
    const auto clockAtStart = SteppedClock::inLastBlock (0.0);
    juce::int64 q = 10 * 4 * 25, sent = 0;
    int direction = 1;

    auto playSource = [&] (double seconds)
    {
        for (int block = 0; block < (int) std::ceil (seconds / blockSeconds); ++block)
        {
            auto blockEnd = SteppedClock::inLastBlock (1.0);

            for (;; ++sent)
            {
                auto at = clockAtStart + sent / (4.0 * 25.0);

                if (at >= blockEnd)
                    break;

                auto m = source.quarterFrame (q);
                m.setTimeStamp (at);
                keys->handleIncomingMidiMessage (m);
                q += direction;
            }

            devices.getMessageThreadCalls().runPending();
            runBlocks (1);
        }
    };

    playSource (0.6);
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_GT (transport.getPosition(), 9.0);

    // It turns round on a run's last piece and runs backwards for half a second.
    while (q % 8 != 0)
        ++q;

    q -= 1;
    direction = -1;
    playSource (0.5);
    EXPECT_FALSE (transport.isPlaying());
    // Where the last whole run backwards put it: within two frames of the source.
    EXPECT_NEAR (transport.getPosition(), source.secondsOf (q) - 1.0, 2.5 / 25.0);
    auto standing = transport.getPosition();

    playSource (0.5);
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_LT (transport.getPosition(), standing - 0.4) << "it follows the source back";

    // Forwards again: the chase plays.
    while (q % 8 != 7)
        --q;

    q += 1;
    direction = 1;
    playSource (0.4);
    EXPECT_TRUE (transport.isPlaying());
    keys->setReadingMidiTimecode (false);
    ui->focusedEdit = nullptr;
}
