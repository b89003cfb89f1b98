// The gallery's pages of the theme: JUCE's own controls under the look, the
// painting helpers, the cursors and file icons, and the timeline's grid.

#include "tests/ui/kit/gallery/Gallery.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeCursors.h"
#include "ui/kit/ThemeFileIcon.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/kit/ThemePainting.h"
#include "ui/kit/TimelineGrid.h"

namespace
{
using gallery::State;

// The reference form of dynamic_cast throws std::bad_cast when the default look is of another
// type, so a Theme::LookAndFeel has to be installed as JUCE's default before a page that calls
// this is painted. Callers fetch it inside their painting code and keep no reference to it between
// paints.
Theme::LookAndFeel& theme()
{
    return dynamic_cast<Theme::LookAndFeel&> (juce::LookAndFeel::getDefaultLookAndFeel());
}

// Turns a maker of a concrete control into one that returns the base type, so that makers of
// TextButton, Slider or FileRows pointers all fit one factory signature. The maker is copied into
// the result, which may outlive this call, and is called through a const copy, so a mutable lambda
// would not compile here.
template <typename Make>
auto widget (Make make)
{
    return [make]() -> std::unique_ptr<juce::Component> { return make(); };
}

// --- JUCE controls ---------------------------------------------------------------
const gallery::Page textButtons { "text-buttons", []
{
    gallery::Family f;
    f.add ("text button", { 110, 28 }, widget ([] { return std::make_unique<juce::TextButton> ("Render"); }))
        .statesDiffer = true;
    f.add ("switched on", { 110, 28 }, widget ([]
    {
        auto b = std::make_unique<juce::TextButton> ("Loop");
        b->setClickingTogglesState (true);
        // setClickingTogglesState only settles what a later click does. Without this line the
        // button would still be drawn as off.
        b->setToggleState (true, juce::dontSendNotification);
        return b;
    })).statesDiffer = true;
    f.add ("own colour", { 110, 28 }, widget ([]
    {
        auto b = std::make_unique<juce::TextButton> ("Record");
        // A TextButton takes its background from buttonColourId while it is off and from
        // buttonOnColourId while it is on. This one stays off, so the off colour is the one to
        // override.
        b->setColour (juce::TextButton::buttonColourId, Theme::red);
        return b;
    })).statesDiffer = true;
    f.add ("own on colour", { 110, 28 }, widget ([]
    {
        auto b = std::make_unique<juce::TextButton> ("Solo");
        // This colour is read only while the button is on, so it needs the setToggleState below to
        // be seen at all.
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f5d3a));
        b->setToggleState (true, juce::dontSendNotification);
        return b;
    }));
    f.add ("small", { 60, 18 }, widget ([] { return std::make_unique<juce::TextButton> ("Small"); }));
    return f;
} };

const gallery::Page toggles { "toggle-buttons", []
{
    gallery::Family f;
    f.add ("off", { 140, 24 }, widget ([] { return std::make_unique<juce::ToggleButton> ("Snap to grid"); }));
    f.add ("on", { 140, 24 }, widget ([]
    {
        auto b = std::make_unique<juce::ToggleButton> ("Follow playhead");
        b->setToggleState (true, juce::dontSendNotification);
        return b;
    }));
    return f;
} };

const gallery::Page comboBoxes { "combo-boxes", []
{
    gallery::Family f;
    f.add ("chosen item", { 160, 26 }, widget ([]
    {
        auto box = std::make_unique<juce::ComboBox>();
        // Ids count up from the given 1 in list order: 1 is 44.1 kHz, 2 is 48 kHz and 3 is 96 kHz,
        // so selecting id 2 below shows 48 kHz. They cannot start at 0, which JUCE keeps for
        // "nothing selected".
        box->addItemList ({ "44.1 kHz", "48 kHz", "96 kHz" }, 1);
        box->setSelectedId (2, juce::dontSendNotification);
        return box;
    })).statesDiffer = true;
    f.add ("nothing chosen", { 160, 26 }, widget ([]
    {
        auto box = std::make_unique<juce::ComboBox>();
        box->addItemList ({ "Stereo", "5.1" }, 1);
        // No id is selected in this box, so it shows this text in place of an item.
        box->setTextWhenNothingSelected ("Choose a layout");
        return box;
    }));
    return f;
} };

