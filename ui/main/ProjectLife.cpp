/*
 * Opens, saves, swaps and recovers the one Session through callbacks, because questions, choosers
 * and loads answer on later message-loop turns. An open passes through openProjectAsync,
 * loadInBackground and finishOpen, which puts the loaded Session in the old one's place;
 * askToSaveThen goes in front when the user picks a file or template, or quits. Callbacks that
 * outlive their call hold a WeakReference and do nothing once the ProjectLife is gone. Session,
 * autosaves and running lock change together: after a swap or an adopting save the old autosaves
 * are discarded and noteRecoverable updates the lock. start() must precede showWelcomeAtStartup(),
 * as it decides whether the welcome waits.
 */
#include "ui/main/ProjectLife.h"

#include "ui/main/Backups.h"
#include "ui/main/RecentFiles.h"

#include "session/ActivityLabel.h"
#include "session/Session.h"
#include "settings/Settings.h"

namespace
{
// The name the loading card shows: the project's, without the autosave's key and suffix.
juce::String displayNameOf (const juce::File& file)
{
    // An autosave's name carries more than the project's name, so Autosaves takes it apart and
    // only ".tlv" is cut here. Other files take the plain route: "Song.tlv" gives "Song". The
    // replace there ignores case, so "Song.AUTOSAVE.tlv", which the case-sensitive test lets
    // through, also gives "Song".
    if (file.getFileName().endsWith (".autosave.tlv"))
        return Autosaves::projectNameOf (file).upToLastOccurrenceOf (".tlv", false, false);
    return file.getFileNameWithoutExtension().replace (".autosave", "", true);
}
} // namespace

// The paths are built from the member folders, since f has already been moved from. That works
// only while folders is declared before autosaves and lock in the class, because members are
// initialised in the order of declaration. The lock is merely constructed here; start() claims it.
ProjectLife::ProjectLife (engine::Engine& e, Folders f, Hooks h)
    : engine (e),
      folders (std::move (f)),
      hooks (std::move (h)),
      autosaves (folders.programData.getChildFile ("Autosave")),
      lock (folders.programData.getChildFile ("running.lock")),
      session (std::make_unique<Session> (e))
{
    autosaves.follow (*session);
}

ProjectLife::~ProjectLife()
{
    // A clean close: nothing is left to recover.
    if (session != nullptr)
        autosaves.discard (*session);
    // Released after the discard: if the program died between the two steps, the lock would still
    // be there to show that the close was not finished.
    lock.release();
    session.reset();
}

void ProjectLife::start()
{
    if (! lock.claim())
        return;

    // Set before the offer is queued, so a showWelcomeAtStartup() call in this same turn already
    // sees it and waits.
    recoveryPending = true;
    juce::WeakReference<ProjectLife> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* life = self.get())
            life->offerRecovery();
    });
}

void ProjectLife::showWelcomeAtStartup()
{
    // The request is remembered, not dropped. offerRecovery shows the welcome when there is
    // nothing to offer or the user declines, and forgets it when the autosave is opened.
    if (recoveryPending)
        welcomePending = true;
    else if (hooks.showWelcome)
        hooks.showWelcome();
}

juce::String ProjectLife::recoveryMessage (const juce::File& autosave)
{
    return "Tolva DAW did not close properly last time.\n\nOpen the latest autosave ("
         + Autosaves::projectNameOf (autosave) + ", "
         + autosave.getLastModificationTime().toString (true, true, false, false) + ")?";
}

