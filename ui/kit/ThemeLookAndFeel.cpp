/*
 * Gives the program's JUCE widgets their dark look with amber accents, by overriding the drawing,
 * font, cursor and layout hooks that JUCE calls. The constructor loads the two typefaces and fills
 * in the default colours, which both the drawing here and the inherited V4 code look up. Several
 * methods treat a colour set on a single component as a request for a different style, and fall
 * back to the shared theme painting otherwise. Cursors are made on first use and then kept in the
 * object. Cases that are not restyled, such as the less common slider styles, go on to V4.
 */
#include "ui/kit/ThemeLookAndFeel.h"

#include "settings/Settings.h"
#include "ui/kit/Anim.h"
#include "ui/kit/FileBrowsing.h"
#include "ui/kit/MenuWindows.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeCursors.h"
#include "ui/kit/ThemeFileIcon.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace Theme
{
// Eases out with a cubic: the opacity starts at 0.2, climbs quickly and settles slowly. Halfway
// through, u is 0.5, so the result is 0.2 + 0.8 * 0.875 = 0.9. Negative times clamp to the start,
// and from popupFadeMs on the result is exactly 1.
float popupFadeAlpha (double elapsedMs)
{
    const auto t = juce::jlimit (0.0, 1.0, elapsedMs / popupFadeMs);
    if (t >= 1.0)
        return 1.0f;
    const auto u = 1.0 - t;
    return (float) (0.2 + 0.8 * (1.0 - u * u * u));
}

// The base class has already installed its own colours by the time this body runs, so the entries
// below replace them. An id left out of the table keeps the V4 value.
LookAndFeel::LookAndFeel()
    : regular (regularTypeface()), bold (boldTypeface())
{
    using LF = juce::LookAndFeel_V4;
    // These are defaults of the look and feel. They do not make isColourSpecified true on a
    // component, because that call looks only at colours set on the component itself; the scroll
    // bar and button code relies on the difference.
    const std::pair<int, juce::Colour> colours[] = {
        { juce::ResizableWindow::backgroundColourId, bg },
        { juce::DocumentWindow::textColourId, text },
        { juce::Label::textColourId, text },
        { juce::TextButton::buttonColourId, button },
        { juce::TextButton::buttonOnColourId, accentDark },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, accent },
        { juce::ToggleButton::textColourId, text },
        { juce::ToggleButton::tickColourId, bg },
        { juce::ComboBox::backgroundColourId, surface },
        { juce::ComboBox::outlineColourId, outline },
        { juce::ComboBox::textColourId, text },
        { juce::ComboBox::arrowColourId, textMuted },
        { juce::PopupMenu::backgroundColourId, raised },
        { juce::PopupMenu::textColourId, text },
        { juce::PopupMenu::highlightedBackgroundColourId, accentDark },
        { juce::PopupMenu::highlightedTextColourId, accent },
        { juce::ListBox::backgroundColourId, surface },
        { juce::ListBox::outlineColourId, outline },
        { juce::ListBox::textColourId, text },
        { juce::TextEditor::backgroundColourId, surface },
        { juce::TextEditor::outlineColourId, outline },
        { juce::TextEditor::focusedOutlineColourId, focus },
        { juce::TextEditor::textColourId, text },
        { juce::Slider::textBoxTextColourId, text },
        { juce::Slider::textBoxBackgroundColourId, surface },
        { juce::Slider::textBoxOutlineColourId, outline },
        { juce::ScrollBar::thumbColourId, outline },
        { juce::AlertWindow::backgroundColourId, raised },
        { juce::AlertWindow::textColourId, text },
        { juce::AlertWindow::outlineColourId, outlineLight },
        { juce::TooltipWindow::backgroundColourId, raised },
        { juce::TooltipWindow::textColourId, text },
        { juce::TooltipWindow::outlineColourId, outlineLight },
    };
    for (const auto& [id, colour] : colours)
        setColour (id, colour);

    // Overwritten in place and not re-applied: only V4 drawing code that reads
    // the scheme itself sees these; the colour ids above stay as set.
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour (LF::ColourScheme::windowBackground, bg);
    scheme.setUIColour (LF::ColourScheme::widgetBackground, surface);
    scheme.setUIColour (LF::ColourScheme::menuBackground, raised);
    scheme.setUIColour (LF::ColourScheme::outline, outline);
    scheme.setUIColour (LF::ColourScheme::defaultText, text);
    scheme.setUIColour (LF::ColourScheme::defaultFill, accent);
    scheme.setUIColour (LF::ColourScheme::highlightedText, accent);
    scheme.setUIColour (LF::ColourScheme::highlightedFill, accentDark);
    scheme.setUIColour (LF::ColourScheme::menuText, text);
}

