/*
 * Builds and draws the explorer's sidebar as one flat list of rows: the computer, the user's
 * folders, a row that adds one, and the mounted drives, with headings between them. rebuild()
 * fills the list, and painting, hit testing and clicks all work on its indices, with rowBounds()
 * deciding where a row lies. The mouse handlers turn a point into an index through rowAt(), and
 * clickRow() passes the action on to the explorer. The rows are copies, so changed places or disks
 * show up only after another rebuild().
 */
#include "ui/panels/explorer/MediaExplorerViews.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

MediaExplorer::Places::Places (MediaExplorer& e) : explorer (e)
{
    rebuild();
}

void MediaExplorer::Places::rebuild()
{
    items.clear();
    items.push_back ({ Item::computer, "My Computer", {}, -1, {} });
    items.push_back ({ Item::heading, "YOUR FOLDERS", {}, -1, {} });
    const auto& places = explorer.getPlaces();
    for (int i = 0; i < places.size(); ++i)
    {
        const juce::File f (places[i]);
        // A root such as "/" has no file name, so its full path becomes the label. The index i
        // goes along for showMenuForPlace(); rows that are not places carry -1.
        items.push_back ({ Item::place, f.getFileName().isNotEmpty() ? f.getFileName() : f.getFullPathName(), f, i, {} });
    }
    items.push_back ({ Item::addFolder, "Add folder...", {}, -1, {} });
    items.push_back ({ Item::heading, "DISK DRIVES", {}, -1, {} });
    // The kernel's mount table is read as text and parsed into drives. A drive without a size gets
    // no detail text, and a negative free count shows as 0.
    for (const auto& d : explorer::listDrives (juce::File ("/proc/self/mounts").loadFileAsString()))
        items.push_back ({ Item::drive, d.label, d.file, -1,
                           d.size > 0 ? explorer::formatBytes (juce::jmax<juce::int64> (0, d.freeBytes)) + " free" : juce::String() });
    // The old index may now mean another row or lie past the end, so the hover is dropped until
    // the mouse moves again.
    hovered = -1;
    repaint();
}

// Adds up the heights of the rows above, as headings are 30 px high and other rows 28. Row 0
// starts at y 6, the heading after it at 34 and row 2 at 64. An index outside the list gives an
// empty rectangle.
juce::Rectangle<int> MediaExplorer::Places::rowBounds (int index) const
{
    int y = 6;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const int h = items[(size_t) i].kind == Item::heading ? 30 : 28;
        if (i == index)
            return { 6, y, juce::jmax (0, getWidth() - 12), h };
        y += h;
    }
    return {};
}

// Headings and the side margins give -1, so callers test the result before they index items. The x
// limits match rowBounds(): in a view 212 px wide, x from 6 to 205 hits a row.
int MediaExplorer::Places::rowAt (juce::Point<int> p) const
{
    if (p.x <= 5 || p.x >= getWidth() - 6)
        return -1;
    for (int i = 0; i < (int) items.size(); ++i)
        if (items[(size_t) i].kind != Item::heading)
        {
            const auto r = rowBounds (i);
            if (p.y >= r.getY() && p.y < r.getY() + 28)
                return i;
        }
    return -1;
}

void MediaExplorer::Places::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    // Moves within one row stop here, which saves a new tooltip and a repaint for every mouse
    // event.
    if (row == hovered)
        return;
    hovered = row;
    juce::String tip;
    if (row >= 0)
    {
        const auto& item = items[(size_t) row];
        if (item.kind == Item::computer)
            tip = "Your drives and main folders";
        else if (item.kind == Item::addFolder)
            tip = "Add one of your folders to this list";
        else
            tip = item.file.getFullPathName() + (item.detail.isNotEmpty() ? "  (" + item.detail + ")" : juce::String());
    }
    setTooltip (tip);
    repaint();
}

void MediaExplorer::Places::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void MediaExplorer::Places::mouseDown (const juce::MouseEvent& e)
{
    if (const int row = rowAt (e.getPosition()); row >= 0)
        clickRow (row, e.mods.isPopupMenu());
}

