// The synth editor's preset browser: every factory sound and the user's
// ".tolvasynth" files as cards by category, filtered by a tab and a search
// text, with favourites (kept in the settings), the selected sound's summary,
// loading and saving.
//
// User files are outside input: they are read through the preset files'
// reader, which refuses what is empty, damaged, too large or of another kind.
// Such a file is still listed, with the reason as its description, so that the
// user can see it is there; loading it shows the reason and changes nothing.

#include "ui/plugins/SynthEditor.h"

#include "builtin/instruments/synth/SynthPresetFiles.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

using namespace builtin::synth;

namespace
{
// Keeps one flat vector of records and shows it through index lists. rescan fills the vector from
// the factory sounds and the user folder, applyFilter sorts the matching indices into groups by
// category, and layOutList gives each group a card in one of two columns. The inner list paints
// those cards and turns clicks into select and loadSelected. Groups and the selection hold indices
// into the vector, so whatever changes it must renew both, as rescan does. Favourites are matched
// by name, not by index.
const juce::Colour accent { 0xffe8b84a }, brightText { 0xffe6e6ea }, midText { 0xffa2a2ac }, dimText { 0xff6e6e7c },
                   red { 0xffe0594b }, warmTint { 0xff2a2416 };
// Built through CharPointer_UTF8 because a plain char literal passed to juce::String is expected
// to be ASCII.
const juce::String star (juce::CharPointer_UTF8 ("\xe2\x98\x85")), hollowStar (juce::CharPointer_UTF8 ("\xe2\x98\x86"));
const char* const favouritesKey = "synth.favourites";
} // namespace

//==============================================================================
class SynthEditor::PresetBrowser::List : public juce::Component
{
public:
    explicit List (PresetBrowser& b) : browser (b)  { setRepaintsOnMouseActivity (true); }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // A release that ends a drag is not a click and leaves the selection as it was.
        if (e.mouseWasDraggedSinceMouseDown())
            return;
        if (const int r = browser.recordAt (e.getPosition()); r >= 0)
            browser.select (r);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (const int r = browser.recordAt (e.getPosition()); r >= 0)
        {
            // loadSelected works on the current selection, so the row has to be selected first.
            browser.select (r);
            browser.loadSelected (true);
        }
    }

    void paint (juce::Graphics& g) override
    {
        if (browser.groups.empty())
        {
            g.setFont (Theme::font (15.0f));
            g.setColour (midText);
            g.drawText ("No presets match", juce::Rectangle<int> (0, 0, getWidth(), 60), juce::Justification::centred, false);
            return;
        }

        // Without the mouse over the list there is no hovered row; -1 matches no index.
        const int hovered = isMouseOver() ? browser.recordAt (getMouseXYRelative()) : -1;

        for (const auto& group : browser.groups)
        {
            const auto card = group.bounds;
            Theme::fillCard (g, card.toFloat(), 10.0f, false);

            const juce::Rectangle<int> heading (card.getX() + 14, card.getY(), card.getWidth() - 28, 38);
            g.setFont (Theme::font (13.5f, true).withExtraKerningFactor (0.12f));
            g.setColour (accent);
            g.drawText (group.category.toUpperCase(), heading, juce::Justification::centredLeft, false);
            g.setFont (Theme::monoFont (12.0f));
            g.setColour (dimText);
            g.drawText (juce::String ((int) group.records.size()), heading, juce::Justification::centredRight, false);

            for (size_t i = 0; i < group.records.size(); ++i)
            {
                const int index = group.records[i];
                const auto& record = browser.presets[(size_t) index];
                // Rows start 38 pixels below the card's top and follow every 56, with 54 used and
                // 2 left as a gap. layOutList and recordAt use the same numbers, so change all
                // three together.
                const juce::Rectangle<float> row ((float) card.getX() + 6.0f, (float) card.getY() + 38.0f + 56.0f * (float) i,
                                                  (float) card.getWidth() - 12.0f, 54.0f);
                const bool isSelected = index == browser.selected;

                if (isSelected)
                    Theme::fillToggleButton (g, row, 4.5f, true, warmTint);
                else if (index == hovered)
                {
                    g.setColour (accent.withAlpha (0.07f));
                    g.fillRoundedRectangle (row, 4.5f);
                }

                auto nameArea = juce::Rectangle<float> (row.getX() + 10.0f, row.getY() + 6.0f, row.getWidth() - 20.0f, 21.0f);
                if (browser.isFavourite (record.name))
                {
                    // Cutting the star's place off the name area makes a long name end before the
                    // star instead of running under it.
                    const auto starArea = nameArea.removeFromRight (std::min (nameArea.getWidth(), 18.0f));
                    g.setColour (accent);
                    g.setFont (Theme::font (15.5f, true));
                    g.drawText (star, starArea, juce::Justification::centredRight, false);
                }

                g.setFont (Theme::font (15.5f, true));
                g.setColour (isSelected ? accent : brightText);
                g.drawText (record.name, nameArea, juce::Justification::centredLeft, true);

                g.setFont (Theme::font (13.0f));
                g.setColour (record.error.isNotEmpty() ? red : midText.brighter (0.25f));
                g.drawText (record.description, juce::Rectangle<float> (row.getX() + 10.0f, row.getY() + 27.0f, row.getWidth() - 20.0f, 21.0f),
                            juce::Justification::centredLeft, true);
            }
        }
    }

