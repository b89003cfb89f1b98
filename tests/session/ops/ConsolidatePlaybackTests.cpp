// Consolidated items sound as the items they replace: the lane rendered
// through the Session's own item playback before and after, nulled.

#include "tests/session/ops/ItemsTestSession.h"

#include "session/ops/SessionConsolidate.h"

namespace
{
class ConsolidatePlayback : public ItemsTest
{
protected:
    // A member rather than a local, so that TearDown() decides when it ends.
    std::unique_ptr<Session> s;

    void SetUp() override
    {
        ItemsTest::SetUp();
        // Set before the Session is made, so it holds from the Session's first look at it, and the
        // cache stays in the test's scratch folder.
        settings["cache.folder"] = scratch.getFile().getChildFile ("Cache").getFullPathName();
        s = newItemsSession();
        s->setProjectFile (scratch.getFile().getChildFile ("Song.tlv"));
    }

    void TearDown() override
    {
        // The Session ends before the base fixture takes down what it set up for it.
        s.reset();
        ItemsTest::TearDown();
    }

    /** The peak difference of two renders over every channel, in dB below
        the peak of the first; -400 when they are equal. */
    static double nullDb (const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after)
    {
        // A mismatch in size fails the test but does not stop the function, which is why the loops
        // below run only over what both buffers have.
        EXPECT_EQ (before.getNumChannels(), after.getNumChannels());
        EXPECT_EQ (before.getNumSamples(), after.getNumSamples());
        double worst = 0.0, peak = 0.0;
        for (int ch = 0; ch < std::min (before.getNumChannels(), after.getNumChannels()); ++ch)
        {
            for (int i = 0; i < std::min (before.getNumSamples(), after.getNumSamples()); ++i)
            {
                worst = std::max (worst, (double) std::abs (before.getSample (ch, i) - after.getSample (ch, i)));
                peak = std::max (peak, (double) std::abs (before.getSample (ch, i)));
            }
        }
        // Two silent renders would null perfectly, so the first must be heard for the result to
        // mean anything.
        EXPECT_GT (peak, 0.01);
        // Equal renders would ask for the logarithm of zero, hence the fixed value. Otherwise a
        // worst difference of 0.0000005 against a peak of 0.5 is a ratio of one millionth, or -120
        // dB.
        return worst == 0.0 ? -400.0 : 20.0 * std::log10 (worst / peak);
    }
};
} // namespace

TEST_F (ConsolidatePlayback, TheLanePlaysTheSameBeforeAndAfter)
{
    const auto tones = writeWav ("Tones", makeTones (3.0));
    const auto noise = writeWav ("Noise", makeNoise (3.0));

    struct Case
    {
        const char* name;
        std::function<std::vector<int> (Session&)> setUp;
        size_t itemsAfter;
        /** Where the comparison stops: a filter's ring past an item's end is
            not in the file, since an item cannot play past its end. */
        double compareUntil = 3.0;
    };

    const Case cases[] = {
        { "one item: swapped, inverted, 6 dB down, with fades and its own gains",
          [&] (Session& session)
          {
              return std::vector<int> { addItem (session, tones, 0, 0.5, [] (Item& i)
              {
                  i.offset = 0.3; i.length = 1.5;
                  i.channelMode = 1; i.invertPhase = true; i.waveVolume = -6.0f;
                  i.fadeIn = 0.2; i.fadeOut = 0.4; i.fadeInType = 2; i.fadeOutType = 3;
                  i.edgeVolume = -3.0f; i.knobGain = -2.0f;
              }) };
          }, 1 },
        { "one item: the left channel only, a low and a high cut",
          [&] (Session& session)
          {
              return std::vector<int> { addItem (session, noise, 0, 0.25, [] (Item& i)
              {
                  // From 0.25 for 1.0 the item ends at 1.25, the compareUntil given below.
                  i.offset = 0.5; i.length = 1.0; i.channelMode = 3; i.lowCut = 200.0f; i.highCut = 5000.0f;
              }) };
          }, 1, 1.25 },
        { "two items on one lane with a gap",
          [&] (Session& session)
          {
              // This item ends at 0.8 and the next starts at 1.3, so the single file that replaces
              // them has to hold the silence between.
              const auto a = addItem (session, noise, 1, 0.2, [] (Item& i) { i.length = 0.6; i.fadeOut = 0.1; });
              const auto b = addItem (session, tones, 1, 1.3, [] (Item& i) { i.length = 0.8; i.offset = 1.0; i.waveVolume = 3.0f; });
              return std::vector<int> { a, b };
          }, 1 },
        { "two lanes, one item each",
          [&] (Session& session)
          {
              // The two items overlap in time, from 0.7 to 1.0, but lie on different lanes, so
              // each lane keeps an item of its own.
              const auto a = addItem (session, noise, 0, 0.0, [] (Item& i) { i.length = 1.0; i.invertPhase = true; i.pan = -0.4f; });
              const auto b = addItem (session, tones, 2, 0.7, [] (Item& i) { i.length = 1.2; i.fadeIn = 0.3; });
              return std::vector<int> { a, b };
          }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new Session for each case, so that itemsAfter counts only what this case left.
        s = newItemsSession();
        s->setProjectFile (scratch.getFile().getChildFile ("Song.tlv"));
        const auto selection = c.setUp (*s);
        auto before = render (*s, 3.0);

        ASSERT_EQ (SessionConsolidate (*s, s->getItems()).consolidate (selection), "");
        ASSERT_EQ (s->getModel().audioItems.size(), c.itemsAfter);
        // Shows that the second render plays the new files; had the items stayed as they were, the
        // null test would compare them with themselves.
        for (const auto& item : s->getModel().audioItems)
            EXPECT_TRUE (item.file.contains ("consolidated")) << item.file;

        auto after = render (*s, 3.0);
        const auto frames = (int) (c.compareUntil * rate);
        // These buffers only refer to the first `frames` samples of the two renders and copy
        // nothing, so `before` and `after` must outlive them. Write pointers are needed for that,
        // which is why neither render is const.
        EXPECT_LT (nullDb (juce::AudioBuffer<float> (before.getArrayOfWritePointers(), before.getNumChannels(), frames),
                           juce::AudioBuffer<float> (after.getArrayOfWritePointers(), after.getNumChannels(), frames)),
                   -120.0);
    }
}
