// The Tracks panel's context menus, in-place renames and the two small value
// dialogs. Each menu has a function that builds it and one that runs a chosen
// item id; show* opens the menu asynchronously and runs the choice only while
// the panel lives. Every run checks its index again against the Session's
// current lists, and id 0 (dismissed) does nothing. Message thread.

#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"
#include "ui/timeline/Swatches.h"

#include "ui/kit/InlineRename.h"
#include "ui/kit/ParamSlider.h"

#include "session/Session.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"

namespace tracks
{
namespace
{
// The entry at index i names fade type i + 1 in the model, so reordering this list would put the
// wrong name beside a stored type.
const char* const shapeNames[] = { "Linear", "Fast start (convex)", "Slow start (concave)", "S-curve" };

// The run functions look a chosen swatch up by its index in the palette itself, so this copy has
// to keep the palette's order and length.
juce::Array<juce::Colour> paletteArray()
{
    juce::Array<juce::Colour> colours;
    for (auto c : SessionInserts::getPalette())
        colours.add (c);
    return colours;
}

// A swatch of -1 means no colour was picked and fails here. The size is cast to int so that the
// comparison stays signed.
bool validPaletteIndex (int i)          { return i >= 0 && i < (int) SessionInserts::getPalette().size(); }
} // namespace

//==============================================================================
juce::PopupMenu TracksMouse::buildAudioMenu (int itemIndex) const
{
    juce::PopupMenu menu;
    const auto& session = panel.getSession();
    const auto& items = session.getModel().audioItems;
    if (itemIndex < 0 || itemIndex >= (int) items.size())
        return menu;
    const auto& item = items[(size_t) itemIndex];

    juce::PopupMenu fadeIn, fadeOut;
    // Ids 101 to 104 and 201 to 204 carry the type in their last digit. A fadeInType of 3 ticks id
    // 103, "Slow start (concave)"; a type outside 1 to 4 ticks nothing.
    for (int i = 0; i < 4; ++i)
    {
        fadeIn.addItem (101 + i, shapeNames[i], true, item.fadeInType == i + 1);
        fadeOut.addItem (201 + i, shapeNames[i], true, item.fadeOutType == i + 1);
    }
    menu.addSubMenu ("Fade in shape", fadeIn);
    menu.addSubMenu ("Fade out shape", fadeOut);
    menu.addSeparator();
    menu.addItem (1, "Split at playhead");
    // Enabled when at least two items play the same channel; with a single user there is nothing
    // to separate.
    menu.addItem (2, "Make unique", session.getModel().countItemsOnAudioChannel (item.channel) > 1);
    menu.addItem (3, "Properties...", ! item.video);

    // The count is shown when the clicked item is itself one of two or more targets. If it lies
    // outside them, runAudioMenu selects it alone before gluing, so a count of the old targets
    // would mislead.
    std::set<int> blocks, targets;
    panel.getTargetItems (blocks, targets);
    if (targets.size() >= 2 && targets.count (itemIndex) > 0)
        menu.addItem (5, "Consolidate (glue " + juce::String ((int) targets.size()) + " items)");
    else
        menu.addItem (5, "Consolidate");

    // Envelope j gets id 700 + j to toggle its line and 800 + j to remove it: the third envelope
    // has 702 and 802. runAudioMenu subtracts the base again to find the envelope.
    if (! item.envelopes.empty())
    {
        juce::PopupMenu envelopes;
        for (int j = 0; j < (int) item.envelopes.size(); ++j)
        {
            const auto& env = item.envelopes[(size_t) j];
            envelopes.addItem (700 + j, "Show " + env.name, true, env.visible);
            envelopes.addItem (800 + j, "Remove " + env.name);
        }
        envelopes.addSeparator();
        // A disabled row cannot be chosen, so this serves as a hint on how to edit the line; its
        // id stands for no command.
        envelopes.addItem (-1, "Double-click the line: add a point   Right-click a point: remove it", false);
        menu.addSubMenu ("FX envelopes", envelopes);
    }
    menu.addSeparator();
    menu.addItem (4, "Delete");
    return menu;
}

void TracksMouse::runAudioMenu (int itemIndex, int id)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    if (id == 0 || itemIndex < 0 || itemIndex >= (int) model.audioItems.size())
        return;
    // This refers into the model's own list, so it must not be read after a call that changes that
    // list. The branches below use it for their conditions and arguments, before the call runs.
    const auto& item = model.audioItems[(size_t) itemIndex];
    if ((id >= 101 && id <= 104) || (id >= 201 && id <= 204))
    {
        // The side that was not chosen is passed as 0, which is none of the four types on offer:
        // id 203 sends 0 for the fade in and 3 for the fade out.
        session.getArrangement().setItemFadeTypes (itemIndex, id < 200 ? id - 100 : 0, id > 200 ? id - 200 : 0);
    }
    else if (id == 1)
        session.getItems().getEdits().splitItem (itemIndex, session.getTempo().beatsToTime (session.getPlayheadBeats()), true);
    else if (id == 2)
        session.getItems().getEdits().makeItemUnique (itemIndex);
    else if (id == 3)
    {
        if (panel.onOpenAudioItem != nullptr)
            panel.onOpenAudioItem (itemIndex);
    }
    else if (id == 4)
    {
        // The selection goes by index, and removing an item shifts the ones after it, so an old
        // selection could end up on a different item. It is cleared before the removal for that
        // reason.
        panel.clearSelection();
        session.getArrangement().remove ({}, { itemIndex }, {}, panel.getRippleMode());
        panel.repaint();
        return;
    }
    else if (id == 5)
    {
        // The targets are worked out again when the choice runs. If the clicked item is among
        // them, the whole group is glued; if not, it replaces the selection first, because
        // consolidateSelected() takes no item and works from what the panel has selected.
        std::set<int> blocks, targets;
        panel.getTargetItems (blocks, targets);
        if (targets.count (itemIndex) == 0)
        {
            panel.clearSelection();
            panel.setSelectedItem (1, itemIndex);
        }
        panel.consolidateSelected();
    }
    else if (id >= 700 && id < 700 + (int) item.envelopes.size())
        session.getItems().getEffects().setItemEnvelopeVisible (itemIndex, id - 700, ! item.envelopes[(size_t) (id - 700)].visible);
    else if (id >= 800 && id < 800 + (int) item.envelopes.size())
        session.getItems().getEffects().removeItemEnvelope (itemIndex, id - 800);
    panel.repaint();
}

