/*
 * Shows the MIDI inputs and outputs, the open project's controller links and the default fader
 * curves, and lets the user change them. The page is rebuilt from its sources: refresh makes new
 * rows and buttons from the device manager and the project, then lays them out by hand-set offsets
 * that resized and paint must share. Since a refresh deletes the row buttons, their clicks finish
 * their work in a posted message. A test hangs a listener on one input, and its first describable
 * message travels from the MIDI thread to the message thread, ends the test and refreshes the
 * page.
 */
#include "ui/settings/MidiPage.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "session/Session.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionMidiLearn.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

// Hears one input on its MIDI thread and posts the first message worth
// showing to the page, which may be gone by then.
struct MidiPage::Listener final : engine::MidiInputDevice::Listener
{
    Listener (MidiPage& p, const juce::String& device) : page (&p), deviceName (device) {}

    void handleIncomingMidiMessage (const juce::MidiMessage& m) override
    {
        // The order of the two tests matters: a message without a description, such as MIDI clock,
        // must not use up the single report. The atomic exchange then lets just one message
        // through, however many arrive before the listener is removed.
        const auto text = describe (m);
        if (text.isEmpty() || done.exchange (true))
            return;
        // The page is touched on the message thread only. The weak reference is checked there,
        // where the page is also deleted, so it can't go between the test and the call.
        juce::MessageManager::callAsync ([safe = page, name = deviceName, text]
        {
            if (safe != nullptr)
                safe->heardMessage (name, text);
        });
    }

    juce::WeakReference<MidiPage> page;
    juce::String deviceName;
    std::atomic<bool> done { false };
};

namespace
{
// Used by the height sums, resized and paint alike, so text, cards and buttons move together when
// one of these changes.
constexpr int rowHeight = 44, linkHeight = 34;
// Preset items are numbered from 1 upwards, so this id has to stay above the number of presets.
constexpr int customCurve = 100; // the curve boxes' item for a curve no preset is near
const char* allMidiIns = engine::AllMidiInsDevice::deviceName;
using Curve = TolvaMidiControlPlugin::Curve;

TolvaMidiControlPlugin* midiControlOf (const Session& session, int channel)
{
    // Gives null for a channel without such a plugin or with one of another type, so callers can
    // run over all channels and skip the nulls.
    return dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (channel));
}
} // namespace

juce::String MidiPage::listeningText()
{
    return juce::String::fromUTF8 ("Listening\xe2\x80\xa6 move a control");
}

// The text doubles as a filter: an empty result tells the listener to keep waiting. The last
// argument of the note names puts middle C at octave 4, so note 60 on channel 1 reads "note C4 ch
// 1".
juce::String MidiPage::describe (const juce::MidiMessage& m)
{
    const auto ch = " ch " + juce::String (m.getChannel());
    if (m.isNoteOn())
        return "note " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 4) + ch;
    // A note-on with velocity 0 lands here as well: JUCE doesn't count it as a note-on but does
    // count it as a note-off.
    if (m.isNoteOff())
        return "note off " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 4) + ch;
    if (m.isController())
        return "CC " + juce::String (m.getControllerNumber()) + ch;
    if (m.isPitchWheel())
        return "fader / pitch bend" + ch;
    if (m.isProgramChange())
        return "program " + juce::String (m.getProgramChangeNumber() + 1) + ch;
    if (m.isAftertouch() || m.isChannelPressure())
        return "pressure" + ch;
    if (m.isSysEx())
        return "SysEx";
    return {};
}

