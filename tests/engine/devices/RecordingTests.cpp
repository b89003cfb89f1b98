/*
 * Records audio through the engine's null device and checks the clips, files and warnings that
 * result, then tests on its own the arithmetic that splits a take across a loop. The fixture tests
 * open the device, create an Edit and, where they record, arm an input on a track before starting
 * the transport. Time moves as the test runs blocks, so the playhead can be compared with exact
 * positions between them. Two tests wire the outputs back to the inputs and compare the take with
 * the noise the timeline played. The others feed a sine, or look at what a failed or discarded
 * recording leaves behind.
 */
#include "tests/engine/devices/DeviceTestSupport.h"
#include "engine/playback/EditPlaybackContext.h"

using namespace engine;
using namespace devicetest;

namespace
{
    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the released stream. The true has the stream deleted if the file
        // cannot be read as WAV, in which case the result is null and callers have to check it.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
    }

    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& r)
    {
        juce::AudioBuffer<float> b ((int) r.numChannels, (int) r.lengthInSamples);
        // Reads from the first sample to the last into a buffer sized from the reader, so the
        // whole file is in memory at once; the takes here last a few seconds.
        r.read (&b, 0, (int) r.lengthInSamples, 0, true, true);
        return b;
    }

    // Both pointers are borrowed: the device belongs to the device manager and the instance to the
    // Edit. The instance stays null when the Edit has none for the device.
    struct Recorder
    {
        InputDeviceInstance* instance = nullptr;
        WaveInputDevice* device = nullptr;
    };
}

struct RecordingFixture : public DeviceFixture
{
    // Needs an open device and an existing Edit, since the instance is looked up in the Edit's
    // input devices. The monitor mode and bit depth are set on the device itself, so they outlast
    // the call and apply until the next one changes them.
    Recorder armInput (int deviceIndex, AudioTrack& track, MonitorMode monitor, int bitDepth)
    {
        Recorder r;
        r.device = devices.getWaveInputDevice (deviceIndex);
        r.device->setMonitorMode (monitor);
        r.device->setRecordingBitDepth (bitDepth);
        r.instance = edit->getEditInputDevices().getInstanceFor (*r.device);

        if (r.instance != nullptr)
        {
            // The target comes before arming, because arming is done per target: it names the
            // track by the same ID. A refusal here is reported but does not end the test.
            EXPECT_TRUE (r.instance->setTarget (track.itemID, true).wasOk());
            r.instance->setRecordingEnabled (track.itemID, true);
        }

        return r;
    }

    // Gives null for no clip, for more than one and for a clip that is not audio, so a single null
    // check in the caller covers all three.
    WaveAudioClip* onlyWaveClip (AudioTrack& t)
    {
        return t.getNumClips() == 1 ? dynamic_cast<WaveAudioClip*> (t.getClip (0)) : nullptr;
    }
};

