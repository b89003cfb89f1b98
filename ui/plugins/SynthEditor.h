#pragma once

// The built-in synth's editor: one fixed panel (1280 x 884) showing every sound
// parameter in titled sections (the two oscillators, noise, pitch envelope,
// filter and its envelope, the amplifier envelope, LFO, playing, output), the
// effects rack whose slots are dragged into their order, a header with Init,
// Randomize and preset stepping, the on-screen keyboard with pitch and mod
// wheels, and the preset browser that covers everything below the header.
//
// Every control is bound to one parameter of the plug-in (a table index),
// paints itself from the parameter's value, writes changes straight into the
// plug-in and is brought up to date by the editor's 30 Hz timer through
// `refresh`, repainting only when what it shows changed (the meter alone
// repaints every tick, so that its fall animates).
//
// Message thread only. What the controls read from the audio thread (meters,
// the mod wheel in use, the sounding notes) are the plug-in's atomics; the two
// wheels write theirs the same way.

#include "ui/plugins/InstrumentControls.h"

#include "builtin/instruments/synth/SynthSoundSummary.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "ui/kit/NumberBox.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class SynthEditor : public engine::Plugin::EditorComponent,
                    private juce::Timer
{
public:
    explicit SynthEditor (TolvaSynthPlugin&);
    ~SynthEditor() override;

    /** Makes the synth plug-in's createEditor return this editor. Idempotent. */
    static void install();

    static constexpr int width = 1280, height = 884;

    /** The filter picture's level at a frequency (dB, as drawn: -36 to +24). */
    static float filterResponseDb (const TolvaSynthPlugin&, float frequency);

    //==============================================================================
    /** The base of every control but the keyboard. */
    class Control : public juce::Component,
                    public juce::SettableTooltipClient
    {
    public:
        explicit Control (TolvaSynthPlugin& p) : plugin (p) {}
        /** The editor's timer: catch up with the parameters. */
        virtual void refresh() {}

    protected:
        float valueOf (int index) const             { return plugin.getParameterValue (index); }
        bool isOn (int index) const                 { return valueOf (index) >= 0.5f; }
        int choiceOf (int index) const              { return builtin::synth::roundParam (valueOf (index)); }

        TolvaSynthPlugin& plugin;
    };

    /** A round on/off switch. */
    class Dot : public Control
    {
    public:
        Dot (TolvaSynthPlugin&, int index);
        void click();
        void mouseDown (const juce::MouseEvent&) override     { click(); }
        void paint (juce::Graphics&) override;
        void refresh() override;
        int getIndex() const noexcept                          { return index; }

    private:
        const int index;
        int shown = -1;
    };

    /** A small text switch of an on/off parameter. */
    class Chip : public Control
    {
    public:
        Chip (TolvaSynthPlugin&, int index, const juce::String& text, const juce::String& help);
        void click();
        int getPreferredWidth() const;
        void mouseDown (const juce::MouseEvent&) override     { click(); }
        void paint (juce::Graphics&) override;
        void refresh() override;

    private:
        const int index;
        const juce::String text;
        int shown = -1;
    };

    /** A row of segments, one per choice of a choice parameter. */
    class Choice : public Control
    {
    public:
        /** Empty texts: the parameter's own choice texts. Icons, when given, are
            drawn instead of the texts. */
        Choice (TolvaSynthPlugin&, int index, juce::StringArray texts, std::vector<juce::Path> icons, float textHeight);
        int getPreferredWidth() const;
        int getNumSegments() const noexcept                    { return texts.size(); }
        /** The segment under x (y inside the height), or -1. */
        int segmentAt (juce::Point<int>) const;
        /** Chooses segment i as a click does. */
        void choose (int segment);
        const juce::StringArray& getTexts() const noexcept     { return texts; }

        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void refresh() override;

    private:
        int segmentWidth (int segment) const;
        int segmentStart (int segment) const;

        const int index;
        juce::StringArray texts;
        std::vector<juce::Path> icons;
        const float textHeight;
        int shown = -1, hover = -1;
    };

    /** A framed drawing that repaints when a watched parameter changed. */
    class Display : public Control
    {
    public:
        using Draw = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;
        Display (TolvaSynthPlugin&, std::vector<int> watched, Draw);
        void paint (juce::Graphics&) override;
        void refresh() override;

    private:
        const std::vector<int> watched;
        const Draw draw;
        std::vector<float> last;
    };

    /** A labelled knob of one parameter (the instruments' shared knob). */
    class Knob : public Control
    {
    public:
        Knob (TolvaSynthPlugin&, int index, const juce::String& label, int size);
        /** Sets the value as a drag would, the parameter following at once. */
        void setValue (double);
        int getPreferredWidth() const;
        int getPreferredHeight() const noexcept                { return size + 34; }
        int getIndex() const noexcept                          { return index; }
        int getKnobSize() const noexcept                       { return size; }
        InstrumentKnob& getKnob() noexcept                     { return knob; }

        void resized() override                                { knob.setBounds (getLocalBounds()); }
        void refresh() override                                { knob.sync(); }

    private:
        const int index, size;
        InstrumentKnob knob;
    };

    /** The output's two bars. */
    class Meter : public Control
    {
    public:
        explicit Meter (TolvaSynthPlugin&);
        void paint (juce::Graphics&) override;
        void refresh() override;
        float getShown (int channel) const noexcept            { return shown[juce::jlimit (0, 1, channel)]; }

    private:
        float shown[2] {};
    };

    /** The pitch wheel (springs back to the middle) or the mod wheel (keeps its
        place until double-clicked, which gives the mod wheel back to MIDI). */
    class Wheel : public Control
    {
    public:
        Wheel (TolvaSynthPlugin&, bool isPitch);
        void mouseDown (const juce::MouseEvent& e) override    { follow (e.y); }
        void mouseDrag (const juce::MouseEvent& e) override    { follow (e.y); }
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void refresh() override;

    private:
        void follow (int y);
        float position() const;

        const bool isPitch;
        float shown = -1.0f;
    };

    class FxRack;
    class PresetBrowser;

    //==============================================================================
    // The pictures the displays draw, and the icons of the wave choices.
    static juce::Path makeWavePath (int shape, juce::Rectangle<float>, int cycles);
    void drawOscillator (juce::Graphics&, juce::Rectangle<float>, int base) const;
    void drawNoise (juce::Graphics&, juce::Rectangle<float>) const;
    void drawPitchEnvelope (juce::Graphics&, juce::Rectangle<float>) const;
    void drawFilterResponse (juce::Graphics&, juce::Rectangle<float>) const;
    void drawEnvelope (juce::Graphics&, juce::Rectangle<float>, int base) const;

    /** The twelve lines of a sound, in the value texts. */
    static std::vector<builtin::synth::SummaryLine> summariseSound (const builtin::synth::SoundValues& v)
    {
        return builtin::synth::summariseSound (v);
    }
    static juce::String describeFactoryPreset (const juce::String& name) { return builtin::synth::describeFactoryPreset (name); }

    //==============================================================================
    /** Shows (after a rescan) or hides the preset browser. */
    void showPresetBrowser (bool show);
    bool isPresetBrowserVisible() const;
    int getNumPresets() const;
    /** "<" and ">": the previous or next sound of the whole list, loaded. */
    void stepPreset (int direction);
    /** Places an effect at a position of the rack and writes the order. */
    void moveFxSlot (int effect, int position);

    /** The knob of a parameter: the sections' first, then the effect slots'. */
    Knob* findControl (int parameterIndex) const;
    Control* findSwitch (int parameterIndex) const;
    Choice* findChoice (int parameterIndex) const;
    FxRack& getFxRack() const noexcept                      { return *ui->rack; }
    PresetBrowser& getPresetBrowser() const noexcept        { return *ui->browser; }
    InstrumentKeyboard& getKeyboard() const noexcept        { return *ui->keyboard; }
    Wheel& getWheel (bool pitch) const noexcept             { return pitch ? *ui->pitchWheel : *ui->modWheel; }
    Meter& getMeter() const noexcept                        { return *ui->meter; }
    NumberBox& getVoicesBox() const noexcept                { return *ui->voicesBox; }
    juce::TextButton& getButton (int n) const noexcept      { return *ui->buttons[(size_t) juce::jlimit (0, 4, n)]; }
    enum ButtonIndex { initButton, randomButton, previousButton, nextButton, presetButton };
    const juce::String& getVoiceModeText() const noexcept   { return ui->voiceModeText; }
    /** One timer tick at once (the self-tests' way). */
    void tick()                                             { timerCallback(); }

    bool allowWindowResizing() override                     { return false; }
    juce::ComponentBoundsConstrainer* getBoundsConstrainer() override   { return nullptr; }

    void paint (juce::Graphics&) override;
    void resized() override;

    TolvaSynthPlugin& getPlugin() const noexcept            { return plugin; }

private:
    struct Section { juce::Rectangle<int> bounds; juce::String title; };
    struct Caption { juce::Rectangle<int> bounds; juce::String text; bool underlined = false; };

    struct Ui
    {
        std::vector<Section> sections;
        std::vector<Caption> captions;
        std::vector<std::unique_ptr<juce::Component>> owned;
        std::vector<Control*> order;
        std::vector<Knob*> knobs;
        std::vector<Knob*> dimmed[4];                   // osc 1, osc 2, noise, pitch envelope
        Knob* rateKnob = nullptr;
        Knob* syncedRateKnob = nullptr;
        NumberBox* voicesBox = nullptr;
        Meter* meter = nullptr;
        FxRack* rack = nullptr;
        Wheel* pitchWheel = nullptr;
        Wheel* modWheel = nullptr;
        std::unique_ptr<InstrumentKeyboard> keyboard;
        std::unique_ptr<PresetBrowser> browser;
        std::array<std::unique_ptr<juce::TextButton>, 5> buttons;
        juce::String voiceModeText;
        juce::Rectangle<int> voiceModeArea;
        std::array<juce::Path, 5> waveIcons;
    };

    template <typename T, typename... Args>
    T& add (bool inOrder, Args&&... args);
    void build();
    void timerCallback() override;
    void layOutKnobs (std::vector<Knob*>, juce::Rectangle<int> band);

    TolvaSynthPlugin& plugin;
    std::unique_ptr<Ui> ui;
};

