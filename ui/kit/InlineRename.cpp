/*
 * Lays a text editor over a name and lets it manage its own end. show creates the Editor, adds it
 * to the parent and gives it the focus; Return, Escape or a late loss of focus then leads to
 * finish, which acts once and posts the deletion. If the parent dies first, componentBeingDeleted
 * deletes the editor at once. Since either can happen at any time, a caller should not rely on the
 * pointer from show staying valid.
 */
#include "ui/kit/InlineRename.h"

#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"

namespace InlineRename
{
Editor::Editor (const juce::String& startText, std::function<void (const juce::String&)> callback)
    : originalText (startText), onDone (std::move (callback)), createdMs (Anim::nowMs())
{
}

Editor::~Editor()
{
    if (auto* p = watchedParent.getComponent())
        p->removeComponentListener (this);
}

void Editor::watchParent (juce::Component& parent)
{
    watchedParent = &parent;
    parent.addComponentListener (this);
}

void Editor::componentBeingDeleted (juce::Component& c)
{
    // The listener and watchedParent are cleared first so that the destructor does not unregister
    // a second time; nothing may touch the editor after the delete.
    c.removeComponentListener (this);
    watchedParent = nullptr;
    delete this;
}

void Editor::finish (bool commit)
{
    if (finished)
        return;

    // Set before the callback runs, because the callback may move the focus and so lead back into
    // finish.
    finished = true;
    const auto newText = getText().trim();

    // Deleted later: finish runs inside the editor's own key and focus callbacks.
    juce::Component::SafePointer<Editor> self (this);
    // The SafePointer turns this into a no-op when the parent has already taken the editor with
    // it.
    juce::MessageManager::callAsync ([self]
    {
        if (auto* e = self.getComponent())
            delete e;
    });

    // Called from a copy: the callback may delete the parent, and the editor with it.
    if (commit && newText.isNotEmpty() && newText != originalText && onDone != nullptr)
    {
        auto callback = onDone;
        callback (newText);
    }
}

void Editor::focusLost (juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    if (finished)
        return;

    if (Anim::nowMs() - createdMs < focusGraceMs)
    {
        // The editor may be deleted or finished within the 50 ms, so both are checked before it
        // takes the focus.
        juce::Component::SafePointer<Editor> self (this);
        juce::Timer::callAfterDelay (50, [self]
        {
            if (auto* e = self.getComponent())
                if (! e->isFinished())
                    e->grabKeyboardFocus();
        });
        return;
    }

    finish (true);
}

Editor* show (juce::Component& parent, juce::Rectangle<int> area, const juce::String& text,
              std::function<void (const juce::String&)> callback, juce::Justification justification, float fontHeight)
{
    auto* editor = new Editor (text, std::move (callback));
    editor->setFont (Theme::font (fontHeight));
    editor->setJustification (justification);

    // Centres the line by its top indent: height 24 with font 13 gives 5 - 2 = 3, while height 20
    // gives 1, which is under 3 and becomes 0.
    const auto half = (area.getHeight() - (int) fontHeight) / 2 - 2;
    editor->setIndents (6, half < 3 ? 0 : half);

    editor->setColour (juce::TextEditor::backgroundColourId, Theme::surface);
    editor->setColour (juce::TextEditor::outlineColourId, Theme::focus);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, Theme::accent);
    editor->setColour (juce::TextEditor::textColourId, Theme::text);
    editor->setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha (0.35f));

    // Comes after the font and colours, which a TextEditor applies to text added later; false
    // sends no change message.
    editor->setText (text, false);
    editor->onReturnKey = [editor] { editor->finish (true); };
    editor->onEscapeKey = [editor] { editor->finish (false); };
    editor->setBounds (area);
    parent.addAndMakeVisible (editor);
    editor->watchParent (parent);
    editor->selectAll();

    if (auto* top = parent.getTopLevelComponent())
        if (! top->hasKeyboardFocus (true))
            top->toFront (true);

    editor->grabKeyboardFocus();
    return editor;
}
} // namespace InlineRename