void ProjectLife::offerRecovery()
{
    juce::WeakReference<ProjectLife> self (this);
    // The shared ending for the cases where no autosave is opened. std::exchange clears
    // welcomePending before the hook runs, so one waiting welcome is shown once.
    auto afterwards = [self]
    {
        if (auto* life = self.get())
        {
            life->recoveryPending = false;
            if (std::exchange (life->welcomePending, false) && life->hooks.showWelcome)
                life->hooks.showWelcome();
        }
    };

    // Only the autosave of the project that was open is offered, never another's.
    const auto autosave = lock.autosaveOfLastRun();
    if (autosave == juce::File() || ! autosave.existsAsFile() || hooks.askRecovery == nullptr)
    {
        afterwards();
        return;
    }

    hooks.askRecovery (recoveryMessage (autosave), [self, autosave, afterwards] (bool open)
    {
        auto* life = self.get();
        if (life == nullptr)
            return;
        if (open)
        {
            // Both flags are cleared here instead of through afterwards(), which would put the
            // welcome screen up over the project being opened.
            life->recoveryPending = false;
            life->welcomePending = false;
            life->openProjectAsync (autosave, true, false);
        }
        else
        {
            afterwards();
        }
    });
}

void ProjectLife::askToSaveThen (std::function<void()> next)
{
    // With no changes, or no way to ask, next runs inside this call, so callers must be ready for
    // it before askToSaveThen returns. Otherwise it runs after "Don't save" or a save that
    // succeeded. Cancel, a cancelled file chooser and a failed save all drop it, and that is what
    // stops the quit or the open that asked.
    if (! session->isModified() || hooks.askToSave == nullptr)
    {
        if (next)
            next();
        return;
    }

    juce::WeakReference<ProjectLife> self (this);
    hooks.askToSave ([self, next] (int answer)
    {
        auto* life = self.get();
        if (life == nullptr)
            return;
        if (answer == save)
            life->saveThen (false, next);
        else if (answer == dontSave && next)
            next();
    });
}

void ProjectLife::openProject()
{
    juce::WeakReference<ProjectLife> self (this);
    askToSaveThen ([self]
    {
        auto* life = self.get();
        if (life == nullptr || life->hooks.chooseProjectToOpen == nullptr)
            return;
        // The chooser starts in this folder, which may not have been made yet.
        life->folders.projects.createDirectory();
        life->hooks.chooseProjectToOpen (life->folders.projects, [self] (const juce::File& file)
        {
            // A cancelled chooser hands over an empty File; existsAsFile() is false for it, so
            // cancelling needs no case of its own.
            if (auto* l = self.get(); l != nullptr && file.existsAsFile())
                l->openProjectAsync (file, false, false);
        });
    });
}

void ProjectLife::newFromTemplate (const juce::File& templateFile)
{
    if (! templateFile.existsAsFile())
        return;

    juce::WeakReference<ProjectLife> self (this);
    askToSaveThen ([self, templateFile]
    {
        if (auto* life = self.get())
            life->openProjectAsync (templateFile, false, true);
    });
}

void ProjectLife::openProjectAsync (const juce::File& file, bool asRecoveredCopy, bool asTemplate,
                                    std::function<void()> done)
{
    // An open dropped here never calls done, and neither does one that fails in finishOpen: done
    // reports success alone.
    if (loading)
        return;

    loading = true;
    loadingName = displayNameOf (file);
    loadingStart = juce::Time::getMillisecondCounterHiRes();
    if (hooks.loadingCard)
        hooks.loadingCard (0.0f, (asTemplate ? "Starting from " : "Opening ") + loadingName);

    juce::WeakReference<ProjectLife> self (this);
    // The load is packed up so that startLoading can hold it and run it later. It therefore copies
    // its arguments and checks that the ProjectLife still exists.
    auto load = [self, file, asRecoveredCopy, asTemplate, done]
    {
        if (auto* life = self.get())
            life->loadInBackground (file, asRecoveredCopy, asTemplate, done);
    };

    if (hooks.startLoading)
        hooks.startLoading (std::move (load));
    else
        load();
}

