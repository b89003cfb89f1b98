/*
 * Lets the user search actions, give them keys, and build parameter actions and macros. Edits go
 * to keys; refreshList then rebuilds shown, the filtered ids that list rows index, and actions are
 * looked up again by id instead of being held as pointers. Recording a key lays a Capture over the
 * page, and its callback or the shared keyCaptureHook leads to handleCapturedKey. Menus, questions
 * and the overlay's removal finish later, so their callbacks hold weak references. The parameter
 * and macro editors take their space from the list, and opening one closes the other.
 */
#include "ui/settings/KeyBindsPage.h"

#include "session/Session.h"
#include "session/ops/SessionParameterTargets.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/settings/KeyBindings.h"
#include "ui/settings/SettingsWindow.h"

namespace
{
const juce::Colour well { 0xff070708 };
const juce::Colour separator { 0xff222228 };

void styleField (juce::TextEditor& field, const juce::String& emptyText)
{
    field.setTextToShowWhenEmpty (emptyText, Theme::textMuted);
    field.setIndents (10, 7);
    field.setColour (juce::TextEditor::backgroundColourId, Theme::surface);
    field.setColour (juce::TextEditor::outlineColourId, Theme::outline);
    field.setColour (juce::TextEditor::textColourId, Theme::text);
}

void styleButton (juce::TextButton& b, bool accent)
{
    b.setColour (juce::TextButton::buttonColourId, accent ? Theme::accent : Theme::button);
    b.setColour (juce::TextButton::textColourOffId, accent ? Theme::bg : Theme::text);
}
} // namespace

//==============================================================================
KeyBindsPage::Capture::Capture (const juce::String& actionLabel) : label (actionLabel)
{
    // Without this, grabKeyboardFocus in startCapture would have no effect and keyPressed would
    // not receive the typed key.
    setWantsKeyboardFocus (true);
}

KeyBindsPage::Capture::~Capture()
{
    // The hook is shared state, so destroying any Capture clears it, whichever one installed it. A
    // new hook must therefore be set only after an old Capture is gone.
    keyCaptureHook = nullptr;
}

void KeyBindsPage::Capture::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg.withAlpha (0.82f));
    const auto card = juce::Rectangle<int> (420, 120).withCentre (getLocalBounds().getCentre());
    Theme::fillCard (g, card.toFloat(), 12.0f, false);
    g.setColour (Theme::accent);
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 12.0f, 1.2f);

    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText ("Press the key or mouse side button for", card.getX(), card.getY() + 14, 420, 50,
                juce::Justification::centred, true);
    g.setColour (Theme::accent);
    g.setFont (Theme::font (13.0f));
    g.drawText (label, card.getX() + 16, card.getY() + 52, 388, 22, juce::Justification::centred, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText ("With Ctrl / Shift / Alt if you like. Esc or click to cancel.", card.getX(), card.getY() + 80, 420, 24,
                juce::Justification::centred, true);
}

// Esc cancels only without Shift, Ctrl or Alt, so Shift+Esc goes to onKey and can be bound like
// another key. Neither branch deletes this object directly: the callbacks are members of it and
// are still running.
bool KeyBindsPage::Capture::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain)
    {
        if (onCancel != nullptr)
            onCancel();
    }
    else if (onKey != nullptr)
    {
        onKey (key);
    }
    // Reports the key as used even when no callback is set, so that it does not travel on to
    // parent components and trigger something while the overlay is up.
    return true;
}

void KeyBindsPage::Capture::mouseDown (const juce::MouseEvent& e)
{
    // Side buttons arrive as keys through keyCaptureHook; JUCE reports them, if
    // at all, as neither left, middle nor right.
    const auto& m = e.mods;
    // Returning here leaves the overlay open, so that a side button can still arrive through the
    // hook instead of cancelling the capture.
    if (! (m.isLeftButtonDown() || m.isRightButtonDown() || m.isMiddleButtonDown()))
        return;
    if (onCancel != nullptr)
        onCancel();
}

