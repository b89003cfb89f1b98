#pragma once

// The "Import EDL / AAF / OMF" window: reads an editor's timeline, shows what
// it holds, lets the user set an EDL's frame rate, the timecode that lands at
// the session's start, whether that becomes the Video window's start timecode,
// whether the picture cuts replace the Video window's cuts and which folders
// hold the media; "Import" finds the media (copying embedded media out behind
// a progress window that can be cancelled) and hands the timeline to the
// Session. It reads the Session and changes it only through its operations.
// Message thread, but for the copy job's own thread.

#include "interchange/MediaLookup.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Session;

class ImportTimelineComponent : public juce::Component
{
public:
    ImportTimelineComponent (Session&, const juce::File& timelineFile);
    ~ImportTimelineComponent() override;

    /** The "Import" button. */
    void doImport();

    /** Hides the window (the window sets it). */
    std::function<void()> onClose;
    /** Asks for a folder (the default opens a native chooser); tests answer it. */
    std::function<void (std::function<void (juce::File)>)> chooseFolder;
    /** Shows the result (the default is a message box); tests read it. */
    std::function<void (const juce::String& title, const juce::String& message)> showResult;
    /** Converts MXF media to WAV; by default FFmpeg when it is on the path. */
    Interchange::MxfConverter convertMxf;

    // What the window shows and holds, for tests.
    const Interchange::Timeline& getTimeline() const noexcept  { return timeline; }
    int getFoundCount() const noexcept                          { return foundCount; }
    const juce::String& getStatus() const noexcept              { return status; }
    const juce::Array<juce::File>& getMediaFolders() const noexcept { return mediaFolders; }
    juce::ComboBox& getRateBox() noexcept                       { return rateBox; }
    juce::TextEditor& getTimecodeField() noexcept               { return timecodeField; }
    juce::ToggleButton& getStartToggle() noexcept               { return startToggle; }
    juce::ToggleButton& getCutsToggle() noexcept                { return cutsToggle; }
    juce::TextButton& getImportButton() noexcept                { return importButton; }
    juce::TextButton& getAddFolderButton() noexcept             { return addFolderButton; }
    void removeFolder (int row);
    /** The folder the embedded media is copied out into. */
    juce::File copyOutFolder() const;
    /** The effective rate and drop-frame: the file's, or the chosen row's for an EDL. */
    double effectiveRate() const;
    bool effectiveDropFrame() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int width = 720, height = 634;

private:
    class FolderModel;
    class ExtractJob;

    void readTimeline();
    void lookUpMedia();
    void finishImport (double start);
    void addFolder (const juce::File&);
    juce::String summaryLine() const;
    juce::String notesText() const;

    Session& session;
    juce::File file;
    Interchange::Timeline timeline;
    int foundCount = 0;
    juce::Array<juce::File> mediaFolders;
    juce::String status;

    juce::ComboBox rateBox;
    juce::TextEditor timecodeField;
    juce::ToggleButton startToggle { "Make it the session's start timecode (picture, Video window)" };
    juce::ToggleButton cutsToggle { "Use its picture cuts in the Video window" };
    std::unique_ptr<FolderModel> folderModel;
    juce::ListBox folderList;
    juce::TextButton addFolderButton { "Add folder..." }, removeButton { "Remove" }, importButton { "Import" }, cancelButton { "Cancel" };
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImportTimelineComponent)
};

class ImportTimelineWindow : public juce::DocumentWindow
{
public:
    ImportTimelineWindow (Session&, const juce::File& timelineFile);
    void closeButtonPressed() override;
    ImportTimelineComponent& getContent() noexcept  { return *content; }

private:
    ImportTimelineComponent* content = nullptr;
};
