/*
 * Shows the files a project can't find and lets the user search folders, locate single files or
 * carry on without them. The finder holds the rows and does the searching; its onChange leads to
 * update(), which brings the buttons, the texts and the list in line with it. Answers from file
 * choosers arrive later and go through weak references to searchFolders or relinkRow. An automatic
 * search keeps its callback in `finished` until the finder stops, and calls it once. The window
 * only wraps the component and passes on the wish to close.
 */
#include "ui/panels/MissingFilesWindow.h"

#include "session/Session.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"

namespace
{
    constexpr int rowHeight = 46;
}

/** The rows, stacked at full width: a dot, the name and what uses it, where it
    was or where it was found, and "Locate..." on rows still missing. */
class MissingFilesComponent::Rows : public juce::Component
{
public:
    // Button i belongs to finder row i for as long as this component lives. The buttons are made
    // once, here, and refresh() only shows or hides them.
    explicit Rows (MissingFilesComponent& o) : owner (o)
    {
        const auto& list = owner.finder.getRows();
        for (int i = 0; i < (int) list.size(); ++i)
        {
            auto* b = buttons.add (new juce::TextButton ("Locate..."));
            addAndMakeVisible (b);
            b->onClick = [this, i] { locate (i); };
        }
        // The height stays at least 1 with no rows. The width is a first value; the owner's
        // resized() sets the real one.
        setSize (718, juce::jmax (1, (int) list.size() * rowHeight));
    }

    void locate (int row)
    {
        const auto missing = owner.finder.getRows()[(size_t) row].file;
        // "kick.wav" gives the pattern "*.wav"; a name without an extension gives "*", so that the
        // chooser shows every file.
        const auto pattern = missing.getFileExtension().isEmpty() ? juce::String ("*") : "*" + missing.getFileExtension();
        // The answer may come after the component has gone, so it carries a weak reference and a
        // row number instead of `this`.
        juce::WeakReference<MissingFilesComponent> safe (&owner);
        auto use = [safe, row] (juce::File f)
        {
            if (auto* o = safe.get())
                o->relinkRow (row, f);
        };
        if (owner.chooseFile)
            owner.chooseFile ("Where is " + missing.getFileName() + "?", pattern, use);
    }

    /** Only rows still missing offer "Locate...". */
    void refresh()
    {
        const auto& list = owner.finder.getRows();
        for (int i = 0; i < buttons.size() && i < (int) list.size(); ++i)
            buttons[i]->setVisible (list[(size_t) i].isMissing());
        repaint();
    }

    void resized() override
    {
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (getWidth() - 18 - 86, i * rowHeight + (rowHeight - 26) / 2, 86, 26);
    }

    void paint (juce::Graphics& g) override
    {
        const auto& list = owner.finder.getRows();
        for (int i = 0; i < (int) list.size(); ++i)
        {
            const auto& r = list[(size_t) i];
            const auto area = juce::Rectangle<int> (0, i * rowHeight, getWidth(), rowHeight);
            g.setColour (r.isMissing() ? Theme::red : Theme::green);
            g.fillEllipse ((float) area.getX() + 18.0f, (float) area.getCentreY() - 3.5f, 7.0f, 7.0f);

            // The 120 pixels on the right hold the button (86), its margin (18) and a gap of 16.
            // At a width of 718 the text gets 562.
            const int left = 36, textWidth = getWidth() - 120 - left;
            g.setFont (Theme::font (12.5f, true));
            g.setColour (Theme::text);
            const auto name = r.file.getFileName();
            // The name takes the width it needs, up to the whole line, and the label gets what is
            // left. For a very long name that is 0, hence the jmax below.
            const int nameWidth = juce::jmin (textWidth, g.getCurrentFont().getStringWidth (name) + 2);
            g.drawText (name, left, area.getY() + 6, nameWidth, 18, juce::Justification::centredLeft, true);
            g.setFont (Theme::font (11.0f));
            g.setColour (Theme::textDim);
            g.drawText (r.label, left + nameWidth + 10, area.getY() + 6, juce::jmax (0, textWidth - nameWidth - 10), 18,
                        juce::Justification::centredLeft, true);
            if (r.isMissing())
                g.drawText ("Was in " + r.file.getParentDirectory().getFullPathName(), left, area.getY() + 24, textWidth, 16,
                            juce::Justification::centredLeft, true);
            else
            {
                g.setColour (Theme::green.withMultipliedBrightness (0.85f));
                g.drawText ("Found: " + r.found.getFullPathName(), left, area.getY() + 24, textWidth, 16,
                            juce::Justification::centredLeft, true);
            }
            g.setColour (Theme::outline);
            g.fillRect (area.getX(), area.getBottom() - 1, area.getWidth(), 1);
        }
    }

private:
    MissingFilesComponent& owner;
    juce::OwnedArray<juce::TextButton> buttons;
};

