#include "plugins/common/KitEditor.h"

namespace tolva
{
KitEditor::KitEditor (juce::AudioProcessor& processor, int tooltipDelayMs)
    : juce::AudioProcessorEditor (processor), tooltipWindow (this, tooltipDelayMs)
{
}

KitEditor::~KitEditor()
{
    // A box left open would outlive the look-and-feel it draws with and the
    // editor its callback speaks to.
    for (auto& dialog : openDialogs)
        if (auto* d = dialog.getComponent())
            delete d;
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
juce::AlertWindow* makeBox (juce::Component& owner, const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon)
{
    auto* box = new juce::AlertWindow (title, message, icon, &owner);
    box->setLookAndFeel (&owner.getLookAndFeel());
    return box;
}

void open (juce::Component& owner, juce::AlertWindow& box, std::function<void (int)> done)
{
    keepOpenDialog (owner, box);
    // Not a modal loop: a host may not expect one inside a plug-in's window.
    box.enterModalState (true, juce::ModalCallbackFunction::create ([d = std::move (done)] (int result) {
                             if (d)
                                 d (result);
                         }),
                         true);
}
} // namespace

void showMessage (juce::Component& owner, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                  const juce::String& buttonText, std::function<void()> done)
{
    auto* box = makeBox (owner, title, message, icon);
    box->addButton (buttonText, 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // 0 when the box went with its editor, unanswered.
    open (owner, *box, [d = std::move (done)] (int result) {
        if (result == 1 && d)
            d();
    });
}

juce::Component* showTextPrompt (juce::Component& owner, const juce::String& title, const juce::String& message,
                                 const juce::String& initialText, const juce::String& acceptText, const juce::String& cancelText,
                                 std::function<void (const juce::String&)> accepted)
{
    auto* box = makeBox (owner, title, message, juce::MessageBoxIconType::NoIcon);
    box->addTextEditor ("name", initialText);
    box->addButton (acceptText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe (box);
    open (owner, *box, [safe, a = std::move (accepted)] (int result) {
        if (result == 1 && safe != nullptr && a)
            a (safe->getTextEditorContents ("name"));
    });
    return box;
}
} // namespace tolva
