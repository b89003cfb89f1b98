/*
 * Turns an editor's timeline file into clips on the Session's Tracks, with a look at the result
 * before anything is imported. Reading fills `timeline`, a media lookup over `mediaFolders` fills
 * `foundCount`, and the controls and painted text follow from those two. A change of frame rate
 * reads the file again, while a change of folders or of the cuts toggle repeats just the lookup.
 * Importing goes straight to the Session, or first through a job with its own thread when clips
 * carry embedded media; both ways end in the same finishing step on the message thread.
 */
#include "ui/main/ImportTimelineWindow.h"

#include "interchange/Interchange.h"
#include "session/import/SessionTimelineImport.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/main/PerformanceMonitor.h"

namespace
{
    // The order of the rows matters: a row's combo box id is its index plus one, as JUCE keeps id
    // 0 for "nothing selected". The two 29.97 rows share a rate and differ in how frames are
    // counted.
    struct RateRow { const char* label; double rate; bool drop; };
    const RateRow rateRows[] = {
        { "23.976", 24000.0 / 1001.0, false },
        { "24", 24.0, false },
        { "25", 25.0, false },
        { "29.97 non-drop", 30000.0 / 1001.0, false },
        { "29.97 drop-frame", 30000.0 / 1001.0, true },
        { "30", 30.0, false },
        { "50", 50.0, false },
        { "59.94", 60000.0 / 1001.0, false },
        { "60", 60.0, false },
    };

    // With nothing selected the id is 0, so the index would be -1; the clamp makes that row 0
    // (23.976) instead of a read before the array.
    const RateRow& rowOf (const juce::ComboBox& box)
    {
        return rateRows[(size_t) juce::jlimit (0, (int) std::size (rateRows) - 1, box.getSelectedId() - 1)];
    }

    // Decimal gigabytes with two places: 1500000000 bytes read "1.50".
    juce::String gb (juce::int64 bytes)     { return juce::String ((double) bytes / 1e9, 2); }

    // FFmpeg on the path turns MXF media into 24-bit WAV; without it the lookup says so.
    Interchange::MxfConverter ffmpegConverter()
    {
        // The first folder in PATH order that holds the program wins. Entries that aren't absolute
        // are skipped, because juce::File expects an absolute path.
        juce::File ffmpeg;
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (auto f = juce::File::isAbsolutePath (dir) ? juce::File (dir).getChildFile ("ffmpeg") : juce::File(); f.existsAsFile())
            {
                ffmpeg = f;
                break;
            }
        // An empty function stands for "no converter".
        if (ffmpeg == juce::File())
            return {};
        // The path is captured by value, so the converter depends on nothing else and can be
        // copied into the copy job and called on its thread.
        return [ffmpeg] (const juce::File& mxf, const juce::File& wav)
        {
            juce::ChildProcess p;
            // Arguments go as an array, so paths with spaces need no quoting. The program must not
            // wait for a keyboard nobody is at (-nostdin), and it overwrites a WAV of the same
            // name left from before (-y).
            if (! p.start (juce::StringArray { ffmpeg.getFullPathName(), "-nostdin", "-hide_banner", "-v", "error", "-y",
                                               "-i", mxf.getFullPathName(), "-vn", "-c:a", "pcm_s24le", wav.getFullPathName() }))
                return false;
            // Drains the output before waiting: a child whose pipe is full would block on writing
            // and not end.
            p.readAllProcessOutput();
            // An exit code of 0 isn't enough by itself, the WAV must be there too. The wait is
            // limited to 3600 * 1000 ms, one hour.
            return p.waitForProcessToFinish (3600 * 1000) && p.getExitCode() == 0 && wav.existsAsFile();
        };
    }
}

//==============================================================================
class ImportTimelineComponent::FolderModel : public juce::ListBoxModel
{
public:
    // Keeps no list of its own but reads the owner's `mediaFolders` live, so whoever changes that
    // array has to call updateContent() on the list box afterwards.
    explicit FolderModel (ImportTimelineComponent& c) : owner (c) {}
    int getNumRows() override   { return owner.mediaFolders.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        if (selected)
            g.fillAll (Theme::accentDark);
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f));
        g.drawText (owner.mediaFolders[row].getFullPathName(), 8, 0, w - 16, h, juce::Justification::centredLeft, true);
    }

