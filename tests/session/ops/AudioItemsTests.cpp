// Audio items played on their audio channels: rendered and measured against
// references written from the definitions of fades, gains, channel modes and
// the item filter, and the rebuild's reuse of clips counted.

#include "tests/session/ops/ItemsTestSession.h"

#include "session/media/DerivedFiles.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItems.h"

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    /** One second-order section of the bilinear transform (prewarped at f). */
    struct Biquad
    {
        // z1 and z2 carry the filter's memory from one sample to the next, so a section must see
        // its samples in order and cannot be shared between signals.
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;

        static Biquad make (bool highPass, double f, double q, double fs)
        {
            const double w = 2.0 * pi * f / fs, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
            const double a0 = 1.0 + alpha;
            Biquad s {};
            // The high-pass coefficients sum to zero, which blocks a constant signal. The low-pass
            // ones sum to 2 - 2c, the same as the denominator, so a constant passes at unity gain.
            if (highPass) { s.b0 = (1.0 + c) / 2.0; s.b1 = -(1.0 + c); s.b2 = (1.0 + c) / 2.0; }
            else          { s.b0 = (1.0 - c) / 2.0; s.b1 = 1.0 - c;    s.b2 = (1.0 - c) / 2.0; }
            s.b0 /= a0; s.b1 /= a0; s.b2 /= a0;
            s.a1 = -2.0 * c / a0;
            s.a2 = (1.0 - alpha) / a0;
            return s;
        }

        double operator() (double x)
        {
            const double y = b0 * x + z1;
            // z1 has to be updated first because it needs z2 from the previous sample; the next
            // line overwrites it.
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    double fadeCurve (double p, int shape)
    {
        // The clamp holds positions outside the fade at its ends. Halfway through, shape 2 gives
        // 0.707, shape 3 gives 0.293, and shape 4 and the linear default give 0.5.
        p = juce::jlimit (0.0, 1.0, p);
        switch (shape)
        {
            case 2: return std::sin (p * pi / 2.0);
            case 3: return 1.0 - std::cos (p * pi / 2.0);
            case 4: return 0.5 - 0.5 * std::cos (p * pi);
            default: return p;
        }
    }

    /** The gain of an item's fades at a timeline sample (clip from s0 to s1). */
    double fadeGain (juce::int64 t, juce::int64 s0, juce::int64 s1, double fadeIn, int inShape, double fadeOut, int outShape)
    {
        // Fade times are in seconds and are turned into samples here. Where the two fades overlap,
        // their gains multiply.
        double g = 1.0;
        const double fi = fadeIn * ItemsTest::rate, fo = fadeOut * ItemsTest::rate;
        // The test for a positive length also keeps a zero fade from dividing by zero. The first
        // sample, t = s0, has position 0 and is silent.
        if (fi > 0.0 && (double) (t - s0) / fi < 1.0)
            g *= fadeCurve ((double) (t - s0) / fi, inShape);
        // The position is measured back from s1, which is one past the last sample. With a 0.1 s
        // fade (4800 samples) ending at 28800, sample 26400 is at 2400 / 4800 = 0.5.
        if (fo > 0.0 && (double) (s1 - t) / fo < 1.0)
            g *= fadeCurve ((double) (s1 - t) / fo, outShape);
        return g;
    }

    double db (double d) { return std::pow (10.0, d / 20.0); }
}

//==============================================================================
TEST_F (ItemsTest, AnItemPlaysItsFileWhereItLiesAndNothingElse)
{
    auto s = newItemsSession();
    const auto source = makeTones (1.0);
    const auto file = writeWav ("tones", source);
    addItem (*s, file, 0, 0.1, [] (Item& i) { i.offset = 0.2; i.length = 0.5; });

    const auto out = render (*s, 0.8);
    ASSERT_EQ (out.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> reference ((size_t) out.getNumSamples(), 0.0);
        // At 48000 samples per second the item covers 0.1 to 0.6 s, samples 4800 to 28799, and its
        // offset of 0.2 s starts the file at sample 9600.
        for (int t = 4800; t < 28800; ++t)
            reference[(size_t) t] = source.getSample (ch, 9600 + t - 4800);
        // The whole render is compared, so any sound before or after the item also fails the test.
        EXPECT_LT (nullDepthDb (out, ch, reference, 0, out.getNumSamples()), -120.0) << "channel " << ch;
    }
}

TEST_F (ItemsTest, FadesGainChannelModeAndFilterNullAgainstTheirDefinitions)
{
    auto s = newItemsSession();
    const auto source = makeTones (1.0);
    const auto file = writeWav ("tones", source);

    // sourceChannel is the file channel that the mode should send to both outputs; -1 stands for
    // the average of the two.
    struct Case { int mode; int sourceChannel; };
    for (const auto& c : { Case { 4, 1 }, Case { 3, 0 }, Case { 2, -1 } })
    {
        SCOPED_TRACE ("channel mode " + juce::String (c.mode).toStdString());
        auto session = newItemsSession();
        addItem (*session, file, 0, 0.1, [&] (Item& i)
        {
            i.offset = 0.2; i.length = 0.5;
            i.fadeIn = 0.05; i.fadeInType = 2;
            i.fadeOut = 0.1; i.fadeOutType = 4;
            // These two add up to -6 dB and act as the clip gain, while knobGain is applied
            // separately. The reference uses db (-6.0) and db (3.0) for them.
            i.edgeVolume = -4.0f; i.waveVolume = -2.0f;
            i.channelMode = c.mode;
            i.lowCut = 100.0f; i.highCut = 2000.0f;
            i.knobGain = 3.0f;
        });

        const auto out = render (*session, 0.7);
        ASSERT_EQ (out.getNumChannels(), 2);

        // Fades and the clip gain on the file, then the channel mode, the
        // gain after the effects, and the 24 dB/octave cuts.
        std::vector<double> reference ((size_t) out.getNumSamples(), 0.0);
        // Two second-order sections with different Q values make one fourth-order Butterworth cut.
        // They are created inside the loop over the cases so that each render is compared with
        // filters starting from silence.
        Biquad sections[] = { Biquad::make (true, 100.0, TolvaItemFilterPlugin::butterworthQ1, rate),
                              Biquad::make (true, 100.0, TolvaItemFilterPlugin::butterworthQ2, rate),
                              Biquad::make (false, 2000.0, TolvaItemFilterPlugin::butterworthQ1, rate),
                              Biquad::make (false, 2000.0, TolvaItemFilterPlugin::butterworthQ2, rate) };
        // The loop covers the whole render, not just the item, because the filters keep ringing
        // after sample 28800 and that tail has to match as well.
        for (int t = 0; t < out.getNumSamples(); ++t)
        {
            double x = 0.0;
            if (t >= 4800 && t < 28800)
            {
                const int src = 9600 + t - 4800;
                const double picked = c.sourceChannel >= 0 ? source.getSample (c.sourceChannel, src)
                                                            : 0.5 * (source.getSample (0, src) + source.getSample (1, src));
                x = picked * db (-6.0) * db (3.0) * fadeGain (t, 4800, 28800, 0.05, 2, 0.1, 4);
            }
            for (auto& section : sections)
                x = section (x);
            reference[(size_t) t] = x;
        }

        // The filter runs in single precision: with its 100 Hz poles near the
        // unit circle that leaves a residue near -83 dB against the double
        // reference (a wrong corner, order or gain leaves -40 dB or more).
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (nullDepthDb (out, ch, reference, 0, out.getNumSamples()), -78.0) << "channel " << ch;
    }
}

TEST_F (ItemsTest, OverlappingItemsOfOneLaneCrossfadeWithTheCrossfadeShape)
{
    // This has to be set before the items are added, since their clips are built with the
    // crossfade shape in force at that moment.
    settings["edit.crossfadeShape"] = 3;
    auto s = newItemsSession();
    const auto a = makeNoise (1.0, 1), b = makeTones (1.0);
    const auto fileA = writeWav ("a", a), fileB = writeWav ("b", b);

    // Two items on lane 0, each on its own audio channel: the crossfade runs
    // across the channels.
    addItem (*s, fileA, 0, 0.0, [] (Item& i) { i.length = 0.6; });
    // It starts at 0.4 s while the first item runs to 0.6 s, so they overlap by 0.2 s. Its own
    // fade-out is clear of the overlap and keeps its length and shape.
    addItem (*s, fileB, 0, 0.4, [] (Item& i) { i.length = 0.6; i.fadeOut = 0.05; i.fadeOutType = 2; });

    const auto fades = s->getModel().computeItemFades();
    // Each pair holds an item's fade-in and fade-out in seconds. The overlap becomes the first
    // item's fade-out and the second item's fade-in.
    EXPECT_NEAR (fades[0].second, 0.2, 1.0e-9);
    EXPECT_NEAR (fades[1].first, 0.2, 1.0e-9);

    // Rebuilding the first channel alone rebuilds the second as well.
    const int before = s->getItems().getAudio().getRebuildCount (1);
    s->getItems().getAudio().rebuildAudioChannel (0);
    // An item's fades depend on its neighbours in the lane, wherever they play, so a channel left
    // alone would keep a fade computed from outdated items.
    EXPECT_EQ (s->getItems().getAudio().getRebuildCount (1), before + 1);

    const auto out = render (*s, 1.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> reference ((size_t) out.getNumSamples(), 0.0);
        for (int t = 0; t < out.getNumSamples(); ++t)
        {
            double x = 0.0;
            // Between samples 19200 and 28800 both items contribute. Shape 3 gives each a gain of
            // about 0.293 at the midpoint, so this crossfade dips there.
            if (t < 28800)
                x += a.getSample (ch, t) * fadeGain (t, 0, 28800, 0.0, 1, 0.2, 3);
            if (t >= 19200 && t < 48000)
                x += b.getSample (ch, t - 19200) * fadeGain (t, 19200, 48000, 0.2, 3, 0.05, 2);
            reference[(size_t) t] = x;
        }
        EXPECT_LT (nullDepthDb (out, ch, reference, 0, out.getNumSamples()), -110.0) << "channel " << ch;
    }
}

//==============================================================================
TEST_F (ItemsTest, AnEditOfOneItemReplacesOnlyItsClip)
{
    auto s = newItemsSession();
    const auto file = writeWav ("tones", makeTones (0.5));
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 0.2; });
    auto& model = s->editModel();
    for (int k = 1; k < 10; ++k)
    {
        auto copy = model.audioItems[0];
        // Items of 0.2 s placed every 0.3 s never overlap. No crossfade ties them together, so
        // editing one cannot change its neighbours' clips.
        copy.start = 0.3 * k;
        model.audioItems.push_back (copy);
    }
    auto& audio = s->getItems().getAudio();
    audio.rebuildAudioChannel (0);
    auto& track = trackOf (*s, 0);
    ASSERT_EQ (track.getNumClips(), 10);
    // Holding references keeps the old clips alive. Otherwise a new clip might be allocated at a
    // freed address and be mistaken for a reused one.
    const juce::ReferenceCountedArray<engine::Clip> before (track.getClips());

    const int made = audio.getClipsMade();
    // The model is edited directly, so nothing reaches the track until the rebuild on the next
    // line.
    model.audioItems[4].edgeVolume = -3.0f;
    audio.rebuildAudioChannel (0);

    EXPECT_EQ (audio.getClipsMade(), made + 1);
    ASSERT_EQ (track.getNumClips(), 10);
    int same = 0;
    for (auto* clip : track.getClips())
        same += before.contains (clip) ? 1 : 0;
    EXPECT_EQ (same, 9);
}

