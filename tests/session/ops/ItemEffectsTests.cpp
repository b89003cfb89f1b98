// Item effects (the gain fixture, an outside VST3, in the item's clip) and the
// envelopes of their parameters, measured on rendered output.

#include "tests/session/ops/ItemsTestSession.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "session/ops/SessionItems.h"

namespace
{
    /** The fixture's gain parameter (-24..+12 dB) as 0..1. */
    float gainValue (float dB)  { return (dB + 24.0f) / 36.0f; }

    // Takes the span in seconds and gives the level of one channel in dB. The floor of 1e-30 makes
    // silence -300 dB instead of minus infinity, and an empty span divides by 1. The span must lie
    // within the buffer, as it is not checked.
    double rmsDb (const juce::AudioBuffer<float>& b, int channel, double from, double to)
    {
        double sum = 0.0;
        const int a = (int) (from * ItemsTest::rate), z = (int) (to * ItemsTest::rate);
        for (int i = a; i < z; ++i)
            sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
        return 10.0 * std::log10 (std::max (sum / std::max (1, z - a), 1.0e-30));
    }

    // Looks up the gain plug-in and writes the tones before each test. If the plug-in is not
    // found, the description stays blank, which is why the tests first assert that it has a name.
    class ItemEffectsTest : public ItemsTest
    {
    protected:
        juce::PluginDescription description;
        juce::AudioBuffer<float> source = makeTones (2.0);
        juce::File file;

        void SetUp() override
        {
            ItemsTest::SetUp();
            juce::OwnedArray<juce::PluginDescription> found;
            if (auto* vst3 = getItemsEngine().getPluginManager().getVST3Format())
                vst3->findAllTypesForFile (found, TOLVA_GAIN_FIXTURE_PATH);
            // Copied by value, because the array owns what it found and deletes it when SetUp
            // returns.
            if (! found.isEmpty())
                description = *found[0];
            file = writeWav ("tones", source);
        }

        // Gives null for a slot that is not filled, so tests can compare the result directly. The
        // pointer is not owned by the caller.
        engine::Plugin* effectOf (Session& s, int item, int index)
        {
            const auto effects = s.getItems().getEffects().getItemEffects (item);
            return juce::isPositiveAndBelow (index, (int) effects.size()) ? effects[(size_t) index] : nullptr;
        }

        // The parameter is found by its displayed name, since envelopes are addressed by ID; an
        // empty ID means there is no such parameter.
        static juce::String gainParamID (engine::Plugin& p)
        {
            auto param = p.getAutomatableParameterByName ("Gain");
            return param != nullptr ? param->paramID : juce::String();
        }

        /** The source's level on the left over a timeline span of the item that starts at itemStart (offset 0). */
        double sourceDb (double itemStart, double from, double to) const
        {
            // Lays the source out as the item would place it, so that the render and the reference
            // are measured over the same samples. For a start of 0.5 and a span of 0.6 to 1.1 s,
            // the buffer is 1.2 s long and takes 0.7 s of the source. The start must lie before
            // the buffer's end.
            juce::AudioBuffer<float> placed (2, (int) ((to + 0.1) * rate));
            placed.clear();
            const int at = (int) std::llround (itemStart * rate);
            placed.copyFrom (0, at, source, 0, 0, std::min (source.getNumSamples(), placed.getNumSamples() - at));
            return rmsDb (placed, 0, from, to);
        }
    };
}