LookAndFeel::~LookAndFeel() = default;

//==============================================================================
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                 bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool)
{
    // A track colour set on the bar itself selects the wide style: a rounded track with the thumb
    // inside it. Other bars get the slim thumb further down, without a track.
    if (bar.isColourSpecified (juce::ScrollBar::trackColourId))
    {
        const auto whole = juce::Rectangle<int> (x, y, width, height).toFloat();
        g.setColour (bar.findColour (juce::ScrollBar::trackColourId));
        g.fillRoundedRectangle (whole, juce::jmin (whole.getWidth(), whole.getHeight()) / 2.0f);

        // The thumb is inset by 1.5 px on every side, so a rim of the track shows around it. A
        // thumb under 3 px in either direction clamps to zero size rather than going negative.
        const auto thumb = vertical
            ? juce::Rectangle<float> ((float) x + 1.5f, (float) thumbStart + 1.5f,
                                      juce::jmax (0.0f, (float) width - 3.0f), juce::jmax (0.0f, (float) thumbSize - 3.0f))
            : juce::Rectangle<float> ((float) thumbStart + 1.5f, (float) y + 1.5f,
                                      juce::jmax (0.0f, (float) thumbSize - 3.0f), juce::jmax (0.0f, (float) height - 3.0f));
        const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);
        g.setColour (mouseOver ? thumbColour.brighter (0.3f) : thumbColour);
        g.fillRoundedRectangle (thumb, juce::jmin (thumb.getWidth(), thumb.getHeight()) / 2.0f);
        return;
    }

    // Four pixels thick and centred across the bar: a 10 px wide vertical bar gets its thumb at x
    // + 3. The colours are fixed here, so changing thumbColourId does not affect this style.
    const auto thumb = vertical ? juce::Rectangle<int> (x + width / 2 - 2, thumbStart, 4, thumbSize)
                                : juce::Rectangle<int> (thumbStart, y + height / 2 - 2, thumbSize, 4);
    g.setColour (mouseOver ? accentMid.withAlpha (0.8f) : juce::Colour (0xff302d27));
    g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
}

// Fonts that name no family carry JUCE's default sans-serif name, and those get the program's
// typefaces. A font with an explicit family goes to V4, and so does the default one if its
// typeface is null.
juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    if (f.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const auto& face = f.isBold() ? bold : regular;
        if (face != nullptr)
            return face;
    }
    return juce::LookAndFeel_V4::getTypefaceForFont (f);
}

