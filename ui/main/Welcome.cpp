/*
 * Shows the start screen and turns a click on it into one Choice. The tile, rows and cards are
 * buttons that paint themselves; their clicks lead to a click method that fills in the kind, name
 * and file and hands the Choice to choose(). There the save fields are checked and added, the user
 * is asked before an existing file is replaced, and onChoose gets the result. The switches and the
 * folder are kept in the settings between visits. resized() works out the rectangles that paint()
 * later draws its labels into, so layout has to come before painting.
 */
#include "ui/main/Welcome.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/main/MainComponent.h"
#include "ui/main/RecentFiles.h"

#include "session/templates/BuiltInTemplates.h"
#include "session/templates/SessionEnvironment.h"
#include "settings/Settings.h"

namespace
{
const juce::Colour textColour (0xffe6e6ea), dimText (0xff6e6e7c), midText (0xffa2a2ac), amber (0xffe8b84a),
                   warmFill (0xff2a2416), warmLine (0xff4a3d1e), cardFill (0xff141417), cardLine (0xff222228);

// One start mode. The title does more than label the card: it is the Choice's name, the key for
// the template lookup, and the file name that is left out of the template list. The description
// and stats hold UTF-8 bytes and have to be read through CharPointer_UTF8.
struct Mode
{
    const char* title;
    const char* description;
    const char* stats;
    const char* svg;
};

// The card icons, 120 x 72; "LINE" is the outline colour of the moment.
const Mode modes[] = {
    { "Film Scoring", "Tolva Keys and Tolva Orchestra ready in the Sequencer, the Video player open",
      "8 TRACKS  \xc2\xb7  2 INSTRUMENTS  \xc2\xb7  24 FPS",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 72"><g fill="none" stroke="LINE" stroke-width="2" stroke-linejoin="round">
         <rect x="10" y="10" width="62" height="52" rx="3"/><path d="M18 10v52M64 10v52"/>
         <path d="M12 16h4M12 26h4M12 36h4M12 46h4M12 56h4M66 16h4M66 26h4M66 36h4M66 46h4M66 56h4"/></g>
         <g fill="#e8b84a" stroke="#e8b84a" stroke-width="2"><circle cx="86" cy="50" r="5"/><circle cx="106" cy="46" r="5"/>
         <path d="M91 50V22l20-4v28" fill="none"/><path d="M91 28l20-4" fill="none"/></g></svg>)" },
    { "Beat Making", "Kick, Snare, 808 and HiHat in the Sequencer, ready to program",
      "8 TRACKS  \xc2\xb7  4 SAMPLES  \xc2\xb7  STEREO",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 72"><g fill="none" stroke="LINE" stroke-width="2" stroke-linejoin="round">
         <rect x="30" y="4" width="14" height="14" rx="3"/><rect x="48" y="4" width="14" height="14" rx="3" fill="#e8b84a" stroke="#e8b84a"/>
         <rect x="66" y="4" width="14" height="14" rx="3"/><rect x="84" y="4" width="14" height="14" rx="3"/>
         <rect x="30" y="21" width="14" height="14" rx="3"/><rect x="48" y="21" width="14" height="14" rx="3"/>
         <rect x="66" y="21" width="14" height="14" rx="3" fill="#e8b84a" stroke="#e8b84a"/><rect x="84" y="21" width="14" height="14" rx="3"/>
         <rect x="30" y="38" width="14" height="14" rx="3" fill="#e8b84a" stroke="#e8b84a"/><rect x="48" y="38" width="14" height="14" rx="3"/>
         <rect x="66" y="38" width="14" height="14" rx="3"/><rect x="84" y="38" width="14" height="14" rx="3"/>
         <rect x="30" y="55" width="14" height="14" rx="3"/><rect x="48" y="55" width="14" height="14" rx="3"/>
         <rect x="66" y="55" width="14" height="14" rx="3"/><rect x="84" y="55" width="14" height="14" rx="3" fill="#e8b84a" stroke="#e8b84a"/></g></svg>)" },
    { "Sound Editing", "Route to Mixer on, Browser and Video open: cut, fade and place sounds to picture",
      "8 TRACKS  \xc2\xb7  TRACKS TO MIXER  \xc2\xb7  24 FPS",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 72"><g fill="none" stroke="LINE" stroke-width="2" stroke-linejoin="round">
         <rect x="8" y="8" width="104" height="22" rx="3"/><rect x="8" y="42" width="104" height="22" rx="3"/>
         <path d="M14 19l4-6 4 12 4-9 4 6 4-8 4 10 4-5M70 53l4-6 4 12 4-9 4 6 4-8 4 10 4-5"/></g>
         <g fill="none" stroke="#e8b84a" stroke-width="2"><path d="M60 4v64" stroke-dasharray="4 3"/><path d="M54 32l6 6 6-6"/></g></svg>)" },
    { "5.1 Surround", "A 5.1 Master with Tracks routed to the Mixer, the Mixer and Video open",
      "10 TRACKS  \xc2\xb7  5.1 MASTER  \xc2\xb7  24 FPS",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 72"><g fill="none" stroke="LINE" stroke-width="2" stroke-linejoin="round">
         <path d="M44 58a22 22 0 0 1 32 0M36 66a34 34 0 0 1 48 0"/><circle cx="60" cy="48" r="4" fill="#e8b84a" stroke="#e8b84a"/>
         <rect x="54" y="8" width="12" height="10" rx="2"/><rect x="22" y="14" width="12" height="10" rx="2"/>
         <rect x="86" y="14" width="12" height="10" rx="2"/><rect x="6" y="52" width="12" height="10" rx="2"/>
         <rect x="102" y="52" width="12" height="10" rx="2"/></g></svg>)" },
};

// The colour is put into the SVG text before parsing, so each colour needs a drawable of its own.
// Text that does not parse gives null, and the card is then painted without an icon.
std::unique_ptr<juce::Drawable> iconDrawable (const char* svg, const char* colour)
{
    if (auto xml = juce::parseXML (juce::String (juce::CharPointer_UTF8 (svg)).replace ("LINE", colour)))
        return juce::Drawable::createFromSVG (*xml);
    return {};
}

// The title is what assistive technology reads for the field; the visible "Name" and "Folder"
// labels are painted by the component and not attached to the editors.
void styleEditor (juce::TextEditor& e, float fontHeight, const juce::String& title)
{
    e.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff141417));
    e.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2a2a30));
    e.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff4a3d1e));
    e.setColour (juce::TextEditor::textColourId, textColour);
    e.setColour (juce::TextEditor::highlightColourId, amber.withAlpha (0.35f));
    e.setIndents (10, 9);
    e.setFont (Theme::font (fontHeight));
    e.setTitle (title);
}
} // namespace

