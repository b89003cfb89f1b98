// The plug-in windows under a window manager that draws frames (openbox), used
// through the X server as the user's mouse and keyboard use them: kept places,
// text typed into the editors' fields, keys that reach the workstation, and
// the header's menus opened by a click.

#include "PluginWindowTesting.h"

//==============================================================================
// Under a window manager that draws frames (openbox, started on this test's
// display): a plug-in window, built-in or outside, moved by the user, closed
// and opened again three times comes back exactly where its content was left,
// as the X server has it, and a new one opens with its title bar on the screen.
#include "tests/support/KeptWindows.h"

namespace
{
using openbox::settle;

class PluginWindowUnderOpenbox : public PluginWindowTest
{
protected:
    std::unique_ptr<openbox::KeptWindows> windows;

    void SetUp() override
    {
        // No main window here: the plug-in windows belong to none.
        windows = std::make_unique<openbox::KeptWindows>();
        ASSERT_EQ (windows->problem(), "");
        PluginWindowTest::SetUp();
    }

    void TearDown() override
    {
        PluginWindowTest::TearDown();
        windows.reset();
    }
};
} // namespace

TEST_F (PluginWindowUnderOpenbox, AMovedWindowOpensAgainWhereItsContentWasLeft)
{
    auto own = builtIn (*s, 520, 340);
    ASSERT_NE (own, nullptr);
    for (auto* p : { own.get(), addEffect (gainFixture()) })
    {
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (p->getName().toStdString());
        ASSERT_TRUE (PluginWindows::open (*p));
        auto* w = windowOf (*p);
        ASSERT_NE (w, nullptr);
        settle (*w);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const auto frame = w->getPeer()->getFrameSizeIfPresent();
        ASSERT_TRUE (frame && frame->getTop() > 0) << "openbox draws a title bar";
        EXPECT_GE (xwindows::realBounds (*w).getY() - frame->getTop(), area.getY()) << "the title bar is on the screen";

        const auto where = xwindows::realBounds (*w).withPosition (100, 100);
        w->setTopLeftPosition (100, 100);
        settle (*w);
        ASSERT_EQ (xwindows::realBounds (*w), where);
        for (int round = 0; round < 3; ++round)
        {
            w->closeButtonPressed();
            xwindows::pump (200);
            ASSERT_EQ (windowOf (*p), nullptr);
            ASSERT_TRUE (PluginWindows::open (*p));
            w = windowOf (*p);
            ASSERT_NE (w, nullptr);
            settle (*w);
            EXPECT_EQ (xwindows::realBounds (*w), where) << "opened again " << round + 1;
        }
        PluginWindows::close (*p);
    }
}

//==============================================================================
// An outside plug-in's editor (Ambiro's bundle) in its window under openbox,
// used through the X server as the user's mouse and keyboard use it: its
// rooms browser opened by a click, its search field clicked and "cath" typed
// into it. The letters arrive: the list shows the cathedrals instead of the
// rooms it showed (judged by what the editor's window shows). A Space after a
// click on the window's header (ours) reaches the workstation's keys.
namespace
{
// The editor's own native window on the screen, and a picture of an area of it.
struct EditorOnScreen
{
    unsigned long window = 0;
    juce::Rectangle<int> bounds;

    juce::Image grab (juce::Rectangle<int> area) const
    {
        xwindows::Display d;
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        if (d.display == nullptr || window == 0)
            return image;
        auto* shot = XGetImage (d.display, window, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
        if (shot == nullptr)
            return image;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (shot, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p & shot->red_mask) >> 16), (juce::uint8) ((p & shot->green_mask) >> 8),
                                                      (juce::uint8) (p & shot->blue_mask)));
            }
        XDestroyImage (shot);
        return image;
    }

    void click (juce::Point<int> local) const
    {
        xwindows::movePointer (bounds.getPosition() + local);
        xwindows::pump (150);
        xwindows::clickPointer (1);
        xwindows::pump (400);
    }
};

// The share of pixels that differ between two pictures of one size.
double changed (const juce::Image& a, const juce::Image& b)
{
    int n = 0, differ = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x, ++n)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++differ;
    return n > 0 ? (double) differ / n : 0.0;
}

