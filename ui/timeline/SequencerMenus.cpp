// How channels come into the Sequencer panel and what its menus do: the add
// menu behind "+", the instrument menu, samples, built-in instruments,
// instrument plug-ins and MIDI controls, the row's right-click menu, renaming
// in place, channel presets, deleting a channel after asking, and drops of
// plug-ins, presets and audio files. Every menu is built afresh, shown
// asynchronously, and its answer checks again that what it acts on exists.
// Message thread.

#include "ui/timeline/SequencerPanel.h"
#include "ui/kit/MenuWindows.h"

#include "builtin/instruments/synth/SynthPresets.h"
#include "engine/hosting/Plugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "engine/model/Track.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionSequences.h"
#include "session/import/SessionChannelPresets.h"
#include "session/ops/SessionMidiControl.h"
#include "ui/kit/InlineRename.h"
#include "ui/timeline/SequencerMedia.h"
#include "ui/kit/DraggedFile.h"
#include "ui/timeline/Swatches.h"

#include <set>

namespace
{
// The file choosers filter by this; isAudioFile holds its own list of the same six types for drops
// and drags, so a type added to one list needs adding to the other.
constexpr const char* audioPatterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3";
// Keeps the preset menu ids within 5000 to 5499, clear of the built-in instruments' ids, which
// begin at 7000.
constexpr int maxPresets = 500;

// Channels are named by index, and an index kept across a menu, a dialog or an import can be past
// the end by the time it is used. A negative index, such as the -1 that stands for no channel,
// fails here too.
bool validChannel (const Session& s, int channel)
{
    return juce::isPositiveAndBelow (channel, (int) s.getModel().channels.size());
}

/** Hands the file to the project's media, then to `use` while `owner` exists. */
void bringSample (juce::Component& owner, Session& session, const juce::File& file, std::function<void (const juce::File&)> use)
{
    // The import may answer later, when the window that asked is closed, so the owner is held
    // weakly. An empty answer means that no file was let in, and then `use` is not called.
    juce::Component::SafePointer<juce::Component> safe (&owner);
    SequencerMedia::bring (session, { file }, 1, [safe, use] (const juce::Array<juce::File>& result)
    {
        if (safe != nullptr && ! result.isEmpty() && use != nullptr)
            use (result.getFirst());
    });
}

// Returns at once and leaves the box open, so the code after a call runs before the user has
// answered.
void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text, juce::Component* over)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, text, "OK", over);
}

/** The lowest number from 1 up that `taken` does not hold, 16 at the most. */
int lowestFree (const std::set<int>& taken)
{
    // With 1, 2 and 4 taken the answer is 3; with none taken it is 1. The search stops at 16
    // without looking whether that one is taken, so 1 to 15 all taken gives 16.
    int n = 1;
    while (n < 16 && taken.count (n) != 0)
        ++n;
    return n;
}
} // namespace

//==============================================================================
bool SequencerPanel::isAudioFile (const juce::File& file)
{
    // The file has to exist as a file, so a folder named like a sound and a path that has gone are
    // both turned down. The extension is compared without regard to case.
    return file.existsAsFile() && file.hasFileExtension ("wav;aif;aiff;flac;ogg;mp3");
}

bool SequencerPanel::hasPatternInClipboard() const
{
    return SessionSequences::getPatternClipboard().hasContent;
}

// Filters the known plug-ins down to instruments and sorts them by name, ignoring case. A menu id
// is 100 plus the position in this sorted list, so the list a menu was built from must also be the
// one its answer is looked up in.
juce::Array<juce::PluginDescription> SequencerPanel::getInstrumentTypes() const
{
    juce::Array<juce::PluginDescription> list;
    for (const auto& type : session.engine.getPluginManager().knownPluginList.getTypes())
        if (type.isInstrument)
            list.add (type);
    std::sort (list.begin(), list.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
               { return a.name.compareIgnoreCase (b.name) < 0; });
    return list;
}