void TracksMouse::showAudioMenu (int item)
{
    // The callback holds the item's index and is handed the panel as p, so it needs no pointer
    // into the model or to this object while the menu is open.
    panel.showMenu (buildAudioMenu (item), [item] (TracksPanel& p, int id) { p.getMouse().runAudioMenu (item, id); });
}

//==============================================================================
juce::PopupMenu TracksMouse::buildAutomationMenu (int clipIndex) const
{
    juce::PopupMenu menu;
    const auto& clips = panel.getSession().getModel().automationClips;
    if (clipIndex < 0 || clipIndex >= (int) clips.size())
        return menu;
    const auto& clip = clips[(size_t) clipIndex];
    menu.addSectionHeader (clip.name);
    menu.addItem (1, "Mute", true, clip.muted);
    menu.addItem (2, "Delete");
    menu.addSeparator();
    menu.addItem (-1, "Double-click: add a point   Right-click a point: remove it", false);
    return menu;
}

void TracksMouse::runAutomationMenu (int clipIndex, int id)
{
    auto& session = panel.getSession();
    const auto& clips = session.getModel().automationClips;
    // Letting through just ids 1 and 2 is what allows the plain else below to mean delete. A new
    // menu item needs its id added here and a branch of its own.
    if ((id != 1 && id != 2) || clipIndex < 0 || clipIndex >= (int) clips.size())
        return;
    if (id == 1)
    {
        session.getArrangement().toggleClipMuted (clipIndex);
    }
    else
    {
        // As with audio items, selected clips are dropped before the removal, since their indices
        // may no longer fit the list afterwards.
        panel.selectedClips.clear();
        session.getArrangement().remove ({ clipIndex }, {}, {}, panel.getRippleMode());
    }
    panel.repaint();
}

void TracksMouse::showAutomationMenu (int clip)
{
    panel.showMenu (buildAutomationMenu (clip), [clip] (TracksPanel& p, int id) { p.getMouse().runAutomationMenu (clip, id); });
}