struct SpaceCounter : juce::KeyListener
{
    int spaces = 0;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (key == juce::KeyPress::spaceKey)
            ++spaces;
        return key == juce::KeyPress::spaceKey;
    }
};

juce::PluginDescription ambiro() { static auto d = knownType (TOLVA_AMBIRO_BUNDLE); return d; }
juce::PluginDescription corvane() { static auto d = knownType (TOLVA_CORVANE_BUNDLE); return d; }
juce::PluginDescription halvex() { static auto d = knownType (TOLVA_HALVEX_BUNDLE); return d; }
juce::PluginDescription sarolin() { static auto d = knownType (TOLVA_SAROLIN_BUNDLE); return d; }

// Where the plug-in's own native window of `w` is on the screen.
EditorOnScreen editorOnScreen (juce::Component& w)
{
    EditorOnScreen editor;
    editor.window = xwindows::deepestChild (WindowOwner::nativeId (w));
    xwindows::Display d;
    ::Window child = 0;
    int x = 0, y = 0;
    XWindowAttributes attributes {};
    XGetWindowAttributes (d.display, editor.window, &attributes);
    XTranslateCoordinates (d.display, editor.window, DefaultRootWindow (d.display), 0, 0, &x, &y, &child);
    editor.bounds = { x, y, attributes.width, attributes.height };
    return editor;
}

// Types lower-case letters, digits, spaces and points as the keyboard does.
void typeText (const juce::String& text)
{
    for (auto c : text)
    {
        const auto key = c == ' ' ? (unsigned long) XK_space : c == '.' ? (unsigned long) XK_period : (unsigned long) c;
        xwindows::pressKey (key);
        xwindows::pump (60);
    }
}

// A home of the test's own, for the files the plug-ins write (presets, rooms).
struct OwnHome
{
    juce::TemporaryFile folder { "typed-fields-home" };
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    OwnHome()
    {
        folder.getFile().createDirectory();
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~OwnHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }
    juce::File file (const juce::String& path) const { return folder.getFile().getChildFile (path); }
};
} // namespace

TEST_F (PluginWindowUnderOpenbox, TextTypedIntoAnOutsideEditorsFieldArrives)
{
    NativeKeys::takeFromInside = [] (juce::Component& w) { return WindowOwner::takeKeys (w); };
    SpaceCounter workstation;
    PluginAutomation::keyListener = &workstation;
    ASSERT_TRUE (ambiro().name.isNotEmpty()) << TOLVA_AMBIRO_BUNDLE;
    auto* p = addEffect (ambiro());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    w->setTopLeftPosition (100, 100);
    settle (*w);
    xwindows::pump (800);

    EditorOnScreen editor;
    editor.window = xwindows::deepestChild (WindowOwner::nativeId (*w));
    ASSERT_NE (editor.window, WindowOwner::nativeId (*w)) << "the plug-in draws in a native window of its own";
    {
        xwindows::Display d;
        ::Window child = 0;
        int x = 0, y = 0;
        XWindowAttributes attributes {};
        XGetWindowAttributes (d.display, editor.window, &attributes);
        XTranslateCoordinates (d.display, editor.window, DefaultRootWindow (d.display), 0, 0, &x, &y, &child);
        editor.bounds = { x, y, attributes.width, attributes.height };
    }
    ASSERT_GE (editor.bounds.getWidth(), 800);

    // "Browse rooms", then the search field (where Ambiro's editor has them).
    editor.click ({ 736, 126 });
    const juce::Rectangle<int> list (170, 220, 280, 110);
    const auto before = editor.grab (list);
    editor.click ({ 375, 135 });
    for (auto key : { XK_c, XK_a, XK_t, XK_h })
    {
        xwindows::pressKey ((unsigned long) key);
        xwindows::pump (80);
    }
    xwindows::pump (600);
    const auto after = editor.grab (list);
    xwindows::savePng (after, juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("ambiro-search-typed.png"));
    EXPECT_GT (changed (before, after), 0.02) << "the letters reached the search field: the list shows other rooms";

    // A click on our header gives the keys back to the workstation.
    auto& header = w->getHeader();
    const auto spot = juce::Point<int> (header.bypassButton().getX() - 40, PluginHeader::height / 2);
    xwindows::movePointer (xwindows::realBounds (*w).getPosition() + w->getLocalPoint (&header, spot));
    xwindows::pump (150);
    xwindows::clickPointer (1);
    xwindows::pump (300);
    xwindows::pressKey (XK_space);
    for (int i = 0; i < 20 && workstation.spaces == 0; ++i)
        xwindows::pump (50);
    EXPECT_EQ (workstation.spaces, 1) << "a Space over our header reached the workstation's keys";

    PluginWindows::close (*p);
    PluginAutomation::keyListener = nullptr;
    NativeKeys::takeFromInside = nullptr;
}