// Makes a slider without a text box, so the whole cell is the slider itself. The range has to be
// set before the value, because setValue clamps to the range in force: against JUCE's default of 0
// to 10, a value of -0.4 would become 0 and stay there when the range is widened to -1..1.
std::unique_ptr<juce::Component> slider (juce::Slider::SliderStyle style, double lo, double hi, double value)
{
    auto s = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
    s->setRange (lo, hi);
    s->setValue (value, juce::dontSendNotification);
    return s;
}

const gallery::Page sliders { "sliders", []
{
    gallery::Family f;
    f.add ("left to right", { 200, 28 }, widget ([] { return slider (juce::Slider::LinearHorizontal, 0.0, 1.0, 0.6); }));
    f.add ("fader", { 60, 200 }, widget ([] { return slider (juce::Slider::LinearVertical, 0.0, 1.0, 0.7); }));
    f.add ("rotary 0..1", { 72, 72 }, widget ([] { return slider (juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 1.0, 0.7); }));
    // On -1..1 the value -0.4 lies at (-0.4 + 1) / 2 = 0.3 of the travel, left of the middle at
    // 0.5. The slider above has its origin at the low end instead, with its value at 0.7 of the
    // travel.
    f.add ("rotary -1..1 (from the top)", { 72, 72 },
           widget ([] { return slider (juce::Slider::RotaryHorizontalVerticalDrag, -1.0, 1.0, -0.4); }));
    // Here 0.0 is exactly the middle of the range, the edge case where the value and the origin
    // coincide.
    f.add ("rotary at its origin", { 48, 48 }, widget ([] { return slider (juce::Slider::RotaryHorizontalVerticalDrag, -1.0, 1.0, 0.0); }));
    return f;
} };

const gallery::Page textFields { "text-fields", []
{
    gallery::Family f;
    f.add ("text", { 200, 26 }, widget ([]
    {
        auto e = std::make_unique<juce::TextEditor>();
        e->setText ("Verse 2 vocals");
        return e;
    }));
    f.add ("empty", { 200, 26 }, widget ([]
    {
        auto e = std::make_unique<juce::TextEditor>();
        // The placeholder is drawn only while the editor holds no text. Its colour is passed in
        // here, not looked up by a colour id.
        e->setTextToShowWhenEmpty ("Search", Theme::textMuted);
        return e;
    }));
    f.add ("read-only", { 200, 26 }, widget ([]
    {
        auto e = std::make_unique<juce::TextEditor>();
        e->setText ("/home/music/Projects");
        e->setReadOnly (true);
        return e;
    }));
    return f;
} };

const gallery::Page scrollBars { "scroll-bars", []
{
    gallery::Family f;
    // Builds a factory for one variant of scroll bar. Both flags are captured by value because the
    // factory is called after this lambda has returned and its parameters are gone.
    const auto bar = [] (bool vertical, bool track)
    {
        return widget ([vertical, track]
        {
            auto b = std::make_unique<juce::ScrollBar> (vertical);
            // The limits come first because setCurrentRange is held within them, and a new bar's
            // limits are only 0 to 1. With 0 to 100 set, the thumb starts at 30 and is 25 long, so
            // it covers 30% to 55% of the travel.
            b->setRangeLimits (0.0, 100.0);
            b->setCurrentRange (30.0, 25.0);
            // An auto-hiding bar is visible only while there is something to scroll. Switched off,
            // the bar is shown whatever its range.
            b->setAutoHide (false);
            // Only the variant with a track overrides this colour. The other bars are drawn with
            // whatever the look gives for it.
            if (track)
                b->setColour (juce::ScrollBar::trackColourId, Theme::deep);
            return b;
        });
    };
    f.add ("thin thumb", { 14, 160 }, bar (true, false));
    f.add ("with a track", { 14, 160 }, bar (true, true));
    f.add ("left to right", { 200, 14 }, bar (false, false));
    return f;
} };

