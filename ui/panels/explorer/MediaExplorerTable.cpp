/*
 * Shows the explorer's listing as a sortable table that acts as its own model, and holds the line
 * icons that the sidebar draws too. Rows are plain indices into the listing, so whatever reorders
 * it must restore the selection by file, as sortOrderChanged() does. Selecting a row shows its
 * information and may start it playing, while a double click or Return opens it. The flag
 * `keeping` tells a selection made by the program from one made by the user.
 */
#include "ui/panels/explorer/MediaExplorerViews.h"

#include "platform/DesktopOpener.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

namespace
{
    // Widths are in pixels. The preferred ones add up to 844.
    struct ColumnSpec { int id; const char* title; int width, minimum, maximum; };
    constexpr ColumnSpec columns[] = {
        { explorer::nameColumn,     "Name",     300, 120, 2000 },
        { explorer::sizeColumn,     "Size",      80,  50,  200 },
        { explorer::modifiedColumn, "Modified", 150,  80,  300 },
        { explorer::typeColumn,     "Type",      60,  40,  200 },
        { explorer::lengthColumn,   "Length",   100,  60,  200 },
        { explorer::rateColumn,     "Rate",      70,  50,  200 },
        { explorer::channelsColumn, "Ch",        40,  30,  100 },
        { explorer::bitsColumn,     "Bits",      44,  30,  100 },
    };

    // Gives kilohertz with one decimal unless the rate is a whole number of thousands: 44100
    // becomes "44.1 k" and 48000 becomes "48 k". Zero or less means unknown and leaves the cell
    // blank.
    juce::String rateText (double rate)
    {
        if (rate <= 0.0)
            return {};
        const bool whole = juce::roundToInt (rate) % 1000 == 0;
        return juce::String (rate / 1000.0, whole ? 0 : 1) + " k";
    }
}

namespace ExplorerIcons
{
juce::Path drive()
{
    juce::Path p;
    p.addRoundedRectangle (1.0f, 4.5f, 14.0f, 7.0f, 1.6f);
    p.addEllipse (11.0f, 7.2f, 1.8f, 1.8f);
    p.startNewSubPath (3.5f, 8.1f);
    p.lineTo (8.0f, 8.1f);
    return p;
}

juce::Path computer()
{
    juce::Path p;
    p.addRoundedRectangle (1.0f, 2.0f, 14.0f, 9.0f, 1.4f);
    p.startNewSubPath (8.0f, 11.0f);
    p.lineTo (8.0f, 14.0f);
    p.startNewSubPath (4.5f, 14.0f);
    p.lineTo (11.5f, 14.0f);
    return p;
}

juce::Path waveGlyph()
{
    juce::Path p;
    // Each value is a share of the 6 units that a stroke reaches above and below the middle line
    // at y 8, so 1.0 runs from y 2 to y 14.
    const float heights[] = { 0.3f, 0.7f, 1.0f, 0.55f, 0.85f, 0.4f, 0.2f };
    for (int i = 0; i < 7; ++i)
    {
        const float x = 1.0f + 2.0f * (float) i;
        p.startNewSubPath (x, 8.0f - 6.0f * heights[i]);
        p.lineTo (x, 8.0f + 6.0f * heights[i]);
    }
    return p;
}

void strokeFitted (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> box, float thickness)
{
    // The design space is 16 x 16: scaled as a whole, so every icon keeps its proportions.
    const float scale = juce::jmin (box.getWidth(), box.getHeight()) / 16.0f;
    const auto placed = path.createPathWithRoundedCorners (0.0f);
    g.strokePath (placed, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::scale (scale).translated (box.getCentreX() - 8.0f * scale, box.getCentreY() - 8.0f * scale));
}
} // namespace ExplorerIcons

//==============================================================================
MediaExplorer::Table::Table (MediaExplorer& e) : juce::TableListBox ({}, nullptr), explorer (e)
{
    // Set in the body because this object is its own model; the base class is built first and gets
    // a null model until then.
    setModel (this);
    setRowHeight (24);
    setMultipleSelectionEnabled (false);
    setOutlineThickness (0);
    setColour (juce::ListBox::backgroundColourId, Theme::bg);
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xff222228));
    auto& header = getHeader();
    header.setColour (juce::TableHeaderComponent::textColourId, Theme::textDim);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, Theme::deep);
    header.setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0xff222228));
    header.setColour (juce::TableHeaderComponent::highlightColourId, Theme::accentDark);
    // Columns keep the widths the user gives them, and a view narrower than their sum scrolls
    // sideways instead of squeezing them.
    header.setStretchToFitActive (false);
    for (const auto& c : columns)
        header.addColumn (c.title, c.id, c.width, c.minimum, c.maximum, juce::TableHeaderComponent::defaultFlags);
    // The header reports this later from the message loop, which calls sortOrderChanged() and so
    // passes the order on to the listing.
    header.setSortColumnId (explorer::nameColumn, true);
}

