#pragma once

// The audio-item window: one audio item of the Session with its gain, pan,
// pitch, speed, mixer track, channel mode, stretch, fade shape, snap offset,
// the five item options and its source; a waveform view with its fades and
// volume line and three handles to drag (AudioItemWaveform.cpp); the filters,
// de-click and up to four effects, the takes and the replacement of its file
// (AudioItemEffects.cpp).
//
// The window follows its item by the item's identity for this run, not by
// its index: deleting another item or undoing an edit shifts indices, and the
// window then still shows and edits the same item, or closes when that item
// is gone. Every handler finds the item again before it edits, since change
// messages arrive later than the edits that cause them. Message thread.

#include "media/PeakCache.h"
#include "session/model/SessionRecords.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/ParamSlider.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

class Session;
namespace engine { class Plugin; }

class AudioItemComponent : public juce::Component,
                           public juce::FileDragAndDropTarget,
                           public juce::DragAndDropTarget,
                           public juce::TooltipClient,
                           public juce::ChangeListener
{
public:
    AudioItemComponent (Session&, int item);
    ~AudioItemComponent() override;

    /** Points the window at another item (its identity is taken now). */
    void setItem (int item);
    /** Re-reads the item; hides the window when the item is gone. */
    void refresh();
    /** The shown item's index now (found again by identity), -1 when none. */
    int getItemIndex();
    bool hasItem()                                              { return getItemIndex() >= 0; }

    /** The one path for direct edits of the record: an undo snapshot (tag
        "audioitem" + tag + index, or none when empty), the edit, a rebuild. */
    void applyToItem (std::function<void (SessionRecords::AudioItem&)> edit, const juce::String& tag);

    std::function<void (const juce::File&)> onShowInBrowser;
    /** Opens a plug-in's window; the plug-in's own explicit show when empty. */
    std::function<void (engine::Plugin&)> onShowPlugin;

    // --- geometry (Part of the layout rules shared by paint and the mouse) ------
    struct Geometry
    {
        int c = 0, cw = 0, ch = 0;
        juce::Rectangle<int> view;     // the waveform view
    };
    Geometry geometry() const;
    double timeToX (double seconds);
    float volumeToY (float dB) const;
    juce::Point<float> getFadeInHandle();
    juce::Point<float> getFadeOutHandle();
    juce::Point<float> getVolumeHandle();
    juce::Rectangle<int> getFolderButtonArea() const;
    int hitTestHandle (juce::Point<float>);
    static float fadeCurve (float fraction, int type);

    // --- the FX card, takes and the file -------------------------------------------
    void toggleFx (int which);
    void fxSlotClicked (int slot, bool rightClick);
    juce::PopupMenu buildFxSlotMenu (int slot);
    void applyFxSlotResult (int slot, int result);
    void showAddEffectMenu (juce::Rectangle<int> area);
    juce::PopupMenu buildTakesMenu();
    void applyTakesResult (int result);
    void showTakes();
    void chooseFile();
    void replaceFile (const juce::File&);

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    juce::String getTooltip() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Session& session;

    Knob gainKnob { "Gain", -60.0, 12.0, 0.0 };
    Knob panKnob { "Pan", -1.0, 1.0, 0.0 };
    Knob pitchKnob { "Pitch", -24.0, 24.0, 0.0 };
    Knob speedKnob { "Speed", 25.0, 400.0, 100.0 };
    NumberBox mixerBox { 0.0, 16.0, 0.0, 1.0 };
    juce::TextButton makeUniqueButton { "Make unique" };
    juce::ComboBox channelModeBox, stretchBox, fadeShapeBox;
    NumberBox snapBox { 0.0, 10000.0, 0.0, 1.0 };
    juce::TextButton showInBrowserButton { "Show in browser" };
    juce::TextButton takesButton;
    NumberBox lowCutBox { 20.0, 1000.0, 80.0, 1.0 };
    NumberBox highCutBox { 1.0, 20.0, 12.0, 0.1 };
    juce::ComboBox declickBox;

private:
    struct SampleWindow
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::File file;
        juce::AudioBuffer<float> buffer;
        juce::int64 firstSample = 0;
        juce::int64 loaded = 0;
        void ensure (juce::int64 first, juce::int64 last);
    };

    int itemIndex = -1;
    int itemUid = 0;
    SessionRecords::AudioItem lastSeen;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::AudioFormatManager formatManager;
    media::PeakCache peakCache { 4, "64" };
    juce::AudioThumbnail thumbnail { 64, formatManager, peakCache };
    SampleWindow sampleWindow;
    bool folderHover = false;
    int hoverHandle = 0, dragHandle = 0;
    bool dragChanged = false;
    juce::File shownFile;
    double fileSampleRate = 0.0, fileSeconds = 0.0;
    int fileBits = 0, fileChannels = 0;
    int shownChannelCount = -1;

    const SessionRecords::AudioItem* item();
    void fillChannelModes (int channels);
    void paintKnobLabel (juce::Graphics&, juce::Component&, const juce::String& caption, const juce::String& value);
    void paintCards (juce::Graphics&);
    void paintFxCard (juce::Graphics&);
    void paintWaveform (juce::Graphics&);
    void drawSegment (juce::Graphics&, juce::Rectangle<int> rect, double from, double to, bool reversed);
    void drawCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title);
    static void drawSwitch (juce::Graphics&, juce::Rectangle<int> row, bool on);
    void showPlugin (engine::Plugin*);
    juce::DocumentWindow* window() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioItemComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioItemComponent)
};

class AudioItemWindow : public juce::DocumentWindow
{
public:
    AudioItemWindow (Session&, int item);
    AudioItemComponent& getComponent() noexcept                 { return *component; }
    void closeButtonPressed() override                          { setVisible (false); }

private:
    AudioItemComponent* component = nullptr;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioItemWindow)
};