// The button matters only for places and drives; the computer and the add row do the same for
// both. Headings do nothing.
void MediaExplorer::Places::clickRow (int index, bool rightButton)
{
    if (! juce::isPositiveAndBelow (index, (int) items.size()))
        return;
    // A copy, not a reference: it stays valid even if one of the calls below leads to rebuild(),
    // which clears items.
    const auto item = items[(size_t) index];
    switch (item.kind)
    {
        case Item::addFolder: explorer.choosePlace(); break;
        case Item::computer:  explorer.goToComputer(); break;
        case Item::place:
        case Item::drive:
            if (rightButton)
                explorer.showMenuForPlace (item.kind, item.file, item.placeIndex);
            else
                explorer.setFolder (item.file, true);
            break;
        default: break;
    }
}

void MediaExplorer::Places::paint (juce::Graphics& g)
{
    g.fillAll (Theme::deep);
    g.setColour (juce::Colour (0xff222228));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());

    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        const auto row = rowBounds (i);
        if (item.kind == Item::heading)
        {
            auto font = Theme::font (10.0f, true);
            font.setExtraKerningFactor (0.12f);
            g.setFont (font);
            g.setColour (Theme::textMuted);
            g.drawText (item.label, row.withTrimmedLeft (8).withTrimmedTop (8), juce::Justification::centredLeft, true);
            continue;
        }
        // Rows without a folder hold the empty File. Without the first file test they would light
        // up whenever the current folder is empty too.
        const bool selected = (item.kind == Item::computer && explorer.isShowingComputer())
                           || (item.file != juce::File() && item.file == explorer.getCurrentFolder());
        if (selected)
            Theme::fillToggleButton (g, row.toFloat().reduced (0.5f), 7.0f, true, Theme::accentDark);
        else if (i == hovered)
        {
            g.setColour (Theme::accent.withAlpha (0.07f));
            g.fillRoundedRectangle (row.toFloat(), 7.0f);
        }

        const auto iconBox = juce::Rectangle<float> ((float) row.getX() + 8.0f, (float) row.getY(), 16.0f, (float) row.getHeight());
        auto text = row.withTrimmedLeft (8 + 16 + 8).withTrimmedRight (4);
        if (item.kind == Item::addFolder)
        {
            g.setColour (Theme::accent);
            auto plus = Icons::plus();
            g.strokePath (plus, juce::PathStrokeType (1.6f), plus.getTransformToScaleToFit (iconBox.withSizeKeepingCentre (12.0f, 12.0f), true));
            g.setFont (Theme::font (13.0f));
            g.setColour (i == hovered ? Theme::accentLight : Theme::accent);
            g.drawText (item.label, text, juce::Justification::centredLeft, true);
            continue;
        }
        if (item.kind == Item::place)
        {
            g.setColour (selected ? Theme::accent : Theme::accentMid.withAlpha (0.7f));
            auto folder = Icons::folder();
            g.fillPath (folder, folder.getTransformToScaleToFit (iconBox.withSizeKeepingCentre (14.0f, 14.0f), true));
        }
        else
        {
            g.setColour (selected ? Theme::accent : Theme::accentMid.withAlpha (0.8f));
            ExplorerIcons::strokeFitted (g, item.kind == Item::drive ? ExplorerIcons::drive() : ExplorerIcons::computer(),
                                         iconBox.withSizeKeepingCentre (14.0f, 14.0f), 1.3f);
        }
        // The text area is the view's width less 48 px, so the free space appears from a width of
        // 199 px. It takes 64 px and a 4 px gap from the right before the label is drawn in the
        // rest.
        if (item.detail.isNotEmpty() && text.getWidth() > 150)
        {
            g.setFont (Theme::monoFont (10.0f));
            g.setColour (Theme::textMuted);
            g.drawText (item.detail, text.removeFromRight (64), juce::Justification::centredRight, true);
            text.removeFromRight (4);
        }
        g.setFont (Theme::font (13.0f, selected));
        // Asks the disk at each paint, so a place whose folder has gone turns grey without a
        // rebuild(). Drives and the computer count as present.
        const bool exists = item.kind != Item::place || item.file.isDirectory();
        g.setColour (selected ? Theme::accent : exists ? Theme::text : Theme::textMuted);
        g.drawText (item.label, text, juce::Justification::centredLeft, true);
    }
}