private:
    ImportTimelineComponent& owner;
};

//==============================================================================
// Copies the embedded media out on its own thread, on its own copies of the
// timeline and the folders; the component hears of it again only through a
// weak reference, on the message thread.
class ImportTimelineComponent::ExtractJob : public juce::ThreadWithProgressWindow
{
public:
    // Made on the message thread, where copying the component's fields is still free of races;
    // from then on run() works on these copies. 10000 is how many milliseconds a cancelled thread
    // gets to stop by itself.
    ExtractJob (ImportTimelineComponent& c, const juce::File& folder, double startSeconds)
        : juce::ThreadWithProgressWindow ("Copying the media out of " + c.file.getFileName(), true, true, 10000, "Cancel"),
          component (&c), timeline (c.timeline), folders (c.mediaFolders), mediaFolder (folder), start (startSeconds),
          convert (c.convertMxf), fileName (c.file.getFileName())
    {
    }

    // Runs on the job's thread, so it must not touch `component`: the window may change or go away
    // meanwhile.
    void run() override
    {
        setStatusMessage ("Starting...");
        const auto began = juce::Time::getMillisecondCounterHiRes();
        result = Interchange::resolveMedia (timeline, folders, mediaFolder, true,
            [this, began] (juce::int64 done, juce::int64 all, const juce::String& name)
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                // Updates the text at most about five times a second, however often the lookup
                // reports.
                if (now - lastUpdate > 200)
                {
                    lastUpdate = now;
                    const double elapsed = (now - began) / 1000.0;
                    // No speed is shown in the first half second, when the average would jump
                    // about. Example: 2 GB of 10 GB done after 10 s gives 200 MB/s, and the 8 GB
                    // left take about 40 s.
                    const double rate = elapsed > 0.5 ? (double) done / elapsed : 0.0;
                    juce::String message = gb (done) + " of " + gb (all) + " GB";
                    if (rate > 0)
                    {
                        const double left = (double) (all - done) / rate;
                        const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00B7);
                        // From 90 s on the time left is given in minutes: 89 s stays "89 s", 180 s
                        // becomes "3 min".
                        message << "  " << dot << "  " << juce::String (rate / 1e6, 0) << " MB/s" << "  " << dot << "  about "
                                << (left >= 90 ? juce::String (juce::roundToInt (left / 60)) + " min" : juce::String (juce::roundToInt (left)) + " s")
                                << " left";
                    }
                    setStatusMessage (message + "\n" + name);
                    // With a total of 0 there is no fraction to show; -1 makes JUCE's progress bar
                    // run without a position.
                    setProgress (all > 0 ? (double) done / (double) all : -1.0);
                }
                // The callback's answer says whether to go on, which is how the Cancel button
                // reaches the copying.
                return ! threadShouldExit();
            }, convert);
    }

    // JUCE calls this on the message thread once the thread has ended, so `result` and `timeline`
    // can be read without a lock and the component may be used again.
    void threadComplete (bool userPressedCancel) override
    {
        // A negative result counts as cancelled as well, even if the button wasn't pressed.
        const bool cancelled = userPressedCancel || result < 0;
        // The job's timeline, with what the copying filled in, replaces the component's before
        // finishImport() reads it. After a cancel the component keeps its own.
        if (auto* c = component.get(); c != nullptr && ! cancelled)
            c->timeline = timeline;
        // Logged for a cancelled copy too, if any bytes were written. The floor of 0.001 s keeps
        // the speed from dividing by zero.
        if (timeline.extractedBytes > 0)
            PerfMonitor::log ("IMPORT " + fileName + ": copied " + gb (timeline.extractedBytes) + " GB in "
                              + juce::String (timeline.extractSeconds, 1) + " s ("
                              + juce::String ((double) timeline.extractedBytes / 1e6 / std::max (timeline.extractSeconds, 0.001), 0)
                              + " MB/s)" + (cancelled ? ", cancelled" : ""));

        // The job owns itself. Its deletion is posted, not done here, because its own code is
        // still running; what the rest needs is copied into locals first, so nothing below relies
        // on the job's members.
        auto weak = component;
        const auto startSeconds = start;
        juce::MessageManager::callAsync ([this] { delete this; });
        if (auto* c = weak.get())
        {
            if (cancelled)
            {
                c->status = "Cancelled: nothing was imported. Media already copied out whole is kept and used next time.";
                c->repaint();
            }
            else
                c->finishImport (startSeconds);
        }
    }