// Once one of the plug-in's own controls has the keyboard (a click on
// Ambiro's Mix knob), the X server sends every key to the plug-in's window: a
// key the editor does not take (Space) still reaches the workstation's keys,
// handed over by the editor. A Space typed into its search field stays there:
// "home gym" finds the one room of that name, where "homegym" finds none.
TEST_F (PluginWindowUnderOpenbox, AKeyThePluginDoesNotTakeReachesTheWorkstation)
{
    NativeKeys::takeFromInside = [] (juce::Component& w) { return WindowOwner::takeKeys (w); };
    SpaceCounter workstation;
    PluginAutomation::keyListener = &workstation;
    ASSERT_TRUE (ambiro().name.isNotEmpty()) << TOLVA_AMBIRO_BUNDLE;
    auto* p = addEffect (ambiro());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    w->setTopLeftPosition (100, 100);
    settle (*w);
    xwindows::pump (800);
    const auto editor = editorOnScreen (*w);
    ASSERT_NE (editor.window, WindowOwner::nativeId (*w)) << "the plug-in draws in a native window of its own";
    ASSERT_GE (editor.bounds.getWidth(), 800);

    editor.click ({ 593, 440 });
    xwindows::pressKey (XK_space);
    for (int i = 0; i < 20 && workstation.spaces == 0; ++i)
        xwindows::pump (50);
    EXPECT_EQ (workstation.spaces, 1) << "a Space after a click on the plug-in's knob reached the workstation's keys";

    // "Browse rooms", then the search field.
    const auto heard = workstation.spaces;
    editor.click ({ 736, 126 });
    editor.click ({ 375, 135 });
    // The list's first row.
    const juce::Rectangle<int> list (250, 176, 390, 30);
    typeText ("homegym");
    xwindows::pump (600);
    const auto none = editor.grab (list);
    for (int i = 0; i < 7; ++i)
        xwindows::pressKey (XK_BackSpace);
    typeText ("home gym");
    xwindows::pump (600);
    const auto found = editor.grab (list);
    xwindows::savePng (editor.grab (editor.bounds.withZeroOrigin()), juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("ambiro-search-space.png"));
    EXPECT_GT (changed (none, found), 0.02) << "the Space reached the search field: the list shows the room \"Home gym\"";
    EXPECT_EQ (workstation.spaces, heard) << "a Space typed into the plug-in's field stayed there";

    PluginWindows::close (*p);
    PluginAutomation::keyListener = nullptr;
    NativeKeys::takeFromInside = nullptr;
}

