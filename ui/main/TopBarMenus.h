#pragma once

// The pop-up menus the top bar opens, built afresh each time from the
// Session as it is, each with the handler of its result (an item number; 0,
// a dismissed menu, does nothing). A handler reads its result against the
// lists the menu was built from, so a template deleted or a format list
// changed meanwhile is never mistaken for another. Building and handling are
// apart from showing so that tests can read a menu's items and choose them.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MainComponent;
class Session;
class TopBar;

namespace TopBarMenus
{
struct Menu
{
    juce::PopupMenu menu;
    std::function<void (int result)> handle;
};

// The templates the main menu lists: "*.tlv" directly in the folder, sorted
// by full path, at most 200; none when the folder does not exist.
juce::Array<juce::File> listTemplates (const juce::File& folder);

Menu mainMenu (MainComponent&, const juce::Array<juce::File>& templates);
Menu metronomeMenu (MainComponent&);
Menu timeFormatMenu (TopBar&);
Menu timeSignatureMenu (MainComponent&, std::function<void()> askOther);
Menu tempoMenu (MainComponent&, TopBar&);
Menu sequenceMenu (MainComponent&, TopBar&);
// What Record records: audio, MIDI, automation. Each choice flips its switch
// and then calls `reopen`, so several can be changed in a row.
Menu recordMenu (MainComponent&, std::function<void()> reopen);

// A tempo change's bar as its menu names it: beat / bar + 1 with two
// decimals, trailing zeros and point removed (the first beat of bar 5 is "5",
// half-way through bar 3 "3.5").
juce::String barText (double beat, double beatsPerBar);
// Where "Add tempo change at the playhead" puts it: the nearest bar line.
double nearestBarLine (double beats, double beatsPerBar);

// "off" at -59.9 dB and below, else the value with one decimal, "+" above
// 0.05 dB, then " dB".
juce::String metronomeVolumeText (double dB);

// A tempo as the tempo question shows it: two decimals with trailing zeros
// and point removed (120 -> "120", 90.5 -> "90.5").
juce::String bpmText (double bpm);

// The value the tempo question accepts: 20..400, else none.
std::optional<double> parseTempo (const juce::String& text);

// The metronome menu's volume row: a slider from -60 to +6 dB with -12 dB in
// the middle of its travel.
class MetronomeVolume final : public juce::PopupMenu::CustomComponent
{
public:
    explicit MetronomeVolume (Session&);
    juce::Slider& getSlider() noexcept { return slider; }
    void getIdealSize (int& width, int& height) override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    Session& session;
    juce::Slider slider;
};
} // namespace TopBarMenus