// Looks in the presets folder itself, not in its subfolders, and gives an empty list when the
// folder is missing. Natural order puts "Bass 2" before "Bass 10". The cut to maxPresets comes
// after the sort, so what is dropped is the tail of the alphabet and not a chance selection.
juce::Array<juce::File> SequencerPanel::getPresetFiles()
{
    const auto folder = Session::getPresetsFolder();
    auto files = folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, "*.tolvapreset")
                                      : juce::Array<juce::File>();
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) < 0; });
    if (files.size() > maxPresets)
        files.removeRange (maxPresets, files.size() - maxPresets);
    return files;
}

// Shared by the add menu and the instrument menu. The ids set here are the ones
// addBuiltInInstrument answers to, so the two have to change together.
void SequencerPanel::addBuiltInItems (juce::PopupMenu& menu)
{
    menu.addItem (7000, "Tolva Keys");
    menu.addItem (7200, "Tolva Drums");
    menu.addItem (7300, "Tolva Guitars");
    menu.addItem (7400, "Tolva Sampler");
    menu.addItem (7100, "Tolva Orchestra");
    menu.addItem (50, "Tolva Synth");

    // The synth's factory sounds by category, each adding a synth channel that
    // starts on it.
    juce::PopupMenu sounds;
    // A sound's id counts its place in the whole preset list, not in its category: the preset at
    // index 7 gets firstSynthSoundId + 7 whichever group it is shown in. addBuiltInInstrument can
    // then look it up without knowing the category.
    const auto& presets = builtin::synth::factoryPresets();
    for (const auto& category : builtin::synth::presetCategories())
    {
        juce::PopupMenu group;
        for (int i = 0; i < (int) presets.size(); ++i)
            if (presets[(size_t) i].category == category)
                group.addItem (firstSynthSoundId + i, presets[(size_t) i].name);
        sounds.addSubMenu (category, group);
    }
    menu.addSubMenu ("Tolva Synth sound", sounds);
    menu.addSeparator();
}

// Puts the menu together from the lists it is given and shows nothing itself. Ids share one number
// space across the submenus, because the menu answers with a bare number: 1 to 3 for the plain
// entries, 100 up for plug-ins and 5000 up for presets.
juce::PopupMenu SequencerPanel::buildAddMenu (const juce::Array<juce::PluginDescription>& instruments,
                                              const juce::Array<juce::File>& presets) const
{
    juce::PopupMenu instrumentMenu;
    addBuiltInItems (instrumentMenu);
    for (int i = 0; i < instruments.size(); ++i)
        instrumentMenu.addItem (100 + i, instruments[i].name + "  (" + instruments[i].manufacturerName + ")");
    // The greyed-out line keeps the submenu from being empty; being disabled, it cannot be picked,
    // so its -1 never comes back as an answer.
    if (instruments.isEmpty())
        instrumentMenu.addItem (-1, "No other instruments found yet - scan first", false);

    juce::PopupMenu presetMenu;
    for (int i = 0; i < presets.size() && i < maxPresets; ++i)
        presetMenu.addItem (5000 + i, presets[i].getFileNameWithoutExtension());
    if (presets.isEmpty())
        presetMenu.addItem (-1, "No presets yet: right-click a channel > Save as preset", false);

    juce::PopupMenu menu;
    menu.addItem (1, "Sample...");
    menu.addSubMenu ("Instrument", instrumentMenu);
    menu.addItem (3, "MIDI control");
    menu.addSubMenu ("Preset", presetMenu);
    menu.addSeparator();
    menu.addItem (2, "Scan for plugins...");
    return menu;
}

// The two lists are read once and copied into the callback. A scan or a saved preset that changes
// them while the menu is open therefore cannot shift what an id points at.
void SequencerPanel::showAddMenu()
{
    const auto instruments = getInstrumentTypes();
    const auto presets = getPresetFiles();
    juce::WeakReference<SequencerPanel> self (this);
    buildAddMenu (instruments, presets).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                                                       [self, instruments, presets] (int result)
    {
        if (auto* p = self.get())
            p->applyAddMenuResult (result, instruments, presets);
    });
}

