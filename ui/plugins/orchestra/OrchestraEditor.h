#pragma once

// The orchestra instrument's editor (1200 x 800): a header with the lettering
// and the load status; the stage picture (Room), where a click on a section's
// players or label selects that section and the sounding instruments glow and
// send ripples across the floor; the row with the section's name, one chip per
// articulation, the "Overlap" switch and the "Mod wheel" / "Velocity" choice; a
// card with seven knobs and the output meter; the strip of the instruments' key
// ranges with the crossfade zones at their splits; and an 88-key keyboard.
//
// Message thread. It keeps no model state: the controls write the plug-in and
// show its values on the 40 Hz timer. The figures and their sheet are
// OrchestraFigures (class-level, no plug-in needed).

#include "ui/plugins/InstrumentControls.h"
#include "ui/plugins/orchestra/OrchestraFigures.h"

#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"

#include <map>
#include <memory>

class OrchestraEditor : public engine::Plugin::EditorComponent,
                        private juce::Timer
{
public:
    using Knob = InstrumentKnob;
    class Chip;
    class Room;

    explicit OrchestraEditor (TolvaOrchestraPlugin&);
    ~OrchestraEditor() override;

    /** Makes the orchestra plug-in's createEditor return this editor. Idempotent. */
    static void install();

    bool allowWindowResizing() override                          { return false; }
    juce::ComponentBoundsConstrainer* getBoundsConstrainer() override   { return nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Writes the sheet of the figures (the program's "--orchestra-png"). */
    static bool saveRoomPng (const juce::File& f)               { return OrchestraFigures::saveSheetPng (f); }

    //==============================================================================
    // For the self-tests
    Knob* findKnob (int parameterIndex) const;
    Chip* getChip (int n) const;
    int getNumChips() const noexcept;
    Chip& getOverlapChip() const noexcept;
    Chip& getModWheelChip() const noexcept;
    Chip& getVelocityChip() const noexcept;
    InstrumentKeyboard& getKeyboard() const noexcept;
    Room& getRoom() const noexcept;
    void tickRoom();
    void tick()                                                 { timerCallback(); }
    const juce::String& getStatusText() const noexcept          { return statusText; }
    float getMeterLevel (int channel) const noexcept            { return meter.getLevel (channel); }

    static constexpr int width = 1200, height = 800;

private:
    void timerCallback() override;
    void rebuildChips();
    void paintRanges (juce::Graphics&) const;

    struct Parts;
    TolvaOrchestraPlugin& plugin;
    std::unique_ptr<Parts> parts;
    juce::Rectangle<int> headerArea, statusArea, controlsRow, sectionTitleArea, knobCard, meterArea, rangeStrip;
    InstrumentMeter meter;
    juce::String statusText;
    bool failedShown = false;
    int chipsSection = -1, shownArticulation = -1;
};

/** An articulation or switch chip; it takes its text's width and 30 px. */
class OrchestraEditor::Chip : public InstrumentChip
{
public:
    explicit Chip (const juce::String& text) : InstrumentChip (text, 30) {}
};

/** The stage in perspective with the 35 seated players of the five sections. */
class OrchestraEditor::Room : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    explicit Room (TolvaOrchestraPlugin&);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The section under a point, -1 for none. */
    int findSectionAt (juce::Point<float>) const;
    /** Selects a section as a click does (articulation back to the first). */
    void pickSection (int section);
    void clickAt (juce::Point<int> p)                           { pickSection (findSectionAt (p.toFloat())); }
    /** The centre of the section's first player's box, (0, 0) for none. */
    juce::Point<int> getSectionCentre (int section) const;
    int getNumRipples() const noexcept                          { return (int) ripples.size(); }
    int getHoveredSection() const noexcept                      { return hoveredSection; }
    void setSeenEvents (int n) noexcept                         { eventsSeen = n; }

    /** The animation step: ripples of new notes, light lines, the loading pulse. */
    void tick (float seconds);

    std::function<void()> onSectionPicked;

    struct Seat { int section, group, icon; float x, depth, scale, angle; };
    static const std::vector<Seat>& seats();

private:
    struct Player
    {
        InstrumentIcon icon;
        juce::Rectangle<float> box;
        int section = 0;
    };
    struct Ripple { float x, depth, age, strength; };

    juce::Point<float> stagePoint (float x, float depth, float height = 0.0f) const noexcept;
    juce::Point<float> groupPlace (int slot) const;
    void layoutPlayers();
    const juce::Image& sectionImage (int section, int state);

    TolvaOrchestraPlugin& plugin;
    float vanishY = 0.0f, frontY = 0.0f, halfWidth = 0.0f, heightScale = 0.0f;
    std::vector<Player> players;
    juce::Rectangle<float> sectionBounds[5];
    juce::Point<float> labelAnchors[5];
    std::map<int, juce::Image> imageCache;
    int hoveredSection = -1;
    std::vector<Ripple> ripples;
    int eventsSeen = 0;
    float flashX = 0.0f, flashDepth = 0.5f, flashLevel = 0.0f, clock = 0.0f;
};
