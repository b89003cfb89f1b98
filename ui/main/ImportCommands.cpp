/*
 * Runs the import commands and the scan for new plug-ins behind the main window. An import asks
 * for files through the replaceable chooser, hands them to the session or a window, and reports
 * through the replaceable message callback. Choosers answer later, so their callbacks hold weak
 * references, and the code they reach looks up the main window and session again. A scan reads one
 * plug-in file after another, and its progress callback refreshes the scanner window if there is
 * one. Import progress windows stand apart: each polls a shared progress object and deletes itself
 * when that is finished.
 */
#include "ui/main/ImportCommands.h"
#include "ui/main/ImportTimelineWindow.h"

#include "ui/kit/Theme.h"
#include "ui/main/MainComponent.h"
#include "ui/main/StandIns.h"
#include "ui/timeline/TracksPanel.h"

#include "engine/hosting/PluginManager.h"
#include "engine/catalog/OutsidePluginScan.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/import/MediaImport.h"
#include "session/import/MidiImport.h"
#include "interchange/reaper/ReaperImport.h"
#include "session/ops/SessionItems.h"
#include "settings/Settings.h"

namespace ImportCommands
{
namespace
{
// The words bring their own spaces and punctuation: 1 with " track, " gives "1 track, ", while 0
// takes the plural.
juce::String counted (int n, const char* one, const char* many)
{
    return juce::String (n) + (n == 1 ? one : many);
}

// Gives null when no VST3 format is registered, which callers must test for. The format stays
// owned by the format manager.
juce::AudioPluginFormat* vst3Format (engine::Engine& e)
{
    juce::AudioPluginFormat* found = nullptr;
    auto& formats = e.getPluginManager().pluginFormatManager;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == "VST3")
            found = formats.getFormat (i);
    return found;
}
} // namespace

// Puts the counts first, then missing media, notes and plug-ins that were not loaded; a part with
// nothing to tell is left out.
juce::String reaperReportText (const juce::String& fileName, const ReaperImportResult& r)
{
    juce::String text = fileName + "\n\n";
    text << counted (r.tracks, " track, ", " tracks, ")
         << counted (r.audioItems, " audio item, ", " audio items, ")
         << counted (r.sends, " send, ", " sends, ")
         << counted (r.envelopes, " envelope.", " envelopes.");

    if (r.missingItems > 0)
    {
        text << "\n\n" << r.missingItems << (r.missingItems == 1 ? " item's" : " items'") << " media wasn't found:\n";
        // The count above is of items, while this list is of media names, so the two numbers may
        // differ. With 11 names, 8 are printed and the line after them says "and 3 more".
        for (int i = 0; i < juce::jmin (8, r.missingMedia.size()); ++i)
            text << "   " << r.missingMedia[i] << "\n";
        if (r.missingMedia.size() > 8)
            text << "   and " << (r.missingMedia.size() - 8) << " more\n";
    }

    // The bullet is outside ASCII, so its bytes go through CharPointer_UTF8; juce::String's plain
    // char constructor expects ASCII only.
    for (const auto& note : r.notes)
        text << "\n" << juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 ")) << note;

    if (! r.notLoadedGroups.empty())
    {
        text << "\n\nPlugins not loaded:\n";
        for (const auto& [name, tracks] : r.notLoadedGroups)
        {
            juce::StringArray first;
            // Names at most four tracks for a plug-in: with seven, the text ends in "and 3 more".
            for (int i = 0; i < juce::jmin (4, tracks.size()); ++i)
                first.add (tracks[i]);
            text << "\n" << name << "\n   on " << first.joinIntoString (", ");
            if (tracks.size() > 4)
                text << " and " << (tracks.size() - 4) << " more";
            text << "\n";
        }
    }
    return text;
}

//==============================================================================
namespace
{
// The constructor adds a window here and the destructor takes it out, so the list holds windows
// that exist but owns none of them.
juce::Array<ImportProgressWindow*>& openProgressWindows()
{
    static juce::Array<ImportProgressWindow*> open;
    return open;
}
} // namespace

// The window owns itself and is deleted some time after its progress is finished, so a pointer
// kept beyond that dangles. Without a progress object no window is made and the result is null.
ImportProgressWindow* ImportProgressWindow::show (std::shared_ptr<MediaImport::Progress> p)
{
    if (p == nullptr)
        return nullptr;
    auto* w = new ImportProgressWindow (std::move (p));
    w->centreWithSize (w->getWidth(), w->getHeight());
    w->setVisible (true);
    w->toFront (true);
    return w;
}

