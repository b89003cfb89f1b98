// The render job: the master as the engine renders it, stems that sum to the
// master, split and folded files, loudness reached as the reference meter
// (libebur128) measures it, and no file under a final name from a render that
// was cancelled or could not be written.

#include "tests/render/RenderTesting.h"

#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/graph/GraphBuilder.h"
#include "engine/render/Mp3Format.h"
#include "render/RenderExports.h"
#include "tests/engine/render/FullDisk.h"
#include "session/ops/SessionGraphOptions.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"

namespace
{
using Normalise = RenderJob::Options::Normalise;
// The tests on this fixture build small sessions from known noise or steady levels, render them
// with RenderJob::renderAudio, and judge the files on disk. A render is compared with the engine's
// own offline render, with a second render that differs in one option, or with arithmetic redone
// by foldOf. Those of cancelling and failing also set static fields of CancellingUIBehaviour, so
// each case must set them again before it renders.
class RenderJobTest : public RenderTest
{
protected:
    /** Three lanes of different noise; lanes 0 and 1 into inserts 1 and 2 when `routed`. */
    std::unique_ptr<Session> threeLanes (bool routed)
    {
        // The items overlap but end together or nearly so: lane 0 plays from 0 to 1.0 s, lane 1
        // from 0.25 to 0.95 s, lane 2 from 0.5 to 1.0 s. A render of 1.2 s therefore holds the
        // whole mix and 0.2 s after it. The third source is mono, so a one-channel file is mixed
        // into the stereo master too.
        auto s = makeSession (3, routed ? 2 : 0);
        addItem (*s, writeWav ("a", noise (2, 1.0, 0.2f, 1)), 0, 0.0, routed ? 1 : 0);
        addItem (*s, writeWav ("b", noise (2, 0.7, 0.1f, 2)), 1, 0.25, routed ? 2 : 0);
        addItem (*s, writeWav ("c", noise (1, 0.5, 0.3f, 3)), 2, 0.5, routed ? 2 : 0);
        return s;
    }

    /** A project with a 5.1 master playing a six-channel source through a
        5.1 insert, speaker for speaker. */
    std::unique_ptr<Session> surroundSession (const juce::AudioBuffer<float>& six)
    {
        // The master is insert 0 when formats are set, while renderAudio takes -1 for it. Both the
        // insert and the master must be six channels wide, or the sound would be mixed down on its
        // way and the tests could no longer tell the speakers apart. The buffer passed in needs
        // six channels as well.
        auto s = makeSession (1, 1);
        s->getInserts().setInsertFormat (0, 6);
        s->getInserts().setInsertFormat (1, 6);
        // An EXPECT, since the ASSERT macros return without a value and so cannot stand in a
        // function that returns a session.
        EXPECT_EQ (s->getModel().getInsertFormat (0), 6);
        addItem (*s, writeWav ("six", six), 0, 0.0, 1);
        return s;
    }

    /** What the fold-down makes of a render of all the channels: the weighted
        sum in channel order. */
    static juce::AudioBuffer<float> foldOf (const juce::AudioBuffer<float>& all)
    {
        // Float addition rounds differently in another order, and the tests ask for a difference
        // of exactly zero from the folded file. The channels are therefore added from first to
        // last, and one of weight zero, such as the LFE, is left out of the sum.
        const auto weights = RenderJob::foldDownWeights (all.getNumChannels());
        juce::AudioBuffer<float> mono (1, all.getNumSamples());
        mono.clear();
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            if (weights[(size_t) ch] != 0.0f)
                juce::FloatVectorOperations::addWithMultiply (mono.getWritePointer (0), all.getReadPointer (ch),
                                                              weights[(size_t) ch], all.getNumSamples());
        return mono;
    }
};
}

//==============================================================================
TEST_F (RenderJobTest, TheMasterFileHoldsTheEnginesOwnOfflineRenderSampleForSample)
{
    // Nothing is routed to an insert here, so the three lanes go straight to the master and the
    // comparison covers the plain mix.
    auto s = threeLanes (false);
    juce::String error;
    const auto files = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.wav"), options (*s, 0.0, 1.2), error);
    ASSERT_EQ (files.size(), 1) << error;
    EXPECT_EQ (files[0], out().getChildFile ("Master.wav"));

    // The reference covers the same range as the file. Since the file is 32-bit float, nothing is
    // rounded on the way to disk and the samples can be compared for equality instead of within a
    // tolerance.
    const auto reference = engineRender (*s, 0.0, 1.2);
    double fs = 0.0;
    int bits = 0;
    const auto rendered = read (files[0], &fs, &bits);
    EXPECT_EQ (fs, rate);
    EXPECT_EQ (bits, 32);
    ASSERT_EQ (rendered.getNumChannels(), reference.getNumChannels());
    ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples());
    // Two silent buffers would also be equal, so the comparison below counts only once the
    // reference is known to hold sound.
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.1f) << "the project plays";
    // ASSERT stops at the first sample that differs. With EXPECT, a render shifted by one sample
    // could print a failure for each of its 2 x 57600 samples.
    for (int ch = 0; ch < reference.getNumChannels(); ++ch)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << " sample " << i;

    EXPECT_EQ (namesIn (out()), juce::StringArray { "Master.wav" }) << "no working file is left beside it";
}

TEST_F (RenderJobTest, StemsOfAProjectWithoutMasterEffectsSumToTheMaster)
{
    // The sum can only hold when each lane passes through one of the rendered inserts. Lane 0 goes
    // into insert 1, lanes 1 and 2 into insert 2, and none goes directly to the master, where its
    // sound would be missing from both stems.
    auto s = threeLanes (true);
    const auto stems = s->getSends().getInsertsWithInputs();
    ASSERT_EQ (stems, (std::vector<int> { 1, 2 }));

    juce::String error;
    // The three renders share one set of options, so they cover the same range and have the same
    // length, 1.2 s or 57600 samples. The stems can then be added sample by sample without lining
    // them up.
    const auto opts = options (*s, 0.0, 1.2);
    const auto master = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.wav"), opts, error);
    const auto one = RenderJob::renderAudio (*s, 1, out().getChildFile ("1.wav"), opts, error);
    const auto two = RenderJob::renderAudio (*s, 2, out().getChildFile ("2.wav"), opts, error);
    ASSERT_EQ (master.size() + one.size() + two.size(), 3) << error;

    const auto m = read (master[0]), a = read (one[0]), b = read (two[0]);
    ASSERT_EQ (a.getNumSamples(), m.getNumSamples());
    ASSERT_EQ (b.getNumSamples(), m.getNumSamples());
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);
    EXPECT_GT (b.getMagnitude (0, b.getNumSamples()), 0.05f);
    EXPECT_LT (a.getMagnitude (0, 0, 12000), 0.3f) << "stem 1 holds lane 0 alone";
    // The item of lane 0 ends at sample 48000. The window runs from 52000 to 57000, after that end
    // and inside the 57600 samples of the file, and must be exactly silent.
    EXPECT_EQ (a.getMagnitude (0, 52000, 5000), 0.0f) << "stem 1 ends with its item";
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> sum (1, m.getNumSamples());
        sum.copyFrom (0, 0, a, ch, 0, m.getNumSamples());
        sum.addFrom (0, 0, b, ch, 0, m.getNumSamples());
        // The master and the sum of two files add the same floats in a different order, and each
        // addition rounds. A small tolerance absorbs that, while a lost or doubled lane would
        // exceed it by far.
        EXPECT_LT (largestDifference (sum, 0, m, ch), 1.0e-5f) << "channel " << ch;
    }
}

