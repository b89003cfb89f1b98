/*
 * Builds the "Save as" dialog: it turns a name, a folder, a mode and a media choice into a target
 * project file and save options, and passes both to the owner's save callback. Edits and tile
 * clicks run through refresh(), which lays out and repaints; the target path and the media summary
 * are worked out again from the fields whenever they are needed. A save goes from startSave(),
 * which may ask about replacing a file, to saveBody(), which may first copy media on a background
 * job, and ends in finishSave(). The question, the folder chooser and the copy job answer later,
 * so they hold weak references to the component. The window is a thin frame that owns the
 * component and reports its close button through the same callback as Cancel.
 */
#include "ui/main/SaveAsWindow.h"

#include "session/Session.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
    const juce::Colour fieldBackground { 0xff141417 }, idleOutline { 0xff222228 }, selectedFace { 0xff2a2416 };

    // Shared by both rows of tiles. Only the mode rows use the button text, so the media rows
    // leave it empty.
    struct ModeText { const char* title; const char* subtitle; const char* button; };
    // Indexed by the mode number, both for the tiles and for the Save button's text, so the order
    // of the rows must follow the mode values.
    const ModeText modeTexts[] = {
        { "Project", "You go on working in the new one", "Save" },
        { "A copy", "Saved aside, you stay in this one", "Save copy" },
        { "Template", "File > Templates", "Save template" },
    };
    // Indexed by mediaChoice: 0 leaves the media where it is, 1 makes a folder for the project and
    // copies the media into it.
    const ModeText mediaTexts[] = {
        { "Project file only", "Every file stays where it is", "" },
        { "Project folder", "A new folder named after the project, with copies of every file it uses", "" },
    };

    juce::File templatesFolder()
    {
        return settings::folders::remembered ("templates", SaveAsComponent::projectsFolder().getChildFile ("Templates"));
    }
}

//==============================================================================
class SaveAsComponent::Tile : public juce::Button
{
public:
    Tile (const juce::String& t, const juce::String& s) : juce::Button (t), title (t), subtitle (s)
    {
        setTooltip (s);
    }

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto on = getToggleState();
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        // The selected face wins over hover, so a selected tile doesn't react to the mouse until
        // it is pressed, when either face gets brighter.
        auto face = on ? selectedFace : (over ? fieldBackground.brighter (0.06f) : fieldBackground);
        if (down)
            face = face.brighter (0.1f);
        g.setColour (face);
        g.fillRoundedRectangle (r, 9.0f);
        g.setColour (on ? Theme::focus : (over ? Theme::outline.brighter (0.3f) : idleOutline));
        g.drawRoundedRectangle (r, 9.0f, 1.0f);
        // Centres the two text lines as one block 32 high: the subtitle starts 17 below the title
        // and is 15 high. In a tile 56 high, top is 12.
        const int top = (getHeight() - 32) / 2;
        g.setFont (Theme::font (12.0f, true));
        g.setColour (on ? Theme::accent : Theme::text);
        g.drawText (title, 12, top, getWidth() - 24, 16, juce::Justification::centredLeft, true);
        g.setFont (Theme::font (11.0f));
        g.setColour (on ? Theme::accentMid : Theme::textMuted);
        g.drawText (subtitle, 12, top + 17, getWidth() - 24, 15, juce::Justification::centredLeft, true);
    }

    juce::String title, subtitle;
};

// A rounded button for one recent folder. It shows only the folder's own name; the full path is in
// the tooltip and in the field that a click copies to the folder box.
class SaveAsComponent::Chip : public juce::Button
{
public:
    explicit Chip (const juce::File& folder) : juce::Button (folder.getFileName()), path (folder.getFullPathName())
    {
        setTooltip (path);
    }

    void paintButton (juce::Graphics& g, bool over, bool) override
    {
        const auto on = getToggleState();
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (on ? selectedFace : (over ? fieldBackground.brighter (0.06f) : fieldBackground));
        g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
        g.setColour (on ? Theme::focus : idleOutline);
        g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.0f);
        g.setFont (Theme::font (11.0f));
        g.setColour (on ? Theme::accent : Theme::textDim);
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
    }

    // The full path as juce::File spells it; refresh() compares it with the typed folder to decide
    // whether the chip is lit.
    juce::String path;
};

/** The copies of one save, on the job's thread behind a progress window. It
    deletes itself when it is done and then hands the outcome back. */
