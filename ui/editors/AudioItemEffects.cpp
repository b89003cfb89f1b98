// The audio-item window's FX card (low cut, high cut and de-click, up to four
// effect plug-ins with their envelopes), the takes menu and the replacement
// of the item's file by the folder button, the file chooser or a drop. Menus
// and the chooser are asynchronous; their answers find the item again and do
// nothing once the window or the item is gone. Message thread.

#include "ui/editors/AudioItemWindow.h"

#include "engine/hosting/Plugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItemEffects.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/timeline/SequencerMedia.h"
#include "ui/kit/DraggedFile.h"

namespace
{
/** The wait cursor over a rebuild that may have to make a de-clicked copy. */
struct WaitCursor
{
    // Held as a local object, so the cursor is put back on every way out of the scope that shows
    // it, early returns included.
    WaitCursor()  { juce::MouseCursor::showWaitCursor(); }
    ~WaitCursor() { juce::MouseCursor::hideWaitCursor(); }
};

// Written without dots or wildcards, the form hasFileExtension takes. Both kinds of drop test
// against it, while the file chooser spells out the same types as its own pattern, so a new type
// has to be added in both places.
constexpr const char* itemFileExtensions = "wav;bwf;aif;aiff;flac;ogg;mp3";

// Gathers the known plug-ins that are not instruments, sorted by name. The add menu turns
// positions in this list into item ids, so the list that built a menu must also be the one that
// decodes its answer.
juce::Array<juce::PluginDescription> effectTypes (Session& session)
{
    juce::Array<juce::PluginDescription> list;
    for (const auto& type : session.engine.getPluginManager().knownPluginList.getTypes())
        if (! type.isInstrument)
            list.add (type);
    // Comparing with "less than zero" gives the strict ordering std::sort needs; names that differ
    // only in case count as equal and may come in either order.
    std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    return list;
}
} // namespace

// Accepts null and does nothing, so callers can pass an effect entry straight from the list. A
// handler set in onShowPlugin takes over completely; the plug-in opens its own window only when
// there is none.
void AudioItemComponent::showPlugin (engine::Plugin* plugin)
{
    if (plugin == nullptr)
        return;
    if (onShowPlugin != nullptr)
        onShowPlugin (*plugin);
    else
        plugin->showWindowExplicitly();
}

