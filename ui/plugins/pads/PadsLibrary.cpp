/*
 * Lets the user browse a sound folder, hear its files and put them on pads. The list is filled in
 * stages: roots and rootIndex pick a folder, scan sorts its sounds into categories with a chip for
 * each, setCategory picks one, and applySearch filters that one into shownFiles. The list's rows
 * are indexes into shownFiles, so clicks, drags and painting read from there. A change of folder
 * has to go through scan again, and the chosen index is kept in the settings.
 */
#include "ui/plugins/pads/PadsEditor.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
const juce::Colour accent { 0xffe8b84a }, textColour { 0xffe6e6ea }, mutedText { 0xff6e6e7c }, chipFace { 0xff2a2416 },
                   well { 0xff08080a };

juce::Colour mutedLabel()       { return mutedText.brighter (0.25f); }

void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
}

juce::StringArray rootsNow()
{
    juce::StringArray paths;
    for (auto& f : TolvaPadsPlugin::getLibraryFolders())
        paths.add (f.getFullPathName());
    return paths;
}

// The cap applies to each direct sub folder and is reached before sorting, so which files of a
// larger folder are kept depends on the order in which the iterator gives them.
constexpr int mostPerSubFolder = 20000;
} // namespace

PadsEditor::Library::Library (PadsEditor& e) : editor (e)
{
    rootButton.setTooltip ("Your sound folder (click for others, or to add one)");
    rootButton.onClick = [this] { showRootMenu(); };
    addAndMakeVisible (rootButton);

    searchBox.setTextToShowWhenEmpty ("Search sounds", mutedText);
    searchBox.setFont (Theme::font (12.5f));
    searchBox.onTextChange = [this] { applySearch(); };
    addAndMakeVisible (searchBox);

    list.setModel (this);
    list.setRowHeight (24);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    // The order matters: the stored index is clamped against roots, and scan reads both. A stored
    // 5 with three roots becomes 2; with no roots, max keeps the upper limit at 0 instead of -1.
    roots = rootsNow();
    const int stored = settings::appSettings != nullptr ? settings::getInt ("sampler.libraryIndex", 0) : 0;
    rootIndex = stored < 0 ? 0 : juce::jlimit (0, std::max (0, roots.size() - 1), stored);
    scan();
}

// Gives an empty file when there are no roots, which scan and paint take to mean that no folder is
// chosen.
juce::File PadsEditor::Library::getCurrentFolder() const
{
    return rootIndex >= 0 && rootIndex < roots.size() ? juce::File (roots[rootIndex]) : juce::File();
}

juce::StringArray PadsEditor::Library::getCategoryNames() const
{
    juce::StringArray names;
    for (auto& c : categories)
        names.add (c.name);
    return names;
}

