#pragma once

// Crash safety of the open project: its autosave copy and the running lock.
//
// Each project file has an autosave of its own in the autosave folder,
// "<name>.<key>.autosave.tlv", the key a hash of the project file's full path
// (two projects called "Mix" in different folders never share one); an
// untitled project gets a key of its own for as long as it is open, so two
// untitled projects never share one either. An autosave is removed once its
// project has been saved or closed cleanly, so what the folder holds after an
// unclean exit is what was not saved.
//
// The running lock ("running.lock" in the program's folder) holds the start
// time and the autosave of the project that is open; it is deleted at a clean
// exit. A lock found at start means the last run ended without closing, and
// its autosave line says which autosave to offer.
// Message thread.

#include <juce_core/juce_core.h>

class Session;

class Autosaves
{
public:
    explicit Autosaves (const juce::File& autosaveFolder);

    const juce::File& getFolder() const noexcept { return folder; }

    // The autosave file of a project file; of an untitled project with its key.
    juce::File fileFor (const juce::File& projectFile, const juce::String& untitledKey) const;

    // Starts following a newly opened project: its autosave from now on is
    // fileFor (its project file, a fresh key when untitled). recoveredFrom is
    // the autosave it was reopened from (empty otherwise): that stays the one
    // to offer until this project's own first autosave replaces it.
    void follow (const Session&, const juce::File& recoveredFrom = {});

    // The autosave of the followed project as it now stands (a Save as
    // changes its file, and with it the autosave's name).
    juce::File currentFile (const Session&) const;

    // The autosave a crash now would leave to recover: the followed project's
    // own once written, else the one it was recovered from; empty when neither.
    juce::File recoverable (const Session&) const;

    // Writes the autosave when the project has unsaved changes; returns the
    // error text (empty when written or nothing to write). Leaves the
    // project's file and modified flag alone.
    juce::String writeIfModified (Session&);

    // The project was saved or closed: its autosaves go.
    void discard (const Session&);

    // The name a recovery offer shows: the file's name with ".<key>.autosave" taken out.
    static juce::String projectNameOf (const juce::File& autosave);

private:
    juce::File folder;
    juce::String untitledKey;
    juce::File recoveredFrom;
    juce::File lastWritten;
};

class RunningLock
{
public:
    explicit RunningLock (const juce::File& lockFile);

    // Reads the lock left by the last run (whether there was one, and the
    // autosave it named), then writes this run's lock. Returns whether a lock
    // was there.
    bool claim();
    bool existedAtStart() const noexcept { return existed; }
    // The autosave the last run's lock named (it may have gone since).
    const juce::File& autosaveOfLastRun() const noexcept { return lastRunAutosave; }

    // Records the autosave to offer should this run end without closing.
    void noteAutosave (const juce::File& autosave);

    // A clean exit: the lock goes.
    void release();

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    juce::String startTime;
    juce::File noted, lastRunAutosave;
    bool existed = false, claimed = false;

    void write();
};