class SaveAsComponent::CopyJob : public juce::ThreadWithProgressWindow
{
public:
    // The total is raised to at least 1, so that a set of empty files doesn't divide by zero in
    // the progress sum. The 10000 is how many milliseconds the thread gets to stop by itself after
    // a cancel.
    CopyJob (std::vector<std::pair<juce::File, juce::File>> c, juce::int64 total, CopyFunction copy,
             std::function<void (bool ok, const juce::String& message)> done)
        : juce::ThreadWithProgressWindow ("Copying the files into the project folder", true, true, 10000, "Cancel"),
          copies (std::move (c)), totalBytes (std::max<juce::int64> (1, total)), copyFile (std::move (copy)), onDone (std::move (done))
    {
    }

    // Runs on the job's own thread, so it touches only the job's members and leaves the outcome in
    // error and copied for threadComplete(). Copying ends at the first file that fails.
    void run() override
    {
        juce::int64 sofar = 0;
        const int n = (int) copies.size();
        for (int k = 0; k < n; ++k)
        {
            if (threadShouldExit())
                return;
            const auto& [source, destination] = copies[(size_t) k];
            setStatusMessage (juce::String (k + 1) + " of " + juce::String (n) + ":  "
                              + destination.getParentDirectory().getFileName() + "\\" + destination.getFileName()
                              + "  (" + MediaCopy::sizeText (source.getSize()) + ")");
            destination.getParentDirectory().createDirectory();
            // The callback takes the bytes since its previous call, not a running total, as they
            // are added up across all the files. Its return value turns false once a cancel is
            // asked for.
            const auto result = copyFile (source, destination, [this, &sofar] (juce::int64 bytes)
            {
                sofar += bytes;
                setProgress ((double) sofar / (double) totalBytes);
                return ! threadShouldExit();
            });
            // Tested before the result, so that whatever the interrupted copy returned isn't kept
            // as an error.
            if (threadShouldExit())
                return;
            if (result.isNotEmpty())
            {
                error = result;
                return;
            }
            copied.add (destination);
        }
        setProgress (1.0);
    }

    // JUCE calls this on the message thread, once the thread has ended, so the cleanup doesn't
    // race with run() and the callback may touch the component.
    void threadComplete (bool userPressedCancel) override
    {
        if (userPressedCancel || error.isNotEmpty())
        {
            // Files go first, since a folder counts as empty only when they are gone.
            for (const auto& f : copied)
                f.deleteFile();
            // Climbs from each destination folder and removes folders until one still holds
            // something. With Song\Audio and Song\Samples both emptied, the first pass removes
            // Audio and stops at Song, which still holds Samples; the second removes Samples and
            // then Song, if nothing else is in it.
            for (const auto& [source, destination] : copies)
                for (auto dir = destination.getParentDirectory();
                     dir.isDirectory() && dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
                     dir = dir.getParentDirectory())
                    dir.deleteFile();
        }
        const auto message = userPressedCancel ? juce::String ("Cancelled: the project was not saved.") : error;
        const bool ok = ! userPressedCancel && error.isEmpty();
        // The callback, the message and the flag are locals by now, because the members are gone
        // after "delete this". The job is deleted first, so its progress window no longer exists
        // when the outcome is handled.
        auto done = std::move (onDone);
        delete this;
        done (ok, message);
    }

private:
    std::vector<std::pair<juce::File, juce::File>> copies;
    juce::int64 totalBytes;
    // Destinations whose copy returned no error, in order; the list that threadComplete() deletes
    // from.
    juce::Array<juce::File> copied;
    juce::String error;
    CopyFunction copyFile;
    std::function<void (bool, const juce::String&)> onDone;
};

//==============================================================================
juce::File SaveAsComponent::projectsFolder()
{
    return settings::folders::projects();
}

// Adds one to the number at the end of the name and keeps its leading zeros; a name without one
// gets " v2". So "Song v3" gives "Song v4", "Mix 009" gives "Mix 010", "Take 99" gives "Take 100"
// and "Song" gives "Song v2". Spaces at the end are dropped first, otherwise they would hide the
// digits.
juce::String SaveAsComponent::nextVersionName (const juce::String& name)
{
    const auto trimmed = name.trimEnd();
    int start = trimmed.length();
    while (start > 0 && juce::CharacterFunctions::isDigit (trimmed[start - 1]))
        --start;
    if (start == trimmed.length())
        return trimmed + " v2";
    const auto digits = trimmed.substring (start);
    const auto next = juce::String (digits.getLargeIntValue() + 1);
    // Padding only ever lengthens the number, so one that gains a digit, as 99 does, is kept
    // whole.
    return trimmed.substring (0, start) + next.paddedLeft ('0', digits.length());
}