//==============================================================================
class WelcomeComponent::Tile final : public juce::Button
{
public:
    Tile() : juce::Button ("Empty") { setTooltip ("A new empty project (your Project defaults)"); }

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        // Half a pixel in on each side, so the one-pixel outline falls on whole pixels and is not
        // cut off at the edge.
        auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (highlighted ? warmFill : cardFill);
        g.fillRoundedRectangle (r, 9.0f);
        g.setColour (highlighted ? warmLine : cardLine);
        g.drawRoundedRectangle (r, 9.0f, 1.0f);

        // Centred on the tile's height: at 50 pixels the square runs from 10 to 40.
        const juce::Rectangle<float> square (10.0f, (float) getHeight() * 0.5f - 15.0f, 30.0f, 30.0f);
        g.setColour (highlighted ? amber : juce::Colour (0xff1c1c21));
        g.fillRoundedRectangle (square, 7.0f);
        g.setColour (highlighted ? juce::Colour (0xff0b0b0d) : midText);
        const auto c = square.getCentre();
        // The plus sign is two strokes, each reaching 4.5 pixels from the centre both ways.
        g.drawLine (c.x - 4.5f, c.y, c.x + 4.5f, c.y, 1.6f);
        g.drawLine (c.x, c.y - 4.5f, c.x, c.y + 4.5f, 1.6f);

        // The two 16-pixel text lines meet at the middle of the tile: at height 50 they cover 9 to
        // 41.
        const int x = 50, y = getHeight() / 2 - 16;
        g.setFont (Theme::font (12.0f, true));
        g.setColour (highlighted ? amber : textColour);
        g.drawText ("Empty", x, y, getWidth() - x - 6, 16, juce::Justification::centredLeft);
        g.setFont (Theme::font (11.0f));
        g.setColour (highlighted ? juce::Colour (0xffc9a24a) : dimText);
        g.drawText ("Your project defaults", x, y + 16, getWidth() - x - 6, 16, juce::Justification::centredLeft);
    }
};

// A line for one project file, used for both recent projects and templates. An empty subtitle
// selects the one-line form.
class WelcomeComponent::Row final : public juce::Button
{
public:
    // The base class is initialised before the members, so Button copies `t` while it is still
    // whole; after that it can be moved into `title`.
    Row (juce::File f, juce::String t, juce::String sub) : juce::Button (t), file (std::move (f)), title (std::move (t)), subtitle (std::move (sub))
    {
        setTooltip (file.getFullPathName());
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        if (highlighted)
        {
            auto r = getLocalBounds().toFloat().reduced (0.5f);
            g.setColour (warmFill);
            g.fillRoundedRectangle (r, 8.0f);
            g.setColour (warmLine);
            g.drawRoundedRectangle (r, 8.0f, 1.0f);
        }
        auto text = getLocalBounds().reduced (10, 0);
        g.setColour (highlighted ? amber : textColour);
        g.setFont (Theme::font (12.0f));
        // Templates have no subtitle and get their title centred in the row's height; recent
        // projects go on to the two-line form below.
        if (subtitle.isEmpty())
        {
            g.drawText (title, text, juce::Justification::centredLeft, true);
            return;
        }
        // At the 44 pixels of a recent row the title takes 7 to 23 and the subtitle 23 to 37,
        // which leaves 7 free above and below.
        const int y = getHeight() / 2 - 15;
        g.drawText (title, text.getX(), y, text.getWidth(), 16, juce::Justification::centredLeft, true);
        g.setColour (dimText);
        g.setFont (Theme::font (10.5f));
        g.drawText (subtitle, text.getX(), y + 16, text.getWidth(), 14, juce::Justification::centredLeft, true);
    }