//==============================================================================
void AudioItemComponent::paintFxCard (juce::Graphics& g)
{
    auto* it = item();
    if (it == nullptr)
        return;
    const auto geo = geometry();
    // Content starts 12 pixels inside the card, whose left edge is 3 * c + 62. fxSlotClicked
    // repeats this offset and must move with it.
    const int X = 3 * geo.c + 74, cw = geo.cw;
    drawCard (g, { 3 * geo.c + 62, 358, geo.c, geo.ch }, "FX");
    g.setFont (Theme::font (10.0f));
    g.setColour (juce::Colour (0xff6e6e7c));
    // The height is clamped to 0..16, so a very low card gives an empty text box and not a
    // negative one.
    g.drawText ("before the Mixer", X, 368, cw, std::min (std::max (geo.ch - 20, 0), 16), juce::Justification::centredRight, false);

    const char* labels[] = { "Low cut", "High cut", "De-click" };
    // The sign carries the switch: a positive value is on, zero or a negative one is off. A
    // negative value still holds the setting that toggleFx brings back.
    const bool on[] = { it->lowCut > 0.0f, it->highCut > 0.0f, it->declick > 0 };
    for (int k = 0; k < 3; ++k)
    {
        const juce::Rectangle<int> row (X, 394 + 30 * k, cw, 28);
        g.setFont (Theme::font (12.0f));
        g.setColour (on[k] ? juce::Colour (0xffe6e6ea) : juce::Colour (0xffa2a2ac));
        g.drawText (labels[k], row, juce::Justification::centredLeft, false);
        drawSwitch (g, row, on[k]);
    }
    if (it->declick > 0)
    {
        // A negative count draws nothing, which keeps "no count" apart from a count of 0, shown as
        // "none found". The text sits at y 454, the De-click row of the loop above (394 + 30 * 2).
        const int count = session.getDerivedFiles().getDeclickCount (juce::File (it->file), it->declick);
        if (count >= 0)
        {
            g.setFont (Theme::font (10.0f));
            g.setColour (juce::Colour (0xffc9a24a));
            g.drawText (count == 0 ? juce::String ("none found") : juce::String (count) + " fixed", 3 * geo.c + 128, 454, 64, 28,
                        juce::Justification::centredLeft, false);
        }
    }

    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (juce::Colour (0xff6e6e7c));
    g.drawText ("PLUGINS", X, 486, cw, 20, juce::Justification::centredLeft, false);

    const auto effects = session.getItems().getEffects().getItemEffects (itemIndex);
    // One row for each effect plus the add row, at most four. Two effects give three rows; with
    // four effects the add row disappears.
    const int rowsShown = std::min ((int) effects.size() + 1, 4);
    g.setFont (Theme::font (11.0f));
    for (int i = 0; i < rowsShown; ++i)
    {
        const juce::Rectangle<int> row (X, 508 + 22 * i, cw, 20);
        Theme::fillGlossy (g, row.toFloat(), 4.0f, juce::Colour (0xff070708));
        if (i < (int) effects.size())
        {
            auto* plugin = effects[(size_t) i];
            // An entry without a plug-in still takes its row, dimmed and without a name, so that
            // row numbers keep matching the slot numbers used by the click and menu code.
            const bool enabled = plugin != nullptr && plugin->isEnabled();
            g.setColour (enabled ? juce::Colour (0xffe8b84a) : juce::Colour (0xff6e6e7c).withAlpha (0.5f));
            g.fillEllipse ((float) row.getX() + 9.0f - 2.5f, (float) row.getY() + 10.0f - 2.5f, 5.0f, 5.0f);
            g.setColour (enabled ? juce::Colour (0xffe6e6ea) : juce::Colour (0xff6e6e7c));
            g.drawText (plugin != nullptr ? plugin->getName() : juce::String(), row.getX() + 18, row.getY(),
                        std::max (std::max (row.getWidth() - 18, 0) - 6, 0), 20, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (juce::Colour (0xffa2a2ac));
            g.drawText ("+ Add plugin", row.getX() + 10, row.getY(), std::max (row.getWidth() - 10, 0), 20,
                        juce::Justification::centredLeft, false);
        }
    }
}

// Switches by changing the sign, so the chosen value survives being off: a low cut of 0 becomes
// 80, the next click makes it -80 and the one after 80 again. Only a value of exactly 0 receives
// the default. Numbers other than 0 to 2 change nothing.
void AudioItemComponent::toggleFx (int which)
{
    const WaitCursor wait;
    switch (which)
    {
        case 0: applyToItem ([] (auto& i) { i.lowCut = i.lowCut == 0.0f ? 80.0f : -i.lowCut; }, {}); break;
        case 1: applyToItem ([] (auto& i) { i.highCut = i.highCut == 0.0f ? 12000.0f : -i.highCut; }, {}); break;
        case 2: applyToItem ([] (auto& i) { i.declick = i.declick == 0 ? 2 : -i.declick; }, {}); break;
        default: break;
    }
}

//==============================================================================
juce::PopupMenu AudioItemComponent::buildFxSlotMenu (int slot)
{
    // The ids form ranges that applyFxSlotResult decodes: 1 to 3 are commands, 1000 and up are
    // parameters, 5000 and up show or hide an envelope, 6000 and up remove one. The menu stays
    // empty when the item is gone or the slot holds no plug-in.
    juce::PopupMenu menu;
    const int index = getItemIndex();
    if (index < 0)
        return menu;
    const auto effects = session.getItems().getEffects().getItemEffects (index);
    if (! juce::isPositiveAndBelow (slot, (int) effects.size()) || effects[(size_t) slot] == nullptr)
        return menu;
    auto* plugin = effects[(size_t) slot];

    menu.addItem (1, "Open");
    menu.addItem (2, "Bypass", true, ! plugin->isEnabled());

    const auto& params = plugin->getAutomatableParameters();
    // The cap keeps parameter ids within 1000 to 2999, clear of the envelope ids that start at
    // 5000.
    const int count = std::min (params.size(), 2000);
    juce::PopupMenu automate;
    if (count <= 40)
        for (int p = 0; p < count; ++p)
            automate.addItem (1000 + p, params[p]->getParameterName());
    else
        for (int group = 0; group < count; group += 40)
        {
            juce::PopupMenu sub;
            // Groups hold 40 parameters and the labels count from 1: 95 parameters give 1–40,
            // 41–80 and 81–95. The exclusive end index is also the last number shown.
            const int end = std::min (group + 40, count);
            for (int p = group; p < end; ++p)
                sub.addItem (1000 + p, params[p]->getParameterName());
            automate.addSubMenu (juce::String (group + 1) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (end), sub);
        }
    menu.addSubMenu ("Automate (envelope in the item)", automate, count > 0);

    juce::PopupMenu envelopes;
    // Envelopes are matched by the plug-in's id and not by its slot. The id offset e is the
    // position in the item's whole envelope list, not among the matches, so the answer can index
    // that list directly.
    const auto key = plugin->itemID.toString();
    const auto& list = session.getModel().audioItems[(size_t) index].envelopes;
    for (int e = 0; e < (int) list.size(); ++e)
        if (list[(size_t) e].plugin == key)
        {
            // Keeps only the text after the first " - " of the envelope's name, because the menu
            // already belongs to one plug-in.
            const auto shortName = list[(size_t) e].name.fromFirstOccurrenceOf (" - ", false, false);
            envelopes.addItem (5000 + e, "Show " + shortName, true, list[(size_t) e].visible);
            envelopes.addItem (6000 + e, "Remove " + shortName);
        }
    if (envelopes.getNumItems() > 0)
        menu.addSubMenu ("Envelopes", envelopes);
    menu.addSeparator();
    menu.addItem (3, "Remove");
    return menu;
}

// Carries out an id from buildFxSlotMenu. Item, plug-in and envelope count are looked up afresh,
// since the model may have changed while the menu was open; a result of 0 means it was dismissed.
void AudioItemComponent::applyFxSlotResult (int slot, int result)
{
    const int index = getItemIndex();
    if (index < 0 || result <= 0)
        return;
    auto& effectsPart = session.getItems().getEffects();
    const auto effects = effectsPart.getItemEffects (index);
    auto* plugin = juce::isPositiveAndBelow (slot, (int) effects.size()) ? effects[(size_t) slot] : nullptr;
    const int envelopeCount = (int) session.getModel().audioItems[(size_t) index].envelopes.size();

    // The ranges are tested from the top down because an id such as 6002 would also pass the test
    // for 5000 and up. Here 6002 removes envelope 2, and 5002 flips the visibility of the same
    // one.
    if (result >= 6000 && result - 6000 < envelopeCount)
        effectsPart.removeItemEnvelope (index, result - 6000);
    else if (result >= 5000 && result - 5000 < envelopeCount)
        effectsPart.setItemEnvelopeVisible (index, result - 5000,
                                            ! session.getModel().audioItems[(size_t) index].envelopes[(size_t) (result - 5000)].visible);
    else if (result >= 1000 && result < 5000 && plugin != nullptr)
    {
        const auto& params = plugin->getAutomatableParameters();
        // The position is checked against the current parameter list, then exchanged for the
        // parameter's own id, which is what the envelope is created with.
        if (juce::isPositiveAndBelow (result - 1000, params.size()))
            effectsPart.addItemEnvelope (index, plugin->itemID.toString(), params[result - 1000]->paramID);
    }
    else if (plugin != nullptr && result == 1)
        showPlugin (plugin);
    else if (plugin != nullptr && result == 2)
        effectsPart.setItemEffectBypassed (index, slot, plugin->isEnabled());
    else if (plugin != nullptr && result == 3)
        effectsPart.removeItemEffect (index, slot);
}

// On a filled row the left button opens the plug-in and the right button its menu. On the add row
// both buttons lead to the list of effects.
void AudioItemComponent::fxSlotClicked (int slot, bool rightClick)
{
    const int index = getItemIndex();
    if (index < 0)
        return;
    const auto effects = session.getItems().getEffects().getItemEffects (index);
    const auto geo = geometry();
    // Must be the same rectangle that paintFxCard draws for this slot, because the menus open
    // against it on the screen.
    const juce::Rectangle<int> row (3 * geo.c + 74, 508 + 22 * slot, geo.cw, 20);
    if (slot < (int) effects.size())
    {
        if (! rightClick)
        {
            showPlugin (effects[(size_t) slot]);
            return;
        }
        juce::WeakReference<AudioItemComponent> self (this);
        buildFxSlotMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (row)),
                                              [self, slot] (int result)
        {
            if (auto* c = self.get())
                c->applyFxSlotResult (slot, result);
        });
    }
    else if (slot == (int) effects.size() && slot < 4)
        showAddEffectMenu (row);
}