TEST_F (ItemEffectsTest, AnEffectPlaysInTheItemAndKeepsItsObjectThroughRebuildsAndBypass)
{
    ASSERT_TRUE (description.name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;
    auto s = newItemsSession();
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 1.0; });
    auto& effects = s->getItems().getEffects();
    ASSERT_EQ (effects.addItemEffect (0, description), "");
    ASSERT_EQ (s->getModel().audioItems[0].fx.size(), 1);
    // The entry in fx is the plug-in's item ID as text. Lookups, envelopes and the bypass mark all
    // build on this key.
    const auto key = s->getModel().audioItems[0].fx[0];
    auto* plugin = s->getItems().getItemEffectPlugin (key);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->itemID.toString(), key);
    // -6 dB is (-6 + 24) / 36 = 0.5 on the parameter's 0..1 scale.
    plugin->getAutomatableParameterByName ("Gain")->setParameter (gainValue (-6.0f), juce::sendNotification);

    auto out = render (*s, 1.0);
    // The expected level is that of the source over the same span, less 6 dB. The span keeps clear
    // of the item's edges.
    EXPECT_NEAR (rmsDb (out, 0, 0.2, 0.8), sourceDb (0.0, 0.2, 0.8) - 6.0, 0.1);

    // Every rebuild makes the clip anew and hands it the same plug-in.
    auto& audio = s->getItems().getAudio();
    // The counter proves that the clip really was rebuilt; without it, an unchanged plug-in
    // pointer would say little.
    const int made = audio.getClipsMade();
    s->getItems().rebuildAllAudioItems();
    EXPECT_EQ (audio.getClipsMade(), made + 1);
    EXPECT_EQ (effectOf (*s, 0, 0), plugin);
    auto* clip = trackOf (*s, 0).getClip (0);
    ASSERT_NE (clip, nullptr);
    EXPECT_TRUE (clip->getPluginList()->contains (plugin));
    EXPECT_FALSE (clip->state.hasProperty ("tolvaSig")) << "clips with effects carry no signature";

    // Bypassing disables the plug-in but leaves it in its slot. The model records it as an
    // exclamation mark after the key, which is taken off again when the effect is switched back
    // on.
    effects.setItemEffectBypassed (0, 0, true);
    EXPECT_EQ (s->getModel().audioItems[0].fx[0], key + "!");
    EXPECT_FALSE (plugin->isEnabled());
    EXPECT_EQ (effectOf (*s, 0, 0), plugin);
    out = render (*s, 1.0);
    EXPECT_NEAR (rmsDb (out, 0, 0.2, 0.8), sourceDb (0.0, 0.2, 0.8), 0.05);

    effects.setItemEffectBypassed (0, 0, false);
    EXPECT_EQ (s->getModel().audioItems[0].fx[0], key);
    EXPECT_TRUE (plugin->isEnabled());
}

TEST_F (ItemEffectsTest, AnItemHoldsFourEffectsAndRefusesWhatCannotBeAdded)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto s = newItemsSession();
    addItem (*s, file, 0, 0.0);
    auto& effects = s->getItems().getEffects();
    // Only item 0 exists, so index 3 has to be refused before any plug-in is loaded into a slot.
    EXPECT_EQ (effects.addItemEffect (3, description), "No such audio item");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (effects.addItemEffect (0, description), "");
    // The same plug-in may be added repeatedly, each time as an effect of its own; the fifth is
    // refused for want of a slot and the four before it stay.
    EXPECT_EQ (effects.addItemEffect (0, description), "All FX slots are in use");
    EXPECT_EQ (effects.getItemEffects (0).size(), 4u);

    auto missing = description;
    missing.name = "Gone";
    missing.fileOrIdentifier = scratch.getFile().getChildFile ("Gone.vst3").getFullPathName();
    // A second session is needed because the first item's slots are full, and that error would
    // hide the one for a file that can't be loaded.
    auto t = newItemsSession();
    addItem (*t, file, 0, 0.0);
    const auto error = t->getItems().getEffects().addItemEffect (0, missing);
    // Only the beginning is compared, as the reason after the colon may vary. A failed load must
    // leave no key behind in fx.
    EXPECT_TRUE (error.startsWith ("Could not load Gone: ")) << error;
    EXPECT_TRUE (t->getModel().audioItems[0].fx.isEmpty());
}