// --- Menus, alerts, title bars, file rows ------------------------------------------
const gallery::Page menus { "popup-menus", []
{
    gallery::Family f;
    // The painter below ignores its State argument and shows the highlighted and disabled rows
    // within one picture, so a single cell is enough.
    f.states = { State::normal };
    f.addPainted ("menu", { 200, 150 }, [] (State)
    {
        return gallery::painted ([] (juce::Graphics& g, juce::Rectangle<int> r)
        {
            auto& look = theme();
            look.drawPopupMenuBackground (g, r.getWidth(), r.getHeight());
            g.setFont (look.getPopupMenuFont());
            struct Item { const char* text; bool active, highlighted, ticked, separator; const char* keys; };
            // One row for each case: plain, highlighted, separator, ticked and disabled. A
            // separator uses neither the text nor the shortcut, so both are left empty.
            const Item items[] = { { "Cut", true, false, false, false, "Ctrl+X" }, { "Copy", true, true, false, false, "Ctrl+C" },
                                   { "", true, false, false, true, "" },            { "Snap", true, false, true, false, "" },
                                   { "Paste", false, false, false, false, "Ctrl+V" } };
            int y = 4;
            for (const auto& item : items)
            {
                // Separators are 10 px high and other rows 26. From the start at 4 the rows end at
                // 4 + 4 * 26 + 10 = 118, within the 150 px cell. A further row has to fit in what
                // is left.
                const auto h = item.separator ? 10 : 26;
                // Rows are inset by 2 px on the left and right, to stay off the menu's edge. The
                // literal false stands for "has a submenu", and the two null pointers for no icon
                // and no text colour of its own.
                look.drawPopupMenuItem (g, { 2, y, r.getWidth() - 4, h }, item.separator, item.active, item.highlighted,
                                        item.ticked, false, item.text, item.keys, nullptr, nullptr);
                y += h;
            }
        });
    });
    return f;
} };

const gallery::Page alerts { "alerts-and-tooltips", []
{
    gallery::Family f;
    f.states = { State::normal };
    f.add ("alert", { 380, 170 }, widget ([]
    {
        // The alert is only built as a component and is not run modally, so the button results 1,
        // 2 and 0 are not used here.
        auto w = std::make_unique<juce::AlertWindow> ("Save changes?", "Save changes to this project first?",
                                                      juce::MessageBoxIconType::NoIcon);
        w->addButton ("Save", 1);
        w->addButton ("Don't save", 2);
        w->addButton ("Cancel", 0);
        // Adding a button makes an AlertWindow lay itself out again and choose its own size, so
        // the cell's size has to be set after the last button.
        w->setSize (380, 170);
        return w;
    }));
    f.addPainted ("tooltip", { 220, 30 }, [] (State)
    {
        return gallery::painted ([] (juce::Graphics& g, juce::Rectangle<int> r)
                                 { theme().drawTooltip (g, "Arm the track for recording", r.getWidth(), r.getHeight()); });
    });
    return f;
} };

const gallery::Page titleBars { "title-bars", []
{
    gallery::Family f;
    f.states = { State::normal };
    f.add ("document window", { 420, 120 }, widget ([]
    {
        // The last argument keeps the window off the desktop. It stays an ordinary component that
        // can be placed in a cell, instead of opening a system window of its own.
        auto w = std::make_unique<juce::DocumentWindow> ("Mixer", Theme::bg, juce::DocumentWindow::allButtons, false);
        // A native title bar would be drawn by the system, and the look would have nothing to
        // paint.
        w->setUsingNativeTitleBar (false);
        w->setSize (420, 120);
        return w;
    }));
    return f;
} };