//==============================================================================
/** The four effects as slots in the order "fxOrder" holds, dragged by their
    name bars into a new order; the parameter is written once, on the drop,
    and only when the order changed. */
class SynthEditor::FxRack : public SynthEditor::Control
{
public:
    explicit FxRack (TolvaSynthPlugin&);

    class Slot : public juce::Component
    {
    public:
        Slot (FxRack&, int effect);
        void resized() override;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        FxRack& rack;
        const int effect;
        std::unique_ptr<Dot> dot;
        std::array<std::unique_ptr<Knob>, 3> knobs;
        int shownOn = -1;
    };

    /** Places an effect at a position at once and writes the order. */
    void moveSlot (int effect, int position);
    const builtin::synth::FxOrder& getOrder() const noexcept    { return order; }
    Slot& getSlot (int effect) const                            { return *slots[(size_t) juce::jlimit (0, 3, effect)]; }
    int getDragged() const noexcept                             { return dragged; }
    Knob* findKnob (int parameterIndex) const;

    void refresh() override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    friend class Slot;
    int slotWidth() const noexcept                              { return std::max (0, (getWidth() - 42) / 4); }
    void startDrag (int effect, int mouseX);
    void dragTo (int mouseX);
    void endDrag();

    std::array<std::unique_ptr<Slot>, 4> slots;
    builtin::synth::FxOrder order { 0, 1, 2, 3 };
    int dragged = -1, dragX = 0, grabOffset = 0;
};

