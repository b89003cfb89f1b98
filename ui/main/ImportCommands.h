#pragma once

// The main window's imports and its plug-in scan: audio files at the
// playhead, a MIDI file into a channel's piano roll, a REAPER project with
// its report, and the scan for newly installed VST3 plug-ins with the
// "Plugins" window that shows it. Each import picks its file through a
// chooser hook (native choosers by default, answered by hand in tests) and
// hands it to the Session; what the user is told goes through the message
// hook. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "session/import/MediaImport.h"

#include <functional>
#include <memory>
#include <vector>

struct ReaperImportResult;
class Session;
namespace TolvaPlugins { class OutsidePluginScan; struct ScanOutcome; }
class MainComponent;
class ImportTimelineWindow;
namespace engine { class Engine; }

namespace ImportCommands
{
/** The text of the box "Imported the REAPER project" for a successful import
    of the file named `fileName`. */
juce::String reaperReportText (const juce::String& fileName, const ReaperImportResult&);

/** The message shown when a MIDI file has no channel to go into. */
inline constexpr const char* noChannelForMidi =
    "Add an instrument in the Sequencer first (or select one): the MIDI file's notes go into its Piano roll.";

/** A file chooser as the imports use it: the title, the start folder, the
    patterns and whether several files may be picked; the answer is empty
    when cancelled. */
using Chooser = std::function<void (const juce::String& title, const juce::File& start, const juce::String& patterns,
                                    bool several, std::function<void (juce::Array<juce::File>)> chosen)>;
/** A message box: (icon, title, text). */
using Message = std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)>;

/** Puts audio files end to end on a lane from a time, through the project
    media import (copied or converted first as the settings ask); what could
    not be used is said through `message` (may be empty). Every caller that
    puts files on Tracks goes this way: "Import audio", the media explorer.
    The files land only while the Session that asked is still there. */
void placeAudioFiles (Session&, const juce::Array<juce::File>&, int lane, double startSeconds, Message message);

/** JUCE's native chooser, kept alive by its own completion. */
Chooser nativeChooser();
/** An asynchronous message box over `over` (safe when it goes). */
Message alertMessage (juce::Component* over);

//==============================================================================
/** Scans VST3 files that are neither known nor have failed before, one
    after another. Each file is read by the scanner program in a process of
    its own, so a plug-in that crashes or hangs while it is read takes only
    the scanner with it; the file then goes on the known list's failed files
    and the scan carries on with the next. The wait for the scanner runs on a
    thread of its own, so the window stays live. Message thread only. */
class NewPluginScan final
{
public:
    struct Problem
    {
        juce::String file, reason;
    };

    /** Starts with the first file at once. */
    NewPluginScan (engine::Engine&, juce::StringArray files);
    ~NewPluginScan();

    int getTotal() const noexcept          { return files.size(); }
    int getFilesLeft() const noexcept      { return files.size() - done; }
    bool isFinished() const noexcept       { return done >= files.size(); }
    const std::vector<Problem>& getProblems() const noexcept { return problems; }
    int getTypesFound() const noexcept     { return typesFound; }
    /** The file being read now; empty when finished. */
    juce::String getCurrentFile() const    { return isFinished() ? juce::String() : files[done]; }

    /** Called on the message thread after every file (the last one too). */
    std::function<void()> onProgress;

private:
    engine::Engine& engine;
    juce::StringArray files;
    int done = 0, typesFound = 0;
    std::vector<Problem> problems;
    std::unique_ptr<TolvaPlugins::OutsidePluginScan> reading;

    void startNext();
    void fileRead (const TolvaPlugins::ScanOutcome&);
    JUCE_DECLARE_WEAK_REFERENCEABLE (NewPluginScan)
};

/** The VST3 files in `searchPath` (sub-folders included) that the known list
    neither holds nor has failed on. */
juce::StringArray findNewPluginFiles (engine::Engine&, const juce::FileSearchPath& searchPath);