TEST_F (RenderJobTest, AStemKeyedFromAnotherInsertHearsTheKeyWithoutPlayingIt)
{
    // Steady levels make the result readable from one sample: each routing gives its own constant,
    // with no waveform to line up. The file lasts 48000 samples, one second, the length that is
    // rendered.
    auto steady = [this] (const char* name, float level)
    {
        juce::AudioBuffer<float> b (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), level, b.getNumSamples());
        return writeWav (name, b);
    };
    auto s = makeSession (2, 2);
    addItem (*s, steady ("half", 0.5f), 0, 0.0, 1);
    addItem (*s, steady ("quarter", 0.25f), 1, 0.0, 2);
    auto ducker = s->getMixer().getInsertTrack (1)->pluginList.insertPlugin (engine::Plugin::create (KeyedDuckerPlugin::xmlTypeName), 0);
    ASSERT_NE (ducker, nullptr);
    // Insert 2 now has two roles: it plays into the master as usual, and it is the key of the
    // ducker on insert 1. A stem of insert 1 must run insert 2 for the key and yet keep its sound
    // out of the file.
    ASSERT_TRUE (s->getSends().setPluginSidechainInsert (*ducker, 2).wasDone());

    struct Case { int insert; float level; const char* what; };
    // The levels are chosen so that either mistake shows. Insert 1 is 0.5 halved to 0.25. If the
    // key were not heard, the stem would stay at 0.5, and if the key were played as well, it would
    // be 0.25 + 0.25 = 0.5. The master really is that sum.
    const Case cases[] = {
        { 1, 0.25f, "insert 1, halved by the key of 0.25, and nothing of the key itself" },
        { 2, 0.25f, "insert 2 as it is" },
        { -1, 0.5f, "the master: both" },
    };
    for (const auto& k : cases)
    {
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, k.insert, out().getChildFile ("k" + juce::String (k.insert) + ".wav"),
                                                   options (*s, 0.0, 1.0), error);
        ASSERT_EQ (files.size(), 1) << k.what << ": " << error;
        // Sample 24000 is the middle of the second, away from the start and the end of the items,
        // where the level could still be changing.
        EXPECT_NEAR (read (files[0]).getSample (0, 24000), k.level, 1.0e-4f) << k.what;
    }
    // The mark that a track is heard only as a key lives in the track's state, which belongs to
    // the project. Left set after a stem, it would stay with the session, so each track must have
    // it false or absent once the renders are done.
    for (auto* t : engine::getAllTracks (s->getEdit()))
        EXPECT_FALSE ((bool) t->state.getProperty (engine::graph::GraphOptionIDs::tolvaKeyOnly, false)) << t->getName();
}

TEST_F (RenderJobTest, WhatHasNothingToRenderSaysSoAndWritesNothing)
{
    auto s = makeSession (2, 1);
    // The project does hold sound, so the empty result below comes from the insert that was asked
    // for and not from an empty project.
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0);
    juce::String error;
    // Inserts are numbered from 1, and the last one has the number inserts.size(). One more is the
    // first number that names no insert.
    const int beyond = (int) s->getModel().inserts.size() + 1;
    EXPECT_TRUE (RenderJob::renderAudio (*s, beyond, out().getChildFile ("5.wav"), options (*s, 0.0, 0.5), error).isEmpty());
    EXPECT_EQ (error, "nothing to render") << "an insert that does not exist";
    EXPECT_TRUE (namesIn (out()).isEmpty());
}

TEST_F (RenderJobTest, ASplitWritesOneMonoFilePerChannelAndAMonoOutputKeepsItsName)
{
    auto s = threeLanes (false);
    auto opts = options (*s, 0.0, 1.0, ".flac", 24);
    // The option stays set for both renders of this test. With two channels it gives a file per
    // channel with the speaker in the name, and with one channel it must change neither the name
    // nor the number of files.
    opts.splitMono = true;
    juce::String error;
    const auto master = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.flac"), opts, error);
    ASSERT_EQ (master.size(), 2) << error;
    EXPECT_EQ (master[0].getFileName(), "Master.L.flac");
    EXPECT_EQ (master[1].getFileName(), "Master.R.flac");
    EXPECT_EQ (namesIn (out()), (juce::StringArray { "Master.L.flac", "Master.R.flac" })) << "no temporary file stays";

    // The engine's render is in floats, while the files hold 24-bit integers whose step is
    // 1/8388608. The samples cannot be equal, so the difference is allowed to be two steps, about
    // 2.4e-7.
    const auto reference = engineRender (*s, 0.0, 1.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        int bits = 0;
        const auto mono = read (master[ch], nullptr, &bits);
        ASSERT_EQ (mono.getNumChannels(), 1);
        EXPECT_EQ (bits, 24);
        ASSERT_EQ (mono.getNumSamples(), reference.getNumSamples());
        EXPECT_LE (largestDifference (mono, 0, reference, ch), 2.0f / 8388608.0f) << "within two 24-bit steps, channel " << ch;
    }

    // A mono insert split: one file, named as asked.
    s->getInserts().addInsert();
    // The new insert is the last one, and insert numbers start at 1, so the size of the list is
    // its number.
    const int insert = (int) s->getModel().inserts.size();
    s->getInserts().setInsertFormat (insert, 1);
    addItem (*s, writeWav ("m", noise (1, 0.5, 0.2f, 9)), 2, 0.0, insert);
    // The format set on the insert is only a request as far as this test knows. If the effective
    // format were stereo, the split would rightly write two files and the check of the name below
    // would prove nothing.
    ASSERT_EQ (s->getMixer().getInsertEffectiveFormat (insert), 1);
    const auto stem = RenderJob::renderAudio (*s, insert, out().getChildFile ("Voice.flac"), opts, error);
    ASSERT_EQ (stem.size(), 1) << error;
    EXPECT_EQ (stem[0].getFileName(), "Voice.flac");
    EXPECT_EQ (read (stem[0]).getNumChannels(), 1);
}