//==============================================================================
juce::PopupMenu TracksMouse::buildLaneMenu (int lane, std::shared_ptr<int> swatch) const
{
    juce::PopupMenu menu;
    const auto& lanes = panel.getSession().getModel().lanes;
    if (lane < 0 || lane >= (int) lanes.size())
        return menu;
    const auto& record = lanes[(size_t) lane];
    const auto& selected = panel.selectedLanes;
    // The menu speaks for the whole selection when the clicked lane belongs to a selection of two
    // or more. A click on a lane outside it concerns that lane alone, and n is then 1.
    const bool several = selected.size() >= 2 && selected.count (lane) > 0;
    const int n = several ? (int) selected.size() : 1;

    menu.addSectionHeader (record.name);
    menu.addItem (1, "Rename...");
    menu.addItem (4, "Routing...  (channels, sends, receives, outputs)");
    menu.addSectionHeader (several ? "Colour (" + juce::String (n) + " tracks)" : juce::String ("Colour"));
    // Id 2 says that a colour was picked but not which one. The index travels through the shared
    // swatch, which showLaneMenu's callback reads once the menu has closed.
    menu.addCustomItem (2, std::make_unique<ColourSwatches> (paletteArray(), record.colour, swatch), nullptr, "Colour");
    menu.addSeparator();
    menu.addItem (3, "Normal height", record.height != defaultLaneHeight);
    menu.addSeparator();
    juce::PopupMenu::Item remove (several ? "Remove " + juce::String (n) + " tracks" : juce::String ("Remove track"));
    remove.itemID = 5;
    remove.colour = juce::Colour (0xffe0594b);
    // At least one lane has to remain: with three lanes, two can be removed together but not
    // three. runLaneMenu makes the same test again before it deletes.
    remove.isEnabled = n < (int) lanes.size();
    menu.addItem (remove);
    return menu;
}

void TracksMouse::runLaneMenu (int lane, int id, int swatch)
{
    auto& session = panel.getSession();
    if (id == 0 || lane < 0 || lane >= panel.getNumLanes())
        return;
    // Rename and routing concern the clicked lane alone. No branch further down matches ids 1 or
    // 4, so after them the function just prunes the selection and repaints.
    if (id == 1)
        renameLane (lane);
    if (id == 4 && panel.onOpenRouting != nullptr)
        panel.onOpenRouting (lane);

    // The selection is pruned before it is read, because it may have been made against an earlier
    // lane list and its size decides below whether a removal is allowed.
    pruneLaneSelection();
    // The same rule as in buildLaneMenu: with lanes 1 and 4 selected, a choice on lane 4 applies
    // to both, while one on lane 2 applies to lane 2 alone.
    std::vector<int> targets { lane };
    if (panel.selectedLanes.size() > 1 && panel.selectedLanes.count (lane) > 0)
        targets.assign (panel.selectedLanes.begin(), panel.selectedLanes.end());
    // Colour and removal apply to the whole target list, but the height reset below touches just
    // the clicked lane, which is why its menu text carries no count.
    if (id == 2 && validPaletteIndex (swatch))
        session.getLanes().setLanesColour (targets, SessionInserts::getPalette()[(size_t) swatch]);
    else if (id == 3)
        session.getLanes().setLaneHeight (lane, defaultLaneHeight);
    else if (id == 5 && (int) targets.size() < panel.getNumLanes())
    {
        // targets is a separate copy, so the selection can be emptied afterwards. It has to be, as
        // its indices were for the list before the removal.
        session.getLanes().deleteLanes (targets);
        panel.selectedLanes.clear();
    }
    panel.repaint();
}

void TracksMouse::showLaneMenu (int lane)
{
    // Shared between the swatch component and the callback because the menu opens asynchronously
    // and this function returns before a choice is made. It stays at -1 unless a colour is picked.
    auto swatch = std::make_shared<int> (-1);
    panel.showMenu (buildLaneMenu (lane, swatch),
                    [lane, swatch] (TracksPanel& p, int id) { p.getMouse().runLaneMenu (lane, id, *swatch); });
}