// Tries the ranges in turn: presets, built-ins, then the rest. With 20 presets, 5003 loads the
// fourth one, while 7200 is past the end of the list (2200 is not below 20) and falls through to
// the built-in drums. An answer of 0, a menu closed without a choice, matches nothing.
void SequencerPanel::applyAddMenuResult (int r, const juce::Array<juce::PluginDescription>& instruments,
                                         const juce::Array<juce::File>& presets)
{
    if (r >= 5000 && r - 5000 < presets.size())
    {
        const auto error = loadChannelPreset (session, presets[r - 5000]);
        if (error.isNotEmpty())
            showMessage (juce::MessageBoxIconType::NoIcon, "Preset", error, this);
        return;
    }
    // A true answer means the id was a built-in's, even when adding it failed, because reportAdd
    // has then already told the user.
    if (addBuiltInInstrument (r))
        return;
    if (r == 1)
        addSample();
    else if (r == 2)
    {
        if (onScanPlugins != nullptr)
            onScanPlugins();
    }
    else if (r == 3)
        addMidiControl (true);
    else if (r >= 100 && r <= 5999 && r - 100 < instruments.size())
        addPluginChannel (instruments[r - 100]);
}

// Uses the same ids as the add menu for built-ins, plug-ins and the scan, but has no sample, MIDI
// control or preset entries. The scan is offered here just when no plug-in instrument is known.
juce::PopupMenu SequencerPanel::buildInstrumentMenu (const juce::Array<juce::PluginDescription>& instruments) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Add instrument");
    addBuiltInItems (menu);
    for (int i = 0; i < instruments.size(); ++i)
        menu.addItem (100 + i, instruments[i].name + "  (" + instruments[i].manufacturerName + ")");
    if (instruments.isEmpty())
    {
        menu.addItem (-1, "No other instruments found yet", false);
        menu.addItem (2, "Scan for plugins...");
    }
    return menu;
}

void SequencerPanel::showInstrumentMenu()
{
    const auto instruments = getInstrumentTypes();
    // This menu can be asked for while "+" is not on screen. The options then keep no target
    // component and the menu opens at the mouse pointer.
    auto options = juce::PopupMenu::Options();
    if (addButton.isShowing())
        options = options.withTargetComponent (&addButton);
    juce::WeakReference<SequencerPanel> self (this);
    buildInstrumentMenu (instruments).showMenuAsync (options, [self, instruments] (int result)
    {
        if (auto* p = self.get())
            p->applyInstrumentMenuResult (result, instruments);
    });
}

// `instruments` must be the list the menu was built from: 102 means its third entry.
void SequencerPanel::applyInstrumentMenuResult (int r, const juce::Array<juce::PluginDescription>& instruments)
{
    if (addBuiltInInstrument (r))
        return;
    if (r == 2)
    {
        if (onScanPlugins != nullptr)
            onScanPlugins();
    }
    else if (r >= 100 && r - 100 < instruments.size())
        addPluginChannel (instruments[r - 100]);
}

//==============================================================================
void SequencerPanel::reportAdd (const juce::String& error, const juce::String& title)
{
    if (error.isNotEmpty())
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, title, error, this);
        return;
    }
    const int last = (int) session.getModel().channels.size() - 1;
    if (last >= 0)
        showPlugin (session.findInstrumentPlugin (last));
}

// Tells the caller whether `r` belonged to a built-in instrument or a synth sound, not whether the
// add worked. The fixed ids are tested first, then the run of ids that starts at firstSynthSoundId
// and is as long as the factory preset list.
bool SequencerPanel::addBuiltInInstrument (int r)
{
    auto& channels = session.getChannels();
    switch (r)
    {
        case 7000: reportAdd (channels.addKeysChannel (0), "Instrument"); return true;
        case 7200: reportAdd (channels.addDrumsChannel (0), "Instrument"); return true;
        case 7300: reportAdd (channels.addGuitarsChannel (0), "Instrument"); return true;
        case 7100: reportAdd (channels.addOrchestraChannel (0), "Instrument"); return true;
        case 7400: reportAdd (channels.addSamplerChannel (juce::File()), "Instrument"); return true;
        case 50:   addSynthChannel(); return true;
        default:   break;
    }

    const auto& sounds = builtin::synth::factoryPresets();
    if (r >= firstSynthSoundId && r - firstSynthSoundId < (int) sounds.size())
    {
        addSynthChannel (sounds[(size_t) (r - firstSynthSoundId)].name);
        return true;
    }
    return false;
}

