#pragma once

// The missing-files window: what the project uses that isn't where it was,
// a search of folders (and their subfolders) in the background, locating a
// file by hand, and the found files used at once. It reads the finder's rows
// and asks the Session's finder to relink; it edits nothing itself. Message thread.

#include "session/media/MissingFilesFinder.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Session;

class MissingFilesComponent : public juce::Component
{
public:
    MissingFilesComponent (Session&, std::function<void()> close);
    ~MissingFilesComponent() override;

    /** Searches the project's folder and the remembered search folders;
        `finished` gets whether anything is still missing. */
    void startAutoSearch (std::function<void (bool stillMissing)> finished);
    /** Searches the folders and all their subfolders; with `remember` they
        join the remembered search folders, which every later automatic
        search looks in too (media usually moves within the same drives). */
    void searchFolders (const juce::Array<juce::File>& folders, bool remember = false);
    /** Uses `file` for the row (a row out of range does nothing), then looks
        in the file's folder for the others still missing. */
    void relinkRow (int row, const juce::File& file);
    int countMissing() const                 { return finder.countMissing(); }

    /** The remembered search folders ("media.searchFolders": one path a line). */
    static juce::Array<juce::File> getSearchFolders();

    /** The summary line and the closing button's text, as shown. */
    juce::String getSummary() const;
    juce::String getContinueText() const     { return continueButton.getButtonText(); }
    MissingFilesFinder& getFinder() noexcept { return finder; }

    /** Asks where a file is (the default opens a file chooser); tests answer it. */
    std::function<void (const juce::String& title, const juce::String& pattern, std::function<void (juce::File)>)> chooseFile;
    std::function<void (std::function<void (juce::File)>)> chooseFolder;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Rows;
    void update();

    Session& session;
    std::function<void()> close;
    MissingFilesFinder finder;
    std::function<void (bool)> finished;
    std::unique_ptr<Rows> rows;
    juce::Viewport viewport;
    juce::TextButton searchButton { "Search a folder..." }, stopButton { "Stop" }, continueButton { "Continue" };
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MissingFilesComponent)
};

class MissingFilesWindow : public juce::DocumentWindow
{
public:
    MissingFilesWindow (Session&, std::function<void()> onClose);
    void closeButtonPressed() override;
    MissingFilesComponent& getContent() noexcept   { return *content; }

private:
    std::function<void()> onClose;
    MissingFilesComponent* content = nullptr;
};