//==============================================================================
/** The overlay listing every sound the synth can load: the factory sounds and
    the user's ".tolvasynth" files, filtered by category and a search text,
    with favourites, the selected sound's summary, loading and saving. A user
    file that cannot be read is listed with the reason, and loading it says so
    and changes nothing. */
class SynthEditor::PresetBrowser : public juce::Component
{
public:
    explicit PresetBrowser (SynthEditor&);
    ~PresetBrowser() override;

    struct Record
    {
        juce::String name, category, description;
        builtin::synth::SoundValues values {};
        juce::File file;                         // a user preset's; none for a factory sound
        juce::String error;                      // why a user file cannot be read, else empty
    };

    struct Group
    {
        juce::String category;
        std::vector<int> records;                // indices into the presets
        juce::Rectangle<int> bounds;             // the card in the list
    };

    /** The tab strip's categories, in order. */
    static const juce::StringArray& tabs();

    void rescan();
    void applyFilter();
    /** Loads the selected sound; with `close` the browser hides afterwards. A
        user file is read again and refused, with the message shown, when it
        can no longer be read. */
    void loadSelected (bool close);
    void saveCurrent();
    bool saveAs (const juce::String& name);
    void toggleFavourite();

    void select (int record);
    void setCategory (const juce::String&);
    /** The record at a point of the list (-1 for none). */
    int recordAt (juce::Point<int>) const;

    const std::vector<Record>& getPresets() const noexcept   { return presets; }
    const std::vector<Group>& getGroups() const noexcept     { return groups; }
    int getSelected() const noexcept                         { return selected; }
    const juce::String& getMessage() const noexcept          { return message; }
    bool isFavourite (const juce::String& name) const;
    juce::Component& getList() const noexcept;
    juce::TextButton& getLoadButton() noexcept               { return loadButton; }
    juce::TextEditor& getSearchBox() noexcept                { return search; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    class List;
    juce::StringArray favourites() const;
    void layOutList();
    void updateFavouriteButton();
    juce::Rectangle<int> tabBounds (int tab) const;

    SynthEditor& editor;
    TolvaSynthPlugin& plugin;
    std::vector<Record> presets;
    std::vector<Group> groups;
    int selected = -1;
    juce::String category { "All" }, message;
    juce::TextEditor search;
    juce::Viewport viewport;
    std::unique_ptr<List> list;
    juce::TextButton loadButton { "Load preset" }, saveButton { "Save current sound as preset..." },
                     closeButton { juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) }, favouriteButton;
    juce::Rectangle<int> panel, tabStrip;
};