juce::File SaveAsComponent::projectFileFor (const juce::File& folder, const juce::String& name, bool ownFolder)
{
    auto legal = juce::File::createLegalFileName (name.trim());
    if (legal.isEmpty())
        legal = "Untitled";
    return (ownFolder ? folder.getChildFile (legal) : folder).getChildFile (legal + ".tlv");
}

SaveAsComponent::SaveAsComponent (Session& s, SaveFunction save, ClosedFunction closed, int startMode)
    : session (s), onSave (std::move (save)), onClosed (std::move (closed))
{
    for (auto* field : { &nameField, &folderField })
    {
        field->setColour (juce::TextEditor::backgroundColourId, fieldBackground);
        field->setColour (juce::TextEditor::outlineColourId, Theme::outline);
        field->setColour (juce::TextEditor::focusedOutlineColourId, Theme::focus);
        field->setColour (juce::TextEditor::textColourId, Theme::text);
        field->setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha (0.35f));
        field->onTextChange = [this] { refresh(); };
        field->onReturnKey = [this] { startSave(); };
        field->onEscapeKey = [this] { if (onClosed) onClosed (false); };
        addAndMakeVisible (field);
    }
    nameField.setFont (Theme::font (14.0f, true));
    nameField.setIndents (12, 11);
    nameField.setTitle ("Project name");
    folderField.setFont (Theme::font (12.0f));
    folderField.setIndents (12, 10);
    folderField.setTitle ("Folder");

    nextVersion.setTooltip ("Count the version up: v3 -> v4");
    nextVersion.onClick = [this] { nameField.setText (nextVersionName (nameField.getText()), juce::sendNotification); };
    browse.onClick = [this]
    {
        // The chooser is a member because it has to outlive this click: destroying a
        // juce::FileChooser closes its dialog.
        chooser = std::make_unique<juce::FileChooser> ("Save in", juce::File (folderField.getText().trim()));
        juce::WeakReference<SaveAsComponent> weak (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [weak] (const juce::FileChooser& fc)
                              {
                                  // A cancelled dialog gives an empty File, which is not a
                                  // directory, so the field keeps its text.
                                  if (auto* c = weak.get(); c != nullptr && fc.getResult().isDirectory())
                                      c->folderField.setText (fc.getResult().getFullPathName(), juce::sendNotification);
                              });
    };
    cancel.onClick = [this] { if (onClosed) onClosed (false); };
    saveButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    saveButton.setColour (juce::TextButton::textColourOffId, Theme::bg);
    saveButton.onClick = [this] { startSave(); };
    for (auto* b : { &nextVersion, &browse, &cancel, &saveButton })
        addAndMakeVisible (b);

    for (int i = 0; i < 3; ++i)
    {
        auto* t = modeTiles.add (new Tile (modeTexts[i].title, modeTexts[i].subtitle));
        t->onClick = [this, i] { setMode (i); };
        addAndMakeVisible (t);
    }
    for (int i = 0; i < 2; ++i)
    {
        auto* t = mediaTiles.add (new Tile (mediaTexts[i].title, mediaTexts[i].subtitle));
        t->onClick = [this, i] { setMediaChoice (i); };
        addAndMakeVisible (t);
    }

    juce::WeakReference<SaveAsComponent> self (this);
    // The default question; being a member, it can be exchanged for another. Only result 1, the
    // "Replace" button, counts as yes, so closing the box in another way leaves the existing file
    // alone.
    askReplace = [self] (const juce::String& message, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Save as")
                                          .withMessage (message)
                                          .withButton ("Replace")
                                          .withButton ("Cancel")
                                          .withAssociatedComponent (self.get()),
                                      [answer] (int result) { answer (result == 1); });
    };

    // The fields are filled before setMode() runs below, since starting as a template puts the
    // folder text aside for the return to another mode. No notification is sent, as setMode() and
    // setMediaChoice() refresh anyway.
    const auto& file = session.getProjectFile();
    nameField.setText (file != juce::File() ? file.getFileNameWithoutExtension() : juce::String ("Untitled"), juce::dontSendNotification);
    folderField.setText ((file != juce::File() ? file.getParentDirectory() : projectsFolder()).getFullPathName(), juce::dontSendNotification);

    // The paths are kept in one setting, newest first, separated by "|", which a Windows path
    // can't contain.
    recentFolders = juce::StringArray::fromTokens (settings::getString ("save.recent", {}), "|", "");
    recentFolders.removeEmptyStrings();
    for (const auto& path : recentFolders)
    {
        if (chips.size() >= 4)
            break;
        // A folder that is gone, such as one on an unplugged drive, gets no chip and doesn't count
        // towards the four, but stays in recentFolders and so is written back by the next save.
        if (! juce::File::isAbsolutePath (path) || ! juce::File (path).isDirectory())
            continue;
        auto* chip = chips.add (new Chip (juce::File (path)));
        chip->onClick = [this, chip] { folderField.setText (chip->path, juce::sendNotification); };
        addAndMakeVisible (chip);
    }

    setMode (juce::jlimit (0, 2, startMode));
    setMediaChoice (settings::getInt ("save.copyMedia", 0));
    // The extra 32 pixels are the row of chips in resized(): a gap of 8 and a height of 24. Set
    // last, when it is known whether there are chips.
    setSize (760, chips.isEmpty() ? 498 : 530);
}