// Paints made-up rows through the look's drawFileBrowserRow without reading a folder. That method
// wants a directory display component as its last argument, so the class owns a FileListComponent,
// with the contents list and thread it depends on, purely to pass along. The list is not added as
// a child and is not painted itself.
class FileRows : public juce::Component
{
public:
    FileRows (int rowWidth) : width (rowWidth)
    {
        // The colours are set on the list and not on this component, because the list is what
        // drawFileBrowserRow is given.
        list.setColour (juce::DirectoryContentsDisplayComponent::textColourId, Theme::text);
        list.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, Theme::accentDark);
        list.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, Theme::accent);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Theme::surface);
        struct Row { const char* name; bool directory, selected; };
        // The rows cover a folder, a selected row, an upper-case extension and several kinds of
        // file. Six rows of 22 px fill the 132 px height the page gives its cells, so adding a row
        // means raising that height too.
        const Row rows[] = { { "Samples", true, false },      { "Verse take 3.WAV", false, false },
                             { "Song.tlv", false, true },     { "Warm pad.tolvasynth", false, false },
                             { "Drums.mid", false, false },   { "Notes.txt", false, false } };
        int y = 0;
        for (const auto& row : rows)
        {
            // setOrigin is relative to the current origin, so each row's shift has to be undone
            // before the next. Without this the third row would start at 22 + 44 = 66 instead of
            // 44.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (0, y);
            // The File only supplies a path; the size, the date and the folder flag are passed as
            // literals, so the picture does not depend on what is on the disk. The index is 0 for
            // each row, so the look cannot tell rows apart by position.
            theme().drawFileBrowserRow (g, width, 22, juce::File ("/tmp").getChildFile (row.name), row.name, nullptr,
                                        "2.4 MB", "27 Dec 2026 18:00", row.directory, row.selected, 0, list);
            y += 22;
        }
    }

private:
    // The width the rows are drawn at. It is not read from the component's bounds, so the page has
    // to pass the same number here as for the cell.
    int width;
    // The thread is not started and no directory is set, so nothing is scanned. The order of these
    // three members matters: contents refers to thread and list refers to contents, and members
    // are destroyed in reverse order, users first.
    juce::TimeSliceThread thread { "gallery files" };
    juce::DirectoryContentsList contents { nullptr, thread };
    juce::FileListComponent list { contents };
};

const gallery::Page fileRows { "file-rows", []
{
    gallery::Family f;
    f.states = { State::normal };
    // Both widths get the same strings and flags, so a difference between the two pictures comes
    // from the look alone.
    f.add ("wide rows (size, date)", { 560, 132 }, widget ([] { return std::make_unique<FileRows> (560); }));
    f.add ("narrow rows (name only)", { 300, 132 }, widget ([] { return std::make_unique<FileRows> (300); }));
    f.addPainted ("icons at 18 px", { 260, 24 }, [] (State)
    {
        return gallery::painted ([] (juce::Graphics& g, juce::Rectangle<int>)
        {
            g.fillAll (Theme::surface);
            const char* names[] = { "a.wav", "a.tlv", "a.tolvapreset", "a.mid", "a.txt" };
            // Each file icon gets a 40 px slot, so the five fill 0 to 200 and the folder drawn
            // after the loop takes the slot at 200. The last argument tells a folder from a file.
            for (int i = 0; i < 5; ++i)
                Theme::drawFileIcon (g, { (float) i * 40.0f, 0.0f, 40.0f, 24.0f }, juce::File ("/tmp").getChildFile (names[i]), false);
            Theme::drawFileIcon (g, { 200.0f, 0.0f, 40.0f, 24.0f }, juce::File ("/tmp"), true);
        });
    });
    return f;
} };

// --- Painting helpers ----------------------------------------------------------------
// The helpers that take a state: lit while hovered, down while pressed, and a
// disabled cell at the disabled buttons' opacity.
std::unique_ptr<juce::Component> stated (State s, std::function<void (juce::Graphics&, juce::Rectangle<float>, bool lit, bool down)> paint)
{
    // The state and the painter are copied into the lambda because painting happens after this
    // function has returned. As s holds a single state, lit and down are not both true at once.
    return gallery::painted ([s, paint] (juce::Graphics& g, juce::Rectangle<int> r)
    {
        // The layer fades the finished picture as a whole. Drawing each shape at 45% instead would
        // let overlapping shapes show through one another. Begin and end have to stay paired under
        // the same condition.
        if (s == State::disabled)
            g.beginTransparencyLayer (0.45f);
        paint (g, r.toFloat(), s == State::hover, s == State::pressed);
        if (s == State::disabled)
            g.endTransparencyLayer();
    });
}

