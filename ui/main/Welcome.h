#pragma once

// The welcome screen: start an empty project, reopen one of the three most
// recent projects, start from one of the four built-in modes or from one of
// the user's own templates, and optionally name and save the new project at
// once. WelcomeComponent is the content, WelcomeWindow the modal window
// around it; what a choice does is the program's (WelcomeStart.h).
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class WelcomeComponent final : public juce::Component
{
public:
    struct Choice
    {
        int kind = 0;               // 0 empty, 1 recent project, 2 mode, 3 user template
        juce::String file;          // the project or template; empty for kind 0
        juce::String name;          // "Empty", the mode's title or the file's name
        bool saveNow = false;       // save the new project at once
        juce::String savePath;      // the project file to save to
        bool makeFolder = true;     // in a folder of its own
    };

    WelcomeComponent (std::function<void (const Choice&)> onChoose, std::function<void()> onClose);
    ~WelcomeComponent() override;

    /** Hands the choice on, or says in the save panel why it cannot (a
        missing name, a folder that is not absolute, a template that could not
        be written); asks first before a new project replaces an existing file. */
    void choose (Choice);

    // Programmatic access (the self-tests and the tests).
    int recentCount() const noexcept   { return recent.size(); }
    int templateCount() const noexcept { return templates.size(); }
    void clickEmpty();
    void clickRecent (int index);
    void clickTemplate (int index);
    void clickMode (int index);
    void setFields (bool saveNow, const juce::String& name, const juce::String& folder, bool makeFolder);
    const juce::String& getErrorText() const noexcept { return errorText; }
    /** The project file "Name and save it now" would write; none without a name. */
    juce::File targetFile() const;

    /** The four modes' titles, in card order. */
    static const juce::StringArray& modeTitles();
    /** The project file a mode card opens: the user's own "<mode>.tlv" in
        their templates folder when there is one, otherwise the built-in
        template written out with its samples; none for an unknown mode or a
        template that could not be written. */
    static juce::File templateFileForMode (const juce::String& mode);
    /** Where the built-in templates are written out. */
    static juce::File builtInTemplatesFolder();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    class Tile;
    class Row;
    class ModeCard;
    class Toggle;

private:
    std::function<void (const Choice&)> onChoose;
    std::function<void()> onClose;

    std::unique_ptr<Tile> emptyTile;
    juce::OwnedArray<Row> recent, templates;
    juce::OwnedArray<ModeCard> cards;
    std::unique_ptr<Toggle> saveNowSwitch, makeFolderSwitch;
    juce::TextEditor nameEditor, folderEditor;
    juce::TextButton browseButton { "Browse..." }, closeButton { juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) };
    std::unique_ptr<juce::FileChooser> folderChooser;
    juce::ComponentDragger dragger;
    juce::String errorText;

    juce::Rectangle<int> recentLabel, templatesLabel, templatesHint, modesHint, savePanel, previewArea;

    void updateSaveFields();
    void setError (const juce::String&);

    JUCE_DECLARE_WEAK_REFERENCEABLE (WelcomeComponent)
};

/** The window: "Welcome to Tolva DAW", no title bar of its own; its close
    request is onClose. */
class WelcomeWindow final : public juce::DocumentWindow
{
public:
    WelcomeWindow (std::function<void (const WelcomeComponent::Choice&)> onChoose, std::function<void()> onClose);

    WelcomeComponent& getContent() noexcept { return *content; }
    void closeButtonPressed() override;

private:
    WelcomeComponent* content = nullptr;
    std::function<void()> closing;
};

namespace WelcomeText
{
/** "Today 14:05", "Yesterday 09:30", "Tue 18:00" within a week, else "3 Mar". */
juce::String relativeDay (juce::Time when, juce::Time now = juce::Time::getCurrentTime());
}
