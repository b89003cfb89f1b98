// The reversed and de-clicked copies: what they hold, when they are made
// again, how they are read, and what a cancel leaves.

#include "tests/session/media/DerivedTesting.h"
#include "tests/support/Signals.h"

#include "session/media/DerivedFiles.h"

namespace
{
// The shape of a generated source. JUCE writes 32-bit WAVs as floating point and the smaller
// depths used here as integers.
struct SourceCase
{
    int channels;
    int frames;
    int bits;
};

// Gives each test its own `DerivedFiles` on the fixture's engine. That object remembers click
// counts, so a test that wants to see what is read from disk makes a second one, as after a
// restart.
class DerivedFilesTest : public DerivedTest
{
protected:
    DerivedFiles files { getEngine() };

    // Noise rather than a tone: neighbouring samples differ, so a copy that is off by one frame or
    // has two blocks swapped can't pass by chance.
    juce::File noiseSource (const juce::String& name, SourceCase c, double rate = 48000.0)
    {
        auto audio = testsignals::whiteNoise (c.frames, 0.7f, c.channels, 17);
        return writeWav (mediaFolder().getChildFile (name), audio, rate, c.bits);
    }

    // Compares exactly, with no tolerance: of five frames, copy frame 0 must equal source frame 4.
    // Mismatches are counted and reported once, as a failure for each sample would flood the log.
    // The ASSERTs leave only this helper, not the test that called it.
    static void expectReversed (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& copy)
    {
        ASSERT_EQ (copy.getNumChannels(), source.getNumChannels());
        ASSERT_EQ (copy.getNumSamples(), source.getNumSamples());
        const int n = source.getNumSamples();
        int mismatches = 0;
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                if (copy.getSample (ch, i) != source.getSample (ch, n - 1 - i))
                    ++mismatches;
        EXPECT_EQ (mismatches, 0);
    }
};

// A WAV reader that hands every read to another and remembers the most frames
// asked for at once: how much of the source a copy holds in memory.
class CountingReader final : public juce::AudioFormatReader
{
public:
    // The base class gets no stream, because `inner` owns the real one. The format fields have to
    // be copied by hand, as users of a JUCE reader take the rate, length and channel count from
    // these public members.
    explicit CountingReader (std::unique_ptr<juce::AudioFormatReader> r)
        : juce::AudioFormatReader (nullptr, "counting"), inner (std::move (r))
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        // Notes the request before passing it on, so a read that fails counts as well.
        largestRead = std::max (largestRead, count);
        return inner->readSamples (dest, numDest, offset, start, count);
    }

    // Static because the reader is moved into the job, after which the test has no handle on it.
    // It must be set back to 0 before each job, or the largest read of the job before would
    // remain.
    static inline int largestRead = 0;

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
};

} // namespace

// The lengths sit on the edges of the block loop: less than a block, exactly one, and two blocks
// with a rest of 7 frames.
TEST_F (DerivedFilesTest, AReversedCopyHoldsTheSourceBackwardsSampleForSample)
{
    // Odd lengths, one frame, lengths across several blocks, integer and float sources.
    const SourceCase cases[] = {
        { 1, 1, 16 },
        { 2, 100003, 24 },
        { 3, 2 * DerivedCopyJob::blockFrames + 7, 24 },
        { 6, 777, 32 },
        { 1, DerivedCopyJob::blockFrames, 16 },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, " + juce::String (c.frames) + " frames, " + juce::String (c.bits) + " bits");
        // Each case has its own file name, so no case can be given the copy of another.
        const auto source = noiseSource ("Take " + juce::String (++index) + ".wav", c);

        const auto copy = files.getReversedFile (source);

        ASSERT_TRUE (copy.existsAsFile());
        EXPECT_EQ (copy.getParentDirectory(), cacheFolder().getChildFile ("Reversed"));
        // The name joins the source's name, a tag for the kind of copy and the source's key: "Take
        // 1.wav" gives "Take 1_rev_", then the key, then ".wav".
        EXPECT_EQ (copy.getFileName(), "Take " + juce::String (index) + "_rev_" + DerivedFiles::getSourceKey (source) + ".wav");
        double sourceRate = 0, copyRate = 0;
        const auto sourceAudio = readWav (source, &sourceRate);
        expectReversed (sourceAudio, readWav (copy, &copyRate));
        EXPECT_EQ (copyRate, sourceRate);
    }
    // A finished copy must stand under its final name, with no file left under the name used while
    // saving.
    EXPECT_FALSE (filesInCache().joinIntoString (" ").contains (".saving"));
}