// Starts from the cursor V4 finds for the component and swaps standard shapes for themed ones. The
// result depends on the shape alone, so each is made once and shared by all components that use
// this look and feel.
juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& component)
{
    auto cursor = juce::LookAndFeel_V4::getMouseCursorFor (component);
    if (cursor == juce::MouseCursor::NormalCursor)
    {
        if (! arrowCursor)
            arrowCursor = makeCursor (arrowCursorArt(), cursor);
        return *arrowCursor;
    }
    // Relies on the order of JUCE's enum, which runs without a gap from the I-beam to the last
    // resize cursor. The hidden and wait cursors come before that range, so they leave the loop
    // unmatched and are returned as they are, like cursors made from an image.
    for (int type = juce::MouseCursor::IBeamCursor; type <= juce::MouseCursor::BottomRightCornerResizeCursor; ++type)
    {
        const auto standard = (juce::MouseCursor::StandardCursorType) type;
        if (cursor != standard)
            continue;
        // Looks up before creating, so makeCursor runs only the first time a shape is wanted.
        auto found = themedCursors.find (type);
        if (found == themedCursors.end())
            found = themedCursors.emplace (type, makeCursor (standardCursorArt (standard), cursor)).first;
        return found->second;
    }
    return cursor;
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted,
                                        bool down)
{
    const auto bounds = b.getLocalBounds().toFloat();
    // The half-pixel inset keeps the edge within the component's bounds, and the clamps stop a
    // tiny button from producing a negative size.
    const juce::Rectangle<float> area (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                       juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                       juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    // Corners follow the height up to 7 px: a button 17 px high has an area of 16 and a radius of
    // 5.6, and from 21 px high the radius stays at 7.
    const auto corner = juce::jmin (area.getHeight() * 0.35f, 7.0f);

    juce::Graphics::ScopedSaveState saved (g);
    const auto dimmed = ! b.isEnabled();
    // The layer fades fill and outline as one picture, so overlapping parts do not show through
    // each other. It must be closed by endTransparencyLayer under the same condition, before the
    // saved state is restored.
    if (dimmed)
        g.beginTransparencyLayer (0.45f);

    if (! b.getToggleState())
    {
        if (b.isColourSpecified (juce::TextButton::buttonColourId))
            fillColouredButton (g, area, corner, highlighted, down, b.findColour (juce::TextButton::buttonColourId));
        else
            fillButton (g, area, corner, highlighted, down);
    }
    else
    {
        const auto base = b.isColourSpecified (juce::TextButton::buttonOnColourId)
                              ? b.findColour (juce::TextButton::buttonOnColourId)
                              : accentDark;
        // Darker at the top and lighter at the bottom, so a button that is on looks pressed in.
        // The down state changes nothing here; hovering only strengthens the outline.
        g.setGradientFill (juce::ColourGradient (base.darker (0.4f), 0.0f, area.getY(), base.brighter (0.15f), 0.0f,
                                                 area.getBottom(), false));
        g.fillRoundedRectangle (area, corner);
        g.setColour (accent.withAlpha (highlighted ? 0.7f : 0.5f));
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                                juce::jmax (0.0f, area.getHeight() - 1.0f), corner, 1.0f);
    }

    if (dimmed)
        g.endTransparencyLayer();
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text takes 55 % of the height up to 13 px: a 20 px button gets 11 px, and from 24 px on the
    // size stays at 13.
    return font (juce::jmin ((float) buttonHeight * 0.55f, 13.0f));
}

void LookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                               bool, bool, bool)
{
    // The box is always 14 px and is centred in the space given, so a 20 px wide space leaves 3 px
    // on each side. The tick's offsets below are measured from this box and would have to change
    // along with its size.
    const juce::Rectangle<float> box (x + (w - 14.0f) / 2.0f, y + (h - 14.0f) / 2.0f, 14.0f, 14.0f);
    if (ticked)
    {
        fillColouredButton (g, box, 4.0f, false, false, accent);
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 3.0f, box.getY() + 7.5f);
        tick.lineTo (box.getX() + 6.0f, box.getY() + 10.5f);
        tick.lineTo (box.getX() + 11.0f, box.getY() + 4.0f);
        g.setColour (bg);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        fillGlossy (g, box, 4.0f, juce::Colour (0xff070708));
        g.setColour (juce::Colour (0xff2c2a26));
        g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, 13.0f, 13.0f, 4.0f, 1.0f);
    }
}

//==============================================================================
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A transparent background colour means the editor is to blend into what lies behind it, so
    // neither the fill nor the focus outline is drawn. For any other colour only that test
    // matters: the fill is a fixed near-black.
    if (editor.findColour (juce::TextEditor::backgroundColourId).isTransparent())
        return;
    fillGlossy (g, { 0.0f, 0.0f, (float) width, (float) height }, juce::jmin ((float) height * 0.3f, 7.0f),
                juce::Colour (0xff070708));
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The outline marks a place where typing has an effect, so it needs focus, an enabled editor
    // and one that is not read-only. Passing true also counts focus held by a child component.
    if (editor.findColour (juce::TextEditor::backgroundColourId).isTransparent() || ! editor.isEnabled()
        || ! editor.hasKeyboardFocus (true) || editor.isReadOnly())
        return;
    g.setColour (accent.withAlpha (0.55f));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f),
                            juce::jmin (((float) height - 1.0f) * 0.3f, 7.0f), 1.0f);
}

