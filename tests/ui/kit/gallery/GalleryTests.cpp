// Runs every page of the gallery under the workstation's look: each specimen
// is made, put in each of its family's states on a window of its own, painted
// and placed on the family's sheet, <build>/gallery/<family>.png.

#include "tests/ui/kit/gallery/Gallery.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using gallery::State;

// Runs the message loop for about this long, so that queued messages and due timers are handled
// before the test goes on.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// One pixel that is not fully transparent is enough. An empty image counts as painting nothing.
bool paintsAnything (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;
    return false;
}

// Exact comparison, with no tolerance: a single differing pixel makes the images different. Sizes
// are compared first, so the loops stay inside both.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The window specimens are shown on, one at a time, and the mouse that visits them.
class Stage : public juce::Component
{
public:
    // The window has to be on the desktop, since mouse() sends its events through the peer that
    // gives it.
    Stage()
    {
        setOpaque (true);
        setBounds (40, 40, 900, 700);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    ~Stage() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (Theme::bg); }

    // Moves the pointer itself too: JUCE reads its live position for hover.
    void mouse (juce::Point<int> where, bool buttonDown)
    {
        // `where` is in the stage's coordinates. The pointer needs them converted to the screen's,
        // while the peer takes them as they are because the stage is the top-level component.
        juce::Desktop::setMousePosition (localPointToGlobal (where));
        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(),
                                    buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    // Away from every specimen, button released outside, so nothing is clicked.
    void leave (bool wasDown)
    {
        // In the 900 by 700 stage this is (897, 697). After a press, the pointer is first dragged
        // here with the button held and only then released, so the widget sees the release outside
        // its bounds.
        const juce::Point<int> away (getWidth() - 3, getHeight() - 3);
        if (wasDown)
            mouse (away, true);
        mouse (away, false);
    }
};

// Pictures one specimen in one state. On failure it sets `problem` and otherwise leaves it as it
// was, so the caller passes an empty string each time. A specimen that could not be made gives an
// invalid image.
juce::Image shoot (Stage& stage, const gallery::Specimen& specimen, State state, juce::String& problem)
{
    auto widget = specimen.make (state);
    if (widget == nullptr)
    {
        problem = "could not be made";
        return {};
    }
    stage.addAndMakeVisible (*widget);
    // The gap of 20 keeps the widget off the window's edge. A 60 by 60 specimen has its centre at
    // (50, 50), which is where the mouse goes.
    widget->setBounds (juce::Rectangle<int> (specimen.size.x, specimen.size.y).withPosition (20, 20));

    const auto centre = widget->getBounds().getCentre();
    if (specimen.driveState)
    {
        if (state == State::disabled)
            widget->setEnabled (false);
        // A press starts with a plain move as well, so the widget is entered before the button
        // goes down.
        if (state == State::hover || state == State::pressed)
            stage.mouse (centre, false);
        if (state == State::pressed)
            stage.mouse (centre, true);
    }

    // Taken while the button is still held. It holds the widget and its children without the stage
    // behind them, so what a non-opaque widget leaves unpainted stays transparent for
    // paintsAnything.
    auto image = widget->createComponentSnapshot (widget->getLocalBounds(), true, 1.0f);

    // Releases the button while the widget still exists, so the next specimen does not start with
    // it held.
    if (specimen.driveState)
        stage.leave (state == State::pressed);
    juce::PopupMenu::dismissAllActiveMenus();
    stage.removeChildComponent (widget.get());
    // Deleted before the next specimen is made. Specimens that swap the program's settings store
    // rely on this to put the previous one back in order.
    widget.reset();

    if (! paintsAnything (image))
        problem = "paints nothing";
    return image;
}

// `shots` has one row per specimen and one column per state, in the family's order. The function
// returns void because ASSERT_TRUE needs that.
void writeSheet (const juce::String& name, const gallery::Family& family,
                 const std::vector<std::vector<juce::Image>>& shots)
{
    constexpr int labelWidth = 150, pad = 14, header = 34;
    // The widest specimen sets the width of all columns, with 90 as the least. A 28 wide icon
    // needs only 56 and gets 90, so four states make a sheet 150 + 4 * 90 = 510 wide; a 260 wide
    // panel gets 288.
    int cellWidth = 90;
    for (const auto& s : family.specimens)
        cellWidth = juce::jmax (cellWidth, s.size.x + 2 * pad);
    int height = header;
    for (const auto& s : family.specimens)
        height += s.size.y + 2 * pad;

    juce::Image sheet (juce::Image::ARGB, labelWidth + cellWidth * (int) family.states.size(), height, true);
    {
        // The inner scope ends the drawing before the image is written out.
        juce::Graphics g (sheet);
        g.fillAll (Theme::bg);
        g.setColour (Theme::accent);
        g.setFont (Theme::font (14.0f, true));
        g.drawText (name, 10, 0, labelWidth - 10, header, juce::Justification::centredLeft);
        g.setFont (Theme::font (12.0f));
        g.setColour (Theme::textDim);
        for (size_t c = 0; c < family.states.size(); ++c)
            g.drawText (gallery::nameOf (family.states[c]), labelWidth + (int) c * cellWidth + pad, 0, cellWidth - pad,
                        header, juce::Justification::centredLeft);

        int y = header;
        for (size_t r = 0; r < family.specimens.size(); ++r)
        {
            const auto& s = family.specimens[r];
            const auto rowHeight = s.size.y + 2 * pad;
            g.setColour (Theme::deep);
            g.fillRect (0, y, sheet.getWidth(), 1);
            g.setColour (Theme::text);
            g.setFont (Theme::font (12.0f));
            g.drawFittedText (s.label, 10, y, labelWidth - 14, rowHeight, juce::Justification::centredLeft, 3);
            // A specimen that could not be made leaves its cell blank, and the rest of the sheet
            // is still drawn.
            for (size_t c = 0; c < family.states.size(); ++c)
                if (shots[r][c].isValid())
                    g.drawImageAt (shots[r][c], labelWidth + (int) c * cellWidth + pad, y + pad);
            y += rowHeight;
        }
    }

    const auto file = juce::File (TOLVA_GALLERY_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so the previous run's sheet has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (sheet, out);
}

TEST (Gallery, EveryFamilyIsMadeAndPaintsInEachOfItsStates)
{
    // Declared outside the stage's scope so that it outlives every component using it; the default
    // is reset before it is destroyed.
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        Stage stage;
        pump (50);
        // Without any registered page the loop below would pass without checking anything.
        ASSERT_FALSE (gallery::Page::all().empty());

        for (const auto& page : gallery::Page::all())
        {
            SCOPED_TRACE (page.name.toStdString());
            const auto family = page.build();
            EXPECT_FALSE (family.specimens.empty());
            std::vector<std::vector<juce::Image>> shots;
            for (const auto& specimen : family.specimens)
            {
                auto& row = shots.emplace_back();
                for (const auto state : family.states)
                {
                    juce::String problem;
                    row.push_back (shoot (stage, specimen, state, problem));
                    // An expectation rather than an assertion, so one bad specimen does not keep
                    // the others from being checked and drawn.
                    EXPECT_TRUE (problem.isEmpty()) << page.name << " / " << specimen.label << " (" << gallery::nameOf (state)
                                                    << "): " << problem;
                }
                // Column 0 is the reference, so a family using statesDiffer must list normal
                // first. With the default states this compares hover, pressed and disabled with
                // it.
                for (size_t c = 1; specimen.statesDiffer && c < row.size(); ++c)
                {
                    EXPECT_FALSE (sameImage (row[0], row[c]))
                        << page.name << " / " << specimen.label << ": " << gallery::nameOf (family.states[c])
                        << " looks the same as normal";
                }
            }
            writeSheet (page.name, family, shots);
            pump (20);
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