const gallery::Page buttonPainters { "painted-buttons", []
{
    gallery::Family f;
    f.addPainted ("fillButton", { 100, 28 }, [] (State s)
    { return stated (s, [] (auto& g, auto r, bool lit, bool down) { Theme::fillButton (g, r, 7.0f, lit, down); }); });
    f.addPainted ("fillColouredButton", { 100, 28 }, [] (State s)
    { return stated (s, [] (auto& g, auto r, bool lit, bool down) { Theme::fillColouredButton (g, r, 7.0f, lit, down, juce::Colour (0xff3d6fb8)); }); });
    // This helper has one flag for both, so the hovered and pressed cells look the same.
    f.addPainted ("fillToggleButton amber", { 100, 28 }, [] (State s)
    { return stated (s, [] (auto& g, auto r, bool lit, bool down) { Theme::fillToggleButton (g, r, 7.0f, lit || down, Theme::accentDark); }); });
    f.addPainted ("fillToggleButton green", { 100, 28 }, [] (State s)
    { return stated (s, [] (auto& g, auto r, bool lit, bool down) { Theme::fillToggleButton (g, r, 7.0f, lit || down, juce::Colour (0xff2f5d3a)); }); });
    // Taking 9 px off each side leaves a 10 px lamp in the middle of the 28 px cell.
    f.addPainted ("drawLed", { 28, 28 }, [] (State s)
    { return stated (s, [] (auto& g, auto r, bool lit, bool down) { Theme::drawLed (g, r.reduced (9.0f), lit || down); }); });
    // The hover flag is dropped because the block has only a pressed variant, so its hovered cell
    // equals the normal one.
    f.addPainted ("fillColouredBlock", { 140, 44 }, [] (State s)
    { return stated (s, [] (auto& g, auto r, bool, bool down) { Theme::fillColouredBlock (g, r, 4.0f, juce::Colour (0xff5fa7d8), down); }); });
    return f;
} };

const gallery::Page surfaces { "painted-surfaces", []
{
    gallery::Family f;
    f.states = { State::normal };
    // Adapts a painter that takes a float rectangle to what addPainted expects. The painter is
    // copied at both levels, since each inner lambda can outlive the one around it. Capturing f by
    // reference is enough because add is used only while f is in scope.
    const auto add = [&f] (const char* label, juce::Point<int> size, std::function<void (juce::Graphics&, juce::Rectangle<float>)> paint)
    {
        f.addPainted (label, size, [paint] (State)
        { return gallery::painted ([paint] (juce::Graphics& g, juce::Rectangle<int> r) { paint (g, r.toFloat()); }); });
    };
    add ("fillPanel", { 300, 32 }, [] (auto& g, auto r) { Theme::fillPanel (g, r); });
    add ("fillCard", { 300, 90 }, [] (auto& g, auto r) { Theme::fillCard (g, r, 10.0f, false); });
    add ("fillCard warm", { 300, 90 }, [] (auto& g, auto r) { Theme::fillCard (g, r, 10.0f, true); });
    add ("fillColouredPanel", { 300, 60 }, [] (auto& g, auto r) { Theme::fillColouredPanel (g, r, 6.0f, juce::Colour (0xff6a4a9a)); });
    add ("fillGlossy", { 300, 28 }, [] (auto& g, auto r) { Theme::fillGlossy (g, r, 7.0f, juce::Colour (0xff070708)); });
    add ("drawSectionLabel", { 300, 20 }, [] (auto& g, auto r) { Theme::drawSectionLabel (g, "INPUT AND OUTPUT", r.toNearestInt()); });
    add ("meters", { 120, 200 }, [] (juce::Graphics& g, juce::Rectangle<float> r)
    {
        g.fillAll (Theme::bg);
        const float levels[] = { 0.9f, 0.62f, 0.35f, 0.05f };
        for (int i = 0; i < 4; ++i)
        {
            // Bars are 20 px wide at steps of 28 from 8, so the fourth ends at 8 + 3 * 28 + 20 =
            // 112 of the cell's 120. With 4 px off the top and bottom, each is 192 px high.
            const juce::Rectangle<float> bar (r.getX() + 8.0f + (float) i * 28.0f, r.getY() + 4.0f, 20.0f, r.getHeight() - 8.0f);
            // Drawn first and 2 px larger on each side, so that it is left showing as a rim once
            // the meter background covers its middle.
            Theme::fillGlossy (g, bar.expanded (2.0f), 3.0f, juce::Colour (0xff050506));
            Theme::fillMeterBackground (g, bar);
            // y grows downwards, so a level is measured up from the bottom: 0.9 of 192 px is
            // 172.8, which puts the top at 196 - 172.8 = 23.2.
            const auto top = bar.getBottom() - levels[i] * bar.getHeight();
            // The loudest bar gets red as its second colour and the others the accent. The last
            // two arguments are the ends of the whole meter, not of the filled part.
            Theme::fillMeterBar (g, bar, top, bar.getBottom(), Theme::green, i == 0 ? Theme::red : Theme::accent, 1.0f, true,
                                 bar.getBottom(), bar.getY());
        }
    });
    add ("drawPlayhead", { 300, 80 }, [] (juce::Graphics& g, juce::Rectangle<float> r)
    {
        g.fillAll (Theme::deep);
        // Three cases side by side: the flag off, then the flag on at 3.0 and at 3.9. The last two
        // differ only in x and that number, so the effect of its fraction can be compared.
        Theme::drawPlayhead (g, 40.0f, r.getY(), r.getBottom(), Theme::accent, false, 0.0, 2.0f);
        Theme::drawPlayhead (g, 130.0f, r.getY(), r.getBottom(), Theme::accent, true, 3.0, 2.0f);
        Theme::drawPlayhead (g, 230.0f, r.getY(), r.getBottom(), Theme::accent, true, 3.9, 2.0f);
    });
    return f;
} };