void ProjectLife::loadInBackground (const juce::File& file, bool asRecoveredCopy, bool asTemplate,
                                    std::function<void()> done)
{
    juce::WeakReference<ProjectLife> self (this);
    auto handle = Session::loadAsync (engine, file, [self, file, asRecoveredCopy, asTemplate, done] (std::unique_ptr<Session> opened)
    {
        // A Session delivered after the program's project life has gone is simply deleted.
        if (auto* life = self.get())
            life->finishOpen (std::move (opened), file, asRecoveredCopy, asTemplate, done);
    });

    // Both members are set after loadAsync returns and cleared by finishOpen, so the Session must
    // be delivered on a later turn; a delivery inside the call would have its clearing undone
    // here. loader is a shared_ptr<void>, which keeps the handle alive without the header knowing
    // its type.
    loaderProgress = [handle] { return handle != nullptr ? handle->getProgress() : 0.0f; };
    loader = handle;
}

float ProjectLife::getLoadingProgress() const
{
    // loading is true before loaderProgress is set, for instance while startLoading holds the load
    // back; the reading is 0 until then.
    return loading && loaderProgress ? loaderProgress() : 0.0f;
}

void ProjectLife::finishOpen (std::unique_ptr<Session> opened, const juce::File& file, bool asRecoveredCopy,
                              bool asTemplate, std::function<void()> done)
{
    const ActivityLabel activity ("opening a project");
    if (hooks.loadingCard)
        hooks.loadingCard (1.0f, "Setting up " + loadingName);

    // opened must not be null: a failed load also arrives as a Session, with its load error filled
    // in. The swap below happens in that case too, so the previous project goes either way.
    const auto error = opened->getLoadError();
    const bool failed = error.isNotEmpty();
    const bool somethingMissing = ! failed && ! opened->getMedia().listMissingFiles().isEmpty();

    // A project that failed to open stands in without a file of its own (the
    // Session never gives it the file that failed, which may be a newer
    // version's) and unmodified.
    if (! failed && asRecoveredCopy)
        opened->keepAsRecoveredCopy();
    else if (! failed && asTemplate)
        opened->detachFromFile();

    {
        // session is null from here until the new one is moved in, so sessionGoing must use the
        // reference it is given and not getSession(). The old Session lives to the end of this
        // block, which lets the hook and the discard still work on it.
        auto old = std::move (session);
        if (old != nullptr)
        {
            if (hooks.sessionGoing)
                hooks.sessionGoing (*old);
            // The project that goes was saved or given up: its autosaves go too.
            autosaves.discard (*old);
        }
        session = std::move (opened);
    }
    // Only a recovered copy passes on the file it was read from, which is itself an autosave; a
    // normal open, a template or a failed open passes an empty File.
    autosaves.follow (*session, ! failed && asRecoveredCopy ? file : juce::File());
    noteRecoverable();
    if (hooks.sessionCame)
        hooks.sessionCame (*session);

    // Cleared only after sessionCame, so isLoading() is still true inside that hook and another
    // open asked for there is dropped.
    loader.reset();
    loaderProgress = nullptr;
    loading = false;
    if (hooks.loadingCard)
        hooks.loadingCard (-1.0f, {});

    // For a recovered copy or a template, file is the autosave or the template and not the
    // project's own file, so it is not listed as recent.
    if (! failed && ! asRecoveredCopy && ! asTemplate)
        RecentFiles::add (file);

    if (failed)
    {
        if (hooks.warn)
            hooks.warn ("Open", error);
        return;
    }

    if (somethingMissing && hooks.showMissingFiles)
    {
        juce::WeakReference<ProjectLife> self (this);
        // The program may close or the hook may be unset during these 400 ms, so both are checked
        // again when the delay ends.
        juce::Timer::callAfterDelay (400, [self]
        {
            if (auto* life = self.get(); life != nullptr && life->hooks.showMissingFiles)
                life->hooks.showMissingFiles();
        });
    }

    if (done)
        done();
}

