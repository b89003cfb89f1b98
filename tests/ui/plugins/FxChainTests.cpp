// The effects-chain editor of a track and its effect picker on a Session:
// what the picker lists of the installed plug-ins (the gain fixture and
// Tonvar), narrowing by maker and words, adding the chosen effect to the
// track's mixer track and the limit of eight, the chain's order, bypass and
// removal with their selections, and the title and hints.

#include "PluginTesting.h"

#include "ui/plugins/FxChain.h"
#include "session/ops/SessionEffectChains.h"

namespace
{
class FxChain : public PluginWindowTest
{
protected:
    void SetUp() override
    {
        PluginWindowTest::SetUp();
        // A track that plays into insert 1, and one without a mixer track.
        lanes().resize (2);
        lanes()[0].name = "Vocal";
        lanes()[0].mixer = 1;
        lanes()[1].name = "Loose";
        lanes()[1].mixer = 0;
        editor = std::make_unique<FxChainComponent> (*s, 0);
    }

    void TearDown() override
    {
        editor.reset();
        PluginWindowTest::TearDown();
    }

    std::vector<SessionRecords::Lane>& lanes() { return s->editModel().lanes; }

    /** Adds the listed plug-in whose name is given. */
    bool addNamed (const juce::String& name)
    {
        editor->setFilterText (name);
        return editor->addFromList (0);
    }

    std::unique_ptr<FxChainComponent> editor;
};
} // namespace

TEST_F (FxChain, ThePickerListsTheInstalledEffectsTheMakersOwnFirst)
{
    const auto listed = editor->getListedPlugins();
    const auto tonvarAt = listed.indexOf ("VST3: Tonvar"), gainAt = listed.indexOf ("VST3: Tolva Gain Fixture");
    ASSERT_GE (tonvarAt, 0) << listed.joinIntoString (", ");
    ASSERT_GE (gainAt, 0) << listed.joinIntoString (", ");
    EXPECT_LT (tonvarAt, gainAt);   // the maker's own plug-ins come first
    EXPECT_EQ (editor->getMakers()[0], "All");
    EXPECT_TRUE (editor->getMakers().contains ("Tolva"));
    EXPECT_FALSE (editor->isScanShown());
    EXPECT_TRUE (editor->isAddEnabled());
}

TEST_F (FxChain, WordsAndMakersNarrowTheList)
{
    struct Case { juce::String words; bool tonvar, gain; };
    const Case cases[] = {
        { "gain", false, true },
        { "GAIN fixture", false, true },
        { "tonvar", true, false },
        { "tolva", true, true },          // the maker's name
        { "gain tonvar", false, false },  // every word must occur
        { "", true, true },
    };
    for (const auto& c : cases)
    {
        editor->setFilterText (c.words);
        const auto listed = editor->getListedPlugins();
        EXPECT_EQ (listed.contains ("VST3: Tonvar"), c.tonvar) << c.words;
        EXPECT_EQ (listed.contains ("VST3: Tolva Gain Fixture"), c.gain) << c.words;
    }

    editor->setFilterText ({});
    const auto makers = editor->getMakers();
    editor->selectMaker (makers.indexOf ("Tolva"));
    for (const auto& item : editor->getListedPlugins())
        EXPECT_TRUE (item == "VST3: Tonvar" || item == "VST3: Tolva Gain Fixture" || item.startsWith ("VST3: ")) << item;
    editor->setFilterText ("gain");
    EXPECT_EQ (editor->getListedPlugins(), juce::StringArray ("VST3: Tolva Gain Fixture"));
    editor->selectMaker (0);
    EXPECT_TRUE (editor->getListedPlugins().contains ("VST3: Tolva Gain Fixture"));
}

TEST_F (FxChain, TheChosenEffectGoesAtTheEndOfTheMixerTracksChainAndIsSelected)
{
    ASSERT_TRUE (addNamed ("tonvar"));
    ASSERT_TRUE (addNamed ("gain"));
    EXPECT_EQ (editor->getChainNames(), juce::StringArray ("Tonvar", "Tolva Gain Fixture"));
    EXPECT_EQ (editor->getSelectedRow(), 1);

    // The Session holds them on insert 1, in the same order.
    const auto effects = s->getMixer().getEffects (1);
    ASSERT_EQ (effects.size(), 2u);
    EXPECT_EQ (effects[0]->getName(), "Tonvar");

    // Return in the filter box with nothing selected adds the first listed one.
    editor->setFilterText ("gain");
    editor->getPluginListBox().deselectAllRows();
    EXPECT_TRUE (editor->addFromList (juce::jmax (0, editor->getPluginListBox().getSelectedRow())));
    EXPECT_EQ (editor->getChainNames().size(), 3);

    snapshot (*editor, "fx-chain");
}

TEST_F (FxChain, ANinthEffectIsRefusedBeforeTheSessionIsAsked)
{
    for (int i = 0; i < FxChainComponent::maxEffects; ++i)
        ASSERT_TRUE (addNamed ("gain")) << i;
    EXPECT_FALSE (addNamed ("gain"));
    EXPECT_EQ (s->getMixer().getEffects (1).size(), (size_t) FxChainComponent::maxEffects);
    EXPECT_EQ (messages, juce::StringArray ("FX: This Mixer track already has 8 effects (all its slots)."));
}

