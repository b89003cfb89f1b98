/*
 * Plays Edits with the click track on, turns the sound into a list of onsets (sample and peak
 * level), and compares that list with beat positions worked out apart from the engine. Most tests
 * go through the fixture's play(), which runs a fresh playback context by hand. Those that need a
 * change in mid-playback drive a context of their own, and those that need a start before zero or
 * a fixed tempo map drive a ClickNode directly. With the impulse samples installed, an onset is
 * exact to the sample and its level alone tells an accent from a normal click.
 */
#include "FreezeTestSupport.h"
#include "engine/graph/ClickNode.h"

using namespace engine;
using namespace freezetest;

namespace
{
    struct Onset
    {
        int sample;
        float level;
    };

    /** Starts of sound after at least `gap` samples of silence, with the peak of
        the first `window` samples after each. */
    std::vector<Onset> findOnsets (const juce::AudioBuffer<float>& b, int gap = 200, int window = 400, float threshold = 1.0e-4f)
    {
        std::vector<Onset> result;
        // Far enough back that sound at sample 0 counts as an onset: 0 - (-gap - 1) is gap + 1,
        // which is more than gap.
        int lastSound = -gap - 1;

        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            // Only the first channel is looked at; a test that cares about the second compares it
            // itself.
            if (std::abs (b.getSample (0, i)) <= threshold)
                continue;

            // With a gap of 100 and sound at sample 0, more sound at 100 still belongs to the same
            // onset, while sound at 101 starts a new one. The window is cut short at the end of
            // the buffer so that getMagnitude stays inside it.
            if (i - lastSound > gap)
                result.push_back ({ i, b.getMagnitude (0, i, std::min (window, b.getNumSamples() - i)) });

            // Moves on with each audible sample, not just at onsets, so a long tone stays one
            // onset and its zero crossings do not split it.
            lastSound = i;
        }

        return result;
    }

    /** One sample at `level`, then silence: a click whose onset is exact. */
    juce::AudioBuffer<float> impulseClick (float level)
    {
        juce::AudioBuffer<float> b (1, 64);
        b.clear();
        b.setSample (0, 0, level);
        return b;
    }

    struct ClickFixture : public EditFixture
    {
        ClickFixture()
        {
            edit->clickTrackEnabled = true;
            edit->clickTrackEmphasiseBars = true;
            edit->clickTrackRecordingOnly = false;
            // Scales the levels the tests expect: a full-scale sample is heard at 0.6, a
            // half-scale one at 0.3.
            edit->setClickTrackVolume (0.6f);
        }

        // Accents then peak at 1.0 * 0.6 = 0.6 and normal clicks at 0.5 * 0.6 = 0.3. The settings
        // hold paths into the fixture's folder, so the files must stay there while clicks are
        // played.
        void useImpulseSamples()
        {
            auto big = writeWav ("big", impulseClick (1.0f));
            auto small = writeWav ("small", impulseClick (0.5f));
            engine.getPropertyStorage().setProperty (SettingIDs::clickTrackSampleBig, big.getFullPathName());
            engine.getPropertyStorage().setProperty (SettingIDs::clickTrackSampleSmall, small.getFullPathName());
        }

        /** Where each beat of the time signature falls, worked out from the tempo map
            as a musician would: 120 bpm in 4/4 up to beat 8, then 90 bpm; 3/4 from beat 16. */
        static std::vector<std::pair<int, bool>> expectedBeatsUpTo (double seconds)
        {
            std::vector<std::pair<int, bool>> beats;

            for (int beat = 0;; ++beat)
            {
                // Beat 8 falls at 4.0 s by either formula, so the two halves meet. Beat 9 is then
                // at 4.667 s and beat 16 at 9.333 s.
                double t = beat < 8 ? beat * 0.5 : 4.0 + (beat - 8) * (60.0 / 90.0);

                // The end is exclusive: asked for 4.0 s, this gives beats 0 to 7 and leaves out
                // beat 8, which falls exactly on 4.0. This is the only way out of the loop.
                if (t >= seconds)
                    return beats;

                // The bar count starts afresh at beat 16, so accents fall on 0, 4, 8, 12 and then
                // on 16, 19, 22.
                bool barStart = beat < 16 ? beat % 4 == 0 : (beat - 16) % 3 == 0;
                // Rounded to the nearest sample: beat 9 at 4.667 s is sample 205800.
                beats.push_back ({ (int) std::llround (t * rate), barStart });
            }
        }

        void setTempoAndSignatureChanges()
        {
            // Positions are in beats, not seconds. They must stay in step with the numbers written
            // into expectedBeatsUpTo.
            edit->tempoSequence.insertTempo (8.0, 90.0, 0.0f);
            edit->tempoSequence.insertTimeSig (16.0, 3, 4);
        }
    };
}