// Reuse can't be seen from the returned file, as a copy made again has the same name. The
// fixture's step counter shows it: it stays put when no job ran.
TEST_F (DerivedFilesTest, AWholeCopyIsReusedAndAnEditedSourceGetsANewOne)
{
    const auto source = noiseSource ("Vox.wav", { 2, 5000, 24 });
    const auto first = files.getReversedFile (source);
    ASSERT_TRUE (first.existsAsFile());
    const auto stepsOfFirst = SteppingUIBehaviour::steps;
    EXPECT_GT (stepsOfFirst, 0);

    EXPECT_EQ (files.getReversedFile (source), first);
    EXPECT_EQ (SteppingUIBehaviour::steps, stepsOfFirst) << "the second call made the copy again";

    // Only the modification time changes, not the audio, and that alone must lead to a new key and
    // so to a new file name.
    ASSERT_TRUE (source.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    const auto second = files.getReversedFile (source);
    EXPECT_NE (second, first);
    // The older copy is left in place, so anything that still refers to it keeps working.
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_GT (SteppingUIBehaviour::steps, stepsOfFirst);
}

// Each kind of damage is put on a good copy, and the next request must notice it, run a job again
// and return the same path with the right content.
TEST_F (DerivedFilesTest, ACopyThatIsNotWholeIsNeverReusedButMadeAgain)
{
    // What a full disk, a crash of another build or a stray file leaves under a copy's name.
    struct Damage
    {
        const char* name;
        std::function<void (const juce::File& copy)> apply;
    };
    const Damage damages[] = {
        { "cut short in its data", [] (const juce::File& copy)
          {
              juce::MemoryBlock bytes;
              copy.loadFileAsData (bytes);
              // The header still promises all 5000 frames, so only a check against the file's real
              // size can tell.
              copy.replaceWithData (bytes.getData(), bytes.getSize() - 1000);
          } },
        { "cut to its header", [] (const juce::File& copy)
          {
              juce::MemoryBlock bytes;
              copy.loadFileAsData (bytes);
              copy.replaceWithData (bytes.getData(), 60);
          } },
        { "a whole WAV with fewer frames", [] (const juce::File& copy)
          {
              // This one is sound as a WAV, so it is caught only by comparing its 3000 frames with
              // the source's 5000.
              writeWav (copy, testsignals::whiteNoise (3000, 0.5f, 2, 3), 48000.0, 32);
          } },
        { "a WAV of another channel count", [] (const juce::File& copy)
          {
              // Has the right 5000 frames but one channel instead of two, so a check of the length
              // alone would let it pass.
              writeWav (copy, testsignals::whiteNoise (5000, 0.5f, 1, 3), 48000.0, 32);
          } },
        { "not audio", [] (const juce::File& copy) { copy.replaceWithText ("nothing here"); } },
        { "empty", [] (const juce::File& copy) { copy.replaceWithText (""); } },
    };

    const auto source = noiseSource ("Guitar.wav", { 2, 5000, 16 });
    const auto sourceAudio = readWav (source);

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        // From the second pass on this returns the copy that the pass before had made again, so
        // each kind of damage starts from a whole file.
        auto copy = files.getReversedFile (source);
        ASSERT_TRUE (copy.existsAsFile());
        damage.apply (copy);

        // Taken after the damage and just before the request, so only the steps of the repair are
        // counted.
        const auto stepsBefore = SteppingUIBehaviour::steps;
        const auto again = files.getReversedFile (source);

        EXPECT_EQ (again, copy);
        EXPECT_GT (SteppingUIBehaviour::steps, stepsBefore) << "the damaged copy was reused";
        expectReversed (sourceAudio, readWav (again));
    }

    // The same holds for a declicked copy.
    const auto declicked = files.makeDeclickedFile (source, 2);
    ASSERT_TRUE (declicked.existsAsFile());
    declicked.replaceWithText ("nothing here");
    const auto stepsBefore = SteppingUIBehaviour::steps;
    EXPECT_EQ (files.makeDeclickedFile (source, 2), declicked);
    EXPECT_GT (SteppingUIBehaviour::steps, stepsBefore);
    EXPECT_EQ (readWav (declicked).getNumSamples(), 5000);
}