void SequencerPanel::addSynthChannel (const juce::String& sound)
{
    reportAdd (session.getChannels().addSynthChannel (sound), "Instrument");
}

void SequencerPanel::addPluginChannel (const juce::PluginDescription& description)
{
    reportAdd (session.getChannels().addPluginChannel (description), "Instrument");
}

void SequencerPanel::addSample()
{
    // The chooser is a member because it has to live until the asynchronous answer arrives; a
    // local one would be destroyed on return and take the dialog with it.
    addChooser = std::make_unique<juce::FileChooser> ("Add a sample", juce::File(), audioPatterns, true);
    juce::WeakReference<SequencerPanel> self (this);
    addChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [self] (const juce::FileChooser& chooser)
    {
        auto* p = self.get();
        if (p == nullptr)
            return;
        // Cancelling leaves an empty result, which does not exist as a file, so nothing is added.
        const auto file = chooser.getResult();
        if (file.existsAsFile())
        {
            // The lambda holds the session by plain pointer. bringSample calls it just when the
            // panel still exists, and the panel's destructor itself uses the session, so the
            // session has to outlive the panel.
            auto* session = &p->session;
            bringSample (*p, *session, file, [session] (const juce::File& f) { session->getChannels().addSampleChannel (f, {}); });
        }
    });
}

// Adds a control channel aimed at the selected channel. It settles two numbers first: the port,
// which is matched with an instrument's midiIn, and the MIDI channel on that port. With
// `openAfter` false the earlier selection is put back afterwards.
void SequencerPanel::addMidiControl (bool openAfter)
{
    auto& model = session.getModel();
    const int n = (int) model.channels.size();
    const int s = session.getSelection().selectedChannel;
    // `c` is the channel to be controlled. With a control channel selected it is the one that
    // control already plays, so a second control joins the same instrument; it stays -1 when
    // nothing is selected or that control plays nothing.
    int c = -1;
    if (juce::isPositiveAndBelow (s, n))
        c = model.channels[(size_t) s].control ? model.findControlledChannel (s) : s;

    int port = 0;
    if (juce::isPositiveAndBelow (c, n))
    {
        // A midiIn of 0 means the channel has no port yet. It is given the lowest number no other
        // non-control channel uses: with 1 and 2 in use it gets 3. Without this the new control
        // would have no number by which to reach it.
        port = model.channels[(size_t) c].midiIn;
        if (port == 0)
        {
            std::set<int> taken;
            for (const auto& ch : model.channels)
                if (! ch.control && ch.midiIn > 0)
                    taken.insert (ch.midiIn);
            port = lowestFree (taken);
            session.getChannels().setChannelMidiIn (c, port);
        }
    }
    // No target came out of the selection, so the first instrument that already has a port is
    // taken. If there is none, the port becomes 1.
    if (port == 0)
        for (const auto& ch : model.channels)
            if (ch.instrument && ! ch.control && ch.midiIn > 0)
            {
                port = ch.midiIn;
                break;
            }
    port = std::max (port, 1);

    // Several controls can share a port as long as their MIDI channels differ, so the search looks
    // at this port alone. Controls on port 2 using channels 1 and 2 make the next one there 3;
    // channels used on port 1 do not count.
    std::set<int> used;
    for (const auto& ch : model.channels)
        if (ch.control && ch.port == port)
            used.insert (ch.controlChannel);
    const int cc = lowestFree (used);

    const auto error = session.getMidiControl().addMidiControlChannel (port, cc);
    if (error.isNotEmpty())
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, "MIDI control", error, this);
        return;
    }
    // The new control is the last channel of the model. When it is not opened, `s` is selected
    // again, provided it is still a valid index.
    if (openAfter && onOpenChannel != nullptr)
        onOpenChannel ((int) session.getModel().channels.size() - 1);
    else if (juce::isPositiveAndBelow (s, (int) session.getModel().channels.size()))
        session.getChannels().selectChannel (s);
}