//==============================================================================
KeyBindsPage::KeyBindsPage (SettingsHost& h) : host (h), keys (h.keys)
{
    // Menus and questions go through the two function members showMenu and ask. Both return at
    // once and deliver the result later, when the page may already be gone, so the callbacks given
    // to them capture a weak reference, not this.
    showMenu = [] (juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> done)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (done));
    };
    juce::WeakReference<KeyBindsPage> weak (this);
    ask = [weak] (const juce::String& message, const juce::String& yes, std::function<void (int)> done)
    {
        auto* page = weak.get();
        // The button order fixes the result: the first button reports 1 and Cancel reports 0,
        // which is why callers act only on result == 1. If the page is gone, the box is shown with
        // no associated component.
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::InfoIcon)
                           .withTitle ("Key binds")
                           .withMessage (message)
                           .withButton (yes)
                           .withButton ("Cancel")
                           .withAssociatedComponent (page);
        juce::AlertWindow::showAsync (options, std::move (done));
    };

    styleField (searchField, "Search actions or keys...");
    searchField.onTextChange = [this] { refreshList(); };
    addAndMakeVisible (searchField);

    list.setModel (this);
    list.setRowHeight (34);
    list.setOutlineThickness (1);
    list.setColour (juce::ListBox::outlineColourId, separator);
    list.setColour (juce::ListBox::backgroundColourId, Theme::deep);
    addAndMakeVisible (list);

    for (auto* b : { &addKey, &removeKey, &reset, &resetAll, &addParameter, &macroButton, &deleteAction })
    {
        styleButton (*b, b == &addKey);
        addAndMakeVisible (b);
    }
    styleButton (paramMake, true);
    styleButton (macroMake, true);
    styleButton (paramCancel, false);
    styleButton (macroCancel, false);

    addKey.onClick = [this] { startCapture(); };
    removeKey.onClick = [this] { showRemoveMenu(); };
    reset.onClick = [this]
    {
        if (const auto id = selectedId(); id.isNotEmpty())
            keys.resetAction (id);
        refreshList();
    };
    resetAll.onClick = [this] { confirmResetAll(); };
    addParameter.onClick = [this] { showParameterMenu(); };
    deleteAction.onClick = [this]
    {
        // Only parameter actions and macros can be deleted; the test repeats the condition that
        // enables the button. The macro editor is closed afterwards because it may be showing the
        // macro that was just removed.
        if (auto* a = keys.findAction (selectedId()); a != nullptr && (a->isParam || a->isMacro))
            keys.removeAction (a->id);
        closeMacroEditor();
        refreshList();
    };
    macroButton.onClick = [this]
    {
        auto* a = keys.findAction (selectedId());
        // An empty id asks openMacroEditor for a new macro. The choice matches the button text set
        // in updateButtons.
        openMacroEditor (a != nullptr && a->isMacro ? a->id : juce::String());
    };
    paramMake.onClick = [this] { makeParameterAction(); };
    paramCancel.onClick = [this] { showParameterEditor (false); };
    macroMake.onClick = [this] { saveMacro(); };
    macroCancel.onClick = [this] { closeMacroEditor(); };

    // Item ids start at 1 because a ComboBox uses 0 for no selection. makeParameterAction
    // subtracts 1, so the order of these texts determines the operation number: "Set to" has id 3
    // and is passed on as 2.
    paramOp.addItemList ({ "Up by", "Down by", "Set to", "Reset to default", "Toggle (off / on)" }, 1);
    paramOp.setSelectedId (1, juce::dontSendNotification);
    paramAmount.textFunction = [] (double v) { return KeyBindings::trimmedNumber (v); };
    addChildComponent (paramOp);
    addChildComponent (paramAmount);
    addChildComponent (paramMake);
    addChildComponent (paramCancel);

    styleField (macroName, "Macro name");
    addChildComponent (macroName);
    addChildComponent (macroMake);
    addChildComponent (macroCancel);
    // The number of step boxes is fixed here, and the other macro code loops over stepChoices. The
    // boxes stay hidden until openMacroEditor fills and shows them.
    for (int i = 0; i < KeyBindings::maxMacroSteps; ++i)
        addChildComponent (stepChoices.add (new juce::ComboBox()));

    refreshList();

    // A non-empty value opens the macro editor with two steps already chosen. The work is posted
    // so that it runs after construction has finished, and openMacroEditor must come first because
    // it builds the stepIds that fillStepChoice searches.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_SHOW_MACRO_EDITOR", {}).isNotEmpty())
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* page = weak.get())
            {
                page->openMacroEditor ({});
                page->fillStepChoice (*page->stepChoices[0], "split");
                page->fillStepChoice (*page->stepChoices[1], "makeUnique");
            }
        });
}