TEST_F (ItemEffectsTest, ASplitItemsSecondPartGetsACopyAndItsEnvelopesFollowIt)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto s = newItemsSession();
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.length = 1.5; });
    auto& effects = s->getItems().getEffects();
    ASSERT_EQ (effects.addItemEffect (0, description), "");
    const auto key = s->getModel().audioItems[0].fx[0];
    auto* plugin = s->getItems().getItemEffectPlugin (key);
    ASSERT_NE (plugin, nullptr);
    // Set before the split, so that the copy has to take over a value that was changed, here (-9 +
    // 24) / 36, about 0.417.
    plugin->getAutomatableParameterByName ("Gain")->setParameter (gainValue (-9.0f), juce::sendNotification);
    ASSERT_EQ (effects.addItemEnvelope (0, key, gainParamID (*plugin)), 0);

    s->getItems().getEdits().splitItem (0, 0.75, false);
    const auto& items = s->getModel().audioItems;
    ASSERT_EQ (items.size(), 2u);
    // The first part keeps both its key and its plug-in object; the second gets a new plug-in with
    // a key of its own, so that changing one part's effect leaves the other alone.
    EXPECT_EQ (items[0].fx[0], key);
    EXPECT_EQ (effectOf (*s, 0, 0), plugin);
    const auto newKey = items[1].fx[0];
    EXPECT_NE (newKey, key);
    auto* copy = effectOf (*s, 1, 0);
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy, plugin);
    EXPECT_EQ (copy->itemID.toString(), newKey);
    ASSERT_EQ (items[1].envelopes.size(), 1u);
    // An envelope names its plug-in by key, so the copied envelope has to be pointed at the new
    // key. With the old one it would refer to the first part's effect.
    EXPECT_EQ (items[1].envelopes[0].plugin, newKey);
    EXPECT_EQ (items[0].envelopes[0].plugin, key);

    // Both parts sound at the effect's level, each through its own plug-in.
    const auto out = render (*s, 1.5);
    // The two spans lie on either side of the cut at 0.75 s, so each level belongs to one part and
    // one plug-in.
    EXPECT_NEAR (rmsDb (out, 0, 0.2, 0.7), sourceDb (0.0, 0.2, 0.7) - 9.0, 0.1);
    EXPECT_NEAR (rmsDb (out, 0, 0.8, 1.4), sourceDb (0.0, 0.8, 1.4) - 9.0, 0.1);
}

TEST_F (ItemEffectsTest, EnvelopesLieOnTheItemsAxisAndMoveWithIt)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto s = newItemsSession();
    // Start, offset, speed and length all differ from their plain values, so that a mix-up between
    // the timeline, the file and the envelope's axis would give a wrong number below.
    addItem (*s, file, 0, 0.0, [] (Item& i) { i.start = 10.0; i.offset = 2.0; i.speed = 2.0; i.length = 4.0; });
    auto& effects = s->getItems().getEffects();
    ASSERT_EQ (effects.addItemEffect (0, description), "");
    const auto key = s->getModel().audioItems[0].fx[0];
    auto* plugin = s->getItems().getItemEffectPlugin (key);
    ASSERT_NE (plugin, nullptr);
    const auto paramID = gainParamID (*plugin);
    plugin->getAutomatableParameterByName ("Gain")->setParameter (gainValue (0.0f), juce::sendNotification);

    s->clearUndoHistory();
    const int e = effects.addItemEnvelope (0, key, paramID);
    ASSERT_EQ (e, 0);
    const auto& envelope = s->getModel().audioItems[0].envelopes[0];
    EXPECT_EQ (envelope.name, plugin->getName() + " - Gain");
    ASSERT_EQ (envelope.points.size(), 2u);
    // On the envelope's axis the item begins at offset / speed = 2 / 2 = 1 s and ends one length
    // later, at 5 s. The start of 10 s plays no part. A new envelope holds the parameter's current
    // value at both edges.
    EXPECT_NEAR (envelope.points[0].time, 1.0, 1.0e-12);
    EXPECT_NEAR (envelope.points[1].time, 5.0, 1.0e-12);
    EXPECT_NEAR (envelope.points[0].value, gainValue (0.0f), 1.0e-6);

    // Clip plug-ins follow their curves in clip time: the item's edges.
    auto* parameter = effects.getItemEnvelopeParameter (0, 0);
    ASSERT_NE (parameter, nullptr);
    ASSERT_EQ (parameter->getCurve().getNumPoints(), 2);
    // The curve's times are the envelope's less offset / speed: 1 - 1 = 0 and 5 - 1 = 4.
    EXPECT_NEAR (parameter->getCurve().getPoint (0).time, 0.0, 1.0e-9);
    EXPECT_NEAR (parameter->getCurve().getPoint (1).time, 4.0, 1.0e-9);

    // The same parameter again: the same envelope; a hidden one is shown in one step.
    EXPECT_EQ (effects.addItemTargetEnvelope ("item:" + key + ":" + paramID), 0);
    effects.setItemEnvelopeVisible (0, 0, false);
    // The history is cleared after hiding, so that the undo step found below can only come from
    // showing the envelope again.
    s->clearUndoHistory();
    EXPECT_EQ (effects.addItemEnvelope (0, key, paramID), 0);
    EXPECT_TRUE (s->getModel().audioItems[0].envelopes[0].visible);
    EXPECT_TRUE (s->canUndo());
    // An unknown effect key, a target of another kind and an unknown parameter all give -1 and add
    // nothing.
    EXPECT_EQ (effects.addItemTargetEnvelope ("item:404:" + paramID), -1);
    EXPECT_EQ (effects.addItemTargetEnvelope ("mix:1:vol"), -1);
    EXPECT_EQ (effects.addItemEnvelope (0, key, "no such parameter"), -1);

    // 12 dB down for the first 0.7 s of the item, then at 0 dB: the step
    // sounds where the item is, and moves with it.
    auto& item = s->editModel().audioItems[0];
    // With offset 0 and speed 1 the envelope's times equal the seconds since the item's start, so
    // the points can be read directly.
    item.start = 0.0;
    item.offset = 0.0;
    // -12 dB is 12 / 36, about 0.333, and 0 dB about 0.667. The 10 ms ramp from 0.7 to 0.71 s lies
    // between the two measured spans.
    item.speed = 1.0;
    item.length = 1.5;
    item.envelopes[0].points = { { 0.0, gainValue (-12.0f) }, { 0.7, gainValue (-12.0f) },
                                 { 0.71, gainValue (0.0f) }, { 1.5, gainValue (0.0f) } };
    // Writing to the model does not reach the plug-in's curve by itself; the rebuild carries the
    // points over.
    s->getItems().rebuildAllAudioItems();
    auto out = render (*s, 1.5);
    EXPECT_NEAR (rmsDb (out, 0, 0.1, 0.6), sourceDb (0.0, 0.1, 0.6) - 12.0, 0.1);
    EXPECT_NEAR (rmsDb (out, 0, 0.8, 1.4), sourceDb (0.0, 0.8, 1.4), 0.1);

    // Only the start changes, so the step is now heard at 0.5 + 0.7 = 1.2 s, and the spans below
    // avoid both it and the item's edges.
    s->editModel().audioItems[0].start = 0.5;
    s->getItems().rebuildAllAudioItems();
    EXPECT_EQ (s->getModel().audioItems[0].envelopes[0].points[2].time, 0.71) << "the envelope itself is unchanged";
    out = render (*s, 2.0);
    // Nothing may sound before the item; exact silence measures -300 dB here, well under the
    // limit.
    EXPECT_LT (rmsDb (out, 0, 0.0, 0.45), -200.0);
    EXPECT_NEAR (rmsDb (out, 0, 0.6, 1.1), sourceDb (0.5, 0.6, 1.1) - 12.0, 0.1);
    EXPECT_NEAR (rmsDb (out, 0, 1.3, 1.9), sourceDb (0.5, 1.3, 1.9), 0.1);
}

