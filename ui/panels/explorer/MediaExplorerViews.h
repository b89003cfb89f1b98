#pragma once

// The explorer's three views: the file table (its own model), the places list
// and the waveform with its time ruler. Each keeps a reference to the explorer
// and reads what it draws from it. Message thread.

#include "ui/panels/explorer/MediaExplorer.h"

class MediaExplorer::Table final : public juce::TableListBox,
                                   public juce::TableListBoxModel
{
public:
    explicit Table (MediaExplorer&);

    /** Right click: selects the row (auto-play may start it) and shows the menu. */
    void showMenu (int row);

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int column, bool forwards) override;
    juce::String getCellTooltip (int row, int column) override;
    void selectedRowsChanged (int lastRow) override;
    void returnKeyPressed (int lastRow) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    /** The text of a cell other than the name (tests read the columns through it). */
    juce::String cellText (int row, int column) const;
    /** The file of the selected row, or the empty File. */
    juce::File getSelectedFile() const;
    /** Selects a row again after the rows moved, without scrolling, playing or new information. */
    void keepSelection (int row);

private:
    MediaExplorer& explorer;
    bool keeping = false;
};

class MediaExplorer::Places final : public juce::Component,
                                    public juce::SettableTooltipClient
{
public:
    struct Item
    {
        enum Kind { heading = 0, place = 1, addFolder = 2, drive = 3, computer = 4 };
        int kind = heading;
        juce::String label;
        juce::File file;
        int placeIndex = -1;
        juce::String detail;
    };

    explicit Places (MediaExplorer&);

    /** Rows again from the places and the mounted disks (the disks are read only here). */
    void rebuild();
    const std::vector<Item>& getItems() const noexcept { return items; }
    juce::Rectangle<int> rowBounds (int index) const;
    int rowAt (juce::Point<int>) const;
    /** What a click on a row does (the menu for a right click). */
    void clickRow (int index, bool rightButton);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    MediaExplorer& explorer;
    int hovered = -1;
    std::vector<Item> items;
};

class MediaExplorer::Wave final : public juce::Component
{
public:
    explicit Wave (MediaExplorer&);

    /** Click and drag: moves the playhead there and plays. */
    void seekTo (juce::Point<float> position);
    /** The ruler's tick step for a file of `lengthSeconds` drawn `width` px wide. */
    static double tickStep (double lengthSeconds, float width);
    /** A ruler label: the duration without its thousandths, cut further for whole-second steps. */
    static juce::String tickLabel (double seconds, double step);

    void mouseDown (const juce::MouseEvent& e) override     { seekTo (e.position); }
    void mouseDrag (const juce::MouseEvent& e) override     { seekTo (e.position); }
    void paint (juce::Graphics&) override;

private:
    MediaExplorer& explorer;
};

namespace ExplorerIcons
{
/** A disk and a computer as line drawings in a 16 x 16 design space. */
juce::Path drive();
juce::Path computer();
/** Seven strokes of a waveform. */
juce::Path waveGlyph();
/** Draws a line icon fitted into `box`. */
void strokeFitted (juce::Graphics&, const juce::Path&, juce::Rectangle<float> box, float thickness);
}