MidiPage::MidiPage (engine::DeviceManager& d, std::function<std::pair<int, int>()> lastNote,
                    std::function<void()> applyVelocity, std::function<Session*()> openProject)
    : devices (d), project (std::move (openProject)), extra (std::move (lastNote), std::move (applyVelocity))
{
    for (int kind = 0; kind < 2; ++kind)
    {
        auto& box = curveBoxes[(size_t) kind];
        // Item ids start at 1 because a ComboBox uses 0 for no selection. The id is the preset's
        // index plus 1, which chooseCurvePreset and updateCurves rely on.
        int id = 1;
        for (const auto& preset : Curve::presets())
            box.addItem (preset.name, id++);
        box.addItem ("Custom", customCurve);
        box.setTooltip ("A ready-made curve, or drag the handles in the graph (Custom)");
        box.onChange = [this, kind] { chooseCurvePreset (kind); };
        addAndMakeVisible (box);

        auto& editor = curveEditors[(size_t) kind];
        // Saves first, because updateCurves reads the curve back from the store to pick the
        // matching item in the box.
        editor.onChange = [this, kind] (const Curve& c)
        {
            TolvaMidiControlPlugin::saveDefaultCurve (kind, c);
            updateCurves();
        };
        addAndMakeVisible (editor);
    }

    rescan.setColour (juce::TextButton::buttonColourId, Theme::button);
    rescan.setColour (juce::TextButton::textColourOffId, Theme::text);
    rescan.setTooltip ("Plugged something in? Look for it");
    // This button belongs to the page and outlives the refresh, so unlike the row buttons it can
    // call it directly.
    rescan.onClick = [this] { devices.rescanMidiDeviceList(); refresh(); };
    addAndMakeVisible (rescan);
    applyCurves.setColour (juce::TextButton::buttonColourId, Theme::button);
    applyCurves.setColour (juce::TextButton::textColourOffId, Theme::text);
    applyCurves.setTooltip ("The MIDI controls in this project that have a curve of their own go back to these defaults");
    applyCurves.onClick = [this] { applyCurvesToProject(); };
    addAndMakeVisible (applyCurves);
    addAndMakeVisible (extra);
    // From here on a change in the device manager rebuilds the page. The destructor has to undo
    // this before the page goes.
    devices.addChangeListener (this);
    refresh();
}

// The input may outlive the page, so a test still running has to take its listener off the device
// here.
MidiPage::~MidiPage()
{
    devices.removeChangeListener (this);
    stopListening();
}

void MidiPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The headings are written out again here, so a title changed in paint has to be changed here too
// for the search to find it.
juce::StringArray MidiPage::rowTexts() const
{
    auto texts = extra.rowTexts();
    texts.addArray ({ "MIDI inputs", "MIDI outputs", "Look for devices again", "Controller links in this project",
                      "MIDI control curves", "Dynamics", "Expression", applyCurves.getButtonText() });
    return texts;
}

