#pragma once

// The mixer window: one strip per mixer insert (the Master first), one strip per
// VCA, the project's loudness panel, and over them the cables of the selected
// strip. It reads and changes the project only through the Session, rebuilds
// when the number of inserts or VCAs changes, refreshes on every change message
// and follows fader moves made elsewhere on a 15 Hz timer.
//
// Effect targets: 0 the Master, 1..n an insert, vcaTargetBase + j VCA j.
// Everything here runs on the message thread.

#include "ui/kit/IconButton.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/ParamSlider.h"
#include "ui/panels/LoudnessPanel.h"
#include "ui/mixer/SurroundPad.h"
#include "ui/mixer/SurroundPanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Session;

namespace engine
{
    class Plugin;
}

/** The on/off light of an insert: click switches it, right-click solos it. */
class PowerLight : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    PowerLight (Session&, int insert);
    std::function<void()> onChange;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    Session& session;
    const int insert;
};

/** The on/off light of a VCA group: click mutes it, right-click solos it. */
class VcaLight : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    VcaLight (Session&, int vca);
    std::function<void()> onChange;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    Session& session;
    const int vca;
};

/** The small dry/wet knob of an outside plug-in in its effect slot. Message thread. */
class MixKnob : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    explicit MixKnob (Session&);
    /** Ends a drag still under way: a knob that goes with the button down
        (its strip or rack rebuilt, the mixer closed by a key) leaves no
        gesture open on the plug-in. */
    ~MixKnob() override;

    /** The slot's plug-in when it is an outside one, else null. Turning the
        knob to another plug-in ends a drag under way on the one it began on;
        the rest of that press moves nothing. */
    void setPlugin (engine::Plugin*);
    engine::Plugin* getPlugin() const noexcept                  { return plugin.get(); }

    bool disabled = false;
    bool dragging = false;
    std::function<void()> onChange;

    float getMix() const;
    void updateTooltip();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseEnter (const juce::MouseEvent&) override   { repaint(); }
    void mouseExit (const juce::MouseEvent&) override    { repaint(); }

private:
    Session& session;
    juce::ReferenceCountedObjectPtr<engine::Plugin> plugin;
    /** The plug-in whose wet and dry gestures a drag holds open, from its
        press to its end; null while no drag runs. */
    juce::ReferenceCountedObjectPtr<engine::Plugin> dragPlugin;
    float dragStartMix = 1.0f;

    void beginGestures (engine::Plugin*);
    void endGestures (engine::Plugin*);
    /** Ends a drag under way: its gestures once, on the plug-in they began on. */
    void endDrag();
};

/** One effect slot: open on click, bypass on Shift+click, remove on Alt+click,
    a menu on right-click, and dragged onto another slot to move the effect. */
class FxSlot : public juce::Component,
               public juce::SettableTooltipClient
{
public:
    explicit FxSlot (Session&);

    MixKnob knob;
    bool sidechained = false;
    std::function<void()> onClick, onMenu, onBypass, onRemove;
    std::function<void (const juce::MouseEvent&)> onDrag, onDrop;
    juce::String name;
    bool occupied = false;
    bool bypassed = false;
    bool dropTarget = false;
    bool dragSource = false;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override   { repaint(); }
    void mouseExit (const juce::MouseEvent&) override    { repaint(); }
};