// The list box keeps the count it last read, so updateContent() has to follow any change of the
// listing.
int MediaExplorer::Table::getNumRows()
{
    return explorer.getNumRows();
}

// With nothing selected the row is -1, which fileForRow() has to accept.
juce::File MediaExplorer::Table::getSelectedFile() const
{
    return explorer.fileForRow (getSelectedRow());
}

// selectRow() calls selectedRowsChanged() before it returns, so the flag is still set there and
// stops the playing and the new information. The setter puts the old value back on leaving.
void MediaExplorer::Table::keepSelection (int row)
{
    const juce::ScopedValueSetter<bool> hold (keeping, true);
    selectRow (row, true, true);
}

void MediaExplorer::Table::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // Even rows that are not selected paint nothing and let the list's own background show.
    if (selected)
    {
        g.fillAll (Theme::accentDark);
        g.setColour (Theme::focus);
        g.fillRect (0, height - 1, width, 1);
    }
    else if (row % 2 == 1)
    {
        g.fillAll (juce::Colour (0xff0e0e11));
    }
}

juce::String MediaExplorer::Table::cellText (int row, int column) const
{
    const auto* e = explorer.getListing().getRow (row);
    if (e == nullptr)
        return {};
    const bool drive = e->kind == explorer::Entry::driveKind, folder = e->kind == explorer::Entry::folderKind;
    switch (column)
    {
        case explorer::nameColumn:
            return e->shownName();
        case explorer::sizeColumn:
            // A drive without a size stays blank, and negative free space is shown as 0.
            if (drive)
                return e->size < 1 ? juce::String() : explorer::formatBytes (juce::jmax<juce::int64> (0, e->freeBytes)) + " free of " + explorer::formatBytes (e->size);
            return folder ? juce::String() : explorer::formatBytes (e->size);
        case explorer::modifiedColumn:
            // A time of zero or earlier counts as unknown, so no date from 1970 appears for it.
            return e->modified.toMilliseconds() > 0 ? e->modified.formatted ("%d %b %Y  %H:%M") : juce::String();
        case explorer::typeColumn:
            return drive ? juce::String ("drive") : folder ? juce::String ("folder") : e->type;
        case explorer::lengthColumn:
            return e->isFolder ? juce::String() : explorer::formatDuration (e->lengthSeconds);
        case explorer::rateColumn:
            return rateText (e->sampleRate);
        case explorer::channelsColumn:
            return e->channels < 1 ? juce::String() : juce::String (e->channels);
        case explorer::bitsColumn:
            return e->bits < 1 ? juce::String() : juce::String (e->bits);
        default:
            return {};
    }
}

void MediaExplorer::Table::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    const auto* e = explorer.getListing().getRow (row);
    if (e == nullptr)
        return;
    const auto cell = juce::Rectangle<int> (6, 0, juce::jmax (0, width - 12), height);

    if (column != explorer::nameColumn)
    {
        const bool mono = column != explorer::typeColumn;
        // Alignment goes by the order of the column ids: size and each id from lengthColumn
        // upwards sit on the right. A new text column with a higher id would be right aligned as
        // well.
        const bool right = column == explorer::sizeColumn || column >= explorer::lengthColumn;
        g.setFont (mono ? Theme::monoFont (11.5f) : Theme::font (12.0f));
        g.setColour (selected ? Theme::accentLight : Theme::textDim);
        g.drawText (cellText (row, column), cell, right ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
        return;
    }

    const bool plays = e->kind == explorer::Entry::fileKind && explorer.isPlayingFile (e->file);
    const auto iconBox = juce::Rectangle<float> ((float) cell.getX(), 0.0f, 16.0f, (float) height).withSizeKeepingCentre (14.0f, 14.0f);
    if (e->kind == explorer::Entry::driveKind)
    {
        g.setColour (Theme::accentMid);
        ExplorerIcons::strokeFitted (g, ExplorerIcons::drive(), iconBox, 1.3f);
    }
    else if (e->kind == explorer::Entry::folderKind)
    {
        g.setColour (Theme::accentMid.withAlpha (0.85f));
        auto icon = Icons::folder();
        g.fillPath (icon, icon.getTransformToScaleToFit (iconBox, true));
    }
    else
    {
        g.setColour (plays ? Theme::accent : Theme::textMuted.brighter (0.2f));
        ExplorerIcons::strokeFitted (g, ExplorerIcons::waveGlyph(), iconBox, 1.3f);
    }

    auto text = cell.withTrimmedLeft (16 + 6);
    const auto nameFont = Theme::font (13.0f, selected || plays);
    g.setFont (nameFont);
    g.setColour (selected || plays ? Theme::accent : Theme::text);
    const auto name = e->shownName();
    if (e->subText.isEmpty())
    {
        g.drawText (name, text, juce::Justification::centredLeft, true);
        return;
    }
    // The name takes what it needs and the extra text gets the rest. In a cell 300 px wide, 266 px
    // remain beside the icon; a name of 120 px takes 124, and after the 8 px gap 134 are left. A
    // name that fills the cell leaves no room for the extra text.
    const int nameWidth = juce::jmin (nameFont.getStringWidth (name) + 4, text.getWidth());
    g.drawText (name, text.removeFromLeft (nameWidth), juce::Justification::centredLeft, true);
    text.removeFromLeft (8);
    g.setFont (Theme::font (11.5f));
    g.setColour (Theme::textMuted);
    g.drawText (e->subText, text, juce::Justification::centredLeft, true);
}