private:
    PresetBrowser& browser;
};

//==============================================================================
const juce::StringArray& SynthEditor::PresetBrowser::tabs()
{
    // Built once, on first use. applyFilter compares these texts, so "All", "User" and
    // "Favourites" must be spelled the same there.
    static const juce::StringArray list = []
    {
        juce::StringArray t { "All" };
        t.addArray (presetCategories());
        t.add ("User");
        t.add ("Favourites");
        return t;
    }();
    return list;
}

SynthEditor::PresetBrowser::PresetBrowser (SynthEditor& e) : editor (e), plugin (e.getPlugin())
{
    list = std::make_unique<List> (*this);

    search.setTextToShowWhenEmpty ("Search presets", dimText);
    search.setFont (Theme::font (15.0f));
    search.setTitle ("Search presets");
    search.onTextChange = [this] { applyFilter(); };
    addAndMakeVisible (search);

    viewport.setScrollBarsShown (true, false);
    // False leaves ownership with the "list" pointer; the viewport must not delete it.
    viewport.setViewedComponent (list.get(), false);
    addAndMakeVisible (viewport);

    loadButton.setColour (juce::TextButton::buttonColourId, accent);
    loadButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff0b0b0d));
    loadButton.onClick = [this] { loadSelected (true); };
    saveButton.onClick = [this] { saveCurrent(); };
    closeButton.setTooltip ("Close the presets");
    closeButton.onClick = [this] { editor.showPresetBrowser (false); };
    favouriteButton.setTooltip ("Favourite");
    favouriteButton.onClick = [this] { toggleFavourite(); };

    for (auto* b : { &loadButton, &saveButton, &closeButton, &favouriteButton })
        addAndMakeVisible (*b);

    // Last, because it goes on to filter and lay out, which needs the list, the search field and
    // the viewport set up.
    rescan();
}

SynthEditor::PresetBrowser::~PresetBrowser()
{
    // Detaches the list while both it and the viewport still exist, whatever order the members are
    // destroyed in.
    viewport.setViewedComponent (nullptr, false);
}

juce::Component& SynthEditor::PresetBrowser::getList() const noexcept
{
    return *list;
}