void ProjectLife::replaceSession (std::unique_ptr<Session> next)
{
    jassert (next != nullptr);
    // Unlike finishOpen, session still points to the outgoing project while sessionGoing runs.
    // Nothing is asked or saved here: unsaved changes are the caller's concern, and next must not
    // be null because it is dereferenced below.
    if (session != nullptr)
    {
        if (hooks.sessionGoing)
            hooks.sessionGoing (*session);
        autosaves.discard (*session);
    }
    auto old = std::exchange (session, std::move (next));
    old.reset();
    autosaves.follow (*session);
    noteRecoverable();
    if (hooks.sessionCame)
        hooks.sessionCame (*session);
}

void ProjectLife::saveThen (bool saveAs, std::function<void()> next)
{
    // A project that already has a file is saved without a chooser. An untitled one, whose file is
    // empty, takes the same route as Save as.
    if (! saveAs && session->getProjectFile() != juce::File())
    {
        saveTo (session->getProjectFile(), std::move (next));
        return;
    }

    if (hooks.chooseSaveFile == nullptr)
        return;

    // Cancelling the chooser cancels whatever asked for the save.
    juce::WeakReference<ProjectLife> self (this);
    hooks.chooseSaveFile ([self, next] (const juce::File& chosen)
    {
        if (auto* life = self.get(); life != nullptr && chosen != juce::File())
            life->saveTo (chosen, next);
    });
}

void ProjectLife::saveTo (juce::File target, std::function<void()> next)
{
    const ActivityLabel activity ("saving the project");
    target = target.withFileExtension (".tlv");

    // The backup has to come before saveToFile, which replaces the contents it copies. Three
    // backups is the default when "backup.keep" is not set.
    Backups::backupBeforeSave (target, Backups::folderIn (folders.projects), settings::getInt ("backup.keep", 3));

    if (hooks.beforeSave)
        hooks.beforeSave (*session);

    // A failed save leaves the autosaves and the lock as they were, so the changes can still be
    // recovered, and next is not run.
    if (auto error = session->getDocument().saveToFile (target); error.isNotEmpty())
    {
        if (hooks.warn)
            hooks.warn ("Save", error);
        return;
    }

    RecentFiles::add (target);
    autosaves.discard (*session);
    noteRecoverable();
    if (hooks.saved)
        hooks.saved();
    if (next)
        next();
}

juce::String ProjectLife::saveProjectTo (const juce::File& file, bool ownFolder)
{
    if (session == nullptr || file == juce::File())
        return "Nothing to save.";

    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
        return "Could not make the folder " + folder.getFullPathName();

    ProjectDocument::SaveOptions options;
    options.adopt = true;
    options.ownFolder = ownFolder ? 1 : 0;

    if (ownFolder)
    {
        for (auto* sub : { "Audio", "Renders", "Video" })
            folder.getChildFile (sub).createDirectory();

        // A media file that fails to copy keeps its old path in the project.
        if (settings::getBool ("import.copyAudio", true))
            for (const auto& [from, to] : session->getMedia().planMediaCopies (folder))
                if (ProjectMedia::copyMediaFiles ({ { from, to } }).isEmpty())
                    options.relocated[from] = to;
    }

    if (hooks.beforeSave)
        hooks.beforeSave (*session);

    auto error = session->getDocument().saveProject (file, options);
    if (error.isEmpty())
    {
        RecentFiles::add (file);
        autosaves.discard (*session);
        noteRecoverable();
        if (hooks.saved)
            hooks.saved();
    }
    return error;
}

juce::String ProjectLife::saveWithOptions (const juce::File& file, const ProjectDocument::SaveOptions& options)
{
    if (session == nullptr || file == juce::File())
        return "Nothing to save.";

    const ActivityLabel activity ("saving the project");
    // Without adopt the project does not go on in this file, so there is no backup, and after the
    // save the autosaves, the recent list and the lock stay untouched.
    if (options.adopt)
        Backups::backupBeforeSave (file, Backups::folderIn (folders.projects), settings::getInt ("backup.keep", 3));
    if (hooks.beforeSave)
        hooks.beforeSave (*session);

    auto error = session->getDocument().saveProject (file, options);
    if (error.isEmpty() && options.adopt)
    {
        RecentFiles::add (file);
        autosaves.discard (*session);
        noteRecoverable();
        if (hooks.saved)
            hooks.saved();
    }
    return error;
}