// --- Cursors ---------------------------------------------------------------------------
std::unique_ptr<juce::Component> cursorSheet (std::vector<Theme::CursorArt> arts)
{
    return gallery::painted ([arts] (juce::Graphics& g, juce::Rectangle<int>)
    {
        g.fillAll (Theme::surface);
        int x = 0;
        for (const auto& art : arts)
        {
            // Each cursor takes a 72 px step: a 68 px backing square at an offset of 2 and a 64 px
            // picture at an offset of 4. The pages size their cells as a number of cursors times
            // 72, so the step and those widths have to change together.
            g.setColour (Theme::deep);
            g.fillRect (x + 2, 2, 68, 68);
            // Half the picture's pixels: twice the size the cursor shows at.
            g.drawImage (art.image, juce::Rectangle<float> ((float) x + 4.0f, 4.0f, 64.0f, 64.0f));
            g.setColour (juce::Colours::red);
            // The hot spot is in the cursor's shown size, hence the doubling to match the picture.
            // A hot spot at x 16 in the second cell gives 72 + 4 + 32 = 108, and taking off 1.5
            // centres the 3 px dot on that point.
            g.fillEllipse ((float) x + 4.0f + (float) art.hotSpot.x * 2.0f - 1.5f, 4.0f + (float) art.hotSpot.y * 2.0f - 1.5f, 3.0f, 3.0f);
            x += 72;
        }
    });
}

const gallery::Page cursors { "cursors", []
{
    gallery::Family f;
    f.states = { State::normal };
    using T = juce::MouseCursor;
    const auto standard = [] (std::initializer_list<T::StandardCursorType> types)
    {
        std::vector<Theme::CursorArt> arts;
        for (const auto t : types)
            arts.push_back (Theme::standardCursorArt (t));
        return arts;
    };
    f.addPainted ("arrow, I-beam, crosshair, copying, hands", { 6 * 72, 72 }, [standard] (State)
    {
        auto arts = standard ({ T::IBeamCursor, T::CrosshairCursor, T::CopyingCursor, T::PointingHandCursor, T::DraggingHandCursor });
        // The arrow has a function of its own and is not among the standard types asked for above.
        // It is put first to match the label, and makes the sixth picture of the 6 * 72 width.
        arts.insert (arts.begin(), Theme::arrowCursorArt());
        return cursorSheet (arts);
    });
    f.addPainted ("resizing (types 9 to 19)", { 11 * 72, 72 }, [standard] (State)
    {
        // The types are listed in the order of JUCE's enum, so counting cells from 0, cell n shows
        // type 9 + n. That is how the numbers in the label can be matched to a picture.
        return cursorSheet (standard ({ T::LeftRightResizeCursor, T::UpDownResizeCursor, T::UpDownLeftRightResizeCursor,
                                        T::TopEdgeResizeCursor, T::BottomEdgeResizeCursor, T::LeftEdgeResizeCursor,
                                        T::RightEdgeResizeCursor, T::TopLeftCornerResizeCursor, T::TopRightCornerResizeCursor,
                                        T::BottomLeftCornerResizeCursor, T::BottomRightCornerResizeCursor }));
    });
    f.addPainted ("tools: pencil, brush, knife, stretch", { 4 * 72, 72 }, [] (State)
    {
        return cursorSheet ({ Theme::toolCursorArt (Theme::ToolCursor::draw), Theme::toolCursorArt (Theme::ToolCursor::paint),
                              Theme::toolCursorArt (Theme::ToolCursor::slice), Theme::toolCursorArt (Theme::ToolCursor::stretch) });
    });
    return f;
} };