// Throws away each device row and builds new ones. What must last across that is kept by device
// name outside the rows: listeningTo gives the new Test button its listening look, and heard gives
// the row its state text.
void MidiPage::refresh()
{
    inputs.clear();
    outputs.clear();
    auto add = [this] (std::vector<std::unique_ptr<Device>>& list, const juce::String& name, bool enabled, bool isInput)
    {
        auto row = std::make_unique<Device>();
        row->name = name;
        row->enabled = enabled;
        row->isInput = isInput;
        // The combined input gets no Test button, so it can never have a "Heard" text either.
        row->canTest = isInput && name != allMidiIns;
        row->toggle = std::make_unique<Switch>();
        row->toggle->setToggleState (enabled, juce::dontSendNotification);
        row->toggle->setTooltip (isInput ? "On: it plays and controls Tolva. Off: Tolva ignores it"
                                         : "On: Tolva can send to it");
        row->toggle->onClick = [this, name, isInput] { toggleDevice (name, isInput); };
        addAndMakeVisible (*row->toggle);
        if (row->canTest)
        {
            // While it listens, the button stands out in the colours of a switched-on control.
            const bool listening = listeningTo == name;
            row->test = std::make_unique<juce::TextButton> (listening ? listeningText() : juce::String ("Test"));
            row->test->setColour (juce::TextButton::buttonColourId, listening ? Theme::accentDark : Theme::button);
            row->test->setColour (juce::TextButton::textColourOffId, listening ? Theme::accent : Theme::text);
            row->test->setTooltip ("Shows what it sends when you move a control or play a key (to check it's connected)");
            row->test->onClick = [this, name] { testInput (name); };
            addAndMakeVisible (*row->test);
        }
        list.push_back (std::move (row));
    };

    // "All MIDI Ins" first, the ports in the engine's order after it.
    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
        if (auto in = devices.getMidiInDevice (i); in != nullptr && in->getName() == allMidiIns)
            add (inputs, in->getName(), in->isEnabled(), true);
    for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
        if (auto in = devices.getMidiInDevice (i); in != nullptr && in->getName() != allMidiIns)
            add (inputs, in->getName(), in->isEnabled(), true);
    for (int i = 0; i < devices.getNumMidiOutDevices(); ++i)
        if (auto* out = devices.getMidiOutDevice (i))
            add (outputs, out->getName(), out->isEnabled(), false);

    // Has to come before the height is asked for, since the number of links is part of it.
    rebuildLinks();
    updateCurves();

    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), getPreferredHeight());
    // setSize calls resized only when the size really changes. With the same number of rows it
    // wouldn't, and the new buttons would be left without bounds.
    resized();
    repaint();
}

void MidiPage::rebuildLinks()
{
    links.clear();
    auto* session = currentProject();
    // Without a project the list stays empty, after the old rows have been cleared.
    if (session == nullptr)
        return;
    for (const auto& l : session->getModel().controllerLinks)
    {
        auto link = std::make_unique<Link>();
        link->target = l.target;
        link->text = session->getMidiLearn().getControllerLinkText (l.target);
        link->device = l.device;
        link->remove = std::make_unique<juce::TextButton> ("Remove");
        link->remove->setColour (juce::TextButton::buttonColourId, Theme::button);
        link->remove->setColour (juce::TextButton::textColourOffId, Theme::text);
        // Takes its own copy of the target, since l refers to an entry of the model's list and
        // that list changes when the link is removed. The project is looked up again at the click,
        // as it may have changed or closed by then.
        link->remove->onClick = [this, target = l.target]
        {
            if (auto* s = currentProject())
                s->getMidiLearn().removeControllerLink (target);
            // Through a posted call: the button that was clicked goes with the refresh.
            juce::MessageManager::callAsync ([safe = juce::WeakReference<MidiPage> (this)]
            {
                if (safe != nullptr)
                    safe->refresh();
            });
        };
        addAndMakeVisible (*link->remove);
        links.push_back (std::move (link));
    }
}

void MidiPage::chooseCurvePreset (int kind)
{
    const int id = curveBoxes[(size_t) kind].getSelectedId();
    const auto& presets = Curve::presets();
    if (id <= 0 || id > (int) presets.size())
        return; // "Custom" is what the handles made; choosing it changes nothing
    // Writes the preset to the store, and updateCurves then moves the handles to it. Item 2, for
    // example, saves presets[1].
    TolvaMidiControlPlugin::saveDefaultCurve (kind, presets[(size_t) (id - 1)].curve());
    updateCurves();
}

// Brings the graphs, the boxes and the apply button in line with the stored curves. It runs after
// each change made on this page, from a preset, a handle or the apply button, and as part of
// refresh.
void MidiPage::updateCurves()
{
    const auto& presets = Curve::presets();
    for (int kind = 0; kind < 2; ++kind)
    {
        const auto curve = TolvaMidiControlPlugin::loadDefaultCurve (kind);
        auto& editor = curveEditors[(size_t) kind];
        // A drag comes through here by way of the editor's onChange. The curve under the user's
        // hand is left alone then, rather than replaced by the stored one.
        if (! editor.isDragging())
            editor.curve = curve;
        // Custom is the answer until a preset is near enough. The loop doesn't stop at a match, so
        // of two near presets the later one is shown.
        int id = customCurve;
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].curve().isNear (curve))
                id = (int) i + 1;
        auto& box = curveBoxes[(size_t) kind];
        // Custom can be picked only while it is the current state, since there is no curve behind
        // it to switch to.
        box.setItemEnabled (customCurve, id == customCurve);
        // No notification, or showing the state would run chooseCurvePreset and save the preset
        // over a curve that is merely near it.
        box.setSelectedId (id, juce::dontSendNotification);
        editor.repaint();
    }
    applyCurves.setEnabled (countOwnCurves() > 0);
    repaint();
}