MissingFilesComponent::MissingFilesComponent (Session& s, std::function<void()> c)
    : session (s), close (std::move (c)), finder (s)
{
    // Rows reads the finder's list in its constructor, so it can only be made once the finder
    // exists. The viewport is told not to delete it, because `rows` owns it.
    rows = std::make_unique<Rows> (*this);
    viewport.setViewedComponent (rows.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    for (auto* b : { &searchButton, &stopButton, &continueButton })
        addAndMakeVisible (b);

    chooseFile = [this] (const juce::String& title, const juce::String& pattern, std::function<void (juce::File)> use)
    {
        // launchAsync returns at once, so the chooser lives in a member until it answers. A
        // cancelled dialog gives an empty File, which relinkRow and the folder handler both turn
        // down.
        chooser = std::make_unique<juce::FileChooser> (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory), pattern);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [use] (const juce::FileChooser& fc) { use (fc.getResult()); });
    };
    chooseFolder = [this] (std::function<void (juce::File)> use)
    {
        chooser = std::make_unique<juce::FileChooser> ("Search a folder (and all its subfolders) for the missing files",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory));
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [use] (const juce::FileChooser& fc) { use (fc.getResult()); });
    };

    juce::WeakReference<MissingFilesComponent> safe (this);
    searchButton.onClick = [this, safe]
    {
        if (chooseFolder)
            chooseFolder ([safe] (juce::File folder)
            {
                if (auto* me = safe.get(); me != nullptr && folder.isDirectory())
                    me->searchFolders ({ folder }, true);
            });
    };
    stopButton.onClick = [this] { finder.stop(); };
    continueButton.onClick = [this] { if (close) close(); };
    // Runs on each change the finder reports. The callback is moved out of `finished` before it is
    // called, so a later change can't call it a second time.
    finder.onChange = [this]
    {
        update();
        if (! finder.isSearching() && finished)
            std::exchange (finished, nullptr) (finder.countMissing() > 0);
    };

    // The list shows between two rows (92) and seven (322) and scrolls beyond that; five rows make
    // it 230. The 250 is the sum of the fixed bands in resized(): 52 + 54 + 84 + 60.
    const int listHeight = juce::jlimit (92, 322, (int) finder.getRows().size() * rowHeight);
    setSize (720, 250 + listHeight);
    update();
}

MissingFilesComponent::~MissingFilesComponent()
{
    // The finder is declared before the rows and the viewport and so is destroyed after them. A
    // change reported in between would run update() on parts that are already gone.
    finder.onChange = nullptr;
}

// `done` is called in one of two places: from finder.onChange when a running search ends, or at
// the end of this method when there was nothing to search for, nowhere to look, or the search was
// over at once.
void MissingFilesComponent::startAutoSearch (std::function<void (bool)> done)
{
    finished = std::move (done);
    const auto projectFile = session.getProjectFile();
    auto folders = getSearchFolders();
    // The project's own folder goes to the front of the list. A project without a file has no
    // folder to add.
    if (projectFile != juce::File())
        folders.insert (0, projectFile.getParentDirectory());
    if (finder.countMissing() > 0 && ! folders.isEmpty())
    {
        searchFolders (folders);
        if (finder.isSearching())
            return;
    }
    // The search may have ended inside searchFolders and called back already; `finished` is empty
    // then.
    if (finished)
        std::exchange (finished, nullptr) (finder.countMissing() > 0);
}

void MissingFilesComponent::searchFolders (const juce::Array<juce::File>& folders, bool remember)
{
    // Adds to the stored list without dropping or repeating entries. The paths are joined by line
    // breaks because getSearchFolders reads one path from each line.
    if (remember)
    {
        auto kept = getSearchFolders();
        for (const auto& folder : folders)
            if (folder.isDirectory())
                kept.addIfNotAlreadyThere (folder);
        juce::StringArray paths;
        for (const auto& folder : kept)
            paths.add (folder.getFullPathName());
        settings::set ("media.searchFolders", paths.joinIntoString ("\n"));
    }
    finder.search (folders);
    // Brings up the Stop button and the "Searching" line without waiting for the finder's first
    // report.
    update();
}

void MissingFilesComponent::relinkRow (int row, const juce::File& file)
{
    // The file must exist as a file, which also filters out the empty result of a cancelled
    // chooser.
    if (juce::isPositiveAndBelow (row, (int) finder.getRows().size()) && file.existsAsFile())
        finder.locate (row, file);
}

juce::Array<juce::File> MissingFilesComponent::getSearchFolders()
{
    juce::Array<juce::File> folders;
    // Blank lines and relative paths are skipped, since a juce::File needs an absolute path.
    // Folders that don't exist at the moment stay in the list, so an unplugged drive isn't
    // forgotten.
    for (const auto& line : juce::StringArray::fromLines (settings::getString ("media.searchFolders", {})))
        if (const auto path = line.trim(); juce::File::isAbsolutePath (path))
            folders.addIfNotAlreadyThere (juce::File (path));
    return folders;
}