TEST_F (RenderJobTest, EachFileOfASplitIsItsChannelOfThePlainRenderToTheBit)
{
    // The split is written as the render runs, each channel through a writer
    // of its own: after the same gain and the same dither as the plain file,
    // so each mono file holds exactly what that channel of the plain render
    // holds, in every format and depth.
    const auto six = noise (6, 0.6, 0.3f, 12);
    // Both sessions are built once and rendered again in each case. That is sound only because a
    // render leaves the project as it found it; a changed setting would carry over into the later
    // cases.
    auto surround = surroundSession (six);
    auto stereo = threeLanes (false);
    // At another rate than the project's (its files' 48 kHz, no device):
    // the finished sound is converted once, and split after that.
    struct Case { const char* what; bool fiveOne; const char* extension; int bits; bool dither; Normalise normalise; double fileRate = 0.0; };
    const Case cases[] = {
        { "stereo WAV 16-bit dithered", false, ".wav", 16, true, Normalise::none },
        { "stereo WAV 24-bit", false, ".wav", 24, false, Normalise::none },
        { "stereo WAV 32-bit float", false, ".wav", 32, false, Normalise::none },
        { "stereo FLAC 24-bit to -1 dB peak", false, ".flac", 24, false, Normalise::peak },
        { "stereo AIFF 16-bit dithered to -16 LUFS", false, ".aiff", 16, true, Normalise::loudness },
        { "5.1 WAV 24-bit", true, ".wav", 24, false, Normalise::none },
        { "5.1 FLAC 16-bit dithered to -1 dB peak", true, ".flac", 16, true, Normalise::peak },
        { "5.1 WAV 32-bit float to -23 LUFS", true, ".wav", 32, false, Normalise::loudness },
        { "stereo WAV 24-bit at 44.1 kHz from 48", false, ".wav", 24, false, Normalise::none, 44100.0 },
        { "stereo WAV 32-bit float to -16 LUFS at 96 kHz from 48", false, ".wav", 32, false, Normalise::loudness, 96000.0 },
        { "5.1 FLAC 16-bit dithered to -1 dB peak at 44.1 kHz from 48", true, ".flac", 16, true, Normalise::peak, 44100.0 },
    };
    for (const auto& k : cases)
    {
        auto& s = k.fiveOne ? *surround : *stereo;
        auto opts = options (s, 0.0, 0.6, k.extension, k.bits);
        opts.dither = k.dither;
        opts.normalise = k.normalise;
        // The target depends on the mode: -1 for a peak in dB, -23 for the loudness of the 5.1
        // cases and -16 for that of the stereo ones. Without normalisation it is 0.
        opts.normaliseTarget = k.normalise == Normalise::peak ? -1.0f : k.normalise == Normalise::loudness ? (k.fiveOne ? -23.0f : -16.0f) : 0.0f;
        // With only the file's rate changed, the engine could run at that rate and nothing would
        // be converted. Keeping the processing rate at the one the project plays at forces a
        // conversion of the finished sound, for example from 48 to 44.1 kHz.
        if (k.fileRate > 0.0)
        {
            opts.sampleRate = k.fileRate;
            opts.processingRate = RenderJob::playingRate (s);
            ASSERT_EQ (opts.processingRate, rate);
        }
        juce::String error;
        const auto plain = RenderJob::renderAudio (s, -1, out().getChildFile (juce::String ("Plain") + k.extension), opts, error);
        ASSERT_EQ (plain.size(), 1) << k.what << ": " << error;
        // The same options are used again with this one flag added, so whatever differs between
        // the two results is due to the split.
        opts.splitMono = true;
        const auto split = RenderJob::renderAudio (s, -1, out().getChildFile (juce::String ("Split") + k.extension), opts, error);
        const int channels = k.fiveOne ? 6 : 2;
        ASSERT_EQ (split.size(), channels) << k.what << ": " << error;

        double fileRate = 0.0;
        const auto all = read (plain[0], &fileRate);
        ASSERT_EQ (all.getNumChannels(), channels) << k.what;
        EXPECT_EQ (fileRate, opts.sampleRate) << k.what;
        // The length follows the rate of the file: 0.6 s is 28800 samples at 48 kHz, 26460 at 44.1
        // kHz and 57600 at 96 kHz. Rounding keeps a product that falls just below a whole number
        // from losing a sample.
        EXPECT_EQ (all.getNumSamples(), (int) std::llround (0.6 * opts.sampleRate)) << k.what;
        const auto speakers = TolvaStripPlugin::speakerNames (channels);
        for (int ch = 0; ch < channels; ++ch)
        {
            EXPECT_EQ (split[ch].getFileName(), "Split." + speakers[ch] + k.extension) << k.what;
            int bits = 0;
            const auto mono = read (split[ch], nullptr, &bits);
            ASSERT_EQ (mono.getNumChannels(), 1) << k.what << ", " << speakers[ch];
            EXPECT_EQ (bits, k.bits) << k.what;
            ASSERT_EQ (mono.getNumSamples(), all.getNumSamples()) << k.what << ", " << speakers[ch];
            // A silent channel would match a silent channel of the plain file, so each one, the
            // LFE included, must be shown to play before the difference means something.
            EXPECT_GT (mono.getMagnitude (0, 0, mono.getNumSamples()), 0.01f) << k.what << ", " << speakers[ch] << ": it plays";
            // The zero holds for the dithered cases too. That needs the same dither noise on a
            // channel in both renders, whether it goes to a file of its own or is interleaved with
            // the others.
            EXPECT_EQ (largestDifference (mono, 0, all, ch), 0.0f) << k.what << ", " << speakers[ch];
        }
        // The expected list is the plain file and the mono files of this case. It is sorted
        // without regard to case, to agree with the order in which the folder is listed. A
        // leftover part file would make the lists differ.
        auto expected = juce::StringArray (plain[0].getFileName());
        for (const auto& f : split)
            expected.add (f.getFileName());
        expected.sort (true);
        EXPECT_EQ (namesIn (out()), expected) << k.what << ": no working file";
        // The cases reuse the names Plain and Split with several extensions. Files left from a WAV
        // case would show up as extra names in the listing of the next FLAC case.
        for (const auto& f : out().findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    }
}

TEST_F (RenderJobTest, ASplitNeedsTheRoomOfItsMonoFilesAndAFailedOrCancelledOneKeepsTheOldOnes)
{
    // On a 512 KB disk: a stereo split of two 16-bit seconds (two files of
    // 188 KB) and a 5.1 one of half a second (six of 47 KB) fit, where a file
    // of all the channels beside them would not. One of five seconds does not
    // fit; it and a cancelled one leave the old takes as they were. A cancel
    // comes after a step of rendering, more than the small disk holds: it
    // renders onto a disk with room. A step renders for a tenth of a second,
    // and a quiet machine renders two minutes of this project in about that:
    // the cancelled render is half an hour long, so that the cancel always
    // finds it writing.
    const auto small = scratch.getFile().getChildFile ("Small disk");
    fulldisk::SmallFileSystem disk (small, 512);
    if (! disk.mounted)
        GTEST_SKIP() << disk.reasonUnavailable;
    auto stereo = makeSession (1);
    addItem (*stereo, writeWav ("a", noise (2, 5.0, 0.2f, 1)), 0, 0.0);
    auto surround = surroundSession (noise (6, 0.5, 0.2f, 4));

    enum class End { written, full, cancelled };
    struct Case { const char* what; bool fiveOne; const char* extension; double seconds; End end; };
    // The sizes decide the outcome. Two stereo seconds at 16 bits take 375 KB when split, and an
    // interleaved file beside them would bring that to 750 KB. The 5.1 case takes 281 KB, or 562
    // KB with such a file. Five stereo seconds take 938 KB even as mono files alone, so that case
    // must fail.
    const Case cases[] = {
        { "stereo WAV", false, ".wav", 2.0, End::written },
        { "stereo FLAC", false, ".flac", 2.0, End::written },
        { "5.1 WAV", true, ".wav", 0.5, End::written },
        { "stereo WAV of five seconds", false, ".wav", 5.0, End::full },
        { "stereo WAV, cancelled while it writes", false, ".wav", 1800.0, End::cancelled },
    };
    for (const auto& k : cases)
    {
        const auto folder = k.end == End::cancelled ? out() : small;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        const int channels = k.fiveOne ? 6 : 2;
        const auto speakers = TolvaStripPlugin::speakerNames (channels);
        // The old takes carry the names the split will use, and each text names its speaker. A
        // failed render that had swapped or replaced just one of them would be noticed at the end
        // of the case.
        juce::StringArray old;
        for (const auto& speaker : speakers)
        {
            old.add ("Master." + speaker + k.extension);
            ASSERT_TRUE (folder.getChildFile (old.strings.getLast()).replaceWithText ("the old take of " + speaker)) << k.what;
        }
        old.sort (true);

        auto& s = k.fiveOne ? *surround : *stereo;
        auto opts = options (s, 0.0, k.seconds, k.extension, 16);
        opts.splitMono = true;
        // The counter and the choice of job are static and outlive a render. The count starts
        // again at 0, and cancelJob is the number of the job to cancel, counted from 1, with -1
        // for none.
        CancellingUIBehaviour::jobs = 0;
        CancellingUIBehaviour::cancelJob = k.end == End::cancelled ? 1 : -1;
        juce::String error;
        const auto files = RenderJob::renderAudio (s, -1, folder.getChildFile (juce::String ("Master") + k.extension), opts, error);

        // The list is the same for the three outcomes: a finished split replaces the old files
        // under their own names, and a stopped one leaves them. A part file left behind or a
        // missing take fails in either case.
        EXPECT_EQ (namesIn (folder), old) << k.what << ": " << namesIn (folder).joinIntoString (", ");
        if (k.end == End::written)
        {
            ASSERT_EQ (files.size(), channels) << k.what << ": " << error;
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto mono = read (files[ch]);
                EXPECT_EQ (mono.getNumChannels(), 1) << k.what;
                EXPECT_EQ (mono.getNumSamples(), (int) std::llround (k.seconds * rate)) << k.what << ", " << speakers[ch];
            }
            continue;
        }
        EXPECT_TRUE (files.isEmpty()) << k.what;
        if (k.end == End::cancelled)
        {
            // If the render had ended before the cancel arrived, the case would have tested a
            // normal render. The assertion tells that apart from a fault in the cancelling.
            ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel) << k.what;
            EXPECT_EQ (error, "cancelled") << k.what;
        }
        else
        {
            EXPECT_TRUE (error.contains ("No space left on device")) << k.what << ": " << error;
        }
        for (const auto& speaker : speakers)
            EXPECT_EQ (folder.getChildFile ("Master." + speaker + k.extension).loadFileAsString(), "the old take of " + speaker) << k.what;
    }
}