TEST_F (ItemsTest, IdenticalItemsGetAClipEachAndPatternModeMutesThroughReuse)
{
    auto s = newItemsSession();
    const auto file = writeWav ("tones", makeTones (0.5));
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 0.2; });
    // The copy matches the original in every field, so the two items cannot be told apart by their
    // contents. Reuse must still hand out one clip per item.
    s->editModel().audioItems.push_back (s->editModel().audioItems[0]);
    auto& audio = s->getItems().getAudio();
    audio.rebuildAudioChannel (0);
    auto& track = trackOf (*s, 0);
    ASSERT_EQ (track.getNumClips(), 2);
    EXPECT_NE (track.getClip (0), track.getClip (1));

    const int made = audio.getClipsMade();
    s->getPlayback().playMode = PlayMode::pattern;
    audio.rebuildAudioChannel (0);
    // Switching to pattern mode mutes the existing clips and makes no new ones, so switching back
    // is just as cheap.
    EXPECT_EQ (audio.getClipsMade(), made);
    for (auto* clip : track.getClips())
        EXPECT_TRUE (clip->isMuted());

    s->getPlayback().playMode = PlayMode::arrangement;
    audio.rebuildAudioChannel (0);
    EXPECT_EQ (audio.getClipsMade(), made);
    for (auto* clip : track.getClips())
        EXPECT_FALSE (clip->isMuted());
}