// Counts controls, not curves: one with its own curve for both dynamics and expression adds 1. The
// same number enables the apply button and fills the text beside it.
int MidiPage::countOwnCurves() const
{
    auto* session = currentProject();
    if (session == nullptr)
        return 0;
    int n = 0;
    for (int c = 0; c < (int) session->getModel().channels.size(); ++c)
        if (auto* control = midiControlOf (*session, c))
            if (! control->usesDefaultCurve (TolvaMidiControlPlugin::dynamics)
                || ! control->usesDefaultCurve (TolvaMidiControlPlugin::expression))
                ++n;
    return n;
}

juce::String MidiPage::ownCurvesText() const
{
    const int n = countOwnCurves();
    if (n == 0)
        return "Every MIDI control in this project uses these";
    return juce::String (n) + (n == 1 ? " MIDI control in this project has its own curve"
                                      : " MIDI controls in this project have their own curve");
}

void MidiPage::applyCurvesToProject()
{
    auto* session = currentProject();
    if (session == nullptr)
        return;
    // Each fader back to the default through the project's own operation,
    // which marks the project modified and tells its views.
    auto& controls = session->getMidiControl();
    for (int c = 0; c < (int) session->getModel().channels.size(); ++c)
        if (auto* control = midiControlOf (*session, c))
            for (int kind : { TolvaMidiControlPlugin::dynamics, TolvaMidiControlPlugin::expression })
                if (! control->usesDefaultCurve (kind))
                    controls.resetMidiControlCurve (c, kind);
    // The count of own curves has changed, which the apply button and its text depend on.
    updateCurves();
}

void MidiPage::toggleDevice (const juce::String& name, bool isInput)
{
    // Through a posted call: the switch that was clicked goes with the refresh.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<MidiPage> (this), name, isInput]
    {
        if (safe == nullptr)
            return;
        auto& dm = safe->devices;
        if (isInput)
        {
            // The device is looked up by name when the message runs, as it may have been unplugged
            // since the click. Its own state is flipped, not the switch's, and the refresh then
            // shows what the device reports.
            if (auto in = dm.findMidiInDevice (name))
                in->setEnabled (! in->isEnabled());
        }
        else
        {
            for (int i = 0; i < dm.getNumMidiOutDevices(); ++i)
                if (auto* out = dm.getMidiOutDevice (i); out != nullptr && out->getName() == name)
                    out->setEnabled (! out->isEnabled());
        }
        safe->refresh();
    });
}

// Starts a test, or ends it when the same input's button is pressed again. Only one input is
// tested at a time, so pressing Test on another one moves the test there.
void MidiPage::testInput (const juce::String& name)
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<MidiPage> (this), name]
    {
        if (safe == nullptr)
            return;
        // Has to be read before stopListening, which clears listeningTo.
        const bool same = safe->listeningTo == name;
        safe->stopListening();
        if (! same)
        {
            if (auto in = safe->devices.findMidiInDevice (name))
            {
                // An input that is off is switched on for the test, and it stays on afterwards.
                if (! in->isEnabled())
                    in->setEnabled (true);
                // Drops the result of an earlier test, so that an old "Heard" text isn't taken for
                // a new one.
                safe->heard.erase (name);
                safe->listener = std::make_unique<Listener> (*safe, name);
                safe->listenedDevice = in;
                // A message may arrive at once on the MIDI thread, but its report is posted and
                // runs after this function, when listeningTo is already set.
                in->addListener (safe->listener.get());
                safe->listeningTo = name;
            }
        }
        safe->refresh();
    });
}