//==============================================================================
void SequencerPanel::renameChannel (int channel)
{
    auto* row = getRow (channel);
    if (row == nullptr || ! validChannel (session, channel))
        return;

    // Scrolls up when the row's top lies above the view and otherwise stays put: a row at 82 with
    // the view at 120 moves the view to 82, with the view at 40 nothing moves. The editor is
    // placed inside the row, so a hidden top would hide part of it.
    const auto view = viewport.getViewPosition();
    viewport.setViewPosition (view.x, std::min (row->getY(), view.y));

    // The editor is set 4 px inside the name button; the max keeps width and height from going
    // negative when a narrow panel has squeezed the button.
    const auto nb = row->nameButton.getBounds();
    const juce::Rectangle<int> area (nb.getX() + 4, nb.getY() + 4, std::max (0, nb.getWidth() - 8), std::max (0, nb.getHeight() - 8));
    juce::WeakReference<SequencerPanel> self (this);
    InlineRename::show (*row, area, session.getModel().channels[(size_t) channel].name, [self, channel] (const juce::String& text)
    {
        if (auto* p = self.get())
            p->session.getChannels().setChannelName (channel, text);
    }, juce::Justification::centred, 13.0f);
}

void SequencerPanel::askToDeleteChannel (int channel)
{
    if (! validChannel (session, channel))
        return;
    // The name is copied now because the question stays open while the model can change. Index and
    // name together identify the channel when the answer comes: if channel 3 was removed meanwhile
    // and another moved into its place, the names differ and nothing is deleted.
    const auto name = session.getModel().channels[(size_t) channel].name;
    juce::WeakReference<SequencerPanel> self (this);
    const std::weak_ptr<bool> alive = session.alive;
    auto answered = juce::ModalCallbackFunction::create ([self, alive, channel, name] (int result)
    {
        auto* p = self.get();
        // Result 1 is the Delete button. The panel and the session are both checked before
        // p->session is touched.
        if (result != 1 || p == nullptr || alive.expired())
            return;
        // Only when the index still names the channel the question was about.
        if (validChannel (p->session, channel) && p->session.getModel().channels[(size_t) channel].name == name)
            p->session.getChannels().deleteChannel (channel);
    });
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete channel",
                                        "Delete " + name + "? (This can't be undone.)", "Delete", "Cancel", this, answered);
}

//==============================================================================
juce::PopupMenu SequencerPanel::buildRowMenu (int channel, std::shared_ptr<int> swatch) const
{
    juce::PopupMenu menu;
    if (! validChannel (session, channel))
        return menu;
    const auto& record = session.getModel().channels[(size_t) channel];
    menu.addSectionHeader (record.name);
    menu.addItem (5, "Rename...  (F2)");
    menu.addSectionHeader ("Colour");
    juce::Array<juce::Colour> palette;
    for (const auto& c : SessionModel::getPalette())
        palette.add (c);
    menu.addCustomItem (6, std::make_unique<tracks::ColourSwatches> (palette, record.colour, swatch), nullptr, "Colour");
    menu.addSeparator();
    menu.addItem (1, "Piano roll");
    menu.addItem (4, "Channel settings...");
    // One entry does three jobs by kind of channel: a control shows the instrument it plays, an
    // instrument its own plug-in, and a sample channel picks another file. For a control it is
    // greyed out while no channel answers to its port.
    const bool control = record.instrument && record.control;
    const auto showText = control ? "Show instrument" : record.instrument ? "Show plugin" : "Replace sample...";
    menu.addItem (2, showText, ! control || session.getModel().findControlledChannel (channel) >= 0);
    menu.addItem (7, "Save as preset...");
    menu.addSeparator();
    menu.addItem (9, "Cut");
    menu.addItem (10, "Copy");
    menu.addItem (11, "Paste", hasPatternInClipboard());
    // Step filling is offered for sample channels, the rows whose steps are set one by one in the
    // panel.
    if (! record.instrument)
    {
        menu.addSeparator();
        menu.addItem (8, "Fill every 2 steps");
    }
    menu.addSeparator();
    menu.addColouredItem (3, "Delete channel", juce::Colour (0xffe0594b));
    return menu;
}