TEST_F (ItemsTest, TheItemFilterIsAddedOnlyWhenSomethingAsksForIt)
{
    const auto stereo = writeWav ("stereo", makeTones (0.5));
    // The samples do not matter here; the file exists to have four channels.
    juce::AudioBuffer<float> four (4, 24000);
    four.clear();
    const auto quad = writeWav ("quad", four);

    struct Case
    {
        const char* what;
        juce::File file;
        std::function<void (Item&)> setUp;
        int filters;            // item filters on the clip
        float extraGain;        // of the first, when there is one
        int mode;
        float clipGain;
    };
    // The 30 dB case shows the split: the clip itself takes 24 dB and the filter the remaining 6.
    // Mode 202 needs a third channel, so on a stereo file it changes nothing and needs no filter.
    // A knob at -0.0005 dB is treated as zero, while -0.002 dB is not.
    const Case cases[] = {
        { "plain", stereo, [] (Item&) {}, 0, 0.0f, 0, 0.0f },
        { "30 dB", stereo, [] (Item& i) { i.edgeVolume = 20.0f; i.waveVolume = 10.0f; }, 1, 6.0f, 0, 24.0f },
        { "mode 202 on two channels", stereo, [] (Item& i) { i.channelMode = 202; }, 0, 0.0f, 0, 0.0f },
        { "mode 202 on four channels", quad, [] (Item& i) { i.channelMode = 202; }, 1, 0.0f, 202, 0.0f },
        { "knob -0.0005 dB", stereo, [] (Item& i) { i.knobGain = -0.0005f; }, 0, 0.0f, 0, 0.0f },
        { "knob -0.002 dB", stereo, [] (Item& i) { i.knobGain = -0.002f; }, 1, -0.002f, 0, 0.0f },
        { "inverted", stereo, [] (Item& i) { i.invertPhase = true; }, 1, 0.0f, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = newItemsSession();
        addItem (*s, c.file, 0, 0.0, c.setUp);
        auto& track = trackOf (*s, 0);
        ASSERT_EQ (track.getNumClips(), 1);
        auto* clip = dynamic_cast<engine::AudioClipBase*> (track.getClip (0));
        ASSERT_NE (clip, nullptr);
        EXPECT_FLOAT_EQ (clip->getGainDB(), c.clipGain);

        std::vector<TolvaItemFilterPlugin*> filters;
        // Other plugins on the clip are passed over, so the count concerns item filters alone.
        for (auto* p : clip->pluginList)
            if (auto* f = dynamic_cast<TolvaItemFilterPlugin*> (p))
                filters.push_back (f);
        ASSERT_EQ ((int) filters.size(), c.filters);
        if (! filters.empty())
        {
            EXPECT_FLOAT_EQ (filters[0]->extraGain.get(), c.extraGain);
            EXPECT_EQ (filters[0]->channelMode.get(), c.mode);
        }
    }
}

TEST_F (ItemsTest, ASavedProjectKeepsEveryClipOnItsFirstRebuild)
{
    auto s = newItemsSession();
    const auto file = writeWav ("tones", makeTones (0.5));
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 0.2; i.fadeIn = 0.01; });
    addItem (*s, file, 1, 0.3, [] (Item& i) { i.length = 0.1; i.lowCut = 80.0f; });
    const auto project = scratch.getFile().getChildFile ("kept.tlv");
    // Saving returns an error text, and an empty one means success.
    ASSERT_TRUE (s->getDocument().saveToFile (project).isEmpty());

    auto opened = std::make_unique<Session> (getItemsEngine(), project);
    ASSERT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    auto& audio = opened->getItems().getAudio();
    const int made = audio.getClipsMade();
    // The clips come back from the saved project itself. The full rebuild that follows must
    // recognise them as matching their items, or every opening would replace them all.
    EXPECT_EQ (made, 0) << "opening made clips again";
    opened->getItems().rebuildAllAudioItems();
    EXPECT_EQ (audio.getClipsMade(), made);
    EXPECT_EQ (trackOf (*opened, 0).getNumClips(), 1);
    EXPECT_EQ (trackOf (*opened, 1).getNumClips(), 1);
}