private:
    // Becomes null when the component is destroyed during the copy; the copied media then stays on
    // disk and no import follows.
    juce::WeakReference<ImportTimelineComponent> component;
    Interchange::Timeline timeline;
    juce::Array<juce::File> folders;
    juce::File mediaFolder;
    double start;
    Interchange::MxfConverter convert;
    juce::String fileName;
    int result = 0;
    double lastUpdate = 0;
};

//==============================================================================
ImportTimelineComponent::ImportTimelineComponent (Session& s, const juce::File& f)
    : session (s), file (f), convertMxf (ffmpegConverter())
{
    const auto& video = session.getModel().video;
    for (size_t i = 0; i < std::size (rateRows); ++i)
        rateBox.addItem (rateRows[i].label, (int) i + 1);
    // Picks the row that matches the picture's rate, or 25 fps without one. The tolerance of 0.01
    // accepts a stored 23.976 for 24000/1001 but keeps it apart from 24, which is about 0.024
    // away. Drop-frame isn't guessed, so 29.97 selects the non-drop row.
    const double sessionRate = video.fps > 0 ? video.fps : 25.0;
    int selected = 3;
    for (size_t i = 0; i < std::size (rateRows); ++i)
        if (! rateRows[i].drop && std::abs (rateRows[i].rate - sessionRate) < 0.01)
        {
            selected = (int) i + 1;
            break;
        }
    // Sent without notification; readTimeline() is called once further down, when the folders are
    // known.
    rateBox.setSelectedId (selected, juce::dontSendNotification);
    rateBox.setTooltip ("An EDL doesn't say its frame rate: the picture's (25 fps when there's none)");
    rateBox.onChange = [this] { readTimeline(); };

    timecodeField.setTooltip ("The timecode that lands at the start of the session (bar 1)");
    timecodeField.setFont (Theme::font (13.0f));
    timecodeField.onTextChange = [this] { repaint(); };
    startToggle.setTooltip ("Sets the start timecode in the Video window to this, so the session's timecode matches the editor's");
    cutsToggle.setTooltip ("The editor's picture cuts (V1) replace the Video window's cuts, frame-accurate, with the clips' names as shot names");
    cutsToggle.setToggleState (true, juce::dontSendNotification);
    cutsToggle.setVisible (false);
    cutsToggle.onClick = [this] { lookUpMedia(); };

    folderModel = std::make_unique<FolderModel> (*this);
    folderList.setModel (folderModel.get());
    folderList.setRowHeight (22);
    folderList.setColour (juce::ListBox::backgroundColourId, Theme::surface);

    importButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    importButton.setColour (juce::TextButton::textColourOffId, Theme::bg);
    importButton.onClick = [this] { doImport(); };
    cancelButton.onClick = [this] { if (onClose) onClose(); };
    removeButton.onClick = [this] { removeFolder (folderList.getSelectedRow()); };
    addFolderButton.onClick = [this]
    {
        // The answer may come after the window has gone, hence the weak reference. A cancelled
        // chooser gives an empty file, which is no directory and so changes nothing.
        auto use = [weak = juce::WeakReference<ImportTimelineComponent> (this)] (juce::File folder)
        {
            if (auto* c = weak.get(); c != nullptr && folder.isDirectory())
                c->addFolder (folder);
        };
        if (chooseFolder)
        {
            chooseFolder (use);
            return;
        }
        // Held in a member because a FileChooser has to outlive its asynchronous launch.
        chooser = std::make_unique<juce::FileChooser> ("Where's the media?", file.getParentDirectory());
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [use] (const juce::FileChooser& fc) { use (fc.getResult()); });
    };

    for (auto* c : std::initializer_list<juce::Component*> { &rateBox, &timecodeField, &startToggle, &cutsToggle, &folderList,
                                                              &addFolderButton, &removeButton, &importButton, &cancelButton })
        addAndMakeVisible (c);
    // Hidden a second time because addAndMakeVisible() in the loop above has just shown it;
    // lookUpMedia() decides when it appears.
    cutsToggle.setVisible (false);

    if (const auto& project = session.getProjectFile(); project != juce::File())
        mediaFolders.add (project.getParentDirectory());
    // Without a remembered folder the path is empty and therefore not absolute, so nothing is
    // added.
    if (const juce::File remembered (settings::getString ("import.mediaFolder", {}));
        juce::File::isAbsolutePath (remembered.getFullPathName()) && remembered.isDirectory())
        mediaFolders.addIfNotAlreadyThere (remembered);
    folderList.updateContent();

    // Has to come before the timecode field is filled, which falls back on the timeline's own
    // start.
    readTimeline();

    timecodeField.setText (video.startTimecode > 0 ? SessionTransport::formatTimecode (video.startTimecode, video.fps)
                                                   : Interchange::formatTimecode (timeline.start, timeline.fps, timeline.dropFrame),
                           juce::dontSendNotification);
    // On by default just when the session has no start timecode yet, so one that was set isn't
    // replaced unasked.
    startToggle.setToggleState (video.startTimecode <= 0, juce::dontSendNotification);
    setSize (width, height);
}

