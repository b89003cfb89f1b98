#pragma once

// The "Render" window: what to render (the master or one file per stem), the
// range, the format, the channel handling, loudness normalisation, the video
// and where the files go; one line in the footer says what will be written,
// or how the last run went. The choices live in a RenderChoices, kept between
// sessions in the setting "render.settings"; the "Render" button asks about
// files that exist and runs RenderRun. The component reads the Session and
// never edits it. Message thread.

#include "render/RenderRun.h"
#include "ui/kit/NumberBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Session;

class RenderComponent : public juce::Component, private juce::Timer
{
public:
    using AudioRenderOptions = RenderJob::Options;

    explicit RenderComponent (Session&);
    ~RenderComponent() override;

    // --- used by the owner ----------------------------------------------------------
    /** The FFmpeg exports, set by the owner when FFmpeg is there. */
    RenderRun::Exports exports;
    /** What the FFmpeg program offers; all false until the owner says. */
    struct Tools
    {
        bool ffmpeg = false, mp3Encoder = false, h264Encoder = false;
    };
    void setTools (Tools);
    /** Asks FFmpeg what it offers and routes the MP3 and video exports through it. */
    void useFFmpeg();

    /** Asks the overwrite question (the default shows a message box over the
        component): 1 overwrite, 2 add the number, 0 cancel. */
    std::function<void (const juce::String& message, int suffix, std::function<void (int)> answer)> askAboutExisting;
    /** Shows the folder after a good run (the default opens the file manager). */
    std::function<void (const juce::File&)> revealFolder;

    // --- the choices ---------------------------------------------------------------
    const RenderChoices& getChoices() const noexcept     { return choices; }
    void loadSettings();
    void saveSettings();
    /** Brings every derived text and enabled state up to date, and repaints. */
    void refresh();
    juce::String summaryText() const;
    juce::String videoBlockedReason() const;
    bool isVideoWanted() const;

    enum Group { whatGroup, rangeGroup, channelsGroup, loudnessGroup };
    void selectTile (Group, int index);
    void setFormat (int index);

    juce::File getFolder() const;
    void setFolderText (const juce::String&);

    // --- the run -----------------------------------------------------------------------
    /** The "Render" button. */
    void startRender();
    const juce::String& getStatus() const noexcept      { return status; }
    bool didLastRunSucceed() const noexcept             { return lastRunSucceeded; }

    void paint (juce::Graphics&) override;
    void resized() override;

    class Tile;
    class Segment;
    class Switch;

private:
    Session& session;
    RenderChoices choices;
    Tools tools;
    juce::String status, nameSuffix;
    bool lastRunSucceeded = false;

    juce::OwnedArray<Tile> what, range, channels, loudness;
    juce::OwnedArray<Segment> formats, containers;
    juce::ComboBox sampleRate, bitDepth, resampling, dither, picture;
    std::unique_ptr<Switch> tailSwitch, videoSwitch;
    NumberBox tailLength { 0.0, 30.0, 2.0, 0.5 };
    juce::TextEditor folder, pattern, artist;
    juce::TextButton browse { "Browse..." }, render { "Render" };
    std::unique_ptr<juce::FileChooser> chooser;

    // Where the layout put what is painted rather than shown by a child.
    juce::Rectangle<int> header, footer, chipsRow, noteLine, exampleLine, videoRow, tailLabel, artistLabel, formatBar, containerBox;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> sectionLabels, comboLabels;

    juce::OwnedArray<Tile>& groupOf (Group);
    void readControls();
    void showChoices();
    /** The bit-depth menu offers what the format is written at and shows the
        depth it will be. */
    void showBitDepths();
    void runRender();
    void timerCallback() override       { refresh(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (RenderComponent)
    JUCE_DECLARE_NON_COPYABLE (RenderComponent)
};

/** Hides on its close button, so that every choice stays for the next time. */
class RenderWindow : public juce::DocumentWindow
{
public:
    explicit RenderWindow (Session&);
    void closeButtonPressed() override      { setVisible (false); }
    RenderComponent& getContent() noexcept  { return *content; }

private:
    RenderComponent* content = nullptr;
};