//==============================================================================
TEST_F (RecordingFixture, TakeAfterACountInLinesUpWithWhatWasHeardToTheSample)
{
    // The inputs hear the outputs through a "cable": what a take holds left the
    // timeline the graph's latency (a latent plug-in on the track that plays) plus
    // the device's output and input latency earlier.
    openNullDevice (300, 400);
    nullDevice()->setTestInputFromOutput (true);
    auto rate = devices.getSampleRate();

    edit = Edit::createEmptyEdit (engine);
    auto* source = edit->getAudioTracks()[0];
    // Noise suits this because it does not repeat: a shifted copy matches at one lag alone, where
    // a sine would match again at every cycle.
    auto noise = testsignals::whiteNoise ((int) (rate * 8), 0.5f, 1, 17);
    addClip (*source, writeWav ("noise", noise, rate), 0.0, 8.0);
    const int graphLatency = 123;
    ASSERT_NE (source->pluginList.insertPlugin (DelayPlugin::create (graphLatency), -1), nullptr);

    auto* vocal = addTrack ("Vocal");
    // With the outputs cabled to the inputs, a recorded track that also sounded would be mixed
    // into its own input.
    vocal->getOutput().setOutputToNone();
    auto rec = armInput (0, *vocal, MonitorMode::off, 24);
    ASSERT_NE (rec.instance, nullptr);

    // Two beats at 120 BPM: the playhead starts a second early.
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 3);
    auto& transport = edit->getTransport();

    // A record adjustment takes the input that much later for the same timeline.
    struct Case { double adjustmentMs; int expectedLead; };
    int takeNumber = 0;

    // The lead is the adjustment in whole samples. At 48000 Hz, for example, 10 ms gives 480, so
    // the take should begin with the noise 480 samples after the punch-in.
    for (auto c : { Case { 0.0, 0 }, Case { 10.0, (int) std::lround (0.010 * rate) } })
    {
        rec.device->setRecordAdjustmentMs (c.adjustmentMs);

        // The earlier clip goes so that onlyWaveClip finds just the new one. The take number still
        // counts on, so the second case expects a name ending in Take_2.
        if (vocal->getNumClips() > 0)
            vocal->getClip (0)->removeFromParent();

        transport.setPosition (4.0);
        transport.record (false);

        EXPECT_TRUE (transport.isRecording());
        EXPECT_TRUE (transport.isRecordingForAudio());
        EXPECT_NEAR (transport.getCountInRange().getStart(), 3.0, 1.0e-9);
        EXPECT_NEAR (transport.getCountInRange().getEnd(), 4.0, 1.0e-9);
        auto* context = dynamic_cast<graph::EditPlaybackContext*> (transport.getPlaybackDriver());
        ASSERT_NE (context, nullptr);
        ASSERT_EQ (context->getLatencySamples(), graphLatency) << "the plug-in is on the path that is recorded";

        // Stops just inside the count-in, which shows that the playhead really runs through it and
        // does not jump to the punch-in at 4.0.
        ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() > 3.05; }));
        EXPECT_LT (transport.getPosition(), 4.0) << "counting in before the punch-in";

        // Runs 2.1 seconds past the punch-in, which leaves a margin over the two seconds the file
        // must hold and the 1.5 seconds compared below.
        ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 6.1; }));
        stopTransport();
        ++takeNumber;
        EXPECT_FALSE (transport.isRecording());
        EXPECT_TRUE (transport.getCountInRange().isEmpty());

        auto* clip = onlyWaveClip (*vocal);
        ASSERT_NE (clip, nullptr);
        auto take = clip->getSourceFile();
        EXPECT_EQ (take, recordings.getChildFile ("Edit_Vocal_Take_" + juce::String (takeNumber) + ".wav"));
        EXPECT_TRUE (take.existsAsFile());
        EXPECT_FALSE (take.getSiblingFile (take.getFileName() + ".saving").exists());
        EXPECT_EQ (transport.getLastRecordedClips(), juce::Array<EditItemID> { clip->itemID });

        auto reader = openWav (take);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, 24);
        EXPECT_EQ ((int) reader->numChannels, 2);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_GE (reader->lengthInSamples, (juce::int64) (rate * 2.0));

        // The clip starts at the punch-in, and its file holds what the timeline played there.
        EXPECT_NEAR (clip->getPosition().getStart(), 4.0, 0.5 / rate);
        EXPECT_NEAR (clip->getPosition().getLength(), (double) reader->lengthInSamples / rate, 1.0e-9);
        // The Broadcast WAV time reference is a sample count, not seconds: at 48000 Hz a punch-in
        // at 4.0 is stored as 192000.
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue(), (juce::int64) (4.0 * rate));

        auto recorded = readAll (*reader);
        const int n = (int) (rate * 1.5);
        const auto timelineStart = (int) std::llround (clip->getPosition().getStart() * rate);
        juce::AudioBuffer<float> heard (1, n);
        // The noise clip starts at 0.0, so a timeline sample number is also an index into the
        // noise. The last one read lies near 5.51 seconds, well within the eight generated.
        heard.copyFrom (0, 0, noise, 0, timelineStart + c.expectedLead, n);

        // Measured with the signals in both orders, so that a take that lies early is caught as
        // well as one that lies late.
        EXPECT_EQ (measure::latencyByCrossCorrelation (heard.getReadPointer (0), recorded.getReadPointer (0), n, 2000), 0) << c.adjustmentMs;
        EXPECT_EQ (measure::latencyByCrossCorrelation (recorded.getReadPointer (0), heard.getReadPointer (0), n, 2000), 0) << c.adjustmentMs;

        // Same signal up to the track's pan law and the file's resolution.
        double rr = 0, rh = 0;
        // rr / rh is the gain that brings the heard signal closest to the recorded one in the
        // least squares sense. If the take were exactly 0.7 times the noise, rr would be 0.7 times
        // rh. Scaling by it first means the null test measures a difference in content, not in
        // level.
        for (int i = 0; i < n; ++i)
        {
            rr += recorded.getSample (0, i) * heard.getSample (0, i);
            rh += heard.getSample (0, i) * heard.getSample (0, i);
        }
        heard.applyGain ((float) (rr / rh));
        juce::AudioBuffer<float> recordedPart (1, n);
        recordedPart.copyFrom (0, 0, recorded, 0, 0, n);
        EXPECT_LT (measure::nullTestDb (recordedPart, heard), -60.0) << c.adjustmentMs;
    }

    // Checked after both takes, so a warning from either one fails the test.
    EXPECT_TRUE (ui->warnings.isEmpty()) << ui->warnings.joinIntoString ("\n");
}