void ProjectLife::requestQuit()
{
    juce::WeakReference<ProjectLife> self (this);
    askToSaveThen ([self]
    {
        if (auto* life = self.get(); life != nullptr && life->hooks.quit)
            life->hooks.quit();
    });
}

void ProjectLife::autosaveNow()
{
    const ActivityLabel activity ("autosave");
    // Tested before beforeSave, so an unchanged project costs neither the hook's work nor a write.
    if (! session->isModified())
        return;

    if (hooks.beforeSave)
        hooks.beforeSave (*session);
    autosaves.writeIfModified (*session);
    noteRecoverable();
}

void ProjectLife::noteRecoverable()
{
    // Call this after each change to the autosaves or the Session; otherwise the lock could go on
    // naming an autosave that has been discarded, and the next start would find nothing to offer.
    lock.noteAutosave (autosaves.recoverable (*session));
}

//==============================================================================
ProjectLife::Hooks ProjectLife::alertHooks (juce::Component* over)
{
    // Sets the questions, the warning, the choosers and quit. The other hooks stay empty for the
    // caller to fill, and the code above tests a hook before calling it.
    Hooks h;
    // A SafePointer turns null if the component is deleted, and it is read each time a box opens;
    // the box then simply has no associated component.
    juce::Component::SafePointer<juce::Component> target (over);

    // AlertWindow numbers three buttons 1, 2 and 0 from first to last, which matches save,
    // dontSave and cancel. Changing the order of the buttons would change what the answers mean.
    h.askToSave = [target] (std::function<void (int)> answer)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Tolva DAW")
                                          .withMessage ("Save changes to this project first?")
                                          .withButton ("Save")
                                          .withButton ("Don't save")
                                          .withButton ("Cancel")
                                          .withAssociatedComponent (target.getComponent()),
                                      [answer] (int result) { answer (result); });
    };
    // With two buttons the first gives 1 and the second 0, so closing the box without choosing
    // counts as "Start fresh".
    h.askRecovery = [target] (const juce::String& message, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Tolva DAW")
                                          .withMessage (message)
                                          .withButton ("Open autosave")
                                          .withButton ("Start fresh")
                                          .withAssociatedComponent (target.getComponent()),
                                      [answer] (int result) { answer (result == 1); });
    };
    h.warn = [target] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK")
                                          .withAssociatedComponent (target.getComponent()),
                                      nullptr);
    };
    // One chooser at a time: a new one replaces (and deletes) the previous one.
    // It goes on the next turn after answering, unless another took its place.
    static std::unique_ptr<juce::FileChooser> chooser;
    // The chooser cannot be deleted inside its own callback, where its result is still to be read,
    // so the deletion is posted. done is only compared, never dereferenced: if the answer opened a
    // second chooser, the pointers differ and the new one is kept.
    static auto answered = [] (const juce::FileChooser* done)
    {
        juce::MessageManager::callAsync ([done] { if (chooser.get() == done) chooser.reset(); });
    };
    h.chooseSaveFile = [] (std::function<void (const juce::File&)> chosen)
    {
        chooser = std::make_unique<juce::FileChooser> ("Save the project", settings::folders::projects(), "*.tlv");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [chosen] (const juce::FileChooser& c) { answered (&c); chosen (c.getResult()); });
    };
    h.chooseProjectToOpen = [] (const juce::File& start, std::function<void (const juce::File&)> chosen)
    {
        chooser = std::make_unique<juce::FileChooser> ("Open a project", start, "*.tlv");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [chosen] (const juce::FileChooser& c) { answered (&c); chosen (c.getResult()); });
    };
    h.quit = [] { juce::JUCEApplicationBase::quit(); };
    return h;
}