//==============================================================================
TEST_F (ClickFixture, EveryBeatStartsOnItsSampleWithTheAccentOnBarStartsAcrossTempoAndSignatureChanges)
{
    setTempoAndSignatureChanges();
    useImpulseSamples();

    const double seconds = 16.0;        // past the tempo change (4 s) and the 3/4 bars (beat 16 = 9.33 s)
    auto out = play (0.0, seconds, 441);   // blocks that do not divide the beat
    auto onsets = findOnsets (out, 100, 16);
    auto expected = expectedBeatsUpTo (seconds);

    // Fatal on purpose: the loop below indexes both lists with the same i.
    ASSERT_EQ (onsets.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (onsets[i].sample, expected[i].first) << "beat " << i;
        EXPECT_FLOAT_EQ (onsets[i].level, expected[i].second ? 0.6f : 0.3f) << "beat " << i;
        // The onsets come from the left channel alone, so the right one is checked here.
        EXPECT_FLOAT_EQ (out.getSample (1, onsets[i].sample), out.getSample (0, onsets[i].sample));
    }
}

TEST_F (ClickFixture, TheEnginesOwnClickIsAHigherLouderToneOnBarStarts)
{
    auto out = play (0.0, 4.0);
    // The default window of 400 samples, about 9 ms, leaves the tone time to rise to its peak. The
    // 16 used for impulses would end during that rise.
    auto onsets = findOnsets (out);
    auto expected = expectedBeatsUpTo (4.0);
    ASSERT_EQ (onsets.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The tone rises over half a millisecond: its first audible sample is at most a couple in.
        EXPECT_NEAR (onsets[i].sample, expected[i].first, 2) << "beat " << i;

        // Cut from the expected beat, not the found onset. The last beat starts at sample 154350,
        // so 1024 samples still fit in the 176400 played.
        juce::AudioBuffer<float> click (1, 1024);
        click.copyFrom (0, 0, out, 0, expected[i].first, 1024);
        auto frequency = measure::peakFrequency (click, rate);
        auto accented = expected[i].second;

        EXPECT_NEAR (onsets[i].level, 0.6f * (accented ? graph::ClickNode::defaultAccentPeak : graph::ClickNode::defaultNormalPeak), 0.01f);
        // The two pitches lie over 500 Hz apart, so a tolerance of 40 Hz cannot mistake one for
        // the other.
        EXPECT_NEAR (frequency, accented ? 1568.0 : 1046.5, 40.0) << "beat " << i;
    }

    // Short and clean: gone well before the next beat, and ending at rest.
    auto tone = graph::ClickNode::createDefaultClick (true, rate);
    // At most 2204 samples, against 22050 from one beat to the next.
    EXPECT_LT (tone.getNumSamples(), (int) (0.05 * rate));
    EXPECT_LT (std::abs (tone.getSample (0, tone.getNumSamples() - 1)), 1.0e-3f);
}

TEST_F (ClickFixture, WithoutEmphasisEveryBeatUsesTheNormalClick)
{
    useImpulseSamples();
    edit->clickTrackEmphasiseBars = false;
    auto onsets = findOnsets (play (0.0, 3.0), 100, 16);
    // Beats 0 to 5; the one at 3.0 s falls just past the end. Beats 0 and 4 start bars and would
    // be at 0.6 with emphasis on.
    ASSERT_EQ (onsets.size(), 6u);

    for (auto& o : onsets)
        EXPECT_FLOAT_EQ (o.level, 0.3f);
}

TEST_F (ClickFixture, AMissingUserSampleFallsBackToTheEnginesClick)
{
    engine.getPropertyStorage().setProperty (SettingIDs::clickTrackSampleBig, folder.getChildFile ("gone.wav").getFullPathName());
    engine.getPropertyStorage().setProperty (SettingIDs::clickTrackSampleSmall, "");
    auto onsets = findOnsets (play (0.0, 1.0));
    ASSERT_EQ (onsets.size(), 2u);
    // Beat 0 starts a bar and beat 1 does not, so the fallback is checked for both settings, each
    // by its own level.
    EXPECT_NEAR (onsets[0].level, 0.6f * graph::ClickNode::defaultAccentPeak, 0.01f);
    EXPECT_NEAR (onsets[1].level, 0.6f * graph::ClickNode::defaultNormalPeak, 0.01f);
}

