// Window bounds texts, the loading card's repaint rule, the main window's
// handling of the other windows when it is minimised, and under openbox the
// stacking of the windows that belong to it.

#include "app/shell/AboutWindow.h"
#include "app/shell/LoadingCard.h"
#include "app/shell/MainWindow.h"
#include "app/diagnostics/PerformanceLog.h"
#include "app/shell/WindowBounds.h"
#include "app/shell/WindowOwner.h"
#include "ui/kit/WindowKeeper.h"

#include <gtest/gtest.h>

#include "tests/support/Openbox.h"

struct ParseCase
{
    const char* text;
    juce::Rectangle<int> expected;
};

class WindowBoundsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P (WindowBoundsParse, ReadsFourNumbersWhateverSeparatesThem)
{
    EXPECT_EQ (WindowBounds::parse (GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Texts, WindowBoundsParse,
                          ::testing::Values (ParseCase { "10 20 800 600", { 10, 20, 800, 600 } },
                                             ParseCase { "  10,20;800\t600", { 10, 20, 800, 600 } },
                                             ParseCase { "10  ,, 20 800 600", { 10, 20, 800, 600 } },
                                             ParseCase { "-5 7 x 600", { -5, 7, 0, 600 } },
                                             ParseCase { "1 2", { 1, 2, 0, 0 } },
                                             ParseCase { "", { 0, 0, 0, 0 } }));

struct FullScreenCase
{
    juce::Rectangle<int> saved, expected;
};

class SavedFullScreenState : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P (SavedFullScreenState, StaysOnItsDisplayAndKeepsAUsefulSize)
{
    const juce::Rectangle<int> userArea (0, 0, 1920, 1040);
    EXPECT_EQ (WindowBounds::fullScreenBoundsWithin (GetParam().saved, userArea), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, SavedFullScreenState,
                          ::testing::Values (FullScreenCase { { 5000, 5000, 800, 600 }, { 260, 70, 1400, 900 } },
                                             FullScreenCase { { 100, 100, 300, 600 }, { 260, 70, 1400, 900 } },
                                             FullScreenCase { { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },
                                             FullScreenCase { { 1800, 100, 400, 600 }, { 260, 70, 1400, 900 } }));

struct ProgressStep
{
    float progress;
    const char* text;
    bool repaints;
};

TEST (LoadingCard, RepaintsOnlyForARealChangeOfProgressOrText)
{
    LoadingCard card;
    card.setProgress (0.5f, "Loading");
    const std::vector<ProgressStep> steps {
        { 0.501f, "Loading", false },
        { 0.503f, "Loading", true },
        { 0.503f, "Loading plug-ins", true },
        { 0.5035f, "Loading plug-ins", false },
        { -1.0f, "Loading plug-ins", true },
    };

    for (auto& step : steps)
    {
        const auto before = card.getRepaintRequests();
        card.setProgress (step.progress, step.text);
        EXPECT_EQ (card.getRepaintRequests() > before, step.repaints) << step.progress << " " << step.text;
    }
}

namespace
{
juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// The accent colour's share of the pixels in the bar's row.
int accentPixelsInBarRow (const juce::Image& image)
{
    // The bar sits at the top of the status band: 30 + (470 - 60 - 36) = 404.
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, 405);
        if (c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 120)
            ++count;
    }
    return count;
}
} // namespace

TEST (LoadingCard, DrawsTheMinimumFillForATinyProgressAndNoBarWhenNegative)
{
    LoadingCard card;
    card.setProgress (0.001f, "Starting the audio engine");
    const auto tiny = accentPixelsInBarRow (render (card));
    EXPECT_NEAR (tiny, (int) (260 * 0.02f), 3);

    card.setProgress (1.0f, "Ready");
    EXPECT_NEAR (accentPixelsInBarRow (render (card)), 260, 3);

    card.setProgress (-1.0f, "Ready");
    EXPECT_EQ (accentPixelsInBarRow (render (card)), 0);
}

namespace
{
class OtherWindow final : public juce::DocumentWindow
{
public:
    explicit OtherWindow (const juce::String& name)
        : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        setBounds (200, 200, 400, 300);
        setVisible (true);
    }
};

class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = juce::File::createTempFile ("tolva-perf.txt");
        PerformanceLog::setFileForTesting (log);
        auto content = std::make_unique<juce::Component>();
        content->setSize (1200, 800);
        window = std::make_unique<MainWindow> (std::move (content));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    void TearDown() override
    {
        window.reset();
        PerformanceLog::setFileForTesting ({});
        log.deleteFile();
    }

    juce::File log;
    std::unique_ptr<MainWindow> window;
};
} // namespace