TEST_F (RenderJobTest, TheFoldDownWeightsLeaveTheLfeOutAndKeepTheirTable)
{
    struct Case { int channels; std::vector<float> weights; };
    // The first is 1/√2, about 3 dB down, and the second is half of it.
    const float c = 0.70710677f, sr = 0.35355338f;
    // Up to three channels the weights sum to 1, so a fold cannot be louder than its loudest
    // channel. The 5.1 weights sum to about 2.41 and the eight-channel ones to about 3.12, so the
    // same sound on several speakers can come out louder than any one of them. Zero channels still
    // give one weight of 1, not an empty list.
    const Case cases[] = {
        { 1, { 1.0f } },
        { 2, { 0.5f, 0.5f } },
        { 3, { 1.0f / 3, 1.0f / 3, 1.0f / 3 } },
        { 6, { 0.5f, 0.5f, c, 0.0f, sr, sr } },
        { 8, { 0.5f, 0.5f, c, 0.0f, sr, sr, sr, sr } },
        { 0, { 1.0f } },
    };
    for (const auto& k : cases)
    {
        const auto w = RenderJob::foldDownWeights (k.channels);
        ASSERT_EQ (w.size(), k.weights.size()) << k.channels;
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_FLOAT_EQ (w[i], k.weights[i]) << k.channels << " channel " << i;
    }
}

TEST_F (RenderJobTest, AFoldDownMixesByTheWeightsNormalisesAndDithersOnlyAt16Bits)
{
    // A 5.1 master fed a different steady level on each channel: the mono
    // file is the weighted sum, to the bit of the plain render mixed afterwards.
    const float levels[] = { 0.1f, 0.2f, 0.3f, 0.9f, 0.05f, 0.15f };
    juce::AudioBuffer<float> six (6, 24000);
    for (int ch = 0; ch < 6; ++ch)
        juce::FloatVectorOperations::fill (six.getWritePointer (ch), levels[ch], 24000);
    auto s = surroundSession (six);
    auto opts = options (*s, 0.0, 0.5, ".wav", 32);

    juce::String error;
    const auto plain = RenderJob::renderAudio (*s, -1, out().getChildFile ("six.wav"), opts, error);
    ASSERT_EQ (plain.size(), 1) << error;
    const auto channels = read (plain[0]);
    ASSERT_EQ (channels.getNumChannels(), 6);
    // A precondition for the sums below: the levels differ from one another, so a swapped pair of
    // speakers is caught here, before the fold, and not mistaken for a wrong weight.
    for (int ch = 0; ch < 6; ++ch)
        ASSERT_NEAR (channels.getSample (ch, 1000), levels[ch], 1.0e-6f) << "channel " << ch << " plays its own level";

    opts.foldDownToMono = true;
    auto mono = RenderJob::renderAudio (*s, -1, out().getChildFile ("m.wav"), opts, error);
    ASSERT_EQ (mono.size(), 1) << error;
    const auto weights = RenderJob::foldDownWeights (6);
    float expected = 0.0f;
    // By hand: 0.1 x 0.5 + 0.2 x 0.5 + 0.3 x 0.7071 + 0.9 x 0 + (0.05 + 0.15) x 0.3536 = 0.4328.
    // The LFE is the loudest channel on purpose, so that even a small weight on it would show.
    for (int ch = 0; ch < 6; ++ch)
        expected += weights[(size_t) ch] * levels[ch];
    auto got = read (mono[0]);
    ASSERT_EQ (got.getNumChannels(), 1);
    EXPECT_NEAR (got.getSample (0, 1000), expected, 1.0e-6f) << "the LFE (0.9) adds nothing";
    EXPECT_EQ (largestDifference (got, 0, foldOf (channels), 0), 0.0f);

    // Peak to -1 dB, measured on the folded sound.
    opts.normalise = Normalise::peak;
    // The target of -1 dB is a level of 10^(-1/20), about 0.891. The folded sound peaks at 0.433
    // and needs a gain of about 2.06. Measured on the six channels, the peak would be the LFE's
    // 0.9, the gain 0.99, and the file would reach only 0.429.
    opts.normaliseTarget = -1.0f;
    got = read (RenderJob::renderAudio (*s, -1, out().getChildFile ("p.wav"), opts, error)[0]);
    EXPECT_NEAR (got.getMagnitude (0, 0, got.getNumSamples()), std::pow (10.0f, -0.05f), 1.0e-5f);

    // A silent render stays silent under either normalisation.
    juce::AudioBuffer<float> silence (2, 24000);
    silence.clear();
    auto quiet = makeSession (1);
    addItem (*quiet, writeWav ("silent", silence), 0, 0.0);
    // The options are made anew for the silent session, which drops the fold set earlier, so it is
    // switched on again.
    opts = options (*quiet, 0.0, 0.5, ".wav", 32);
    opts.foldDownToMono = true;
    for (auto mode : { Normalise::peak, Normalise::loudness })
    {
        opts.normalise = mode;
        opts.normaliseTarget = mode == Normalise::peak ? -1.0f : -23.0f;
        const auto files = RenderJob::renderAudio (*quiet, -1, out().getChildFile ("s.wav"), opts, error);
        ASSERT_EQ (files.size(), 1) << error;
        got = read (files[0]);
        EXPECT_EQ (got.getNumChannels(), 1);
        EXPECT_EQ (got.getMagnitude (0, 0, got.getNumSamples()), 0.0f) << "mode " << (int) mode;
    }

    // Dither: none at 24 bits; at 16 bits at most one step, the same noise every time.
    opts.normalise = Normalise::none;
    // Silence shows the dither by itself, since whatever is not zero in the file was added by it.
    // The flag stays on for both depths: at 24 bits it must have no effect, and at 16 bits it
    // must.
    opts.dither = true;
    opts.bitDepth = 24;
    got = read (RenderJob::renderAudio (*quiet, -1, out().getChildFile ("d24.wav"), opts, error)[0]);
    EXPECT_EQ (got.getMagnitude (0, 0, got.getNumSamples()), 0.0f);
    opts.bitDepth = 16;
    const auto first = read (RenderJob::renderAudio (*quiet, -1, out().getChildFile ("d16a.wav"), opts, error)[0]);
    const auto second = read (RenderJob::renderAudio (*quiet, -1, out().getChildFile ("d16b.wav"), opts, error)[0]);
    EXPECT_GT (first.getMagnitude (0, 0, first.getNumSamples()), 0.0f);
    // One 16-bit step is 1/32768, about 0.00003. The extra 1e-9 leaves room for the rounding of
    // the float comparison only.
    EXPECT_LE (first.getMagnitude (0, 0, first.getNumSamples()), 1.0f / 32768.0f + 1.0e-9f);
    // The noise has to repeat from one render to the next. The tests that compare a dithered split
    // with its plain render to the bit depend on it.
    EXPECT_EQ (largestDifference (first, 0, second, 0), 0.0f);
}