//==============================================================================
TEST_F (ItemsTest, UndoRebuildsOnlyTheChannelWhoseItemsChanged)
{
    auto s = newItemsSession();
    const auto file = writeWav ("tones", makeTones (0.5));
    for (int lane = 0; lane < 3; ++lane)
        addItem (*s, file, lane, 0.0, [] (Item& i) { i.length = 0.3; });

    auto& audio = s->getItems().getAudio();
    // The snapshot has to be taken before the edit, because it is the state that undo returns to.
    s->takeUndoSnapshot ({});
    s->editModel().audioItems[1].edgeVolume = -6.0f;
    audio.rebuildAudioChannel (1);

    // The counts are read after the edit's own rebuild, so any difference below comes from undo
    // alone.
    const int counts[] = { audio.getRebuildCount (0), audio.getRebuildCount (1), audio.getRebuildCount (2) };
    auto* untouched = trackOf (*s, 2).getClip (0);
    ASSERT_TRUE (s->undo());

    EXPECT_EQ (s->getLastRebuiltAudioChannels(), std::set<int> ({ 1 }));
    EXPECT_EQ (audio.getRebuildCount (0), counts[0]);
    EXPECT_EQ (audio.getRebuildCount (1), counts[1] + 1);
    EXPECT_EQ (audio.getRebuildCount (2), counts[2]);
    // The same pointer shows that the clip was left in place; an equal but rebuilt clip would fail
    // here.
    EXPECT_EQ (trackOf (*s, 2).getClip (0), untouched);
    auto* clip = dynamic_cast<engine::AudioClipBase*> (trackOf (*s, 1).getClip (0));
    ASSERT_NE (clip, nullptr);
    EXPECT_FLOAT_EQ (clip->getGainDB(), 0.0f);
}