KeyBindsPage::~KeyBindsPage()
{
    // The list must stop using this page as its model before the page is taken apart. Resetting
    // capture removes the overlay, which may sit in the grandparent, and clears the hook. Clearing
    // masterReference turns the weak references in pending callbacks to null.
    list.setModel (nullptr);
    capture.reset();
    masterReference.clear();
}

//==============================================================================
juce::String KeyBindsPage::selectedId() const
{
    // The list may still hold a row number from before shown changed, and an id in shown may
    // belong to an action since removed. Both cases give an empty string, as does no selection, so
    // callers need to handle only that.
    const int row = list.getSelectedRow();
    if (row < 0 || row >= shown.size())
        return {};
    const auto id = shown[row];
    return keys.findAction (id) != nullptr ? id : juce::String();
}

void KeyBindsPage::selectId (const juce::String& id)
{
    // An id that the current search hides has no row, and the selection is then left as it was.
    if (const int row = shown.indexOf (id); row >= 0)
    {
        list.selectRow (row);
        list.scrollToEnsureRowIsOnscreen (row);
    }
}

juce::StringArray KeyBindsPage::rowTexts() const
{
    juce::StringArray texts;
    // Gives the labels of all actions, including those the search hides.
    for (const auto& a : keys.getActions())
        texts.add (a.label);
    return texts;
}

void KeyBindsPage::refreshList()
{
    // Must be read before shown is cleared: the list remembers a row number, and after filtering
    // the same number can mean another action. With the selection on row 5 and a search that
    // leaves its action at row 1, selectId below moves the selection to row 1.
    const auto keep = selectedId();
    shown.clear();
    const auto text = searchField.getText().trim().toLowerCase();
    for (const auto& a : keys.getActions())
    {
        // All key names of an action are joined into one string, so a search can match any of its
        // keys as well as its label or group. Both sides are lowercased, which makes the match
        // ignore case.
        juce::String keyText;
        for (const auto& k : a.keys)
            keyText << KeyBindings::describeKey (k) << " ";
        if (text.isEmpty() || a.label.toLowerCase().contains (text) || a.group.toLowerCase().contains (text)
            || keyText.toLowerCase().contains (text))
            shown.add (a.id);
    }
    list.updateContent();
    list.repaint();
    if (shown.contains (keep))
        selectId (keep);
    // Comes last because it reads the selection, which is only settled once the rows are rebuilt
    // and the kept id is selected again.
    updateButtons();
}

void KeyBindsPage::updateButtons()
{
    const auto* a = keys.findAction (selectedId());
    addKey.setEnabled (a != nullptr);
    removeKey.setEnabled (a != nullptr && ! a->keys.isEmpty());
    // Reset and delete exclude each other: parameter actions and macros can be deleted but not
    // reset, and the other actions can be reset but not deleted.
    reset.setEnabled (a != nullptr && ! a->isParam && ! a->isMacro);
    deleteAction.setEnabled (a != nullptr && (a->isParam || a->isMacro));
    macroButton.setButtonText (a != nullptr && a->isMacro ? "Edit macro..." : "New macro...");
}

//==============================================================================
void KeyBindsPage::removeCaptureLater()
{
    juce::WeakReference<KeyBindsPage> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* page = weak.get())
            page->capture.reset();
    });
}

