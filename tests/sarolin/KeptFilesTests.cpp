// Kept files and the saved state: the pair a conversion writes, the state that
// brings it back, a session id that is not twelve hexadecimal digits (refused:
// it would name files outside the kept folder), and kept files at another
// sample rate than the host's (resampled, or dropped with a note).

#include "SarolinTesting.h"

#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace sarolintest;
using mockengine::MockEngine;

namespace
{
// Writes 32-bit WAV, which JUCE stores as floating point, so samples come back exactly as they
// were and the strict null tests can pass.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old one has to be removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    // The writer owns the stream only if it was created, so the stream is released after this
    // check. A failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** A saved state of a fresh processor with the region properties set. */
juce::MemoryBlock stateWith (const juce::String& session, juce::int64 regionStart, int regionLength)
{
    SarolinProcessor::Options o;
    // No worker is started: this processor exists only to produce a state in its own format.
    o.startWorker = false;
    SarolinProcessor source (o);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    // The state is XML packed as binary. Unpacking it, changing three attributes and packing it
    // again leaves everything else as the processor wrote it.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute ("session", session);
    // Written as text because setAttribute has no 64-bit integer overload.
    xml->setAttribute ("regionStart", juce::String (regionStart));
    xml->setAttribute ("regionLen", regionLength);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

// A prepared processor with the voice "Lead" selected. The play head and the mock engine are
// declared before the processor so that they outlive it.
struct Rig
{
    Folders folders;
    MockEngine mock;
    HostPlayHead head;
    std::unique_ptr<SarolinProcessor> p;

    // The rate is the host's, the one that kept files have to be brought to.
    explicit Rig (double rate = 48000.0)
    {
        mock.setVoicesBody (oneTrainedVoice());
        p = std::make_unique<SarolinProcessor> (optionsFor (folders, mock.port(), [] (int) {}));
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
        p->selectVoice ("Lead");
        p->runWorkerPass();
    }

    // Hands the state over and then runs a worker pass, so the kept files have been dealt with by
    // the time a test looks at the region.
    void restore (const juce::MemoryBlock& state)
    {
        p->setStateInformation (state.getData(), (int) state.getSize());
        p->runWorkerPass();
    }
};
} // namespace

TEST (SarolinKeptFiles, AConversionKeepsAPairThatAStateBringsBack)
{
    Rig rig;
    const auto line = testsignals::whiteNoise (9600, 0.5f, 2, 8);
    rig.p->armCapture();
    rig.head.position = 144000;
    // A copy is played because play works on the buffer it is given; the untouched line is needed
    // for the null tests below.
    auto take = line;
    play (*rig.p, rig.head, take, 512);
    juce::AudioBuffer<float> stop (2, 512);
    stop.clear();
    // A block with the host stopped ends the capture and leads to the conversion in the next
    // worker pass.
    play (*rig.p, rig.head, stop, 512, false);
    rig.p->runWorkerPass();
    ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << rig.p->getStatus();
    const auto first = rig.p->getSession();

    rig.p->convertRequested = true; // Convert again: a new pair under a new name
    rig.p->runWorkerPass();
    const auto second = rig.p->getSession();
    // Each conversion gets its own id and the earlier pair stays on disk, so a state saved before
    // the second conversion can still find its files.
    EXPECT_NE (first, second);
    for (const auto& id : { first, second })
    {
        EXPECT_TRUE (sarolin::isValidSessionId (id)) << id;
        EXPECT_TRUE (rig.folders.kept.getChildFile (id + "_original.wav").existsAsFile());
        EXPECT_TRUE (rig.folders.kept.getChildFile (id + "_converted.wav").existsAsFile());
    }

    juce::MemoryBlock state;
    rig.p->getStateInformation (state);
    // A new instance with the same folders reads the pair back.
    SarolinProcessor again (optionsFor (rig.folders, rig.mock.port(), [] (int) {}));
    again.prepareToPlay (48000.0, 512);
    again.setStateInformation (state.getData(), (int) state.getSize());
    again.runWorkerPass();
    EXPECT_EQ (again.getSession(), second);
    EXPECT_EQ (again.captureState.load(), SarolinProcessor::converted);
    EXPECT_EQ (again.regionStartSample.load(), 144000);
    EXPECT_EQ (again.regionLength.load(), 9600);
    // Below -290 dB means practically identical samples: neither the WAV files nor the loading may
    // alter the audio.
    EXPECT_LT (measure::nullTestDb (again.copyCapture (9600), line), -290.0);
    // The mock engine's conversion is the input at half level, which also tells the converted file
    // from the original one.
    auto halved = line;
    halved.applyGain (0.5f);
    EXPECT_LT (measure::nullTestDb (again.copyConverted (9600), halved), -290.0);

    // Kept files deleted since: the region stays empty.
    rig.folders.kept.getChildFile (second + "_original.wav").deleteFile();
    SarolinProcessor gone (optionsFor (rig.folders, rig.mock.port(), [] (int) {}));
    gone.prepareToPlay (48000.0, 512);
    gone.setStateInformation (state.getData(), (int) state.getSize());
    gone.runWorkerPass();
    EXPECT_EQ (gone.captureState.load(), SarolinProcessor::idle);
    EXPECT_EQ (gone.capturedSamples.load(), 0);
}

TEST (SarolinKeptFiles, OnlyATwelveDigitHexSessionMayNameKeptFiles)
{
    const auto line = testsignals::sine (440.0, 48000.0, 4800, 0.5f, 2);
    struct Case { const char* session; bool accepted; };
    // Both letter cases are accepted. The refused ones cover path steps, 11 and 13 digits, and two
    // strings of the right length, 12, that hold a "g" or a slash.
    const Case cases[] = { { "0123456789ab", true }, { "ABCDEF012345", true }, { "../x", false }, { "../../x", false },
                           { "ABSOLUTE", false }, { "0123456789a", false }, { "0123456789abc", false },
                           { "0123456789ag", false }, { "01234/6789ab", false } };
    for (const auto& c : cases)
    {
        // A new rig for each case, so a region restored by one cannot pass for the result of the
        // next.
        Rig rig;
        juce::String session (c.session);
        // The word stands in for a full path inside this rig's own temporary folder, which is not
        // known until the test runs.
        if (session == "ABSOLUTE")
            session = rig.folders.root.getFile().getChildFile ("x").getFullPathName();
        // The pair sits where the session would make the plug-in look.
        writeWav (rig.folders.kept.getChildFile (session + "_original.wav"), line, 48000.0);
        writeWav (rig.folders.kept.getChildFile (session + "_converted.wav"), line, 48000.0);
        const auto before = rig.p->getSession();

        rig.restore (stateWith (session, 1000, 4800));
        if (c.accepted)
        {
            EXPECT_EQ (rig.p->getSession(), session);
            EXPECT_EQ (rig.p->capturedSamples.load(), 4800) << c.session;
            EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << c.session;
        }
        else
        {
            // The files were written where this session points, so an empty region means that the
            // id was refused, not that nothing was found. The previous session stays in place.
            EXPECT_EQ (rig.p->getSession(), before) << c.session;
            EXPECT_EQ (rig.p->capturedSamples.load(), 0) << c.session;
            EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::idle) << c.session;
            // A refusal must not be silent: the status has to carry some text.
            EXPECT_FALSE (rig.p->getStatus().isEmpty()) << c.session;
        }
    }
}

