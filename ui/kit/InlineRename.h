#pragma once

// Renaming in place: a text field laid over a name (a track header, a panel
// title) that commits on Return or when the focus leaves, and cancels on
// Escape. The callback hears only of a real change (the trimmed text, not
// empty and not what it started with). A click that opened the field can take
// the focus away at once, so within 400 ms of opening a loss of focus gives the
// focus back instead of committing. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace InlineRename
{
static constexpr double focusGraceMs = 400.0;

class Editor : public juce::TextEditor,
               private juce::ComponentListener
{
public:
    Editor (const juce::String& startText, std::function<void (const juce::String&)> callback);
    ~Editor() override;

    /** Deletes the editor with its parent: a parent going first would leave it
        owned by nobody. */
    void watchParent (juce::Component& parent);

    /** Ends the editing once: commits (when the text changed) or cancels, and
        deletes the editor once the message loop runs again. */
    void finish (bool commit);
    bool isFinished() const noexcept                        { return finished; }

    const juce::String originalText;

private:
    std::function<void (const juce::String&)> onDone;
    bool finished = false;
    const double createdMs;

    juce::Component::SafePointer<juce::Component> watchedParent;

    void componentBeingDeleted (juce::Component&) override;

public:
    /** Within 400 ms of opening, hands the focus back 50 ms later; after that,
        commits. */
    void focusLost (juce::Component::FocusChangeType) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Editor)
};

/** Opens an editor over `area` of `parent` holding `text`, all selected; the
    parent owns it until it deletes itself. */
Editor* show (juce::Component& parent, juce::Rectangle<int> area, const juce::String& text,
              std::function<void (const juce::String&)> callback,
              juce::Justification justification = juce::Justification::centredLeft, float fontHeight = 13.0f);
} // namespace InlineRename