// Defined here, where Tile and Chip are complete types, because the arrays that own them must be
// able to delete them.
SaveAsComponent::~SaveAsComponent() = default;

void SaveAsComponent::setName (const juce::String& n)    { nameField.setText (n, juce::sendNotification); }

// Switches the mode and, with it, the folder field. Out-of-range values are clamped, as the mode
// indexes modeTexts.
void SaveAsComponent::setMode (int newMode)
{
    newMode = juce::jlimit (0, 2, newMode);
    // Only a real change into template mode stores the folder; a second click on the Template tile
    // would otherwise overwrite it with the templates folder. Both tests need the old mode, so it
    // is assigned after them.
    if (newMode == templateMode && mode != templateMode)
    {
        folderBeforeTemplate = folderField.getText();
        folderField.setText (templatesFolder().getFullPathName(), juce::dontSendNotification);
    }
    else if (newMode != templateMode && mode == templateMode && folderBeforeTemplate.isNotEmpty())
    {
        // Brings back the folder from before the template, so a folder typed while in template
        // mode is dropped here.
        folderField.setText (folderBeforeTemplate, juce::dontSendNotification);
    }
    mode = newMode;
    for (int i = 0; i < modeTiles.size(); ++i)
        modeTiles[i]->setToggleState (i == mode, juce::dontSendNotification);
    saveButton.setButtonText (modeTexts[mode].button);
    refresh();
}

void SaveAsComponent::setMediaChoice (int choice)
{
    mediaChoice = juce::jlimit (0, 1, choice);
    for (int i = 0; i < mediaTiles.size(); ++i)
        mediaTiles[i]->setToggleState (i == mediaChoice, juce::dontSendNotification);
    refresh();
}

// Run after every change of a field or tile. Summary and target path need no update of their own,
// since paint() works them out afresh.
void SaveAsComponent::refresh()
{
    const auto folderText = folderField.getText().trim();
    // The typed text goes through juce::File before the comparison, so that a separator at the end
    // still matches the chip. The absolute-path test comes first because juce::File expects a full
    // path.
    for (auto* chip : chips)
        chip->setToggleState (juce::File::isAbsolutePath (folderText) && juce::File (folderText).getFullPathName() == chip->path,
                              juce::dontSendNotification);
    for (auto* t : mediaTiles)
        t->setVisible (mode != templateMode);
    // An error or "Cancelled" message goes away with the next change. Code that sets status
    // therefore calls repaint() and not refresh(), which would wipe it at once.
    status = {};
    // Needed although the size is the same: the "Files" label comes and goes with the mode.
    resized();
    repaint();
}

// The one place where the fields become a path, so the footer, the replace question and the save
// agree. A folder that isn't absolute is taken below the projects folder: "Demos" means the Demos
// folder in there. Templates never get a folder of their own.
juce::File SaveAsComponent::targetFile() const
{
    const auto text = folderField.getText().trim();
    const auto base = juce::File::isAbsolutePath (text) ? juce::File (text) : projectsFolder().getChildFile (text);
    return projectFileFor (base, nameField.getText(), mode != templateMode && mediaChoice == 1);
}