juce::String MissingFilesComponent::getSummary() const
{
    const int n = (int) finder.getRows().size(), m = finder.countMissing(), f = n - m;
    if (n == 0)
        return "All the audio and video files are there.";
    if (m == 0)
        return "All " + juce::String (n) + " found. The project uses them from where they are now.";
    // With 5 rows and 2 missing: "2 of 5 files the project uses aren't where they were (3 found)."
    // The bracket is left out while nothing has been found.
    return juce::String (m) + " of " + juce::String (n) + " files the project uses " + (m == 1 ? "isn't" : "aren't")
         + " where " + (m == 1 ? "it was" : "they were") + (f > 0 ? " (" + juce::String (f) + " found)." : juce::String ("."));
}

// Derives every button state from the finder, so it can be called at any time and as often as
// needed. Searching is offered only while something is missing and no search runs.
void MissingFilesComponent::update()
{
    const int missing = finder.countMissing();
    searchButton.setEnabled (! finder.isSearching() && missing > 0);
    searchButton.setVisible (missing > 0);
    stopButton.setVisible (finder.isSearching());
    continueButton.setButtonText (missing == 0 ? juce::String ("Done") : "Continue with " + juce::String (missing) + " missing");
    resized();
    repaint();
    if (rows != nullptr)
        rows->refresh();
}

void MissingFilesComponent::resized()
{
    auto area = getLocalBounds();
    // The bands are 52 for the header, 54 for the summary, 60 for the footer and 84 for the
    // search. paint() uses the same numbers on its own, so a change here has to be made there too.
    area.removeFromTop (52 + 54);
    auto footer = area.removeFromBottom (60);
    auto search = area.removeFromBottom (84);
    viewport.setBounds (area.reduced (17, 0));
    // Uses the width beside the scroll bar, so the "Locate..." buttons aren't covered by it. The
    // height depends on the number of rows and stays as it is.
    if (rows != nullptr)
        rows->setSize (viewport.getMaximumVisibleWidth(), rows->getHeight());
    searchButton.setBounds (18, search.getY() + 34, 150, 30);
    continueButton.setBounds (footer.getRight() - 18 - 210, footer.getCentreY() - 17, 210, 34);
    stopButton.setBounds (getWidth() - 18 - 80, 52 + 54 - 28, 80, 24);
}

void MissingFilesComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    auto area = getLocalBounds();
    auto header = area.removeFromTop (52);
    g.setColour (Theme::deep);
    g.fillRect (header);
    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText ("Missing files", 18, header.getY(), 120, header.getHeight(), juce::Justification::centredLeft, true);
    g.setFont (Theme::font (12.0f));
    g.setColour (Theme::textDim);
    g.drawText (session.getProjectFile().getFileNameWithoutExtension(), 140, header.getY(), getWidth() - 160, header.getHeight(),
                juce::Justification::centredLeft, true);

    auto summary = area.removeFromTop (54);
    g.setColour (finder.countMissing() == 0 ? Theme::green : Theme::text);
    g.setFont (Theme::font (13.0f));
    g.drawText (getSummary(), 18, summary.getY(), getWidth() - 36, 27, juce::Justification::bottomLeft, true);
    g.setFont (Theme::font (11.0f));
    g.setColour (Theme::textMuted);
    const auto lower = finder.isSearching() ? "Searching " + finder.getSearchedFolder().getFullPathName()
                     : finder.countMissing() > 0 ? juce::String ("Search a folder, or locate a file: found files are used right away.")
                                                 : juce::String();
    // The 90 pixels taken off keep a long folder path clear of the Stop button, which sits on this
    // line at the right.
    g.drawText (lower, 18, summary.getY() + 29, getWidth() - 36 - 90, 18, juce::Justification::centredLeft, true);

    g.setColour (Theme::outline);
    g.drawRect (viewport.getBounds().expanded (1), 1);

    auto footer = getLocalBounds().removeFromBottom (60);
    g.setColour (Theme::deep);
    g.fillRect (footer);
    if (finder.countMissing() > 0)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f));
        g.drawText ("What's still missing stays on Tracks, faded out and silent.", 18, footer.getY(), 400, footer.getHeight(),
                    juce::Justification::centredLeft, true);
        g.setFont (Theme::font (12.0f, true));
        g.setColour (Theme::textDim);
        // Starts 12 pixels into the search band and is 22 high, so it ends at 34, where resized()
        // places the search button.
        g.drawText ("SEARCH", 18, footer.getY() - 84 + 12, 200, 22, juce::Justification::centredLeft, true);
    }
}

MissingFilesWindow::MissingFilesWindow (Session& s, std::function<void()> c)
    : juce::DocumentWindow ("Missing files", Theme::bg, juce::DocumentWindow::closeButton), onClose (std::move (c))
{
    setUsingNativeTitleBar (true);
    // The Continue button and the title bar's close button both end in closeButtonPressed(). The
    // window owns the component through setContentOwned; `content` is only a pointer for
    // getContent().
    content = new MissingFilesComponent (s, [this] { closeButtonPressed(); });
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
}

// callAsync gets its own copy of onClose, so the call still works when it destroys this window and
// the member with it.
void MissingFilesWindow::closeButtonPressed()
{
    // Posted, so that the window goes after the click that closed it has been handled.
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}