// Rebuilds all records, factory sounds first and user files after them. Old indices mean nothing
// once the vector is cleared, so the selection is found again by name and applyFilter rebuilds the
// groups.
void SynthEditor::PresetBrowser::rescan()
{
    presets.clear();

    for (const auto& p : factoryPresets())
        presets.push_back ({ p.name, p.category, p.description, valuesOf (p), {}, {} });

    for (const auto& file : PresetFiles::list (PresetFiles::userFolder()))
    {
        Record r;
        r.category = "User";
        r.file = file;
        r.name = file.getFileNameWithoutExtension();

        if (auto read = PresetFiles::read (file))
        {
            // The name stored in the file wins over the file name, which serves only when none is
            // stored.
            if (const auto stored = read.tree.getProperty ("name").toString(); stored.isNotEmpty())
                r.name = stored;
            r.description = "Your own sound";
            r.values = valuesFromTree (read.tree);
        }
        else
        {
            // The error doubles as the description, so the row shows it and the search can find
            // it. The default values only fill the record; paint shows no settings when there is
            // an error.
            r.error = read.error;
            r.description = read.error;
            r.values = defaultValues();
        }

        presets.push_back (std::move (r));
    }

    selected = -1;
    // There is no break, so the last match wins: if a user file has the same name as a factory
    // sound, the user's is selected. With no match nothing is selected.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == plugin.presetName.get())
            selected = (int) i;

    applyFilter();
}

// The setting is one string with a name on each line. Blank lines are dropped, so an unset or
// empty setting gives an empty list.
juce::StringArray SynthEditor::PresetBrowser::favourites() const
{
    auto lines = juce::StringArray::fromLines (settings::getString (favouritesKey, {}));
    lines.removeEmptyStrings (true);
    return lines;
}

bool SynthEditor::PresetBrowser::isFavourite (const juce::String& name) const
{
    // Reads the setting at each call, so a change shows at the next paint. Records with the same
    // name share their star.
    return favourites().contains (name);
}

// Rebuilds the groups from the search text and the tab; a record must pass both. The selection is
// left alone, so the side panel can go on showing a sound that the filter hides.
void SynthEditor::PresetBrowser::applyFilter()
{
    groups.clear();
    const auto text = search.getText().trim();
    // Read once here instead of once for each record.
    const auto favs = favourites();

    auto categories = presetCategories();
    categories.add ("User");

    // Cards come out in this order, and records keep the vector's order within each. A record
    // whose category is not in this list would not appear under any tab.
    for (const auto& c : categories)
    {
        Group group;
        group.category = c;

        for (size_t i = 0; i < presets.size(); ++i)
        {
            const auto& r = presets[i];
            if (r.category != c)
                continue;

            const bool found = text.isEmpty() || r.name.containsIgnoreCase (text) || r.description.containsIgnoreCase (text)
                            || r.category.containsIgnoreCase (text);
            // "All" lets everything through and "Favourites" goes by name; any other tab must
            // equal the record's category.
            const bool inTab = category == "All" || (category == "Favourites" ? favs.contains (r.name) : r.category == category);

            if (found && inTab)
                group.records.push_back ((int) i);
        }

        if (! group.records.empty())
            groups.push_back (std::move (group));
    }

    layOutList();
    updateFavouriteButton();
    repaint();
}

// Places each card in the shorter column, the left one on a tie. Groups of 3, 1 and 2 records go
// left at 0, right at 0 and right at 112. It must run again after the groups or the viewport's
// size change.
void SynthEditor::PresetBrowser::layOutList()
{
    // The scroll bar's width is taken off even while no bar shows, so the columns do not change
    // width when it appears. Below 300 the list stops shrinking.
    const int w = std::max (viewport.getWidth() - viewport.getScrollBarThickness() - 2, 300);
    const int column = (w - 10) / 2;
    int heights[2] {};

    for (auto& group : groups)
    {
        const int c = heights[1] < heights[0] ? 1 : 0;
        const int n = (int) group.records.size();
        // 38 pixels of heading, 56 for each row and 8 at the foot; the column then moves on by 10
        // more as the gap between cards.
        group.bounds = { c == 0 ? 0 : column + 10, heights[c], column, 56 * n + 46 };
        heights[c] += 56 * n + 56;
    }

    // At least as tall as the viewport, so short or empty results still fill it.
    list->setSize (w, std::max (viewport.getHeight(), std::max (heights[0], heights[1])));
    list->repaint();
}