TEST_F (RenderJobTest, AFoldedRenderIsThePlainRenderMixedByTheWeightsAndEachChannelCountsItsWeight)
{
    // Each channel of the layout alone, then all of them in different noise:
    // the mono file holds the weighted sum of what the plain render holds.
    // At another rate than the project's, the fold follows the conversion.
    struct Case { const char* what; int channels; int only; double fileRate = 0.0; };
    // An index in the third field leaves that channel alone in the source, and -1 keeps them all.
    // The single channels show each weight by itself, and the full ones show the sum.
    const Case cases[] = {
        { "stereo, left alone", 2, 0 }, { "stereo, right alone", 2, 1 }, { "stereo, both", 2, -1 },
        { "5.1, L", 6, 0 }, { "5.1, R", 6, 1 }, { "5.1, C", 6, 2 }, { "5.1, LFE", 6, 3 },
        { "5.1, Ls", 6, 4 }, { "5.1, Rs", 6, 5 }, { "5.1, every channel", 6, -1 },
        { "stereo, both, at 44.1 kHz from 48", 2, -1, 44100.0 }, { "5.1, C, at 96 kHz from 48", 6, 2, 96000.0 },
        { "5.1, every channel, at 44.1 kHz from 48", 6, -1, 44100.0 },
    };
    for (const auto& k : cases)
    {
        auto source = noise (k.channels, 1.0, 0.25f, 11);
        for (int ch = 0; ch < k.channels; ++ch)
        {
            // The gain grows by a half for each channel, from 1.0 on the first to 3.5 on the
            // sixth. Unequal levels keep a fold that mixed up two speakers of equal weight from
            // passing by its level.
            if (k.only >= 0 && ch != k.only)
                source.clear (ch, 0, source.getNumSamples());
            else
                source.applyGain (ch, 0, source.getNumSamples(), 1.0f + 0.5f * (float) ch);   // no two alike
        }
        auto s = k.channels == 6 ? surroundSession (source) : makeSession (1);
        if (k.channels == 2)
            addItem (*s, writeWav ("two", source), 0, 0.0);

        auto opts = options (*s, 0.0, 1.0, ".wav", 32);
        if (k.fileRate > 0.0)
        {
            opts.sampleRate = k.fileRate;
            opts.processingRate = rate;
        }
        juce::String error;
        const auto plain = RenderJob::renderAudio (*s, -1, out().getChildFile ("plain.wav"), opts, error);
        ASSERT_EQ (plain.size(), 1) << k.what << ": " << error;
        opts.foldDownToMono = true;
        const auto folded = RenderJob::renderAudio (*s, -1, out().getChildFile ("folded.wav"), opts, error);
        ASSERT_EQ (folded.size(), 1) << k.what << ": " << error;

        const auto all = read (plain[0]);
        const auto mono = read (folded[0]);
        ASSERT_EQ (all.getNumChannels(), k.channels) << k.what;
        ASSERT_EQ (mono.getNumChannels(), 1) << k.what;
        ASSERT_EQ (mono.getNumSamples(), all.getNumSamples()) << k.what;
        // The range lasts one second, so the number of samples is the rate of the file, for
        // example 44100.
        EXPECT_EQ (mono.getNumSamples(), (int) opts.sampleRate) << k.what;
        // The zero also fixes the order of the steps when rates differ. Each channel converted and
        // then folded gives these exact samples, while folding first and converting the mono sum
        // would round differently.
        EXPECT_EQ (largestDifference (mono, 0, foldOf (all), 0), 0.0f) << k.what << ": nulls against the plain render folded";

        // The level of a channel alone: its RMS times its weight (the LFE's none).
        if (k.only >= 0)
        {
            // Scaling a signal scales its RMS by the same factor, so one channel alone shows its
            // weight directly: C must come out at 0.7071 of its level, Ls at 0.3536, and the LFE
            // at nothing.
            const auto weight = RenderJob::foldDownWeights (k.channels)[(size_t) k.only];
            const auto in = all.getRMSLevel (k.only, 0, all.getNumSamples());
            ASSERT_GT (in, 0.1f) << k.what << ": the channel plays";
            EXPECT_NEAR (mono.getRMSLevel (0, 0, mono.getNumSamples()), weight * in, 1.0e-5f) << k.what;
        }
        EXPECT_EQ (namesIn (out()), (juce::StringArray { "folded.wav", "plain.wav" })) << k.what << ": no working file";
        for (const auto& f : plain)
            f.deleteFile();
        for (const auto& f : folded)
            f.deleteFile();
    }
}