// Every text field of the family's editors, in its plug-in window under
// openbox, reached as a user reaches it (the clicks and keys that bring it
// up), clicked by the pointer and typed into through the X server; the text
// arrives when the field shows it and, after Return, the plug-in keeps it (a
// parameter it sets, a file it writes). Ambiro's rooms search is the test
// above. Brukel, Gyrane, Kelvor, Meldrin, Notaro, Ostrel, Patrel, Quenra,
// Rivlet and Tonvar have no text field: their values are dragged, stepped or
// chosen from a menu.
namespace
{
struct TypedField
{
    const char* what;
    juce::PluginDescription (*plugin)();
    /** Files the plug-in finds on opening (path in the home: content). */
    std::vector<std::pair<const char*, const char*>> files;
    /** What brings the field up, in the editor's coordinates: a click at a point, or a key. */
    std::vector<std::variant<juce::Point<int>, unsigned long>> reach;
    juce::Point<int> field;
    const char* typed;
    /** Where the field shows what is typed, in the editor's coordinates. */
    juce::Rectangle<int> shows;
    /** What shows that the plug-in kept the text after Return. */
    enum class Kept
    {
        aParameter, // one of its parameters moved
        aFile,      // it wrote `file` in the home
        inItsState  // the state it saves holds the text
    } kept;
    const char* file = "";
};

bool stateHolds (engine::Plugin& p, const juce::String& text)
{
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (&p);
    if (outside == nullptr || outside->getAudioPluginInstance() == nullptr)
        return false;
    juce::MemoryBlock state;
    outside->getAudioPluginInstance()->getStateInformation (state);
    // A VST3's state as its host keeps it: the plug-in's own bytes in base64
    // under "IComponent".
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            state.reset();
            state.fromBase64Encoding (component->getAllSubText());
        }
    const std::string bytes (static_cast<const char*> (state.getData()), state.getSize());
    return bytes.find (text.toStdString()) != std::string::npos;
}

const char* const aRoom = R"({"version": 1, "name": "Booth", "hasRoom": true, "rt60": [0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4]})";

const TypedField typedFields[] = {
    { "Ambiro's reverb time, typed in its advanced settings", ambiro, {}, { juce::Point<int> (777, 46) }, { 800, 82 }, "3.5", { 744, 72, 112, 20 }, TypedField::Kept::aParameter },
    { "Halvex's preset name, in the box its Save opens", halvex, {}, { juce::Point<int> (895, 46) }, { 550, 352 }, "wide hall", { 400, 320, 300, 60 },
      TypedField::Kept::aFile, "Documents/Tolva/Halvex Presets/wide hall.hlxpreset" },
    { "Corvane's room name, after Rename in its room menu", corvane, { { ".config/Tolva/Corvane/Rooms/Booth.json", aRoom } },
      { juce::Point<int> (162, 126), (unsigned long) XK_Down, (unsigned long) XK_Return, juce::Point<int> (162, 126), (unsigned long) XK_Down,
        (unsigned long) XK_Down, (unsigned long) XK_Return },
      { 162, 126 }, "vocal booth", { 28, 108, 268, 36 }, TypedField::Kept::aFile,
      ".config/Tolva/Corvane/Rooms/vocal booth.json" },
    { "Sarolin's voice name, after New voice in its voice menu", sarolin, {},
      { juce::Point<int> (162, 126), (unsigned long) XK_Down, (unsigned long) XK_Return },
      { 162, 126 }, "mara", { 36, 112, 120, 28 }, TypedField::Kept::inItsState },
};
} // namespace

