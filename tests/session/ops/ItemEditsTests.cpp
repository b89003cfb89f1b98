// Edits of single audio items: what they store, and that the rendered sound
// stays where it was (splits null against the whole item; a speed change
// moves a click to where the new speed puts it).

#include "tests/session/ops/ItemsTestSession.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTempo.h"

namespace
{
    // Compares absolute values with a strict greater-than, so a negative peak counts, the earliest
    // of several equal peaks wins, and a silent channel gives 0.
    int peakIndex (const juce::AudioBuffer<float>& b, int channel)
    {
        int best = 0;
        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
                best = i;
        return best;
    }
}

TEST_F (ItemsTest, ASplitItemSoundsAsTheWholeOneDid)
{
    // The 20 ms are shared by both sides of the cut: each part reaches 10 ms past it, which is the
    // d of 0.01 s below.
    settings["edit.splitCrossfadeMs"] = 20;
    settings["edit.crossfadeShape"] = 1;
    const auto source = makeNoise (1.0, 3);

    for (const bool crossfade : { false, true })
    {
        SCOPED_TRACE (crossfade ? "with crossfade" : "without crossfade");
        auto whole = newItemsSession();
        const auto file = writeWav ("noise", source);
        // The item covers 0.1 to 0.7 s of the timeline and 0.2 to 0.8 s of the 1 s file, so the
        // 0.8 s render also takes in the silence before and after it.
        addItem (*whole, file, 0, 0.1, [] (Item& i) { i.offset = 0.2; i.length = 0.6; });
        const auto before = render (*whole, 0.8);

        auto s = newItemsSession();
        addItem (*s, file, 0, 0.1, [] (Item& i) { i.offset = 0.2; i.length = 0.6; });
        // The cut is given in timeline seconds. It lies 0.4 - 0.1 = 0.3 s into the item, so the
        // second part reads the file from 0.2 + 0.3 = 0.5 s; with a crossfade the values become
        // 0.31 long, start 0.39 and offset 0.49.
        s->getItems().getEdits().splitItem (0, 0.4, crossfade);
        ASSERT_EQ (s->getModel().audioItems.size(), 2u);
        // These references are taken after the split because adding an item can move the ones
        // already stored.
        const auto& first = s->getModel().audioItems[0];
        const auto& second = s->getModel().audioItems[1];
        const double d = crossfade ? 0.01 : 0.0;
        EXPECT_NEAR (first.length, 0.3 + d, 1.0e-12);
        EXPECT_NEAR (second.start, 0.4 - d, 1.0e-12);
        EXPECT_NEAR (second.offset, 0.5 - d, 1.0e-12);
        EXPECT_EQ (trackOf (*s, 0).getNumClips(), 2);

        const auto after = render (*s, 0.8);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A linear crossfade of the same signal sums to it exactly, up to
            // rounding of the two gains.
            EXPECT_LT (nullDepthDb (after, ch, channelOf (before, ch), 0, before.getNumSamples()), crossfade ? -100.0 : -140.0);
            // Noise matches itself at one lag only, so a shift by even a single sample would show
            // here as a lag other than 0.
            EXPECT_EQ (correlationPeakLag (channelOf (before, ch), channelOf (after, ch), 64), 0);
        }
    }
}