//==============================================================================
TEST_F (ItemsTest, AnUnreadableFileThatIsThenWrittenBecomesPlayable)
{
    auto s = newItemsSession();
    auto& audio = s->getItems().getAudio();
    const auto file = scratch.getFile().getChildFile ("late.wav");
    ASSERT_TRUE (file.replaceWithText ("not audio yet"));
    // The file exists but holds no audio, so no item is added and the index is -1.
    EXPECT_EQ (audio.addAudioItem (file, 0, 0.0), -1);

    const auto source = makeTones (0.5);
    ASSERT_EQ (writeWav ("late", source), file);
    // The path is the same as in the failed attempt, so that failure must not be remembered once
    // the file has changed.
    const int index = audio.addAudioItem (file, 0, 0.0);
    ASSERT_GE (index, 0);
    const auto out = render (*s, 0.4);
    EXPECT_LT (nullDepthDb (out, 0, channelOf (source, 0), 0, 19200), -120.0);
}

TEST_F (ItemsTest, AMissingItemFilePlaysFromTheRebuildAfterItIsWritten)
{
    auto s = newItemsSession();
    const auto present = writeWav ("present", makeTones (0.5));
    // Starting from a readable file gives the item its audio channel and track. The path is
    // swapped afterwards in the model, which leaves an item whose file is missing.
    addItem (*s, present, 0, 0.0);
    const auto file = scratch.getFile().getChildFile ("missing.wav");
    s->editModel().audioItems[0].file = file.getFullPathName();
    s->editModel().audioItems[0].length = 0.3;

    auto& audio = s->getItems().getAudio();
    audio.rebuildAudioChannel (0);
    EXPECT_EQ (trackOf (*s, 0).getNumClips(), 0);
    // The item stays in the model without a clip and its path is reported. Once the file is there,
    // the next rebuild makes the clip and drops the path from the list.
    EXPECT_EQ (audio.getMissingItemFiles().count (file.getFullPathName()), 1u);

    const auto source = makeNoise (0.5);
    ASSERT_EQ (writeWav ("missing", source), file);
    audio.rebuildAudioChannel (0);
    EXPECT_EQ (trackOf (*s, 0).getNumClips(), 1);
    EXPECT_EQ (audio.getMissingItemFiles().count (file.getFullPathName()), 0u);
    const auto out = render (*s, 0.3);
    EXPECT_LT (nullDepthDb (out, 1, channelOf (source, 1), 0, 14400), -120.0);
}