//==============================================================================
void LookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                      const juce::String& filename, juce::Image*, const juce::String& sizeText,
                                      const juce::String& dateText, bool isDirectory, bool selected, int,
                                      juce::DirectoryContentsDisplayComponent& list)
{
    // The list interface is not itself a Component, hence the cast across to one. Colours then
    // come from the list, including any set on it alone, and from this look and feel if the cast
    // yields null.
    auto* listComponent = dynamic_cast<juce::Component*> (&list);
    const auto colourOf = [this, listComponent] (int id)
    { return listComponent != nullptr ? listComponent->findColour (id) : findColour (id); };

    if (selected)
    {
        g.setColour (colourOf (juce::DirectoryContentsDisplayComponent::highlightColourId));
        g.fillRect (0, 0, width, height);
    }

    // The icon area ends at x = 26 and the name starts at x = 30. Moving one means moving the
    // other.
    drawFileIcon (g, { 2.0f, 1.0f, 24.0f, (float) height - 2.0f }, file, isDirectory);

    g.setColour (colourOf (selected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                    : juce::DirectoryContentsDisplayComponent::textColourId));
    // The size of the program's other lists (the Browser's plug-ins and
    // history), not one that grows with the row's height.
    const auto textHeight = juce::jmin ((float) height * 0.7f, 12.0f);
    g.setFont (font (textHeight));

    // Rows up to 450 px wide have no room for columns, and folders show no size or date, so the
    // name takes the full width.
    if (width <= 450 || isDirectory)
    {
        g.drawFittedText (filename, 30, 0, width - 30, height, juce::Justification::centredLeft, 1);
        return;
    }
    // At a width of 500 the name ends at 350, the size spans 350 to 392 and the date 400 to 492.
    // The 8 px taken from each column keep right-aligned text off its neighbour and off the edge.
    const auto sizeX = juce::roundToInt ((float) width * 0.7f);
    const auto dateX = juce::roundToInt ((float) width * 0.8f);
    g.drawFittedText (filename, 30, 0, sizeX - 30, height, juce::Justification::centredLeft, 1);
    // The secondary text colour: the columns must stay readable on the dark rows.
    g.setFont (font (textHeight * 0.85f));
    g.setColour (selected ? colourOf (juce::DirectoryContentsDisplayComponent::highlightedTextColourId) : Theme::textDim);
    g.drawFittedText (sizeText, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText (dateText, dateX, 0, width - dateX - 8, height, juce::Justification::centredRight, 1);
}

void LookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                              juce::DirectoryContentsDisplayComponent* list,
                                              juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                              juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    // JUCE lays the browser out again whenever it is resized, so adopt is called repeatedly with
    // the same browser and name box. A browser without a name box skips it and is only laid out.
    if (filenameBox != nullptr)
        FileBrowsing::adopt (browser, *filenameBox);
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, pathBox, filenameBox, goUpButton);
}