TEST_F (ItemEffectsTest, RemovingAnEffectRemovesItsEnvelopesAndNothingElse)
{
    ASSERT_TRUE (description.name.isNotEmpty());
    auto s = newItemsSession();
    addItem (*s, file, 0, 0.0);
    auto& effects = s->getItems().getEffects();
    ASSERT_EQ (effects.addItemEffect (0, description), "");
    ASSERT_EQ (effects.addItemEffect (0, description), "");
    auto& item = s->editModel().audioItems[0];
    // The keys are copied, since removing an effect changes the list they come from.
    const auto first = item.fx[0], second = item.fx[1];
    auto* p1 = s->getItems().getItemEffectPlugin (first);
    auto* p2 = s->getItems().getItemEffectPlugin (second);
    ASSERT_EQ (effects.addItemEnvelope (0, first, gainParamID (*p1)), 0);
    ASSERT_EQ (effects.addItemEnvelope (0, second, gainParamID (*p2)), 1);

    // There is no slot 5, so nothing may change. Removing slot 0 then moves the second effect up
    // into it, with its envelope still bound by key.
    effects.removeItemEffect (0, 5);
    EXPECT_EQ (item.fx.size(), 2);
    effects.removeItemEffect (0, 0);
    EXPECT_EQ (item.fx, juce::StringArray { second });
    ASSERT_EQ (item.envelopes.size(), 1u);
    EXPECT_EQ (item.envelopes[0].plugin, second);
    // The first pointer serves only for comparison here and must not be dereferenced, as its
    // plug-in may be gone by now.
    EXPECT_FALSE (trackOf (*s, 0).getClip (0)->getPluginList()->contains (p1));
    EXPECT_TRUE (trackOf (*s, 0).getClip (0)->getPluginList()->contains (p2));
}