// --- Timeline grid and ruler ----------------------------------------------------------
std::unique_ptr<juce::Component> timeline (double beatsPerBar, double gridStep, double rulerStep, double highlight,
                                           TimelineGrid::BeatView view)
{
    // The parameters are captured by copy because the picture is painted after this function has
    // returned. The ruler callback inside can capture by reference, since it refers to locals of
    // the running paint call.
    return gallery::painted ([=] (juce::Graphics& g, juce::Rectangle<int> r)
    {
        auto area = r;
        // removeFromTop also shrinks area, so of the 110 px cell 28 go to the ruler and 82 are
        // left for the grid. Both are painted with the same view, which keeps ruler marks and grid
        // lines at the same x.
        const auto band = area.removeFromTop (28);
        g.setColour (Theme::bg);
        g.fillRect (band);
        g.setColour (Theme::deep);
        g.fillRect (area);
        TimelineGrid::paintBarGrid (g, area, view, beatsPerBar, gridStep, highlight);
        g.setFont (Theme::font (11.0f));
        TimelineGrid::paintRulerMarks (g, band, view, beatsPerBar, rulerStep, [&] (juce::Graphics& gg, double beat, double bar)
        {
            const auto x = view.beatToX (beat);
            gg.setColour (Theme::textDim);
            // Bars are counted from 0 and labelled from 1. The text starts 4 px right of the mark,
            // to keep clear of the tick drawn in the band's lowest 8 px.
            gg.drawText (juce::String ((int) bar + 1), juce::Rectangle<float> (x + 4.0f, (float) band.getY(), 60.0f, 25.0f),
                         juce::Justification::centredLeft);
            gg.setColour (Theme::textMuted.withAlpha (0.6f));
            gg.fillRect (juce::Rectangle<float> (x, (float) band.getBottom() - 8.0f, 1.0f, 8.0f));
        });
    });
}

const gallery::Page grid { "timeline-grid", []
{
    gallery::Family f;
    f.states = { State::normal };
    const auto add = [&f] (const char* label, std::function<std::unique_ptr<juce::Component>()> make)
    { f.addPainted (label, { 640, 110 }, [make] (State) { return make(); }); };
    add ("4/4, beats", [] { return timeline (4.0, 1.0, 1.0, 4.0, { 0.0, 32.0, 20.0, 0.0f }); });
    // At four beats a bar, bar 2 runs from beat 4 to 8, so a start of 5.3 falls between two beats
    // and inside a bar. This shows that lines are placed by their beat and not from the left edge.
    add ("4/4, sixteenths, from inside bar 2", [] { return timeline (4.0, 0.25, 0.5, 4.0, { 5.3, 12.0, 100.0, 0.0f }); });
    // Lengths are in quarter notes, so a 6/8 bar is 3.0 long.
    add ("6/8, beats", [] { return timeline (3.0, 1.0, 1.0, 4.0, { 0.0, 24.0, 26.0, 0.0f }); });
    // At 3.2 px a beat a bar is under 13 px wide, too narrow for a label each, so both steps are 8
    // beats, which is two bars.
    add ("far out, every second bar", [] { return timeline (4.0, 8.0, 8.0, 8.0, { 0.0, 200.0, 3.2, 0.0f }); });
    return f;
} };
} // namespace
