#pragma once

// The Sequencer panel: the channel rack of the pattern view. One row per
// channel of the Session in the Session's display order, each with an on/off
// LED, a volume knob, a number box (the mixer track, or the port of a
// MIDI-control channel), a name button with a colour strip that drags the row
// to another place, and either the sixteenth-note step grid of the current
// sequence (sample channels) or a miniature of its notes (instrument and
// MIDI-control channels). Under the rows a "+" opens the add menu.
//
// The layout, mouse, playback display and scrolling live in
// SequencerPanel.cpp, the drawing in SequencerDrawing.cpp, the menus, adding
// channels, presets and drops in SequencerMenus.cpp. Everything here runs on
// the message thread and reaches the project only through the Session.

#include "ui/kit/IconButton.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/Panel.h"
#include "ui/kit/ParamSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class Session;
namespace engine { class Plugin; class AutomatableParameter; }

class SequencerPanel : public Panel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::Timer,
                       public juce::ScrollBar::Listener
{
public:
    explicit SequencerPanel (Session&);
    ~SequencerPanel() override;

    // --- what the owner wires (each is called only when set) -------------------
    std::function<void (int channel)> onOpenPianoRoll;
    std::function<void (int channel)> onOpenChannel;
    std::function<void()> onScanPlugins;
    std::function<void()> onPresetSaved;
    /** Opens a plug-in's window; the plug-in's own explicit show when empty. */
    std::function<void (engine::Plugin&)> onShowPlugin;

    class Row;

    // --- operations the action table and the menus call ---------------------------
    std::vector<int> getChannelDisplayOrder() const;
    void renameChannel (int channel);
    void showAddMenu();
    void addSample();
    void showInstrumentMenu();
    void addMidiControl (bool openAfter);
    void saveChannelPreset (int channel);
    /** Asks "Delete channel" and deletes on "Delete" (the channel and its notes
        in every sequence cannot come back). */
    void askToDeleteChannel (int channel);
    void channelDropped (int channel);
    void addPluginChannel (const juce::PluginDescription&);
    /** A synth channel on a factory sound (empty: the initial sound). */
    void addSynthChannel (const juce::String& sound = {});
    /** Menu ids of the synth's factory sounds: this plus the sound's index. */
    static constexpr int firstSynthSoundId = 8000;
    bool addBuiltInInstrument (int menuId);
    static void addBuiltInItems (juce::PopupMenu&);
    bool hasPatternInClipboard() const;

    // --- the menus as data, so that a result is applied the same from a click --
    /** The instrument types of the known plug-in list, sorted by name. */
    juce::Array<juce::PluginDescription> getInstrumentTypes() const;
    /** The "*.tolvapreset" files directly in the presets folder, in natural order. */
    static juce::Array<juce::File> getPresetFiles();
    juce::PopupMenu buildAddMenu (const juce::Array<juce::PluginDescription>&, const juce::Array<juce::File>&) const;
    void applyAddMenuResult (int result, const juce::Array<juce::PluginDescription>&, const juce::Array<juce::File>&);
    juce::PopupMenu buildInstrumentMenu (const juce::Array<juce::PluginDescription>&) const;
    void applyInstrumentMenuResult (int result, const juce::Array<juce::PluginDescription>&);
    /** The row's right-click menu; the colour item writes its swatch into `swatch`. */
    juce::PopupMenu buildRowMenu (int channel, std::shared_ptr<int> swatch) const;
    void applyRowMenuResult (int channel, int result, int swatch);
    /** Saves the channel as a preset named `name` (trimmed, made a legal file
        name, "Preset" when empty); asks before replacing a preset of that name. */
    void savePresetNamed (int channel, const juce::String& name);
    /** The file a preset of that name goes to. */
    static juce::File presetFileFor (const juce::String& name);

    // --- drops ---------------------------------------------------------------------
    int sampleRowAt (juce::Point<int> pointInPanel) const;
    void setDropHighlight (int channel);
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    static bool isAudioFile (const juce::File&);

    int getScrollOffset() const noexcept                    { return scrollOffset; }
    double getScrollTarget() const noexcept                 { return scrollTarget; }
    /** X(i): the offset of step i inside the steps area. */
    int stepX (int step) const;
    juce::ScrollBar& getStepScrollBar() noexcept            { return stepScrollBar; }
    juce::Viewport& getViewport() noexcept                  { return viewport; }
    juce::Component& getContent() noexcept                  { return content; }
    IconButton& getAddButton() noexcept                     { return addButton; }
    int getNumRows() const noexcept                         { return (int) rows.size(); }
    Row* getRow (int channel) const;
    juce::Component* getDropLine() const noexcept           { return dropLine.get(); }
    Session& getSession() noexcept                          { return session; }
    void setScrollTarget (double target);
    void rowDragMoved (int channel, juce::Point<int> pointInContent);

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    class DropLine : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

private:
    Session& session;
    std::vector<std::unique_ptr<Row>> rows;
    juce::Component content;
    juce::Viewport viewport;
    IconButton addButton;
    juce::ScrollBar stepScrollBar { false };
    std::unique_ptr<juce::AlertWindow> presetDialog;
    std::unique_ptr<juce::FileChooser> addChooser;
    std::unique_ptr<DropLine> dropLine;
    double stepWidth = 22.0;
    double scrollTarget = -1.0;
    int scrollOffset = 0;
    int contentWidth = 0;
    int lastStepCount = 0;
    bool inResize = false;
    int lastPlayStep = -1;
    std::vector<int> displayOrder;
    juce::Point<int> lastDragPoint;

    void rebuildRows();
    void updateScrollBar();
    juce::Range<int> getGroupSpan (int channel) const;
    int findDropIndex (int channel, juce::Point<int> point, int& lineY) const;
    int positionAmongPeers (int channel) const;
    void showPlugin (engine::Plugin*);
    void reportAdd (const juce::String& error, const juce::String& title);
    void writePreset (int channel, const juce::File&);

    friend class Row;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SequencerPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerPanel)
};