    // Public and constant: clickRecent and clickTemplate read the path and title straight from the
    // row.
    const juce::File file;
    const juce::String title, subtitle;
};

class WelcomeComponent::ModeCard final : public juce::Button
{
public:
    // The index goes unchecked into `modes`, so it must be 0 to 3; the constructor's loop keeps to
    // that.
    explicit ModeCard (int i) : juce::Button (modes[i].title), index (i)
    {
        // Both colours are made once here, so hovering just picks a drawable and paint never
        // parses SVG.
        normal = iconDrawable (modes[i].svg, "#8a8a96");
        lit = iconDrawable (modes[i].svg, "#e8b84a");
        setTooltip (juce::String ("Start a ") + modes[i].title + " project");
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (highlighted ? warmFill : cardFill);
        g.fillRoundedRectangle (r, 11.0f);
        g.setColour (highlighted ? warmLine : cardLine);
        g.drawRoundedRectangle (r, 11.0f, 1.0f);

        const float x = 12.0f, w = (float) getWidth() - 24.0f;
        const juce::Rectangle<float> panel (x, 10.0f, w, 80.0f);
        Theme::fillGlossy (g, panel, 8.0f, highlighted ? juce::Colour (0xff1b170e) : juce::Colour (0xff0f0f12));
        // The icon's 120 by 72 drawing scaled by 104 / 120, which gives 104 by 62.4. The speaker
        // labels below use the same factor and would drift off the drawing if this size changed
        // alone.
        const auto box = juce::Rectangle<float> (104.0f, 62.4f).withCentre (panel.getCentre());
        // A missing drawable is skipped. While the button is held down the icon is drawn at 85
        // percent opacity.
        if (auto* icon = (highlighted ? lit : normal).get())
            icon->drawWithin (g, box, juce::RectanglePlacement::centred, down ? 0.85f : 1.0f);

        // The speaker names belong to the surround card and are tied to its place in `modes`, so
        // reordering that table means changing this number too.
        if (index == 3)
        {
            const float scale = 104.0f / 120.0f;
            const std::pair<const char*, juce::Point<float>> labels[] { { "C", { 60, 25 } }, { "L", { 28, 31 } }, { "R", { 92, 31 } },
                                                                        { "Ls", { 12, 70 } }, { "Rs", { 108, 70 } } };
            g.setFont (Theme::monoFont (7.5f));
            g.setColour (highlighted ? amber : juce::Colour (0xff8a8a96));
            for (const auto& [text, at] : labels)
            {
                // Label positions are in the icon's own coordinates, given near the foot of the
                // letters, hence the shift of 2.5 up to their centre. "C" at (60, 25) ends up
                // centred 52 right of and 19.5 below the box's corner.
                const auto centre = juce::Point<float> (box.getX() + at.x * scale, box.getY() + (at.y - 2.5f) * scale);
                g.drawText (text, juce::Rectangle<float> (16.0f * scale, 9.0f * scale).withCentre (centre), juce::Justification::centred);
            }
        }

        g.setFont (Theme::font (13.0f, true));
        g.setColour (highlighted ? amber : textColour);
        g.drawText (modes[index].title, juce::Rectangle<float> (x, 99.0f, w, 18.0f), juce::Justification::centredLeft);
        g.setFont (Theme::font (11.0f));
        g.setColour (highlighted ? juce::Colour (0xffc9a24a) : midText);
        // Two lines at most in 30 pixels. The scale of 1.0 forbids squeezing the letters, so a
        // longer description is cut short instead.
        g.drawFittedText (juce::String (juce::CharPointer_UTF8 (modes[index].description)), (int) x, 120, (int) w, 30,
                          juce::Justification::topLeft, 2, 1.0f);
        g.setFont (Theme::monoFont (10.0f));
        g.setColour (dimText);
        g.drawText (juce::String (juce::CharPointer_UTF8 (modes[index].stats)), juce::Rectangle<float> (x, 156.0f, w, 14.0f),
                    juce::Justification::centredLeft);
    }