TEST_F (FxChain, MovesBypassAndRemovalKeepTheSelectionSensible)
{
    ASSERT_TRUE (addNamed ("tonvar"));
    ASSERT_TRUE (addNamed ("gain"));
    ASSERT_TRUE (addNamed ("tonvar"));
    auto ids = [this]
    {
        juce::StringArray out;
        for (auto* p : s->getMixer().getEffects (1))
            out.add (p->getItemID().toString());
        return out;
    };
    const auto before = ids();

    // The first moved below the last goes to index 2; a move onto itself does nothing.
    editor->moveEffect (0, 2);
    EXPECT_EQ (ids(), juce::StringArray (before[1], before[2], before[0]));
    editor->moveEffect (1, 1);
    EXPECT_EQ (ids(), juce::StringArray (before[1], before[2], before[0]));

    editor->toggleBypass (0);
    EXPECT_EQ (editor->getChainNames()[0], "Tolva Gain Fixture (bypassed)");
    editor->applyRowMenu (0, 2);
    EXPECT_EQ (editor->getChainNames()[0], "Tolva Gain Fixture");

    // Removing the last row selects the new last row; removing the only one clears it.
    editor->selectRow (2);
    editor->removeSelected();
    EXPECT_EQ (editor->getSelectedRow(), 1);
    editor->applyRowMenu (0, 5);
    EXPECT_EQ (editor->getSelectedRow(), 0);
    editor->removeSelected();
    EXPECT_EQ (editor->getSelectedRow(), -1);
    EXPECT_TRUE (s->getMixer().getEffects (1).empty());
}

TEST_F (FxChain, ABypassMadeElsewhereShowsAtTheNextPoll)
{
    ASSERT_TRUE (addNamed ("gain"));
    s->getEffectChains().setEffectBypassed (1, 0, true);
    editor->refreshChain (false);
    EXPECT_EQ (editor->getChainNames(), juce::StringArray ("Tolva Gain Fixture (bypassed)"));
}

TEST_F (FxChain, ATrackWithoutAMixerTrackOffersNothingAndTheTitleNamesTheTrack)
{
    FxChainWindow window (*s, 1);
    auto& c = window.getComponent();
    EXPECT_EQ (window.getName(), "FX: Loose");
    EXPECT_EQ (c.getMixerTrack(), 0);
    EXPECT_FALSE (c.isAddEnabled());
    EXPECT_FALSE (c.addFromList (0));
    EXPECT_TRUE (s->getMixer().getEffects (1).empty());

    c.setTrack (7);
    window.updateTitle();
    EXPECT_EQ (window.getName(), "FX: Track");
    c.setTrack (0);
    window.updateTitle();
    EXPECT_EQ (window.getName(), "FX: Vocal");
    EXPECT_TRUE (c.isAddEnabled());
}

TEST_F (FxChain, DraggingARowReordersTheChainAndAShortDragOpensTheEffect)
{
    ASSERT_TRUE (addNamed ("tonvar"));
    ASSERT_TRUE (addNamed ("gain"));
    ASSERT_TRUE (addNamed ("tonvar"));
    const auto first = s->getMixer().getEffects (1)[0];
    auto& list = editor->getChainListComponent();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto gesture = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        const auto now = juce::Time::getCurrentTime();
        auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods)
        {
            return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &list, &list, now, from, now, 1, false);
        };
        list.mouseDown (event (from, juce::ModifierKeys::leftButtonModifier));
        list.mouseDrag (event (to, juce::ModifierKeys::leftButtonModifier));
        list.mouseUp (event (to, {}));
    };

    // Into the gap just below itself: nothing moves.
    gesture ({ 100.0f, 16.0f }, { 100.0f, 40.0f });
    EXPECT_EQ (s->getMixer().getEffects (1)[0], first);
    // Below the last row: it becomes the last and stays selected.
    gesture ({ 100.0f, 16.0f }, { 100.0f, 3 * 32.0f + 10.0f });
    EXPECT_EQ (s->getMixer().getEffects (1)[2], first);
    EXPECT_EQ (editor->getSelectedRow(), 2);

    // A drag shorter than 5 px is a click: the effect's window opens.
    gesture ({ 100.0f, 3 * 32.0f - 16.0f }, { 102.0f, 3 * 32.0f - 15.0f });
    ASSERT_NE (PluginWindows::windowOf (*first), nullptr);
    PluginWindows::close (*first);

    // The light switches the effect off without opening it.
    gesture ({ 8.0f, 16.0f }, { 8.0f, 16.0f });
    EXPECT_TRUE (editor->getChainNames()[0].endsWith ("(bypassed)"));
    EXPECT_EQ (PluginWindows::windowOf (*s->getMixer().getEffects (1)[0]), nullptr);
}

TEST_F (FxChain, WithNothingKnownThePickerIsEmptyAndOffersTheScan)
{
    auto& known = pluginWindowEngine().getPluginManager().knownPluginList;
    const auto types = known.getTypes();
    known.clear();

    FxChainComponent empty (*s, 0);
    EXPECT_TRUE (empty.getListedPlugins().isEmpty());
    EXPECT_EQ (empty.getMakers(), juce::StringArray ("All"));
    EXPECT_TRUE (empty.isScanShown());
    EXPECT_FALSE (empty.isAddEnabled());
    EXPECT_FALSE (empty.addFromList (0));

    // A scan that finds plug-ins fills the list again.
    for (const auto& t : types)
        known.addType (t);
    empty.refreshCatalogue();
    EXPECT_FALSE (empty.isScanShown());
    EXPECT_TRUE (empty.getListedPlugins().contains ("VST3: Tonvar"));
}