TEST_F (MainWindowFixture, MinimisingHidesTheOtherWindowsOnceAndRestoringBringsThemBack)
{
    auto mixer = std::make_unique<OtherWindow> ("Mixer");
    auto plugin = std::make_unique<OtherWindow> ("Plug-in");
    plugin->setBounds (300, 250, 500, 350);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    window->hideOtherWindows();
    window->hideOtherWindows(); // the event and the timer both ask: hides once
    EXPECT_TRUE (window->areOtherWindowsHidden());
    EXPECT_TRUE (log.loadFileAsString().contains ("WINDOWS  main window minimised: hid 2 other windows"));
    EXPECT_FALSE (log.loadFileAsString().fromFirstOccurrenceOf ("minimised", false, false).contains ("minimised"));

    plugin->setBounds (0, 0, 100, 100); // moved while hidden: comes back where it was
    window->restoreHiddenWindows();
    EXPECT_FALSE (window->areOtherWindowsHidden());
    EXPECT_EQ (plugin->getScreenBounds(), juce::Rectangle<int> (300, 250, 500, 350));
    EXPECT_TRUE (log.loadFileAsString().contains ("WINDOWS  main window restored: 2 to bring back, 2 showing"));
}

TEST_F (MainWindowFixture, AWindowClosedWhileHiddenIsNotBroughtBack)
{
    auto mixer = std::make_unique<OtherWindow> ("Mixer");
    auto plugin = std::make_unique<OtherWindow> ("Plug-in");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    window->hideOtherWindows();
    plugin.reset();
    window->restoreHiddenWindows();
    EXPECT_TRUE (log.loadFileAsString().contains ("main window restored: 2 to bring back, 1 showing"));
}

// Tool windows, plug-in windows and About belong to the main window, so that
// a window manager keeps them above it when it is clicked; the main window is
// a normal application window, not one of KDE's override type.
TEST_F (MainWindowFixture, KeptWindowsBelongToTheMainWindowWhichIsANormalWindow)
{
    EXPECT_EQ (WindowOwner::windowTypeOf (*window), "_NET_WM_WINDOW_TYPE_NORMAL");

    juce::DocumentWindow tool ("Mixer", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    tool.setBounds (200, 200, 400, 300);
    EXPECT_EQ (WindowOwner::ownerOf (tool), 0u);
    WindowKeeper::keep (tool);
    tool.setVisible (true);
    EXPECT_EQ (WindowOwner::ownerOf (tool), WindowOwner::nativeId (*window));
    EXPECT_NE (WindowOwner::nativeId (*window), 0u);

    // Hidden and shown again (its native window may be new), it still belongs.
    tool.setVisible (false);
    tool.setVisible (true);
    EXPECT_EQ (WindowOwner::ownerOf (tool), WindowOwner::nativeId (*window));
}

// A saved text of either form puts the window's content exactly where it was.
TEST_F (MainWindowFixture, ToolWindowBoundsComeBackExactlyThroughTheSavedText)
{
    juce::DocumentWindow tool ("Piano roll", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    tool.setUsingNativeTitleBar (true);
    tool.setResizable (true, false);
    tool.setResizeLimits (700, 420, 10000, 10000);
    tool.setBounds (310, 220, 1180, 720);
    WindowKeeper::keep (tool);
    tool.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const auto text = WindowBounds::toString (tool);
    EXPECT_TRUE (text.startsWith ("310 220 1180 720")) << text;
    EXPECT_TRUE (text.endsWith ("|310 220 1180 720")) << text;

    juce::DocumentWindow again ("Piano roll", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    again.setUsingNativeTitleBar (true);
    again.setResizable (true, false);
    again.setResizeLimits (700, 420, 10000, 10000);
    ASSERT_TRUE (WindowBounds::apply (again, text));
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (310, 220, 1180, 720));
    // A text JUCE's own window state wrote, frame and all, reads as the content's bounds.
    ASSERT_TRUE (WindowBounds::apply (again, "1 20 1300 800 frame 20 1 5 1|0 0 1300 800"));
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (1, 20, 1300, 800));
}

TEST (MainWindowRecords, BringingBackSkipsWindowsThatAreGone)
{
    std::vector<MainWindow::HiddenWindow> records;
    {
        OtherWindow gone ("Gone");
        records.push_back ({ &gone, gone.getScreenBounds(), false });
    }
    EXPECT_EQ (MainWindow::bringBackWindows (records, true), 0);
}

TEST (LoadingCard, DrawsTheLogoAtFullOpacity)
{
    LoadingCard card;
    card.setProgress (0.5f, "Loading");
    const auto image = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);

    // The brightest pixel of the logo area must be the logo's own gold, not a
    // dimmed one (an image takes the alpha of the colour set before it).
    int brightestRed = 0;
    for (int y = 30; y < 300; ++y)
        for (int x = 40; x < 300; ++x)
            brightestRed = juce::jmax (brightestRed, (int) image.getPixelAt (x, y).getRed());
    EXPECT_GT (brightestRed, 200);
}

