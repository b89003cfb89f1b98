// What the Tracks panel's paste and duplicate make, rendered: each copy of an
// item plays its own effect plug-in, so bypassing the effect of one copy
// leaves the others' sound as it was. The effect is the gain fixture (an
// outside VST3) at -12 dB, measured on a tone.

#include "ui/timeline/TracksPanel.h"

#include "tests/session/ops/ItemsTestSession.h"
#include "tests/ui/timeline/TracksTesting.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"

namespace
{
float gainValue (float dB)  { return (dB + 24.0f) / 36.0f; }

double rmsDb (const juce::AudioBuffer<float>& b, double from, double to)
{
    double sum = 0.0;
    const int a = (int) (from * ItemsTest::rate), z = (int) (to * ItemsTest::rate);
    for (int i = a; i < z; ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);
    return 10.0 * std::log10 (std::max (sum / std::max (1, z - a), 1.0e-30));
}

class TracksPasteRenderTest : public ItemsTest
{
protected:
    ScopedTracksSettings store;
    juce::PluginDescription description;
    juce::File file;
    std::unique_ptr<Session> session;
    std::unique_ptr<TracksPanel> panel;
    // The tone's level on the left channel, from its definition: a 0.5 sine.
    const double toneDb = 20.0 * std::log10 (0.5 / std::sqrt (2.0));

    void SetUp() override
    {
        ItemsTest::SetUp();
        juce::OwnedArray<juce::PluginDescription> found;
        if (auto* vst3 = getItemsEngine().getPluginManager().getVST3Format())
            vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);
        if (! found.isEmpty())
            description = *found[0];
        file = writeWav ("tone", makeTones (1.0));
        session = newItemsSession();
        session->getTempo().setTempo (120.0);
        panel = std::make_unique<TracksPanel> (*session);
        panel->setSize (1000, 400);
    }

    void TearDown() override
    {
        panel.reset();
        session.reset();
        ItemsTest::TearDown();
    }

    /** One item of the tone, 1 s at 0 s, with the gain effect at -12 dB. */
    void addItemWithEffect()
    {
        addItem (*session, file, 0, 0.0, [] (Item& i) { i.length = 1.0; });
        ASSERT_EQ (session->getItems().getEffects().addItemEffect (0, description), "");
        auto* plugin = session->getItems().getEffects().getItemEffects (0)[0];
        plugin->getAutomatableParameterByName ("Gain")->setParameter (gainValue (-12.0f), juce::sendNotification);
    }

    std::vector<engine::Plugin*> effectsOf (int item)
    {
        return session->getItems().getEffects().getItemEffects (item);
    }
};
} // namespace

TEST_F (TracksPasteRenderTest, APastedCopyPlaysItsOwnEffect)
{
    ASSERT_TRUE (description.name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;
    addItemWithEffect();
    const auto keyBefore = session->getModel().audioItems[0].fx[0];
    auto* pluginBefore = effectsOf (0)[0];
    panel->setSelectedItem (1, 0);
    ASSERT_TRUE (panel->copySelected());            // the playhead moves to the item's end: 2 beats, 1 s
    ASSERT_TRUE (panel->pasteAtPlayhead());
    ASSERT_EQ (session->getModel().audioItems.size(), 2u);
    EXPECT_NEAR (session->getModel().audioItems[1].start, 1.0, 1.0e-9);

    const auto original = effectsOf (0), copy = effectsOf (1);
    ASSERT_EQ (original.size(), 1u);
    ASSERT_EQ (copy.size(), 1u);
    EXPECT_NE (original[0], copy[0]);
    EXPECT_NE (session->getModel().audioItems[0].fx[0], session->getModel().audioItems[1].fx[0]);
    // The original keeps its own plug-in and key (what its window, envelopes
    // and controller links are bound to); the copy is the one that is new.
    EXPECT_EQ (session->getModel().audioItems[0].fx[0], keyBefore);
    EXPECT_EQ (original[0], pluginBefore);

    // Both play at -12 dB; then the copy's effect is bypassed.
    auto out = render (*session, 2.0);
    EXPECT_NEAR (rmsDb (out, 0.2, 0.8), toneDb - 12.0, 0.2);
    EXPECT_NEAR (rmsDb (out, 1.2, 1.8), toneDb - 12.0, 0.2);

    session->getItems().getEffects().setItemEffectBypassed (1, 0, true);
    out = render (*session, 2.0);
    EXPECT_NEAR (rmsDb (out, 0.2, 0.8), toneDb - 12.0, 0.2) << "the original still plays through its effect";
    EXPECT_NEAR (rmsDb (out, 1.2, 1.8), toneDb, 0.2) << "the bypassed copy plays the tone as it is";
    EXPECT_TRUE (original[0]->isEnabled());
}

TEST_F (TracksPasteRenderTest, TwoPastesOfACutItemEachGetTheirOwnEffect)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    addItemWithEffect();
    panel->setSelectedItem (1, 0);
    ASSERT_TRUE (panel->cutSelected());
    ASSERT_TRUE (session->getModel().audioItems.empty());
    session->getTransport().setPlayheadBeats (0.0);
    ASSERT_TRUE (panel->pasteAtPlayhead());
    ASSERT_TRUE (panel->pasteAtPlayhead());
    ASSERT_EQ (session->getModel().audioItems.size(), 2u);
    ASSERT_EQ (effectsOf (0).size(), 1u);
    ASSERT_EQ (effectsOf (1).size(), 1u);
    EXPECT_NE (effectsOf (0)[0], effectsOf (1)[0]);

    session->getItems().getEffects().setItemEffectBypassed (0, 0, true);
    const auto out = render (*session, 2.0);
    EXPECT_NEAR (rmsDb (out, 0.2, 0.8), toneDb, 0.2);
    EXPECT_NEAR (rmsDb (out, 1.2, 1.8), toneDb - 12.0, 0.2);
}

TEST_F (TracksPasteRenderTest, ADuplicatedItemPlaysItsOwnEffect)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    addItemWithEffect();
    const auto keyBefore = session->getModel().audioItems[0].fx[0];
    panel->setSelectedItem (1, 0);
    panel->duplicateSelected();
    ASSERT_EQ (session->getModel().audioItems.size(), 2u);
    EXPECT_EQ (session->getModel().audioItems[0].fx[0], keyBefore);
    session->getItems().getEffects().setItemEffectBypassed (0, 0, true);
    const auto out = render (*session, 2.0);
    EXPECT_NEAR (rmsDb (out, 0.2, 0.8), toneDb, 0.2);
    EXPECT_NEAR (rmsDb (out, 1.2, 1.8), toneDb - 12.0, 0.2);
}