// Only "Project" mode asks for the new file to be adopted, and only a template leaves the media
// out.
ProjectDocument::SaveOptions SaveAsComponent::buildOptions() const
{
    ProjectDocument::SaveOptions o;
    o.adopt = mode == projectMode;
    o.withoutMedia = mode == templateMode;
    const auto current = session.getProjectFile();
    // With D:\Music\A.tlv open and "Project file only", saving B into D:\Music gives -1 and into
    // E:\Out gives 0; "Project folder" gives 1 in either place. A template or a project that has
    // no file yet gives 0, unless the project asks for its own folder.
    if (mediaChoice == 1 && mode != templateMode)
        o.ownFolder = 1;
    else if (mode == templateMode || current == juce::File() || targetFile().getParentDirectory() != current.getParentDirectory())
        o.ownFolder = 0;
    else
        o.ownFolder = -1;
    return o;
}

// Chooses singular or plural by the total: a video alone gives 1 and "it stays", a video and one
// sample give 2 and "they stay".
juce::String SaveAsComponent::stayText (int audioFiles, int samples, bool video)
{
    return audioFiles + samples + (video ? 1 : 0) == 1 ? "it stays where it is" : "they stay where they are";
}

// Makes the line under the tiles from a fresh copy plan for the current target, for example "4
// audio files, 1 sample, the video", a dot and then what happens to them. It plans only and copies
// nothing, so paint() can call it.
juce::String SaveAsComponent::describeMedia() const
{
    const auto folder = targetFile().getParentDirectory();
    const auto plan = planMediaCopy (session, folder);
    // fileCount includes the samples: 5 files of which 1 is a sample are 4 audio files.
    const int audio = plan.fileCount - plan.sampleCount;
    juce::StringArray parts;
    if (audio > 0)
        parts.add (juce::String (audio) + (audio == 1 ? " audio file" : " audio files"));
    if (plan.sampleCount > 0)
        parts.add (juce::String (plan.sampleCount) + (plan.sampleCount == 1 ? " sample" : " samples"));
    if (plan.hasVideo)
        parts.add ("the video");

    const auto folderName = folder.getFileName() + "\\";
    if (parts.isEmpty())
        return mediaChoice == 1 ? "A new folder " + folderName + " with the project file (no audio or video files to copy)"
                                : juce::String ("No audio or video files in this project");

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    auto line = parts.joinIntoString (", ") + dot;
    if (mediaChoice == 0)
        line << stayText (audio, plan.sampleCount, plan.hasVideo);
    else if (plan.copies.empty())
        line << "already in " << folderName;
    else
    {
        juce::StringArray subs;
        if (audio > 0)
            subs.add ("Audio");
        if (plan.sampleCount > 0)
            subs.add ("Samples");
        if (plan.hasVideo)
            subs.add ("Video");
        line << sizeText (plan.bytesToCopy) << " to copy into " << folderName << " (" << subs.joinIntoString (", ") << ")";
    }
    if (plan.missingCount > 0)
        line << dot << plan.missingCount << " missing";
    return line;
}

//==============================================================================
void SaveAsComponent::startSave()
{
    const auto target = targetFile();
    // The open project's own file is written without a question; any other existing file needs a
    // yes.
    if (target.existsAsFile() && target != session.getProjectFile())
    {
        juce::WeakReference<SaveAsComponent> self (this);
        askReplace (target.getFileName() + " is already in " + target.getParentDirectory().getFullPathName() + ".\nReplace it?",
                    [self] (bool replace)
                    {
                        // The answer may come after the dialog is gone, hence the check.
                        // saveBody() reads the fields again instead of taking the target from
                        // here.
                        if (auto* c = self.get(); c != nullptr && replace)
                            c->saveBody();
                    });
        return;
    }
    saveBody();
}