// Carries out what buildRowMenu offered, so the ids must match those set there. The channel is
// checked again since the menu was open for a while, and a dismissed menu (0) lands in the default
// case.
void SequencerPanel::applyRowMenuResult (int channel, int result, int swatch)
{
    if (! validChannel (session, channel))
        return;
    const auto& record = session.getModel().channels[(size_t) channel];
    switch (result)
    {
        case 1: if (onOpenPianoRoll != nullptr) onOpenPianoRoll (channel); break;
        case 4: if (onOpenChannel != nullptr) onOpenChannel (channel); break;
        case 2:
            if (record.instrument)
            {
                // A control has no instrument of its own, so the channel it plays is looked up
                // again here; -1 means there is none and nothing opens.
                const int t = record.control ? session.getModel().findControlledChannel (channel) : channel;
                if (t >= 0)
                    showPlugin (session.findInstrumentPlugin (t));
            }
            else if (auto* row = getRow (channel))
                row->chooseSample();
            break;
        case 3: askToDeleteChannel (channel); break;
        case 5: renameChannel (channel); break;
        case 6:
            // A swatch still at -1, where showMenu starts it, fails this test, so the colour stays
            // as it was.
            if (juce::isPositiveAndBelow (swatch, (int) SessionModel::getPalette().size()))
                session.getChannels().setChannelColour (channel, SessionModel::getPalette()[(size_t) swatch]);
            break;
        case 7: saveChannelPreset (channel); break;
        case 8: session.getSequences().fillSteps (channel, 2); break;
        case 9: session.getSequences().cutChannelPattern (channel); break;
        case 10: session.getSequences().copyChannelPattern (channel); break;
        case 11: session.getSequences().pasteNotesToChannel (channel); break;
        default: break;
    }
}

void SequencerPanel::Row::showMenu()
{
    // Shared ownership keeps the number alive for both the open menu and the callback, whichever
    // lasts longer. The row is held weakly, because rows are remade when the number of channels
    // changes.
    auto swatch = std::make_shared<int> (-1);
    juce::WeakReference<Row> self (this);
    panel.buildRowMenu (channel, swatch).showMenuAsync (MenuWindows::atPointer (nameButton),
                                                        [self, swatch] (int result)
    {
        if (auto* row = self.get())
            row->panel.applyRowMenuResult (row->channel, result, *swatch);
    });
}

void SequencerPanel::Row::chooseSample()
{
    if (! validChannel (session, channel))
        return;
    // Opens the chooser in the folder of the sample now loaded, so that a neighbouring file is
    // close at hand.
    const juce::File current (session.getModel().channels[(size_t) channel].sample);
    chooser = std::make_unique<juce::FileChooser> ("Load a sample", current.getParentDirectory(), audioPatterns, true);
    juce::WeakReference<Row> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
    {
        auto* row = self.get();
        if (row == nullptr)
            return;
        const auto file = fc.getResult();
        if (! file.existsAsFile())
            return;
        auto* session = &row->session;
        // Channel and session are copied out of the row for the later step. The index is tested
        // once more when the file arrives, since the import may take a while.
        const int channel = row->channel;
        bringSample (*row, *session, file, [session, channel] (const juce::File& f)
        {
            if (validChannel (*session, channel))
                session->getChannels().setChannelSample (channel, f);
        });
    });
}

//==============================================================================
juce::File SequencerPanel::presetFileFor (const juce::String& name)
{
    // Strips blanks at the ends and characters a file name cannot hold: " Lead: A " gives "Lead
    // A.tolvapreset". A name with nothing left becomes "Preset.tolvapreset". Two names that differ
    // just in stripped characters therefore meet in one file, and savePresetNamed then asks before
    // replacing.
    const auto legal = juce::File::createLegalFileName (name.trim());
    return Session::getPresetsFolder().getChildFile ((legal.isEmpty() ? juce::String ("Preset") : legal) + ".tolvapreset");
}

