/*
 * Builds a settings page whose controls store their value as soon as they change, while refresh()
 * loads the stored values back into them. Segmented choices work by position, so the label lists,
 * the stored numbers and scales() have to agree in order. paint() draws the row labels and
 * resized() places the controls at matching fixed heights, with the extra form underneath; moving
 * a row means changing both.
 */
#include "ui/settings/AppearancePage.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
// Runs parallel to scales(): index 3 is "110%" here and 1.1 there.
const juce::StringArray scaleItems { "80%", "90%", "100%", "110%", "125%", "150%" };
// The position in this list and the next is what gets stored, so reordering them would change what
// existing settings mean.
const juce::StringArray waveItems { "Teal", "Track colour", "Gold" };
const juce::StringArray peakItems { "Off", "1 s", "3 s", "Hold" };
// Index 1 is stored as true and index 0 as false.
const juce::StringArray wheelItems { "Scrolls (Ctrl zooms)", "Zooms (Ctrl scrolls)" };
} // namespace

AppearanceExtra::AppearanceExtra()
{
    section ("Meters", "Mixer, Tracks and the top bar (the loudness meter has its own)");
    choice ("Meter", "K-system: RMS, its 0 at -20 / -14 / -12 dBFS", "meter.mode",
            { "Sample peak", "RMS", "K-20", "K-14", "K-12" }, {}, 0, 440);
    choice ("Meter fall", "How quickly the bars come down", "meter.fall", { "Slow", "Medium", "Fast" }, {}, 2, 300);
    section ("Motion", {});
    toggle ("Reduce animations",
            "Windows, menus, panels, switches and edits change at once, without moving (the playhead glow stays)",
            "ui.reduceMotion", false);
    // Comes last, when all the rows above have been added.
    refreshAll();
}

//==============================================================================
const std::vector<double>& AppearancePage::scales()
{
    static const std::vector<double> values { 0.8, 0.9, 1.0, 1.1, 1.25, 1.5 };
    return values;
}

int AppearancePage::scaleIndexFor (double stored)
{
    // The tolerance absorbs small rounding differences in the stored number. The steps are at
    // least 0.1 apart, so no more than one can match: 1.105 gives index 3, while 1.17 matches none
    // and falls through.
    for (int i = (int) scales().size(); --i >= 0;)
        if (std::abs (scales()[(size_t) i] - stored) <= 0.01)
            return i;
    // This is the position of 1.0 in scales() and has to follow it if the list changes.
    return 2;
}

AppearancePage::AppearancePage()
{
    scale.onChange = [] (int i)
    {
        // The index is limited to the list before it is used, so an unexpected segment number
        // picks the nearest end.
        const auto value = scales()[(size_t) juce::jlimit (0, (int) scales().size() - 1, i)];
        SettingsValues::store ("ui.scale", value);
        // The whole interface resizes at once, kept or not.
        juce::Desktop::getInstance().setGlobalScaleFactor ((float) value);
    };
    waveColour.onChange = [] (int i) { SettingsValues::store ("ui.waveColour", i); };
    peakHold.onChange = [] (int i) { SettingsValues::store ("ui.peakHold", i); };
    wheel.onChange = [] (int i) { SettingsValues::store ("wheel.zooms", i == 1); };

    tooltips.onClick = [this]
    {
        // Stored before the callback runs, so a listener that reads the setting gets the new
        // state.
        SettingsValues::store ("ui.tooltips", tooltips.getToggleState());
        if (settings::onTooltipSettingChanged != nullptr)
            settings::onTooltipSettingChanged();
    };
    foldMixer.onClick = [this] { SettingsValues::store ("mixer.fold", foldMixer.getToggleState()); };
    returnOnStop.onClick = [this] { SettingsValues::store ("transport.returnOnStop", returnOnStop.getToggleState()); };

    for (auto* c : std::initializer_list<juce::Component*> { &scale, &waveColour, &peakHold, &wheel, &tooltips,
                                                             &foldMixer, &returnOnStop })
        addAndMakeVisible (c);
    refresh();
}

void AppearancePage::refresh()
{
    // The second argument of each read is the value shown while nothing is stored. An unknown
    // scale is only displayed as 100 %; the stored number stays as it is.
    scale.setItems (scaleItems, scaleIndexFor (settings::getDouble ("ui.scale", 1.0)));
    waveColour.setItems (waveItems, settings::getInt ("ui.waveColour", 0));
    peakHold.setItems (peakItems, settings::getInt ("ui.peakHold", 1));
    wheel.setItems (wheelItems, settings::getBool ("wheel.zooms", false) ? 1 : 0);
    // Set without notification, so that loading the page doesn't store the values again or run the
    // tooltip callback.
    tooltips.setToggleState (settings::getBool ("ui.tooltips", true), juce::dontSendNotification);
    foldMixer.setToggleState (settings::getBool ("mixer.fold", false), juce::dontSendNotification);
    returnOnStop.setToggleState (settings::getBool ("transport.returnOnStop", true), juce::dontSendNotification);
}

juce::StringArray AppearancePage::rowTexts() const
{
    // Repeats the labels drawn in paint(), so a renamed row must be changed in both places.
    juce::StringArray texts { "Size of everything", "Waveforms", "Meter peak hold", "Tooltips", "Fold Mixer tracks",
                              "Mouse wheel", "Stop goes back to where play started" };
    texts.addArray (extra.rowTexts());
    return texts;
}

void AppearancePage::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Appearance", { 24, 18, 300, 16 });
    Theme::drawSectionLabel (g, "Editing", { 24, 284, 300, 16 });
    Theme::drawSectionLabel (g, "Playback", { 24, 374, 300, 16 });

    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    // The height of 32 equals that of the controls, which centres each label on its control.
    const auto row = [&g] (const char* text, int y, int width)
    { g.drawText (text, 24, y, width, 32, juce::Justification::centredLeft, true); };
    row ("Size of everything", 44, 300);
    row ("Waveforms", 88, 300);
    row ("Meter peak hold", 132, 300);
    row ("Tooltips", 176, 300);
    row ("Fold Mixer tracks", 220, 300);
    row ("Mouse wheel", 310, 300);
    row ("Stop goes back to where play started", 400, 500);
}

void AppearancePage::resized()
{
    const int W = getWidth();
    // Each offset is the control's width plus 24, which lines up all the right edges 24 pixels
    // from the border: 404 = 380 + 24.
    scale.setBounds (W - 404, 44, 380, 32);
    waveColour.setBounds (W - 324, 88, 300, 32);
    peakHold.setBounds (W - 264, 132, 240, 32);
    tooltips.setBounds (W - 64, 176, 40, 32);
    foldMixer.setBounds (W - 64, 220, 40, 32);
    wheel.setBounds (W - 384, 310, 360, 32);
    returnOnStop.setBounds (W - 64, 400, 40, 32);
    // The form is attached at the first layout; the check keeps later resizes from adding it
    // again.
    if (extra.getParentComponent() != this)
        addAndMakeVisible (extra);
    // The 450 is also the fixed part of getPreferredHeight(), so the two must match for the page
    // to end where the form does.
    extra.setBounds (0, 450, W, extra.getWantedHeight());
}