void MidiPage::stopListening()
{
    // The device is held from the start of the test, so the listener comes off the same object
    // even if the device list has changed since.
    if (listener != nullptr && listenedDevice != nullptr)
        listenedDevice->removeListener (listener.get());
    // The MIDI thread may still be inside the listener's last call: it is
    // deleted on a later message.
    if (listener != nullptr)
        juce::MessageManager::callAsync ([l = std::shared_ptr<Listener> (listener.release())] {});
    listenedDevice.reset();
    listeningTo.clear();
}

void MidiPage::heardMessage (const juce::String& device, const juce::String& text)
{
    // A report can still be waiting when the user ends the test or moves to another input. It is
    // dropped here so it can't stop the new test.
    if (listeningTo != device)
        return;
    heard[device] = text;
    // One message is enough, so the test ends itself. The text is stored first, for the refresh to
    // show.
    stopListening();
    refresh();
}

juce::String MidiPage::stateText (const Device& row) const
{
    if (row.isInput)
    {
        // A test result comes before the on or off text and stays until the input is tested again.
        // Paint picks its accent colour by the "Heard " at the start, so the two have to match.
        if (auto it = heard.find (row.name); it != heard.end())
            return "Heard " + it->second;
        if (row.name == allMidiIns)
            return "Every input together";
        return row.enabled ? "Notes, CC, faders" : "Off";
    }
    return row.enabled ? "Clock, motor faders" : "Off";
}

//==============================================================================
int MidiPage::outputsTop() const
{
    // An empty list still takes one row, for its message. The 140 covers the gap between the cards
    // with the second title and hint: with 3 inputs the outputs start at 3 * 44 + 140 = 272.
    return juce::jmax (1, (int) inputs.size()) * rowHeight + 140;
}

int MidiPage::devicesHeight() const
{
    // Rows only, without headings, and with the same minimum of one row per list as outputsTop.
    // Three inputs and one output give 4 * 44 = 176, and the outputs card ends 140 below that, at
    // 316.
    return (juce::jmax (1, (int) inputs.size()) + juce::jmax (1, (int) outputs.size())) * rowHeight;
}

int MidiPage::linksHeight() const
{
    // At least one row, which leaves room for "No links yet".
    return juce::jmax (1, (int) links.size()) * linkHeight;
}

int MidiPage::getPreferredHeight()
{
    // The 738 is the offset at which resized puts the extra panel, so the two must change
    // together. With devices 176 and links 34 high, the panel starts at 948 and its own height
    // follows.
    return devicesHeight() + linksHeight() + 738 + extra.getWantedHeight();
}