    const int index;

private:
    std::unique_ptr<juce::Drawable> normal, lit;
};

// A switch without a caption of its own; the component paints the words beside it, and the name
// given here is just the button's name.
class WelcomeComponent::Toggle final : public juce::Button
{
public:
    // With this on, the button changes its state before onClick runs, so the handlers read the new
    // state.
    explicit Toggle (const juce::String& name) : juce::Button (name) { setClickingTogglesState (true); }

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        const bool on = getToggleState();
        // The switch is 32 by 18 at the right end of the bounds. resized() gives the button 40
        // pixels, so a strip to its left takes clicks too.
        const juce::Rectangle<float> sw ((float) getWidth() - 32.0f, (float) getHeight() * 0.5f - 9.0f, 32.0f, 18.0f);
        auto fill = on ? amber : juce::Colour (0xff2a2a30);
        g.setColour (highlighted ? fill.brighter (0.08f) : fill);
        g.fillRoundedRectangle (sw, 9.0f);
        g.setColour (on ? juce::Colour (0xff0b0b0d) : midText);
        // The 14-pixel knob starts at 2 when off and at 16 when on, leaving 2 pixels at either end
        // of the 32.
        g.fillEllipse (sw.getX() + (on ? 16.0f : 2.0f), sw.getY() + 2.0f, 14.0f, 14.0f);
    }
};

//==============================================================================
const juce::StringArray& WelcomeComponent::modeTitles()
{
    // Built once from the table, so the names that keep files out of the template list cannot
    // differ from those on the cards.
    static const juce::StringArray titles { modes[0].title, modes[1].title, modes[2].title, modes[3].title };
    return titles;
}

juce::File WelcomeComponent::templateFileForMode (const juce::String& mode)
{
    // The projects' environment was told the templates folder at start-up;
    // one chosen since is only in the setting, which is also the folder the
    // screen lists, so the environment learns it before the mode is looked up.
    SessionEnvironment::current().userTemplatesFolder = MainComponent::templatesFolder();
    return builtInTemplateFile (mode);
}

juce::File WelcomeComponent::builtInTemplatesFolder()
{
    const auto& folder = SessionEnvironment::current().builtInTemplatesFolder;
    // An environment that names no folder gets the default one.
    return folder != juce::File() ? folder : BuiltInTemplates::defaultFolder();
}