void KeyBindsPage::startCapture()
{
    const auto* a = keys.findAction (selectedId());
    if (a == nullptr)
        return;

    // The id is copied so that the key goes to the action chosen now, even if the selection or the
    // action list changes before a key is pressed.
    const auto id = a->id;
    capture = std::make_unique<Capture> (a->label);
    capture->onCancel = [this] { removeCaptureLater(); };
    capture->onKey = [this, id] (const juce::KeyPress& key) { handleCapturedKey (id, key); };

    juce::WeakReference<KeyBindsPage> weak (this);
    // Set after capture is assigned, since the destructor of a replaced Capture would clear it
    // again. The hook calls onKey directly and so skips the Esc test in keyPressed. It looks up
    // the current Capture on each call and does nothing if there is none.
    keyCaptureHook = [weak] (const juce::KeyPress& key)
    {
        if (auto* page = weak.get())
            if (auto* c = page->capture.get(); c != nullptr && c->onKey != nullptr)
                c->onKey (key);
    };

    // Over the visible part of the page (in the window: the viewport showing it).
    juce::Component* over = this;
    if (auto* parent = getParentComponent())
        if (auto* grand = parent->getParentComponent())
            over = grand;
    over->addAndMakeVisible (*capture);
    capture->setBounds (over->getLocalBounds());
    capture->grabKeyboardFocus();
}

void KeyBindsPage::handleCapturedKey (const juce::String& id, const juce::KeyPress& key)
{
    // The overlay is only scheduled for removal here. The id parameter refers to the copy held by
    // the Capture's callback, and it stays valid for the rest of this method because the deletion
    // happens later.
    removeCaptureLater();
    // Looks for another action using the key, leaving out the one being bound. An empty answer
    // means the key can be assigned at once; otherwise the returned text names the owner in the
    // question, and declining changes nothing.
    const auto owner = keys.findKeyOwner (key, id);
    if (owner.isEmpty())
    {
        keys.assignKey (id, key);
        refreshList();
        return;
    }

    juce::WeakReference<KeyBindsPage> weak (this);
    ask (KeyBindings::describeKey (key) + " is used by \"" + owner + "\".\nUse it here instead?", "Use it here",
         [weak, id, key] (int result)
         {
             if (auto* page = weak.get(); page != nullptr && result == 1)
             {
                 page->keys.assignKey (id, key);
                 page->refreshList();
             }
         });
}

void KeyBindsPage::showRemoveMenu()
{
    const auto* a = keys.findAction (selectedId());
    if (a == nullptr || a->keys.isEmpty())
        return;
    const auto id = a->id;
    // A single key is removed without a menu, as there is nothing to choose.
    if (a->keys.size() == 1)
    {
        keys.removeKey (id, a->keys.getFirst());
        refreshList();
        return;
    }

    // The callback runs after this method has returned, so it works from a copy of the keys and
    // not from the action pointer. Item ids are the index plus 1 because a dismissed menu reports
    // 0: choosing the second key gives 2 and removes copy[1].
    const auto copy = a->keys;
    juce::PopupMenu menu;
    for (int i = 0; i < copy.size(); ++i)
        menu.addItem (i + 1, "Remove " + KeyBindings::describeKey (copy[i]));
    juce::WeakReference<KeyBindsPage> weak (this);
    showMenu (menu, removeKey, [weak, id, copy] (int result)
    {
        if (auto* page = weak.get(); page != nullptr && result >= 1 && result <= copy.size())
        {
            page->keys.removeKey (id, copy[result - 1]);
            page->refreshList();
        }
    });
}

void KeyBindsPage::confirmResetAll()
{
    juce::WeakReference<KeyBindsPage> weak (this);
    ask ("Put every key back to how Tolva came, and remove your parameter actions and macros?", "Reset all",
         [weak] (int result)
         {
             if (auto* page = weak.get(); page != nullptr && result == 1)
             {
                 page->keys.resetAll();
                 page->refreshList();
             }
         });
}