//==============================================================================
class SequencerPanel::Row : public juce::Component,
                            public juce::Timer
{
public:
    Row (SequencerPanel&, int channel);
    ~Row() override;

    class NameButton : public juce::TextButton
    {
    public:
        bool isControl = false;
        float badgeWidth = 0.0f;
        juce::Colour colour;
        bool enabled = true;
        float stripWidth = 44.0f;
        bool downInStrip = false;
        bool dragging = false;
        std::function<void()> onStripDown;
        std::function<void (const juce::MouseEvent&)> onStripDrag;
        std::function<void()> onStripUp;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    SequencerPanel& panel;
    Session& session;
    const int channel;

    Knob volumeKnob { "Channel volume", -60.0, 6.0, 0.0 };
    NumberBox routeBox { 0.0, 16.0, 0.0, 1.0 };
    NameButton nameButton;
    juce::Rectangle<int> stepsArea;
    std::unique_ptr<juce::FileChooser> chooser;
    int playStep = -1;
    double playBeat = -1.0;
    bool noteLit = false;
    bool paintValue = true;
    double flashStart = -1.0e9;
    bool dropHover = false;
    float hoverGlow = 0.0f;
    double glowStepMs = 0.0;
    bool glowAnimating = false;
    /** Set by a right mouse-down on the name button: its click opens the menu. */
    bool rightClickPending = false;

    bool isControlRow() const noexcept                      { return controlRow; }
    bool isSampleRow() const;
    void refresh();
    int stepAt (juce::Point<int>) const;
    juce::Rectangle<int> getStepBounds (int step) const;
    /** The steps shown: 0 .. this - 1. */
    int getShownStepCount() const;
    void setPlayhead (int step, double beat);
    float getLedFlash() const;
    void showMenu();
    void chooseSample();
    void setDropHover (bool);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

private:
    bool controlRow = false;
    juce::String volumeParamId;

    void nameClicked();
    void paintLed (juce::Graphics&);
    void paintPattern (juce::Graphics&);
    void paintSteps (juce::Graphics&);
    engine::AutomatableParameter* getControlVolume() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Row)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
};