TEST_F (ItemsTest, SplitStoresWhatItsDefinitionGives)
{
    auto s = newItemsSession();
    const auto file = writeWav ("noise", makeNoise (1.0));
    addItem (*s, file, 0, 0.0);
    auto& model = s->editModel();
    auto& edits = s->getItems().getEdits();

    // Sets up each case anew on the same item by writing straight to the model. No clips are
    // rebuilt or rendered, so only stored numbers matter, and lengths of 10 s are fine on a 1 s
    // file.
    auto reset = [&] (double start, double length, double offset, bool loop)
    {
        // Drops the second part left by the case before, so that item 0 is the only one and the
        // size checks start from 1.
        model.audioItems.resize (1);
        auto& i = model.audioItems[0];
        i.start = start; i.length = length; i.offset = offset; i.loop = loop; i.speed = 1.0;
        i.fadeIn = 0.5; i.fadeOut = 0.5; i.snapOffset = 0.25;
    };

    settings["edit.splitCrossfadeMs"] = 20;
    reset (0.0, 10.0, 2.0, false);
    edits.splitItem (0, 4.0, true);
    ASSERT_EQ (model.audioItems.size(), 2u);
    // Half of 20 ms is added on each side of 4.0: the first part ends at 4.01, the second starts
    // at 3.99 and reads from 2.0 + 3.99 = 5.99. The end of the whole stays at 10.0.
    EXPECT_NEAR (model.audioItems[0].length, 4.01, 1.0e-9);
    // The fades that would fall on the cut are cleared, while the second part keeps the fade-out
    // at the old end. The snap offset counts from the item's start, so it stays with the first
    // part.
    EXPECT_EQ (model.audioItems[0].fadeOut, 0.0);
    EXPECT_EQ (model.audioItems[0].snapOffset, 0.25);
    EXPECT_NEAR (model.audioItems[1].start, 3.99, 1.0e-9);
    EXPECT_NEAR (model.audioItems[1].offset, 5.99, 1.0e-9);
    EXPECT_NEAR (model.audioItems[1].end(), 10.0, 1.0e-9);
    EXPECT_EQ (model.audioItems[1].fadeIn, 0.0);
    EXPECT_EQ (model.audioItems[1].snapOffset, 0.0);
    EXPECT_EQ (model.audioItems[1].fadeOut, 0.5);

    // Half of 2000 ms would be 1 s; the limit makes it 0.25 s, hence a start of 4.0 - 0.25 = 3.75.
    settings["edit.splitCrossfadeMs"] = 2000;
    reset (0.0, 10.0, 0.0, false);
    edits.splitItem (0, 4.0, true);
    EXPECT_NEAR (model.audioItems[1].start, 3.75, 1.0e-9) << "half overlap at most 0.25 s";

    reset (0.0, 10.0, 0.0, false);
    // A refused split leaves the item alone, so the three calls can share one reset. The first two
    // cut 5 ms from an edge; the third names an item that does not exist.
    edits.splitItem (0, 0.005, false);
    EXPECT_EQ (model.audioItems.size(), 1u) << "too near the start";
    edits.splitItem (0, 9.995, false);
    EXPECT_EQ (model.audioItems.size(), 1u) << "too near the end";
    edits.splitItem (7, 4.0, false);
    EXPECT_EQ (model.audioItems.size(), 1u);

    // A looped item's second part starts inside the (1 s) file.
    reset (0.0, 3.0, 0.8, true);
    // Without wrapping, the offset would be 0.8 + 0.5 = 1.3 s, past the end of the file; one file
    // length less gives 0.3.
    edits.splitItem (0, 0.5, false);
    ASSERT_EQ (model.audioItems.size(), 2u);
    EXPECT_NEAR (model.audioItems[1].offset, 0.3, 1.0e-9);
}

TEST_F (ItemsTest, ASpeedChangeKeepsTheItemsStartAndMovesItsSoundByTheSpeed)
{
    // A click (a Hann-shaped pulse, so that any interpolation keeps its top)
    // centred at 0.5 s of the file: at speed 1 it sounds 0.3 s after the
    // item's start (its offset is 0.2 s); at speed 2, 0.15 s after.
    juce::AudioBuffer<float> click (2, 48000);
    click.clear();
    // The pulse is 65 samples wide with its top of 0.9 at sample 24000. Dividing by 33 puts the
    // zeros just outside it, at -33 and 33.
    for (int k = -32; k <= 32; ++k)
        for (int ch = 0; ch < 2; ++ch)
            click.setSample (ch, 24000 + k, 0.9f * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * k / 33.0)));
    const auto file = writeWav ("click", click);

    struct Case { double speed; int expected; };
    // Expected peaks in samples at 48 kHz: the item starts at 0.1 s = 4800, and the click follows
    // after 0.3 s = 14400 divided by the speed.
    for (const auto& c : { Case { 1.0, 4800 + 14400 }, Case { 2.0, 4800 + 7200 }, Case { 0.5, 4800 + 28800 } })
    {
        SCOPED_TRACE ("speed " + juce::String (c.speed).toStdString());
        auto s = newItemsSession();
        // The click sits in the middle of the item, after the fade-in (first sixth) and before the
        // fade-out (last third). As the fades scale with the length, it keeps full gain at each
        // speed.
        addItem (*s, file, 0, 0.1, [] (Item& i) { i.offset = 0.2; i.length = 0.6; i.fadeIn = 0.1; i.fadeOut = 0.2; });
        s->getItems().getEdits().setItemSpeed (0, c.speed);
        const auto& item = s->getModel().audioItems[0];
        EXPECT_NEAR (item.length, 0.6 / c.speed, 1.0e-12);
        EXPECT_NEAR (item.fadeIn, 0.1 / c.speed, 1.0e-12);
        EXPECT_NEAR (item.fadeOut, 0.2 / c.speed, 1.0e-12);
        // The offset is counted in seconds of the file, not of the timeline, so the speed must not
        // touch it.
        EXPECT_EQ (item.offset, 0.2);

        // At speed 0.5 the item is 1.2 s long and ends at 1.3 s, so 1.6 s holds the longest case.
        const auto out = render (*s, 1.6);
        EXPECT_NEAR (peakIndex (out, 0), c.expected, 2);
        EXPECT_NEAR (peakIndex (out, 1), c.expected, 2);
    }

    auto s = newItemsSession();
    addItem (*s, file, 0, 0.0);
    auto& edits = s->getItems().getEdits();
    // Speeds outside 0.25 to 4 are limited to the nearer bound rather than refused.
    edits.setItemSpeed (0, 10.0);
    EXPECT_EQ (s->getModel().audioItems[0].speed, 4.0);
    edits.setItemSpeed (0, 0.1);
    EXPECT_EQ (s->getModel().audioItems[0].speed, 0.25);
}