void MidiPage::resized()
{
    const int w = getWidth();
    auto place = [w] (std::vector<std::unique_ptr<Device>>& list, int top, const juce::String& listening)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            auto& row = *list[i];
            row.bounds = { 38, top + rowHeight * (int) i, w - 76, rowHeight };
            row.toggle->setBounds (row.bounds.getRight() - 40, row.bounds.getY() + 8, 40, 28);
            if (row.test != nullptr)
            {
                // The button widens while it listens, to fit its longer text. It grows to the
                // left, because its right edge is tied to the switch.
                const int tw = listening == row.name ? 190 : 64;
                row.test->setBounds (row.toggle->getX() - 14 - tw, row.bounds.getY() + 8, tw, 28);
            }
        }
    };
    place (inputs, inputsTop(), listeningTo);
    place (outputs, outputsTop(), listeningTo);
    const int devicesBottom = devicesHeight();
    rescan.setBounds (24, devicesBottom + 152, 180, 28);
    for (size_t i = 0; i < links.size(); ++i)
        links[i]->remove->setBounds (w - 118, devicesBottom + 263 + linkHeight * (int) i, 80, 28);

    // The two curves side by side, each graph under its box.
    const int d = devicesBottom + linksHeight();
    // The 124 is the 42 pixels at each side and the 40 between the columns. At a width of 700 a
    // column is 288, and from 724 on it stays at 300. Paint repeats this sum for its titles.
    const int column = juce::jlimit (0, 300, (w - 124) / 2);
    for (int kind = 0; kind < 2; ++kind)
    {
        const int x = kind == 0 ? 42 : column + 82;
        curveBoxes[(size_t) kind].setBounds (x, d + 384, column, 28);
        // The graph is always 200 wide and centred under its box, whatever the column's width.
        curveEditors[(size_t) kind].setBounds (x + column / 2 - 100, d + 422, 200, 200);
    }
    applyCurves.setBounds (24, d + 680, 316, 28);
    extra.setBounds (0, d + 738, w, extra.getWantedHeight());
}