// Checks both sides of the repair: close to each click the copy must come back to the clean sine,
// and further away it must equal the source bit for bit.
TEST_F (DerivedFilesTest, DeclickRepairsTheClicksAndLeavesTheRestUntouched)
{
    const double rate = 48000.0;
    const int frames = 3 * DerivedCopyJob::blockFrames + 1234;
    auto clean = testsignals::sine (440.0, rate, frames, 0.3f, 2);
    // Single-sample spikes, one of them on the edge between two blocks.
    const int clicks[] = { 20000, DerivedCopyJob::blockFrames - 2, 150001 };
    auto clicked = clean;
    for (int ch = 0; ch < 2; ++ch)
        for (auto at : clicks)
            clicked.setSample (ch, at + ch * 7, clicked.getSample (ch, at + ch * 7) + (ch == 0 ? 0.8f : -0.7f));

    // A 24-bit source: the copy is compared with the source as it reads back.
    const auto source = writeWav (mediaFolder().getChildFile ("Vinyl.wav"), clicked, rate, 24);
    const auto sourceAudio = readWav (source);
    const auto copy = files.makeDeclickedFile (source, 2);

    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy, DerivedFiles::getDeclickedFile (source, 2));
    EXPECT_EQ (copy.getFileName(), "Vinyl_dc2_" + DerivedFiles::getSourceKey (source) + ".wav");
    const auto repaired = readWav (copy);
    ASSERT_EQ (repaired.getNumSamples(), frames);
    ASSERT_EQ (repaired.getNumChannels(), 2);

    // 10 ms, which is 480 frames. Changes within this distance of a click are allowed; beyond it
    // none are.
    const int near = (int) (0.01 * rate);
    int changedAway = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto at : clicks)
        {
            const int centre = at + ch * 7;
            float before = 0, after = 0;
            // Looks at 8 frames on both sides as well as the click itself, so a repair that spoils
            // its neighbours fails too.
            for (int i = centre - 8; i <= centre + 8; ++i)
            {
                before = std::max (before, std::abs (sourceAudio.getSample (ch, i) - clean.getSample (ch, i)));
                after = std::max (after, std::abs (repaired.getSample (ch, i) - clean.getSample (ch, i)));
            }
            // Proves that the click is really in the source file. The limit is below the added 0.7
            // and 0.8 because 24-bit samples stop at full scale: 0.8 on top of a sine peak of 0.3
            // is stored as about 1.0, a jump of 0.7.
            EXPECT_GT (before, 0.6f);
            EXPECT_LT (after, 0.02f) << "click at " << centre << " in channel " << ch;
        }

        for (int i = 0; i < frames; ++i)
        {
            bool isNear = false;
            for (auto at : clicks)
                isNear = isNear || std::abs (i - (at + ch * 7)) < near;
            // Compared with the source as read back, not with `clean`, since rounding to 24 bits
            // already makes those two differ.
            if (! isNear && repaired.getSample (ch, i) != sourceAudio.getSample (ch, i))
                ++changedAway;
        }
    }
    EXPECT_EQ (changedAway, 0) << "samples away from the clicks changed";

    // Every click is counted once, beside the copy and in memory.
    EXPECT_EQ (files.getDeclickCount (source, 2), 6);
    EXPECT_EQ (DerivedFiles::getCountFile (copy).loadFileAsString(), "6\r\n");
    // A second object has no counts in memory, so its 6 has to come from the file beside the copy.
    DerivedFiles restarted { getEngine() };
    EXPECT_EQ (restarted.getDeclickCount (source, 2), 6);
    // No copy was made at strength 1, and -1 stands for an unknown count, as distinct from 0
    // clicks found.
    EXPECT_EQ (restarted.getDeclickCount (source, 1), -1);
}