class MixerComponent : public juce::Component,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    static constexpr int vcaTargetBase = 1000;
    static constexpr int fxSlotCount = 8;
    static constexpr int stripWidth = 86, stripPitch = 90;
    static constexpr int masterWidth = 104, masterPitch = 108;

    /** Opens a plug-in's window. The main window sets it (the plug-in windows
        live above this library); empty: slots open nothing. */
    static std::function<void (engine::Plugin&)> openPluginWindowHook;
    /** Shows a message (title, text) in place of the box when set: the tests
        read what would have been said without a modal box in the way. */
    static std::function<void (const juce::String& title, const juce::String& text)> messageHook;

    explicit MixerComponent (Session&);
    ~MixerComponent() override;

    /** "Scan for plugins..." in an add-effect menu; may be empty. */
    std::function<void()> onScanForPlugins;

    //==========================================================================
    class ScrollingView : public juce::Viewport
    {
    public:
        std::function<void()> onVisibleAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onVisibleAreaChanged)
                onVisibleAreaChanged();
        }
    };

    /** The eight effect slots of one target, children of a strip. */
    class FxRack
    {
    public:
        FxRack (MixerComponent&, int target, juce::Component& parent);
        void refresh();
        void slotClicked (int slot);
        void addMenu (juce::Component& slot);
        void menu (int slot);
        void openPlugin (int slot);

        MixerComponent& owner;
        Session& session;
        const int target;
        std::vector<std::unique_ptr<FxSlot>> slots;
    };

    class Strip : public juce::Component
    {
    public:
        Strip (MixerComponent&, int insert);
        ~Strip() override;

        float glow = 0.0f, glowTarget = 0.0f;
        double glowTime = 0.0;
        bool glowStarted = false;
        bool heldOnHeader = false;
        bool dragging = false;

        MixerComponent& owner;
        Session& session;
        const int insert;
        Fader fader { "Fader" };
        Knob pan { "Pan", -1.0, 1.0, 0.0 };
        LevelMeter meter;
        SurroundPad surroundPad;
        IconButton routeButton;
        PowerLight powerLight;
        FxRack fxRack;
        juce::Rectangle<int> well;
        bool folded = false;

        void rename();
        void refreshFormat();
        void refreshRouteButton();
        bool isSelected() const;
        static juce::String panText (double pan);

        void resized() override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        void stepGlow();
        void showPadMenu();
    };

    class VcaStrip : public juce::Component
    {
    public:
        VcaStrip (MixerComponent&, int vca);

        MixerComponent& owner;
        Session& session;
        const int vca;
        Fader fader { "VCA" };
        VcaLight light;
        LevelMeter meter;
        juce::TextButton link { "Link" };
        FxRack fxRack;
        juce::Rectangle<int> fxLine, well;

        void rename();
        bool isGroupOff() const;
        /** The measurers of the members that have one. */
        std::vector<engine::LevelMeasurer*> meterSources() const;

        void resized() override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
    };

    /** The routing of the selected strip drawn over everything; never takes the mouse. */
    class Cables : public juce::Component
    {
    public:
        explicit Cables (MixerComponent&);
        float cableProgress (const juce::String& key);
        void paint (juce::Graphics&) override;

        std::map<juce::String, double> born;
        std::set<juce::String> drawn;
        int lastSelected = -2;
        bool animating = false;
        MixerComponent& owner;

    private:
        void drawCable (juce::Graphics&, juce::Point<float> from, juce::Point<float> to, juce::Colour, float width, const juce::String& key);
        void drawFoldHook (juce::Graphics&, int insert, juce::Colour, float width);
        void pruneCables();
    };

    /** Where a dragged strip would land. */
    class DropLine : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    /** The loudness panel floating on its own, always on top. */
    class LoudnessWindow : public juce::DocumentWindow
    {
    public:
        LoudnessWindow (MixerComponent&, bool fromButton);
        void closeButtonPressed() override;
        void moved() override;
        void resized() override;
        void saveBounds();
        /** The rectangle of a stored window state ("fs" prefix allowed); empty when unreadable. */
        static juce::Rectangle<int> parseBounds (const juce::String&);

        bool placed = false;
        MixerComponent& owner;
    };

    //==========================================================================
    void rebuild();
    void resized() override;
    void paint (juce::Graphics&) override;

    void selectStrip (int insert);
    void setHoveredStrip (int insert);
    void scrollToStrip (int insert);
    void repaintStrips();
    void toggleInMultiSelection (int insert);

    void stripDropped (int insert, juce::Point<int> mixerPosition);
    int findDropPosition (juce::Point<int> mixerPosition, juce::Rectangle<int>& dropRect) const;
    void stripDragged (int insert, juce::Point<int> mixerPosition);

    int visibleFxSlotCount() const;
    void layoutSendKnobs();
    void showStripMenu (int insert);
    void showVcaMenu (int vca);
    /** What a strip menu's pick does (exposed so that tests can apply one). */
    void applyStripMenuResult (int clicked, const std::vector<int>& targets, int result, int swatch);
    void routeButtonClicked (int target);
    void routeButtonRightClicked (int target);
    void openSurroundPanner (int insert);
    void setLoudnessWindowShown (bool floating, bool fromButton);

    void fxSlotDragged (int target, int slot, const juce::MouseEvent&);
    void fxSlotDropped (int target, int slot, const juce::MouseEvent&);
    std::vector<FxRack*> allFxRacks();
    std::pair<int, int> findFxSlotAt (juce::Point<int> screenPoint);
    FxSlot* getFxSlot (int target, int slot);

    static void buildSidechainMenu (juce::PopupMenu&, Session&, engine::Plugin&, int firstId);
    static void applySidechainChoice (Session&, engine::Plugin&, int chosen, int firstId);
    static int getSidechainInsert (Session&, engine::Plugin&);

    juce::Point<float> jackPoint (int insert) const;
    juce::Path foldHookPath (int insert) const;

    //==========================================================================
    // What the strips, the main window and tests read.
    int getSelectedStrip() const noexcept                       { return selectedStrip; }
    int getHoveredStrip() const noexcept                        { return hoveredStrip; }
    const std::set<int>& getMultiSelection() const noexcept     { return multiSelection; }
    int getVisibleFxSlots() const noexcept                      { return visibleFxSlots; }
    bool isFolded() const noexcept                              { return folded; }
    int getFoldedRowsHeight() const noexcept                    { return foldedRowsHeight; }
    Strip* getStrip (int insert) const;
    VcaStrip* getVcaStrip (int vca) const;
    int getNumStrips() const noexcept                           { return (int) strips.size(); }
    int getNumVcaStrips() const noexcept                        { return (int) vcaStrips.size(); }
    const std::vector<std::unique_ptr<Knob>>& getSendKnobs() const noexcept { return sendKnobs; }
    const std::vector<int>& getSendTargets() const noexcept     { return sendTargets; }
    LoudnessWindow* getLoudnessWindow() const noexcept          { return loudnessWindow.get(); }
    LoudnessPanel& getLoudnessPanel() noexcept                  { return loudnessPanel; }
    ScrollingView& getScrollingView() noexcept                  { return scrollingView; }
    juce::Component& getContent() noexcept                      { return content; }
    juce::Component& getDockArea() noexcept                     { return dockArea; }
    juce::Component& getVcaArea() noexcept                      { return vcaArea; }
    IconButton& getAddButton() noexcept                         { return addButton; }
    DropLine* getDropLine() const noexcept                      { return dropLine.get(); }
    SurroundPannerWindow* findSurroundPanner (int insert) const;

    /** A mouse-up (left button with `modifiers`, not dragged) at the slot's centre. */
    bool clickFxSlot (int target, int slot, juce::ModifierKeys modifiers);
    bool clickVcaLight (int vca, bool right);
    std::vector<engine::LevelMeasurer*> getVcaMeterSources (int vca) const;
    bool isVcaGroupOff (int vca) const;

    /** The card and the dark well of a strip of that size, drawn once and kept:
        they are the same for every strip of a size, and their gradients are
        most of what a strip costs to paint. */
    const juce::Image& stripBackground (juce::Rectangle<int> bounds, juce::Rectangle<int> well, bool warm, float scale);

    /** The last message box text (title and text); shown in a box as well. */
    juce::String lastMessage;
    void showMessage (const juce::String& title, const juce::String& text, bool warning = false);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    Session& session;

