#pragma once

// The family's editor base and the one way its editors show menus and
// message boxes.
//
// A plug-in runs in its own copy of JUCE: a host's tooltip window, default
// look-and-feel and menus belong to the host's copy and never see our
// components. So every editor of ours derives from KitEditor, which owns the
// tooltip window of the editor (a child of it, so it draws with the editor's
// look-and-feel and shows only the tips of this editor's window), and every
// menu and message box goes through showMenu / showMessage / showTextPrompt,
// which draw it with the look-and-feel of the component it belongs to. A
// pop-up on the desktop has no parent to take a look-and-feel from: shown
// any other way it is drawn in JUCE's default look, whatever the editor's
// look-and-feel says. The message and prompt boxes are drawn inside the
// editor, over it: a host may keep the plug-in's window above every other,
// and a box in a window of its own would open behind it, out of the user's
// reach. Message thread throughout.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tolva
{
class KitEditor : public juce::AudioProcessorEditor
{
public:
    /** The delay before a tip shows, unless the plug-in's editor says another. */
    static constexpr int defaultTooltipDelayMs = 700;

    explicit KitEditor (juce::AudioProcessor&, int tooltipDelayMs = defaultTooltipDelayMs);
    /** Closes the message boxes the editor still has open. */
    ~KitEditor() override;

    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }

    /** Keeps the hand-over of keys below on the window the editor is in. */
    void parentHierarchyChanged() override;

private:
    friend void keepOpenDialog (juce::Component&, juce::Component& dialog);

    /** Shows the tip of what the pointer rests on in this editor's window,
        whether or not the plug-in's copy of JUCE thinks itself in the
        foreground: on Linux it does only once one of its own windows had the
        keyboard, and a user who only points at a control in a host's window
        would see no tip until a click into the editor. */
    class TipWindow : public juce::TooltipWindow
    {
    public:
        using juce::TooltipWindow::TooltipWindow;
        juce::String getTipFor (juce::Component&) override;
    };

    /** A key that nothing of the editor took goes to the host: on Linux the
        editor's window is embedded in the host's, and once one of its
        controls has the keyboard the X server sends every key to the
        plug-in's window, where a key meant for the host (Space, its
        transport) would otherwise end. Listens on the window the plug-in's
        format wrapper puts the editor in, the last to hear a key that the
        focused component and every parent up to the editor declined (a
        focused text field takes its characters and never lets them go
        this far). */
    struct KeysToHost : juce::KeyListener
    {
        explicit KeysToHost (KitEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        KitEditor& editor;
    };

    TipWindow tooltipWindow;
    KeysToHost keysToHost { *this };
    juce::Component::SafePointer<juce::Component> keysHeardOn;
    juce::Array<juce::Component::SafePointer<juce::Component>> openDialogs;
};

/** Shows the menu asynchronously under (or beside) `target`, drawn with the
    target's look-and-feel; its sub-menus follow it. The options' target is
    `target` whatever the options say, so the menu closes when the target goes;
    `withMousePosition` options keep their place at the mouse. `chosen` gets the
    item's id, 0 when the menu was dismissed. */
void showMenu (juce::PopupMenu menu, juce::Component& target, juce::PopupMenu::Options options,
               std::function<void (int)> chosen);

/** A message box drawn inside the editor that `owner` belongs to, over it, in its look-and-feel,
    with one button (Return and Escape press it); asynchronous, closed with the
    editor. `done` runs once the button was pressed. */
void showMessage (juce::Component& owner, juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                  const juce::String& buttonText = "OK", std::function<void()> done = {});

/** A box drawn inside (over) the editor that `owner` belongs to, with one line of text to type (the
    text editor "name", which has the keys) and two buttons (Return presses the first, Escape the
    second), in `owner`'s look-and-feel; asynchronous, closed
    with the editor. `accepted` gets the text when the first button was pressed;
    nothing runs otherwise. Returns the box (owned by itself) so a caller that
    shows only one at a time can close the last. */
juce::Component* showTextPrompt (juce::Component& owner, const juce::String& title, const juce::String& message,
                                 const juce::String& initialText, const juce::String& acceptText, const juce::String& cancelText,
                                 std::function<void (const juce::String&)> accepted);
} // namespace tolva