// Copies the media first when a project folder is wanted and writes the project file only
// afterwards, so a failed or cancelled copy leaves no new project file behind.
void SaveAsComponent::saveBody()
{
    const auto target = targetFile();
    auto options = buildOptions();
    if (mode != templateMode && mediaChoice == 1)
    {
        auto plan = planMediaCopy (session, target.getParentDirectory());
        // Set even if there is nothing to copy, since the plan can hold new paths for files that
        // are already in place.
        options.relocated = plan.relink;
        if (! plan.copies.empty())
        {
            juce::WeakReference<SaveAsComponent> self (this);
            // Target and options are captured by value, so the file written after the copy is the
            // one the copy was planned for. The job is not kept here, as it deletes itself.
            auto* job = new CopyJob (std::move (plan.copies), plan.bytesToCopy, copyFile, [self, target, options] (bool ok, const juce::String& message)
            {
                auto* c = self.get();
                if (c == nullptr)
                    return;
                if (ok)
                {
                    c->finishSave (target, options);
                }
                else
                {
                    c->status = message;
                    c->repaint();
                }
            });
            job->launchThread();
            // The save goes on in the callback; falling through would write the project before its
            // media had arrived.
            return;
        }
    }
    finishSave (target, options);
}

// Calls the owner's save function, where an empty string means success. On an error the dialog
// stays open with the message in the footer, and neither the recent folders nor the media choice
// are stored.
void SaveAsComponent::finishSave (const juce::File& target, const ProjectDocument::SaveOptions& options)
{
    const auto error = onSave ? onSave (target, options) : juce::String ("Nothing to save with");
    if (error.isNotEmpty())
    {
        status = error;
        repaint();
        return;
    }
    if (mode != templateMode)
    {
        const auto folder = target.getParentDirectory().getFullPathName();
        // Removing before inserting moves a known folder to the front instead of listing it twice;
        // the list is then cut to 8, of which at most four become chips.
        recentFolders.removeString (folder);
        recentFolders.insert (0, folder);
        while (recentFolders.size() > 8)
            recentFolders.remove (8);
        settings::set ("save.recent", recentFolders.joinIntoString ("|"));
        settings::set ("save.copyMedia", mediaChoice);
    }
    // Comes last and touches nothing afterwards, because the owner may destroy the dialog in this
    // call.
    if (onClosed)
        onClosed (true);
}

// Return and Escape for when no text field has the focus; the fields have the same two actions of
// their own.
bool SaveAsComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        startSave();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClosed)
            onClosed (false);
        return true;
    }
    return false;
}

//==============================================================================
void SaveAsComponent::resized()
{
    const int W = getWidth();
    header = { 0, 0, W, 44 };
    footer = { 0, getHeight() - 64, W, 64 };
    saveButton.setBounds (W - 20 - 130, footer.getY() + 14, 130, 36);
    cancel.setBounds (saveButton.getX() - 10 - 90, footer.getY() + 14, 90, 36);
    sectionLabels.clear();

    auto body = juce::Rectangle<int> (20, 44 + 18, W - 40, 0);
    int y = body.getY();
    const int x = body.getX(), w = body.getWidth();
    sectionLabels.push_back ({ "Name", { x, y, w, 18 } });
    y += 18;
    nextVersion.setBounds (x + w - 124, y, 124, 38);
    nameField.setBounds (x, y, w - 124 - 8, 38);
    y += 38 + 18;
    sectionLabels.push_back ({ "Save in", { x, y, w, 18 } });
    y += 18;
    browse.setBounds (x + w - 96, y, 96, 34);
    folderField.setBounds (x, y, w - 96 - 8, 34);
    y += 34;
    if (! chips.isEmpty())
    {
        y += 8;
        recentLabel = { x, y, 52, 24 };
        int cx = x + 52;
        for (auto* chip : chips)
        {
            const int cw = std::min ((int) std::ceil (Theme::font (11.0f).getStringWidthFloat (chip->getButtonText())) + 22, 220);
            // A chip that would pass the right edge is hidden. cx moves on regardless, so all the
            // chips after it are hidden too and the row never skips one.
            chip->setVisible (cx + cw <= x + w);
            chip->setBounds (cx, y, cw, 24);
            cx += cw + 6;
        }
        y += 24;
    }
    y += 18;
    sectionLabels.push_back ({ "Save it as", { x, y, w, 18 } });
    y += 18;
    // Two gaps of 6 between three tiles: at a width of 760, w is 720 and each tile 236.
    const int modeW = (w - 12) / 3;
    for (int i = 0; i < modeTiles.size(); ++i)
        modeTiles[i]->setBounds (x + i * (modeW + 6), y, modeW, 56);
    y += 56 + 18;
    if (mode != templateMode)
        sectionLabels.push_back ({ "Files", { x, y, w, 18 } });
    // The label's height is added in template mode too, so that the summary line keeps its place
    // when the mode changes.
    y += 18;
    const int mediaW = (w - 6) / 2;
    for (int i = 0; i < mediaTiles.size(); ++i)
        mediaTiles[i]->setBounds (x + i * (mediaW + 6), y, mediaW, 56);
    y += 56 + 8;
    summaryLine = { x, y, w, 18 };
}