WelcomeComponent::WelcomeComponent (std::function<void (const Choice&)> choose, std::function<void()> close)
    : onChoose (std::move (choose)), onClose (std::move (close))
{
    // Lets the component itself hold the focus, so that Escape reaches keyPressed when no text
    // field is active.
    setWantsKeyboardFocus (true);

    emptyTile = std::make_unique<Tile>();
    emptyTile->onClick = [this] { clickEmpty(); };
    addAndMakeVisible (*emptyTile);

    for (const auto& file : RecentFiles::list (3))
    {
        auto* row = recent.add (new Row (file, file.getFileNameWithoutExtension(),
                                         WelcomeText::relativeDay (file.getLastModificationTime()) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                                             + file.getParentDirectory().getFullPathName()));
        // The row's position is captured and not the row, and clickRecent looks it up again. The
        // template rows work the same way.
        const int index = recent.size() - 1;
        row->onClick = [this, index] { clickRecent (index); };
        addAndMakeVisible (row);
    }

    const auto folder = MainComponent::templatesFolder();
    if (folder.isDirectory())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.tlv");
        // The same order by full path as the main menu's list, but without its limit; resized()
        // hides the rows that find no room.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compare (b.getFullPathName()) < 0;
        });
        for (const auto& file : files)
        {
            const auto name = file.getFileNameWithoutExtension();
            // A file bearing a mode's title is left out, because that title is already offered as
            // a card.
            if (modeTitles().contains (name))
                continue;
            auto* row = templates.add (new Row (file, name, {}));
            const int index = templates.size() - 1;
            row->onClick = [this, index] { clickTemplate (index); };
            addAndMakeVisible (row);
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        auto* card = cards.add (new ModeCard (i));
        card->onClick = [this, i] { clickMode (i); };
        addAndMakeVisible (card);
    }

    saveNowSwitch = std::make_unique<Toggle> ("Name and save it now");
    makeFolderSwitch = std::make_unique<Toggle> ("Make a folder for it");
    // The remembered states are set without notification and before the handlers exist, so opening
    // the screen does not write them back. With nothing stored, saving is off and the project
    // folder is on.
    saveNowSwitch->setToggleState (settings::getBool ("welcome.saveNow", false), juce::dontSendNotification);
    makeFolderSwitch->setToggleState (settings::getBool ("welcome.makeFolder", true), juce::dontSendNotification);
    saveNowSwitch->onClick = [this]
    {
        settings::set ("welcome.saveNow", saveNowSwitch->getToggleState());
        // Has to come before the focus is moved: the name field is disabled until this call, and a
        // disabled component does not take the focus. The isShowing() test is there because focus
        // can only be given to a component on screen.
        updateSaveFields();
        if (saveNowSwitch->getToggleState() && isShowing())
            nameEditor.grabKeyboardFocus();
    };
    makeFolderSwitch->onClick = [this]
    {
        settings::set ("welcome.makeFolder", makeFolderSwitch->getToggleState());
        updateSaveFields();
    };
    addAndMakeVisible (*saveNowSwitch);
    addAndMakeVisible (*makeFolderSwitch);

    styleEditor (nameEditor, 13.0f, "Project name");
    styleEditor (folderEditor, 12.0f, "Folder");
    nameEditor.setText ("Untitled", false);
    // The folder last used on this screen comes first; the remembered projects folder is just what
    // stands in when none is stored.
    folderEditor.setText (settings::getString ("welcome.folder",
                                               settings::folders::remembered ("projects", settings::folders::projects()).getFullPathName()),
                          false);
    // Puts the caret at the start, so a path too long for the field shows its beginning.
    folderEditor.setCaretPosition (0);
    for (auto* e : { &nameEditor, &folderEditor })
    {
        // A message about the old text is dropped as soon as the user types. The repaint also
        // renews the path preview, which paint() works out from the fields.
        e->onTextChange = [this] { errorText.clear(); repaint(); };
        // A text editor with the focus deals with Escape itself, so keyPressed below would not see
        // it; both routes end in onClose.
        e->onEscapeKey = [this] { if (onClose) onClose(); };
        addAndMakeVisible (*e);
    }

    browseButton.onClick = [this]
    {
        // Kept in a member, because the dialog runs on after this handler returns and would close
        // if its chooser were destroyed.
        folderChooser = std::make_unique<juce::FileChooser> ("Save in", juce::File (folderEditor.getText().trim()));
        juce::Component::SafePointer<WelcomeComponent> safe (this);
        folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                    [safe] (const juce::FileChooser& fc)
                                    {
                                        // Cancelling gives an empty File and leaves the field
                                        // alone. A chosen folder is set with notification, so it
                                        // clears an error just as typing does.
                                        if (safe != nullptr && fc.getResult() != juce::File())
                                            safe->folderEditor.setText (fc.getResult().getFullPathName(), true);
                                    });
    };
    addAndMakeVisible (browseButton);

    closeButton.setTooltip ("Close (an empty project)");
    closeButton.onClick = [this] { if (onClose) onClose(); };
    addAndMakeVisible (closeButton);

    // Both calls come last because they reach the children through their pointers:
    // updateSaveFields() needs the switches, and setSize() runs resized(), which places every
    // tile, row, card and field.
    updateSaveFields();
    setSize (1240, 560);
}

// Defined here and not in the class, because the owned Tile, Toggle, Row and ModeCard are complete
// types only in this file and deleting them needs that.
WelcomeComponent::~WelcomeComponent() = default;

// The `kind` set by the four click methods is 0 for empty, 1 for a recent project, 2 for a mode
// and 3 for a template. choose() depends on 1 and 2.
void WelcomeComponent::clickEmpty()
{
    Choice c;
    c.kind = 0;
    c.name = "Empty";
    choose (c);
}

void WelcomeComponent::clickRecent (int index)
{
    // An index out of range gives null from JUCE's array and the click does nothing.
    if (auto* row = recent[index])
    {
        Choice c;
        c.kind = 1;
        c.file = row->file.getFullPathName();
        c.name = row->title;
        choose (c);
    }
}

void WelcomeComponent::clickTemplate (int index)
{
    if (auto* row = templates[index])
    {
        Choice c;
        c.kind = 3;
        c.file = row->file.getFullPathName();
        c.name = row->title;
        choose (c);
    }
}

void WelcomeComponent::clickMode (int index)
{
    // `modes` is a plain array without a check of its own, so the range is tested before it is
    // read.
    if (! juce::isPositiveAndBelow (index, 4))
        return;
    Choice c;
    c.kind = 2;
    c.name = modes[index].title;
    const auto file = templateFileForMode (c.name);
    // A mode without a template file goes on with an empty path, which choose() reports instead of
    // starting the project.
    c.file = file != juce::File() ? file.getFullPathName() : juce::String();
    choose (c);
}

// Sets the four save fields from code. Nothing is notified, so the settings keep their values, and
// updateSaveFields() has to be called by hand because the switch's click handler does not run.
void WelcomeComponent::setFields (bool saveNow, const juce::String& name, const juce::String& folder, bool makeFolder)
{
    saveNowSwitch->setToggleState (saveNow, juce::dontSendNotification);
    makeFolderSwitch->setToggleState (makeFolder, juce::dontSendNotification);
    nameEditor.setText (name, false);
    folderEditor.setText (folder, false);
    folderEditor.setCaretPosition (0);
    updateSaveFields();
}