void PadsEditor::Library::scan()
{
    // The chips' click handlers hold indexes into categories, so both are emptied and rebuilt
    // together.
    categoryChips.clear();
    categories.clear();

    const auto f = getCurrentFolder();
    rootButton.setButtonText (f.getFullPathName().isNotEmpty() ? TolvaPadsPlugin::normaliseKitName (f) : juce::String ("Choose your sound folder"));
    rootButton.lit = f.getFullPathName().isEmpty();

    if (f.isDirectory())
    {
        juce::StringArray all;
        std::vector<Category> found;

        auto subFolders = f.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
        sortByPath (subFolders);
        for (auto& sub : subFolders)
        {
            juce::Array<juce::File> kept;
            // Links aren't followed below this level, so a link back to a parent folder can't make
            // the walk go round in circles.
            for (const auto& entry : juce::RangedDirectoryIterator (sub, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            {
                if (TolvaPadsPlugin::isSoundFile (entry.getFile()))
                    kept.add (entry.getFile());
                if (kept.size() >= mostPerSubFolder)
                    break;
            }
            if (kept.isEmpty())
                continue;
            sortByPath (kept);
            Category c { sub.getFileName(), {} };
            for (auto& k : kept)
                c.files.add (k.getFullPathName());
            all.addArray (c.files);
            found.push_back (std::move (c));
        }

        auto loose = f.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
        sortByPath (loose);
        // Sounds lying directly in the chosen folder get a category of their own, placed last.
        Category own { TolvaPadsPlugin::normaliseKitName (f), {} };
        for (auto& l : loose)
            if (TolvaPadsPlugin::isSoundFile (l))
                own.files.add (l.getFullPathName());
        if (! own.files.isEmpty())
        {
            all.addArray (own.files);
            found.push_back (std::move (own));
        }

        // "All" must stay at index 0, because paintListBoxItem shows the folder name just for
        // category 0. With 3 sounds in Kicks, 2 in Snares and 1 loose, it lists 6, in category
        // order.
        categories.push_back ({ "All", all });
        for (auto& c : found)
            categories.push_back (std::move (c));
    }

    for (int i = 0; i < (int) categories.size(); ++i)
    {
        auto* chip = categoryChips.add (new Chip (categories[(size_t) i].name));
        chip->setTooltip (juce::String (categories[(size_t) i].files.size()) + " sounds");
        chip->onClick = [this, i] { setCategory (i); };
        addAndMakeVisible (chip);
    }

    // The earlier choice is kept by index, not by name, and clamped: index 5 with three categories
    // becomes 2. This call also runs the search, which refills the list.
    setCategory (juce::jlimit (0, std::max (0, (int) categories.size() - 1), category));
    // The new chips have no bounds yet, and their rows decide where the search box starts.
    resized();
    repaint();
}

void PadsEditor::Library::setCategory (int i)
{
    category = i;
    for (int k = 0; k < categoryChips.size(); ++k)
        categoryChips[k]->setToggleState (k == i, juce::dontSendNotification);
    applySearch();
}

// Shows a file when its name contains each typed word, in any order and ignoring case: "kick 90"
// finds 90s_Kick.wav. The extension is searched too, but the folder isn't. With no categories the
// list ends up empty.
void PadsEditor::Library::applySearch()
{
    shownFiles.clear();
    const auto words = juce::StringArray::fromTokens (searchBox.getText().toLowerCase(), " ", "");

    if (category < (int) categories.size())
        for (auto& path : categories[(size_t) category].files)
        {
            const auto name = juce::File (path).getFileName().toLowerCase();
            bool all = true;
            for (auto& w : words)
                all = all && name.contains (w);
            if (all)
                shownFiles.add (path);
        }

    list.updateContent();
    // Row numbers now stand for other files, so an old selection would point at the wrong sound.
    list.deselectAllRows();
    list.repaint();
}

void PadsEditor::Library::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row >= shownFiles.size())
        return;
    const juce::File f (shownFiles[row]);

    if (selected)
    {
        g.setColour (chipFace);
        g.fillRoundedRectangle (2.0f, 1.0f, (float) width - 4.0f, (float) height - 2.0f, 5.0f);
    }

    g.setFont (Theme::font (12.5f));
    g.setColour (selected ? accent : textColour);
    g.drawText (f.getFileNameWithoutExtension(), 10, 0, width - 80, height, juce::Justification::centredLeft, true);

    if (category == 0)
    {
        g.setFont (Theme::font (10.0f));
        g.setColour (mutedText);
        g.drawText (f.getParentDirectory().getFileName(), width - 76, 0, 68, height, juce::Justification::centredRight, true);
    }
}

void PadsEditor::Library::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < shownFiles.size())
        editor.plugin.preview (juce::File (shownFiles[row]));
}

void PadsEditor::Library::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    assignToSelectedPad (row);
}

void PadsEditor::Library::assignToSelectedPad (int row)
{
    if (row >= 0 && row < shownFiles.size())
    {
        editor.plugin.setPadFile (editor.selectedPad, juce::File (shownFiles[row]));
        // The first click of a double-click has already started the preview, so it is stopped once
        // the pad has been given the file.
        editor.plugin.stopPreview();
    }
}

// Takes the first selected row and puts its full path behind a prefix. An empty var tells the
// ListBox not to start a drag.
juce::var PadsEditor::Library::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.size() > 0 && rows[0] < shownFiles.size())
        return "tolva-file:" + shownFiles[rows[0]];
    return {};
}

void PadsEditor::Library::showRootMenu()
{
    juce::PopupMenu menu;
    // Numbers start at 1 because a dismissed menu gives 0, which rootMenuChosen ignores.
    for (int i = 0; i < roots.size(); ++i)
        menu.addItem (i + 1, TolvaPadsPlugin::normaliseKitName (juce::File (roots[i])) + "   (" + roots[i] + ")", true, i == rootIndex);
    menu.addSeparator();
    menu.addItem (1000, "Add a folder...");

    const auto current = getCurrentFolder();
    if (current.getFullPathName().isNotEmpty() && current != TolvaPadsPlugin::getLibraryFolder()
        && current != TolvaPadsPlugin::getBuiltInKitFolder())
        menu.addItem (1001, "Remove this folder from the list");

    juce::Component::SafePointer<Library> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rootButton), [safe] (int result)
    {
        if (safe != nullptr)
            safe->rootMenuChosen (result);
    });
}