TEST_F (ClickFixture, UserSamplesAtAnotherRateAreConvertedToThePlaybackRate)
{
    juce::AudioBuffer<float> tone (1, 4800);   // 0.1 s of 1 kHz at 48 kHz
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));

    auto f = writeWav ("tone48k", tone, 48000.0);
    auto converted = graph::ClickNode::loadClickFile (engine, f, rate);
    // 0.1 s is 4800 samples at 48 kHz and 4410 at 44.1 kHz.
    EXPECT_NEAR (converted.getNumSamples(), 4410, 2);
    // Unconverted samples read at 44.1 kHz would sound at 1000 * 44100 / 48000 = 918.75 Hz, far
    // outside the tolerance.
    EXPECT_NEAR (measure::peakFrequency (converted, rate), 1000.0, 5.0);
}

TEST_F (ClickFixture, RecordingOnlyClickIsSilentWhilePlayingAndHeardWhileRecording)
{
    useImpulseSamples();
    edit->clickTrackRecordingOnly = true;
    // The fixture has switched the click on, so this silence is due to the recording-only setting.
    EXPECT_EQ (measure::peak (play (0.0, 2.0)), 0.0f);

    edit->getTransport().record (false, true);          // no input armed: the click alone
    edit->getTransport().setCountInRange ({});          // recording itself, not a count-in
    ASSERT_TRUE (edit->getTransport().isRecordingForAudio());
    // The context that play() makes is separate from the transport's own playback; the transport
    // is there to be in its recording state. Two seconds hold four beats.
    EXPECT_EQ (findOnsets (play (0.0, 2.0), 100, 16).size(), 4u);
    edit->getTransport().stop (false, false);
}

TEST_F (ClickFixture, TheCountInClicksEvenWithTheClickOff)
{
    useImpulseSamples();
    edit->clickTrackEnabled = false;
    // Shows that the click really is off, so what is heard next can only come from the count-in
    // range.
    EXPECT_EQ (measure::peak (play (0.0, 2.0)), 0.0f);

    // Counting in from 1 s to 3 s (the range the transport sets when recording).
    edit->getTransport().setCountInRange ({ 1.0, 3.0 });
    auto onsets = findOnsets (play (0.0, 5.0), 100, 16);
    edit->getTransport().setCountInRange ({});

    // Ten beats fall in the 5 s played, but only those at 1.0, 1.5, 2.0 and 2.5 s lie in the
    // range. Its end is exclusive, so 3.0 s does not click.
    ASSERT_EQ (onsets.size(), 4u);

    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_EQ (onsets[i].sample, (int) std::llround ((1.0 + 0.5 * (double) i) * rate));

    EXPECT_FLOAT_EQ (onsets[2].level, 0.6f);   // beat 4 at 2 s starts bar 2
}

TEST_F (ClickFixture, ALoopedTransportClicksOnTheBeatsOfEachPass)
{
    useImpulseSamples();
    // Samples 13230 and 97020, so a pass is 83790 samples long and neither end lies on a beat.
    const auto loopStart = (juce::int64) std::llround (0.3 * rate), loopEnd = (juce::int64) std::llround (2.2 * rate);

    // The loop is set in the callback because play() runs it before starting the context.
    auto out = play (0.3, 6.0, 512, [] (graph::EditPlaybackContext& c) { c.setLoop (true, { 0.3, 2.2 }); });
    auto onsets = findOnsets (out, 100, 16);

    // Walk the timeline as the looping transport does and note every beat's sample.
    std::vector<Onset> expected;
    auto timeline = loopStart;

    // `i` counts the samples heard, while `timeline` is the place in the Edit and jumps back at
    // the loop end. The first beat, at 22050, is heard at 8820 in the first pass and at 92610 in
    // the second.
    for (int i = 0; i < out.getNumSamples(); ++i, ++timeline)
    {
        // Wraps before the beat is looked at: the sample at loopEnd is never played, its place
        // being taken by loopStart.
        if (timeline >= loopEnd)
            timeline = loopStart;

        auto beat = (double) timeline / rate / 0.5;

        // The distance to the nearest beat, turned from beats into samples. Less than half a
        // sample picks the one sample nearest to the beat.
        if (std::abs (beat - std::round (beat)) * 0.5 * rate < 0.5)
            expected.push_back ({ i, ((int) std::llround (beat)) % 4 == 0 ? 0.6f : 0.3f });
    }

    ASSERT_EQ (onsets.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (onsets[i].sample, expected[i].sample);
        EXPECT_FLOAT_EQ (onsets[i].level, expected[i].level);
    }
}