// Works out where the project would be saved, for the preview and for choose(). The name "Demo" in
// /music gives /music/Demo/Demo.tlv with the folder switch on and /music/Demo.tlv with it off. An
// empty File means that the name or folder cannot be used.
juce::File WelcomeComponent::targetFile() const
{
    // Characters not allowed in file names are taken out, so "a/b" becomes "ab" and a name made of
    // nothing else counts as empty.
    const auto name = juce::File::createLegalFileName (nameEditor.getText().trim());
    if (name.isEmpty())
        return {};
    const auto folderText = folderEditor.getText().trim();
    // A juce::File must be made from an absolute path, so relative or empty text is turned away
    // before one is built.
    if (! juce::File::isAbsolutePath (folderText))
        return {};
    const juce::File folder (folderText);
    const auto dir = makeFolderSwitch->getToggleState() ? folder.getChildFile (name) : folder;
    return dir.getChildFile (name + ".tlv");
}

void WelcomeComponent::setError (const juce::String& text)
{
    errorText = text;
    repaint();
}

void WelcomeComponent::choose (Choice choice)
{
    // A recent project already has its file, so kind 1 skips the save fields even while the switch
    // is on.
    if (saveNowSwitch->getToggleState() && choice.kind != 1)
    {
        // The same tests as in targetFile(), made separately so that the message can say which
        // field is at fault. Once both have passed, targetFile() cannot come back empty.
        const auto name = juce::File::createLegalFileName (nameEditor.getText().trim());
        const auto folderText = folderEditor.getText().trim();
        if (name.isEmpty())
            return setError ("Give the project a name first.");
        if (! juce::File::isAbsolutePath (folderText))
            return setError ("Choose a folder to save it in.");

        const auto target = targetFile();
        // Stored as soon as the fields are valid, so the folder is remembered even when the
        // question about replacing is then cancelled.
        settings::set ("welcome.folder", juce::File (folderText).getFullPathName());
        choice.saveNow = true;
        choice.savePath = target.getFullPathName();
        choice.makeFolder = makeFolderSwitch->getToggleState();

        // True for a folder of that name as well as for a file.
        if (target.exists())
        {
            juce::Component::SafePointer<WelcomeComponent> safe (this);
            // With a callback the box returns at once, so the method must leave here and the
            // answer is dealt with later. The Choice is copied into the callback, and later edits
            // to the fields do not change what is confirmed.
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Tolva DAW",
                                                target.getFileName() + " is already in " + target.getParentDirectory().getFullPathName()
                                                    + ".\nReplace it?",
                                                "Replace", "Cancel", this,
                                                juce::ModalCallbackFunction::create ([safe, choice] (int result)
                                                {
                                                    // 1 is the "Replace" button. Cancel does nothing,
                                                    // and the screen stays open with its fields as they
                                                    // were.
                                                    if (result == 1 && safe != nullptr && safe->onChoose)
                                                        safe->onChoose (choice);
                                                }));
            return;
        }
    }

    // Other kinds may have no file, as the empty project does; a mode cannot start without its
    // template.
    if (choice.kind == 2 && choice.file.isEmpty())
        return setError ("Couldn't write the " + choice.name + " template to the app data folder.");

    if (onChoose)
        onChoose (choice);
}

void WelcomeComponent::updateSaveFields()
{
    const bool on = saveNowSwitch->getToggleState();
    // The switch itself is not in this list, since it has to stay usable to turn the fields on
    // again. The opacity of 0.35 matches the one paint() uses for the labels.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &nameEditor, &folderEditor, &browseButton, makeFolderSwitch.get() })
    {
        c->setEnabled (on);
        c->setAlpha (on ? 1.0f : 0.35f);
    }
    repaint();
}

void WelcomeComponent::mouseDown (const juce::MouseEvent& e)
{
    // The window has a title bar of height zero, so the top 52 pixels of this component stand in
    // for it and move the whole window. Positions are converted to the top-level component, which
    // is the one being dragged.
    if (e.y < 52)
        if (auto* top = getTopLevelComponent())
            dragger.startDraggingComponent (top, e.getEventRelativeTo (top));
}

void WelcomeComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Tests where the press began and not where the pointer is now: a drag that leaves the strip
    // goes on, and one begun further down does not move the window.
    if (e.getMouseDownY() < 52)
        if (auto* top = getTopLevelComponent())
            dragger.dragComponent (top, e.getEventRelativeTo (top), nullptr);
}

bool WelcomeComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        // Reports the key as handled, so it goes no further up the component tree.
        return true;
    }
    return false;
}