void SequencerPanel::saveChannelPreset (int channel)
{
    if (! validChannel (session, channel))
        return;
    // The panel owns the dialog, and assigning a new one here destroys any earlier one. That is
    // why the callback compares the pointer before it reads from the dialog: a mismatch means the
    // answer belongs to a dialog that is gone.
    presetDialog = std::make_unique<juce::AlertWindow> ("Save as preset", "Add it again with + > Preset in the Sequencer.",
                                                        juce::MessageBoxIconType::NoIcon, this);
    presetDialog->addTextEditor ("name", session.getModel().channels[(size_t) channel].name);
    presetDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    presetDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<SequencerPanel> self (this);
    auto* dialog = presetDialog.get();
    // The final false tells JUCE not to delete the dialog when it closes, because presetDialog
    // does that.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([self, dialog, channel] (int result)
    {
        auto* p = self.get();
        if (p == nullptr || p->presetDialog.get() != dialog)
            return;
        const auto name = dialog->getTextEditorContents ("name");
        if (result == 1)
            p->savePresetNamed (channel, name);
        // Deleted after the modal callback has returned.
        juce::MessageManager::callAsync ([self, dialog]
        {
            // Compared again, as a new dialog may have been opened between posting this message
            // and its arrival; that one must stay.
            if (auto* q = self.get(); q != nullptr && q->presetDialog.get() == dialog)
                q->presetDialog.reset();
        });
    }), false);
}

// Writes straight away when the name is free. Otherwise the write waits for the answer and goes
// ahead just if the index still carries the same channel name, so a preset is not overwritten with
// a different channel's sound.
void SequencerPanel::savePresetNamed (int channel, const juce::String& name)
{
    if (! validChannel (session, channel))
        return;
    const auto file = presetFileFor (name);
    if (! file.exists())
    {
        writePreset (channel, file);
        return;
    }

    // A preset of that name is there: replacing it loses it, so ask first.
    juce::WeakReference<SequencerPanel> self (this);
    const auto channelName = session.getModel().channels[(size_t) channel].name;
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Preset",
                                        "A preset named " + file.getFileNameWithoutExtension() + " exists. Replace it?",
                                        "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create ([self, channel, channelName, file] (int result)
    {
        auto* p = self.get();
        if (result == 1 && p != nullptr && validChannel (p->session, channel)
            && p->session.getModel().channels[(size_t) channel].name == channelName)
            p->writePreset (channel, file);
    }));
}

void SequencerPanel::writePreset (int channel, const juce::File& file)
{
    // The leading :: is needed: inside the class the plain name means the member that opens the
    // dialog, which would hide the free function that writes the file.
    const auto error = ::saveChannelPreset (session, channel, file);
    if (error.isNotEmpty())
        showMessage (juce::MessageBoxIconType::NoIcon, "Preset", error, this);
    else if (onPresetSaved != nullptr)
        onPresetSaved();
}

//==============================================================================
int SequencerPanel::sampleRowAt (juce::Point<int> point) const
{
    if (! viewport.getBounds().contains (point))
        return -1;
    for (const auto& row : rows)
    {
        if (! row->isVisible())
            continue;
        const auto bounds = getLocalArea (row.get(), row->getLocalBounds());
        // The first visible row under the point settles it: an instrument or control row gives -1,
        // as it takes no sample.
        if (bounds.contains (point))
            return row->isSampleRow() ? row->channel : -1;
    }
    return -1;
}

// Passing -1 clears the highlight on every row, since no row has that channel.
void SequencerPanel::setDropHighlight (int channel)
{
    for (auto& row : rows)
        row->setDropHover (row->channel == channel);
}

bool SequencerPanel::isInterestedInDragSource (const SourceDetails& details)
{
    const auto file = DraggedFile::of (details);
    return isAudioFile (file) || file.hasFileExtension ("tolvapreset")
        || details.description.toString().startsWith ("tolva-plugin:");
}

