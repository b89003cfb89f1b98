#pragma once

// The "FX" window of one track of the arrangement: the outside effects of the
// track's mixer track (the same eight slots the mixer strip shows), in order,
// with their on/off lights; click opens an effect's window, drag reorders,
// right-click offers more. The right half picks new effects from the known
// plug-ins (the maker's own first), narrowed by maker and by words typed into
// the filter box. It polls the Session five times a second rather than
// listening. The window only hides when closed. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class Session;

class FxChainComponent final : public juce::Component,
                               private juce::Timer
{
public:
    FxChainComponent (Session&, int track);
    ~FxChainComponent() override;

    /** Called by "Scan for plugins..."; set by whoever makes the window. */
    std::function<void()> onScanRequested;

    void setTrack (int track);
    int getTrack() const noexcept                           { return track; }
    /** The shown track's mixer track, 0 when it has none or the index is out of range. */
    int getMixerTrack() const;
    juce::String getTrackName() const;
    bool isTrackInRange() const;

    void refreshChain (bool force);
    /** Per effect its name, with " (bypassed)" when it is off. */
    juce::StringArray getChainNames() const;
    /** Moves an effect within the chain. */
    void moveEffect (int from, int to);
    void removeSelected();
    void openSelected();
    void toggleBypass (int row);
    int getSelectedRow() const;
    void selectRow (int row);

    // --- the effect picker ---------------------------------------------------
    void refreshCatalogue();
    void refreshPluginList();
    bool addFromList (int row);
    void addEffect (const juce::PluginDescription&);
    /** Per listed row: format + ": " + name. */
    juce::StringArray getListedPlugins() const;
    juce::StringArray getMakers() const                     { return makers; }
    void selectMaker (int index);
    void setFilterText (const juce::String&);
    bool isAddEnabled() const                               { return addButton.isEnabled(); }
    bool isScanShown() const                                { return scanButton.isVisible(); }
    juce::ListBox& getPluginListBox();
    /** The chain's list (rows 32 px high), which takes the clicks and drags. */
    juce::Component& getChainListComponent();

    /** Row menu of the chain (ids: 1 Open, 2 Bypass, 3 Move up, 4 Move down, 5 Remove). */
    void applyRowMenu (int row, int result);

    static constexpr int maxEffects = 8;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    struct ChainList;
    struct MakerList;
    struct PluginList;

    Session& session;
    int track;
    std::unique_ptr<ChainList> chainList;
    std::unique_ptr<MakerList> makerList;
    std::unique_ptr<PluginList> pluginList;
    juce::TextEditor filterBox;
    juce::TextButton addButton { "Add" }, removeButton { "Remove" }, openButton { "Open" }, scanButton { "Scan for plugins..." };
    juce::Rectangle<int> headerArea, chainLabel, addLabel, countArea;
    std::vector<juce::PluginDescription> catalogue;
    juce::StringArray makers;
    juce::String chainSignature;
    int knownTypeCount = -1;

    void timerCallback() override;
    void updateAddButton();
    void openEffect (int index);
    static juce::String makerOf (const juce::PluginDescription&);

    JUCE_DECLARE_WEAK_REFERENCEABLE (FxChainComponent)
};

class FxChainWindow final : public juce::DocumentWindow
{
public:
    FxChainWindow (Session&, int track);

    FxChainComponent& getComponent() noexcept               { return *component; }
    void updateTitle();
    void closeButtonPressed() override                      { setVisible (false); }

private:
    FxChainComponent* component;
};