void PadsEditor::Library::rootMenuChosen (int result)
{
    if (result <= 0)
        return;

    if (result <= roots.size())
    {
        rootIndex = result - 1;
        settings::set ("sampler.libraryIndex", rootIndex);
        scan();
    }
    else if (result == 1000)
    {
        chooser = std::make_unique<juce::FileChooser> ("Add a sound folder to the Sampler's library", getCurrentFolder(), "", true);
        juce::Component::SafePointer<Library> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& fc)
                              {
                                  if (safe != nullptr)
                                      safe->folderChosen (fc.getResult());
                              });
    }
    else if (result == 1001)
    {
        // The current folder has to be read before roots and rootIndex are replaced, since
        // getCurrentFolder works from both. The setting holds one path per line.
        auto lines = juce::StringArray::fromLines (settings::getString ("sampler.folders", {}));
        lines.removeString (getCurrentFolder().getFullPathName());
        settings::set ("sampler.folders", lines.joinIntoString ("\n"));
        roots = rootsNow();
        rootIndex = 0;
        settings::set ("sampler.libraryIndex", 0);
        scan();
    }
}

void PadsEditor::Library::folderChosen (const juce::File& r)
{
    // A cancelled chooser gives an empty file, which isn't a directory, so nothing is stored.
    if (! r.isDirectory())
        return;

    auto lines = juce::StringArray::fromLines (settings::getString ("sampler.folders", {}));
    // Runs backwards so that removing a line doesn't shift the ones still to be checked.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);
    if (! lines.contains (r.getFullPathName()))
        lines.add (r.getFullPathName());
    settings::set ("sampler.folders", lines.joinIntoString ("\n"));

    if (TolvaPadsPlugin::getLibraryFolder() == juce::File())
        settings::set ("sampler.library", r.getFullPathName());

    // The roots are read again after the settings are written, and the new folder is then looked
    // up by path, since it need not be the last one. If it isn't found, the first root is shown.
    roots = rootsNow();
    rootIndex = 0;
    for (int i = 0; i < roots.size(); ++i)
        if (juce::File (roots[i]) == r)
            rootIndex = i;
    settings::set ("sampler.libraryIndex", rootIndex);
    scan();
}

void PadsEditor::Library::resized()
{
    auto r = getLocalBounds().reduced (12);
    const int L = r.getX(), w = r.getWidth();
    r.removeFromTop (18);
    rootButton.setBounds (r.removeFromTop (30));
    r.removeFromTop (10);

    // Lays the chips out from left to right and starts a new row when one doesn't fit. With 200
    // pixels and chips 90, 90 and 60 wide, the third would run from 192 to 252, so it moves to the
    // next row, 32 pixels down. The width is capped at the full row, so a long name still gets a
    // row.
    int x = L, y = r.getY();
    int lastRowTop = -1;
    for (int i = 0; i < categoryChips.size(); ++i)
    {
        auto* chip = categoryChips[i];
        const int width = std::min (w, std::max (40, (int) std::ceil (Theme::font (12.0f, true).getStringWidthFloat (chip->getButtonText())) + 22));
        if (x + width > L + w && x > L)
        {
            x = L;
            y += 32;
        }
        chip->setBounds (x, y, width, 26);
        lastRowTop = y;
        x += width + 6;
    }

    // The 36 is the chip height of 26 plus a gap of 10. With no chips, lastRowTop is still -1 and
    // the search box moves up into their place.
    const int searchTop = lastRowTop >= 0 ? lastRowTop + 36 : r.getY();
    r.setTop (searchTop);
    searchBox.setBounds (r.removeFromTop (28));
    r.removeFromTop (8);
    hintArea = r.removeFromBottom (30);
    list.setBounds (r);
}

void PadsEditor::Library::paint (juce::Graphics& g)
{
    Theme::fillCard (g, getLocalBounds().toFloat(), 10.0f, false);
    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (mutedLabel());
    g.drawText (juce::String ("Library").toUpperCase(), 12, 12, getWidth() - 24, 14, juce::Justification::centredLeft, true);

    // The list has a transparent background, so this well, painted behind it, shows through, as
    // does the message for when no folder is chosen.
    Theme::fillGlossy (g, list.getBounds().expanded (2).toFloat(), 7.0f, well);

    g.setFont (Theme::font (11.0f));
    g.setColour (mutedText);
    if (getCurrentFolder().getFullPathName().isEmpty())
        g.drawFittedText ("Choose the folder your sounds are in: its folders become the categories.",
                          list.getBounds().reduced (12), juce::Justification::centred, 4);
    else
        g.drawFittedText ("Click to hear it" + juce::String::fromUTF8 (" \xc2\xb7 ") + "drag it onto a pad"
                              + juce::String::fromUTF8 (" \xc2\xb7 ") + "double-click: the selected pad",
                          hintArea, juce::Justification::centred, 2);
}