void AudioItemComponent::showAddEffectMenu (juce::Rectangle<int> area)
{
    // This list is copied into the callback, so id 100 + i still means the same plug-in if a scan
    // changes the known list while the menu is open.
    const auto types = effectTypes (session);
    juce::PopupMenu menu;
    for (int i = 0; i < types.size(); ++i)
        menu.addItem (100 + i, types[i].name);
    // The entry is disabled and has an id below 100, so it is only a notice and never reaches the
    // code that adds an effect.
    if (types.isEmpty())
        menu.addItem (-1, "No effects found yet - scan in Settings > Plugins", false);

    juce::WeakReference<AudioItemComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (area)), [self, types] (int result)
    {
        auto* c = self.get();
        if (c == nullptr || result < 100 || result - 100 >= types.size())
            return;
        const int index = c->getItemIndex();
        if (index < 0)
            return;
        // An empty text means success. Otherwise the text is shown as the reason and no plug-in
        // window is opened.
        const auto error = c->session.getItems().getEffects().addItemEffect (index, types[result - 100]);
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Effect", error, "OK", c);
        else
        {
            // The list is fetched again after the change, and its last entry is taken as the
            // effect just added.
            const auto effects = c->session.getItems().getEffects().getItemEffects (index);
            if (! effects.empty())
                c->showPlugin (effects.back());
        }
    });
}

