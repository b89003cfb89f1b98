#pragma once

// The "Key binds" page: every action of the main window's key bindings in one
// searchable list. The user gives actions keys or mouse side buttons (more
// than one each), takes keys away, switches holdable actions between toggle
// and hold, resets keys, and makes parameter actions (a key that moves one
// knob or fader of the open project) and macros (a key that runs up to five
// actions in turn). Every change goes straight into the store, which saves
// itself; the page keeps no copy. Message thread.

#include "ui/settings/SettingsForm.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KeyBindings;
struct SettingsHost;

class KeyBindsPage final : public Page,
                           public juce::ListBoxModel
{
public:
    // The overlay that waits for the next key or side button.
    class Capture final : public juce::Component
    {
    public:
        explicit Capture (const juce::String& actionLabel);
        ~Capture() override;

        std::function<void (const juce::KeyPress&)> onKey;
        std::function<void()> onCancel;
        const juce::String label;

        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    explicit KeyBindsPage (SettingsHost& host);
    ~KeyBindsPage() override;

    void refreshList();
    void updateButtons();
    void startCapture();
    void handleCapturedKey (const juce::String& id, const juce::KeyPress& key);
    void showRemoveMenu();
    void confirmResetAll();
    void showParameterMenu();
    void chooseParameterTarget (const juce::String& target, const juce::String& name);
    void showParameterEditor (bool shown);
    void makeParameterAction();
    void openMacroEditor (const juce::String& id);
    void saveMacro();
    void closeMacroEditor();

    // The id of the selected action; empty when none (or it has gone).
    juce::String selectedId() const;
    // Selects the row of an id when it is listed.
    void selectId (const juce::String& id);

    const juce::StringArray& getShownIds() const noexcept { return shown; }
    Capture* getCapture() const noexcept { return capture.get(); }
    bool isMacroEditorShown() const noexcept { return macroShown; }
    bool isParameterEditorShown() const noexcept { return paramShown; }

    // The Toggle / Hold switch of a row: where it sits in a row W x H.
    static juce::Rectangle<int> holdSwitchArea (int W, int H) { return { W - 384, H / 2 - 12, 116, 24 }; }

    // How the page shows its pop-up menus and its questions (tests stand in
    // for the user here). A menu result is the chosen item's id, 0 when
    // dismissed; a question's result is 1 for its first button, 0 otherwise.
    std::function<void (juce::PopupMenu&, juce::Component& attachedTo, std::function<void (int)>)> showMenu;
    std::function<void (const juce::String& message, const juce::String& yes, std::function<void (int)>)> ask;

    // --- controls (public for tests that drive them) ---------------------------
    juce::TextEditor searchField;
    juce::ListBox list;
    juce::TextButton addKey { "Add key..." }, removeKey { "Remove key" }, reset { "Reset" },
                     resetAll { "Reset all..." }, addParameter { "Add parameter action..." },
                     deleteAction { "Delete action" }, paramMake { "Make it, then press a key" },
                     paramCancel { "Cancel" }, macroButton { "New macro..." },
                     macroMake { "Make it, then press a key" }, macroCancel { "Cancel" };
    juce::TextEditor macroName;
    juce::OwnedArray<juce::ComboBox> stepChoices;
    juce::ComboBox paramOp;
    NumberBox paramAmount { 0, 100, 1, 0.5 };

    // ListBoxModel
    int getNumRows() override { return shown.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int, const juce::MouseEvent&) override { startCapture(); }
    void selectedRowsChanged (int) override { updateButtons(); }

    void refresh() override { refreshList(); }
    // Every action's label: a search for one finds this page.
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SettingsHost& host;
    KeyBindings& keys;
    std::unique_ptr<Capture> capture;

    juce::String paramTarget, paramName, paramUnit;
    bool paramShown = false;
    juce::String macroId;
    bool macroShown = false;
    juce::StringArray stepIds;
    juce::StringArray shown;
    juce::Rectangle<int> macroCard, paramCard;

    void fillStepChoice (juce::ComboBox& choice, const juce::String& selected);
    void removeCaptureLater();

    JUCE_DECLARE_WEAK_REFERENCEABLE (KeyBindsPage)
};
