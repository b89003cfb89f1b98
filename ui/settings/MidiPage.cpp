#include "ui/settings/MidiPage.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

// Hears one input on its MIDI thread and posts the first message worth
// showing to the page, which may be gone by then.
struct MidiPage::Listener final : engine::MidiInputDevice::Listener
{
    Listener (MidiPage& p, const juce::String& device) : page (&p), deviceName (device) {}

    void handleIncomingMidiMessage (const juce::MidiMessage& m) override
    {
        const auto text = describe (m);
        if (text.isEmpty() || done.exchange (true))
            return;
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
constexpr int rowHeight = 44;
const char* allMidiIns = engine::AllMidiInsDevice::deviceName;
} // namespace

juce::String MidiPage::listeningText()
{
    return juce::String::fromUTF8 ("Listening\xe2\x80\xa6 move a control");
}

juce::String MidiPage::describe (const juce::MidiMessage& m)
{
    const auto ch = " ch " + juce::String (m.getChannel());
    if (m.isNoteOn())
        return "note " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 4) + ch;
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
                    std::function<void()> applyVelocity)
    : devices (d), extra (std::move (lastNote), std::move (applyVelocity))
{
    rescan.setColour (juce::TextButton::buttonColourId, Theme::button);
    rescan.setColour (juce::TextButton::textColourOffId, Theme::text);
    rescan.onClick = [this] { devices.rescanMidiDeviceList(); refresh(); };
    addAndMakeVisible (rescan);
    addAndMakeVisible (extra);
    devices.addChangeListener (this);
    refresh();
}

MidiPage::~MidiPage()
{
    devices.removeChangeListener (this);
    stopListening();
}

void MidiPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

juce::StringArray MidiPage::rowTexts() const
{
    auto texts = extra.rowTexts();
    texts.addArray ({ "MIDI inputs", "MIDI outputs", "Look for devices again" });
    return texts;
}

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
        row->canTest = isInput && name != allMidiIns;
        row->toggle = std::make_unique<Switch>();
        row->toggle->setToggleState (enabled, juce::dontSendNotification);
        row->toggle->onClick = [this, name, isInput] { toggleDevice (name, isInput); };
        addAndMakeVisible (*row->toggle);
        if (row->canTest)
        {
            row->test = std::make_unique<juce::TextButton> (listeningTo == name ? listeningText() : juce::String ("Test"));
            row->test->setColour (juce::TextButton::buttonColourId, Theme::button);
            row->test->setColour (juce::TextButton::textColourOffId, Theme::text);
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

    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), getPreferredHeight());
    resized();
    repaint();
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

void MidiPage::testInput (const juce::String& name)
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<MidiPage> (this), name]
    {
        if (safe == nullptr)
            return;
        const bool same = safe->listeningTo == name;
        safe->stopListening();
        if (! same)
        {
            if (auto in = safe->devices.findMidiInDevice (name))
            {
                if (! in->isEnabled())
                    in->setEnabled (true);
                safe->heard.erase (name);
                safe->listener = std::make_unique<Listener> (*safe, name);
                safe->listenedDevice = in;
                in->addListener (safe->listener.get());
                safe->listeningTo = name;
            }
        }
        safe->refresh();
    });
}

void MidiPage::stopListening()
{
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
    if (listeningTo != device)
        return;
    heard[device] = text;
    stopListening();
    refresh();
}

juce::String MidiPage::stateText (const Device& row) const
{
    if (row.isInput)
    {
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
    return juce::jmax (1, (int) inputs.size()) * rowHeight + 140;
}

int MidiPage::getPreferredHeight()
{
    const int r = juce::jmax (1, (int) inputs.size()) + juce::jmax (1, (int) outputs.size());
    return r * rowHeight + 200 + extra.getWantedHeight();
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
                const int tw = listening == row.name ? 190 : 64;
                row.test->setBounds (row.toggle->getX() - 14 - tw, row.bounds.getY() + 8, tw, 28);
            }
        }
    };
    place (inputs, inputsTop(), listeningTo);
    place (outputs, outputsTop(), listeningTo);
    const int r = juce::jmax (1, (int) inputs.size()) + juce::jmax (1, (int) outputs.size());
    rescan.setBounds (24, r * rowHeight + 152, 180, 28);
    extra.setBounds (0, r * rowHeight + 200, w, extra.getWantedHeight());
}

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
            const int from = b.getX() + juce::jmin (b.getWidth() / 2, 340);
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
}