//==============================================================================
juce::PopupMenu TracksMouse::buildLaneMixerMenu (int lane) const
{
    juce::PopupMenu menu;
    const auto& model = panel.getSession().getModel();
    if (lane < 0 || lane >= (int) model.lanes.size())
        return menu;
    // 0 stands for the master and inserts count from 1. Ids are one higher than the insert, since
    // id 0 already means dismissed: the master is id 1 and insert 3 is id 4.
    const int current = model.lanes[(size_t) lane].mixer;
    menu.addSectionHeader ("Audio on " + model.lanes[(size_t) lane].name + " goes to");
    menu.addItem (1, "Master", true, current == 0);
    for (int i = 1; i <= (int) model.inserts.size(); ++i)
        menu.addItem (i + 1, juce::String (i) + "  " + model.getInsertName (i), true, current == i);
    return menu;
}

void TracksMouse::runLaneMixerMenu (int lane, int id)
{
    // Takes the shift off again, so id 4 routes the lane to insert 3. A dismissed menu must stop
    // here, or it would ask for insert -1.
    if (id >= 1 && lane >= 0 && lane < panel.getNumLanes())
        panel.getSession().getSends().setLaneInsert (lane, id - 1);
    panel.repaint();
}

void TracksMouse::showLaneMixerMenu (int lane)
{
    panel.showMenu (buildLaneMixerMenu (lane), [lane] (TracksPanel& p, int id) { p.getMouse().runLaneMixerMenu (lane, id); });
}

//==============================================================================
juce::PopupMenu TracksMouse::buildInputMenu (int lane, const juce::StringArray& outputs) const
{
    juce::PopupMenu menu;
    const auto& session = panel.getSession();
    const auto& lanes = session.getModel().lanes;
    if (lane < 0 || lane >= (int) lanes.size())
        return menu;
    const auto& record = lanes[(size_t) lane];
    const auto& recording = session.getRecording();
    const bool systemSound = record.systemSound.isNotEmpty();
    const auto devices = recording.getInputDeviceNames();
    bool anyInput = false;
    for (int i = 0; i < devices.size(); ++i)
    {
        // A pair the device has switched off keeps its place (the lanes keep
        // their indices) but is nothing to record from.
        if (devices[i].isEmpty())
            continue;
        anyInput = true;
        // A lane set to system sound may still hold a device index, so that index counts for the
        // tick only while systemSound is empty.
        const bool onDevice = ! systemSound && record.input == i;
        if (recording.isStereoInput (i))
        {
            // Three ids are reserved per device, for channel choices 0 (the pair), 1 and 2. Device
            // 2 has ids 7, 8 and 9. A mono device uses the first of its three and leaves the
            // others free, so the ids of later devices do not depend on it.
            menu.addItem (1 + 3 * i, devices[i] + "  (stereo)", true, onDevice && record.inputChannel == 0);
            menu.addItem (2 + 3 * i, "    " + recording.describeInput (i, 1) + "  (mono)", true, onDevice && record.inputChannel == 1);
            menu.addItem (3 + 3 * i, "    " + recording.describeInput (i, 2) + "  (mono)", true, onDevice && record.inputChannel == 2);
        }
        else
        {
            menu.addItem (1 + 3 * i, devices[i] + "  (mono)", true, onDevice);
        }
    }
    // Tested with a flag rather than the list's size, because a list made up entirely of
    // switched-off pairs has entries but offers nothing to choose.
    if (! anyInput)
        menu.addItem (-1, "No inputs - open Settings > Audio", false);

    menu.addSeparator();
    menu.addSectionHeader ("Desktop audio (what the sound server plays)");
    // The hook may be unset, which counts as not being able to leave the program's own sound out;
    // the menu then shows the disabled explanation instead.
    if (canLeaveOwnSoundOut != nullptr && canLeaveOwnSoundOut())
        menu.addItem (2001, "Desktop audio, without Tolva's own", true, record.systemSound == "notolva");
    else
        // Said where the choice would be: the recording holds Tolva's own sound too.
        menu.addItem (-2, "Without Tolva's own sound: not on this system (the sound server records Tolva too)", false);
    menu.addItem (2002, "All desktop audio (default output, Tolva too)", true, record.systemSound == "default");
    // With fewer than two outputs there is nothing to pick between, so the submenu is left out.
    // The first name is labelled as the default, which relies on the list arriving with the
    // default output in front.
    if (outputs.size() >= 2)
    {
        juce::PopupMenu one;
        for (int i = 0; i < outputs.size(); ++i)
            one.addItem (2100 + i, outputs[i] + (i == 0 ? "  (default)" : ""), true, record.systemSound == outputs[i]);
        menu.addSubMenu ("All sound on one output", one);
    }
    // Monitoring is offered for device inputs, not for system sound. The ids run opposite to the
    // stored value, which is 1003 - id: 1001 stores 2 (while armed) and 1003 stores 0 (off).
    if (! systemSound)
    {
        menu.addSeparator();
        menu.addSectionHeader ("Hear the input (monitoring)");
        menu.addItem (1001, "On while armed", true, record.monitor == 2);
        menu.addItem (1002, "Only while recording", true, record.monitor == 1);
        menu.addItem (1003, "Off (use your interface's direct monitoring)", true, record.monitor == 0);
    }
    return menu;
}