void MediaExplorer::Table::selectedRowsChanged (int lastRow)
{
    // deselectAllRows() reports -1, which the range test drops, so clearing the selection neither
    // plays nor changes the information.
    if (keeping || ! juce::isPositiveAndBelow (lastRow, explorer.getNumRows()))
        return;
    explorer.showInfo (lastRow);
    // A file that plays already goes on; one that was loaded and stopped plays
    // again like any other (the keys move the selection back onto it too).
    const auto file = explorer.fileForRow (lastRow);
    if (! explorer.isFolderRow (lastRow) && explorer.isAutoPlay() && ! explorer.isPlayingFile (file))
        explorer.playFile (file);
}

void MediaExplorer::Table::cellClicked (int row, int, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, explorer.getNumRows()))
        return;
    if (e.mods.isPopupMenu())
        return showMenu (row);
    auto& player = explorer.getPlayer();
    const auto file = explorer.fileForRow (row);
    // Clicking the row that is already selected brings no selection change, so the sound is
    // started again from here. A first click has just started it through selectedRowsChanged(),
    // and the 250 ms keep that same click from starting it twice: 3 ms after the start is ignored,
    // 400 ms plays again.
    if (! explorer.isFolderRow (row) && explorer.isAutoPlay() && file == player.getLoadedFile()
        && juce::Time::getMillisecondCounter() - player.getLastStartTime() > 250)
        explorer.playFile (file);
}

void MediaExplorer::Table::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    explorer.openRow (row);
}

void MediaExplorer::Table::returnKeyPressed (int row)
{
    explorer.openRow (row);
}

void MediaExplorer::Table::backgroundClicked (const juce::MouseEvent&)
{
    deselectAllRows();
}

void MediaExplorer::Table::sortOrderChanged (int column, bool forwards)
{
    // Taken before sorting, because afterwards the selected index may belong to another file.
    const auto keep = getSelectedFile();
    explorer.getListing().setSort (column, forwards);
    updateContent();
    // Clears the old index first, so that no wrong row stays selected when the file is not found
    // again.
    deselectAllRows();
    if (const int row = explorer.getListing().rowOf (keep); row >= 0)
        keepSelection (row);
    repaint();
}

juce::String MediaExplorer::Table::getCellTooltip (int row, int)
{
    return explorer.fileForRow (row).getFullPathName();
}

juce::var MediaExplorer::Table::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    // A void value tells the list box not to start a drag. Selection is single, so the first row
    // is the whole set.
    return rows.isEmpty() ? juce::var() : explorer.dragDescriptionForRow (rows[0]);
}

void MediaExplorer::Table::showMenu (int row)
{
    const auto* e = explorer.getListing().getRow (row);
    if (e == nullptr)
        return;
    selectRow (row, false, true);
    // Copied for the callback, as the listing may have changed by the time an entry is chosen.
    const auto file = e->file;
    juce::PopupMenu menu;
    if (e->isFolder)
    {
        menu.addItem (1, "Open");
        menu.addItem (2, "Add to the list on the left", ! explorer.getPlaces().contains (file.getFullPathName()));
    }
    else
    {
        menu.addItem (3, "Play");
        menu.addItem (4, "Put on Tracks at the playhead", explorer.onPutOnTracks != nullptr);
    }
    menu.addSeparator();
    menu.addItem (5, "Show in the file manager");
    menu.addItem (6, "Copy the path");

    // The menu returns at once and answers later, when the explorer may already be deleted; the
    // pointer is then null. Closing the menu without a choice gives 0, which ends in the default
    // case.
    juce::Component::SafePointer<MediaExplorer> safe (&explorer);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe, file] (int result)
    {
        if (safe == nullptr)
            return;
        switch (result)
        {
            case 1: safe->setFolder (file, true); break;
            case 2: safe->addPlace (file); break;
            case 3: safe->playFile (file); break;
            // Tested again because the callback may have been cleared while the menu was open.
            case 4: if (safe->onPutOnTracks) safe->onPutOnTracks (file); break;
            case 5: platform::DesktopOpener::openFile (file.isDirectory() ? file : file.getParentDirectory()); break;
            case 6: juce::SystemClipboard::copyTextToClipboard (file.getFullPathName()); break;
            default: break;
        }
    });
}