// Returns an index into the presets, or -1 for a heading, a card's foot or the space between
// cards.
int SynthEditor::PresetBrowser::recordAt (juce::Point<int> p) const
{
    for (const auto& group : groups)
    {
        // The heading has to be ruled out first: above the rows the difference below is negative,
        // and integer division would round it to row 0.
        if (! group.bounds.contains (p) || p.y - group.bounds.getY() <= 37)
            continue;

        // In a card at the top, y = 100 gives (100 - 38) / 56 = 1, the second row. In a card of
        // two, y = 155 gives 2, which is past the end, so the foot counts as no row.
        const int row = (p.y - group.bounds.getY() - 38) / 56;
        return juce::isPositiveAndBelow (row, (int) group.records.size()) ? group.records[(size_t) row] : -1;
    }
    return -1;
}

// Only marks the record and does not touch the plugin. An index out of range clears the selection,
// and a message about an earlier action goes away.
void SynthEditor::PresetBrowser::select (int record)
{
    selected = juce::isPositiveAndBelow (record, (int) presets.size()) ? record : -1;
    message.clear();
    updateFavouriteButton();
    repaint();
    list->repaint();
}

void SynthEditor::PresetBrowser::setCategory (const juce::String& c)
{
    category = c;
    applyFilter();
    // Scrolled after the new layout, so another tab starts at its top and not at the old position.
    viewport.setViewPosition (0, 0);
}

// Also switches the load button, as both need a selected record. It must run after a change of
// selection or favourites.
void SynthEditor::PresetBrowser::updateFavouriteButton()
{
    const bool any = juce::isPositiveAndBelow (selected, (int) presets.size());
    loadButton.setEnabled (any);
    favouriteButton.setEnabled (any);
    favouriteButton.setButtonText (any && isFavourite (presets[(size_t) selected].name) ? star : hollowStar);
}

void SynthEditor::PresetBrowser::toggleFavourite()
{
    if (! juce::isPositiveAndBelow (selected, (int) presets.size()))
        return;

    const auto name = presets[(size_t) selected].name;
    // Starts from the stored list, adds or removes the one name and writes the whole list back.
    auto names = favourites();

    if (names.contains (name))
        names.removeString (name);
    else
        names.add (name);

    names.removeEmptyStrings (true);
    settings::set (favouritesKey, names.joinIntoString ("\n"));
    // Under the "Favourites" tab the change can add or remove a card, so the groups are built
    // again, which also updates the button.
    applyFilter();
}

// Applies the selected sound to the plugin and, if asked, closes the browser. A failed read
// returns early, so the browser stays open and its message can be read.
void SynthEditor::PresetBrowser::loadSelected (bool close)
{
    if (! juce::isPositiveAndBelow (selected, (int) presets.size()))
        return;

    const auto& record = presets[(size_t) selected];
    message.clear();

    // Factory records carry an empty File, which is what tells the two kinds apart.
    if (record.file != juce::File())
    {
        // Read again rather than taken from the record, since the file may have changed or gone
        // since the last scan.
        auto read = PresetFiles::read (record.file);

        if (! read)
        {
            message = read.error + " Nothing was changed.";
            repaint();
            return;
        }

        plugin.applyPresetTree (read.tree);
    }
    else
    {
        // The record holds only values for the summary; the preset to apply is looked up again by
        // its name.
        for (const auto& p : factoryPresets())
            if (p.name == record.name)
                plugin.applyPreset (p);
    }

    if (close)
        editor.showPresetBrowser (false);
    // This still runs after the editor has been told to close the browser, so showPresetBrowser
    // must not destroy this object at once.
    repaint();
}