// Runs the job directly instead of through `DerivedFiles`, so the source can be wrapped in the
// counting reader. The test then has to keep the job's order itself: begin, run until it no longer
// asks to run again, finish.
TEST_F (DerivedFilesTest, LongSourcesAreReadABlockAtATime)
{
    const SourceCase c { 2, 9 * DerivedCopyJob::blockFrames + 11, 16 };
    const auto source = noiseSource ("Long.wav", c);
    const auto kinds = { DerivedCopyJob::Kind::reversed, DerivedCopyJob::Kind::declicked };

    for (auto kind : kinds)
    {
        SCOPED_TRACE (kind == DerivedCopyJob::Kind::reversed ? "reversed" : "declicked");
        juce::WavAudioFormat wav;
        auto reader = std::make_unique<CountingReader> (
            std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (source.createInputStream().release(), true)));
        CountingReader::largestRead = 0;
        const auto temp = scratch.getFile().getChildFile ("copy.wav");

        DerivedCopyJob job ("test", kind, std::move (reader), temp, 2);
        ASSERT_TRUE (job.begin());
        int steps = 0;
        // The run that ends the loop isn't counted. Nine blocks and 11 frames need at least ten
        // runs of a block each, hence at least nine steps here.
        while (job.runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
            ++steps;
        ASSERT_TRUE (job.finish());

        EXPECT_GE (steps, 9);
        EXPECT_GT (CountingReader::largestRead, 0);
        // A block may be read with some context before and after it, which is why the limit is
        // more than `blockFrames`.
        EXPECT_LE (CountingReader::largestRead, DerivedCopyJob::blockFrames + 2 * job.getContextFrames());
        // Keeps the limit above honest: if the context grew towards the length of the file, that
        // check would still pass but this one would not.
        EXPECT_LT (CountingReader::largestRead, c.frames / 2);
        // The job is still alive here, so `finish` must already have written out the whole file.
        EXPECT_EQ (readWav (temp).getNumSamples(), c.frames);
    }
}

TEST_F (DerivedFilesTest, ACancelledCopyLeavesNothingBehind)
{
    const auto source = noiseSource ("Drums.wav", { 2, 4 * DerivedCopyJob::blockFrames, 16 });

    // Strength 0 stands for the reversed copy in this loop; 3 is passed on as a real declick
    // strength.
    for (int strength : { 0, 3 })
    {
        SCOPED_TRACE (strength == 0 ? "reversed" : "declicked");
        // The counter runs on through the whole test, so the limit is set relative to it. Two more
        // steps fall in the middle of a source of four blocks, when part of the copy has been
        // written.
        SteppingUIBehaviour::cancelAfterSteps = SteppingUIBehaviour::steps + 2;

        const auto result = strength == 0 ? files.getReversedFile (source) : files.makeDeclickedFile (source, strength);

        EXPECT_EQ (result, juce::File());
        EXPECT_TRUE (files.wasLastCopyCancelled());
        // The partial file must be gone as well, not just left out of the result.
        EXPECT_EQ (filesInCache().joinIntoString (", "), "");
        EXPECT_EQ (files.getDeclickCount (source, 3), -1);

        // Asked again, it is made in full.
        SteppingUIBehaviour::cancelAfterSteps = -1;
        const auto made = strength == 0 ? files.getReversedFile (source) : files.makeDeclickedFile (source, strength);
        EXPECT_TRUE (made.existsAsFile());
        // The flag describes the latest request only, so a copy made in full has to clear it.
        EXPECT_FALSE (files.wasLastCopyCancelled());
        // Empties the cache for the next pass, whose check after the cancel expects no files at
        // all.
        cacheFolder().deleteRecursively();
    }
    EXPECT_TRUE (SteppingUIBehaviour::jobNames.contains ("Reversing Drums.wav"));
    EXPECT_TRUE (SteppingUIBehaviour::jobNames.contains ("Repairing clicks in Drums.wav"));
}

// Every refusal gives an empty `juce::File`, and none may pass for a cancel, since callers can
// tell the two apart only by `wasLastCopyCancelled`.
TEST_F (DerivedFilesTest, SourcesThatGiveNoCopy)
{
    // Over an hour (at a low rate, so the file stays small), empty, not audio, missing.
    const auto overAnHour = writeWav (mediaFolder().getChildFile ("Long.wav"),
                                      juce::AudioBuffer<float> (1, 100 * 3601), 100.0, 16);
    // The limit includes the hour itself: 3600 s is accepted, while the source of 3601 s above is
    // refused.
    const auto justAnHour = writeWav (mediaFolder().getChildFile ("Hour.wav"),
                                      juce::AudioBuffer<float> (1, 100 * 3600), 100.0, 16);
    const auto empty = writeWav (mediaFolder().getChildFile ("Empty.wav"), juce::AudioBuffer<float> (2, 0), 48000.0, 16);
    const auto text = mediaFolder().getChildFile ("Notes.wav");
    text.replaceWithText ("not audio");

    for (const auto& source : { overAnHour, empty, text, mediaFolder().getChildFile ("Missing.wav") })
    {
        SCOPED_TRACE (source.getFileName());
        EXPECT_EQ (files.getReversedFile (source), juce::File());
        EXPECT_EQ (files.makeDeclickedFile (source, 1), juce::File());
        EXPECT_FALSE (files.wasLastCopyCancelled());
    }
    // Has to come before the next line, which does put a copy in the cache.
    EXPECT_EQ (filesInCache().size(), 0);
    EXPECT_TRUE (files.getReversedFile (justAnHour).existsAsFile());
}