//==============================================================================
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& layout)
{
    // Layers go from back to front: body, faint highlight, black border, and last the accent
    // strip, which would otherwise be partly covered. The alert's icon is not drawn.
    const auto b = alert.getLocalBounds().toFloat();
    // The shading spans at most 420 px; in a taller alert the rest keeps the darker end colour.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff131314), 0.0f, b.getY(), juce::Colour (0xff080809), 0.0f,
                                             b.getY() + juce::jmin (b.getHeight(), 420.0f), false));
    g.fillRoundedRectangle (b, 10.0f);

    g.setColour (accent.withAlpha (0.12f));
    g.fillRect (juce::Rectangle<float> (b.getX() + 10.0f, b.getY() + 1.0f, b.getWidth() - 20.0f, 1.0f));

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f, 10.0f, 1.0f);

    g.setColour (accent);
    g.fillRoundedRectangle (b.getX() + 14.0f, b.getY() + 1.0f, juce::jmax (b.getWidth() - 28.0f, 0.0f), 2.0f, 1.0f);

    const auto w = alert.getWidth();
    // Only the vertical placement comes from textArea. Across, the text gets 20 px margins: a 400
    // px wide alert draws it from 20 to 380. The limits keep the width from going negative in a
    // very narrow one.
    layout.draw (g, juce::Rectangle<int> (juce::jmin (w - 20, 20), textArea.getY(), juce::jmax (w - 40, 0),
                                          textArea.getHeight())
                        .toFloat());
}

// JUCE reads this while laying out the alert, so the value moves the layout as well as sizing the
// buttons.
int LookAndFeel::getAlertWindowButtonHeight()      { return 32; }
juce::Font LookAndFeel::getAlertWindowTitleFont()   { return font (15.0f, true); }
juce::Font LookAndFeel::getAlertWindowMessageFont() { return font (13.0f); }
juce::Font LookAndFeel::getAlertWindowFont()        { return font (13.0f); }

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff171615), 0.0f, 0.0f, juce::Colour (0xff0d0d0e), 0.0f,
                                             (float) juce::jmin (height, 400), false));
    // Covers the whole rectangle with square corners, so no part of the menu window is left
    // unpainted.
    g.fillAll();
    g.setColour (accent.withAlpha (0.14f));
    // Sits in the second pixel row, because the black frame drawn afterwards takes the first.
    g.fillRect (1, 1, width - 2, 1);
    g.setColour (juce::Colours::black);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont() { return font (13.0f); }

void LookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // Every menu of the program comes through here: none is closed by what a
    // window manager does to the program's windows (MenuWindows.h).
    MenuWindows::keepOpen (window);
    // Has to come after keepOpen, which is needed with or without a fade. A menu shown inside
    // another component, not as a desktop window, appears at once at full opacity.
    if (! Anim::motionAllowed() || ! window.isOnDesktop())
        return;
    // Hides the window until the first step runs, so it does not flash at full opacity before the
    // fade.
    window.setAlpha (0.0f);
    // On the interface's one clock: the step goes with the window if the menu
    // is dismissed before the fade ends.
    const auto startMs = Anim::nowMs();
    // The lambda holds the window by reference, so it depends on the step being dropped together
    // with the window. It returns true while the fade runs; the step that returns false has
    // already set the opacity to exactly 1.
    Anim::Ticker::instance().add (&window, [&window, startMs]
    {
        const auto elapsed = Anim::nowMs() - startMs;
        window.setAlpha (popupFadeAlpha (elapsed));
        return elapsed < popupFadeMs;
    });
}