TEST_F (ClickFixture, RendersLeaveTheClickOut)
{
    useImpulseSamples();
    // The Edit has no tracks and its click is on, so anything heard here would be the click.
    EXPECT_EQ (measure::peak (render (0.0, 2.0)), 0.0f);
}

TEST_F (ClickFixture, TheClickCountsTheBeatsOfTheTimeSignature)
{
    useImpulseSamples();
    struct Case { int numerator, denominator; };

    for (auto c : { Case { 4, 4 }, Case { 6, 8 }, Case { 2, 2 }, Case { 5, 4 } })
    {
        // Replaces the signature at the start of the same Edit, so each case overrides the one
        // before it.
        edit->tempoSequence.setTimeSig (0, c.numerator, c.denominator);
        auto onsets = findOnsets (play (0.0, 4.0), 100, 16);
        // The beat is the denominator's note: 0.25 s in 6/8, which gives 16 clicks in 4 s, and 1 s
        // in 2/2, which gives 4.
        auto interval = 0.5 * 4.0 / c.denominator;      // 120 quarter notes a minute
        auto expectedCount = (size_t) std::ceil (4.0 / interval);
        ASSERT_EQ (onsets.size(), expectedCount) << c.numerator << "/" << c.denominator;

        for (size_t i = 0; i < onsets.size(); ++i)
        {
            EXPECT_EQ (onsets[i].sample, (int) std::llround ((double) i * interval * rate));
            // In 6/8 the accents fall on clicks 0, 6 and 12.
            EXPECT_FLOAT_EQ (onsets[i].level, i % (size_t) c.numerator == 0 ? 0.6f : 0.3f)
                << c.numerator << "/" << c.denominator << " beat " << i;
        }
    }
}

TEST_F (ClickFixture, NewClickSamplesAreHeardOnceTheEditRestartsItsPlayback)
{
    // One context has to live through the change of samples, which play() cannot offer since it
    // makes a new one for each call.
    graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 512, 2);
    context.play (0.0);
    juce::AudioBuffer<float> block (2, 512);
    juce::AudioBuffer<float> heard (2, 0);

    auto run = [&] (double seconds)
    {
        // Rounded down to whole blocks: one second is 86 blocks, or 44032 samples. Beat 2, at
        // sample 44100, therefore falls 68 samples into the second run and is the first to use the
        // new files.
        auto start = heard.getNumSamples(), n = (int) (seconds * rate) / 512 * 512;
        // The last argument keeps what was heard so far; the loop below fills the part added.
        heard.setSize (2, start + n, true);

        for (int done = 0; done < n; done += 512)
        {
            context.process (block.getArrayOfWritePointers(), 2, 512);
            heard.copyFrom (0, start + done, block, 0, 0, 512);
        }
    };

    run (1.0);
    useImpulseSamples();
    edit->restartPlayback();
    run (1.0);

    auto onsets = findOnsets (heard, 100, 400);
    ASSERT_EQ (onsets.size(), 4u);
    EXPECT_NEAR (onsets[0].level, 0.6f * graph::ClickNode::defaultAccentPeak, 0.01f);   // the engine's own click
    EXPECT_NEAR (onsets[1].level, 0.6f * graph::ClickNode::defaultNormalPeak, 0.01f);
    // Beats 2 and 3 do not start a bar, so both use the small sample: 0.5 * 0.6.
    EXPECT_FLOAT_EQ (onsets[2].level, 0.3f);                                                // then the user's
    EXPECT_FLOAT_EQ (onsets[3].level, 0.3f);
    EXPECT_EQ (onsets[2].sample, (int) (1.0 * rate));
    EXPECT_EQ (onsets[3].sample, (int) (1.5 * rate));
}