ImportTimelineComponent::~ImportTimelineComponent()
{
    // Takes the model away first, so the list can't ask a component under destruction for its
    // rows.
    folderList.setModel (nullptr);
}

double ImportTimelineComponent::effectiveRate() const
{
    // The rate box counts only when the file doesn't state a rate itself.
    return timeline.fpsFromFile ? timeline.fps : rowOf (rateBox).rate;
}

bool ImportTimelineComponent::effectiveDropFrame() const
{
    // For a file without a rate, either the chosen row or a drop-frame mark found while reading is
    // enough.
    return timeline.fpsFromFile ? timeline.dropFrame : (rowOf (rateBox).drop || timeline.dropFrame);
}

juce::File ImportTimelineComponent::copyOutFolder() const
{
    // Beside the saved project, or beside the imported file while the session has no project file.
    const auto& project = session.getProjectFile();
    return (project != juce::File() ? project : file).getParentDirectory().getChildFile ("Imported Media");
}

// Replaces the whole timeline, including any media found for its clips, so a lookup has to follow
// each read. Blocks the message thread meanwhile, hence the wait cursor.
void ImportTimelineComponent::readTimeline()
{
    juce::MouseCursor::showWaitCursor();
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const auto& row = rowOf (rateBox);
    timeline = Interchange::read (file, row.rate, row.drop);
    PerfMonitor::log ("IMPORT " + file.getFileName() + " (" + juce::String ((double) file.getSize() / 1e9, 2) + " GB): read in "
                      + juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 1) + " s, "
                      + juce::String ((int) timeline.clips.size()) + " clips");
    juce::MouseCursor::hideWaitCursor();
    rateBox.setEnabled (! timeline.fpsFromFile);
    lookUpMedia();
}