// Draws the texts, cards and dots around the child controls. Row positions come from the bounds
// set in resized, while the link and curve parts repeat its offsets, so a move in one needs the
// same move in the other.
void MidiPage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Theme::bg);
    auto section = [&] (const juce::String& title, const juce::String& hint, const juce::String& empty,
                        const std::vector<std::unique_ptr<Device>>& rows, int y)
    {
        Theme::drawSectionLabel (g, title + "  " + juce::String ((int) rows.size()), { 24, y - 44, 300, 16 });
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f));
        g.drawText (hint, 24, y - 26, w - 48, 18, juce::Justification::centredLeft, true);
        // The same minimum of one row as in the height sums, so the empty card fits the space kept
        // for it.
        const int h = juce::jmax (1, (int) rows.size()) * rowHeight;
        Theme::fillCard (g, juce::Rectangle<int> (24, y, w - 48, h).toFloat(), 10.0f, false);
        if (rows.empty())
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (12.0f));
            g.drawText (empty, 38, y, w - 76, h, juce::Justification::centredLeft, true);
        }
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = *rows[i];
            const auto b = row.bounds;
            // The dividing line goes above each row but the first, where the card's edge is.
            if (i > 0)
            {
                g.setColour (Theme::track);
                g.drawHorizontalLine (b.getY(), 24.0f, (float) (w - 24));
            }
            g.setColour (row.enabled ? juce::Colour (0xff5fbf77) : juce::Colour (0xff3a3a42));
            g.fillEllipse ((float) b.getX(), (float) b.getCentreY() - 4.0f, 8.0f, 8.0f);
            g.setColour (row.enabled ? Theme::text : Theme::textMuted);
            g.setFont (Theme::font (12.5f));
            g.drawText (row.name, b.getX() + 18, b.getY(), juce::jlimit (0, 300, b.getWidth() / 2 - 30), b.getHeight(),
                        juce::Justification::centredLeft, true);
            // The state text starts halfway along the row, but at most 340 pixels in. In a row 624
            // wide that is 312, and the name, at most 282 wide from 18, ends at 300.
            const int from = b.getX() + juce::jmin (b.getWidth() / 2, 340);
            // Space kept at the right end for the switch and, when there is one, the Test button,
            // which is wider while listening.
            const int less = row.test == nullptr ? 60 : listeningTo == row.name ? 240 : 130;
            const auto state = stateText (row);
            g.setColour (state.startsWith ("Heard ") ? Theme::accent : Theme::textMuted);
            g.setFont (Theme::font (12.0f));
            g.drawText (state, from, b.getY(), juce::jmax (0, b.getRight() - less - from), b.getHeight(),
                        juce::Justification::centredLeft, true);
        }
    };
    section ("MIDI inputs",
             "Keyboards and controllers: they play the selected Sequencer channel (and channels with a MIDI IN "
             "number). Turn off what you don't use.",
             "No MIDI inputs found: plug one in and press Look for devices again", inputs, inputsTop());
    section ("MIDI outputs", "Tolva sends MIDI clock and motor-fader moves to these. Turn off what you don't use.",
             "No MIDI outputs found", outputs, outputsTop());

    // The project's controller links: target, how, from which device.
    const int linksTop = devicesHeight() + 260;
    Theme::drawSectionLabel (g, "Controller links in this project", { 24, linksTop - 46, 400, 16 });
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    g.drawText ("Made with right-click > Link to controller on any knob or fader.", 24, linksTop - 28, w - 48, 20,
                juce::Justification::centredLeft, true);
    if (! links.empty())
    {
        Theme::fillCard (g, juce::Rectangle<int> (24, linksTop, w - 48, (int) links.size() * linkHeight).toFloat(), 10.0f, false);
        for (size_t i = 0; i < links.size(); ++i)
        {
            const int y = linksTop + linkHeight * (int) i;
            if (i > 0)
            {
                g.setColour (Theme::track);
                g.drawHorizontalLine (y, 24.0f, (float) (w - 24));
            }
            g.setColour (Theme::text);
            g.setFont (Theme::font (12.5f));
            g.drawText (links[i]->target, 38, y, 300, linkHeight, juce::Justification::centredLeft, true);
            g.setColour (Theme::accent);
            g.setFont (Theme::font (12.0f));
            g.drawText (links[i]->text, 348, y, 200, linkHeight, juce::Justification::centredLeft, true);
            g.setColour (Theme::textDim);
            // The width leaves 128 pixels at the right: the Remove button starts 118 from the
            // edge, so 10 stay free before it.
            g.drawText (links[i]->device, 558, y, juce::jmax (0, w - 686), linkHeight, juce::Justification::centredLeft, true);
        }
    }
    else if (currentProject() != nullptr)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.5f));
        g.drawText ("No links yet", 24, linksTop, 400, 30, juce::Justification::centredLeft, true);
    }

    // The default fader curves.
    const int d = devicesHeight() + linksHeight();
    const int column = juce::jlimit (0, 300, (w - 124) / 2);
    Theme::drawSectionLabel (g, "MIDI control curves", { 24, d + 294, 400, 16 });
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    g.drawText ("How Dynamics and Expression faders turn their position into the value they send, for every MIDI "
                "control (one with its own curve, set in its window's gear, keeps that).",
                24, d + 312, w - 48, 20, juce::Justification::centredLeft, true);
    Theme::fillCard (g, juce::Rectangle<int> (24, d + 340, w - 48, 328).toFloat(), 10.0f, false);
    for (int kind = 0; kind < 2; ++kind)
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f));
        g.drawText (TolvaMidiControlPlugin::controlName (kind), 42 + kind * (column + 40), d + 358, column, 22,
                    juce::Justification::centredLeft, true);
        // The numbers come from the stored curve, not from the editor's copy.
        const auto c = TolvaMidiControlPlugin::loadDefaultCurve (kind);
        const auto& editor = curveEditors[(size_t) kind];
        g.setColour (Theme::textMuted);
        g.setFont (Theme::monoFont (10.5f));
        g.drawText ("cubic-bezier(" + juce::String (c.x1, 2) + ", " + juce::String (c.y1, 2) + ", " + juce::String (c.x2, 2)
                        + ", " + juce::String (c.y2, 2) + ")",
                    editor.getBounds().withY (editor.getBottom()).withHeight (16).expanded (40, 0),
                    juce::Justification::centred, true);
    }
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    // Starts 14 pixels after the apply button, which runs from 24 to 340, and ends 24 before the
    // right edge.
    g.drawText (ownCurvesText(), 354, d + 680, w - 378, 28, juce::Justification::centredLeft, true);
}