TEST_F (PluginWindowUnderOpenbox, TextTypedIntoEachPluginsFieldArrives)
{
    NativeKeys::takeFromInside = [] (juce::Component& w) { return WindowOwner::takeKeys (w); };
    for (const auto& row : typedFields)
    {
        SCOPED_TRACE (row.what);
        OwnHome home;
        for (const auto& [path, content] : row.files)
        {
            home.file (path).getParentDirectory().createDirectory();
            ASSERT_TRUE (home.file (path).replaceWithText (content));
        }
        ASSERT_TRUE (row.plugin().name.isNotEmpty());
        auto* p = addEffect (row.plugin());
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (PluginWindows::open (*p));
        auto* w = windowOf (*p);
        ASSERT_NE (w, nullptr);
        w->setTopLeftPosition (60, 60);
        settle (*w);
        xwindows::pump (800);
        const auto editor = editorOnScreen (*w);
        ASSERT_NE (editor.window, WindowOwner::nativeId (*w)) << "the plug-in draws in a native window of its own";

        for (const auto& step : row.reach)
        {
            if (const auto* at = std::get_if<juce::Point<int>> (&step))
            {
                // A menu opens at the pointer: away from it, the keys (not
                // the row the pointer rests on) pick its items.
                editor.click (*at);
                xwindows::movePointer (editor.bounds.getBottomRight() - juce::Point<int> (8, 8));
            }
            else
                xwindows::pressKey (std::get<unsigned long> (step));
            xwindows::pump (300);
        }
        std::vector<float> before;
        for (auto* param : p->getAutomatableParameters())
            before.push_back (param->getCurrentValue());
        editor.click (row.field);
        // What the field had (a name it starts with, a value) goes: the
        // typed text replaces it.
        xwindows::pressKey (XK_End);
        for (int i = 0; i < 24; ++i)
            xwindows::pressKey (XK_BackSpace);
        xwindows::pump (300);
        const auto empty = editor.grab (row.shows);
        typeText (row.typed);
        // The letters show once the plug-in has painted them (on a busy
        // machine a while after the keys arrived).
        auto typed = editor.grab (row.shows);
        for (int waited = 0; changed (empty, typed) <= 0.02 && waited < 6000; waited += 100)
        {
            xwindows::pump (100);
            typed = editor.grab (row.shows);
        }
        xwindows::savePng (typed, juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("typed-" + row.plugin().name.toLowerCase() + ".png"));
        EXPECT_GT (changed (empty, typed), 0.02) << "the field shows the letters";

        xwindows::pressKey (XK_Return);
        xwindows::pump (800);
        std::vector<float> after;
        for (auto* param : p->getAutomatableParameters())
            after.push_back (param->getCurrentValue());
        switch (row.kept)
        {
            case TypedField::Kept::aParameter: EXPECT_NE (after, before) << "the typed value set the plug-in's parameter"; break;
            case TypedField::Kept::aFile: EXPECT_TRUE (home.file (row.file).existsAsFile()) << "the plug-in wrote " << row.file; break;
            case TypedField::Kept::inItsState: EXPECT_TRUE (stateHolds (*p, row.typed)) << "the plug-in's state holds '" << row.typed << "'"; break;
        }
        PluginWindows::close (*p);
        xwindows::pump (300);
        s->getEffectChains().removeEffect (1, 0);
        xwindows::pump (200);
    }
    NativeKeys::takeFromInside = nullptr;
}

// The header's two menus opened by a click through the X server stay open.
TEST_F (PluginWindowUnderOpenbox, TheHeadersMenusOpenedByAClickStayOpen)
{
    auto* p = addEffect (tonvar());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    // Placed once it is on the screen: a window opens where the last ones
    // opened left room for it (lower the more the process opened before),
    // and its parameter list would not fit under the header of a low window.
    settle (*w);
    w->setTopLeftPosition (100, 100);
    settle (*w);
    ASSERT_EQ (xwindows::realBounds (*w).getPosition(), juce::Point<int> (100, 100));
    auto& header = w->getHeader();
    for (const auto& button : { header.parameterButton(), header.presetButton() })
    {
        SCOPED_TRACE (button.toString().toStdString());
        xwindows::movePointer (xwindows::realBounds (*w).getPosition() + w->getLocalPoint (&header, button.getCentre()));
        xwindows::pump (3300);
        xwindows::clickPointer (1);
        xwindows::pump (500);
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr) << "the menu is open half a second after the click";
        EXPECT_TRUE (WindowOwner::isMapped (*menu).value_or (false)) << "its window is on the screen";
        const auto at = xwindows::realBounds (*menu);
        const auto control = button.withPosition (xwindows::realBounds (*w).getPosition() + w->getLocalPoint (&header, button.getPosition()));
        EXPECT_NEAR (at.getX(), control.getX(), 40) << at.toString() << " from " << control.toString();
        EXPECT_TRUE (std::abs (at.getY() - control.getBottom()) <= 4 || std::abs (at.getBottom() - control.getY()) <= 4)
            << at.toString() << " from " << control.toString();
        xwindows::pressKey (XK_Escape);
        for (int i = 0; i < 40 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            xwindows::pump (50);
        juce::PopupMenu::dismissAllActiveMenus();
        xwindows::pump (200);
    }
    PluginWindows::close (*p);
}