TEST (SarolinKeptFiles, FilesAtAnotherRateAreResampledOrDroppedWithANote)
{
    struct Case { double fileRate; bool resampled; };
    for (const auto& c : { Case { 44100.0, true }, Case { 96000.0, true }, Case { 100.0, false } })
    {
        Rig rig (48000.0);
        const double hostRate = 48000.0;
        const int fileFrames = (int) (c.fileRate * 0.5);
        // Keeps both tones below half the file's rate: at 100 Hz the tone is 12.5 Hz and its
        // double 25 Hz, under the limit of 50.
        const double tone = std::min (1000.0, c.fileRate / 8.0);
        const auto original = testsignals::sine (tone, c.fileRate, fileFrames, 0.5f, 2);
        // An octave above the original, so swapping the two files would show up in the peak
        // frequencies.
        const auto convertedLine = testsignals::sine (tone * 2.0, c.fileRate, fileFrames, 0.5f, 2);
        const juce::String id = "00aa11bb22cc";
        writeWav (rig.folders.kept.getChildFile (id + "_original.wav"), original, c.fileRate);
        writeWav (rig.folders.kept.getChildFile (id + "_converted.wav"), convertedLine, c.fileRate);

        // The saved start counts samples at the file's rate: 88200 for a 44.1 kHz file has to
        // become 96000 at the host's 48 kHz.
        const auto startAtFileRate = (juce::int64) (c.fileRate * 2.0); // 2 s into the timeline
        rig.restore (stateWith (id, startAtFileRate, fileFrames));
        if (! c.resampled)
        {
            EXPECT_EQ (rig.p->captureState.load(), SarolinProcessor::idle);
            EXPECT_EQ (rig.p->capturedSamples.load(), 0);
            EXPECT_TRUE (rig.p->getStatus().contains ("100 Hz")) << rig.p->getStatus();
            continue;
        }
        // Both resampled cases end at 24000 frames: 22050 * 48000 / 44100 and 48000 * 48000 /
        // 96000.
        const int expectedFrames = (int) std::llround (fileFrames * hostRate / c.fileRate);
        ASSERT_EQ (rig.p->captureState.load(), SarolinProcessor::converted) << c.fileRate;
        EXPECT_EQ (rig.p->capturedSamples.load(), expectedFrames);
        EXPECT_EQ (rig.p->regionStartSample.load(), (juce::int64) (hostRate * 2.0)); // same place on the timeline
        const auto capture = rig.p->copyCapture (expectedFrames);
        const auto convertedAudio = rig.p->copyConverted (expectedFrames);
        // Samples taken over without resampling would miss this: 1000 Hz from a 44.1 kHz file
        // would read as about 1088 Hz.
        EXPECT_NEAR (measure::peakFrequency (capture, hostRate), tone, 5.0) << c.fileRate;
        EXPECT_NEAR (measure::peakFrequency (convertedAudio, hostRate), tone * 2.0, 5.0) << c.fileRate;
        // Sample for sample against the tone written at the host's rate, away from the ends.
        const auto reference = testsignals::sine (tone, hostRate, expectedFrames, 0.5f, 2);
        double worst = 0.0;
        // 2000 frames are skipped at each end, where a resampler lacks neighbouring samples, which
        // leaves 20000 to compare.
        for (int i = 2000; i < expectedFrames - 2000; ++i)
            worst = std::max (worst, (double) std::abs (capture.getSample (0, i) - reference.getSample (0, i)));
        // This also pins the timing. The tone changes by up to 0.065 per sample, so a shift of a
        // tenth of a sample would already exceed the limit.
        EXPECT_LT (worst, 2.0e-3) << c.fileRate;
    }
}

