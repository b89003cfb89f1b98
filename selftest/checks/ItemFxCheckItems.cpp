/*
 * Plays items through their cuts, the de-click switch, a replaced file and an outside effect, and
 * judges each by the peak of a render. itemChecks writes three test files and sets up one Session;
 * filterChecks adds the items to it and returns the index of the first, which pluginChecks then
 * uses for the effect. Items are muted in turn so that a peak belongs to one of them. pluginChecks
 * ends by saving the project, and loadedChecks opens that file in a new Session once the first is
 * gone.
 */
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Edit.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/checks/ItemFxCheckParts.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/media/DerivedFiles.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"

#include <cmath>
#include <set>

namespace FeatureTests::ItemFx
{
namespace
{
// The outside test effect lowers what passes by 12 dB: the 50 Hz tone of 0.5
// comes out at this level.
const double effectLevel = 0.5 * std::pow (10.0, -0.6);

// An item that isn't there gives an empty name, which can't equal the name of a test file.
juce::String fileNameOf (const Session& s, int item)
{
    const auto& items = s.getModel().audioItems;
    return juce::isPositiveAndBelow (item, (int) items.size()) ? juce::File (items[(size_t) item].file).getFileName()
                                                               : juce::String();
}

// Points into the model's list, so callers fetch it again after each edit. Null for an index
// outside the list.
const SessionRecords::AudioItem* itemAt (const Session& s, int item)
{
    const auto& items = s.getModel().audioItems;
    return juce::isPositiveAndBelow (item, (int) items.size()) ? &items[(size_t) item] : nullptr;
}

// Filled by position in itemChecks, so the order of the members there and here must agree.
struct Files
{
    juce::File low, high, clicks;
};

// Items A (50 Hz, lane 0 through insert 1), B (8 kHz, lane 1 through insert 2)
// and C (the clicky tone, lane 0): the cuts, the de-click switch and another
// file for an item. Returns item A.
int filterChecks (bool& pass, Session& s, const Files& files)
{
    const int a = s.getItems().getAudio().addAudioItem (files.low, 0, 0.0);
    const float plain = renderItemFxPeak (s, "low_plain");

    setItem (s, a, [] (SessionRecords::AudioItem& i) { i.lowCut = 120.0f; });
    const float cut = renderItemFxPeak (s, "low_cut");
    // From 0.5 to below 0.06 is a drop of more than 18 dB. The lower bound turns down a negative
    // result, which would otherwise pass as a very quiet one.
    check (pass, "low cut 120 Hz on 50 Hz (" + juce::String (plain, 3) + " -> " + juce::String (cut, 4) + ")",
           near (plain, 0.5, 0.03) && cut >= 0.0f && cut < 0.06f);

    // The tone lies well above a 15 Hz corner, so the filter is at work but should take almost
    // nothing away; a loss here would come from the plugin's own path.
    setItem (s, a, [] (SessionRecords::AudioItem& i) { i.lowCut = 15.0f; });
    const float low15 = renderItemFxPeak (s, "low_15");
    check (pass, "a clip plugin keeps the level (low cut 15 Hz on 50 Hz: " + juce::String (low15, 3) + ")",
           near (low15, 0.5, 0.03));

    // A negative corner switches the cut off.
    setItem (s, a, [] (SessionRecords::AudioItem& i) { i.lowCut = -120.0f; });
    // Compared with the first render and not with 0.5, so a small lasting change in level shows
    // too.
    check (pass, "switched off: as it was", near (renderItemFxPeak (s, "low_off"), plain, 0.02));

    // Item A would otherwise put its own 0.5 peak into the render and hide how far item B is cut.
    setItem (s, a, [] (SessionRecords::AudioItem& i) { i.muted = true; });
    const int b = s.getItems().getAudio().addAudioItem (files.high, 1, 0.0);
    setItem (s, b, [] (SessionRecords::AudioItem& i) { i.highCut = 1000.0f; });
    const float high = renderItemFxPeak (s, "high_cut");
    // Below 0.01 from 0.5 is a drop of about 34 dB.
    check (pass, "high cut 1 kHz on 8 kHz (" + juce::String (high, 4) + ")", high >= 0.0f && high < 0.01f);

    setItem (s, b, [] (SessionRecords::AudioItem& i) { i.muted = true; });
    const int c = s.getItems().getAudio().addAudioItem (files.clicks, 0, 0.0);
    // The same setting, 2, with which declickChecks runs the detector on this signal.
    setItem (s, c, [] (SessionRecords::AudioItem& i) { i.declick = 2; });
    const float declicked = renderItemFxPeak (s, "declick");
    // The file and the setting must be the item's own, so that the count belongs to the copy it
    // plays.
    const int repairs = s.getDerivedFiles().getDeclickCount (files.clicks, 2);
    // The clicks add up to 0.6 to a tone of 0.3, so a peak back near 0.3 means the repaired sound
    // was played. More than 18 is the same lower limit of 19 that declickChecks has.
    check (pass, "de-click on an item: plays the repaired copy (" + juce::String (declicked, 3) + ", clicks "
                     + juce::String (repairs) + ")",
           near (declicked, 0.3, 0.02) && repairs > 18);

    const auto* itemC = itemAt (s, c);
    // Kept as a number because the pointer is looked up again after the change. If the item is
    // missing, -1 makes the undo check below fail.
    const double oldLength = itemC != nullptr ? itemC->length : -1.0;
    const auto error = s.getItems().getEdits().replaceItemFile (c, files.low);
    itemC = itemAt (s, c);
    // The clicky file lasts 2 s and the new one 1.5 s, so the length shows that the item was
    // fitted to its new file.
    check (pass, "new file for an item",
           error.isEmpty() && itemC != nullptr && fileNameOf (s, c) == files.low.getFileName()
               && near (itemC->length, 1.5, 0.01) && itemC->declick == 2,
           error);
    const float replaced = renderItemFxPeak (s, "replaced");
    // The level tells the files apart: 0.5 for the new one, 0.3 for the repaired clicks.
    check (pass, "...it plays the new file (" + juce::String (replaced, 3) + ")", near (replaced, 0.5, 0.03));

    // Only the new file goes: the de-click switched on before it stays, so an
    // undo that took back an older step as well fails here.
    s.undo();
    itemC = itemAt (s, c);
    check (pass, "undo: the old file back",
           itemC != nullptr && fileNameOf (s, c) == files.clicks.getFileName() && near (itemC->length, oldLength, 0.01)
               && itemC->declick == 2);
    // All three items are muted on return. The index stays good because items were only added at
    // the end.
    setItem (s, c, [] (SessionRecords::AudioItem& i) { i.muted = true; });
    return a;
}

std::vector<engine::Plugin*> effectsOf (Session& s, int item)
{
    return s.getItems().getEffects().getItemEffects (item);
}

// Compares addresses, so a new plugin with the same settings doesn't count as the same one.
bool holdsOnly (Session& s, int item, const engine::Plugin* plugin)
{
    const auto effects = effectsOf (s, item);
    return effects.size() == 1 && effects.front() == plugin;
}

// The outside test effect on item A: bypass, undo, a rebuild, removal, undo,
// a copy of the item, then the project saved for the reload.
void pluginChecks (bool& pass, engine::Engine& engine, Session& s, int a, const juce::String& path, const juce::File& project)
{
    // When no type is found, value_or below passes an empty description on, so an empty optional
    // is never read.
    const auto type = knownVst3TypeIn (engine, path);
    // filterChecks left the item muted. The cut has to be off, or it would lower the 50 Hz tone
    // along with the effect.
    setItem (s, a, [] (SessionRecords::AudioItem& i) { i.muted = false; i.lowCut = -120.0f; });

    auto& effects = s.getItems().getEffects();
    const auto error = effects.addItemEffect (a, type.value_or (juce::PluginDescription()));
    const float onItem = renderItemFxPeak (s, "plugin");
    // 0.5 lowered by 12 dB is about 0.126, far enough from 0.5 to tell a working effect from a
    // bypassed or missing one.
    check (pass, "a plugin on the item (" + juce::String (onItem, 3) + ")",
           error.isEmpty() && effectsOf (s, a).size() == 1 && near (onItem, effectLevel, 0.01), error);
    // Remembered for the identity checks below and only compared, never called through, so it may
    // be held across the removal. Null if the effect wasn't added, which fails those checks.
    auto* const x = effectsOf (s, a).empty() ? nullptr : effectsOf (s, a).front();

    effects.setItemEffectBypassed (a, 0, true);
    check (pass, "bypassed", near (renderItemFxPeak (s, "plugin_bypass"), 0.5, 0.02));

    s.undo();
    check (pass, "undo the bypass", near (renderItemFxPeak (s, "plugin_unbypass"), effectLevel, 0.01));

    // setItem rebuilds after each edit, so a plugin made anew here would be replaced by any change
    // to the item.
    s.getItems().rebuildAllAudioItems();
    check (pass, "the item's plugin survives a rebuild (same one)", x != nullptr && holdsOnly (s, a, x));

    effects.removeItemEffect (a, 0);
    const bool gone = effectsOf (s, a).empty();
    check (pass, "removed", gone && near (renderItemFxPeak (s, "plugin_removed"), 0.5, 0.02));

    // A render at the right level could also come from a fresh instance, so the address is
    // compared as well.
    s.undo();
    const bool back = x != nullptr && holdsOnly (s, a, x);
    check (pass, "undo the removal: the same plugin back",
           back && near (renderItemFxPeak (s, "plugin_back"), effectLevel, 0.01));

    s.applyEdit ({}, [a] (SessionModel& m)
    {
        // Copied out before push_back, which may move the list and leave a reference into it
        // dangling. The index isn't checked here, so it has to be valid.
        auto copy = m.audioItems[(size_t) a];
        copy.lane = 1;
        m.audioItems.push_back (copy);
    });
    // applyEdit alone changes the model; the rebuild has to follow before the copy's effects are
    // asked for.
    s.getItems().rebuildAllAudioItems();
    const int copy = (int) s.getModel().audioItems.size() - 1;
    const auto ofItem = effectsOf (s, a), ofCopy = effectsOf (s, copy);
    check (pass, "a copied item gets its own plugin",
           ofItem.size() == 1 && ofCopy.size() == 1 && ofItem.front() != ofCopy.front());
    // The copy goes before the save, so the project holds one effect and loadedChecks can expect
    // exactly one instance.
    s.applyEdit ({}, [] (SessionModel& m) { m.audioItems.pop_back(); });
    s.getItems().rebuildAllAudioItems();

    // A value away from the switched-off -120, so that loadedChecks can see the cut was saved.
    setItem (s, a, [] (SessionRecords::AudioItem& i) { i.lowCut = 120.0f; });
    s.getDocument().saveToFile (project);
}

// The saved project opened again: the item's effect and cut came back, it
// plays, and only one instance of the outside plug-in was made.
void loadedChecks (bool& pass, engine::Engine& engine, const juce::File& project)
{
    Session s (engine, project);
    const auto& items = s.getModel().audioItems;
    // Stays -1 when no item has an effect. The check then fails before it uses the index, and
    // setItem ignores it.
    int found = -1;
    for (int i = (int) items.size(); --i >= 0;)
        if (! items[(size_t) i].fx.isEmpty())
        {
            found = i;
            break;
        }

    check (pass, "saved: the item's plugin and filters",
           found >= 0 && effectsOf (s, found).size() == 1 && near (items[(size_t) found].lowCut, 120.0, 0.01));

    // With the cut still at 120 Hz the tone would come out well below the effect's level.
    setItem (s, found, [] (SessionRecords::AudioItem& i) { i.lowCut = -120.0f; });
    check (pass, "...and it still works after loading", near (renderItemFxPeak (s, "loaded"), effectLevel, 0.01));

    // A set, so a plugin listed twice counts once and only separate instances raise the number.
    std::set<engine::Plugin*> outside;
    for (auto* p : engine::getAllPlugins (s.getEdit(), false))
        if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
            outside.insert (p);
    check (pass, "loaded once (no duplicate instance)", outside.size() == 1, juce::String ((int) outside.size()));
}
} // namespace

void itemChecks (bool& pass, engine::Engine& engine)
{
    const Files files { writeTempWav ("tolva_ifx_50.wav", makeSine (50.0, 0.5f, 1.5)),
                        writeTempWav ("tolva_ifx_8k.wav", makeSine (8000.0, 0.5f, 1.5)),
                        writeTempWav ("tolva_ifx_clicks.wav", clickyTone()) };
    const auto project = temporaryFolder().getChildFile ("tolva_itemfx.tlv");

    {
        Session s (engine);
        s.getLanes().addLane();
        // The inserts have to exist before the lanes are routed to them: lane 0 to insert 1 and
        // lane 1 to insert 2.
        s.getInserts().addInsert();
        s.getInserts().addInsert();
        s.getSends().setRouteToMixerFlag (true);
        s.getSends().setLaneInsert (0, 1);
        s.getSends().setLaneInsert (1, 2);
        s.getInserts().setMasterVolumeDb (0.0f);

        const int a = filterChecks (pass, s, files);

        const auto effect = findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT");
        if (! effect.has_value())
            SelfTest::skipped ("item plugins", missingOutsideTestPlugin ("TOLVA_TEST_EFFECT"));
        else
            pluginChecks (pass, engine, s, a, effect->fileOrIdentifier, project);
    }

    // pluginChecks writes this file as its last step, and it is what loadedChecks reads.
    if (project.existsAsFile())
        loadedChecks (pass, engine, project);
}
} // namespace FeatureTests::ItemFx
