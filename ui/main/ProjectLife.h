#pragma once

// The program's one open project and its life: the Session made at start,
// replaced by opening a project in the background, starting from a template or
// reopening an autosave; asking to save before a project goes; Save, Save as
// and saving a new project into a place of its own; the recent projects;
// quitting; the autosave, the backups before each save, the running lock and
// the recovery offer after an unclean exit.
//
// Everything the user sees goes through Hooks (the questions, the choosers,
// the warnings, the interface around the Session), so the whole life runs
// under tests with answers given by hand; alertHooks() gives the program's
// message boxes and choosers. Message thread only.

#include "ui/main/Autosave.h"
#include "session/ProjectDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Session;
namespace engine { class Engine; }

class ProjectLife
{
public:
    struct Folders
    {
        juce::File programData;    // the lock and the "Autosave" folder
        juce::File projects;       // the "Backups" folder
    };

    // The answers of the ask-to-save box.
    enum SaveAnswer { cancel = 0, save = 1, dontSave = 2 };

    struct Hooks
    {
        // "Save changes to this project first?"; the answer is a SaveAnswer.
        std::function<void (std::function<void (int)> answer)> askToSave;
        // The recovery question with its text; true opens the autosave.
        std::function<void (const juce::String& message, std::function<void (bool)> answer)> askRecovery;
        // Where to save (Save as, or Save of an untitled project); an empty file cancels.
        std::function<void (std::function<void (const juce::File&)> chosen)> chooseSaveFile;
        // The project file to open; an empty file cancels.
        std::function<void (const juce::File& startFolder, std::function<void (const juce::File&)> chosen)> chooseProjectToOpen;
        // A failure ("Open", "Save") with its text.
        std::function<void (const juce::String& title, const juce::String& message)> warn;
        std::function<void()> quit;
        // The interface around the Session: taken down before it goes, built around a new one.
        std::function<void (Session&)> sessionGoing, sessionCame;
        // Before every save and autosave: the windows' state into the Session.
        std::function<void (Session&)> beforeSave;
        // After a save (the title, the saved flash).
        std::function<void()> saved;
        // The loading card: shown with the text and progress; hidden with a negative progress.
        std::function<void (float progress, const juce::String& text)> loadingCard;
        std::function<void()> showWelcome;
        std::function<void()> showMissingFiles;
        // Starts an open's background load, given to it; unset: at once. Until
        // the load starts the open stays at its first stage (the card shown,
        // no progress), which is how tests hold it there.
        std::function<void (std::function<void()> load)> startLoading;
    };

    // The program's own: message boxes over `over`, native choosers, JUCE's quit.
    static Hooks alertHooks (juce::Component* over);

    // Makes an empty project (the Session) at once.
    ProjectLife (engine::Engine&, Folders, Hooks);
    // A clean close: the project's autosaves go and the lock is released.
    ~ProjectLife();

    Session& getSession() const noexcept { return *session; }
    Hooks& getHooks() noexcept { return hooks; }
    Autosaves& getAutosaves() noexcept { return autosaves; }
    RunningLock& getLock() noexcept { return lock; }

    // Claims the running lock; when the last run left one, the recovery offer
    // follows on the next message-loop turn.
    void start();
    // The welcome screen of a normal start; after an unclean exit it waits for the recovery question.
    void showWelcomeAtStartup();

    void askToSaveThen (std::function<void()> next);
    void openProject();
    // Opens in the background and swaps the result in; dropped while another open runs.
    void openProjectAsync (const juce::File&, bool asRecoveredCopy, bool asTemplate, std::function<void()> done = {});
    void newFromTemplate (const juce::File&);
    void replaceSession (std::unique_ptr<Session>);

    void saveThen (bool saveAs, std::function<void()> next = {});
    // Saves a new project under a new file (ownFolder: with its media copied
    // next to it); the error text, empty on success.
    juce::String saveProjectTo (const juce::File&, bool ownFolder);
    // The save of the save-as window, with the options it built (its media
    // already copied): the error text, empty on success. A save that the
    // project goes on in is remembered among the recent projects.
    juce::String saveWithOptions (const juce::File&, const ProjectDocument::SaveOptions&);
    void requestQuit();

    // The main timer's autosave: writes the copy when the project has changes
    // and keeps the lock naming it. Errors are dropped (tried again next time).
    void autosaveNow();

    void offerRecovery();
    // The recovery question's text for an autosave.
    static juce::String recoveryMessage (const juce::File& autosave);

    bool isLoading() const noexcept { return loading; }
    float getLoadingProgress() const;
    const juce::String& getLoadingName() const noexcept { return loadingName; }
    double getLoadingStartMs() const noexcept { return loadingStart; }

    juce::File autosaveFolder() const { return folders.programData.getChildFile ("Autosave"); }

private:
    engine::Engine& engine;
    Folders folders;
    Hooks hooks;
    Autosaves autosaves;
    RunningLock lock;
    std::unique_ptr<Session> session;

    bool loading = false, welcomePending = false, recoveryPending = false;
    juce::String loadingName;
    double loadingStart = 0;
    std::shared_ptr<void> loader;
    std::function<float()> loaderProgress;

    void saveTo (juce::File, std::function<void()> next);
    void loadInBackground (const juce::File&, bool asRecoveredCopy, bool asTemplate, std::function<void()> done);
    void finishOpen (std::unique_ptr<Session>, const juce::File&, bool asRecoveredCopy, bool asTemplate,
                     std::function<void()> done);
    void noteRecoverable();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectLife)
    JUCE_DECLARE_NON_COPYABLE (ProjectLife)
};