//==============================================================================
TEST_F (ItemsTest, HelpersAnswerFromTheirTables)
{
    using A = SessionAudioItems;
    EXPECT_EQ (A::getChannelModeName (0), "Normal");
    EXPECT_EQ (A::getChannelModeName (2), "Mono (mix L+R)");
    // Modes from 101 pick one channel and modes from 201 a pair starting at that channel: 107 is
    // channel 7 and 203 is channels 3 and 4. 200 names no channel and falls back to "Normal".
    EXPECT_EQ (A::getChannelModeName (107), "Mono (channel 7)");
    EXPECT_EQ (A::getChannelModeName (203), "Stereo (3/4)");
    EXPECT_EQ (A::getChannelModeName (200), "Normal");
    // The outer list has one entry per output and the inner list the zero-based file channels
    // mixed into it. Pair 2/3 does not fit a two-channel file, so the channels go straight
    // through; with four channels it gives 1 and 2.
    EXPECT_EQ (A::getChannelModeSources (202, 2), (std::vector<std::vector<int>> { { 0 }, { 1 } }));
    EXPECT_EQ (A::getChannelModeSources (202, 4), (std::vector<std::vector<int>> { { 1 }, { 2 } }));
    EXPECT_EQ (A::getChannelModeSources (1, 2), (std::vector<std::vector<int>> { { 1 }, { 0 } }));
    EXPECT_EQ (A::getChannelModeSources (2, 2), (std::vector<std::vector<int>> { { 0, 1 } }));
    EXPECT_EQ (A::getChannelModeSources (3, 1), (std::vector<std::vector<int>> { { 0 } }));
    EXPECT_EQ (A::getChannelCountText (1), "Mono");
    EXPECT_EQ (A::getChannelCountText (12), "12 (7.1.4)");
    EXPECT_EQ (A::getChannelCountText (3), "3 channels");

    Item item;
    item.length = 1.0;
    // The two fades ask for 1.2 s on an item of 1 s. Both are scaled by 0.75, which keeps their
    // ratio and makes them fill 0.9 of the length: 0.375 and 0.525.
    settings["edit.fadeInMs"] = 500;
    settings["edit.fadeOutMs"] = 700;
    settings["edit.fadeShape"] = 9;
    A::applyDefaultFades (item);
    EXPECT_NEAR (item.fadeIn, 0.375, 1.0e-12);
    EXPECT_NEAR (item.fadeOut, 0.525, 1.0e-12);
    // Shape numbers outside the range are pulled to its nearest end, so 9 becomes 4 here and 0
    // becomes 1 below.
    EXPECT_EQ (item.fadeInType, 4);
    settings["edit.crossfadeShape"] = 0;
    EXPECT_EQ (A::getCrossfadeShape(), 1);

    item.offset = 1.5; item.length = 10.0; item.speed = 1.0;
    item.loop = true;
    // A looped item gives 10 - 1.5 = 8.5. Without the loop its length counts as well, and 10 - 1.5
    // - 10 is negative, so the offset is held at 0.
    EXPECT_NEAR (A::getReversedOffset (10.0, item), 8.5, 1.0e-12);
    item.loop = false;
    EXPECT_EQ (A::getReversedOffset (10.0, item), 0.0);
}