TEST_F (RenderJobTest, AFoldedRenderNeedsTheRoomOfItsMonoResultAndACancelKeepsTheOldFile)
{
    // Two seconds of 5.1: a mono 24-bit WAV of 288 KB, its FLAC and MP3 less,
    // where the six channels as floats would need 2.3 MB. A cancel comes
    // after a step of the writing pass, more than the small disk holds: it
    // renders onto a disk with room.
    juce::AudioBuffer<float> six = noise (6, 2.0, 0.2f, 4);
    auto s = surroundSession (six);
    const auto folder = scratch.getFile().getChildFile ("Small disk");
    fulldisk::SmallFileSystem disk (folder, 512);
    if (! disk.mounted)
        GTEST_SKIP() << disk.reasonUnavailable;
    engine::Mp3Format mp3;

    enum class End { written, cancelled };
    struct Case { const char* what; const char* extension; bool normalised; End end; };
    const Case cases[] = {
        { "WAV", ".wav", false, End::written },
        { "WAV to -1 dB peak", ".wav", true, End::written },
        { "FLAC", ".flac", false, End::written },
        { "MP3", ".mp3", false, End::written },
        { "WAV to -1 dB peak, cancelled while it writes", ".wav", true, End::cancelled },
    };
    for (const auto& k : cases)
    {
        const bool isMp3 = juce::String (k.extension) == ".mp3";
        // The encoder is not part of each machine, so the MP3 case is passed over without it, and
        // the other formats are still tested.
        if (isMp3 && ! RenderExports::hasMp3Encoder())
            continue;
        const auto target = (k.end == End::cancelled ? out() : folder).getChildFile (juce::String ("Master") + k.extension);
        for (const auto& f : target.getParentDirectory().findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        ASSERT_TRUE (target.replaceWithText ("the old take")) << k.what;

        auto opts = options (*s, 0.0, k.end == End::cancelled ? 120.0 : 2.0, isMp3 ? ".wav" : k.extension, 24);
        if (isMp3)
        {
            opts.format = &mp3;
            opts.bitDepth = 32;
        }
        opts.foldDownToMono = true;
        opts.normalise = k.normalised ? Normalise::peak : Normalise::none;
        opts.normaliseTarget = -1.0f;
        CancellingUIBehaviour::jobs = 0;
        // A peak target takes two passes, one to measure and one to write. The cancel has to hit
        // the second, because in the first there is no output being written that could harm the
        // old file.
        CancellingUIBehaviour::cancelJob = k.end == End::cancelled ? 2 : -1;   // the second pass writes
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, target, opts, error);

        if (k.end == End::cancelled)
        {
            ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel) << k.what;
            EXPECT_TRUE (files.isEmpty()) << k.what;
            EXPECT_EQ (error, "cancelled") << k.what;
            EXPECT_EQ (target.loadFileAsString(), "the old take") << k.what;
        }
        else
        {
            if (files.size() != 1)
            {
                // A failure is recorded and the loop goes on, where ASSERT would end the test. One
                // format that does not fit then does not hide the results of the others.
                ADD_FAILURE() << k.what << ": " << error;
                continue;
            }
            EXPECT_EQ (files[0], target) << k.what;
            if (! isMp3)
            {
                const auto mono = read (target);
                EXPECT_EQ (mono.getNumChannels(), 1) << k.what;
                EXPECT_EQ (mono.getNumSamples(), six.getNumSamples()) << k.what;
                if (k.normalised)
                    EXPECT_NEAR (mono.getMagnitude (0, 0, mono.getNumSamples()), std::pow (10.0f, -0.05f), 1.0e-3f) << k.what;
            }
            else
            {
                // The MP3 is not decoded here. Its size alone shows that it was replaced, since
                // the old take is a text of 12 bytes.
                EXPECT_GT (target.getSize(), 1000) << k.what;
            }
        }
        EXPECT_EQ (namesIn (target.getParentDirectory()), juce::StringArray (target.getFileName())) << k.what << ": nothing else beside it";
    }
}

TEST_F (RenderJobTest, ARenderIsFinishedAndInPlaceWhenItsPassEndsSoTheCallerWaitsForNoDisk)
{
    // Whatever a format needs after its last sample (a float WAV's header,
    // an AIFF's tags, the rename over the old file) is done on the pass's own
    // thread: when the pass ends, the file is whole under its name.
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0);
    struct Case { const char* what; const char* extension; int bits; bool foldDown; bool normalised; int channels; };
    const Case cases[] = {
        { "32-bit float WAV", ".wav", 32, false, false, 2 },
        { "folded 32-bit float WAV", ".wav", 32, true, false, 1 },
        { "folded 24-bit WAV to -1 dB peak", ".wav", 24, true, true, 1 },
        { "AIFF", ".aiff", 24, false, false, 2 },
        { "FLAC", ".flac", 24, false, false, 2 },
    };
    for (const auto& k : cases)
    {
        const auto target = out().getChildFile (juce::String ("Master") + k.extension);
        ASSERT_TRUE (target.replaceWithText ("the old take")) << k.what;
        int jobsEnded = 0, channelsThen = 0;
        juce::StringArray namesThen;
        // The callback looks at the folder as a pass ends, before renderAudio returns. It holds
        // references to locals of this case, so it is taken away directly after the render and
        // before an assertion could leave the function.
        CancellingUIBehaviour::onJobEnded = [&]
        {
            // A normalised render ends two jobs, and the first has only measured. The folder is
            // looked at after the job that writes, the second there and the first otherwise.
            if (++jobsEnded != (k.normalised ? 2 : 1))
                return;
            namesThen = namesIn (out());
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            // A reader can only be made once the header is whole and the file is under its final
            // name. The old take is text, so if it were still in place there would be no reader
            // and the count would stay at 0. The folded cases must show one channel.
            if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target)); reader != nullptr)
                channelsThen = (int) reader->numChannels;
        };
        auto opts = options (*s, 0.0, 0.5, k.extension, k.bits);
        opts.foldDownToMono = k.foldDown;
        opts.normalise = k.normalised ? Normalise::peak : Normalise::none;
        opts.normaliseTarget = -1.0f;
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, target, opts, error);
        CancellingUIBehaviour::onJobEnded = nullptr;
        ASSERT_EQ (files.size(), 1) << k.what << ": " << error;
        EXPECT_EQ (channelsThen, k.channels) << k.what << ": the new file was in place as the pass ended";
        EXPECT_EQ (namesThen, juce::StringArray (target.getFileName())) << k.what << ": " << namesThen.joinIntoString (", ");
        target.deleteFile();
    }
}

TEST_F (RenderJobTest, LoudnessNormalisationReachesItsTargetAsTheReferenceMeterMeasures)
{
    struct Case { const char* what; bool foldDown; float target; const char* extension; int bits; };
    const Case cases[] = {
        { "EBU R128, stereo WAV", false, -23.0f, ".wav", 24 },
        { "podcast, folded to mono", true, -16.0f, ".wav", 24 },
        { "streaming, FLAC", false, -14.0f, ".flac", 24 },
        { "ATSC, folded 32-bit float", true, -24.0f, ".wav", 32 },
    };
    auto s = makeSession (2);
    // Six seconds of steady noise give the meter plenty of full measuring blocks, so its reading
    // is stable. The level is low, which leaves room to raise it to the targets.
    addItem (*s, writeWav ("n", noise (2, 6.0, 0.03f, 5)), 0, 0.0);
    for (const auto& k : cases)
    {
        auto opts = options (*s, 0.0, 6.0, k.extension, k.bits);
        opts.normalise = Normalise::loudness;
        opts.normaliseTarget = k.target;
        opts.foldDownToMono = k.foldDown;
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, out().getChildFile (juce::String ("L") + k.extension), opts, error);
        ASSERT_EQ (files.size(), 1) << k.what << ": " << error;
        EXPECT_EQ (read (files[0]).getNumChannels(), k.foldDown ? 1 : 2) << k.what;
        // The meter reads the finished file, after the fold and the rounding to the file's depth.
        // A gain worked out on the stereo sound would miss the target in the folded cases, since
        // mono has another loudness. The tolerance is a tenth of a loudness unit.
        EXPECT_NEAR (referenceLoudness (files[0]), k.target, 0.1) << k.what;
    }
}