// Hands out a copy: a window that closes while a caller loops does not change the caller's array,
// but its pointer there is no longer valid.
juce::Array<ImportProgressWindow*> ImportProgressWindow::getOpen()   { return openProgressWindows(); }

// Reading p->title and moving p in one initialiser list works because the base class is
// initialised before the member that takes p over.
ImportProgressWindow::ImportProgressWindow (std::shared_ptr<MediaImport::Progress> p)
    : juce::DocumentWindow (p->title, Theme::bg, juce::DocumentWindow::closeButton, true), progress (std::move (p))
{
    openProgressWindows().add (this);
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);

    status.setFont (Theme::font (13.0f));
    status.setColour (juce::Label::textColourId, Theme::text);
    bar.setColour (juce::ProgressBar::foregroundColourId, Theme::accent);
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff141417));
    // Cancelling only passes the request on. The window stays until the timer sees the progress
    // finished, and the disabled button keeps the request from being sent twice.
    cancel.onClick = [this] { progress->cancel(); cancel.setEnabled (false); };
    content.addAndMakeVisible (status);
    content.addAndMakeVisible (bar);
    content.addAndMakeVisible (cancel);
    content.setSize (420, 132);
    status.setBounds (16, 14, 388, 24);
    bar.setBounds (16, 46, 388, 22);
    // The right edge lies 16 pixels inside the 420 wide content, in line with the bar: x is 308
    // and the width 96.
    cancel.setBounds (420 - 16 - 96, 88, 96, 28);
    setContentNonOwned (&content, true);
    // Called once by hand so that the window opens with the current text and fraction instead of
    // waiting 50 ms for the first tick.
    timerCallback();
    startTimer (50);
}

ImportProgressWindow::~ImportProgressWindow()
{
    openProgressWindows().removeFirstMatchingValue (this);
    // The content is a member that the window does not own, so it is detached here, before the
    // members are destroyed ahead of the base class.
    clearContentComponent();
}

void ImportProgressWindow::timerCallback()
{
    shown = progress->fraction.load();
    const auto text = progress->statusText();
    if (text != status.getText())
        status.setText (text, juce::dontSendNotification);
    if (progress->finished)
    {
        stopTimer();
        // Not from inside this window's own callback.
        juce::Component::SafePointer<ImportProgressWindow> safe (this);
        // If the window is gone when the message arrives, the pointer is null and delete does
        // nothing, so a second message of this kind does no harm either.
        juce::MessageManager::callAsync ([safe] { delete safe.getComponent(); });
    }
}

// Wraps JUCE's asynchronous file dialog as a Chooser. The call returns at once, and `chosen` runs
// later; a cancelled dialog gives it an empty array, which callers must check for.
Chooser nativeChooser()
{
    return [] (const juce::String& title, const juce::File& start, const juce::String& patterns, bool several,
               std::function<void (juce::Array<juce::File>)> chosen)
    {
        auto chooser = std::make_shared<juce::FileChooser> (title, start, patterns, true);
        auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        if (several)
            flags |= juce::FileBrowserComponent::canSelectMultipleItems;
        // The chooser keeps itself alive through its own completion.
        chooser->launchAsync (flags, [chooser, chosen] (const juce::FileChooser& fc)
        {
            if (chosen)
                chosen (fc.getResults());
        });
    };
}

// The component is only watched, not kept alive: once it is gone, the box is shown without a
// component to belong to.
Message alertMessage (juce::Component* over)
{
    juce::Component::SafePointer<juce::Component> safe (over);
    return [safe] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, text, {}, safe.getComponent());
    };
}

//==============================================================================
NewPluginScan::NewPluginScan (engine::Engine& e, juce::StringArray toScan) : engine (e), files (std::move (toScan))
{
    // Reading starts inside the constructor, when onProgress is still empty; the owner sets it
    // afterwards and has to show the first state itself.
    startNext();
}

// The file being read is stopped and nothing is recorded about it.
NewPluginScan::~NewPluginScan() = default;