private:
    ScrollingView scrollingView;
    juce::Component content, dockArea, masterArea;
    std::vector<std::unique_ptr<Strip>> strips;
    std::vector<std::unique_ptr<VcaStrip>> vcaStrips;
    juce::Component vcaArea;
    std::vector<std::unique_ptr<SurroundPannerWindow>> surroundPanners;
    std::unique_ptr<Cables> cables;
    LoudnessPanel loudnessPanel;
    std::unique_ptr<LoudnessWindow> loudnessWindow;
    std::vector<std::unique_ptr<Knob>> sendKnobs;
    std::vector<int> sendTargets;
    IconButton addButton;
    int selectedStrip = -1;
    int hoveredStrip = -1;
    std::set<int> multiSelection;
    std::unique_ptr<DropLine> dropLine;
    bool folded = false;
    bool foldSetting = false;
    int foldedRowsHeight = 0;
    int visibleFxSlots = 8;

    std::map<juce::String, juce::Image> backgrounds;

    void closeLoudnessWindow();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MixerComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerComponent)
};

/** The mixer's own window; closing only hides it. */
class MixerWindow : public juce::DocumentWindow
{
public:
    MixerWindow (Session&, std::function<void()> scanCallback);
    MixerComponent& getMixer() noexcept                 { return *mixer; }
    void closeButtonPressed() override                  { setVisible (false); }

private:
    MixerComponent* mixer = nullptr;
};