TEST_F (RenderJobTest, ACancelledRenderLeavesNothingAndTheProjectAsItWas)
{
    auto s = makeSession (2, 1);
    addItem (*s, writeWav ("a", noise (2, 1.0, 0.2f, 1)), 0, 0.0, 1);
    auto* keyTrack = s->getMixer().getInsertTrack (1);
    ASSERT_NE (keyTrack, nullptr);

    struct Case { const char* what; bool split; bool foldDown; };
    const Case cases[] = { { "plain", false, false }, { "split", true, false }, { "folded", false, true } };
    for (const auto& k : cases)
    {
        CancellingUIBehaviour::jobs = 0;
        CancellingUIBehaviour::cancelJob = 1;
        // The range of 900 s is far longer than the one second of sound. What matters is that the
        // render is still running when the cancel comes.
        auto opts = options (*s, 0.0, 900.0, ".wav", 24);
        // A quality other than the one used for playing is asked for on purpose. With the default,
        // the check below that the clips are back at 0 would pass even if nothing had been put
        // back.
        opts.resampling = RenderJob::Options::Resampling::sinc64;
        opts.splitMono = k.split;
        opts.foldDownToMono = k.foldDown;
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.wav"), opts, error);
        ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel) << k.what << ": the render ended before the cancel";
        EXPECT_TRUE (files.isEmpty()) << k.what;
        EXPECT_EQ (error, "cancelled") << k.what;
        EXPECT_TRUE (namesIn (out()).isEmpty()) << k.what << ": " << namesIn (out()).joinIntoString (", ").toStdString();
    }

    // The quality goes back to "as playing" and no track is left key-only.
    for (auto* clip : s->getModel().audioChannels[0].track->getClips())
    {
        // Only audio clips have a resampling quality, so other kinds of clip are passed over.
        if (auto* audio = dynamic_cast<engine::AudioClipBase*> (clip))
        {
            EXPECT_EQ (audio->getResamplingQuality(), 0);
        }
    }
    for (auto* t : engine::getAllTracks (s->getEdit()))
        EXPECT_FALSE ((bool) t->state.getProperty (engine::graph::GraphOptionIDs::tolvaKeyOnly, false)) << t->getName();
}

TEST_F (RenderJobTest, ARenderThatCannotBeWrittenFailsWithAReasonAndLeavesNoPartialFile)
{
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 0.5, 0.2f, 1)), 0, 0.0);

    // A folder that is a file: nothing can be made in it, whoever runs the test.
    const auto blocker = scratch.getFile().getChildFile ("not a folder");
    blocker.replaceWithText ("x");
    juce::String error;
    EXPECT_TRUE (RenderJob::renderAudio (*s, -1, blocker.getChildFile ("Master.wav"), options (*s, 0.0, 0.5), error).isEmpty());
    // Only the start of the message is fixed. What follows depends on the system, so it is printed
    // and not compared.
    EXPECT_TRUE (error.startsWith ("the render failed")) << error;
    EXPECT_TRUE (blocker.existsAsFile());

    // Over a file the user chose to overwrite: a render stopped half-way
    // leaves nothing half-written under its name, and the old file as it was.
    const auto old = out().getChildFile ("Master.wav");
    old.replaceWithText ("the old take");
    // The same promise is tried where the folder can be written: the render gets as far as making
    // its output and is then cancelled in its first job.
    CancellingUIBehaviour::jobs = 0;
    CancellingUIBehaviour::cancelJob = 1;
    EXPECT_TRUE (RenderJob::renderAudio (*s, -1, old, options (*s, 0.0, 900.0), error).isEmpty());
    EXPECT_EQ (namesIn (out()), juce::StringArray ("Master.wav"));
    EXPECT_EQ (old.loadFileAsString(), "the old take");
}

TEST_F (RenderJobTest, ACancelledRenderLetsGoOfItsFilesOnItsOwnThreadInItsLastStep)
{
    // The progress window gives a cancelled job one last step on the job's
    // thread: by its end the half-written files are closed and gone (an MP3's
    // encoder stopped), before the message thread goes on. A display that
    // gives no last step still finds them gone when the render returns.
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 1.0, 0.2f, 1)), 0, 0.0);
    engine::Mp3Format mp3;
    // The last field chooses whether the display gives the cancelled job its final step. Without
    // it, the cleaning up has to happen later, but still before renderAudio returns.
    struct Case { const char* what; bool split; bool foldDown; bool normalised; bool isMp3; bool lastStep; };
    const Case cases[] = {
        { "plain", false, false, false, false, true },
        { "split", true, false, false, false, true },
        { "folded", false, true, false, false, true },
        { "to -1 dB peak, in its writing pass", false, false, true, false, true },
        { "MP3", false, false, false, true, true },
        { "split, without a last step", true, false, false, false, false },
        { "MP3, without a last step", false, false, false, true, false },
    };
    for (const auto& k : cases)
    {
        if (k.isMp3 && ! RenderExports::hasMp3Encoder())
            continue;
        const juce::String extension = k.isMp3 ? ".mp3" : ".wav";
        for (const auto& f : out().findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        juce::StringArray old;
        // A split replaces a file for each of the two speakers, so it has two old takes to keep,
        // and the other cases have one.
        for (const auto& name : k.split ? juce::StringArray { "Master.L", "Master.R" } : juce::StringArray { "Master" })
        {
            old.add (name + extension);
            ASSERT_TRUE (out().getChildFile (old.strings.getLast()).replaceWithText ("the old take")) << k.what;
        }

        // (A normalised render measures the whole range first: a shorter one, but
        // long enough that its writing pass outlasts the first step of 100 ms.)
        auto opts = options (*s, 0.0, k.normalised ? 300.0 : 900.0, ".wav", 24);
        if (k.isMp3)
        {
            opts.format = &mp3;
            opts.bitDepth = 32;
        }
        opts.splitMono = k.split;
        opts.foldDownToMono = k.foldDown;
        opts.normalise = k.normalised ? Normalise::peak : Normalise::none;
        opts.normaliseTarget = -1.0f;
        CancellingUIBehaviour::jobs = 0;
        CancellingUIBehaviour::cancelJob = k.normalised ? 2 : 1;
        CancellingUIBehaviour::lastStepOnCancel = k.lastStep;
        // The text remains if the callback never runs. It is a single name that matches no old
        // take, so a cancel that was not reported fails both comparisons below and cannot pass
        // unnoticed.
        juce::StringArray namesThen { "(not cancelled)" };
        CancellingUIBehaviour::onCancelled = [&] { namesThen = namesIn (out()); };
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master" + extension), opts, error);

        ASSERT_FALSE (CancellingUIBehaviour::finishedBeforeCancel) << k.what;
        EXPECT_TRUE (files.isEmpty()) << k.what;
        EXPECT_EQ (error, "cancelled") << k.what;
        // With a last step the part files must already be gone when it ends, so the folder lists
        // just the old takes. Without one they must still be there, which shows that this case
        // really leaves the cleaning up to the return of the render.
        if (k.lastStep)
            EXPECT_EQ (namesThen, old) << k.what << ": as its last step ended, " << namesThen.joinIntoString (", ");
        else if (! k.isMp3)     // (FFmpeg makes its file when it is ready to, not at once)
            EXPECT_GT (namesThen.size(), old.size()) << k.what << ": its part files were still there";
        // Whichever way the cancel went, the folder is back to the old takes by the time the
        // caller has control again.
        EXPECT_EQ (namesIn (out()), old) << k.what;
        for (const auto& name : old)
            EXPECT_EQ (out().getChildFile (name).loadFileAsString(), "the old take") << k.what;
    }
}