// `done` is both the number of files read and the index of the next one. The previous reader is
// released first, so none is left once the last file has been read.
void NewPluginScan::startNext()
{
    reading.reset();
    if (isFinished())
        return;

    reading = std::make_unique<TolvaPlugins::OutsidePluginScan> (engine, juce::File (files[done]),
                                                                 [this] (const TolvaPlugins::ScanOutcome& o) { fileRead (o); });
}

// Advances `done` before anything else is told, so onProgress already sees the new counts. After
// the first of three files `done` is 1, and the posted startNext() reads files[1]. A failed file
// is noted as a problem and the scan goes on.
void NewPluginScan::fileRead (const TolvaPlugins::ScanOutcome& outcome)
{
    const auto file = files[done++];
    if (outcome.succeeded())
        typesFound += (int) outcome.types.size();
    else
        problems.push_back ({ file, outcome.failure });

    // The next file starts from a message of its own: this call comes from
    // the reading that is about to be replaced.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<NewPluginScan> (this)]
    {
        // A scan that was dropped or replaced before this message arrives leaves a null reference,
        // and no further file is started.
        if (auto* self = weak.get())
            self->startNext();
    });

    if (onProgress)
        onProgress();
}

// Takes the VST3 format's default folders first and then those from the settings, leaving out
// repeats. Without a VST3 format only the folders from the settings remain.
juce::FileSearchPath pluginSearchPath (engine::Engine& e)
{
    juce::FileSearchPath path;
    if (auto* format = vst3Format (e))
        path = format->getDefaultLocationsToSearch();
    const juce::FileSearchPath added (settings::getString ("plugins.searchPath", {}));
    for (int i = 0; i < added.getNumPaths(); ++i)
        path.addIfNotAlreadyThere (added[i]);
    return path;
}

// A file counts as new when its path is neither that of a known plug-in nor on the blacklist.
// Paths are compared as text, so the format must spell them as the known list does.
juce::StringArray findNewPluginFiles (engine::Engine& e, const juce::FileSearchPath& searchPath)
{
    auto* format = vst3Format (e);
    if (format == nullptr)
        return {};

    auto& known = e.getPluginManager().knownPluginList;
    juce::StringArray knownFiles;
    // One file can hold several plug-in types, so the same path may come up more than once.
    for (const auto& type : known.getTypes())
        knownFiles.addIfNotAlreadyThere (type.fileOrIdentifier);
    knownFiles.addArray (known.getBlacklistedFiles());

    juce::StringArray fresh;
    // The flags search subfolders too, and leave out plug-ins that can only be created
    // asynchronously.
    for (const auto& file : format->searchPathsForPlugins (searchPath, true, false))
        if (! knownFiles.contains (file))
            fresh.addIfNotAlreadyThere (file);
    return fresh;
}

