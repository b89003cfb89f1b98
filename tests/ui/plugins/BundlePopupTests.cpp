// The maker's bundles in the workstation's plug-in windows, under openbox and
// driven by the X server's own pointer: each tip a plug-in sets shows after a
// hover (drawn by the plug-in's copy of JUCE, which a host's tooltip window
// never serves), and each menu a click opens is drawn in its plug-in's
// colours rather than JUCE's default look. Judged by the pixels the X server
// shows; the pictures go to <build>/snapshots/popups/.

#include "PluginTesting.h"

#include "plugins/common/KitFont.h"
#include "tests/support/Openbox.h"
#include "ui/plugins/PluginWindow.h"

#include <map>
#include <set>

namespace
{
const juce::Colour defaultMenuColour (0xff323e44); // JUCE's own, as a plug-in's menu must never be
// JUCE's tooltip face (LookAndFeel_V4's, which no plug-in of ours changes) and
// the family's tooltip text.
const juce::Colour tipFace (0xff181f22), tipText (0xffe6e6ea);

juce::File pictures() { return juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("popups"); }

int countNear (const juce::Image& image, juce::Colour colour, int tolerance, const juce::Image* unlessAsIn = nullptr)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (unlessAsIn != nullptr && unlessAsIn->getPixelAt (x, y) == c)
                continue;
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

/** The colour most of the picture has. */
juce::Colour mostCommon (const juce::Image& image)
{
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    juce::uint32 best = 0;
    int most = -1;
    for (const auto& [argb, n] : counts)
        if (n > most)
        {
            best = argb;
            most = n;
        }
    return juce::Colour (best);
}

/** The windows on the root that are mapped now (menus and tooltips of any copy
    of JUCE are among them). */
std::set<unsigned long> rootWindows()
{
    std::set<unsigned long> found;
    xwindows::Display d;
    if (d.display == nullptr)
        return found;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d.display, DefaultRootWindow (d.display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (d.display, children[i], &a) != 0 && a.map_state == IsViewable && a.width > 8 && a.height > 8)
                found.insert (children[i]);
        }
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

/** Where a window on the root is, in the root's coordinates. */
juce::Rectangle<int> rootWindowBounds (unsigned long window)
{
    xwindows::Display d;
    XWindowAttributes a {};
    if (d.display == nullptr || XGetWindowAttributes (d.display, window, &a) == 0)
        return {};
    return { a.x, a.y, a.width, a.height };
}

/** What a window on the root shows. */
juce::Image grabRootWindow (unsigned long window)
{
    xwindows::Display d;
    XWindowAttributes a {};
    if (d.display == nullptr || XGetWindowAttributes (d.display, window, &a) == 0)
        return {};
    auto* shot = XGetImage (d.display, window, 0, 0, (unsigned int) a.width, (unsigned int) a.height, AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, a.width, a.height, false);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
        {
            const auto p = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p & shot->red_mask) >> 16), (juce::uint8) ((p & shot->green_mask) >> 8),
                                                  (juce::uint8) (p & shot->blue_mask)));
        }
    XDestroyImage (shot);
    return image;
}

/** Where Corvane puts its icon-only bypass link: after its title, whose width
    the kit's title face gives. */
juce::Point<int> corvaneBypass()
{
    const juce::Font face (tolva::makeTitleTypeface());
    const auto title = face.withHeight (54.0f).getStringWidthFloat ("C") + face.withHeight (40.0f).getStringWidthFloat ("orvane");
    return { (int) (28.0f + title + 10.0f) + 12, 46 };
}

struct Hover
{
    const char* name;
    const char* bundle;
    juce::Point<int> control; // in the editor: a control that has a tip
};

struct MenuClick
{
    const char* what;
    const char* bundle;
    juce::Point<int> pill;   // in the editor: what opens the menu
    juce::Colour background; // the menu's background as the plug-in's look-and-feel has it
    std::vector<juce::Point<int>> before {}; // clicks that bring the pill up first
};