TEST_F (ItemsTest, TheSignatureIsTheStoredHashOfWhatShapesTheClip)
{
    // Saved projects carry these values: the hash must not drift.
    Item item;
    item.start = 1.0; item.length = 2.0; item.offset = 0.5;
    const auto a = SessionAudioItems::computeSignature (item, "/media/take.wav", 0.5, 1, 1, 0.0, 0.0, 0.0);
    EXPECT_EQ (a, SessionAudioItems::computeSignature (item, "/media/take.wav", 0.5, 1, 1, 0.0, 0.0, 0.0));
    EXPECT_NE (a, SessionAudioItems::computeSignature (item, "/media/take2.wav", 0.5, 1, 1, 0.0, 0.0, 0.0));
    EXPECT_NE (a, SessionAudioItems::computeSignature (item, "/media/take.wav", 0.5, 1, 2, 0.0, 0.0, 0.0));
    EXPECT_FALSE (a.startsWith ("0"));
    EXPECT_EQ (a, a.toLowerCase());

    // Written out from the definition for one case.
    juce::uint64 state = (juce::uint64) juce::String ("/media/take.wav").hashCode64() ^ 0x14650FB0739D0383ull;
    state *= 0x100000001B3ull;
    state ^= state >> 29;
    // Each value is folded into the state left by the one before, so the order is part of the
    // hash. Moving, adding or removing a value changes the signature.
    const double values[] = { 1.0, 2.0, 0.5, 0.5, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                              0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    for (auto v : values)
    {
        juce::uint64 bits;
        // The hash takes the bit pattern of the double, not its rounded value, so the smallest
        // change in a value gives different input.
        std::memcpy (&bits, &v, sizeof (bits));
        state ^= bits;
        state *= 0x100000001B3ull;
        state ^= state >> 29;
    }
    EXPECT_EQ (a, juce::String::toHexString ((juce::int64) state));
}

TEST_F (ItemsTest, AReversedItemPlaysItsPartOfTheFileBackwardsFromTheReversedCopy)
{
    // This is set before any item is added because building the clip already needs the reversed
    // copy.
    settings["cache.folder"] = scratch.getFile().getChildFile ("cache").getFullPathName();
    auto s = newItemsSession();
    const auto source = makeNoise (1.0, 5);
    const auto file = writeWav ("noise", source);
    addItem (*s, file, 0, 0.1, [] (Item& i) { i.offset = 0.2; i.length = 0.5; i.reverse = true; });

    auto* clip = dynamic_cast<engine::AudioClipBase*> (trackOf (*s, 0).getClip (0));
    ASSERT_NE (clip, nullptr);
    EXPECT_NE (clip->getSourceFile(), file) << "plays the copy";
    // In the reversed copy the part begins where it used to end: 1.0 - 0.2 - 0.5 = 0.3 s.
    EXPECT_NEAR (clip->getPosition().getOffset(), 0.3, 1.0e-9);

    // The item still spans file seconds 0.2..0.7, heard from the end.
    const auto out = render (*s, 0.7);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> reference ((size_t) out.getNumSamples(), 0.0);
        // The first sample heard is 48000 - 1 - 14400 = 33599, the last of the item's part of the
        // file. At t = 28799 the index has come down to 9600, where the part begins.
        for (int t = 4800; t < 28800; ++t)
            reference[(size_t) t] = source.getSample (ch, 48000 - 1 - 14400 - (t - 4800));
        EXPECT_LT (nullDepthDb (out, ch, reference, 0, out.getNumSamples()), -120.0) << "channel " << ch;
    }

    // A de-clicked item plays the copy at its strength.
    addItem (*s, file, 1, 0.0, [] (Item& i) { i.declick = 2; });
    auto* declicked = dynamic_cast<engine::AudioClipBase*> (trackOf (*s, 1).getClip (0));
    ASSERT_NE (declicked, nullptr);
    EXPECT_EQ (declicked->getSourceFile(), DerivedFiles::getDeclickedFile (file, 2));
    EXPECT_TRUE (declicked->getSourceFile().existsAsFile());
}

TEST_F (ItemsTest, TheVideosSoundPlaysOnItsChannelFromWhereVideoTimeZeroLies)
{
    auto s = newItemsSession();
    const auto sound = makeNoise (0.5, 9);
    const auto soundFile = writeWav ("sound", sound);
    const auto videoFile = scratch.getFile().getChildFile ("film.mp4");
    // The video file is a placeholder with no sound in it; what plays comes from the separate
    // sound file.
    ASSERT_TRUE (videoFile.replaceWithText ("a film"));

    auto& audio = s->getItems().getAudio();
    const int channel = audio.addAudioChannel ("Video", 0, true);
    ASSERT_GE (channel, 0);
    auto& video = s->editModel().video;
    video.file = videoFile.getFullPathName();
    video.soundFile = soundFile.getFullPathName();
    video.soundChannel = video.audioChannel = channel;
    video.offset = -0.1;        // video time 0 lies before the timeline's start
    audio.rebuildAudioChannel (channel);

    auto& track = trackOf (*s, channel);
    ASSERT_EQ (track.getNumClips(), 1);
    EXPECT_EQ (track.getClip (0)->getName(), "Video sound");

    const auto out = render (*s, 0.5);
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> reference ((size_t) out.getNumSamples(), 0.0);
        // With video time 0 at -0.1 s, the first 4800 samples of sound lie before the timeline and
        // are skipped. The remaining 19200 play from its start, and the rest of the render must be
        // silent.
        for (int t = 0; t < 24000 - 4800; ++t)
            reference[(size_t) t] = sound.getSample (ch, t + 4800);
        EXPECT_LT (nullDepthDb (out, ch, reference, 0, out.getNumSamples()), -120.0) << "channel " << ch;
    }

    s->getPlayback().playMode = PlayMode::pattern;
    audio.rebuildAudioChannel (channel);
    // Unlike the clips of audio items, which stay on the track muted, the video's clip is removed.
    EXPECT_EQ (track.getNumClips(), 0) << "pattern mode plays no video sound";
}