//==============================================================================
// The "Plugins" window: the known plug-ins, a button that scans for new ones
// and a line telling how the scan goes and what failed.
class Commands::ScannerWindow final : public juce::DocumentWindow
{
public:
    // Keeps no scan state of its own: refresh() rebuilds the list and the status from the engine
    // and the current scan, so it can be called at any time.
    class Content final : public juce::Component
    {
    public:
        Content (Commands& c) : commands (c)
        {
            addAndMakeVisible (list);
            list.setMultiLine (true);
            list.setReadOnly (true);
            list.setScrollbarsShown (true);
            list.setFont (Theme::font (13.0f));
            list.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff141417));
            list.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2a2a30));
            list.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe6e6ea));
            addAndMakeVisible (status);
            status.setFont (Theme::font (12.0f));
            status.setColour (juce::Label::textColourId, juce::Colour (0xffa2a2ac));
            addAndMakeVisible (scanButton);
            juce::WeakReference<Commands> weak (&c);
            // The click comes back to this component, because scanNewPlugins() ends in
            // scanProgressed(), which refreshes the window.
            scanButton.onClick = [weak] { if (auto* cm = weak.get()) cm->scanNewPlugins(); };
            setSize (820, 560);
            refresh();
        }

        void refresh()
        {
            juce::StringArray lines;
            for (const auto& type : commands.engine.getPluginManager().knownPluginList.getTypes())
                lines.add (type.name + "   (" + type.manufacturerName + ", " + type.pluginFormatName + ")   " + type.fileOrIdentifier);
            // The final false keeps the editor from sending a change message for text that the
            // user didn't type.
            list.setText (lines.isEmpty() ? juce::String ("No plugins known yet: Scan finds the VST3 plugins installed.")
                                          : lines.joinIntoString ("\n"),
                          false);

            juce::String text;
            // There is no scan before the first one starts. A finished scan stays in place, so its
            // totals and problems remain readable.
            if (auto* scan = commands.getScan())
            {
                text = scan->isFinished()
                         ? "Scanned " + counted (scan->getTotal(), " new file", " new files") + ": "
                               + counted (scan->getTypesFound(), " plugin found", " plugins found")
                         : "Scanning " + juce::File (scan->getCurrentFile()).getFileName() + ": "
                               + counted (scan->getFilesLeft(), " file left", " files left");
                for (const auto& p : scan->getProblems())
                    text << "\n" << juce::File (p.file).getFileName() << ": " << p.reason << " (skipped from now on)";
            }
            else
            {
                text = "Scan looks for VST3 plugins that are new since the last scan. Each is read in a process of its own.";
            }
            status.setText (text, juce::dontSendNotification);
            // A new problem adds a line to the status, so the height of the bottom strip has to be
            // worked out again.
            resized();
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0f0f12)); }

        void resized() override
        {
            auto area = getLocalBounds().reduced (12);
            // The strip grows with the status text by 16 pixels a line, up to six lines: one line
            // gives 40 pixels, six or more give 120. An empty status counts as one line, which
            // leaves room for the 28 pixel button.
            auto bottom = area.removeFromBottom (24 + 16 * juce::jmin (6, status.getText().length() > 0
                                                                              ? juce::StringArray::fromLines (status.getText()).size()
                                                                              : 1));
            scanButton.setBounds (bottom.removeFromRight (160).removeFromTop (28));
            status.setBounds (bottom.withTrimmedRight (12));
            area.removeFromBottom (8);
            list.setBounds (area);
        }

        Commands& commands;
        juce::TextEditor list;
        juce::Label status;
        juce::TextButton scanButton { "Scan for new plugins" };
    };

    explicit ScannerWindow (Commands& c)
        : juce::DocumentWindow ("Plugins", juce::Colour (0xff0f0f12), juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        content = new Content (c);
        // The window owns the content from here on and takes its size from it; the raw pointer is
        // kept only to reach refresh().
        setContentOwned (content, true);
        centreWithSize (getWidth(), getHeight());
    }

    // Closing only hides the window, so a running scan goes on and showPluginScanner() can bring
    // the same window back.
    void closeButtonPressed() override { setVisible (false); }

    Content* content = nullptr;
};

//==============================================================================
Commands::Commands (MainComponent& m, engine::Engine& e) : main (&m), engine (e)
{
    // These three are plain function members that can be replaced or emptied, which is why they
    // are tested before use.
    chooser = nativeChooser();
    message = alertMessage (&m);
    // Returns the import's error text. An empty string means that it worked, or that there was no
    // session to import into.
    pianoRollImport = [safe = main] (const juce::File& file, int channel) -> juce::String
    {
        if (safe == nullptr || safe->getSession() == nullptr)
            return {};
        auto& s = *safe->getSession();
        // The leading :: picks the free function; without it the name would find
        // Commands::importMidiFile, which takes no arguments.
        return ::importMidiFile (s, file, channel, s.getModel().currentSequence, 0.0).error;
    };
}

Commands::~Commands() = default;

void Commands::importAudioAtPlayhead()
{
    if (main == nullptr || main->getSession() == nullptr || ! chooser)
        return;

    juce::WeakReference<Commands> self (this);
    // Another project may be open by the time the dialog answers, and then the null checks alone
    // would pass. This pointer expires with the Session that asked, which tells the two apart.
    const std::weak_ptr<bool> alive = main->getSession()->alive;
    chooser ("Import audio (at the playhead, on the selected item's Track)",
             settings::folders::remembered ("projects", settings::folders::projects()),
             "*.wav;*.bwf;*.aif;*.aiff;*.flac;*.ogg;*.mp3", true,
             [self, alive] (juce::Array<juce::File> files)
             {
                 auto* c = self.get();
                 // The project that asked is gone: the files go nowhere.
                 if (c == nullptr || files.isEmpty() || alive.expired() || c->main == nullptr || c->main->getSession() == nullptr)
                     return;
                 auto* tracks = dynamic_cast<TracksPanel*> (c->main->getTracksPanel());
                 // Lane and playhead are read when the files arrive, not when the dialog opens.
                 // With no tracks panel, or a negative lane from it, the files go to lane 0.
                 const int lane = tracks != nullptr ? juce::jmax (0, tracks->getSelectedItemLane()) : 0;
                 c->placeAudioFiles (files, lane, c->main->getSession()->getTransport().getPositionSeconds());
             });
}