//==============================================================================
void KeyBindsPage::showParameterMenu()
{
    auto* s = host.currentSession();
    if (s == nullptr)
        return;
    // Shared so that the callback reads the same list the menu was built from. A fresh list could
    // have changed by then, and the chosen number would point to a different parameter.
    auto targets = std::make_shared<std::vector<SessionParameterTargets::ParameterInfo>> (s->getTargets().getParameterTargets());

    juce::PopupMenu menu, sub;
    juce::String group;
    // Attaches the submenu collected so far and empties it for the next group. It must run before
    // group changes, since it uses the old name as the title, and once more after the loop or the
    // last group would be missing.
    const auto flush = [&]
    {
        if (group.isNotEmpty() && sub.getNumItems() > 0)
            menu.addSubMenu (group, sub);
        sub = {};
    };
    for (size_t i = 0; i < targets->size(); ++i)
    {
        const auto& t = (*targets)[i];
        // A new submenu starts whenever the group differs from the one before, so entries of one
        // group need to be adjacent to share a submenu. Item numbers run on across submenus: two
        // entries in the first group and one in the second get 1, 2 and 3. Entries with an empty
        // group go straight into the main menu.
        if (i == 0 || t.group != group)
        {
            flush();
            group = t.group;
        }
        (group.isEmpty() ? menu : sub).addItem ((int) i + 1, t.name);
    }
    flush();

    juce::WeakReference<KeyBindsPage> weak (this);
    showMenu (menu, addParameter, [weak, targets] (int result)
    {
        if (auto* page = weak.get(); page != nullptr && result >= 1 && result <= (int) targets->size())
            page->chooseParameterTarget ((*targets)[(size_t) result - 1].target, (*targets)[(size_t) result - 1].name);
    });
}

void KeyBindsPage::chooseParameterTarget (const juce::String& target, const juce::String& name)
{
    paramTarget = target;
    paramName = name;
    // Volume targets are changed in dB, from 0 to 24 starting at 1; other targets in percent, from
    // 0 to 100 starting at 5. The range is set before the value so that the value falls within the
    // new limits.
    const bool volume = KeyBindings::isVolumeTarget (target);
    paramUnit = volume ? "dB" : "%";
    paramAmount.setRange (0.0, volume ? 24.0 : 100.0);
    paramAmount.setValue (volume ? 1.0 : 5.0, false);
    showParameterEditor (true);
}

void KeyBindsPage::showParameterEditor (bool shown)
{
    // In this method shown is the parameter, not the member list of ids. The macro editor is
    // closed only when this editor opens, so openMacroEditor can pass false here without closing
    // itself.
    if (shown && macroShown)
        closeMacroEditor();
    paramShown = shown;
    for (auto* c : std::initializer_list<juce::Component*> { &paramOp, &paramAmount, &paramMake, &paramCancel })
        c->setVisible (shown);
    // resized gives the card its place and shortens the list to make room, or gives the space back
    // when the editor is hidden.
    resized();
    repaint();
}

void KeyBindsPage::makeParameterAction()
{
    const auto id = keys.addParamAction (paramTarget, paramName, paramOp.getSelectedId() - 1, paramAmount.getValue());
    showParameterEditor (false);
    refreshList();
    // startCapture records a key for the selected row, so the new action has to be listed and
    // selected first.
    selectId (id);
    startCapture();
}