//==============================================================================
juce::PopupMenu AudioItemComponent::buildTakesMenu()
{
    // Each id is the take's index in the model plus 100, which leaves 0 free for a dismissed menu.
    // The tick marks the takes that are not muted.
    juce::PopupMenu menu;
    const int index = getItemIndex();
    if (index < 0)
        return menu;
    const auto& items = session.getModel().audioItems;
    menu.addSectionHeader ("Takes here (overlapping on this lane)");
    const auto takes = session.getModel().getOverlappingItems (index);
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const int t = takes[i];
        // The visible number is the place in the overlap list, while the id carries the model
        // index: item 7 listed second reads "2" and answers 107.
        menu.addItem (t + 100, juce::String ((int) i + 1) + "  " + juce::File (items[(size_t) t].file).getFileNameWithoutExtension(),
                      true, ! items[(size_t) t].muted);
    }
    menu.addSeparator();
    menu.addItem (-1, "Choosing a take mutes the others", false);
    return menu;
}

// Takes a menu id whose index must be valid now; showTakes translates the id before calling. After
// the take is chosen the window moves over to it, so later edits here act on that take.
void AudioItemComponent::applyTakesResult (int result)
{
    if (result < 100 || getItemIndex() < 0)
        return;
    const int take = result - 100;
    if (! juce::isPositiveAndBelow (take, (int) session.getModel().audioItems.size()))
        return;
    session.getItems().getEdits().chooseTake (take);
    setItem (take);
}