void ImportTimelineComponent::lookUpMedia()
{
    juce::MouseCursor::showWaitCursor();
    const auto began = juce::Time::getMillisecondCounterHiRes();
    // A timeline that failed to read counts as 0 found and isn't searched. The `false` marks this
    // as the preview; the import itself passes `true`.
    foundCount = timeline.error.isNotEmpty() ? 0 : Interchange::resolveMedia (timeline, mediaFolders, copyOutFolder(), false, {}, convertMxf);
    PerfMonitor::log ("IMPORT " + file.getFileName() + ": media looked up in "
                      + juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 1) + " s ("
                      + juce::String (foundCount) + " found, " + juce::String (mediaFolders.size()) + " folders added)");
    juce::MouseCursor::hideWaitCursor();

    // Cuts are offered if the timeline has some and the session has a video to put them on. This
    // must be settled before the Import button below, which asks whether the toggle is visible.
    cutsToggle.setVisible (! timeline.cuts.empty() && session.getModel().video.file.isNotEmpty());
    cutsToggle.setButtonText ("Use its " + juce::String ((int) timeline.cuts.size()) + " picture cuts in the Video window (shot names too)");
    // Picture cuts alone are enough to import, even with no media found.
    importButton.setEnabled (timeline.error.isEmpty() && (foundCount > 0 || (cutsToggle.isVisible() && cutsToggle.getToggleState())));
    repaint();
}

void ImportTimelineComponent::addFolder (const juce::File& folder)
{
    mediaFolders.addIfNotAlreadyThere (folder);
    // Remembers the latest folder added, which the next window starts with.
    settings::set ("import.mediaFolder", folder.getFullPathName());
    folderList.updateContent();
    lookUpMedia();
}

void ImportTimelineComponent::removeFolder (int row)
{
    // Also catches the -1 that the list gives when no row is selected.
    if (! juce::isPositiveAndBelow (row, mediaFolders.size()))
        return;
    mediaFolders.remove (row);
    folderList.updateContent();
    lookUpMedia();
}

void ImportTimelineComponent::doImport()
{
    const double rate = effectiveRate();
    const bool drop = effectiveDropFrame();
    const double start = Interchange::parseTimecode (timecodeField.getText(), rate, drop);
    // A negative value means the text couldn't be read; the import stops before the session is
    // touched.
    if (start < 0)
    {
        status = "The start timecode isn't one (hh:mm:ss:ff).";
        repaint();
        return;
    }

    if (startToggle.getToggleState())
        setTimelineTimecode (session, rate, SessionTransport::parseTimecode (timecodeField.getText(), rate));

    const bool embedded = std::any_of (timeline.clips.begin(), timeline.clips.end(), [] (const auto& c) { return c.hasEmbeddedMedia(); });
    // One clip with embedded media is enough to send the whole import through the job. This method
    // then returns at once, and the job calls finishImport() later with the `start` parsed here.
    if (embedded)
    {
        status.clear();
        (new ExtractJob (*this, copyOutFolder(), start))->launchThread();
        return;
    }

    // Nothing to copy out of the file, so this runs on the message thread and the import follows
    // directly.
    Interchange::resolveMedia (timeline, mediaFolders, copyOutFolder(), true, {}, convertMxf);
    finishImport (start);
}

void ImportTimelineComponent::finishImport (double start)
{
    const auto began = juce::Time::getMillisecondCounterHiRes();
    // With the cuts asked for, they and the clips are one undo step.
    Session::TimelineImportResult result;
    // If there are neither cuts wanted nor clips, the Session isn't called and the default result
    // is reported.
    if (cutsToggle.isVisible() && cutsToggle.getToggleState())
        result = importTimelineWithCuts (session, timeline, start);
    else if (! timeline.clips.empty())
        result = session.importTimeline (timeline, start);
    const int cutsResult = result.cutsTaken;

    juce::String message = timeline.clips.empty() ? juce::String ("No audio clips to import")
                                                  : juce::String (result.clips) + " clips imported onto " + juce::String (result.lanesAdded) + " new Tracks";
    // A negative count leaves the cuts out of the message. Zero gets a hint about the start
    // timecode, as a wrong one puts the cuts outside the video.
    if (cutsResult >= 0)
        message << "\n" << (cutsResult == 0 ? juce::String ("None of the picture cuts fall inside the video (check the start timecode)")
                                            : juce::String ((int) session.getModel().video.cuts.size()) + " picture cuts in the Video window");
    if (result.missingClips > 0)
        message << "\n" << juce::String (result.missingClips) << " without media: " << result.missing.joinIntoString (", ").substring (0, 300);
    for (const auto& note : result.notes)
        message << "\n" << note;

    PerfMonitor::log ("IMPORT " + file.getFileName() + ": " + juce::String (result.clips) + " clips placed in "
                      + juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 1) + " s, of "
                      + juce::String ((int) timeline.clips.size()) + "; " + juce::String (result.missingClips) + " without media");
    // The Session's notes come before the reader's warnings, so they are the first to fit into the
    // 12 lines logged. Duplicates go first and don't use up a line.
    juce::StringArray notes (result.notes);
    notes.addArray (timeline.warnings);
    notes.removeDuplicates (false);
    for (int i = 0; i < std::min (12, notes.size()); ++i)
        PerfMonitor::log ("IMPORT   " + notes[i].substring (0, 200));
    if (result.missingClips > 0)
        PerfMonitor::log ("IMPORT   without media: " + result.missing.joinIntoString (", ").substring (0, 400));

    // The result is shown before the window hides.
    const auto title = "Import " + file.getFileName();
    if (showResult)
        showResult (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
    if (onClose)
        onClose();
}