// The strength is part of the file name, so copies of one source at two strengths lie side by
// side, each with its own count file.
TEST_F (DerivedFilesTest, StrengthsHaveCopiesAndCountsOfTheirOwn)
{
    const auto source = noiseSource ("Room.wav", { 1, 4000, 16 });
    const auto one = files.makeDeclickedFile (source, 1);
    const auto two = files.makeDeclickedFile (source, 2);
    ASSERT_TRUE (one.existsAsFile());
    ASSERT_TRUE (two.existsAsFile());
    EXPECT_TRUE (one.getFileName().startsWith ("Room_dc1_"));
    EXPECT_TRUE (two.getFileName().startsWith ("Room_dc2_"));
    EXPECT_TRUE (DerivedFiles::getCountFile (one).existsAsFile());
    EXPECT_TRUE (DerivedFiles::getCountFile (two).existsAsFile());
    // The strengths on either side of the range 1 to 3 are refused rather than moved to the
    // nearest one.
    EXPECT_EQ (files.makeDeclickedFile (source, 0), juce::File());
    EXPECT_EQ (files.makeDeclickedFile (source, 4), juce::File());

    // A count written by an earlier run is read back; a copy without its count has none.
    DerivedFiles::getCountFile (one).replaceWithText ("7\r\n");
    DerivedFiles::getCountFile (two).deleteFile();
    // `files` may still hold both counts in memory, so the reading is tested on a new object.
    DerivedFiles restarted { getEngine() };
    EXPECT_EQ (restarted.getDeclickCount (source, 1), 7);
    EXPECT_EQ (restarted.getDeclickCount (source, 2), -1);
}

// A count that doesn't fit must read as -1, like a missing one, and never as a wrapped number.
TEST_F (DerivedFilesTest, ACountOfMoreDigitsThanANumberHoldsIsNone)
{
    // The derived fuzzer's count file (after its first byte, which told the
    // fuzzer which file it fills): eighteen nines, which came back as a
    // negative count of repaired clicks.
    juce::MemoryBlock found;
    // Without the corpus file the first case would have no text to test, so the test stops here.
    ASSERT_TRUE (juce::File (TOLVA_FUZZ_CORPUS_DIR).getChildFile ("derived/count-beyond-an-int.txt").loadFileAsData (found));
    const auto source = noiseSource ("Room.wav", { 1, 4000, 16 });
    const auto copy = files.makeDeclickedFile (source, 1);
    ASSERT_TRUE (copy.existsAsFile());
    struct Case { juce::String text; int count; };
    // 4294967303 is 2 to the power of 32 plus 7, which would turn into a believable 7 if cut to 32
    // bits. Nine nines still fit in an int. The last case shows that a leading space and trailing
    // words are tolerated.
    for (const auto& c : { Case { juce::String::fromUTF8 ((const char*) found.getData() + 1, (int) found.getSize() - 1), -1 },
                           Case { "4294967303\r\n", -1 }, Case { "999999999\r\n", 999999999 }, Case { " 12 clicks", 12 } })
    {
        ASSERT_TRUE (DerivedFiles::getCountFile (copy).replaceWithText (c.text));
        // Made anew for each text, so that a count remembered from the case before can't answer
        // for this one.
        DerivedFiles restarted { getEngine() };
        EXPECT_EQ (restarted.getDeclickCount (source, 1), c.count) << c.text;
    }
}

TEST_F (DerivedFilesTest, TheCacheFolderIsTheSettingOnlyWhenItIsAnAbsolutePath)
{
    // First with the fixture's own setting, an absolute path that is used as it stands.
    EXPECT_EQ (DerivedFiles::getCacheFolder(), cacheFolder());
    const auto fallback = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Tolva").getChildFile ("TolvaDAW");
    // On macOS and Linux a path with a drive letter doesn't start at the root, so it counts as
    // relative there, just like the first value.
    for (const char* value : { "relative/cache", "", "C:\\Cache" })
    {
        // The folder is asked for again after each change, so the setting has to be read on every
        // call and not kept from the first.
        settings["cache.folder"] = juce::String (value);
        EXPECT_EQ (DerivedFiles::getCacheFolder(), fallback) << value;
    }
}