TEST_F (RecordingFixture, TakesHaveTheBitDepthAskedAndFreeNames)
{
    openNullDevice();
    auto rate = devices.getSampleRate();
    nullDevice()->setTestInput (testsignals::sine (1000.0, rate, (int) rate, 0.5f, 2));
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 0);
    edit = Edit::createEmptyEdit (engine);
    auto* track = addTrack ("Guitar");
    track->getOutput().setOutputToNone();

    struct Case { int bits; bool floatingPoint; };
    int takeNumber = 0;

    for (auto c : { Case { 16, false }, Case { 32, true }, Case { 24, false } })
    {
        // Counts down because removing a clip moves the later ones to lower indices.
        for (int i = track->getNumClips(); --i >= 0;)
            track->getClip (i)->removeFromParent();

        // Arms again on every pass, since the bit depth has to be on the device before the
        // recording starts.
        auto rec = armInput (1, *track, MonitorMode::automatic, c.bits);
        auto& transport = edit->getTransport();
        transport.setPosition (1.0);
        transport.record (false);
        EXPECT_TRUE (transport.getCountInRange().isEmpty()) << "no count-in in mode 0";
        ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.6; }));
        stopTransport();
        ++takeNumber;

        auto* clip = onlyWaveClip (*track);
        ASSERT_NE (clip, nullptr) << c.bits;
        EXPECT_EQ (clip->getSourceFile().getFileName(), "Edit_Guitar_Take_" + juce::String (takeNumber) + ".wav");
        auto reader = openWav (clip->getSourceFile());
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.floatingPoint);
        // The header alone could state the right format over badly converted samples; finding the
        // 1000 Hz tone shows that the data decodes too.
        EXPECT_NEAR (measure::peakFrequency (readAll (*reader), rate), 1000.0, 15.0);
        EXPECT_NEAR (clip->getPosition().getStart(), 1.0, 0.5 / rate) << c.bits;
    }
}

TEST_F (RecordingFixture, MonitoredInputPlaysThroughItsTrackAndNothingRecordsWhenDisarmed)
{
    openNullDevice();
    auto rate = devices.getSampleRate();
    nullDevice()->setTestInput (testsignals::sine (500.0, rate, (int) rate, 0.5f, 2));
    edit = Edit::createEmptyEdit (engine);
    auto* track = addTrack ("Monitor");
    // Live input plays whenever the Edit has a playback context, moving or not.
    edit->getTransport().ensureContextAllocated();

    auto* device = devices.getWaveInputDevice (0);
    auto* instance = edit->getEditInputDevices().getInstanceFor (*device);
    ASSERT_NE (instance, nullptr);

    // The device's own meter hears its input whatever the monitoring does.
    LevelMeasurer::Client meter;
    device->levelMeasurer.addClient (meter);
    runBlocks (blocksFor (0.06));
    // An amplitude of 0.5 is about -6.02 dB, expected on both channels although the input has no
    // target track yet.
    EXPECT_NEAR (meter.getAndClearAudioLevel (0), juce::Decibels::gainToDecibels (0.5f), 0.1);
    EXPECT_NEAR (meter.getAndClearAudioLevel (1), juce::Decibels::gainToDecibels (0.5f), 0.1);
    // The client is a local, so it is taken off before the ASSERT below, which can leave the test
    // early.
    device->levelMeasurer.removeClient (meter);
    ASSERT_TRUE (instance->setTarget (track->itemID, true).wasOk());
    EXPECT_EQ (instance->getTargets(), juce::Array<EditItemID> { track->itemID });
    EXPECT_EQ (edit->getEditInputDevices().getInstancesTargeting (track->itemID), juce::Array<InputDeviceInstance*> { instance });

    struct Case { MonitorMode mode; bool armed; bool heard; };
    // Mode on sounds without arming, off stays silent even when armed, and automatic follows the
    // arming.
    for (auto c : { Case { MonitorMode::on, false, true }, Case { MonitorMode::off, true, false },
                    Case { MonitorMode::automatic, false, false }, Case { MonitorMode::automatic, true, true } })
    {
        device->setMonitorMode (c.mode);
        instance->setRecordingEnabled (track->itemID, c.armed);
        handlePendingMessages();    // the graph follows the change
        runBlocks (blocksFor (0.06));
        auto out = captureOutput (4096);
        // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.05 tells sound from silence with
        // room for the track's gain.
        EXPECT_EQ (measure::rms (out, 0) > 0.05, c.heard) << (int) c.mode << " armed " << c.armed;

        if (c.heard)
            EXPECT_NEAR (measure::peakFrequency (out, rate), 500.0, 15.0);
    }

    // Recording with nothing armed is refused with a message unless asked for.
    instance->setRecordingEnabled (track->itemID, false);
    auto& transport = edit->getTransport();
    transport.record (false);
    EXPECT_FALSE (transport.isRecording());
    EXPECT_EQ (ui->warnings.size(), 1);
    transport.record (false, true);
    EXPECT_TRUE (transport.isRecording());
    runBlocks (blocksFor (0.1));
    stopTransport();
    // The transport did record, but with no armed track there is nothing to make a clip from.
    EXPECT_EQ (track->getNumClips(), 0);

    EXPECT_TRUE (instance->removeTarget (track->itemID));
    EXPECT_TRUE (instance->getTargets().isEmpty());
    EXPECT_FALSE (instance->setTarget (EditItemID::fromRawID (987654), false).wasOk());
}