void SynthEditor::PresetBrowser::saveCurrent()
{
    const auto current = plugin.presetName.get();
    // Allocated with new and not deleted here: the last argument of enterModalState makes JUCE
    // delete the window once it is dismissed.
    auto* window = new juce::AlertWindow ("Save preset", "A name for this sound:", juce::MessageBoxIconType::NoIcon, this);
    // "Init" and "Random" are not offered as names; the field starts empty instead.
    window->addTextEditor ("name", current == "Init" || current == "Random" ? juce::String() : current, {}, false);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The question is answered later, when the browser may be gone; the safe pointer then reads as
    // null and nothing is saved.
    juce::Component::SafePointer<PresetBrowser> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int result)
    {
        // The window still exists here, as JUCE runs the callback before deleting it. A name of
        // blanks only is treated like a cancel.
        const auto name = window->getTextEditorContents ("name").trim();
        if (result == 1 && name.isNotEmpty() && self != nullptr)
            self->saveAs (name);
    }), true);
}

// Writes the plugin's current sound to the user folder. If writing fails, the plugin keeps its
// preset name, the records stay as they are and the result is false.
bool SynthEditor::PresetBrowser::saveAs (const juce::String& name)
{
    const auto file = PresetFiles::fileFor (PresetFiles::userFolder(), name);

    if (! PresetFiles::write (file, plugin.createPresetTree (name)))
    {
        message = "\"" + file.getFileName() + "\" could not be written.";
        repaint();
        return false;
    }

    // Set before the rescan, which selects the record that bears the plugin's preset name; the
    // other way round it would look for the old one.
    plugin.presetName = name;
    rescan();
    return true;
}

//==============================================================================
juce::Rectangle<int> SynthEditor::PresetBrowser::tabBounds (int tab) const
{
    // Each tab is its text plus 26 wide, and the next starts 6 further on: from x = 14, a text of
    // 20 ends at 60 and the next tab starts at 66. Both paint and mouseUp ask here, so what is
    // drawn is what can be clicked.
    const auto font = Theme::font (14.0f, true);
    int x = tabStrip.getX();
    for (int i = 0; i < tab; ++i)
        x += font.getStringWidth (tabs()[i]) + 32;
    return { x, tabStrip.getY(), font.getStringWidth (tabs()[tab]) + 26, tabStrip.getHeight() };
}

void SynthEditor::PresetBrowser::mouseUp (const juce::MouseEvent& e)
{
    // Tabs are only painted, not components, so their clicks arrive at the browser itself.
    for (int i = 0; i < tabs().size(); ++i)
        if (tabBounds (i).contains (e.getPosition()))
        {
            setCategory (tabs()[i]);
            return;
        }
}

void SynthEditor::PresetBrowser::resized()
{
    auto content = getLocalBounds().reduced (14);
    // The panel takes up to 300 from the right before the rest is divided, so in a narrow window
    // it is the list that shrinks.
    panel = content.removeFromRight (std::min (300, content.getWidth()));
    content.removeFromRight (14);

    search.setBounds (content.removeFromTop (36));
    content.removeFromTop (10);
    tabStrip = content.removeFromTop (32);
    content.removeFromTop (12);
    viewport.setBounds (content);

    auto inner = panel.reduced (16);
    closeButton.setBounds (inner.getRight() - 30, inner.getY(), 30, 28);
    // Ends 6 pixels left of the close button. paint keeps 74 pixels free beside the title for the
    // two, so move them together.
    favouriteButton.setBounds (inner.getRight() - 66, inner.getY(), 30, 28);
    auto bottom = inner.removeFromBottom (std::min (80, inner.getHeight()));
    loadButton.setBounds (bottom.removeFromTop (36));
    bottom.removeFromTop (8);
    saveButton.setBounds (bottom.removeFromTop (36));

    // The viewport's width has just changed, and the columns are derived from it.
    layOutList();
}

