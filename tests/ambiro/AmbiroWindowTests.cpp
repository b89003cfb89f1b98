// Ambiro's window on the screen, driven through the X server as the user
// drives it: a typed reverb time and then Escape, which closes the advanced
// panel; a right click on one of the user's rooms, whose menu, like the box
// that refuses a silent file, is drawn in Ambiro's colours, not JUCE's default
// look. Pictures in <build>/snapshots/.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/editor/AmbiroEditor.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/XWindows.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using ambiro::AmbiroEditor;

namespace
{
constexpr double rate = 48000.0;

/** The editor of a prepared processor, its user rooms in a folder of its own. */
struct Editor
{
    juce::TemporaryFile folder { "ambiro-window" };
    std::unique_ptr<testsupport::ScopedVariable> variable;
    std::unique_ptr<AmbiroProcessor> p;
    std::unique_ptr<AmbiroEditor> editor;

    Editor()
    {
        folder.getFile().createDirectory();
        variable = std::make_unique<testsupport::ScopedVariable> ("AMBIRO_SETTINGS_DIR", folder.getFile().getFullPathName());
        p = std::make_unique<AmbiroProcessor>();
        p->prepareToPlay (rate, 512);
        editor.reset (dynamic_cast<AmbiroEditor*> (p->createEditor()));
        editor->timerCallback();
    }
    ~Editor()
    {
        editor.reset();
        p.reset();
        variable.reset();
        folder.getFile().deleteRecursively();
    }
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    float value (const char* id) const { return p->apvts.getRawParameterValue (id)->load(); }
};

/** A WAV file of `level` times decaying noise after a click (0: silence). */
juce::File writeRoom (const juce::File& file, float level)
{
    const int frames = (int) (0.5 * rate);
    juce::AudioBuffer<float> b (2, frames);
    std::mt19937 random (5);
    std::normal_distribution<float> n;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, level * (i == 100 ? 4.0f : 0.2f * n (random) * std::exp (-(float) i / 4000.0f)));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (b, 0, frames);
    return file;
}
} // namespace

namespace
{
/** The editor on the screen at the top left, inside a window of its own as a
    host holds it (keys nobody has go to that window, not to the editor). */
struct OnScreen
{
    Editor w;
    juce::Component host;
    OnScreen()
    {
        host.setSize (w.editor->getWidth(), w.editor->getHeight());
        host.addAndMakeVisible (*w.editor);
        host.setTopLeftPosition (0, 0);
        host.addToDesktop (0);
        host.setVisible (true);
        for (int i = 0; i < 100 && xwindows::realBounds (*w.editor).isEmpty(); ++i)
            xwindows::pump (20);
        xwindows::pump (300);
    }
    ~OnScreen()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        xwindows::pump (50);
    }
    juce::Point<int> screen (juce::Component& c, juce::Point<int> at) const
    {
        return xwindows::realBounds (*w.editor).getPosition() + w.editor->getLocalPoint (&c, at);
    }
    void clickOn (juce::Component& c, unsigned int button = 1) const
    {
        const auto at = screen (c, c.getLocalBounds().getCentre());
        for (int step = 4; step >= 0; --step)
        {
            xwindows::movePointer (at + juce::Point<int> (3 * step, 2 * step));
            xwindows::pump (30);
        }
        xwindows::clickPointer (button);
        xwindows::pump (200);
    }
};

void typeKeys (const char* keys)
{
    for (const auto* k = keys; *k != 0; ++k)
        xwindows::pressKey (*k == '.' ? XK_period : (unsigned long) *k);
    xwindows::pump (100);
}

template <typename Condition>
bool pumpUntil (Condition done, int ms = 2000)
{
    for (int i = 0; i < ms / 20 && ! done(); ++i)
        xwindows::pump (20);
    return done();
}

juce::Colour mostCommon (const juce::Image& image)
{
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    return best == counts.end() ? juce::Colour() : juce::Colour (best->first);
}
} // namespace