TEST (SarolinKeptFiles, AStateReadBeforeTheHostPreparesWaitsForItsRate)
{
    // Built by hand because Rig calls prepareToPlay in its constructor, and here the state has to
    // arrive before that.
    Folders folders;
    MockEngine mock;
    const juce::String id = "abcdefabcdef";
    const auto line = testsignals::sine (500.0, 44100.0, 22050, 0.5f, 2);
    writeWav (folders.kept.getChildFile (id + "_original.wav"), line, 44100.0);
    writeWav (folders.kept.getChildFile (id + "_converted.wav"), line, 44100.0);

    SarolinProcessor p (optionsFor (folders, mock.port(), [] (int) {}));
    const auto state = stateWith (id, 44100, 22050);
    p.setStateInformation (state.getData(), (int) state.getSize());
    // This pass must leave the restore pending rather than drop it, since the pass after
    // prepareToPlay still has to find it.
    p.runWorkerPass();
    EXPECT_EQ (p.capturedSamples.load(), 0); // not read at a rate the host has not given
    // The host's rate now equals the files', so nothing is resampled: length and start stay as
    // saved and the null test can demand identical samples.
    p.prepareToPlay (44100.0, 512);
    p.runWorkerPass();
    EXPECT_EQ (p.captureState.load(), SarolinProcessor::converted);
    EXPECT_EQ (p.capturedSamples.load(), 22050);
    EXPECT_EQ (p.regionStartSample.load(), 44100);
    EXPECT_LT (measure::nullTestDb (p.copyCapture (22050), line), -290.0);
}