class BundlePopups : public PluginWindowTest
{
protected:
    std::unique_ptr<openbox::Session> wm;

    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "openbox is a test dependency (tools/debian-packages.txt)";
        wm = std::make_unique<openbox::Session>();
        ASSERT_TRUE (wm->isReady()) << "openbox did not start";
        PluginWindowTest::SetUp();
        pictures().createDirectory();
    }

    void TearDown() override
    {
        PluginWindowTest::TearDown();
        wm.reset();
    }

    /** The bundle's editor in a plug-in window at the top left, drawn. */
    PluginWindow* open (const char* bundle, engine::Plugin*& plugin)
    {
        const auto description = knownType (bundle);
        EXPECT_TRUE (description.name.isNotEmpty()) << bundle;
        if (description.name.isEmpty())
            return nullptr;
        plugin = addEffect (description);
        if (plugin == nullptr || ! PluginWindows::open (*plugin))
            return nullptr;
        auto* w = PluginWindows::windowOf (*plugin);
        if (w == nullptr)
            return nullptr;
        w->setTopLeftPosition (20, 40);
        xwindows::pump (1200);
        return w;
    }

    /** The window closed and the effect taken off the insert again. */
    void close (engine::Plugin& p)
    {
        PluginWindows::close (p);
        xwindows::pump (300);
        auto list = s->getMixer().getEffects (1);
        for (int i = (int) list.size(); --i >= 0;)
            if (list[(size_t) i] == &p)
                s->getEffectChains().removeEffect (1, i);
        xwindows::pump (100);
    }

    static juce::Point<int> onScreen (PluginWindow& w, juce::Point<int> inEditor)
    {
        return xwindows::realBounds (w).getPosition() + w.getLocalPoint (w.getEditor(), inEditor);
    }

    /** The pointer moved there as a hand moves it: in steps, from a little way off. */
    static void glideTo (juce::Point<int> screen)
    {
        for (int step = 5; step >= 0; --step)
        {
            xwindows::movePointer (screen + juce::Point<int> (4 * step, 3 * step));
            xwindows::pump (40);
        }
    }

    static void clickAt (juce::Point<int> screen)
    {
        glideTo (screen);
        xwindows::pump (150);
        xwindows::clickPointer();
    }

    static juce::String fileName (const char* text) { return juce::String (text).removeCharacters (" '\".").toLowerCase(); }
};

const Hover hovers[] = {
    { "Ambiro", TOLVA_AMBIRO_BUNDLE, { 235, 127 } },  // "Previous room"
    { "Brukel", TOLVA_BRUKEL_BUNDLE, { 757, 46 } },   // the bypass link
    { "Corvane", TOLVA_CORVANE_BUNDLE, {} },          // the bypass link, after the title
    { "Halvex", TOLVA_HALVEX_BUNDLE, { 895, 46 } },   // Save
    { "Notaro", TOLVA_NOTARO_BUNDLE, { 649, 46 } },   // the bypass link
    { "Ostrel", TOLVA_OSTREL_BUNDLE, { 529, 46 } },   // the bypass link
    { "Patrel", TOLVA_PATREL_BUNDLE, { 681, 40 } },   // the bypass link
    { "Quenra", TOLVA_QUENRA_BUNDLE, { 551, 46 } },   // the bypass link
    { "Rivlet", TOLVA_RIVLET_BUNDLE, { 529, 46 } },   // the bypass link
    { "Tonvar", TOLVA_TONVAR_BUNDLE, { 45, 445 } },   // the first band shape, "Low cut"
};
} // namespace

// Gyrane, Kelvor, Meldrin and Sarolin set no tips; their editors have the
// same window from the kit (the source check of the plug-in kit's tests).
TEST_F (BundlePopups, EveryTipAPluginSetsShowsAfterAHover)
{
    for (const auto& h : hovers)
    {
        SCOPED_TRACE (h.name);
        engine::Plugin* p = nullptr;
        auto* w = open (h.bundle, p);
        ASSERT_NE (w, nullptr);
        const auto control = juce::String (h.name) == "Corvane" ? corvaneBypass() : h.control;

        // A hover and a leave, judged against the window as it was before. A
        // plug-in may meanwhile draw what it was still loading (Ambiro's room,
        // in colours near the tip's face): when the window then differs from
        // that picture, the hover is tried once more from the window as it
        // is now. A tip that stays fails both: the second picture holds it.
        int face = 0, text = 0, left = 0;
        for (int round = 0; round < 2; ++round)
        {
            // Nothing under the pointer yet.
            glideTo (xwindows::realBounds (*w).getBottomRight() + juce::Point<int> (60, 60));
            xwindows::pump (300);
            const auto before = xwindows::grab (*w);
            glideTo (onScreen (*w, control));

            juce::Image after;
            face = text = 0;
            for (int i = 0; i < 16 && (face < 300 || text < 15); ++i)
            {
                xwindows::pump (200);
                after = xwindows::grab (*w);
                face = countNear (after, tipFace, 4, &before);
                text = countNear (after, tipText, 24, &before);
            }
            xwindows::savePng (after, pictures().getChildFile ("tip-" + fileName (h.name) + ".png"));

            // Moved away, it goes again: gone from the screen once the plug-in
            // has drawn again what lay under it, which a loaded machine can put
            // off for a while.
            glideTo (xwindows::realBounds (*w).getBottomRight() + juce::Point<int> (60, 60));
            juce::Image gone;
            for (int waited = 0; waited < 6000; waited += 100)
            {
                xwindows::pump (100);
                gone = xwindows::grab (*w);
                left = countNear (gone, tipFace, 4, &before);
                if (left < 40)
                    break;
            }
            if (face >= 300 && text >= 15 && left < 40)
                break;
            xwindows::savePng (gone, pictures().getChildFile ("tip-left-" + fileName (h.name) + ".png"));
        }
        EXPECT_GE (face, 300) << "a tip's face appeared by the pointer";
        EXPECT_GE (text, 15) << "with its text";
        EXPECT_LT (left, 40) << "the tip went with the pointer";
        close (*p);
    }
}