void SequencerPanel::itemDragMove (const SourceDetails& details)
{
    const auto file = DraggedFile::of (details);
    // Highlighting tells the user that a drop here replaces that row's sample. Plug-ins and
    // presets add a channel wherever they are dropped, so they light nothing.
    setDropHighlight (isAudioFile (file) ? sampleRowAt (details.localPosition) : -1);
}

void SequencerPanel::itemDragExit (const SourceDetails&)
{
    setDropHighlight (-1);
}

// Sorts the drop by kind: a plug-in marked in the description text, then a preset file, then
// audio. The plug-in test comes first and returns in every case, so its text is not taken for a
// file.
void SequencerPanel::itemDropped (const SourceDetails& details)
{
    setDropHighlight (-1);
    const auto text = details.description.toString();
    if (text.startsWith ("tolva-plugin:"))
    {
        const auto identifier = text.fromFirstOccurrenceOf ("tolva-plugin:", false, false);
        for (const auto& type : session.engine.getPluginManager().knownPluginList.getTypes())
            if (type.createIdentifierString() == identifier)
            {
                // Interest is shown for any plug-in drag, so effects can arrive here; they are
                // found in the list and ignored.
                if (type.isInstrument)
                    addPluginChannel (type);
                return;
            }
        return;
    }

    const auto file = DraggedFile::of (details);
    if (file.hasFileExtension ("tolvapreset"))
    {
        if (! file.existsAsFile())
            return;
        const auto error = loadChannelPreset (session, file);
        if (error.isNotEmpty())
            showMessage (juce::MessageBoxIconType::NoIcon, "Preset", error, this);
        return;
    }
    if (! isAudioFile (file))
        return;

    auto* s = &session;
    // The row is looked up now, while the drop position still fits the layout; by the time the
    // import answers, rows may have moved.
    const int row = sampleRowAt (details.localPosition);
    if (row >= 0)
        bringSample (*this, session, file, [s, row] (const juce::File& f)
        {
            if (validChannel (*s, row))
                s->getChannels().setChannelSample (row, f);
        });
    else
        bringSample (*this, session, file, [s] (const juce::File& f) { s->getChannels().addSampleChannel (f, {}); });
}

// One audio file among the dragged ones is enough; filesDropped later leaves out the others.
bool SequencerPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAudioFile (juce::File (path)))
            return true;
    return false;
}

void SequencerPanel::fileDragMove (const juce::StringArray& files, int x, int y)
{
    setDropHighlight (files.size() == 1 && isAudioFile (juce::File (files[0])) ? sampleRowAt ({ x, y }) : -1);
}

void SequencerPanel::fileDragExit (const juce::StringArray&)
{
    setDropHighlight (-1);
}

// A single audio file on a sample row replaces that row's sample; any other drop adds a channel
// per audio file. The count covers all dropped files, so a sound together with a text file adds a
// channel even over a sample row.
void SequencerPanel::filesDropped (const juce::StringArray& files, int x, int y)
{
    setDropHighlight (-1);
    auto* s = &session;
    if (files.size() == 1 && isAudioFile (juce::File (files[0])))
    {
        const int row = sampleRowAt ({ x, y });
        if (row >= 0)
        {
            bringSample (*this, session, juce::File (files[0]), [s, row] (const juce::File& f)
            {
                if (validChannel (*s, row))
                    s->getChannels().setChannelSample (row, f);
            });
            return;
        }
    }

    juce::Array<juce::File> list;
    for (const auto& path : files)
        if (isAudioFile (juce::File (path)))
            list.add (juce::File (path));
    if (list.isEmpty())
        return;
    juce::WeakReference<SequencerPanel> self (this);
    // The files go over as one batch, so the import answers once for the whole list.
    SequencerMedia::bring (session, list, 1, [self] (const juce::Array<juce::File>& result)
    {
        // The panel is looked up anew before each add, so the loop stops adding if the panel goes
        // away part-way.
        for (const auto& f : result)
            if (auto* p = self.get())
                p->session.getChannels().addSampleChannel (f, {});
    });
}