// Cuts the area into three columns. At 1240 by 560, 1200 by 472 remain inside the margins: 240 on
// the left, 250 on the right, and 670 in the middle after two gaps of 20.
void WelcomeComponent::resized()
{
    const int W = getWidth();
    closeButton.setBounds (W - 12 - 30, (52 - 30) / 2, 30, 30);

    auto content = getLocalBounds().withTrimmedTop (52).reduced (20, 18);
    auto left = content.removeFromLeft (240);
    content.removeFromLeft (20);
    auto right = content.removeFromRight (250);
    content.removeFromRight (20);
    auto middle = content;

    emptyTile->setBounds (left.removeFromTop (50));
    left.removeFromTop (14);
    // Cleared first, so no old rectangle remains without recent projects; the template list then
    // moves up into the space.
    recentLabel = {};
    if (! recent.isEmpty())
    {
        recentLabel = left.removeFromTop (20);
        for (auto* row : recent)
        {
            row->setBounds (left.removeFromTop (44));
            left.removeFromTop (2);
        }
        left.removeFromTop (12);
    }
    templatesLabel = left.removeFromTop (20);
    // Taken from the bottom before the rows are placed, so a long list cannot run into the hint.
    templatesHint = left.removeFromBottom (32);
    for (auto* row : templates)
    {
        // A row shows only if its full 30 pixels are left. With three recent projects at the
        // default size 186 pixels remain, and at 32 a row the first five templates are visible.
        row->setVisible (left.getHeight() >= 30);
        row->setBounds (left.removeFromTop (30));
        left.removeFromTop (2);
    }

    const int cardW = (middle.getWidth() - 10) / 2;
    // From the height come off 18 for the hint and 20 for two gaps of 10, and the rest is halved.
    // At 472 that gives 217, so the upper limit of 196 applies.
    const int cardH = juce::jmin ((middle.getHeight() - 18 - 20) / 2, 196);
    // Two columns filled row by row: the remainder of i / 2 is the column and the quotient the
    // row, so card 3 is at the bottom right.
    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (middle.getX() + (i % 2) * (cardW + 10), middle.getY() + (i / 2) * (cardH + 10), cardW, cardH);
    modesHint = { middle.getX(), middle.getY() + 2 * (cardH + 10), middle.getWidth(), 18 };

    savePanel = { right.getX(), right.getY(), 250, 272 };
    const int x = savePanel.getX(), y = savePanel.getY(), w = savePanel.getWidth();
    saveNowSwitch->setBounds (x + w - 14 - 40, y + 14, 40, 18);
    nameEditor.setBounds (x + 14, y + 62, w - 28, 34);
    auto folderRow = juce::Rectangle<int> (x + 14, y + 126, w - 28, 34);
    // The button is cut from the right end first and the editor takes what is left: of 222 pixels
    // 80 go to the button, 6 to the gap and 136 to the editor.
    browseButton.setBounds (folderRow.removeFromRight (juce::jmin (w - 28, 80)));
    folderEditor.setBounds (folderRow.withTrimmedRight (6));
    // 34 pixels high to match the two 17-pixel lines of text that paint() draws beside it.
    makeFolderSwitch->setBounds (x + w - 14 - 40, y + 172, 40, 34);
    previewArea = { x + 14, y + 214, w - 28, 44 };
}