juce::String ImportTimelineComponent::summaryLine() const
{
    const juce::String dot ("  " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + "  ");
    juce::String s = timeline.format;
    if (timeline.title.isNotEmpty())
        s << dot << timeline.title;
    s << dot << (int) timeline.clips.size() << " clips on " << timeline.trackCount << (timeline.trackCount == 1 ? " track" : " tracks");
    if (! timeline.cuts.empty())
        s << ", " << (int) timeline.cuts.size() << " picture cuts";
    // The first and last times are asked for only with clips present, as an empty timeline has
    // neither.
    if (! timeline.clips.empty())
        s << dot << Interchange::formatTimecode (Interchange::earliestClipStart (timeline), effectiveRate(), effectiveDropFrame())
          << " to " << Interchange::formatTimecode (Interchange::latestClipEnd (timeline), effectiveRate(), effectiveDropFrame());
    return s;
}

juce::String ImportTimelineComponent::notesText() const
{
    juce::StringArray lines, missing;
    // A clip is listed by its name, or by its reel if it has none. Several clips from one source
    // give one entry, so this list can be shorter than the number of missing clips.
    for (const auto& c : timeline.clips)
        if (! c.file.existsAsFile() && ! c.hasEmbeddedMedia())
            if (const auto name = c.name.isNotEmpty() ? c.name : c.reel; name.isNotEmpty())
                missing.addIfNotAlreadyThere (name);
    if (foundCount < (int) timeline.clips.size())
        lines.add ("Missing: " + missing.joinIntoString (", "));
    lines.addArray (timeline.warnings);
    if (status.isNotEmpty())
        lines.add (status);
    return lines.joinIntoString ("\n");
}

void ImportTimelineComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Theme::bg);
    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText (file.getFileName(), 20, 16, w - 40, 22, juce::Justification::centredLeft, true);

    g.setFont (Theme::font (12.0f));
    // After a failed read just the file name and the error are drawn.
    if (timeline.error.isNotEmpty())
    {
        g.setColour (Theme::red);
        g.drawText (timeline.error, 20, 40, w - 40, 20, juce::Justification::centredLeft, true);
        return;
    }
    g.setColour (Theme::textDim);
    g.drawText (summaryLine(), 20, 40, w - 40, 20, juce::Justification::centredLeft, true);

    // The rows are 34 pixels apart from 72 (72, 106, 140, 174) and must match the bounds in
    // resized(). The last two are blank because the toggles there carry their own text.
    const char* labels[] = { "Frame rate", "Session starts at", "", "" };
    for (int i = 0; i < 4; ++i)
        g.drawText (labels[i], 20, 72 + 34 * i, 150, 28, juce::Justification::centredLeft);

    if (timeline.fpsFromFile)
    {
        auto rate = juce::String (timeline.fps, 3);
        // Strips trailing zeros, then the point: "29.970" becomes "29.97" and "25.000" becomes
        // "25". Requiring a point stops it there, so "30" doesn't turn into "3".
        while (rate.containsChar ('.') && (rate.endsWithChar ('0') || rate.endsWithChar ('.')))
            rate = rate.dropLastCharacters (1);
        g.setColour (Theme::textMuted);
        g.drawText (rate + (timeline.dropFrame ? " fps drop-frame" : " fps") + " (from the " + timeline.format + ")",
                    rateBox.getRight() + 12, rateBox.getY(), 300, rateBox.getHeight(), juce::Justification::centredLeft);
    }

    // Parsed again on each paint, so the hint follows the typing. With the first clip at 3602 s
    // and the field at 3600 s it says 2.00 s; text that isn't a timecode shows no hint.
    const double start = Interchange::parseTimecode (timecodeField.getText(), effectiveRate(), effectiveDropFrame());
    if (start >= 0 && ! timeline.clips.empty())
    {
        const double difference = Interchange::earliestClipStart (timeline) - start;
        g.setColour (difference < 0 ? Theme::red : Theme::textMuted);
        g.drawText (difference < 0 ? juce::String ("The first clips start before the session: their beginnings are cut off")
                                   : "The first clip lands " + juce::String (difference, 2) + " s into the session",
                    timecodeField.getRight() + 12, timecodeField.getY(), 360, timecodeField.getHeight(), juce::Justification::centredLeft);
    }

    g.setColour (Theme::textDim);
    g.drawText ("Media folders (searched with their subfolders; the file's own folder too)",
                20, folderList.getY() - 22, w - 40, 20, juce::Justification::centredLeft);

    const int clips = (int) timeline.clips.size();
    const bool embedded = std::any_of (timeline.clips.begin(), timeline.clips.end(), [] (const auto& c) { return c.hasEmbeddedMedia(); });
    juce::String found = juce::String (foundCount) + " of " + juce::String (clips) + " clips have their media";
    if (foundCount < clips)
        found << " (" << (clips - foundCount) << " missing: add the folder they're in)";
    if (embedded)
        found << " - embedded media is copied out when you import";
    g.setFont (Theme::font (12.0f, true));
    // A timeline with no clips is green too, since 0 of 0 is complete.
    g.setColour (foundCount >= clips ? Theme::green : Theme::accent);
    const int foundY = folderList.getBottom() + 44;
    g.drawText (found, 20, foundY, w - 40, 20, juce::Justification::centredLeft, true);

    g.setFont (Theme::font (11.0f));
    g.setColour (Theme::textDim);
    // The notes get the space down to the button band: at a height of 634, from 416 to 578.
    g.drawFittedText (notesText(), 20, foundY + 24, w - 40, getHeight() - 56 - (foundY + 24), juce::Justification::topLeft, 8);
}

void ImportTimelineComponent::resized()
{
    const int w = getWidth();
    rateBox.setBounds (170, 72, 180, 28);
    timecodeField.setBounds (170, 106, 140, 28);
    startToggle.setBounds (170, 140, w - 190, 28);
    cutsToggle.setBounds (170, 174, w - 190, 28);
    folderList.setBounds (20, 238, w - 158, 110);
    addFolderButton.setBounds (w - 130, 238, 110, 26);
    removeButton.setBounds (w - 130, 270, 110, 26);
    // The bottom 56 pixels belong to the buttons, laid out from the right edge: at 720 wide,
    // Import starts at 590 and Cancel at 492. paint() uses the same 56 to end the notes.
    const int band = getHeight() - 56;
    importButton.setBounds (w - 20 - 110, band + 12, 110, 32);
    cancelButton.setBounds (importButton.getX() - 8 - 90, band + 12, 90, 32);
}

//==============================================================================
ImportTimelineWindow::ImportTimelineWindow (Session& s, const juce::File& timelineFile)
    : juce::DocumentWindow ("Import EDL / AAF / OMF", Theme::bg, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    // The window owns the component from setContentOwned() on; `content` is a plain pointer for
    // access and must not be deleted. Passing `true` there sizes the window to the component.
    content = new ImportTimelineComponent (s, timelineFile);
    content->onClose = [this] { setVisible (false); };
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
}

void ImportTimelineWindow::closeButtonPressed()
{
    // Hides and doesn't delete, so the component and its choices live on until the window's owner
    // lets go of it.
    setVisible (false);
}