//==============================================================================
// Under a window manager (openbox on this test's display): windows that belong
// to the main window stay above it when the main window is clicked, About
// included, as the X server's stacking order says.
namespace
{
class MainWindowUnderOpenbox : public MainWindowFixture
{
protected:
    std::unique_ptr<openbox::Session> wm;

    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "openbox is a test dependency (tools/debian-packages.txt)";
        wm = std::make_unique<openbox::Session>();
        ASSERT_TRUE (wm->isReady()) << "openbox did not start";
        MainWindowFixture::SetUp();
        window->setFullScreen (false);
        window->setBounds (40, 40, 1200, 800);
        openbox::pump (300);
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        wm.reset();
    }

    // Clicking the main window: it is activated and raised through the window manager.
    void clickMainWindow()
    {
        window->toFront (true);
        openbox::pump (400);
    }
};

std::unique_ptr<juce::DocumentWindow> keptWindow (const juce::String& name, juce::Rectangle<int> bounds, bool onTop)
{
    auto w = std::make_unique<juce::DocumentWindow> (name, juce::Colours::black, juce::DocumentWindow::closeButton, true);
    w->setUsingNativeTitleBar (true);
    w->setBounds (bounds);
    if (onTop)
        w->setAlwaysOnTop (true);
    WindowKeeper::keep (*w);
    return w;
}
} // namespace

TEST_F (MainWindowUnderOpenbox, ToolPluginAndAboutWindowsStayAboveTheMainWindowWhenItIsClicked)
{
    auto mixer = keptWindow ("Mixer", { 200, 150, 600, 400 }, false);
    auto plugin = keptWindow ("Plug-in", { 500, 300, 400, 300 }, true);
    auto about = std::make_unique<AboutWindow> ([] {});
    for (auto* w : { mixer.get(), plugin.get(), static_cast<juce::DocumentWindow*> (about.get()) })
        w->setVisible (true);
    openbox::pump (500);

    ASSERT_GE (openbox::stackPosition (*window), 0) << "openbox manages the main window";
    for (int click = 0; click < 2; ++click)
    {
        clickMainWindow();
        const auto mainAt = openbox::stackPosition (*window);
        for (auto* w : { mixer.get(), plugin.get(), static_cast<juce::DocumentWindow*> (about.get()) })
        {
            SCOPED_TRACE (w->getName());
            EXPECT_EQ (WindowOwner::ownerOf (*w), WindowOwner::nativeId (*window));
            EXPECT_GT (openbox::stackPosition (*w), mainAt) << "above the main window after click " << click + 1;
        }
    }

    // A tool window shown again after the main window was clicked still comes up above it.
    mixer->setVisible (false);
    openbox::pump (200);
    clickMainWindow();
    mixer->setVisible (true);
    openbox::pump (500);
    EXPECT_GT (openbox::stackPosition (*mixer), openbox::stackPosition (*window));
}

// At a large interface scale the screen holds fewer of the interface's
// pixels (960 x 540 at scale 2 on a 1920 x 1080 one): the main window's
// minimum shrinks to the work area, so that the window and its top bar fit.
TEST (MainWindowAtScale, ItsMinimumNeverExceedsTheWorkArea)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        auto content = std::make_unique<juce::Component>();
        content->setSize (1200, 800);
        MainWindow window (std::move (content));
        auto* limits = window.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), juce::jmin (1100, area.getWidth()));
        EXPECT_EQ (limits->getMinimumHeight(), juce::jmin (700, area.getHeight()));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        window.setFullScreen (false);
        window.setBounds (area);
        EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString() << " in " << area.toString();
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

// The interface scale changed while the program runs (Settings > Appearance):
// the minimum follows the new work area, down and up again, and a window
// larger than the smaller area is brought inside it.
TEST (MainWindowAtScale, ALiveChangeOfScaleCapsTheMinimumAgain)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.setGlobalScaleFactor (1.0f);
    auto content = std::make_unique<juce::Component>();
    content->setSize (1200, 800);
    MainWindow window (std::move (content));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    window.setFullScreen (false);
    window.setBounds (desktop.getDisplays().getPrimaryDisplay()->userArea.reduced (20));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    for (const float scale : { 2.0f, 1.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        desktop.setGlobalScaleFactor (scale);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        const auto area = desktop.getDisplays().getPrimaryDisplay()->userArea;
        const auto least = WindowKeeper::contentMinimum (window);
        EXPECT_EQ (least.getWidth(), juce::jmin (1100, area.getWidth()));
        EXPECT_EQ (least.getHeight(), juce::jmin (700, area.getHeight()));
        EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString() << " in " << area.toString();
    }
    desktop.setGlobalScaleFactor (1.0f);
}