void AudioItemComponent::showTakes()
{
    juce::WeakReference<AudioItemComponent> self (this);
    // The menu's item ids are indices of the moment it was built; the answer
    // names the take by identity so that an edit meanwhile cannot redirect it.
    auto menu = buildTakesMenu();
    // Maps each menu id to the identity of its take. The headline, the notice and a dismissed menu
    // have no entry, so the callback ignores them.
    std::map<int, int> uids;
    for (const auto& t : session.getModel().getOverlappingItems (std::max (0, getItemIndex())))
        uids[t + 100] = session.getModel().getAudioItemUid (t);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&takesButton), [self, uids] (int result)
    {
        auto* c = self.get();
        if (c == nullptr)
            return;
        const auto found = uids.find (result);
        if (found == uids.end())
            return;
        // Goes on only with exactly one match: none means the take was deleted, several would
        // leave the choice open. The index of today is turned back into a menu id, as
        // applyTakesResult expects.
        const auto now = c->session.getModel().findAudioItemsByUid (found->second);
        if (now.size() == 1)
            c->applyTakesResult (now.front() + 100);
    });
}

//==============================================================================
void AudioItemComponent::chooseFile()
{
    auto* it = item();
    if (it == nullptr)
        return;
    // Kept in a member because a FileChooser has to stay alive until its asynchronous answer
    // arrives; a local one would be destroyed when this method returns.
    chooser = std::make_unique<juce::FileChooser> ("Choose a new file for this item", juce::File (it->file).getParentDirectory(),
                                                   "*.wav;*.bwf;*.aif;*.aiff;*.flac;*.ogg;*.mp3", true);
    juce::WeakReference<AudioItemComponent> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
    {
        // Cancelling gives an empty File, which does not exist as a file, so no separate test for
        // it is needed.
        const auto file = fc.getResult();
        if (auto* c = self.get(); c != nullptr && file.existsAsFile())
            c->replaceFile (file);
    });
}

// The common end of the chooser and both kinds of drop. The item receives the file handed back by
// SequencerMedia::bring, not the path passed in, and its index is looked up only then.
void AudioItemComponent::replaceFile (const juce::File& file)
{
    if (getItemIndex() < 0)
        return;
    juce::WeakReference<AudioItemComponent> self (this);
    SequencerMedia::bring (session, { file }, 0, [self] (const juce::Array<juce::File>& result)
    {
        auto* c = self.get();
        if (c == nullptr || result.isEmpty())
            return;
        const int index = c->getItemIndex();
        if (index < 0)
            return;
        const auto error = c->session.getItems().getEdits().replaceItemFile (index, result.getFirst());
        // The message box does not block, so the refresh below runs at once, after a failure as
        // well as after a success.
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Audio item", error, "OK", c);
        c->refresh();
    });
}

bool AudioItemComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Exactly one file, judged by its extension alone. The file is not opened here, so a file that
    // cannot be read is still accepted as a drag.
    return files.size() == 1 && juce::File (files[0]).hasFileExtension (itemFileExtensions);
}

void AudioItemComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
        replaceFile (juce::File (files[0]));
}

bool AudioItemComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return DraggedFile::of (details).hasFileExtension (itemFileExtensions);
}

void AudioItemComponent::itemDropped (const SourceDetails& details)
{
    // The extension is tested again at the drop, so that replaceFile is given only the listed
    // types even if the earlier question was not asked.
    const auto file = DraggedFile::of (details);
    if (file.hasFileExtension (itemFileExtensions))
        replaceFile (file);
}