// Passes the work to the free function. The message goes through a weak reference, as the import
// may report after this object is gone.
void Commands::placeAudioFiles (const juce::Array<juce::File>& files, int lane, double startSeconds)
{
    if (main == nullptr || main->getSession() == nullptr)
        return;
    juce::WeakReference<Commands> self (this);
    ImportCommands::placeAudioFiles (*main->getSession(), files, lane, startSeconds,
                                     [self] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
    {
        if (auto* c = self.get(); c != nullptr && c->message)
            c->message (icon, title, text);
    });
}

// Brings the files into the session first and places them when that is done, end to end on one
// lane. Problems from both stages end up in a single message.
void placeAudioFiles (Session& session, const juce::Array<juce::File>& files, int lane, double startSeconds, Message message)
{
    // The import hands the files over only while its Session lives.
    MediaImport::bring (session, files, MediaPlacement::audio,
                        [s = &session, lane, startSeconds, message] (const MediaImport::Brought& brought)
    {
        auto problems = brought.problems;
        auto start = startSeconds;
        for (const auto& file : brought.usable())
        {
            const int index = s->getItems().getAudio().addAudioItem (file, lane, start);
            if (index >= 0 && index < (int) s->getModel().audioItems.size())
            {
                const auto& item = s->getModel().audioItems[(size_t) index];
                // The next file begins where this one ends: from 10 s, files of 4 s and 3 s start
                // at 10 s and 14 s. A file that fails leaves `start` alone, so it makes no gap.
                start = item.start + item.length;
            }
            else
            {
                problems.add ("\"" + file.getFileName() + "\" could not be read as audio.");
            }
        }
        if (! problems.isEmpty() && message)
            message (juce::MessageBoxIconType::WarningIcon, "Import audio", problems.joinIntoString ("\n"));
    });
}

void Commands::importMidiFile()
{
    if (main == nullptr || main->getSession() == nullptr)
        return;
    auto& s = *main->getSession();
    int channel = s.getSelection().selectedChannel;
    // A visible Piano roll decides the channel, ahead of the selection; a hidden one is passed
    // over.
    if (auto* roll = main->getPianoRollWindow(); roll != nullptr && roll->isVisible())
        channel = roll->channel;

    // Catches a negative channel as well as one past the end of the list, and does so before the
    // user is asked for a file.
    if (! juce::isPositiveAndBelow (channel, (int) s.getModel().channels.size()))
    {
        if (message)
            message (juce::MessageBoxIconType::NoIcon, "Import MIDI", noChannelForMidi);
        return;
    }

    if (! chooser)
        return;
    juce::WeakReference<Commands> self (this);
    chooser ("Import a MIDI file into the Piano roll", juce::File (settings::getString ("import.midiFolder", {})),
             "*.mid;*.midi;*.smf", false,
             [self, channel] (juce::Array<juce::File> files)
             {
                 if (auto* c = self.get(); c != nullptr && ! files.isEmpty())
                     c->importMidiFileInto (files.getFirst(), channel);
             });
}

void Commands::importMidiFileInto (const juce::File& file, int channel)
{
    if (main == nullptr || main->getSession() == nullptr || ! file.existsAsFile())
        return;
    // Checked again because the dialog is asynchronous and channels may have been removed while it
    // was open.
    if (! juce::isPositiveAndBelow (channel, (int) main->getSession()->getModel().channels.size()))
        return;

    // Stored before the import runs, so the next dialog starts in this folder even if the file
    // turns out to be unreadable.
    settings::set ("import.midiFolder", file.getParentDirectory().getFullPathName());
    main->openPianoRoll (channel);
    // openPianoRoll() is judged by whether its window now exists; without one nothing is imported.
    if (main->getPianoRollWindow() == nullptr || ! pianoRollImport)
        return;
    if (const auto error = pianoRollImport (file, channel); error.isNotEmpty() && message)
        message (juce::MessageBoxIconType::NoIcon, "Import MIDI", error);
}