TEST_F (RecordingFixture, DiscardedRecordingLeavesNoFileAndNoClip)
{
    openNullDevice();
    auto rate = devices.getSampleRate();
    nullDevice()->setTestInput (testsignals::sine (700.0, rate, (int) rate, 0.5f, 2));
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 0);
    edit = Edit::createEmptyEdit (engine);
    auto* track = addTrack ("Drop");
    track->getOutput().setOutputToNone();
    auto rec = armInput (0, *track, MonitorMode::off, 24);

    auto& transport = edit->getTransport();
    transport.record (false);
    // Lets 0.3 seconds go by first, so that there is a started take to throw away.
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 0.3; }));
    stopTransport (true);

    EXPECT_EQ (track->getNumClips(), 0);
    // Counts files of any name, so a partly written one left behind would fail this too.
    EXPECT_EQ (recordings.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (RecordingFixture, TakeThatCannotBeWrittenIsReportedAndTheTransportStillRuns)
{
    openNullDevice();
    // Folders cannot be created under /proc on Linux, not even by root, so the take's file cannot
    // be opened. It is set before recording starts, when the destination is needed.
    behaviour->recordings = juce::File ("/proc/tolva-no-such-folder/takes");
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 0);
    edit = Edit::createEmptyEdit (engine);
    auto* track = addTrack ("Nowhere");
    track->getOutput().setOutputToNone();
    armInput (0, *track, MonitorMode::off, 24);

    auto& transport = edit->getTransport();
    transport.record (false);
    // A failed file does not stop the transport from entering its recording state; the failure
    // shows as one warning that names the folder.
    EXPECT_TRUE (transport.isRecording());
    ASSERT_EQ (ui->warnings.size(), 1);
    EXPECT_TRUE (ui->warnings[0].contains ("/proc/tolva-no-such-folder")) << ui->warnings[0];

    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 0.2; }));
    stopTransport();
    EXPECT_EQ (track->getNumClips(), 0);
}