TEST_F (ClickFixture, ARebuildWhilePlayingNeitherCutsNorRepeatsAClick)
{
    // Each call plays the same 400 blocks, about 2.3 s, in a context of its own. The rebuild is
    // asked for just before the given block is processed.
    auto runWithRebuildsAt = [&] (std::vector<int> rebuildBlocks)
    {
        graph::EditPlaybackContext context (*edit);
        context.setAudioFormat (rate, 256, 2);
        context.play (0.0);
        juce::AudioBuffer<float> block (2, 256), heard (1, 256 * 400);

        for (int b = 0; b < 400; ++b)
        {
            if (std::find (rebuildBlocks.begin(), rebuildBlocks.end(), b) != rebuildBlocks.end())
                edit->restartPlayback();

            context.process (block.getArrayOfWritePointers(), 2, 256);
            heard.copyFrom (0, b * 256, block, 0, 0, 256);
        }

        return heard;
    };

    auto reference = runWithRebuildsAt ({});
    // Two silent runs would match as well, so the reference must be shown to hold clicks.
    ASSERT_GT (measure::peak (reference), 0.1f);
    // Blocks 87 and 175 fall a few milliseconds into the clicks at 0.5 s and 1.0 s.
    auto rebuilt = runWithRebuildsAt ({ 87, 175, 176 });
    // Block 87 starts at sample 22272, which is 222 past its beat, and block 175 at 44800, which
    // is 700 past. Blocks 175 and 176 rebuild back to back. A click cut off or started again would
    // leave a difference far above this limit.
    EXPECT_LT (measure::nullTestDb (rebuilt, reference), -120.0);
}

TEST_F (ClickFixture, ACountInBeforeTheStartOfTheEditClicksItsBar)
{
    // Recording from 0 s with a bar of count-in: the transport runs from -2 s.
    useImpulseSamples();
    edit->clickTrackEnabled = false;
    edit->getTransport().setCountInRange ({ -2.0, 0.0 });

    // Driven by hand so that the timeline can start at a negative sample, here -88200.
    graph::ClickNode node (*edit, edit->getTempoSequence().getTempoMap());
    node.prepare (rate, 512);
    const auto start = (juce::int64) (-2.0 * rate);
    juce::AudioBuffer<float> heard (1, (int) (3.0 * rate));
    heard.clear();

    for (juce::int64 t = start; t < start + heard.getNumSamples(); t += 512)
    {
        graph::ProcessContext pc;
        pc.timelineSample = t;
        // The last block is shorter: 132300 samples are 258 full blocks and one of 204.
        pc.numSamples = (int) std::min<juce::int64> (512, start + heard.getNumSamples() - t);
        pc.sampleRate = rate;
        pc.isPlaying = true;
        // Only the first block is a jump; the others carry on where the last one ended.
        pc.jumped = t == start;
        node.process (pc);
        heard.copyFrom (0, (int) (t - start), node.getAudioOutput(), 0, 0, pc.numSamples);
    }

    edit->getTransport().setCountInRange ({});
    auto onsets = findOnsets (heard, 100, 16);
    // The 3 s heard run on to 1 s, past the end of the range. The beats at 0 s and 0.5 s must stay
    // silent since the click itself is off.
    ASSERT_EQ (onsets.size(), 4u);

    for (size_t i = 0; i < onsets.size(); ++i)
    {
        EXPECT_EQ (onsets[i].sample, (int) ((double) i * 0.5 * rate));
        // The first click is beat -4, the start of the bar before the Edit, so beats before zero
        // must be counted into bars as well.
        EXPECT_FLOAT_EQ (onsets[i].level, i == 0 ? 0.6f : 0.3f);
    }
}

TEST_F (ClickFixture, TheNodeClicksTheTempoMapItWasBuiltWithNotTheEditsLaterOne)
{
    // Built at 120 bpm; the Edit then goes to 60 bpm, which a new graph would
    // play. The node in hand keeps to its own copy: a click every 0.5 s.
    useImpulseSamples();
    // Must be built before the tempo changes, as this is where it gets its tempo map.
    graph::ClickNode node (*edit, edit->getTempoSequence().getTempoMap());
    edit->tempoSequence.setTempoBpm (0, 60.0);
    node.prepare (rate, 512);
    juce::AudioBuffer<float> heard (1, (int) (2.0 * rate));

    for (juce::int64 t = 0; t < heard.getNumSamples(); t += 512)
    {
        graph::ProcessContext pc;
        pc.timelineSample = t;
        pc.numSamples = (int) std::min<juce::int64> (512, heard.getNumSamples() - t);
        pc.sampleRate = rate;
        pc.isPlaying = true;
        pc.jumped = t == 0;
        node.process (pc);
        heard.copyFrom (0, (int) t, node.getAudioOutput(), 0, 0, pc.numSamples);
    }

    const auto onsets = findOnsets (heard, 100, 16);
    // At 60 bpm there would be only two clicks in these 2 s.
    ASSERT_EQ (onsets.size(), 4u);

    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_EQ (onsets[i].sample, (int) ((double) i * 0.5 * rate)) << i;
}