//==============================================================================
void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool buttonDown, int, int, int, int,
                                juce::ComboBox& box)
{
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                       juce::jmax (0.0f, (float) height - 1.0f));
    // The label covers most of the box, so the hover test includes children; otherwise the
    // highlight would go out over the text. The focus test below includes them for the same
    // reason, as an editable box holds the focus in its label.
    fillButton (g, area, juce::jmin (area.getHeight() * 0.35f, 7.0f), box.isMouseOver (true), buttonDown);

    if (box.hasKeyboardFocus (true))
    {
        g.setColour (accent.withAlpha (0.5f));
        g.drawRoundedRectangle (area, 7.0f, 1.0f);
    }

    juce::Path arrow;
    const auto midY = (float) height / 2.0f;
    // The arrow spans width - 20 to width - 12. positionComboBoxText ends the label at 8 + width -
    // 30 = width - 22, which leaves 2 px between them, so the two methods have to change together.
    arrow.addTriangle ((float) width - 20.0f, midY - 2.0f, (float) width - 12.0f, midY - 2.0f, (float) width - 16.0f,
                       midY + 3.0f);
    g.setColour (accentMid.withAlpha (box.isEnabled() ? 0.9f : 0.4f));
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&) { return font (13.0f); }

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void LookAndFeel::drawLinearSlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float position,
                                    float minPosition, float maxPosition, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    const auto x = (float) xi, y = (float) yi, width = (float) wi, height = (float) hi;

    if (style == juce::Slider::LinearHorizontal)
    {
        // The 5 px groove is centred in the height, and the other parts are placed from it: in a
        // 24 px high slider it starts at y + 9.5, and the 14 px thumb covers y + 5 to y + 19.
        const auto groove = y + height / 2.0f - 2.5f;
        fillGlossy (g, { x, groove, width, 5.0f }, 2.5f, juce::Colour (0xff030304));

        g.setGradientFill (juce::ColourGradient (accentLight, 0.0f, groove + 1.0f, accentMid.darker (0.3f), 0.0f,
                                                 groove + 4.0f, false));
        // The fill lies 1 px inside the groove and ends under the thumb. At the left end the width
        // would be -1, so it clamps to zero and the start stays at or before the position.
        g.fillRoundedRectangle (juce::jmin (position, x + 1.0f), groove + 1.0f, juce::jmax (position - x - 1.0f, 0.0f),
                                3.0f, 1.5f);

        const juce::Rectangle<float> thumb (position - 7.0f, groove - 4.5f, 14.0f, 14.0f);
        juce::Path thumbPath;
        thumbPath.addEllipse (thumb);
        // The shadow goes down before the thumb, so only the part outside the thumb remains
        // visible.
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 4, { 0, 2 }).drawForPath (g, thumbPath);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff35332e), 0.0f, thumb.getY(), juce::Colour (0xff0b0b0c),
                                                 0.0f, thumb.getBottom(), false));
        g.fillPath (thumbPath);
        g.setColour (juce::Colours::black);
        g.strokePath (thumbPath, juce::PathStrokeType (1.0f));
        g.setColour (slider.isMouseOverOrDragging() ? accentLight : accent);
        g.fillEllipse (position - 2.0f, groove + 0.5f, 4.0f, 4.0f);
        return;
    }

    if (style == juce::Slider::LinearVertical)
    {
        const auto cx = x + width / 2.0f;
        fillGlossy (g, { cx - 2.5f, y - 3.0f, 5.0f, height + 6.0f }, 2.5f, juce::Colour (0xff030304));

        // Higher values lie at smaller y, so the fill runs from the position down to the foot.
        // With y = 0, height 100 and position 40 it is 62 px long and ends at 102, 1 px short of
        // the groove's end at 103.
        const auto fillHeight = juce::jmax (y + height + 2.0f - position, 0.0f);
        g.setGradientFill (juce::ColourGradient (accent, cx - 1.5f, 0.0f, accentMid.darker (0.35f), cx + 1.5f, 0.0f, false));
        g.fillRoundedRectangle (cx - 1.5f, position, 3.0f, fillHeight, 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (cx - 1.0f, position + 2.0f, 1.0f, juce::jmax (fillHeight - 4.0f, 0.0f)));

        // The cap reaches 17 px above and below the position, the same figure getSliderThumbRadius
        // returns. A change in its height has to be made there as well.
        const juce::Rectangle<float> cap (cx - 13.0f, position - 17.0f, 26.0f, 34.0f);
        juce::Path capPath;
        capPath.addRoundedRectangle (cap, 3.5f);
        juce::DropShadow (juce::Colours::black.withAlpha (0.75f), 8, { 0, 4 }).drawForPath (g, capPath);
        juce::ColourGradient capFill (juce::Colour (0xff2e2c29), 0.0f, cap.getY(), juce::Colour (0xff060607), 0.0f,
                                      cap.getBottom(), false);
        // The two extra stops fall about 14 and 20 px down the 34 px cap, so most of the darkening
        // happens above and below a nearly even middle band.
        capFill.addColour (0.42, juce::Colour (0xff171615));
        capFill.addColour (0.58, juce::Colour (0xff101010));
        g.setGradientFill (capFill);
        g.fillPath (capPath);

        // The grip lines leave out the centre, where the 5 px accent strip is drawn afterwards.
        // Each dark line has a faint light one directly beneath it, which makes it look engraved.
        for (const auto offset : { -11.0f, -8.0f, -5.0f, 5.0f, 8.0f, 11.0f })
        {
            const auto lineY = position + offset;
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.fillRect (juce::Rectangle<float> (cx - 9.0f, lineY, 18.0f, 1.0f));
            g.setColour (accent.withAlpha (0.09f));
            g.fillRect (juce::Rectangle<float> (cx - 9.0f, lineY + 1.0f, 18.0f, 1.0f));
        }
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.fillRect (juce::Rectangle<float> (cx - 10.0f, position - 16.0f, 20.0f, 1.0f));
        g.setColour (juce::Colours::black);
        g.strokePath (capPath, juce::PathStrokeType (1.0f));

        g.setColour (accent.withAlpha (0.3f));
        g.fillRoundedRectangle (cx - 11.0f, position - 2.5f, 22.0f, 5.0f, 1.5f);
        g.setColour (accent);
        g.fillRect (juce::Rectangle<float> (cx - 11.0f, position - 1.0f, 22.0f, 2.0f));
        return;
    }

    // Bars and sliders with two or three thumbs end up here, which is why the minimum and maximum
    // positions are passed along unused until now.
    juce::LookAndFeel_V4::drawLinearSlider (g, xi, yi, wi, hi, position, minPosition, maxPosition, style, slider);
}