TEST_F (RecordingFixture, RecordingStartedWhilePlayingPunchesInWithoutACountIn)
{
    openNullDevice (0, 600);
    nullDevice()->setTestInputFromOutput (true);
    auto rate = devices.getSampleRate();
    // A count-in is switched on here on purpose: the empty range checked below then comes from the
    // transport already playing, not from the setting.
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 2);

    edit = Edit::createEmptyEdit (engine);
    auto noise = testsignals::whiteNoise ((int) (rate * 6), 0.5f, 1, 23);
    addClip (*edit->getAudioTracks()[0], writeWav ("noise", noise, rate), 0.0, 6.0);
    auto* track = addTrack ("Overdub");
    track->getOutput().setOutputToNone();
    armInput (0, *track, MonitorMode::off, 32);

    auto& transport = edit->getTransport();
    transport.setPosition (0.5);
    transport.play (false);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= 1.0; }));

    // No block runs between reading the position and record, so the recording start must equal it
    // almost exactly.
    auto punchIn = transport.getPosition();
    transport.record (false);
    EXPECT_TRUE (transport.getCountInRange().isEmpty());
    EXPECT_NEAR (transport.getRecordingStart(), punchIn, 1.0e-9);
    ASSERT_TRUE (runBlocksUntil ([&] { return transport.getPosition() >= punchIn + 1.0; }));
    stopTransport();

    ASSERT_EQ (track->getNumClips(), 1);
    auto* clip = dynamic_cast<WaveAudioClip*> (track->getClip (0));
    ASSERT_NE (clip, nullptr);
    // The start may lie up to 50 ms from the punch-in, but the comparison below uses the clip's
    // own start, so the content must still line up to the sample.
    EXPECT_NEAR (clip->getPosition().getStart(), punchIn, 0.05);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (clip->getSourceFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const int n = (int) (rate * 0.5);
    juce::AudioBuffer<float> recorded (1, n), heard (1, n);
    // Reads just the left channel, as the buffer has one.
    reader->read (&recorded, 0, n, 0, true, false);
    heard.copyFrom (0, 0, noise, 0, (int) std::llround (clip->getPosition().getStart() * rate), n);
    EXPECT_EQ (measure::latencyByCrossCorrelation (heard.getReadPointer (0), recorded.getReadPointer (0), n, 2000), 0);
    EXPECT_EQ (measure::latencyByCrossCorrelation (recorded.getReadPointer (0), heard.getReadPointer (0), n, 2000), 0);
}

TEST (TakePasses, ATakeAcrossALoopIsOneClipPerPassAtItsPlaceInTheFile)
{
    const double rate = 1000.0;
    // first and length are in samples, the loop and the expected positions in seconds. At a rate
    // of 1000 a sample is a millisecond, so 2000 means 2.0. Each expected entry is the clip's
    // start and end, then its offset into the take's file.
    struct Case { const char* what; juce::int64 first, length; TimeRange loop; std::vector<ClipPosition> expected; };
    const Case cases[] = {
        { "no loop", 2000, 3000, {}, { { { 2.0, 5.0 }, 0.0 } } },
        { "ends before the loop's end", 2000, 500, { 1.0, 3.0 }, { { { 2.0, 2.5 }, 0.0 } } },
        { "exactly to the loop's end", 2000, 1000, { 1.0, 3.0 }, { { { 2.0, 3.0 }, 0.0 } } },
        { "three passes, the last cut short", 2000, 4500, { 1.0, 3.0 },
          { { { 2.0, 3.0 }, 0.0 }, { { 1.0, 3.0 }, 1.0 }, { { 1.0, 2.5 }, 3.0 } } },
        { "started after the loop", 4000, 2000, { 1.0, 3.0 }, { { { 4.0, 6.0 }, 0.0 } } },
    };

    for (const auto& c : cases)
    {
        // Take the three passes: 4.5 seconds from 2.0 in a loop of 1.0 to 3.0. The first pass uses
        // one second up to the loop's end, the second a whole loop of two from offset 1.0, and the
        // remaining 1.5 run from 1.0 to 2.5 at offset 3.0. A take that ends exactly at the loop's
        // end must not add an empty pass, and one that starts beyond the loop is never folded
        // back.
        const auto passes = InputDeviceInstance::getTakePasses (c.first, c.length, rate, c.loop);
        // Has to be an ASSERT: the loop below indexes the expected list by the number of passes.
        ASSERT_EQ (passes.size(), c.expected.size()) << c.what;
        double total = 0.0;
        for (size_t k = 0; k < passes.size(); ++k)
        {
            EXPECT_DOUBLE_EQ (passes[k].getStart(), c.expected[k].getStart()) << c.what << " " << k;
            EXPECT_DOUBLE_EQ (passes[k].getEnd(), c.expected[k].getEnd()) << c.what << " " << k;
            EXPECT_DOUBLE_EQ (passes[k].getOffset(), c.expected[k].getOffset()) << c.what << " " << k;
            total += passes[k].getLength();
        }
        // The lengths must add up to the take, for the three passes 1.0 + 2.0 + 1.5 = 4.5, so a
        // gap or an overlap between passes shows here.
        EXPECT_DOUBLE_EQ (total, (double) c.length / rate) << c.what << ": every sample of the take is in one pass";
    }
}
