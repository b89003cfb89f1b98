// Consolidating audio items: the files it writes, measured against the items'
// audio worked out from their settings, the items it leaves, what it refuses
// and what a cancel leaves.

#include "tests/session/media/DerivedTesting.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/support/Signals.h"

#include "session/ops/SessionConsolidate.h"
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/model/AudioFadeCurve.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

namespace
{
using Item = SessionModel::AudioItem;

// The engine is shared with every DerivedTest, so the plug-in types are registered inside a static
// initialiser. The lambda runs on the first call only, and later calls just hand back the same
// engine.
engine::Engine& consolidateEngine()
{
    static const bool registered = []
    {
        auto& e = DerivedTest::getEngine();
        StandInBuiltInPlugin::registerAll (e);
        e.getPluginManager().createBuiltInType (
            std::make_unique<engine::PluginManager::BuiltInTypeBase<TolvaItemFilterPlugin>>());
        return true;
    }();
    juce::ignoreUnused (registered);
    return DerivedTest::getEngine();
}

// Gives each test its own Session on the shared engine, with the project in the scratch folder.
// Tests fill the model through addItem(), run SessionConsolidate on indices into audioItems, then
// read the written files back and compare them with buffers worked out from the source.
class ConsolidateTest : public DerivedTest
{
protected:
    static constexpr double rate = 48000.0;
    std::unique_ptr<Session> session;

    void SetUp() override
    {
        DerivedTest::SetUp();
        session = std::make_unique<Session> (consolidateEngine());
        // Consolidated files are expected in a folder beside the project file, so this path is
        // what makes consolidatedFolder() the right place to look.
        session->setProjectFile (scratch.getFile().getChildFile ("Song.tlv"));
    }

    void TearDown() override
    {
        // The session goes first, while everything the base fixture set up for it still exists.
        session.reset();
        DerivedTest::TearDown();
    }

    juce::File consolidatedFolder() const   { return scratch.getFile().getChildFile ("Consolidated"); }

    // Noise differs from frame to frame, so a render that starts one frame off, or reads the wrong
    // channel, shows up as a large difference. The seed makes the signal repeatable.
    juce::File source (const juce::String& name, int channels, double seconds, juce::int64 seed)
    {
        auto audio = testsignals::whiteNoise ((int) (seconds * rate), 0.5f, channels, seed);
        return writeWav (mediaFolder().getChildFile (name), audio, rate, 32);
    }

    // Writes straight into the model instead of going through a session operation, so the set-up
    // leaves nothing to undo. The returned index holds only until items are removed: after gluing,
    // the tests read item (0).
    int addItem (const juce::File& file, int lane, double start, double length, double offset = 0.0)
    {
        Item item;
        item.file = file.getFullPathName();
        item.lane = lane;
        item.start = start;
        item.length = length;
        item.offset = offset;
        session->editModel().audioItems.push_back (item);
        return (int) session->getModel().audioItems.size() - 1;
    }

    // The reference points into a vector, so it must not be kept across addItem(), undo or a
    // consolidation that removes items.
    Item& item (int index)  { return session->editModel().audioItems[(size_t) index]; }

    /** Peak difference of two buffers over their common frames, with their
        lengths and channel counts checked to be equal. */
    static float peakDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // An ASSERT can't be used in a function that returns a value, so a mismatch is only
        // recorded here. The loops then keep to the smaller counts so that they never read past
        // the shorter buffer.
        EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
        EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
        float peak = 0.0f;
        for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
            for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                peak = std::max (peak, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return peak;
    }

    /** A linear fade's gain at frame i of a clip of n frames, as the clip's
        fades are defined: the proportion through the fade. */
    static float fades (int i, int n, double fadeInFrames, double fadeOutFrames)
    {
        // The two ends are not mirror images. The fade-in starts at proportion 0 on frame 0, while
        // the fade-out counts n - i, so the last frame is still at 1 / fadeOutFrames. With a
        // fade-out of 9600 frames that is 1/9600, not silence.
        float g = 1.0f;
        if (fadeInFrames > 0.0 && i < fadeInFrames)
            g *= engine::AudioFadeCurve::getValue ((float) (i / fadeInFrames), engine::AudioFadeCurve::linear);
        if (fadeOutFrames > 0.0 && n - i < fadeOutFrames)
            g *= engine::AudioFadeCurve::getValue ((float) ((n - i) / fadeOutFrames), engine::AudioFadeCurve::linear);
        return g;
    }
};
} // namespace

