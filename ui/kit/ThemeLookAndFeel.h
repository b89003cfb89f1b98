#pragma once

// The single look of the workstation: a dark, warm-amber theme over JUCE's V4
// look. Start-up makes one instance the default look-and-feel before any window
// exists, so every JUCE control in every window takes its colours, fonts and
// shapes from it. Message thread: built, drawn with and destroyed there.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <vector>

namespace Theme
{
// The popup-menu fade: the window's alpha `elapsedMs` after it was put on the
// desktop. It appears at once at 0.2 and eases (cubic) to 1 within 90 ms.
float popupFadeAlpha (double elapsedMs);

// How long the popup-menu fade lasts.
inline constexpr double popupFadeMs = 90.0;

class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    // ScrollBar / LookAndFeel
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    // The gold arrow for the normal cursor, the themed replacement for the
    // standard types IBeam (4) to BottomRightCornerResize (19); every other
    // cursor (parent, none, wait, custom images) passes through. Each picture is
    // drawn once per look and then reused.
    juce::MouseCursor getMouseCursorFor (juce::Component&) override;

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool enabled, bool highlighted, bool down) override;

    // TextEditor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // FileBrowserComponent
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file,
                             const juce::String& filename, juce::Image* icon, const juce::String& sizeText,
                             const juce::String& dateText, bool isDirectory, bool selected, int index,
                             juce::DirectoryContentsDisplayComponent& list) override;
    // Every file chooser's browser: it starts in a folder that exists (the
    // user's home, not the program's working folder, when none is given), and
    // a full path to a file typed with Return chooses that file (see FileBrowsing).
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // AlertWindow
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // PopupMenu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void preparePopupMenuWindow (juce::Component& window) override;

    // ComboBox
    void drawComboBox (juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Slider
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float position, float minPosition,
                           float maxPosition, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float proportion,
                           float startAngle, float endAngle, juce::Slider&) override;

    // DocumentWindow
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height, int titleX,
                                     int titleWidth, const juce::Image* icon, bool titleOnLeft) override;

private:
    juce::Typeface::Ptr regular, bold;
    std::optional<juce::MouseCursor> arrowCursor;
    std::map<int, juce::MouseCursor> themedCursors;
};
} // namespace Theme