TEST_F (ItemsTest, ReplacingTheFileOfASharedItemGivesItAChannelOfItsOwn)
{
    auto s = newItemsSession();
    const auto first = writeWav ("first", makeTones (1.0));
    juce::AudioBuffer<float> three (2, 3 * 48000);
    three.clear();
    const auto other = writeWav ("other", three);
    // The offset of 5 s lies past the end of both files on purpose, so that the replacement has to
    // pull it back.
    addItem (*s, first, 0, 0.0, [] (Item& i) { i.offset = 5.0; i.length = 0.5; });
    // The copy refers to the same audio channel, which is what makes the channel shared.
    s->editModel().audioItems.push_back (s->editModel().audioItems[0]);
    s->editModel().audioItems[1].start = 2.0;

    auto& edits = s->getItems().getEdits();
    // Errors come back as text and an empty string means success. Both failures are tried before
    // the real replacement.
    EXPECT_EQ (edits.replaceItemFile (9, other), "No such audio item");
    const auto text = scratch.getFile().getChildFile ("text.wav");
    // The extension is that of an audio file, so the refusal has to come from the content.
    ASSERT_TRUE (text.replaceWithText ("no audio"));
    EXPECT_EQ (edits.replaceItemFile (0, text), "Can't read text.wav");

    const auto oldName = s->getModel().audioChannels[0].name;
    EXPECT_EQ (edits.replaceItemFile (0, other), "");
    const auto& item = s->getModel().audioItems[0];
    // Item 0 moves to a new channel, while its copy stays on channel 0 with the old name and its
    // own clip.
    EXPECT_EQ (item.channel, 1);
    EXPECT_FALSE (s->canUndo()) << "a new channel clears the history";
    EXPECT_EQ (s->getModel().audioChannels[1].name, "other");
    EXPECT_EQ (trackOf (*s, 1).getName(), "other");
    EXPECT_EQ (s->getModel().audioChannels[0].name, oldName);
    // The new file is 3 s long, so the offset is held 0.01 s before its end, and at most those
    // 0.01 s remain as length.
    EXPECT_NEAR (item.offset, 2.99, 1.0e-9);
    EXPECT_LE (item.length, 0.01 + 1.0e-9);
    EXPECT_EQ (trackOf (*s, 1).getNumClips(), 1);
    EXPECT_EQ (trackOf (*s, 0).getNumClips(), 1);
}