TEST_F (ConsolidateTest, OneItemBecomesAFileHoldingWhatItsSettingsDo)
{
    const auto file = source ("Vox.wav", 2, 2.0, 5);
    // One second from 0.25 s into a source of two, so the file should begin at source frame 12000
    // and hold 48000 frames.
    const auto a = addItem (file, 0, 3.0, 1.0, 0.25);
    item (a).channelMode = 1;       // left and right swapped
    item (a).invertPhase = true;
    item (a).waveVolume = -6.0f;
    item (a).fadeIn = 0.1;
    item (a).fadeOut = 0.2;
    // These three settings are the item's mixing controls. They are set away from zero to show
    // that they stay on the item and are left out of the file, which is why the expected buffer
    // below ignores them.
    item (a).knobGain = -3.0f;
    item (a).pan = 0.4f;
    item (a).edgeVolume = -2.0f;
    // A copy, because consolidating changes the item in place.
    const auto before = item (a);

    // An empty string means success; anything else is the message for the user.
    ASSERT_EQ (SessionConsolidate (*session, session->getItems()).consolidate ({ a }), "");

    const auto result = consolidatedFolder().getChildFile ("Vox consolidated.wav");
    ASSERT_TRUE (result.existsAsFile());
    const auto src = readWav (file);
    const auto got = readWav (result);
    const int n = (int) rate;
    const int from = (int) (0.25 * rate);
    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    // Built frame by frame from the settings: the minus sign is the inverted phase, 1 - ch the
    // channel swap, and gain is -6 dB, about 0.501. The fades are 4800 and 9600 frames long.
    juce::AudioBuffer<float> expected (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            expected.setSample (ch, i, -gain * fades (i, n, 0.1 * rate, 0.2 * rate) * src.getSample (1 - ch, from + i));

    // Gain and fades are rounded in float arithmetic, so a small difference is allowed. The tests
    // without gains or fades ask for exactly 0.
    EXPECT_LT (peakDifference (got, expected), 1.0e-5f);

    // What went into the file must be back at its neutral value on the item, or it would be
    // applied a second time on playback.
    const auto& after = item (a);
    EXPECT_EQ (after.file, result.getFullPathName());
    EXPECT_EQ (after.offset, 0.0);
    EXPECT_EQ (after.start, 3.0);
    EXPECT_EQ (after.length, 1.0);
    EXPECT_EQ (after.channelMode, 0);
    EXPECT_FALSE (after.invertPhase);
    EXPECT_EQ (after.waveVolume, 0.0f);
    EXPECT_EQ (after.fadeIn, 0.0);
    EXPECT_EQ (after.fadeOut, 0.0);
    EXPECT_EQ (after.knobGain, -3.0f);
    EXPECT_EQ (after.pan, 0.4f);
    EXPECT_EQ (after.edgeVolume, -2.0f);

    // One undo brings the item back as it was.
    ASSERT_TRUE (session->undo());
    // The items are looked up again after the undo instead of through the earlier reference, which
    // may no longer be valid.
    ASSERT_EQ (session->getModel().audioItems.size(), 1u);
    EXPECT_EQ (item (0).file, before.file);
    EXPECT_EQ (item (0).channelMode, 1);
    EXPECT_TRUE (item (0).invertPhase);
    EXPECT_EQ (item (0).fadeOut, 0.2);
}

TEST_F (ConsolidateTest, AReversedLeftOnlyItemAtDoubleSpeedGivesOneChannelBackwards)
{
    const auto file = source ("Pad.wav", 2, 3.0, 9);
    const auto a = addItem (file, 0, 1.0, 0.5, 0.5);
    item (a).reverse = true;
    item (a).channelMode = 3;       // the left channel
    item (a).speed = 2.0;

    ASSERT_EQ (SessionConsolidate (*session, session->getItems()).consolidate ({ a }), "");

    const auto got = readWav (consolidatedFolder().getChildFile ("Pad consolidated.wav"));
    const auto src = readWav (file);
    // The reversed source from L - offset - speed x length, for speed x length seconds.
    const int n = (int) (2.0 * 0.5 * rate);
    const int L = src.getNumSamples();
    // 3.0 - 0.5 - 1.0 is 1.5 s, frame 72000 of the reversed source. With L at 144000 the first
    // expected frame is source frame 71999 and the last is 24000, so the file runs from 1.5 s back
    // to 0.5 s.
    const int from = (int) ((3.0 - 0.5 - 1.0) * rate);
    juce::AudioBuffer<float> expected (1, n);
    for (int i = 0; i < n; ++i)
        expected.setSample (0, i, src.getSample (0, L - 1 - (from + i)));

    EXPECT_EQ (peakDifference (got, expected), 0.0f);
    // Speed and length stay as they were, because the item still has to play its one second of
    // file in half a second.
    EXPECT_EQ (item (a).speed, 2.0);
    EXPECT_EQ (item (a).length, 0.5);
    EXPECT_FALSE (item (a).reverse);
    EXPECT_EQ (item (a).channelMode, 0);
}

TEST_F (ConsolidateTest, ItemsOnOneLaneAreGluedWithSilenceInTheGap)
{
    const auto file = source ("Bass.wav", 1, 2.0, 3);
    const auto a = addItem (file, 0, 1.0, 0.5, 0.0);
    const auto b = addItem (file, 0, 2.0, 0.5, 0.3);
    // The later item's knob gain is neither rendered nor kept: the glued item takes its mixing
    // controls from the earliest item, whose pan is -0.5 and whose gain is 0.
    item (b).knobGain = -9.0f;
    item (a).pan = -0.5f;

    // The selection is out of time order and names b twice, and the result must be the same as for
    // a and b once each.
    ASSERT_EQ (SessionConsolidate (*session, session->getItems()).consolidate ({ b, a, b }), "");

    const auto got = readWav (consolidatedFolder().getChildFile ("Bass consolidated.wav"));
    const auto src = readWav (file);
    // The span runs from 1.0 to 2.5 s, which is 72000 frames: half a second of a, half a second of
    // silence, half a second of b.
    const int n = (int) (1.5 * rate), half = (int) (0.5 * rate);
    juce::AudioBuffer<float> expected (1, n);
    expected.clear();
    for (int i = 0; i < half; ++i)
    {
        expected.setSample (0, i, src.getSample (0, i));
        // The second piece lands at frame 48000, one second after the first item's start, and
        // reads from source frame 14400, its offset of 0.3 s.
        expected.setSample (0, 2 * half + i, src.getSample (0, (int) (0.3 * rate) + i));
    }
    EXPECT_EQ (peakDifference (got, expected), 0.0f);

    ASSERT_EQ (session->getModel().audioItems.size(), 1u);
    const auto& kept = item (0);
    EXPECT_EQ (kept.start, 1.0);
    EXPECT_EQ (kept.length, 1.5);
    EXPECT_EQ (kept.speed, 1.0);
    EXPECT_EQ (kept.pan, -0.5f);
    EXPECT_EQ (kept.knobGain, 0.0f);
}

TEST_F (ConsolidateTest, ItemsOnTwoLanesGiveTwoFilesWithTheFirstFreeNames)
{
    // The source already carries a consolidated name, so its suffix has to be dropped before a new
    // one is added; otherwise names would grow with each pass.
    const auto file = source ("Vox consolidated 2.wav", 1, 1.0, 4);
    consolidatedFolder().createDirectory();
    // Any file with the name counts as taken, whatever it holds. The first lane therefore gets
    // number 2 and the second lane, finding that one used as well, number 3.
    consolidatedFolder().getChildFile ("Vox consolidated.wav").replaceWithText ("taken");
    const auto a = addItem (file, 0, 0.0, 0.5);
    const auto b = addItem (file, 1, 0.0, 0.5);

    ASSERT_EQ (SessionConsolidate (*session, session->getItems()).consolidate ({ a, b }), "");

    ASSERT_EQ (session->getModel().audioItems.size(), 2u);
    EXPECT_EQ (juce::File (item (a).file).getFileName(), "Vox consolidated 2.wav");
    EXPECT_EQ (juce::File (item (b).file).getFileName(), "Vox consolidated 3.wav");
    EXPECT_EQ (item (a).lane, 0);
    EXPECT_EQ (item (b).lane, 1);

    // Nothing exists in this folder, so these two show the naming alone. A name made of nothing
    // but the suffix is kept whole, and the suffix is recognised in any case, with its number.
    const juce::File folder ("/nowhere");
    EXPECT_EQ (SessionConsolidate::chooseOutputFile (folder, juce::File ("/a/ consolidated.wav")).getFileName(),
               " consolidated consolidated.wav");
    EXPECT_EQ (SessionConsolidate::chooseOutputFile (folder, juce::File ("/a/Drum CONSOLIDATED 4.aif")).getFileName(),
               "Drum consolidated.wav");
}

TEST_F (ConsolidateTest, WhatIsRefusedChangesNothing)
{
    const auto file = source ("Keys.wav", 1, 1.0, 6);
    const auto audio = addItem (file, 0, 0.0, 0.5);
    const auto video = addItem (file, 1, 0.0, 0.5);
    item (video).video = true;
    const auto missing = addItem (mediaFolder().getChildFile ("Gone.wav"), 2, 0.0, 0.5);
    const auto items = session->getModel().audioItems;

    // Video pieces and indices outside the list are dropped, and if nothing is left the answer is
    // the same as for an empty selection. One missing file refuses the whole selection, including
    // the audio item that could have been rendered.
    const std::pair<std::vector<int>, juce::String> cases[] = {
        { {}, "Select an audio item first (pieces of video aren't consolidated)." },
        { { video, 17, -1 }, "Select an audio item first (pieces of video aren't consolidated)." },
        { { audio, missing }, "Can't consolidate: Gone.wav is missing." },
    };

    for (const auto& [selection, message] : cases)
    {
        EXPECT_EQ (SessionConsolidate (*session, session->getItems()).consolidate (selection), message);
        EXPECT_EQ (session->getModel().audioItems.size(), items.size());
        EXPECT_EQ (item (audio).file, items[(size_t) audio].file);
    }
    // The folder must not appear until the checks have passed.
    EXPECT_FALSE (consolidatedFolder().exists());
    EXPECT_FALSE (session->canUndo());
}

TEST_F (ConsolidateTest, ACancelLeavesNoFileAndTheProjectAsItWas)
{
    const auto file = source ("Choir.wav", 2, 4.0, 8);
    const auto a = addItem (file, 0, 0.0, 3.0);
    const auto b = addItem (file, 1, 0.0, 3.0);
    const auto c = addItem (file, 2, 0.0, 3.0);
    // The third item needs a de-clicked copy before its render, so a cancel has a file in the
    // cache to clear up as well.
    item (c).declick = 2;
    const auto items = session->getModel().audioItems;

    // Cancelled at once (in the first lane's render) and after three steps
    // (a later lane's render or the third lane's de-click copy).
    for (int cancelAt : { 0, 3 })
    {
        SCOPED_TRACE (cancelAt);
        SessionConsolidate probe (*session, session->getItems());
        // The step counter and the limit are static, so the counter starts again for each round
        // and the limit goes back to -1 right after the call, before it can affect anything else.
        SteppingUIBehaviour::steps = 0;

        SteppingUIBehaviour::cancelAfterSteps = cancelAt;
        EXPECT_EQ (probe.consolidate ({ a, b, c }), SessionConsolidate::cancelledMessage);
        SteppingUIBehaviour::cancelAfterSteps = -1;

        EXPECT_EQ (consolidatedFolder().findChildFiles (juce::File::findFiles, true).size(), 0);
        EXPECT_EQ (filesInCache().size(), 0);
        ASSERT_EQ (session->getModel().audioItems.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ (session->getModel().audioItems[i].file, items[i].file);
        EXPECT_FALSE (session->canUndo());
    }
}

TEST_F (ConsolidateTest, EffectsAndTheirEnvelopesAreRenderedAndBypassedOnesAreNot)
{
    // A volume effect whose envelope cuts the sound 0.25 s into the item's
    // source, on the later of two glued items; a bypassed one that would
    // silence everything.
    const auto file = source ("Strings.wav", 1, 2.0, 11);
    const auto a = addItem (file, 0, 1.0, 0.5);
    const auto b = addItem (file, 0, 2.0, 0.5, 0.0);
    auto& states = session->editModel().itemEffectStates;
    states["fxCut"] = engine::VolumeAndPanPlugin::create();
    states["fxMute"] = engine::VolumeAndPanPlugin::create();
    states["fxMute"].setProperty ("volume", 0.0f, nullptr);
    // The item names its effects by their keys in itemEffectStates, and the trailing "!" marks one
    // as bypassed.
    item (b).fx = { "fxCut", "fxMute!" };
    SessionModel::Envelope envelope;
    envelope.plugin = "fxCut";
    envelope.param = "volume";
    // The drop from 1 to 0 takes 0.1 ms, in effect a step. The item has no offset and starts 1.0 s
    // into the glued file, so the cut falls at 1.25 s there.
    envelope.points = { { 0.0, 1.0f }, { 0.25, 1.0f }, { 0.2501, 0.0f }, { 0.5, 0.0f } };
    item (b).envelopes = { envelope };

    ASSERT_EQ (SessionConsolidate (*session, session->getItems()).consolidate ({ a, b }), "");

    const auto got = readWav (consolidatedFolder().getChildFile ("Strings consolidated.wav"));
    ASSERT_EQ (got.getNumChannels(), 2) << "a mono item with an effect renders two channels";
    ASSERT_EQ (got.getNumSamples(), (int) (1.5 * rate));
    // Takes seconds in the glued file and looks at the first channel only. The windows below leave
    // out 1.24 to 1.3 s, where the volume is still moving.
    auto peak = [&] (double from, double to)
    {
        return got.getMagnitude (0, (int) (from * rate), (int) ((to - from) * rate));
    };
    EXPECT_GT (peak (0.0, 0.5), 0.1f);          // the first item, untouched
    EXPECT_EQ (peak (0.5, 1.0), 0.0f);          // the gap
    EXPECT_GT (peak (1.0, 1.24), 0.1f);         // the second item before its envelope's cut
    EXPECT_LT (peak (1.3, 1.5), 1.0e-6f);       // and after it (the volume glides for a few ms)
    // The effects are in the audio now, so leaving them on the item would apply them twice.
    EXPECT_TRUE (item (0).fx.isEmpty());
    EXPECT_TRUE (item (0).envelopes.empty());
}

TEST_F (ConsolidateTest, AFourChannelFileKeepsItsFourChannels)
{
    const auto file = source ("Room mics.wav", 4, 1.0, 12);
    const auto a = addItem (file, 0, 0.0, 0.5, 0.1);

    ASSERT_EQ (SessionConsolidate (*session, session->getItems()).consolidate ({ a }), "");

    const auto got = readWav (juce::File (item (a).file));
    const auto src = readWav (file);
    // Each channel is expected unchanged and in its own place, from frame 4800 for 24000 frames. A
    // render folded down to stereo would fail on the channel count.
    juce::AudioBuffer<float> expected (4, (int) (0.5 * rate));
    for (int ch = 0; ch < 4; ++ch)
        expected.copyFrom (ch, 0, src, ch, (int) (0.1 * rate), expected.getNumSamples());
    EXPECT_EQ (peakDifference (got, expected), 0.0f);
}

TEST_F (ConsolidateTest, TheResamplingQualityIsSetOnEveryClipWithinItsRange)
{
    const auto file = source ("Loop.wav", 1, 0.5, 13);
    auto edit = engine::Edit::createEmptyEdit (consolidateEngine());
    auto& track = *edit->getAudioTracks().getFirst();
    auto first = track.insertWaveClip ("a", file, { engine::TimeRange (0.0, 0.5), 0.0 }, false);
    auto second = track.insertWaveClip ("b", file, { engine::TimeRange (1.0, 1.5), 0.0 }, false);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Requests are limited to 0 to 3, so 7 becomes 3 and -2 becomes 0. Asking for 1 after 3 shows
    // that a lower value replaces a higher one.
    for (auto [asked, expected] : { std::pair { 3, 3 }, { 7, 3 }, { 1, 1 }, { -2, 0 } })
    {
        SessionConsolidate::setResamplingQuality (*edit, asked);
        EXPECT_EQ (first->getResamplingQuality(), expected) << asked;
        EXPECT_EQ (second->getResamplingQuality(), expected) << asked;
    }
}