//==============================================================================
void KeyBindsPage::fillStepChoice (juce::ComboBox& choice, const juce::String& selected)
{
    choice.clear (juce::dontSendNotification);
    auto* root = choice.getRootMenu();
    root->addItem (1, "(none)");

    juce::StringArray groups;
    std::vector<juce::PopupMenu> menus;
    for (int i = 0; i < stepIds.size(); ++i)
        if (const auto* a = keys.findAction (stepIds[i]))
        {
            auto g = groups.indexOf (a->group);
            if (g < 0)
            {
                groups.add (a->group);
                menus.emplace_back();
                g = groups.size() - 1;
            }
            menus[(size_t) g].addItem (i + 2, a->label);
        }
    // Submenus are attached only once they are complete, because addSubMenu takes the menu by
    // value and items added later would not appear in it.
    for (int g = 0; g < groups.size(); ++g)
        root->addSubMenu (groups[g], menus[(size_t) g]);

    // A step whose action no longer exists is not found in stepIds and shows as "(none)".
    const int index = stepIds.indexOf (selected);
    choice.setSelectedId (selected.isNotEmpty() && index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}

void KeyBindsPage::openMacroEditor (const juce::String& id)
{
    showParameterEditor (false);
    macroId = id;
    macroShown = true;
    stepIds.clear();
    int macros = 0;
    for (const auto& a : keys.getActions())
    {
        // Macros are counted but not offered as steps, so a macro cannot be chosen as a step of
        // itself or of another macro. The count supplies the suggested name: with two macros
        // present, a new one is called "Macro 3".
        if (a.isMacro)
            ++macros;
        else
            stepIds.add (a.id);
    }

    const auto* existing = keys.findAction (id);
    macroName.setText (existing != nullptr ? existing->label : "Macro " + juce::String (macros + 1),
                       juce::dontSendNotification);
    for (int i = 0; i < stepChoices.size(); ++i)
    {
        // Boxes beyond the macro's stored steps get an empty string and so show "(none)".
        const auto step = existing != nullptr && i < existing->steps.size() ? existing->steps[i] : juce::String();
        fillStepChoice (*stepChoices[i], step);
        stepChoices[i]->setVisible (true);
    }
    macroMake.setButtonText (id.isNotEmpty() ? "Save" : "Make it, then press a key");
    for (auto* c : std::initializer_list<juce::Component*> { &macroName, &macroMake, &macroCancel })
        c->setVisible (true);
    resized();
    repaint();
    // JUCE expects a component to be on screen before it takes the keyboard focus, and the editor
    // can be opened while the page is not showing.
    if (isShowing())
        macroName.grabKeyboardFocus();
    macroName.selectAll();
}

void KeyBindsPage::saveMacro()
{
    juce::StringArray steps;
    // Boxes set to "(none)" give -1 and are skipped, so gaps close up: choices in the first and
    // third boxes become steps one and two.
    for (auto* choice : stepChoices)
        if (const int i = choice->getSelectedId() - 2; i >= 0 && i < stepIds.size())
            steps.add (stepIds[i]);

    auto id = macroId;
    // A macro that has been removed since the editor opened is added again as a new one instead of
    // being updated.
    const bool isNew = id.isEmpty() || keys.findAction (id) == nullptr;
    if (isNew)
        id = keys.addMacro (macroName.getText(), steps);
    else
        keys.updateMacro (id, macroName.getText(), steps);

    closeMacroEditor();
    // A search text could hide the saved macro, and selectId would then find no row for it. The
    // change sends no notification because refreshList is called directly afterwards.
    searchField.setText ({}, juce::dontSendNotification);
    refreshList();
    selectId (id);
    if (isNew)
        startCapture();
}

void KeyBindsPage::closeMacroEditor()
{
    macroShown = false;
    for (auto* c : stepChoices)
        c->setVisible (false);
    for (auto* c : std::initializer_list<juce::Component*> { &macroName, &macroMake, &macroCancel })
        c->setVisible (false);
    resized();
    repaint();
}

//==============================================================================
void KeyBindsPage::paintListBoxItem (int row, juce::Graphics& g, int W, int H, bool selected)
{
    const auto* a = row >= 0 && row < shown.size() ? keys.findAction (shown[row]) : nullptr;
    if (a == nullptr)
        return;

    if (selected)
        g.fillAll (Theme::accentDark);
    g.setColour (separator);
    g.fillRect (0, H - 1, W, 1);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    g.drawText (a->group, 14, 0, 110, H, juce::Justification::centredLeft, true);

    // Only actions with an onHold function get the Toggle/Hold switch. Their label is cut to end
    // at W - 400, left of the switch, while other labels may run to W - 260.
    const bool holdable = a->onHold != nullptr;
    g.setFont (Theme::font (12.5f));
    g.setColour (selected ? Theme::accent : Theme::text);
    if (a->isMacro)
    {
        g.drawText (a->label, 130, 2, W - 390, H / 2, juce::Justification::centredLeft, true);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (10.5f));
        g.drawText (a->steps.isEmpty() ? juce::String ("no actions yet: Edit macro...") : keys.describeMacro (*a), 130,
                    H / 2 - 2, W - 390, H / 2, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (a->label, 130, 0, holdable ? W - 530 : W - 390, H, juce::Justification::centredLeft, true);
    }

    if (holdable)
    {
        const auto area = holdSwitchArea (W, H).toFloat();
        Theme::fillGlossy (g, area, 6.0f, well);
        // The highlighted half is 58 wide and moves right by 58 when hold is on. The text on it
        // uses the dark background colour to stay readable against the accent.
        const auto half = area.withWidth (58.0f).translated (a->hold ? 58.0f : 0.0f, 0.0f).reduced (2.0f);
        g.setColour (Theme::accent);
        g.fillRoundedRectangle (half, 4.5f);
        g.setFont (Theme::font (11.0f, true));
        g.setColour (a->hold ? Theme::textDim : Theme::bg);
        g.drawText ("Toggle", area.withWidth (58.0f), juce::Justification::centred, true);
        g.setColour (a->hold ? Theme::bg : Theme::textDim);
        g.drawText ("Hold", area.withTrimmedLeft (58.0f), juce::Justification::centred, true);
    }

    const auto mono = Theme::monoFont (11.0f);
    if (a->keys.isEmpty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        g.drawText ("no key", W - 140, 0, 128, H, juce::Justification::centredRight, true);
        return;
    }
    g.setFont (mono);
    float x = (float) W - 12.0f;
    // Drawn from the right edge inwards and from the last key to the first, so the keys read in
    // their stored order from left to right. With W = 800 and a pill 50 wide, the last key spans
    // 738 to 788 and the next one ends at 732.
    for (int i = a->keys.size(); --i >= 0;)
    {
        const auto text = KeyBindings::describeKey (a->keys[i]);
        const float width = mono.getStringWidthFloat (text) + 14.0f;
        const juce::Rectangle<float> pill (x - width, (float) H / 2.0f - 11.0f, width, 22.0f);
        Theme::fillGlossy (g, pill, 5.0f, well);
        g.setColour (Theme::text);
        g.drawText (text, pill, juce::Justification::centred, false);
        x -= width + 6.0f;
    }
}

void KeyBindsPage::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto* a = row >= 0 && row < shown.size() ? keys.findAction (shown[row]) : nullptr;
    if (a == nullptr || a->onHold == nullptr)
        return;
    const int W = list.getVisibleRowWidth(), H = list.getRowHeight();
    const auto p = e.getPosition(); // the row's own coordinates
    // The clickable area is 116 wide, two halves of 58 as painted, and 24 high around the row's
    // middle. With W = 800 it runs from 416 up to 532 and splits at 474, so a click at 480 selects
    // hold and one at 450 selects toggle.
    if (p.x >= W - 384 && p.x < W - 268 && p.y >= H / 2 - 12 && p.y < H / 2 + 12)
    {
        keys.setHold (a->id, p.x >= W - 326);
        list.repaintRow (row);
    }
}

