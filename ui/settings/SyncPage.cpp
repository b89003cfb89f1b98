/*
 * Builds the sync form, whose device boxes write the chosen name to the settings and then call
 * apply. The three boxes share one helper, device(), which gives each a handler for the user's
 * choice and a refill that lists the ports present. A change in the device manager reaches
 * refresh() through the change listener, which stays registered from the end of the constructor to
 * the destructor.
 */
#include "ui/settings/SyncPage.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "session/Session.h"
#include "session/ops/SessionVideoLane.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

// Trailing zeros go first, then a bare point: 29.97 starts as "29.970" and loses one zero, while
// 30 goes from "30.000" to "30." and then "30". The point ends the loop, so the whole number keeps
// its own zero.
juce::String SyncPage::rateText (double fps)
{
    auto text = juce::String (fps, 3);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text.endsWithChar ('.') ? text.dropLastCharacters (1) : text;
}

juce::String SyncPage::sessionLine (const VideoLink& video)
{
    return "The session starts at " + SessionTransport::formatTimecode (video.startTimecode, video.fps) + ", "
         + rateText (video.fps)
         + " fps (the Video window's start timecode and rate). MTC knows 24, 25 and 30 fps: 23.976 goes out as 24, "
           "29.97 as 30.";
}

SyncPage::SyncPage (engine::DeviceManager& d, std::function<void()> a, std::function<Session*()> s)
    : devices (d), apply (std::move (a)), session (std::move (s))
{
    auto act = [this] { changed(); };
    form.section ("Send", "Another machine (Pro Tools, a video player, a synth) follows Tolva");
    device (mtcOut, "Send MTC to", "MIDI timecode: where Tolva is, in the session's timecode", "sync.mtcOut", false);
    form.toggle ("Send MMC with it", "Play, stop and locate commands on the same output", "sync.mmcOut", false, act);
    device (clockOut, "Send MIDI clock to", "Tempo and position in beats (drum machines, synths, arpeggiators)",
            "sync.clockOut", false);
    form.section ("Follow", "Tolva follows another machine");
    device (mtcIn, "Chase MTC from", "Tolva plays, stops and jumps where the incoming timecode is", "sync.mtcIn", true);
    form.toggle ("Follow MMC from it too", "Play / stop / locate commands from that input", "sync.mmcIn", true, act);
    form.toggle ("Ignore hours", "For a machine that starts at 10:00:00:00 while the session starts at 01:00:00:00",
                 "sync.ignoreHours", false, act);
    // The session is asked for each time the text is needed, not kept; with no callback or no open
    // session the note is empty.
    form.note ([this]
    {
        auto* s = session != nullptr ? session() : nullptr;
        return s != nullptr ? sessionLine (s->getModel().video) : juce::String();
    });
    devices.addChangeListener (this);
    form.refreshAll();
}

SyncPage::~SyncPage()
{
    // The manager is held by reference, so it must outlive the page; a listener left registered
    // would be called after its destruction.
    devices.removeChangeListener (this);
}

void SyncPage::changed()
{
    // Calling an empty std::function throws, hence the test.
    if (apply)
        apply();
    form.repaint();
}

void SyncPage::device (juce::ComboBox& box, const juce::String& label, const juce::String& hint,
                       const juce::String& key, bool input)
{
    form.addAndMakeVisible (box);
    box.onChange = [this, &box, key]
    {
        // Id 1 is "None" and 0 means no selection; both store an empty string. The name is stored
        // because ids shift as devices come and go.
        SettingsValues::store (key, box.getSelectedId() > 1 ? box.getText() : juce::String());
        changed();
    };
    form.addRow (label, hint, &box, 300, 30, [this, &box, key, input]
    {
        // Refilled without notification, or onChange would run and store over the user's choice.
        box.clear (juce::dontSendNotification);
        box.addItem ("None", 1);
        juce::StringArray names;
        if (input)
        {
            // Only the system's ports: a virtual input carries no timecode of another machine.
            for (int i = 0; i < devices.getNumMidiInDevices(); ++i)
                if (auto in = devices.getMidiInDevice (i);
                    in != nullptr && dynamic_cast<engine::PhysicalMidiInputDevice*> (in.get()) != nullptr)
                    names.add (in->getName());
        }
        else
        {
            for (int i = 0; i < devices.getNumMidiOutDevices(); ++i)
                if (auto* out = devices.getMidiOutDevice (i))
                    names.add (out->getName());
        }
        // A device that is not plugged in now stays selectable and selected.
        const auto stored = settings::getString (key, {});
        if (stored.isNotEmpty() && ! names.contains (stored))
            names.add (stored);
        box.addItemList (names, 2);
        // Names start at id 2: with A and B listed and B stored, indexOf gives 1 and the id is 3.
        box.setSelectedId (stored.isEmpty() ? 1 : 2 + names.indexOf (stored), juce::dontSendNotification);
    });
}