TEST (AmbiroWindow, EscapeClosesTheAdvancedPanelAfterATypedReverbTime)
{
    OnScreen s;
    auto& e = *s.w.editor;
    s.clickOn (e.advancedLink);
    ASSERT_TRUE (e.advancedPanel.isVisible());
    auto& label = e.advancedPanel.rt60Label;
    s.clickOn (label);
    ASSERT_TRUE (pumpUntil ([&] { return label.isBeingEdited(); })) << "a click on the reverb time opens it for typing";
    xwindows::setFocus (xwindows::nativeWindow (e));
    xwindows::pump (100);
    if (auto* field = label.getCurrentTextEditor())
        field->setText ({}, false);
    typeKeys ("1.5");
    xwindows::pressKey (XK_Return);
    ASSERT_TRUE (pumpUntil ([&] { return ! label.isBeingEdited(); })) << "Return ends the typing";
    EXPECT_NEAR (s.w.value ("decaysec"), 1.5f, 1e-4);
    xwindows::pump (200);

    xwindows::pressKey (XK_Escape);
    EXPECT_TRUE (pumpUntil ([&] { return ! e.advancedPanel.isVisible(); })) << "Escape closes the panel, no click needed";
}

TEST (AmbiroWindow, YourRoomsMenuAndTheSilentFilesBoxAreDrawnInAmbirosColours)
{
    OnScreen s;
    auto& e = *s.w.editor;
    ASSERT_TRUE (e.loadOwnIr (writeRoom (s.w.file ("Cellar.wav"), 1.0f)));
    e.showBrowser (true);
    auto& b = e.browser;
    b.showNewUserRoom (s.w.p->getRoomId());
    xwindows::pump (300);
    int row = -1;
    for (int i = 0; i < b.visibleRooms.size(); ++i)
        if (b.visibleRooms.getReference (i).id == s.w.p->getRoomId())
            row = i;
    ASSERT_GE (row, 0);
    b.list.scrollToEnsureRowIsOnscreen (row);
    xwindows::pump (100);

    // A right click on the row, as the mouse makes it.
    const auto rowArea = b.list.getRowPosition (row, true);
    const auto at = s.screen (b.list, rowArea.getCentre());
    for (int step = 4; step >= 0; --step)
    {
        xwindows::movePointer (at + juce::Point<int> (3 * step, 2 * step));
        xwindows::pump (30);
    }
    xwindows::clickPointer (3);
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; })) << "the room's menu opened";
    xwindows::pump (300);
    auto* menu = juce::Component::getCurrentlyModalComponent();
    const auto menuPicture = xwindows::grab (*menu);
    kittest::writePng (menuPicture, juce::File (TOLVA_SNAPSHOT_DIR), "ambiro-user-room-menu.png");
    EXPECT_EQ (mostCommon (menuPicture), ambiro::AmColours::popup) << "the menu's face is Ambiro's";
    EXPECT_LT (pixels::countNear (menuPicture, juce::Colour (0xff323e44), 2), menuPicture.getWidth() * menuPicture.getHeight() / 100);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));

    // A silent file is refused in a box over the editor (in it).
    const auto silent = writeRoom (s.w.file ("Quiet.wav"), 0.0f);
    EXPECT_FALSE (e.loadOwnIr (silent));
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    auto* box = juce::Component::getCurrentlyModalComponent();
    ASSERT_TRUE (pumpUntil ([&] { return ! xwindows::realBounds (*box).isEmpty(); }));
    xwindows::pump (300);
    // Drawn inside the editor's window, where the host's window cannot cover it.
    auto* window = box->getTopLevelComponent();
    ASSERT_NE (window, box);
    EXPECT_TRUE (e.isParentOf (box));
    const auto boxPicture = xwindows::grab (*window).getClippedImage (window->getLocalArea (box, box->getLocalBounds()));
    kittest::writePng (boxPicture, juce::File (TOLVA_SNAPSHOT_DIR), "ambiro-silent-box.png");
    EXPECT_EQ (mostCommon (boxPicture), ambiro::AmColours::panel) << "the box's face is Ambiro's";
    EXPECT_LT (pixels::countNear (boxPicture, juce::Colour (0xff323e44), 2), boxPicture.getWidth() * boxPicture.getHeight() / 100);

    // The box goes with the editor.
    juce::Component::SafePointer<juce::Component> open (box);
    s.w.editor.reset();
    EXPECT_EQ (open.getComponent(), nullptr);
}