//==============================================================================
void KeyBindsPage::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Key binds", { 24, 18, 300, 16 });
    g.setFont (Theme::font (11.5f));
    // A problem reported while loading the keys takes the place of the help text and is shown in
    // red.
    const auto problem = keys.loadProblem();
    g.setColour (problem.isNotEmpty() ? Theme::red : Theme::textMuted);
    g.drawText (problem.isNotEmpty() ? problem
                                     : juce::String ("Any action, any key (and more than one). Double-click an action to "
                                                     "give it a key. Parameter actions change any knob or fader. Macros: "
                                                     "one key runs up to 5 actions, one after another."),
                24, 36, getWidth() - 48, 20, juce::Justification::centredLeft, true);

    if (macroShown)
    {
        Theme::fillCard (g, macroCard.toFloat(), 10.0f, false);
        g.setColour (Theme::accent);
        g.setFont (Theme::font (12.5f));
        g.drawText (macroId.isNotEmpty() ? "Edit macro" : "New macro", macroCard.getX() + 14, macroCard.getY() + 10, 200,
                    20, juce::Justification::centredLeft, true);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        for (int i = 0; i < stepChoices.size(); ++i)
        {
            // The step numbers and the unit below are placed from the bounds of the controls
            // beside them, so resized must have laid out the editor before it is painted.
            const auto b = stepChoices[i]->getBounds();
            g.drawText (juce::String (i + 1) + (i > 0 ? "  then" : ""), b.getX() - 44, b.getY(), 40, b.getHeight(),
                        juce::Justification::centredLeft, true);
        }
    }
    if (paramShown)
    {
        Theme::fillCard (g, paramCard.toFloat(), 10.0f, false);
        g.setColour (Theme::accent);
        g.setFont (Theme::font (12.5f));
        g.drawText ("New parameter action:  " + paramName, paramCard.getX() + 14, paramCard.getY(),
                    juce::jmax (0, paramCard.getWidth() - 28), 40, juce::Justification::centredLeft, true);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f));
        const auto f = paramAmount.getBounds();
        g.drawText (paramUnit, f.getRight() + 6, f.getY(), 30, f.getHeight(), juce::Justification::centredLeft, true);
    }
}