/** The VST3 format's default folders plus the folders the user added (the
    engine's setting "plugins.searchPath"), each once. */
juce::FileSearchPath pluginSearchPath (engine::Engine&);

//==============================================================================
/** The window over a batch of media that the project media import works on
    behind the scenes: its title, the job it is on ("2 of 5:  kick.wav"), a
    bar and Cancel. It shows the batch's Progress (polled, as the batch's
    thread only writes atomics) and closes itself once the batch has ended;
    Cancel asks the batch to stop, and the files not finished are then used
    where they lie. It owns itself. Message thread. */
class ImportProgressWindow final : public juce::DocumentWindow,
                                   private juce::Timer
{
public:
    /** Shows a window for the batch (what the main window puts in
        MediaImport::showProgress). */
    static ImportProgressWindow* show (std::shared_ptr<MediaImport::Progress>);

    juce::String getStatusText() const              { return status.getText(); }
    double getShownFraction() const noexcept        { return shown; }
    juce::Button& getCancelButton() noexcept        { return cancel; }
    /** The windows open now, oldest first. */
    static juce::Array<ImportProgressWindow*> getOpen();

    ~ImportProgressWindow() override;
    void closeButtonPressed() override              { progress->cancel(); }

private:
    explicit ImportProgressWindow (std::shared_ptr<MediaImport::Progress>);
    void timerCallback() override;

    std::shared_ptr<MediaImport::Progress> progress;
    double shown = 0.0;
    juce::Component content;
    juce::Label status;
    juce::ProgressBar bar { shown };
    juce::TextButton cancel { "Cancel" };
};

//==============================================================================
/** The imports and scan bound to one main component. */
class Commands
{
public:
    Commands (MainComponent&, engine::Engine&);
    ~Commands();

    Chooser chooser;
    Message message;

    /** "Import audio": files one after another on the lane of the Tracks
        panel's selected item (0 without one) from the playhead. */
    void importAudioAtPlayhead();
    void placeAudioFiles (const juce::Array<juce::File>&, int lane, double startSeconds);

    /** "Import MIDI file into the Piano roll". */
    void importMidiFile();
    void importMidiFileInto (const juce::File&, int channel);
    /** How a MIDI file reaches the piano roll of a channel: (file, channel)
        -> error text. Until the piano roll has its own import, the notes go
        into the channel's current sequence at beat 0. */
    std::function<juce::String (const juce::File&, int channel)> pianoRollImport;

    /** "Import REAPER project (.rpp)...". */
    void importReaper();
    void importReaperFile (const juce::File&);

    /** "Import EDL / AAF / OMF...": the file asked for, then the import window
        for it, which replaces the one before (a closed one stays hidden until then). */
    void importTimeline();
    void openTimelineWindow (const juce::File&);
    ImportTimelineWindow* getTimelineWindow() const noexcept { return timelineWindow.get(); }

    /** Starts a scan of the new VST3 files; returns how many. */
    int scanNewPlugins();
    /** With the search path given (tests). */
    int scanNewPlugins (const juce::FileSearchPath&);
    int pluginsLeftToScan() const;
    NewPluginScan* getScan() const noexcept { return scan.get(); }

    /** The "Plugins" window: the known plug-ins, a scan button, the scan's
        progress and what failed. Made once; its close button hides it. */
    void showPluginScanner();
    juce::DocumentWindow* getScannerWindow() const noexcept { return scannerWindow.get(); }

private:
    class ScannerWindow;
    juce::Component::SafePointer<MainComponent> main;
    engine::Engine& engine;
    std::unique_ptr<NewPluginScan> scan;
    std::unique_ptr<ImportTimelineWindow> timelineWindow;
    std::unique_ptr<juce::DocumentWindow> scannerWindow;

    void scanProgressed();
    JUCE_DECLARE_WEAK_REFERENCEABLE (Commands)
};
} // namespace ImportCommands