void TracksMouse::runInputMenu (int lane, int id, const juce::StringArray& outputs)
{
    auto& session = panel.getSession();
    // Testing for id <= 0 covers the dismissed menu and also the negative ids of the rows that are
    // there to be read.
    if (id <= 0 || lane < 0 || lane >= panel.getNumLanes())
        return;
    auto& recording = session.getRecording();
    if (id < 1000)
    {
        // System sound is emptied first, since a lane with that field set does not count as
        // recording from its device. The id is then split back: 8 gives device (8 - 1) / 3 = 2 and
        // channel (8 - 1) % 3 = 1.
        recording.setLaneSystemSound (lane, {});
        recording.setLaneInput (lane, (id - 1) / 3, (id - 1) % 3);
    }
    else if (id >= 1001 && id <= 1003)
        session.getLanes().setLaneMonitor (lane, 1003 - id);
    else if (id == 2001)
        recording.setLaneSystemSound (lane, "notolva");
    else if (id == 2002)
        recording.setLaneSystemSound (lane, "default");
    else if (id >= 2100 && id - 2100 < outputs.size())
        recording.setLaneSystemSound (lane, outputs[id - 2100]);
    panel.repaint();
}

void TracksMouse::showInputMenu (int lane)
{
    // The names are fetched once and the same list goes to the menu and to the callback. Id 2101
    // therefore still means the second name shown, even if the outputs change while the menu is
    // open.
    const auto outputs = systemOutputNames != nullptr ? systemOutputNames() : juce::StringArray();
    panel.showMenu (buildInputMenu (lane, outputs),
                    [lane, outputs] (TracksPanel& p, int id) { p.getMouse().runInputMenu (lane, id, outputs); });
}

//==============================================================================
juce::PopupMenu TracksMouse::buildLaneFaderMenu (int lane) const
{
    juce::PopupMenu menu;
    const auto& model = panel.getSession().getModel();
    if (lane < 0 || lane >= (int) model.lanes.size())
        return menu;
    // The menu works on the volume of the insert the lane feeds, not on a level of the lane's own,
    // so lanes routed to the same insert share what is set here.
    const int n = model.lanes[(size_t) lane].mixer;
    // This string identifies the parameter to the hooks, for example "mix:3:vol" for insert 3.
    // runLaneFaderMenu builds it again and must keep the same form, or a link shown here could not
    // be removed there.
    const juce::String target = "mix:" + juce::String (n) + ":vol";
    // An empty text means no link, or no hook to ask. It decides both the "now" note on the link
    // item and whether the removal item appears.
    const juce::String link = ParameterMenu::linkTextHook != nullptr ? ParameterMenu::linkTextHook (target) : juce::String();
    menu.addSectionHeader (model.lanes[(size_t) lane].name + "  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"))
                           + "  Mixer " + juce::String (n));
    menu.addItem (1, "Create automation clip", ParameterMenu::createAutomationHook != nullptr);
    menu.addItem (2, "Link to controller..." + (link.isNotEmpty() ? " (now " + link + ")" : juce::String()), ParameterMenu::linkControllerHook != nullptr);
    if (link.isNotEmpty() && ParameterMenu::removeLinkHook != nullptr)
        menu.addItem (3, "Remove controller link");
    menu.addSeparator();
    menu.addItem (4, "Set value...");
    menu.addItem (5, "Reset to 0 dB (double-click)");
    return menu;
}