// JUCE shortens the travel of a linear slider by this much at both ends. 17 is half the vertical
// cap's height, so the cap stays inside the slider at its extremes; the smaller horizontal thumb
// gets the same margin.
int LookAndFeel::getSliderThumbRadius (juce::Slider&) { return 17; }

// Builds the knob from the outside in: track, body, value arc, pointer. For a 60 px square the
// diameter is 56, the radius 26, the track 4.2 px wide and the body's radius 20.3. In an area that
// is not square, the shorter side decides and the knob is centred.
void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto w = juce::jmax ((float) width - 4.0f, 0.0f);
    const auto h = juce::jmax ((float) height - 4.0f, 0.0f);
    const auto diameter = juce::jmin (w, h);
    const auto radius = diameter / 2.0f - 2.0f;
    // Reached when the shorter side is 8 px or less; nothing is drawn then.
    if (radius <= 0.0f)
        return;
    const auto trackWidth = juce::jmax (diameter * 0.075f, 2.0f);
    const auto cx = (float) x + 2.0f + w / 2.0f;
    const auto cy = (float) y + 2.0f + h / 2.0f;
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle ends = juce::PathStrokeType::rounded;

    juce::Path trackArc;
    // JUCE measures these angles in radians clockwise from twelve o'clock. The pointer below
    // follows the same convention.
    trackArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0xff050506));
    g.strokePath (trackArc, juce::PathStrokeType (trackWidth + 1.0f, joint, ends));
    g.setColour (track.darker (0.2f));
    g.strokePath (trackArc, juce::PathStrokeType (trackWidth - 0.5f, joint, ends));

    const auto bodyRadius = radius - trackWidth - 1.5f;
    // A small knob has no room for a body: at a diameter of 11 the radius is 3.5, and the 2 px
    // track plus the 1.5 px gap use it up. The track and value arc are still drawn.
    if (bodyRadius > 0.0f)
    {
        const juce::Rectangle<float> body (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
        juce::Path bodyPath;
        bodyPath.addEllipse (body);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), juce::roundToInt (juce::jmax (diameter * 0.12f, 2.0f)),
                          { 0, juce::roundToInt (juce::jmax (diameter * 0.05f, 1.0f)) })
            .drawForPath (g, bodyPath);
        // A radial gradient centred towards the upper left, so the light seems to fall from there.
        // The rim arc, from -2.2 to -0.2 radians, brightens the same side.
        juce::ColourGradient shade (juce::Colour (0xff302d28), body.getX() + 0.3f * body.getWidth(),
                                    body.getY() + 0.2f * body.getHeight(), juce::Colour (0xff060607), body.getRight(),
                                    body.getBottom(), true);
        shade.addColour (0.55, juce::Colour (0xff131313));
        g.setGradientFill (shade);
        g.fillPath (bodyPath);

        juce::Path rim;
        rim.addCentredArc (cx, cy, bodyRadius - 0.75f, bodyRadius - 0.75f, 0.0f, -2.2f, -0.2f, true);
        g.setColour (accent.withAlpha (0.16f));
        g.strokePath (rim, juce::PathStrokeType (1.0f));
        g.setColour (juce::Colour (0xff050506));
        g.strokePath (bodyPath, juce::PathStrokeType (1.0f));
    }

    const auto valueAngle = startAngle + proportion * (endAngle - startAngle);
    const auto lo = slider.getMinimum(), hi = slider.getMaximum();
    // A range that mirrors around zero, such as -12 to 12, fills from the middle of the travel;
    // one such as 0 to 1 or -60 to 12 fills from the start. The small tolerance absorbs rounding
    // in the limits.
    const auto symmetric = lo < 0.0 && hi > 0.0 && std::abs (lo + hi) < 1.0e-6;
    const auto origin = symmetric ? (startAngle + endAngle) / 2.0f : startAngle;
    // The stroke has rounded ends, so even an arc of almost no length would leave a dot at the
    // origin. Below 0.01 radians it is left out.
    if (std::abs (valueAngle - origin) > 0.01f)
    {
        juce::Path valueArc;
        // The arc is always given from the smaller angle to the larger. With angles from -2.4 to
        // 2.4, a symmetric range and a proportion of 0.25, the value lies at -1.2 and the arc runs
        // from there up to 0.
        valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::jmin (valueAngle, origin),
                                juce::jmax (valueAngle, origin), true);
        g.setColour (accent.withAlpha (0.25f));
        g.strokePath (valueArc, juce::PathStrokeType (trackWidth + 2.0f, joint, ends));
        g.setColour (accent);
        g.strokePath (valueArc, juce::PathStrokeType (trackWidth, joint, ends));
    }

    // The pointer spans 25 % to 85 % of the body's radius, about 5 to 17 px for a radius of 20.3.
    // The clamp makes both ends meet at the centre when there is no body, instead of pointing
    // backwards.
    const auto inner = 0.25f * juce::jmax (bodyRadius, 0.0f);
    const auto outer = 0.85f * juce::jmax (bodyRadius, 0.0f);
    const auto s = std::sin (valueAngle), c = std::cos (valueAngle);
    juce::Path pointer;
    // With zero at the top and y growing downwards, sine gives the horizontal offset and cosine is
    // subtracted from the vertical one.
    pointer.startNewSubPath (cx + inner * s, cy - inner * c);
    pointer.lineTo (cx + outer * s, cy - outer * c);
    const juce::PathStrokeType pointerStroke (juce::jmax (0.7f * trackWidth, 1.5f), joint, ends);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The same line drawn 1 px lower in translucent black serves as a shadow, so it has to come
    // before the bright one.
    g.strokePath (pointer, pointerStroke, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (text);
    g.strokePath (pointer, pointerStroke);
}

//==============================================================================
void LookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                              int titleX, int titleWidth, const juce::Image*, bool)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff141413), 0.0f, 0.0f, juce::Colour (0xff0b0b0c), 0.0f,
                                             (float) height, false));
    g.fillRect (0, 0, width, height);
    g.setColour (accent.withAlpha (0.1f));
    g.fillRect (0, 0, width, 1);
    g.setColour (juce::Colours::black);
    g.fillRect (0, height - 1, width, 1);
    g.setColour (text);
    g.setFont (font (14.0f, true));
    // The text starts 8 px into the title space, and its width is reduced by the same 8 px so that
    // it ends where that space ends. A longer name is cut with an ellipsis.
    g.drawText (window.getName(), titleX + 8, 0, titleWidth - 8, height, juce::Justification::centredLeft, true);
}
} // namespace Theme