void Commands::importReaper()
{
    if (main == nullptr || main->getSession() == nullptr || ! chooser)
        return;
    const auto& projectFile = main->getSession()->getProjectFile();
    juce::WeakReference<Commands> self (this);
    // A project without a file yet has no folder to offer, so the dialog gets an empty File as its
    // starting place.
    chooser ("Import a REAPER project", projectFile != juce::File() ? projectFile.getParentDirectory() : juce::File(),
             "*.rpp;*.RPP;*.rpp-bak", false,
             [self] (juce::Array<juce::File> files)
             {
                 if (auto* c = self.get(); c != nullptr && ! files.isEmpty())
                     c->importReaperFile (files.getFirst());
             });
}

// The import runs to its end within this call. An error is shown in place of the report; otherwise
// the report appears even when items or plug-ins are missing.
void Commands::importReaperFile (const juce::File& file)
{
    if (main == nullptr || main->getSession() == nullptr || ! file.existsAsFile())
        return;

    const auto result = main->getSession()->importReaperProject (file);
    if (result.error.isNotEmpty())
    {
        if (message)
            message (juce::MessageBoxIconType::WarningIcon, "Import REAPER project", result.error);
        return;
    }
    // A negative firstLane means there is no lane to show, and the tracks are not repainted.
    if (result.firstLane >= 0)
        if (auto* tracks = main->getTracksPanel())
            tracks->repaint();
    if (message)
        message (juce::MessageBoxIconType::NoIcon, "Imported the REAPER project", reaperReportText (file.getFileName(), result));
}

void Commands::importTimeline()
{
    if (main == nullptr || main->getSession() == nullptr || ! chooser)
        return;
    const auto& projectFile = main->getSession()->getProjectFile();
    juce::WeakReference<Commands> self (this);
    chooser ("Import an editor's timeline (EDL, AAF or OMF)", projectFile != juce::File() ? projectFile.getParentDirectory() : juce::File(),
             "*.edl;*.aaf;*.omf;*.omfi", false,
             [self] (juce::Array<juce::File> files)
             {
                 if (auto* c = self.get(); c != nullptr && ! files.isEmpty())
                     c->openTimelineWindow (files.getFirst());
             });
}

void Commands::openTimelineWindow (const juce::File& file)
{
    if (main == nullptr || main->getSession() == nullptr || ! file.existsAsFile())
        return;
    // Destroys the old window before the new one is built. Assignment alone would build the new
    // one first, and both would exist for a moment.
    timelineWindow.reset();
    timelineWindow = std::make_unique<ImportTimelineWindow> (*main->getSession(), file);
    timelineWindow->setVisible (true);
    timelineWindow->toFront (true);
}

// Scans the default folders and those from the settings; returns how many new files are to be
// read.
int Commands::scanNewPlugins()
{
    return scanNewPlugins (pluginSearchPath (engine));
}

int Commands::scanNewPlugins (const juce::FileSearchPath& searchPath)
{
    // A scan that runs is dropped; the new one starts over with what is still unknown.
    scan.reset();
    if (vst3Format (engine) == nullptr)
        return 0;
    auto files = findNewPluginFiles (engine, searchPath);
    // Counted before the list is moved into the scan, as it can't be relied on afterwards.
    const int count = files.size();
    if (count > 0)
    {
        scan = std::make_unique<NewPluginScan> (engine, std::move (files));
        juce::WeakReference<Commands> self (this);
        scan->onProgress = [self] { if (auto* c = self.get()) c->scanProgressed(); };
    }
    // Also runs when nothing new was found, so that an open window stops showing the scan dropped
    // above.
    scanProgressed();
    return count;
}

int Commands::pluginsLeftToScan() const
{
    return scan != nullptr && ! scan->isFinished() ? scan->getFilesLeft() : 0;
}

// Before the window is first shown the pointer is null, the cast gives null, and progress passes
// unseen. A hidden window is still kept up to date.
void Commands::scanProgressed()
{
    if (auto* window = dynamic_cast<ScannerWindow*> (scannerWindow.get()))
        window->content->refresh();
}

// The window is built on the first call and reused after that, so it is refreshed before it is
// shown again.
void Commands::showPluginScanner()
{
    if (scannerWindow == nullptr)
        scannerWindow = std::make_unique<ScannerWindow> (*this);
    scanProgressed();
    scannerWindow->setVisible (true);
    scannerWindow->toFront (true);
}
} // namespace ImportCommands