void WelcomeComponent::paint (juce::Graphics& g)
{
    const int W = getWidth();
    g.fillAll (juce::Colour (0xff0b0b0d));
    g.setColour (juce::Colour (0xff2a2a30));
    g.drawRect (getLocalBounds(), 1);

    Theme::fillPanel (g, juce::Rectangle<int> (0, 0, W, 52).toFloat());
    const auto titleFont = Theme::font (16.0f, true);
    const juce::String title ("Welcome to Tolva DAW");
    // Capped so that a narrow window keeps the title clear of the close button; the sentence after
    // it gets what remains, down to no width at all.
    const int titleW = juce::jmin (titleFont.getStringWidth (title) + 14, W - 74);
    g.setFont (titleFont);
    g.setColour (textColour);
    g.drawText (title, 20, 0, titleW, 52, juce::Justification::centredLeft);
    g.setFont (Theme::font (12.0f));
    g.setColour (dimText);
    g.drawText ("Pick how you want to work and start. (Switch it off in Settings)", 20 + titleW, 0, juce::jmax (0, W - 54 - 20 - titleW), 52,
                juce::Justification::centredLeft, true);

    if (! recent.isEmpty())
        Theme::drawSectionLabel (g, "Recent", recentLabel);
    Theme::drawSectionLabel (g, "Your templates", templatesLabel);

    g.setFont (Theme::font (11.0f));
    g.setColour (dimText);
    if (templates.isEmpty())
        g.drawFittedText ("None yet. Save as > Template makes one; it's listed here.", templatesLabel.getX(), templatesLabel.getY() + 22,
                          templatesLabel.getWidth(), 30, juce::Justification::topLeft, 2);
    g.drawFittedText ("Every project in the Templates folder. Make one with Save as > Template.", templatesHint,
                      juce::Justification::topLeft, 2);
    g.drawText ("Click a mode, a recent project or a template to open it. Each opens with its windows, routing and settings ready.",
                modesHint, juce::Justification::centredLeft, true);

    const auto panel = savePanel.toFloat();
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRoundedRectangle (panel, 10.0f);
    g.setColour (juce::Colour (0xff222228));
    g.drawRoundedRectangle (panel.reduced (0.5f), 10.0f, 1.0f);
    const int x = savePanel.getX(), y = savePanel.getY(), w = savePanel.getWidth();
    Theme::drawSectionLabel (g, "Save it now", { x + 14, y + 14, w - 76, 18 });

    // The labels are painted and not components, so disabling the fields does not dim them; they
    // follow the switch here instead.
    const float a = saveNowSwitch->getToggleState() ? 1.0f : 0.35f;
    g.setFont (Theme::font (12.0f));
    g.setColour (juce::Colour (0xffa2a2ac).withMultipliedAlpha (a));
    g.drawText ("Name", x + 14, y + 44, w - 28, 18, juce::Justification::bottomLeft);
    g.drawText ("Folder", x + 14, y + 108, w - 28, 18, juce::Justification::bottomLeft);
    // Taken from the switch itself, so the two lines of text stay beside it if the layout changes.
    const int switchY = makeFolderSwitch->getY();
    g.setColour (textColour.withMultipliedAlpha (a));
    g.drawText ("Make a folder for it", x + 14, switchY, w - 76, 17, juce::Justification::bottomLeft);
    g.setFont (Theme::font (11.0f));
    g.setColour (dimText.withMultipliedAlpha (a));
    g.drawText ("Audio, Renders and Video inside", x + 14, switchY + 17, w - 76, 17, juce::Justification::topLeft);

    // Worked out anew on each paint, which is how the preview follows the typing. An empty result
    // shows the request for a name, also when it is the folder that cannot be used.
    const auto target = targetFile();
    const auto arrow = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 "));
    g.drawFittedText (arrow + (target != juce::File() ? target.getFullPathName() : juce::String ("(give it a name)")), previewArea,
                      juce::Justification::topLeft, 3, 1.0f);

    if (errorText.isNotEmpty())
    {
        g.setColour (amber);
        g.setFont (Theme::font (11.5f));
        // Drawn below the panel on the component's own background, with room for two lines.
        g.drawFittedText (errorText, savePanel.getX(), savePanel.getBottom() + 10, savePanel.getWidth(), 40, juce::Justification::topLeft, 2);
    }
}

//==============================================================================
WelcomeWindow::WelcomeWindow (std::function<void (const WelcomeComponent::Choice&)> onChoose, std::function<void()> onClose)
    : juce::DocumentWindow ("Welcome to Tolva DAW", juce::Colour (0xff0b0b0d), 0), closing (onClose)
{
    setUsingNativeTitleBar (false);
    // No visible bar remains: the component paints its own strip, moves the window by it and has
    // its own close button.
    setTitleBarHeight (0);
    setDropShadowEnabled (true);
    // `closing` copied onClose in the initialiser list, so the parameter can be moved from here.
    // Both copies are needed, one for the component's button and Escape, one for
    // closeButtonPressed().
    content = new WelcomeComponent (std::move (onChoose), std::move (onClose));
    // The window takes ownership of the component and, through the true, takes on its size, which
    // the component's constructor has already set. centreWithSize below relies on that size.
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
}

void WelcomeWindow::closeButtonPressed()
{
    if (closing)
        closing();
}

//==============================================================================
juce::String WelcomeText::relativeDay (juce::Time when, juce::Time now)
{
    // Both times are taken back to local midnight so that calendar days are counted and not spans
    // of 24 hours: 23:50 seen at 00:10 is yesterday, though twenty minutes ago.
    auto midnight = [] (juce::Time t) { return juce::Time (t.getYear(), t.getMonth(), t.getDayOfMonth(), 0, 0, 0, 0, true); };
    // Rounded to the nearest whole day, because a day on which the clocks change has 23 or 25
    // hours: 23 / 24 is 0.96, which must count as 1 and not 0.
    const auto days = (int) std::floor ((midnight (now) - midnight (when)).inDays() + 0.5);
    const auto hm = when.formatted ("%H:%M");
    // Includes negative counts, so a file dated in the future reads as today.
    if (days <= 0)
        return "Today " + hm;
    if (days == 1)
        return "Yesterday " + hm;
    // Two to six days back the weekday and time are shown. From seven days on the same weekday
    // would come round again, so the day and short month name take over, without a time.
    if (days < 7)
        return when.formatted ("%a ") + hm;
    return juce::String (when.getDayOfMonth()) + " " + when.getMonthName (true);
}
