#include "plugins/common/KitEditor.h"

#include "plugins/common/EventFlow.h"
#include "plugins/common/HostKeys.h"

namespace tolva
{
KitEditor::KitEditor (juce::AudioProcessor& processor, int tooltipDelayMs)
    : juce::AudioProcessorEditor (processor), tooltipWindow (this, tooltipDelayMs)
{
    // The tooltip window has JUCE ask the X server where the pointer is ten
    // times a second; the events that come meanwhile must not wait.
    eventflow::editorOpened();
}

KitEditor::~KitEditor()
{
    eventflow::editorClosed();
    if (auto* window = keysHeardOn.getComponent())
        window->removeKeyListener (&keysToHost);
    // A box left open would outlive the look-and-feel it draws with and the
    // editor its callback speaks to.
    for (auto& dialog : openDialogs)
        if (auto* d = dialog.getComponent())
            delete d;
}

void KitEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    auto* window = getTopLevelComponent();
    if (window == this)
        window = nullptr;
    if (window == keysHeardOn.getComponent())
        return;
    if (auto* old = keysHeardOn.getComponent())
        old->removeKeyListener (&keysToHost);
    keysHeardOn = window;
    if (window != nullptr)
        window->addKeyListener (&keysToHost);
}

bool KitEditor::KeysToHost::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return hostkeys::handToHost (editor, key);
}

juce::String KitEditor::TipWindow::getTipFor (juce::Component& c)
{
    // As JUCE's own, but for the foreground test: never while a button is
    // held, nor for a component a modal box blocks.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || c.isCurrentlyBlockedByAnotherModalComponent())
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        return client->getTooltip();
    return {};
}

void keepOpenDialog (juce::Component& owner, juce::Component& dialog)
{
    auto* editor = dynamic_cast<KitEditor*> (&owner);
    if (editor == nullptr)
        editor = owner.findParentComponentOfClass<KitEditor>();
    if (editor == nullptr)
        return;
    editor->openDialogs.removeIf ([] (const auto& d) { return d == nullptr; });
    editor->openDialogs.add (&dialog);
}

void showMenu (juce::PopupMenu menu, juce::Component& target, juce::PopupMenu::Options options, std::function<void (int)> chosen)
{
    // Asked for at the mouse (or another place of the screen): the place stays,
    // the target only ties the menu's life to the component.
    const auto place = options.getTargetScreenArea();
    options = options.withTargetComponent (&target);
    if (place != juce::Rectangle<int>())
        options = options.withTargetScreenArea (place);
    menu.setLookAndFeel (&target.getLookAndFeel());
    menu.showMenuAsync (options, [chosen = std::move (chosen)] (int result) {
        if (chosen)
            chosen (result);
    });
}

namespace
{
// A box drawn inside the editor, over a veil that covers it: a plug-in's
// window belongs to its host, which may keep its own window above every
// other of the desktop, so a box of ours in a window of its own can open
// behind it, out of the user's reach (and out of the keyboard's). Inside the
// editor it is wherever the editor is, takes the keys the editor's window
// takes and draws with the editor's look-and-feel. The box, not the veil, is
// modal: its buttons and keys end its modal state, which deletes the veil
// and the box with it.
class BoxOverEditor : public juce::Component
{
public:
    BoxOverEditor (juce::Component& editor, std::unique_ptr<juce::AlertWindow> b) : box (std::move (b))
    {
        setInterceptsMouseClicks (true, true);
        editor.addAndMakeVisible (this);
        // Taken off the desktop: a child of the veil from here on.
        addAndMakeVisible (*box);
        parentSizeChanged();
    }

    juce::AlertWindow& getBox() noexcept { return *box; }

    void parentSizeChanged() override
    {
        if (auto* parent = getParentComponent())
            setBounds (parent->getLocalBounds());
        box->setBounds (getLocalBounds().withSizeKeepingCentre (box->getWidth(), box->getHeight()).constrainedWithin (getLocalBounds()));
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.45f)); }

private:
    std::unique_ptr<juce::AlertWindow> box;
};

juce::Component& editorOf (juce::Component& owner)
{
    if (auto* editor = dynamic_cast<KitEditor*> (&owner))
        return *editor;
    if (auto* editor = owner.findParentComponentOfClass<KitEditor>())
        return *editor;
    return *owner.getTopLevelComponent();
}

BoxOverEditor& makeBox (juce::Component& owner, const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                        const std::function<void (juce::AlertWindow&)>& fill)
{
    auto box = std::make_unique<juce::AlertWindow> (title, message, icon, nullptr);
    box->setLookAndFeel (&owner.getLookAndFeel());
    fill (*box);
    return *new BoxOverEditor (editorOf (owner), std::move (box));
}

void open (juce::Component& owner, BoxOverEditor& over, std::function<void (int)> done)
{
    keepOpenDialog (owner, over);
    juce::Component::SafePointer<BoxOverEditor> safe (&over);
    // Not a modal loop: a host may not expect one inside a plug-in's window.
    over.getBox().enterModalState (true, juce::ModalCallbackFunction::create ([safe, d = std::move (done)] (int result) {
                                       if (d)
                                           d (result);
                                       delete safe.getComponent();
                                   }),
                                   false);
}
} // namespace

void showMessage (juce::Component& owner, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                  const juce::String& buttonText, std::function<void()> done)
{
    auto& over = makeBox (owner, title, message, icon, [&] (juce::AlertWindow& box) {
        box.addButton (buttonText, 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    });
    // 0 when the box went with its editor, unanswered.
    open (owner, over, [d = std::move (done)] (int result) {
        if (result == 1 && d)
            d();
    });
}

juce::Component* showTextPrompt (juce::Component& owner, const juce::String& title, const juce::String& message,
                                 const juce::String& initialText, const juce::String& acceptText, const juce::String& cancelText,
                                 std::function<void (const juce::String&)> accepted)
{
    auto& over = makeBox (owner, title, message, juce::MessageBoxIconType::NoIcon, [&] (juce::AlertWindow& box) {
        box.addTextEditor ("name", initialText);
        box.addButton (acceptText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        box.addButton (cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    });
    auto& box = over.getBox();
    open (owner, over, [&box, a = std::move (accepted)] (int result) {
        // The box is still there: the veil that owns it goes after this.
        if (result == 1 && a)
            a (box.getTextEditorContents ("name"));
    });
    if (auto* field = box.getTextEditor ("name"))
    {
        field->grabKeyboardFocus();
        field->selectAll();
    }
    return &over;
}
} // namespace tolva