void TracksMouse::runLaneFaderMenu (int lane, int id)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    if (id == 0 || lane < 0 || lane >= (int) model.lanes.size())
        return;
    // Read when the choice runs, so if the lane was rerouted while the menu was open, the choice
    // applies to the insert it feeds now.
    const int n = model.lanes[(size_t) lane].mixer;
    const juce::String target = "mix:" + juce::String (n) + ":vol";
    const juce::String name = model.getInsertName (n) + " volume";
    // The program-wide parameter hooks the main window installs (each may be empty).
    if (id == 1 && ParameterMenu::createAutomationHook != nullptr)
        ParameterMenu::createAutomationHook (target, name);
    else if (id == 2 && ParameterMenu::linkControllerHook != nullptr)
        ParameterMenu::linkControllerHook (target, name);
    else if (id == 3 && ParameterMenu::removeLinkHook != nullptr)
        ParameterMenu::removeLinkHook (target);
    else if (id == 4)
        editInsertVolume (lane);
    else if (id == 5)
        session.getVcas().setInsertFaderDb (n, 0.0f);
    panel.repaint();
}

void TracksMouse::showLaneFaderMenu (int lane)
{
    panel.showMenu (buildLaneFaderMenu (lane), [lane] (TracksPanel& p, int id) { p.getMouse().runLaneFaderMenu (lane, id); });
}

void TracksMouse::editInsertVolume (int lane)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    if (lane < 0 || lane >= (int) model.lanes.size())
        return;
    const int n = model.lanes[(size_t) lane].mixer;
    // The window is created with new and not deleted here: the final true passed to
    // enterModalState has it deleted when it is dismissed.
    auto* w = new juce::AlertWindow ("Set value", model.getInsertName (n) + " volume (dB)", juce::MessageBoxIconType::NoIcon, &panel);
    w->addTextEditor ("db", juce::String (session.getMixer().getInsertVolumeDb (n), 1));
    w->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe (w);
    // The callback keeps the insert number rather than the lane, so the value goes to the insert
    // named in the dialog even if the lane is rerouted meanwhile. whileAlive guards the panel and
    // the safe pointer guards the window; result 1 is the OK button.
    w->enterModalState (true, juce::ModalCallbackFunction::create (panel.whileAlive ([safe, n] (TracksPanel& p, int result)
    {
        if (result == 1 && safe != nullptr)
            p.getMouse().applyVolumeText (n, safe->getTextEditorContents ("db"));
    })), true);
}

void TracksMouse::applyVolumeText (int insert, const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    // "-inf" in upper or lower case becomes -100, the bottom of the range. Other text is read as a
    // number and clamped, so "12" gives 6 and "-3.5 dB" gives -3.5. Text that does not start with
    // a number reads as 0 dB.
    float dB = t.startsWith ("-inf") ? -100.0f : juce::jlimit (-100.0f, 6.0f, t.getFloatValue());
    panel.getSession().getVcas().setInsertFaderDb (insert, dB);
    panel.repaint();
}

//==============================================================================
juce::PopupMenu TracksMouse::buildMarkerMenu (int marker, std::shared_ptr<int> swatch) const
{
    juce::PopupMenu menu;
    const auto& session = panel.getSession();
    const auto& markers = session.getModel().markers;
    // A negative index means the click hit no marker. The ids in this short menu have their own
    // meanings: 1 adds a marker here but is "Go here" on an existing one, so runMarkerMenu has to
    // branch on the index before it looks at the id.
    if (marker < 0)
    {
        menu.addItem (1, "Add marker here");
        menu.addItem (2, "Add marker at the playhead\tM");
        menu.addItem (3, session.getPlayback().loopRangeSet ? "Add region from the loop" : "Add region (4 bars from here)");
        return menu;
    }
    if (marker >= (int) markers.size())
        return menu;
    const auto& m = markers[(size_t) marker];
    menu.addSectionHeader (m.name.isNotEmpty() ? m.name : juce::String (m.isRegion() ? "Region" : "Marker"));
    menu.addItem (1, "Go here");
    menu.addItem (2, "Rename...  (double-click)");
    if (m.isRegion())
        menu.addItem (5, "Loop this region");
    menu.addSeparator();
    menu.addSectionHeader ("Colour");
    menu.addCustomItem (6, std::make_unique<ColourSwatches> (paletteArray(), m.colour, swatch), nullptr, "Colour");
    // A transparent colour stands for "none set", so the item is disabled when there is no colour
    // to take away.
    menu.addItem (7, "Default colour", ! m.colour.isTransparent());
    menu.addSeparator();
    menu.addItem (3, "Delete\tAlt + click");
    return menu;
}

