/*
 * Shows and stores the defaults for new projects. Each control writes its key to the settings as
 * soon as it changes, and refresh() goes the other way, loading the stored values into the
 * controls without setting off their handlers. The labels are painted rather than being
 * components, so paint() and resized() have to agree on the rows. The loudness choice is a form of
 * its own below them, which resized() adds to the page.
 */
#include "ui/settings/ProjectPage.h"

#include "dsp/LoudnessMeter.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/settings/KeyBindings.h"

namespace
{
const juce::StringArray timeSigs { "2/4", "3/4", "4/4", "5/4", "6/8", "7/8", "12/8" };
const juce::StringArray frameRates { "23.976", "24", "25", "29.97", "30", "50", "59.94", "60" };

// Shows the text: its item when the list has one, else the text alone.
void showText (juce::ComboBox& box, const juce::String& text)
{
    // Neither path sends a change, so showing a stored value doesn't write it back. A stored rate
    // of 48, say, is not in the list and appears as plain text.
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            box.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    box.setText (text, juce::dontSendNotification);
}
} // namespace

ProjectExtra::ProjectExtra()
{
    section ("Loudness", {});
    juce::StringArray names;
    // The choices follow the order of the presets.
    for (const auto& preset : LoudnessTarget::presets())
        names.add (juce::String (preset.name));
    choice ("Loudness target", "The loudness meter's target in new projects (each project keeps its own)",
            "project.loudness", names, {}, 0, 480);
    refreshAll();
}

// The result has to match the list's spelling for showText() to find its item: 25.0 becomes "25"
// and 23.976 keeps its three decimals.
juce::String ProjectPage::fpsText (double value)
{
    return KeyBindings::trimmedNumber (value, 3);
}

ProjectPage::ProjectPage()
{
    tempo.textFunction = [] (double v) { return juce::String (v, 1); };
    // Item IDs start at 1 because a ComboBox uses 0 for no selection.
    timeSig.addItemList (timeSigs, 1);
    fps.addItemList (frameRates, 1);
    welcome.setTitle ("Show the Welcome screen at startup");

    tempo.onChange = [] (double v) { SettingsValues::store ("project.tempo", juce::var ((double) v)); };
    // Stored as a whole number, since refresh() reads it with getInt().
    tracks.onChange = [] (double v) { SettingsValues::store ("project.tracks", juce::roundToInt (v)); };
    timeSig.onChange = [this] { SettingsValues::store ("project.timeSig", timeSig.getText()); };
    // The frame rate is stored as a number, parsed from the item's text: "29.97" becomes 29.97,
    // which fpsText() turns back into the same item.
    fps.onChange = [this] { SettingsValues::store ("project.fps", fps.getText().getDoubleValue()); };
    demo.onClick = [this] { SettingsValues::store ("project.demo", demo.getToggleState()); };
    loop.onClick = [this] { SettingsValues::store ("project.loop", loop.getToggleState()); };
    welcome.onClick = [this] { SettingsValues::store ("welcome.atStartup", welcome.getToggleState()); };

    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &tracks, &timeSig, &fps, &demo, &loop, &welcome })
        addAndMakeVisible (c);
    refresh();
}

// The second argument of the getters is the value shown while the key is not stored.
void ProjectPage::refresh()
{
    tempo.setValue (settings::getDouble ("project.tempo", 120.0), false);
    tracks.setValue (settings::getInt ("project.tracks", 8), false);
    showText (timeSig, settings::getString ("project.timeSig", "4/4"));
    showText (fps, fpsText (settings::getDouble ("project.fps", 25.0)));
    demo.setToggleState (settings::getBool ("project.demo", false), juce::dontSendNotification);
    loop.setToggleState (settings::getBool ("project.loop", false), juce::dontSendNotification);
    welcome.setToggleState (settings::getBool ("welcome.atStartup", true), juce::dontSendNotification);
}

// These labels are typed again in paint(); a change there belongs here as well.
juce::StringArray ProjectPage::rowTexts() const
{
    juce::StringArray texts { "Tempo (BPM)", "Time signature", "Tracks", "Timecode frame rate",
                              "The demo beat in the Sequencer", "Loop on", "Show the Welcome screen at startup" };
    texts.addArray (extra.rowTexts());
    return texts;
}

void ProjectPage::paint (juce::Graphics& g)
{
    const int W = getWidth();
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "New projects start with", { 24, 18, 400, 16 });
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    // Label rows are 40 pixels apart from y 44, so the fourth, the frame rate, is at 164, where
    // resized() puts its box. A new row has to be added in both, in the same place.
    int y = 44;
    for (const char* text : { "Tempo (BPM)", "Time signature", "Tracks", "Timecode frame rate",
                              "The demo beat in the Sequencer", "Loop on" })
    {
        g.drawText (text, 24, y, 360, 32, juce::Justification::centredLeft, true);
        y += 40;
    }
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    g.drawText ("Changes apply to the next Empty project.", 24, 294, W - 48, 20, juce::Justification::centredLeft, true);

    Theme::drawSectionLabel (g, "When Tolva starts", { 24, 328, 400, 16 });
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    g.drawText ("Show the Welcome screen at startup", 24, 354, 420, 18, juce::Justification::centredLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText ("Empty, Recent, your templates and the four modes. New project (Ctrl+N) always shows it.", 24, 372,
                W - 108, 16, juce::Justification::centredLeft, true);
}

void ProjectPage::resized()
{
    const int W = getWidth();
    tempo.setBounds (W - 104, 44, 80, 30);
    timeSig.setBounds (W - 184, 84, 160, 30);
    tracks.setBounds (W - 104, 124, 80, 30);
    fps.setBounds (W - 184, 164, 160, 30);
    demo.setBounds (W - 64, 204, 40, 30);
    loop.setBounds (W - 64, 244, 40, 30);
    welcome.setBounds (W - 64, 356, 40, 30);
    if (extra.getParentComponent() != this)
        addAndMakeVisible (extra);
    // The 434 is also the fixed part of getPreferredHeight(); change them together.
    extra.setBounds (0, 434, W, extra.getWantedHeight());
}