void KeyBindsPage::resized()
{
    const int W = getWidth(), H = getHeight();
    searchField.setBounds (24, 62, juce::jmin (W - 48, 320), 32);

    // The bottom row, left to right, each cut to what remains.
    {
        auto row = juce::Rectangle<int> (24, H - 44, juce::jmax (0, W - 48), 30);
        // Reset all is placed first and keeps its width longest; the others share what is left. At
        // W = 800 the row is 752 wide, 652 remain, and the first five buttons with their gaps take
        // 582, so the delete button gets 70 of its 110.
        resetAll.setBounds (row.removeFromRight (juce::jmin (100, row.getWidth())));
        const std::pair<juce::TextButton*, int> order[] = { { &addKey, 100 }, { &removeKey, 100 }, { &reset, 64 },
                                                            { &addParameter, 170 }, { &macroButton, 110 },
                                                            { &deleteAction, 110 } };
        const int gaps[] = { 6, 6, 14, 6, 6, 0 };
        for (size_t i = 0; i < std::size (order); ++i)
        {
            order[i].first->setBounds (row.removeFromLeft (juce::jmin (order[i].second, row.getWidth())));
            row.removeFromLeft (juce::jmin (gaps[i], row.getWidth()));
        }
    }

    // Marks where the list must end. Each open editor places its card above this point and then
    // moves it up, so the editors have to be laid out before the list. At H = 700 the list ends at
    // 648, or at 366 with the macro editor open.
    int listBottom = H - 52;
    if (paramShown)
    {
        paramCard = { 24, H - 148, W - 48, 86 };
        auto row = juce::Rectangle<int> (38, H - 108, juce::jmax (0, W - 76), 32);
        paramCancel.setBounds (row.removeFromRight (juce::jmin (80, row.getWidth())));
        row.removeFromRight (juce::jmin (8, row.getWidth()));
        paramMake.setBounds (row.removeFromRight (juce::jmin (150, row.getWidth())));
        paramOp.setBounds (row.removeFromLeft (juce::jmin (190, row.getWidth())));
        row.removeFromLeft (juce::jmin (8, row.getWidth()));
        paramAmount.setBounds (row.removeFromLeft (juce::jmin (70, row.getWidth())));
        listBottom = paramCard.getY() - 10;
    }
    if (macroShown)
    {
        const int B = listBottom;
        macroCard = { 24, B - 272, W - 48, 262 };
        auto row = juce::Rectangle<int> (38, macroCard.getY() + 36, juce::jmax (0, W - 76), 32);
        macroCancel.setBounds (row.removeFromRight (juce::jmin (80, row.getWidth())));
        row.removeFromRight (juce::jmin (8, row.getWidth()));
        macroMake.setBounds (row.removeFromRight (juce::jmin (190, row.getWidth())));
        macroName.setBounds (38, row.getY(), juce::jlimit (0, 320, row.getWidth() - 10), 32);
        // At most 460 wide and not below 0. Subtracting 128 keeps the boxes, which start at 90,
        // within 14 of the card's right edge: at W = 500 they are 372 wide and end at 462, while
        // the card ends at 476.
        const int choiceWidth = juce::jlimit (0, juce::jmax (0, juce::jmin (W - 128, 460)), W - 128);
        for (int i = 0; i < stepChoices.size(); ++i)
            stepChoices[i]->setBounds (90, B - 194 + i * 36, choiceWidth, 30);
        listBottom = macroCard.getY() - 10;
    }
    list.setBounds (24, 104, juce::jmax (0, W - 48), juce::jmax (0, listBottom - 104));
}