TEST_F (RenderJobTest, AFailedOrCancelledRenderKeepsTheFilesItWasToReplace)
{
    // The user saves to a nearly full disk that holds the files of an earlier
    // render and overwrites them: whatever stops the render, they stay.
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 4.0, 0.2f, 1)), 0, 0.0);
    const auto small = scratch.getFile().getChildFile ("Nearly full");
    fulldisk::SmallFileSystem disk (small, 512);   // a render of this project needs over 1 MB

    enum class Stop { fullDisk, cancel };
    struct Case { const char* what; bool split; bool foldDown; Stop stop; juce::StringArray files; };
    // Four seconds at 24 bits take 1,152,000 bytes in stereo and 576,000 for each mono file,
    // folded or split. Even the smallest is more than the 524,288 bytes of the small disk, and
    // more than the 256 KB that a single file may reach under the limit.
    const Case cases[] = {
        { "plain, full disk", false, false, Stop::fullDisk, { "Master.wav" } },
        { "split, full disk", true, false, Stop::fullDisk, { "Master.L.wav", "Master.R.wav" } },
        { "folded, full disk", false, true, Stop::fullDisk, { "Master.wav" } },
        { "plain, cancelled", false, false, Stop::cancel, { "Master.wav" } },
        { "split, cancelled", true, false, Stop::cancel, { "Master.L.wav", "Master.R.wav" } },
        { "folded, cancelled", false, true, Stop::cancel, { "Master.wav" } },
    };
    for (const auto& k : cases)
    {
        // Without the right to mount, a limit on the size of any file the
        // process writes stands in for the full disk. A cancel comes after a
        // step of rendering, more than the small disk holds: it has room.
        const auto folder = disk.mounted && k.stop == Stop::fullDisk ? small : out();
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        for (const auto& name : k.files)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("the old take of " + name)) << k.what;

        auto opts = options (*s, 0.0, k.stop == Stop::cancel ? 900.0 : 4.0, ".wav", 24);
        opts.splitMono = k.split;
        opts.foldDownToMono = k.foldDown;
        CancellingUIBehaviour::jobs = 0;
        CancellingUIBehaviour::cancelJob = k.stop == Stop::cancel ? 1 : -1;
        juce::String error;
        juce::Array<juce::File> files;
        {
            // The limit applies to the whole process, so it is held by a pointer in a block of its
            // own. It is made only when needed and lifted as soon as the render returns, before
            // the checks and the next case.
            std::unique_ptr<fulldisk::FileSizeLimit> limit;
            if (k.stop == Stop::fullDisk && ! disk.mounted)
                limit = std::make_unique<fulldisk::FileSizeLimit> (256 * 1024);
            files = RenderJob::renderAudio (*s, -1, folder.getChildFile ("Master.wav"), opts, error);
        }

        EXPECT_TRUE (files.isEmpty()) << k.what;
        if (k.stop == Stop::cancel)
            EXPECT_EQ (error, "cancelled") << k.what;
        else
            EXPECT_TRUE (error.contains (disk.mounted ? "No space left on device" : "File too large")) << k.what << ": " << error;
        EXPECT_EQ (namesIn (folder), k.files) << k.what << ": " << namesIn (folder).joinIntoString (", ");
        for (const auto& name : k.files)
            EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "the old take of " + name) << k.what;
    }

    // With room, the same render replaces them.
    const auto folder = disk.mounted ? small : out();
    juce::String error;
    // Half a second of 16-bit stereo is 96,000 bytes, which fits on either folder. The file left
    // by the last case is text, so reading 24000 samples from this name proves that it was
    // replaced.
    const auto files = RenderJob::renderAudio (*s, -1, folder.getChildFile ("Master.wav"), options (*s, 0.0, 0.5, ".wav", 16), error);
    ASSERT_EQ (files.size(), 1) << error;
    EXPECT_EQ (read (files[0]).getNumSamples(), (int) (0.5 * rate));
}

TEST_F (RenderJobTest, ARenderOntoAFullDiskFailsWithTheReasonAndLeavesNoFile)
{
    auto s = makeSession (1);
    addItem (*s, writeWav ("a", noise (2, 4.0, 0.2f, 1)), 0, 0.0);
    struct Case { const char* what; bool split; bool foldDown; };
    const Case cases[] = { { "plain", false, false }, { "split", true, false }, { "folded", false, true } };
    for (const auto& k : cases)
    {
        auto opts = options (*s, 0.0, 4.0, ".wav", 24);
        opts.splitMono = k.split;
        opts.foldDownToMono = k.foldDown;
        juce::String error;
        juce::Array<juce::File> files;
        {
            // Writes past 256 KB fail as on a full disk (a second of this render is more).
            fulldisk::FileSizeLimit full (256 * 1024);
            // If the limit could not be set, the render would succeed and the failures below would
            // be blamed on the wrong cause.
            ASSERT_TRUE (full.active);
            files = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master.wav"), opts, error);
        }
        EXPECT_TRUE (files.isEmpty()) << k.what;
        EXPECT_TRUE (error.startsWith ("the render failed: ")) << k.what << ": " << error;
        // No earlier take exists here, so the folder must end up empty: neither a short Master.wav
        // nor a working file may remain.
        EXPECT_TRUE (namesIn (out()).isEmpty()) << k.what << ": " << namesIn (out()).joinIntoString (", ").toStdString();
    }
}

TEST_F (RenderJobTest, TheDemoBeatPlaysBelowFullScaleOnTheMaster)
{
    // The demo ("--demo") on the real sampler, strip and channel plug-ins,
    // its four bars rendered as the render window renders the master, to
    // floats that keep what a fixed-point output would clip: its loudest
    // sample stays below 0 dBFS, and the beat still plays out loud.
    auto& sound = engineWithRealTypes<TolvaStripPlugin, TolvaSamplerPlugin, TolvaChannelsPlugin, TolvaItemFilterPlugin> ("TolvaDemoRenderTests");
    // The flag is set before the session is constructed, since the constructor is what fills the
    // project. The count of four channels below confirms that the demo was built.
    SessionEnvironment::current().demoMode = true;
    Session demo (sound);
    ASSERT_EQ (demo.getModel().channels.size(), 4u);
    for (int channel = 0; channel < 4; ++channel)
    {
        auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (demo.getSamplerPlugin (channel));
        ASSERT_NE (sampler, nullptr) << channel;
        // The samplers load their sounds in the background. An offline render does not run in real
        // time and could pass the first notes before the sounds are there, so each sampler is
        // waited for, up to ten seconds.
        ASSERT_TRUE (sampler->waitUntilLoaded (10000)) << channel;
    }

    // Four bars of four beats at 60 / BPM seconds each: at 120 BPM that would be 8 s. One more
    // second is rendered so that sounds still ringing after the last beat count towards the peak.
    const double bars = 4.0 * 4.0 * 60.0 / demo.getTempo().getBpm();
    auto opts = options (demo, 0.0, bars + 1.0, ".wav", 32);
    juce::String error;
    const auto files = RenderJob::renderAudio (demo, -1, out().getChildFile ("Demo.wav"), opts, error);
    ASSERT_EQ (files.size(), 1) << error;
    const auto master = read (files[0]);
    ASSERT_EQ (master.getNumChannels(), 2);
    // The floor of -200 dB gives silence a finite value, which then fails the lower bound below.
    const auto peakDb = juce::Decibels::gainToDecibels (master.getMagnitude (0, master.getNumSamples()), -200.0f);
    // The upper bound leaves half a dB below full scale, a level of about 0.944. The lower one,
    // about 0.501, catches a demo that has become too quiet or plays nothing.
    EXPECT_LT (peakDb, -0.5f) << "the demo's sample peak on the master, dBFS";
    EXPECT_GT (peakDb, -6.0f) << "the demo's sample peak on the master, dBFS";
}