void TracksMouse::runMarkerMenu (int marker, int id, int swatch, double t)
{
    auto& session = panel.getSession();
    const auto& tempo = session.getTempo();
    auto& markers = session.getModel().markers;
    if (id == 0)
        return;
    if (marker < 0)
    {
        if (id == 1)
        {
            // t is the time under the mouse when the menu opened. A negative result means there is
            // no new marker to name; otherwise the name editor opens on it at once.
            const int added = session.getMarkers().addMarker (t, {});
            if (added >= 0)
                renameMarkerInPlace (added);
        }
        else if (id == 2)
            addMarkerAtPlayhead();
        else if (id == 3)
        {
            // The loop is kept in beats and regions in seconds, so both ends go through the tempo
            // conversion. The loop is read again here and may differ from what the menu text said.
            const auto& playback = session.getPlayback();
            if (playback.loopRangeSet)
                session.getMarkers().addRegion (tempo.beatsToTime (playback.loopRangeStart), tempo.beatsToTime (playback.loopRangeEnd), {});
            else
            {
                // The length is added in beats and then converted, so tempo changes inside the
                // four bars are counted. At a steady 120 bpm with 4 beats per bar, t = 2 s is beat
                // 4; 16 beats on is beat 20, so the region ends at 10 s.
                const int added = session.getMarkers().addRegion (
                    t, tempo.beatsToTime (tempo.timeToBeats (t) + 4.0 * session.getModel().beatsPerBar), {});
                if (added >= 0)
                    renameMarkerInPlace (added);
            }
        }
        panel.repaint();
        return;
    }
    if (marker >= (int) markers.size())
        return;
    // A copy rather than a reference, as the calls below can change or delete the entry in the
    // model's list.
    const auto m = markers[(size_t) marker];
    // A picked colour is recognised by the swatch alone and comes before the id tests. The swatch
    // is -1 for the other items, which then fall through to their own branches.
    if (validPaletteIndex (swatch))
        session.getMarkers().setMarkerColour (marker, SessionInserts::getPalette()[(size_t) swatch]);
    else if (id == 1)
        session.getTransport().setPlayheadBeats (tempo.timeToBeats (m.start));
    else if (id == 2)
        renameMarkerInPlace (marker);
    else if (id == 3)
        session.getMarkers().deleteMarker (marker);
    else if (id == 5 && m.isRegion())
        session.getTransport().setLoopRange (tempo.timeToBeats (m.start), tempo.timeToBeats (m.end));
    else if (id == 7)
        session.getMarkers().setMarkerColour (marker, juce::Colour (0x00000000));
    panel.repaint();
}

void TracksMouse::showMarkerMenu (int marker, juce::Point<int> position)
{
    auto swatch = std::make_shared<int> (-1);
    // Converted when the menu opens, so scrolling or zooming before the choice does not move the
    // place that was clicked.
    const double t = xToTime (position.x);
    panel.showMenu (buildMarkerMenu (marker, swatch),
                    [marker, swatch, t] (TracksPanel& p, int id) { p.getMouse().runMarkerMenu (marker, id, *swatch, t); });
}

//==============================================================================
juce::PopupMenu TracksMouse::buildTempoMarkerMenu (int) const
{
    // The index is left unnamed because the items are the same for any tempo change;
    // runTempoMarkerMenu is where it gets checked.
    juce::PopupMenu menu;
    menu.addItem (1, "Change tempo...");
    menu.addItem (2, "Delete tempo change");
    return menu;
}

void TracksMouse::runTempoMarkerMenu (int change, int id)
{
    if (change < 0 || change >= (int) panel.getSession().getTempoChanges().size())
        return;
    if (id == 1)
        editTempoMarker (change);
    else if (id == 2)
        panel.getSession().getTempo().deleteTempoChange (change);
    panel.repaint();
}

void TracksMouse::showTempoMarkerMenu (int change)
{
    panel.showMenu (buildTempoMarkerMenu (change), [change] (TracksPanel& p, int id) { p.getMouse().runTempoMarkerMenu (change, id); });
}

