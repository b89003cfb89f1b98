#pragma once

// The pad sampler's editor ("Tolva Sampler"), 1240 x 690: a header with the
// lettering, the kit button and its menu (save, load, fill a bank, clear), the
// three global knobs and a stereo meter; below it the sound library browser
// (Library), the bank chips with the grid of the shown bank's sixteen pads
// (Pads) and the selected pad's controls with its waveform (PadPanel).
//
// Message thread. The editor keeps no model state: every control writes the
// plug-in, and the views read it back on the 30 Hz timer whenever the
// plug-in's changeCount moves (and the meters and glows every tick).

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "ui/kit/ParamSlider.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Session;

class PadsEditor : public engine::Plugin::EditorComponent,
                   public juce::DragAndDropContainer,
                   private juce::Timer
{
public:
    explicit PadsEditor (TolvaPadsPlugin&);
    ~PadsEditor() override;

    /** Makes the pads plug-in's createEditor return this editor. Idempotent. */
    static void install();

    // The main window sets these (empty until then): the mixer tracks offered to a
    // pad's own output (index 0 the master), where a pad's own output goes, and
    // routing it.
    static std::function<juce::StringArray()> mixerTrackNamesHook;
    static std::function<std::optional<int> (TolvaPadsPlugin&, int pad)> getPadTrackHook;
    static std::function<void (TolvaPadsPlugin&, int pad, std::optional<int> track)> setPadTrackHook;

    /** Fills the three hooks for the project shown (each reads the project when it
        runs), or empties them for none. */
    static void attachSession (Session*);

    //==============================================================================
    /** A small toggle chip whose state only its owner sets (a click tells it). */
    class Chip : public juce::Button
    {
    public:
        explicit Chip (const juce::String& text);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** A button that opens a menu; lit paints its text in the accent. */
    class MenuKey : public juce::Button
    {
    public:
        MenuKey();
        bool lit = false;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    /** A knob with its upper-case label and value text. */
    class LabelledKnob : public juce::Component
    {
    public:
        LabelledKnob (const juce::String& name, double minimum, double maximum, double defaultValue, int knobSize);

        const juce::String label;
        const int knobSize;
        Knob knob;
        bool dragging = false, syncing = false, labelBeside = false;
        std::function<void (double)> onChange;
        std::function<juce::String (double)> valueText;

        /** Shows a model value unless the knob is held (no notification). */
        void show (double value);

        void paint (juce::Graphics&) override;
        void resized() override;
    };

    /** A knob of one of the plug-in's three parameters. */
    class GlobalKnob : public LabelledKnob
    {
    public:
        GlobalKnob (TolvaPadsPlugin&, int index);
        TolvaPadsPlugin& plugin;
        const int index;
    };

    //==============================================================================
    /** The sound library browser: the folder, its categories, a search, the list. */
    class Library : public juce::Component,
                    public juce::ListBoxModel
    {
    public:
        explicit Library (PadsEditor&);

        void scan();
        void setCategory (int index);
        void applySearch();
        juce::File getCurrentFolder() const;
        void showRootMenu();
        void rootMenuChosen (int result);
        void folderChosen (const juce::File&);
        void assignToSelectedPad (int row);
        juce::StringArray getCategoryNames() const;
        juce::StringArray getShownFiles() const             { return shownFiles; }
        juce::ListBox& getList() noexcept                   { return list; }
        juce::TextEditor& getSearchBox() noexcept           { return searchBox; }

        int getNumRows() override                           { return shownFiles.size(); }
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        struct Category
        {
            juce::String name;
            juce::StringArray files;
        };

        PadsEditor& editor;
        juce::StringArray roots;
        int rootIndex = 0, category = 0;
        std::vector<Category> categories;
        juce::StringArray shownFiles;
        MenuKey rootButton;
        juce::TextEditor searchBox;
        juce::ListBox list;
        juce::OwnedArray<Chip> categoryChips;
        juce::Rectangle<int> hintArea;
        std::unique_ptr<juce::FileChooser> chooser;
    };

    //==============================================================================
    /** The shown bank's sixteen pads, four by four, bottom row first. */
    class Pads : public juce::Component,
                 public juce::DragAndDropTarget,
                 public juce::FileDragAndDropTarget
    {
    public:
        explicit Pads (PadsEditor&);

        int padAt (juce::Point<float>) const;
        juce::Rectangle<int> getPadArea (int position) const;
        void showPadMenu (int position);
        void padMenuChosen (int pad, int result);
        void chooseFile (int pad);
        void hitPad (int position, bool down, float velocity = 0.85f);
        float getGlow (int position) const;
        int getDropPad() const noexcept                     { return dropPad; }

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        bool isInterestedInFileDrag (const juce::StringArray&) override;
        void fileDragMove (const juce::StringArray&, int x, int y) override;
        void fileDragExit (const juce::StringArray&) override;
        void filesDropped (const juce::StringArray&, int x, int y) override;

        std::array<float, 16> flash {}, glow {};
        std::array<int, 16> lastHits {};

    private:
        juce::Rectangle<float> area (int position) const;
        void setDropPad (int position);
        static juce::File fileOf (const SourceDetails&);

        PadsEditor& editor;
        int heldPad = -1, dropPad = -1;
        std::unique_ptr<juce::FileChooser> chooser;
    };

    //==============================================================================
    /** Everything about the selected pad: its knobs, chips, menus and waveform. */
    class PadPanel : public juce::Component
    {
    public:
        explicit PadPanel (PadsEditor&);

        /** The waveform with the start (S) and end (E) marks. */
        class Wave : public juce::Component,
                     public juce::SettableTooltipClient
        {
        public:
            explicit Wave (PadsEditor&);
            void paint (juce::Graphics&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseDoubleClick (const juce::MouseEvent&) override;
            int getDraggedMark() const noexcept             { return draggedMark; }

        private:
            PadsEditor& editor;
            int draggedMark = builtin::pads::padStart;
        };

        void refresh();
        void showChokeMenu();
        void showOutputMenu();
        void outputMenuChosen (int pad, int result);
        void setKnobValue (int setting, double value);
        LabelledKnob* findKnob (int setting) const;
        Wave& getWave() noexcept                            { return wave; }
        Chip& getChip (int which) noexcept;                 // 0 one-shot, 1 gate, 2 reverse, 3 cut itself
        MenuKey& getChokeKey() noexcept                     { return chokeKey; }
        MenuKey& getOutputKey() noexcept                    { return outputKey; }
        juce::TextButton& getClearButton() noexcept         { return clearButton; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        PadsEditor& editor;
        Wave wave;
        Chip oneShotChip { "One-shot" }, gateChip { "Gate" }, reverseChip { "Reverse" }, cutItselfChip { "Cut itself" };
        MenuKey chokeKey, outputKey;
        juce::TextButton chooseButton { "Choose..." }, clearButton { "Clear" };
        juce::Rectangle<int> headerArea, pathArea, modeLabel, playLabel, chokeLabel, outputLabel;
        juce::OwnedArray<LabelledKnob> padKnobs;
        std::array<int, 8> knobSettings {};
    };

    //==============================================================================
    void selectPad (int pad);
    void showBank (int bank);
    void showKitMenu();
    void kitMenuChosen (int result, const juce::Array<juce::File>& kits, const juce::File& fillFolder);
    void showSaveDialog();

    Library& getLibrary() noexcept                          { return *library; }
    Pads& getPads() noexcept                                { return *pads; }
    PadPanel& getPadPanel() noexcept                        { return *panel; }
    MenuKey& getKitButton() noexcept                        { return kitButton; }
    GlobalKnob& getGlobalKnob (int index) noexcept          { return *globalKnobs[index]; }
    int getSelectedPad() const noexcept                     { return selectedPad; }
    int getBank() const noexcept                            { return bank; }
    TolvaPadsPlugin& getPlugin() noexcept                   { return plugin; }

    /** One timer tick, for the self-tests. */
    void tick()                                             { timerCallback(); }

    bool allowWindowResizing() override                     { return false; }
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    TolvaPadsPlugin& plugin;
    MenuKey kitButton;
    std::unique_ptr<Library> library;
    std::unique_ptr<Pads> pads;
    std::unique_ptr<PadPanel> panel;
    juce::OwnedArray<Chip> bankButtons;
    juce::OwnedArray<GlobalKnob> globalKnobs;
    juce::Rectangle<int> headerArea, meterArea, bankLabelArea;
    int bank = 0, selectedPad = 0;
    int lastChangeCount = 0;
    std::array<float, 2> shownPeaks {};

    JUCE_DECLARE_NON_COPYABLE (PadsEditor)
};
