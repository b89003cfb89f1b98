#pragma once

// The "Save as" window: a new name and folder for the project, saved as the
// project to go on with, as a copy aside, or as a template, with its media
// gathered into a folder of the project's own first when asked. The copy runs
// on a thread of its own behind a progress window with a "Cancel"; a failed or
// cancelled copy takes back every file it made, and the project is not
// written. The window builds the save's options; its owner's `onSave` writes
// the project (through the Session's document). Message thread.

#include "session/ProjectDocument.h"
#include "session/media/MediaCopy.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Session;

class SaveAsComponent : public juce::Component
{
public:
    using SaveFunction = std::function<juce::String (const juce::File& target, const ProjectDocument::SaveOptions&)>;
    using ClosedFunction = std::function<void (bool saved)>;

    SaveAsComponent (Session&, SaveFunction onSave, ClosedFunction onClosed, int mode);
    ~SaveAsComponent() override;

    enum Mode { projectMode = 0, copyMode = 1, templateMode = 2 };

    void setMode (int);
    void setMediaChoice (int);
    int getMode() const noexcept                    { return mode; }
    void setName (const juce::String&);
    juce::String getFolderText() const              { return folderField.getText(); }
    const juce::String& getStatus() const noexcept  { return status; }
    juce::String getDefaultButtonText() const       { return saveButton.getButtonText(); }

    /** The file the save would write. */
    juce::File targetFile() const;
    /** The options the save would pass (the media plan left out). */
    ProjectDocument::SaveOptions buildOptions() const;
    /** The line under the media tiles. */
    juce::String describeMedia() const;

    /** The default button, Return. */
    void startSave();
    /** Asks whether to replace a file (the default shows a message box over
        the component); true replaces. Tests answer it. */
    std::function<void (const juce::String& message, std::function<void (bool)> answer)> askReplace;

    /** The copy of one file (MediaCopy's; tests put a slow one in). Called on the copy's thread. */
    using CopyFunction = std::function<juce::String (const juce::File&, const juce::File&, const std::function<bool (juce::int64)>&)>;
    CopyFunction copyFile = MediaCopy::copyFileThroughPart;

    static juce::String nextVersionName (const juce::String&);
    // What happens to media left where it is, said of one thing ("it stays
    // where it is": one audio file, one sample or the video alone) or of more.
    static juce::String stayText (int audioFiles, int samples, bool video);
    static juce::File projectFileFor (const juce::File& folder, const juce::String& name, bool ownFolder);
    static juce::String sizeText (juce::int64 bytes)    { return MediaCopy::sizeText (bytes); }
    static MediaCopy::Plan planMediaCopy (const Session& s, const juce::File& projectFolder)
    {
        return MediaCopy::planFor (s, projectFolder);
    }
    /** The folder a relative folder text lies under. */
    static juce::File projectsFolder();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    class Tile;
    class Chip;
    class CopyJob;

private:
    Session& session;
    SaveFunction onSave;
    ClosedFunction onClosed;
    juce::TextEditor nameField, folderField;
    juce::TextButton nextVersion { "Next version" }, browse { "Browse..." }, cancel { "Cancel" }, saveButton { "Save" };
    juce::OwnedArray<Tile> modeTiles, mediaTiles;
    juce::OwnedArray<Chip> chips;
    juce::StringArray recentFolders;
    juce::String folderBeforeTemplate, status;
    int mode = projectMode, mediaChoice = 0;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::Rectangle<int> header, footer, summaryLine, recentLabel;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> sectionLabels;

    void refresh();
    void saveBody();
    void finishSave (const juce::File& target, const ProjectDocument::SaveOptions&);

    JUCE_DECLARE_WEAK_REFERENCEABLE (SaveAsComponent)
    JUCE_DECLARE_NON_COPYABLE (SaveAsComponent)
};

class SaveAsWindow : public juce::DocumentWindow
{
public:
    SaveAsWindow (Session&, SaveAsComponent::SaveFunction onSave, SaveAsComponent::ClosedFunction onClosed, int mode);
    void closeButtonPressed() override;
    SaveAsComponent& getContent() noexcept  { return *content; }

private:
    SaveAsComponent::ClosedFunction onClosed;
    SaveAsComponent* content = nullptr;
};