TEST_F (ItemsTest, MakeUniqueChooseTakeAndChannelModeChangeWhatTheySay)
{
    auto s = newItemsSession();
    const auto source = makeTones (1.0);
    const auto file = writeWav ("tones", source);
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 0.5; });
    auto& model = s->editModel();
    // Together with the first item this gives spans of 0 to 0.5, 0.1 to 0.6, 0.2 to 0.7 and 0.7 to
    // 1.2 s. The last only touches the third, which does not count as overlapping.
    for (double start : { 0.1, 0.2, 0.7 })
    {
        auto copy = model.audioItems[0];
        copy.start = start;
        copy.muted = start > 0.5;
        model.audioItems.push_back (copy);
    }
    // The copies were put straight into the model, so their clips have to be built before the
    // edits and the render.
    s->getItems().rebuildAllAudioItems();
    auto& edits = s->getItems().getEdits();

    EXPECT_EQ (edits.makeItemUnique (-1), -1);
    const int unique = edits.makeItemUnique (1);
    EXPECT_EQ (unique, 1);
    EXPECT_EQ (model.audioChannels[1].name, model.audioChannels[0].name + " (unique)");
    EXPECT_EQ (edits.makeItemUnique (1), 1) << "alone on its channel now";

    edits.chooseTake (2);
    EXPECT_TRUE (model.audioItems[0].muted);
    EXPECT_TRUE (model.audioItems[1].muted);
    EXPECT_FALSE (model.audioItems[2].muted);
    EXPECT_TRUE (model.audioItems[3].muted) << "does not overlap: keeps its state";

    // Only the chosen take sounds; in "Reverse stereo" its sides swap.
    edits.setItemChannelMode (2, 1);
    EXPECT_EQ (model.audioItems[2].channelMode, 1);
    const auto out = render (*s, 0.7);
    // The reference is silent but for the chosen take: 24000 samples from 0.2 s = 9600, with the
    // source's channels exchanged. The zeros before it also prove that the muted takes stay
    // silent.
    std::vector<double> left ((size_t) out.getNumSamples(), 0.0), right = left;
    for (int t = 9600; t < 9600 + 24000; ++t)
    {
        left[(size_t) t] = source.getSample (1, t - 9600);
        right[(size_t) t] = source.getSample (0, t - 9600);
    }
    EXPECT_LT (nullDepthDb (out, 0, left, 0, out.getNumSamples()), -120.0);
    EXPECT_LT (nullDepthDb (out, 1, right, 0, out.getNumSamples()), -120.0);

    // The tempo is set first because the item takes over the tempo in force when following is
    // switched on; switching it off sets the stored tempo back to 0.
    s->getTempo().setTempo (90.0);
    edits.setItemFollowTempo (2, true);
    EXPECT_TRUE (model.audioItems[2].followTempo);
    EXPECT_NEAR (model.audioItems[2].tempoBpm, 90.0, 1.0e-9);
    bool stretched = false;
    // Several items share this track, so the clip is found by its start of 0.2 s. If none matches,
    // the flag stays false and the test fails.
    for (auto* clip : trackOf (*s, 0).getClips())
        if (auto* audio = dynamic_cast<engine::AudioClipBase*> (clip); audio != nullptr && std::abs (audio->getPosition().getStart() - 0.2) < 1.0e-9)
            stretched = audio->getTimeStretchMode() == 15;
    EXPECT_TRUE (stretched);
    edits.setItemFollowTempo (2, false);
    EXPECT_EQ (model.audioItems[2].tempoBpm, 0.0);
}


TEST_F (ItemsTest, TracksNamedAfterFilesThatLookLikeMadeTracksKeepTheirClips)
{
    // Audio channels and their tracks are named after files; the routing
    // knows the tracks it made by a mark, not by such names.
    auto s = newItemsSession();
    const auto source = makeTones (0.5);
    const auto route = writeWav ("Tolva route 1", source);
    const auto monitor = writeWav ("Tolva monitor", source);
    addItem (*s, route, 0, 0.0, [] (Item& i) { i.length = 0.4; });
    // Muted, so that the render below holds the first item alone; its clip still exists and is
    // counted.
    addItem (*s, route, 1, 0.0, [] (Item& i) { i.length = 0.4; i.muted = true; });
    // This item is alone on its channel, so the channel is renamed in place and the number of
    // channels stays 2.
    ASSERT_EQ (s->getItems().getEdits().replaceItemFile (1, monitor), "");
    EXPECT_EQ (trackOf (*s, 1).getName(), "Tolva monitor");

    // Both rebuilds run once the misleading names are in place, as this is when a track taken for
    // a routing track would lose its clips.
    s->getRouting().rebuildRouting();
    s->getRouting().rebuildMonitorRouting();
    auto& tracks = s->editModel().audioChannels;
    ASSERT_EQ (tracks.size(), 2u);
    const auto all = s->getEdit().getAudioTracks();
    for (const auto& a : tracks)
    {
        EXPECT_TRUE (all.contains (a.track));
        EXPECT_EQ (a.track->getNumClips(), 1);
    }
    const auto out = render (*s, 0.4);
    EXPECT_LT (nullDepthDb (out, 0, channelOf (source, 0), 0, 19200 - 1), -120.0);
}