void SynthEditor::PresetBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));

    for (int i = 0; i < tabs().size(); ++i)
    {
        const auto r = tabBounds (i);
        const bool current = tabs()[i] == category;
        Theme::fillToggleButton (g, r.toFloat(), 4.5f, current, warmTint);
        g.setFont (Theme::font (14.0f, true));
        g.setColour (current ? accent : midText.brighter (0.2f));
        g.drawText (tabs()[i], r, juce::Justification::centred, false);
    }

    Theme::fillCard (g, panel.toFloat(), 10.0f, false);
    const auto inner = panel.reduced (16).toFloat();
    const auto x = inner.getX(), w = inner.getWidth(), h = inner.getHeight();
    auto y = inner.getY();

    if (! juce::isPositiveAndBelow (selected, (int) presets.size()))
    {
        g.setFont (Theme::font (15.0f));
        g.setColour (midText);
        g.drawFittedText ("Pick a preset to see its settings. Double-click one to load it.",
                          juce::Rectangle<float> (x, (float) panel.getY() + 56.0f, w, h - 40.0f).toNearestInt(),
                          juce::Justification::centredTop, 3, 1.0f);
    }
    else
    {
        const auto& r = presets[(size_t) selected];
        // From here y works as a cursor: each block draws at it and then moves it down by its
        // height plus a gap.
        const auto head = std::min (h, 58.0f);

        g.setFont (Theme::font (13.0f, true).withExtraKerningFactor (0.12f));
        g.setColour (accent);
        g.drawText (r.category.toUpperCase(), juce::Rectangle<float> (x, y, w - 74.0f, 20.0f), juce::Justification::centredLeft, false);
        g.setFont (Theme::font (22.0f, true));
        g.setColour (brightText);
        g.drawText (r.name, juce::Rectangle<float> (x, y + 20.0f, w - 74.0f, head - 20.0f), juce::Justification::centredLeft, true);

        y += head + 6.0f;
        g.setFont (Theme::font (14.0f));
        g.setColour (r.error.isNotEmpty() ? red : midText.brighter (0.25f));
        // Ends the text with a full stop, unless it has one already.
        g.drawFittedText (r.description + (r.description.endsWith (".") ? "" : "."),
                          juce::Rectangle<float> (x, y, w, 58.0f).toNearestInt(), juce::Justification::topLeft, 3, 1.0f);
        y += 58.0f + 6.0f;

        // A file that cannot be read has no settings to show; the message, when
        // there is one, keeps its place above the buttons.
        const auto limit = (float) loadButton.getY() - (message.isNotEmpty() ? 56.0f : 8.0f);
        const auto lines = r.error.isEmpty() ? summariseSound (r.values) : std::vector<SummaryLine>();
        for (const auto& line : lines)
        {
            // A line gets 42 pixels or what is left, and drawing stops once 14 or less remain.
            // With 100 free the bands are 42, 42 and 16. This keeps the summary clear of the
            // buttons and of the message.
            const auto band = std::min (42.0f, limit - y);
            if (band <= 14.0f)
                break;

            g.setColour (juce::Colour (0xff222228));
            g.fillRect (juce::Rectangle<float> (x, y, w, 1.0f));
            const auto labelWidth = std::min (w, 84.0f);
            g.setFont (Theme::font (12.0f).withExtraKerningFactor (0.06f));
            g.setColour (dimText.brighter (0.35f));
            g.drawText (line.label.toUpperCase(), juce::Rectangle<float> (x, y + 5.0f, labelWidth, band - 5.0f),
                        juce::Justification::topLeft, false);
            g.setFont (Theme::font (13.5f));
            g.setColour (brightText);
            g.drawFittedText (line.text, juce::Rectangle<float> (x + labelWidth, y + 3.0f, w - labelWidth, band - 3.0f).toNearestInt(),
                              juce::Justification::topLeft, 2, 0.9f);
            y += band;
        }
    }

    // Outside the branch above, so a failed save is reported even when no preset is selected.
    if (message.isNotEmpty())
    {
        g.setFont (Theme::font (13.0f));
        g.setColour (red);
        g.drawFittedText (message, juce::Rectangle<float> (x, (float) loadButton.getY() - 48.0f, w, 44.0f).toNearestInt(),
                          juce::Justification::bottomLeft, 3, 1.0f);
    }
}