// Draws what has no child component, using the rectangles from resized().
void SaveAsComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::fillPanel (g, header.toFloat());
    Theme::fillPanel (g, footer.toFloat());

    g.setFont (Theme::font (15.0f, true));
    g.setColour (Theme::text);
    g.drawText ("Save as", 16, 0, 70, 44, juce::Justification::centredLeft, true);
    // The header names the open project, not the name being typed.
    const auto& file = session.getProjectFile();
    const auto name = file != juce::File() ? file.getFileNameWithoutExtension() : juce::String ("Untitled");
    const auto nameFont = Theme::font (12.0f);
    const int nameW = std::min ((int) std::ceil (nameFont.getStringWidthFloat (name)) + 4, 360);
    g.setFont (nameFont);
    g.setColour (Theme::textDim);
    g.drawText (name, 16 + 70 + 6, 0, nameW, 44, juce::Justification::centredLeft, true);
    g.setColour (Theme::textMuted);
    g.drawText ("Ctrl+Shift+S", 16 + 70 + 6 + nameW + 12, 0, 120, 44, juce::Justification::centredLeft, true);

    for (const auto& [text, area] : sectionLabels)
        Theme::drawSectionLabel (g, text, area);
    if (! chips.isEmpty())
    {
        g.setFont (Theme::font (12.0f));
        g.setColour (Theme::textMuted);
        g.drawText ("Recent", recentLabel, juce::Justification::centredLeft, true);
    }

    // The media tiles are hidden in this mode, so the note goes into their space: 56, 8 and 18
    // above the summary line is where the "Files" label would start.
    if (mode == templateMode)
    {
        g.setFont (Theme::font (11.5f));
        g.setColour (Theme::textMuted);
        g.drawFittedText ("A template keeps the Tracks, Sequences, Mixer, plugins and routing, without the audio and the video. "
                          "You stay in this project.",
                          summaryLine.withY (summaryLine.getY() - 56 - 8 - 18).withHeight (40), juce::Justification::topLeft, 2);
    }
    else
    {
        g.setFont (Theme::font (11.5f));
        g.setColour (Theme::textDim);
        g.drawText (describeMedia(), summaryLine, juce::Justification::centredLeft, true);
    }

    // The 290 keeps the text clear of the buttons: at a width of 760 it ends at 490, and Cancel
    // starts at 510.
    const juce::Rectangle<int> footText (20, footer.getY(), std::max (0, footer.getWidth() - 290), footer.getHeight());
    if (status.isNotEmpty())
    {
        g.setFont (Theme::font (12.0f));
        g.setColour (Theme::accent);
        g.drawFittedText (status, footText, juce::Justification::centredLeft, 2);
    }
    else
    {
        g.setFont (Theme::font (18.0f));
        g.setColour (Theme::textMuted);
        g.drawText (juce::String::fromUTF8 ("\xe2\x86\x92"), footText.withWidth (22), juce::Justification::centredLeft, true);
        g.setFont (Theme::font (12.0f, true));
        g.setColour (Theme::textDim);
        g.drawText (targetFile().getFullPathName(), footText.withTrimmedLeft (24), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
SaveAsWindow::SaveAsWindow (Session& s, SaveAsComponent::SaveFunction save, SaveAsComponent::ClosedFunction closed, int mode)
    : juce::DocumentWindow ("Save as", Theme::bg, juce::DocumentWindow::closeButton), onClosed (closed)
{
    setUsingNativeTitleBar (true);
    // The base list has already copied the callback into onClosed, so the parameter can be moved
    // on; window and component each hold one.
    content = new SaveAsComponent (s, std::move (save), std::move (closed), juce::jlimit (0, 2, mode));
    // The window takes ownership and fits itself to the component's size, so content is just a
    // pointer for access and must not be deleted.
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
}

// Only reports the close as "not saved"; hiding or deleting the window is left to the owner.
void SaveAsWindow::closeButtonPressed()
{
    if (onClosed)
        onClosed (false);
}