TEST_F (BundlePopups, EveryMenuAClickOpensHasItsPluginsColours)
{
    const MenuClick menus[] = {
        { "Notaro key", TOLVA_NOTARO_BUNDLE, { 148, 121 }, juce::Colour (0xff1a1a1f) },
        { "Notaro scale", TOLVA_NOTARO_BUNDLE, { 304, 121 }, juce::Colour (0xff1a1a1f) },
        { "Gyrane order", TOLVA_GYRANE_BUNDLE, { 680, 201 }, juce::Colour (0xff141417) },
        { "Corvane room", TOLVA_CORVANE_BUNDLE, { 162, 126 }, juce::Colour (0xff141417) },
        { "Sarolin voice", TOLVA_SAROLIN_BUNDLE, { 162, 126 }, juce::Colour (0xff141417) },
        // The take belongs to the convert page.
        { "Sarolin take", TOLVA_SAROLIN_BUNDLE, { 330, 461 }, juce::Colour (0xff141417), { { 700, 126 } } },
        { "Ambiro rooms", TOLVA_AMBIRO_BUNDLE, { 142, 127 }, juce::Colour (0xff1a1a1f) },
        { "Patrel scene", TOLVA_PATREL_BUNDLE, { 450, 42 }, juce::Colour (0xff141417) },
        { "Patrel type", TOLVA_PATREL_BUNDLE, { 84, 171 }, juce::Colour (0xff141417) },
    };
    for (const auto& m : menus)
    {
        SCOPED_TRACE (m.what);
        engine::Plugin* p = nullptr;
        auto* w = open (m.bundle, p);
        ASSERT_NE (w, nullptr);
        for (auto first : m.before)
        {
            clickAt (onScreen (*w, first));
            xwindows::pump (500);
        }

        const auto shown = rootWindows();
        clickAt (onScreen (*w, m.pill));
        unsigned long menu = 0;
        for (int i = 0; i < 40 && menu == 0; ++i)
        {
            xwindows::pump (50);
            for (auto window : rootWindows())
                if (shown.count (window) == 0)
                    menu = window;
        }
        ASSERT_NE (menu, 0u) << "a click on the pill opened a menu";
        // The menu opens under the pointer, where a late move of it would
        // light the item there (a one-item menu all over): the pointer goes
        // off the menu, which leaves no item lit, once the menu has seen it.
        glideTo (rootWindowBounds (menu).getBottomRight() + juce::Point<int> (40, 40));
        juce::Image picture;
        for (int i = 0; i < 15; ++i)
        {
            xwindows::pump (200);
            picture = grabRootWindow (menu);
            if (! picture.isValid() || mostCommon (picture) == m.background)
                break;
        }
        ASSERT_TRUE (picture.isValid());
        xwindows::savePng (picture, pictures().getChildFile ("menu-" + fileName (m.what) + ".png"));

        const auto area = picture.getWidth() * picture.getHeight();
        EXPECT_EQ (mostCommon (picture), m.background) << "the menu's face is the plug-in's";
        EXPECT_LT (countNear (picture, defaultMenuColour, 2), area / 100) << "none of JUCE's default look";
        EXPECT_GT (countNear (picture, juce::Colour (0xffe6e6ea), 40), 20) << "its items in the plug-in's text colour";

        close (*p);
    }
}