juce::String TracksMouse::formatBarNumber (double value)
{
    auto s = juce::String (value, 2);
    // Zeros may be cut only behind a decimal point, or "100" would shrink to "1". They go before
    // the point does: "120.00" becomes "120." and then "120", while "12.50" becomes "12.5".
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

void TracksMouse::editTempoMarker (int change)
{
    auto& session = panel.getSession();
    const auto changes = session.getTempoChanges();
    if (change < 0 || change >= (int) changes.size())
        return;
    // A change is stored as a beat position and a bpm value. With 4 beats per bar, beat 16 is 16 /
    // 4 + 1 = bar 5, as bars count from 1. The lower limit on the divisor avoids dividing by zero.
    const double bar = changes[(size_t) change].first / juce::jmax (1.0e-9, session.getModel().beatsPerBar) + 1.0;
    auto* w = new juce::AlertWindow ("Tempo change", "Tempo in bpm from bar " + formatBarNumber (bar),
                                     juce::MessageBoxIconType::NoIcon, &panel);
    w->addTextEditor ("bpm", formatBarNumber (changes[(size_t) change].second));
    w->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe (w);
    // Handled like the volume dialog, but what is kept is an index into the tempo changes, which
    // may have changed by the time OK is pressed. applyTempoText therefore checks it again.
    w->enterModalState (true, juce::ModalCallbackFunction::create (panel.whileAlive ([safe, change] (TracksPanel& p, int result)
    {
        if (result == 1 && safe != nullptr)
            p.getMouse().applyTempoText (change, safe->getTextEditorContents ("bpm"));
    })), true);
}

void TracksMouse::applyTempoText (int change, const juce::String& text)
{
    auto& session = panel.getSession();
    const double bpm = text.trim().getDoubleValue();
    // Values outside 20 to 400 are ignored, not clamped. Text without a number reads as 0 and is
    // dropped the same way. Writing the test as a negated range also rejects NaN, which fails both
    // comparisons.
    if (change < 0 || change >= (int) session.getTempoChanges().size() || ! (bpm >= 20.0 && bpm <= 400.0))
        return;
    session.getTempo().setTempoChangeBpm (change, bpm);
    panel.repaint();
}

//==============================================================================
void TracksMouse::renameLane (int lane)
{
    if (lane < 0 || lane >= panel.getNumLanes())
        return;
    // The editor sits inside the lane's header and leaves 110 pixels of its width free, but stays
    // at least 40 wide: a 200 pixel header gives 90, a 130 pixel one gives 40 instead of 20.
    const juce::Rectangle<int> area (panel.getLocalBounds().getX() + 20, panel.getLaneTop (lane) + 4,
                                     juce::jmax (40, panel.getHeaderWidth() - 110), 22);
    juce::Component::SafePointer<TracksPanel> safe (&panel);
    InlineRename::show (panel, area, panel.getSession().getModel().lanes[(size_t) lane].name,
                        [safe, lane] (const juce::String& text)
                        {
                            // The text can arrive after the panel has closed or lanes have been
                            // removed, so both are checked first. The index was found not to be
                            // negative when the editor opened.
                            if (safe != nullptr && lane < safe->getNumLanes())
                                safe->getSession().getLanes().setLaneName (lane, text);
                        });
}

void TracksMouse::renameMarkerInPlace (int marker)
{
    const auto& markers = panel.getSession().getModel().markers;
    if (marker < 0 || marker >= (int) markers.size())
        return;
    // A marker scrolled off to the left would place the editor over the lane headers, so its x is
    // held at the header's right edge or beyond.
    const int x = juce::jmax (panel.getLocalBounds().getX() + panel.getHeaderWidth(),
                              (int) std::round (timeToX (markers[(size_t) marker].start)));
    juce::Component::SafePointer<TracksPanel> safe (&panel);
    InlineRename::show (panel, { x, panel.getLocalBounds().getY() + 33, 180, 24 }, markers[(size_t) marker].name,
                        [safe, marker] (const juce::String& text)
                        {
                            // The marker list may have become shorter while the editor was open; a
                            // name for an index that is gone is dropped.
                            if (safe != nullptr && marker < (int) safe->getSession().getModel().markers.size())
                                safe->getSession().getMarkers().setMarkerName (marker, text);
                        },
                        juce::Justification::centredLeft, 11.5f);
}
} // namespace tracks
