/*
 * Runs the strip of buttons and menus above a plug-in's editor. It listens to the plug-in's
 * parameters: a touch stores the parameter in lastTouched, and an asynchronous update then
 * rewrites the text and repaints on the message thread. The button areas are computed afresh on
 * each use, those on the right each from its neighbour, and painting and hit-testing share them.
 * Menus answer asynchronously, so their callbacks hold a weak reference to the header and test it
 * before using it. Automation, sidechain and bypass requests leave through the PluginAutomation
 * hooks, any of which may be empty.
 */
#include "ui/plugins/PluginHeader.h"

#include "engine/model/Edit.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "ui/kit/NativeKeys.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginPresets.h"

namespace
{
const juce::Colour headerBg { 0xff0f0f12 }, bottomLine { 0xff222228 };

// With more than 40 parameters the menu is split into submenus: 100 of them give the indexes 0 to
// 39, 40 to 79 and 80 to 99.
constexpr int parametersPerBlock = 40;
// Parameter i has the item ID 100 + i, which keeps the list clear of ID 1, the last touched
// parameter.
constexpr int firstParameterItem = 100;
// These widths include a margin of 6 on each side, so the preset button is drawn 96 - 12 = 84
// wide.
constexpr int bypassWidth = 70, presetWidth = 96, sidechainWidth = 196;

/** The text with a small down arrow after it, the pair centred in the area. */
void drawMenuText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    // The 12 is the gap of 5 plus the arrow's 7. It is reserved before the text is measured
    // against the area, so a long text is shortened and the arrow stays inside: an area of 138
    // leaves at most 126 for the text.
    const auto textWidth = juce::jmin ((float) area.getWidth() - 12.0f, g.getCurrentFont().getStringWidthFloat (text));
    const auto x = (float) area.getCentreX() - (textWidth + 12.0f) / 2.0f;
    g.drawText (text, juce::Rectangle<float> (x, (float) area.getY(), textWidth, (float) area.getHeight()), juce::Justification::centredLeft, true);
    juce::Path arrow;
    const auto ax = x + textWidth + 5.0f, ay = (float) area.getCentreY() - 2.0f;
    arrow.addTriangle (ax, ay, ax + 7.0f, ay, ax + 3.5f, ay + 4.0f);
    g.fillPath (arrow);
}

// Lets currentValueChanged tell running automation from a hand on a control. With no project shown
// the answer is false.
bool isPlayingNow (engine::Plugin& plugin)
{
    // Only the shown project plays; another Edit's plug-in counts as stopped.
    if (auto* s = PluginAutomation::currentSession)
        if (s->hostsPlugin (plugin))
            return s->getTransport().isPlaying();
    return false;
}
} // namespace

// Adds the unit only when the value's text doesn't already end in it: with the label "dB", "3.0"
// becomes "3.0 dB" and "3.0 dB" stays as it is.
juce::String valueTextWithLabel (engine::AutomatableParameter& p)
{
    auto text = p.getCurrentValueAsString();
    const auto label = p.getLabel();
    if (label.isNotEmpty() && ! text.endsWith (label))
        text << " " << label;
    return text;
}

PluginHeader::PluginHeader (engine::Plugin& p) : plugin (p)
{
    presetFolder = PluginPresets::folder();
    parameters = plugin.getAutomatableParameters();
    // A second list, kept unchanged for the destructor: buildParameterMenu fetches parameters
    // again, and the listener has to be removed from exactly the parameters it was added to here.
    registered = parameters;
    for (auto* param : registered)
        param->addListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A click here takes the keys from the editor (an outside editor holds
    // them in a native window of its own), so that keys typed into the
    // header's menus reach the menus, not the plug-in.
    setWantsKeyboardFocus (true);
}

PluginHeader::~PluginHeader()
{
    // An update still waiting is dropped, as it would read a header that no longer exists.
    cancelPendingUpdate();
    for (auto* param : registered)
        param->removeListener (this);
}

//==============================================================================
juce::Rectangle<int> PluginHeader::parameterButton() const
{
    // Takes the left 150 less its margins, so 138 wide in a roomy window. In a narrower one it
    // shrinks, and jmax stops the size at zero.
    return { 6, 4, juce::jmax (0, juce::jmin (150, getWidth()) - 12), juce::jmax (0, getHeight() - 8) };
}

juce::Rectangle<int> PluginHeader::sidechainButton() const
{
    // With no sidechain to offer the area is empty, and an empty rectangle contains no point, so
    // mouseDown and mouseMove need no test of their own.
    if (sidechainText().isEmpty())
        return {};
    const auto w = juce::jmin (sidechainWidth, getWidth());
    return { getWidth() - w + 6, 4, juce::jmax (0, w - 12), juce::jmax (0, getHeight() - 8) };
}

juce::Rectangle<int> PluginHeader::presetButton() const
{
    // Slides right into the free place when there is no sidechain button. In a header 700 wide it
    // covers 414 to 498 beside that button and 610 to 694 without it.
    const auto right = getWidth() - (sidechainText().isNotEmpty() ? sidechainWidth : 0);
    return { right - presetWidth + 6, 4, presetWidth - 12, juce::jmax (0, getHeight() - 8) };
}

juce::Rectangle<int> PluginHeader::bypassButton() const
{
    // Hangs on the preset button's left edge and so moves with it: for a preset button at 414 it
    // covers 344 to 402.
    const auto right = presetButton().getX() - 6;
    return { right - bypassWidth + 6, 4, bypassWidth - 12, juce::jmax (0, getHeight() - 8) };
}

juce::Rectangle<int> PluginHeader::lastTouchedArea() const
{
    // Fills the room between the parameter button, which has the first 150, and the bypass button.
    // With bypass at 344 that is 344 - 6 - 156 = 182; at 540 it would be 378 and is capped at 330.
    // A negative width in a narrow window becomes 0.
    const auto width = bypassButton().getX() - 6 - 156;
    return { 156, 4, juce::jlimit (0, 330, width), juce::jmax (0, getHeight() - 8) };
}

juce::String PluginHeader::sidechainText() const
{
    // Asked anew every time and not stored, so a repaint also picks up a changed source and any
    // shift of the buttons it causes.
    return PluginAutomation::sidechainSourceHook ? PluginAutomation::sidechainSourceHook (plugin) : juce::String();
}

//==============================================================================
void PluginHeader::paint (juce::Graphics& g)
{
    g.fillAll (headerBg);
    g.setColour (bottomLine);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    g.setFont (Theme::font (12.0f));
    const auto param = parameterButton();
    Theme::fillButton (g, param.toFloat(), 6.0f, false, false);
    g.setColour (Theme::accent);
    drawMenuText (g, "Automate parameter", param);

    // Read from the plug-in at each paint, so the button also shows a bypass that was switched
    // elsewhere once the header is redrawn.
    const auto bypassed = ! plugin.isEnabled();
    const auto bypass = bypassButton();
    Theme::fillToggleButton (g, bypass.toFloat(), 6.0f, bypassed, Theme::redDark);
    g.setColour (bypassed ? Theme::red : Theme::textDim);
    g.drawText (bypassed ? "Bypassed" : "Bypass", bypass, juce::Justification::centred, true);

    const auto presets = presetButton();
    Theme::fillButton (g, presets.toFloat(), 6.0f, false, false);
    g.setColour (Theme::textDim);
    drawMenuText (g, "Presets", presets);

    if (const auto source = sidechainText(); source.isNotEmpty())
    {
        const auto side = sidechainButton();
        Theme::fillButton (g, side.toFloat(), 6.0f, false, false);
        g.setColour (source.startsWith ("None") ? Theme::textDim : Theme::accent);
        drawMenuText (g, "Sidechain: " + source, side.reduced (8, 0));
    }

    auto area = lastTouchedArea();
    // The text was put together by handleAsyncUpdate; paint only shows it. Until some parameter
    // has been touched, a hint takes its place.
    if (lastTouched.load() != nullptr)
    {
        g.setColour (Theme::textMuted);
        // removeFromLeft also shortens area, so the value gets what the caption leaves: 182 - 84 =
        // 98.
        g.drawText ("Last touched:", area.removeFromLeft (juce::jmin (84, area.getWidth())), juce::Justification::centredLeft, true);
        g.setColour (Theme::text);
        g.drawText (lastTouchedText, area, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (Theme::textMuted);
        g.drawText ("Move a control in the plugin, then click here to automate it", area, juce::Justification::centredLeft, true);
    }
}

void PluginHeader::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The last touched area counts as a button only when there is a parameter for its menu, the
    // same condition mouseDown uses.
    const auto overButton = parameterButton().contains (p) || sidechainButton().contains (p) || bypassButton().contains (p)
                            || presetButton().contains (p) || (lastTouched.load() != nullptr && lastTouchedArea().contains (p));
    setMouseCursor (overButton ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PluginHeader::mouseDown (const juce::MouseEvent& e)
{
    // The plug-in's own window keeps the keys once clicked; the menus opened
    // from here need them.
    NativeKeys::takeFor (*this);
    const auto p = e.getPosition();
    if (parameterButton().contains (p))
        showParameterMenu();
    else if (bypassButton().contains (p))
        toggleBypass();
    else if (presetButton().contains (p))
        showPresetMenu();
    else if (sidechainButton().contains (p) && PluginAutomation::sidechainMenuHook)
        PluginAutomation::sidechainMenuHook (plugin, *this, localAreaToGlobal (sidechainButton()));
    else if (auto* touchedParam = lastTouched.load(); touchedParam != nullptr && lastTouchedArea().contains (p))
        showActionMenu (*touchedParam);
}

//==============================================================================
juce::PopupMenu PluginHeader::buildParameterMenu()
{
    // Taken again: a plug-in may have replaced its parameters.
    parameters = plugin.getAutomatableParameters();

    // Item IDs index the list fetched just above, and showParameterMenu looks the answer up in
    // that same member, so the IDs fit only the list they were built from.
    juce::PopupMenu menu;
    if (auto* touchedParam = lastTouched.load())
    {
        menu.addSectionHeader ("Last touched");
        menu.addItem (1, touchedParam->getParameterName());
        menu.addSeparator();
    }

    // An empty list still gets one line, greyed out, so that the menu doesn't open blank. Up to 40
    // entries stand directly in the menu.
    const auto n = parameters.size();
    if (n == 0)
        menu.addItem (-1, "This plugin has no automatable parameters", false);
    else if (n <= parametersPerBlock)
        for (int i = 0; i < n; ++i)
            menu.addItem (firstParameterItem + i, parameters[i]->getParameterName());
    else
        for (int start = 0; start < n; start += parametersPerBlock)
        {
            const auto end = juce::jmin (n, start + parametersPerBlock);
            juce::PopupMenu block;
            for (int i = start; i < end; ++i)
                block.addItem (firstParameterItem + i, parameters[i]->getParameterName());
            // A submenu is titled with the names of its first and last parameter; end is
            // exclusive, hence the - 1.
            menu.addSubMenu (parameters[start]->getParameterName() + juce::String::fromUTF8 (" \xe2\x80\xa6 ")
                                 + parameters[end - 1]->getParameterName(),
                             block);
        }
    return menu;
}

void PluginHeader::showParameterMenu()
{
    NativeKeys::takeFor (*this);
    // The user may close the plug-in window while the menu is open. The weak reference then gives
    // null and the answer is dropped.
    juce::WeakReference<PluginHeader> self (this);
    buildParameterMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (parameterButton())),
        [self] (int result)
        {
            auto* header = self.get();
            if (header == nullptr || result == 0)
                return;
            // A counted pointer, because the choice has to outlive this callback and the waiting
            // steps that follow before the action menu uses it.
            engine::AutomatableParameter::Ptr chosen;
            if (result == 1)
                chosen = header->lastTouched.load();
            else if (result >= firstParameterItem && result - firstParameterItem < header->parameters.size())
                chosen = header->parameters[result - firstParameterItem];
            if (chosen == nullptr)
                return;
            // The next menu opens once this one has quite gone: while it goes,
            // JUCE brings the plug-in window (always on top) to the front and
            // gives the editor its focus back, which would hide and close a
            // menu opened from inside this callback.
            juce::MessageManager::callAsync ([self, chosen]
            {
                if (auto* h = self.get())
                    h->showActionMenuOnceFocused (chosen, 0, 0, 0);
            });
        });
}

// A menu closes itself within 10 ms when the window system says the program
// is not in front. After the list menu goes, the window system tells us so
// late: the list window's focus-out can still be on its way when we first
// look, so a look can find the program in front a moment before it is not.
// So the action menu first brings the window forward, then waits (steps of
// 20 ms, up to half a second) until two looks in a row find the program in
// front, and then opens.
void PluginHeader::showActionMenuOnceFocused (engine::AutomatableParameter::Ptr chosen, int attempt, int inFront, int reopened)
{
    constexpr int maxAttempts = 25;
    // The first look never counts, since the window has yet to be brought forward. At the
    // earliest, looks 1 and 2 find the program in front and the menu opens after about 40 ms.
    const bool front = attempt > 0 && juce::Process::isForegroundProcess();
    // One look that finds the program behind sets the count back to 0, so the two good looks must
    // follow each other directly.
    inFront = front ? inFront + 1 : 0;

    // After 25 attempts of 20 ms the wait ends and the menu opens even if the program was never
    // seen in front.
    if (inFront < 2 && attempt < maxAttempts)
    {
        if (! front)
            if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
                top->toFront (true);
        juce::WeakReference<PluginHeader> self (this);
        // Each step waits in a timer of its own instead of blocking, so the message thread can
        // handle the focus changes it is waiting for. The reopened count is passed along
        // untouched.
        juce::Timer::callAfterDelay (20, [self, chosen, attempt, inFront, reopened]
        {
            if (auto* h = self.get())
                h->showActionMenuOnceFocused (chosen, attempt + 1, inFront, reopened);
        });
        return;
    }
    openActionMenu (*chosen, reopened);
}

// The item IDs 1, 2 and 3 are those applyAction understands. An "item:" target offers only the
// envelope, under the same ID 1 as the automation clip, because createAutomationHook tells the two
// apart by the target's prefix.
juce::PopupMenu PluginHeader::buildActionMenu (engine::AutomatableParameter& p)
{
    const auto target = PluginAutomation::parameterTargetHook ? PluginAutomation::parameterTargetHook (plugin, p.paramID) : juce::String();
    const auto label = plugin.getName() + " - " + p.getParameterName();

    juce::PopupMenu menu;
    menu.addSectionHeader (label.toUpperCase() + juce::String::fromUTF8 ("  \xc2\xb7  ") + valueTextWithLabel (p));
    if (target.isEmpty())
        menu.addItem (-1, "Can't be automated here", false);
    else if (target.startsWith ("item:"))
        menu.addItem (1, "Automate in the item (envelope)");
    else
    {
        // The link text serves twice: it is shown in the link entry, and only when it isn't empty
        // is there an entry to remove the link.
        const auto linkText = PluginAutomation::controllerLinkTextHook ? PluginAutomation::controllerLinkTextHook (target) : juce::String();
        menu.addItem (1, "Create automation clip");
        menu.addItem (2, linkText.isNotEmpty() ? "Link to controller... (now " + linkText + ")" : juce::String ("Link to controller..."));
        if (linkText.isNotEmpty())
            menu.addItem (3, "Remove controller link");
    }
    return menu;
}

// Works from the number and two texts alone and uses no header, so a choice is still carried out
// when the header was deleted while its menu was open. A result of 0, a dismissed menu, matches
// nothing.
void PluginHeader::applyAction (int result, const juce::String& target, const juce::String& label)
{
    if (result == 1 && PluginAutomation::createAutomationHook)
        PluginAutomation::createAutomationHook (target, label);
    else if (result == 2 && PluginAutomation::learnControllerHook)
        PluginAutomation::learnControllerHook (target, label);
    else if (result == 3 && PluginAutomation::removeControllerLinkHook)
        PluginAutomation::removeControllerLinkHook (target);
}

// Used for a click on the last touched area. It opens without the wait for focus, as no other menu
// has just closed, and starts the count of reopenings at 0.
void PluginHeader::showActionMenu (engine::AutomatableParameter& p)
{
    openActionMenu (p, 0);
}

void PluginHeader::openActionMenu (engine::AutomatableParameter& p, int reopened)
{
    // Both texts are worked out before the menu opens, so the callback needs neither the plug-in
    // nor the header for them.
    const auto target = PluginAutomation::parameterTargetHook ? PluginAutomation::parameterTargetHook (plugin, p.paramID) : juce::String();
    const auto label = plugin.getName() + " - " + p.getParameterName();
    // The difference taken from this later is unsigned, so it stays right even when the
    // millisecond counter wraps round to 0 in between.
    const auto opened = juce::Time::getMillisecondCounter();
    juce::WeakReference<PluginHeader> self (this);
    engine::AutomatableParameter::Ptr chosen (&p);
    buildActionMenu (p).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (lastTouchedArea())),
        [self, chosen, target, label, opened, reopened] (int result)
        {
            // Gone with nothing chosen within a fifth of a second: nobody is
            // that quick, so the window system closed it (the program out of
            // front for a moment while windows came and went). Open it again,
            // twice at most, once the program is in front.
            constexpr int quickest = 200, mostReopens = 2;
            // A menu gone after 150 ms is opened again with the count at 1, then at 2; the third
            // quick loss is accepted. One dismissed after 200 ms or more counts as the user's own
            // doing.
            if (result == 0 && juce::Time::getMillisecondCounter() - opened < (juce::uint32) quickest && reopened < mostReopens)
            {
                juce::MessageManager::callAsync ([self, chosen, reopened]
                {
                    if (auto* h = self.get())
                        h->showActionMenuOnceFocused (chosen, 0, 0, reopened + 1);
                });
                return;
            }
            applyAction (result, target, label);
        });
}

//==============================================================================
void PluginHeader::toggleBypass()
{
    // The name is the state to switch to: an enabled plug-in gives true, which means bypass it,
    // and the direct way then calls setEnabled (false).
    const auto bypass = plugin.isEnabled();
    if (PluginAutomation::bypassHook)
        PluginAutomation::bypassHook (plugin, bypass);
    else
        plugin.setEnabled (! bypass);
    repaint();
}

juce::PopupMenu PluginHeader::buildPresetMenu()
{
    juce::PopupMenu menu;
    // The plug-in's own programs come first, with the current one ticked. Without any, the heading
    // and separator are left out as well.
    const auto programs = PluginPresets::programNames (plugin);
    if (! programs.isEmpty())
    {
        menu.addSectionHeader ("Programs");
        const auto current = PluginPresets::currentProgram (plugin);
        for (int i = 0; i < programs.size(); ++i)
            menu.addItem (firstProgramItem + i, programs[i], true, i == current);
        menu.addSeparator();
    }

    // Read from the folder each time the menu is built, so new files appear without reopening the
    // window. applyPreset finds the chosen file by its place in this member.
    savedPresets = PluginPresets::presetsFor (plugin, presetFolder);
    if (! savedPresets.isEmpty())
    {
        menu.addSectionHeader ("Saved presets");
        for (int i = 0; i < savedPresets.size(); ++i)
            menu.addItem (firstSavedItem + i, savedPresets[i].getFileNameWithoutExtension());
        menu.addSeparator();
    }
    menu.addItem (savePresetItem, "Save preset...");
    menu.addItem (loadPresetItem, "Load preset...");
    return menu;
}

// Sorts the answer by ID range. Programs own everything from firstProgramItem up to
// firstSavedItem, so the first must be the lower of the two, and the save and load IDs must stay
// outside both ranges.
void PluginHeader::applyPreset (int result)
{
    // PluginPresets returns the problem as text, and an empty text means that all went well. The
    // lambda captures nothing, so the file chooser's callback can take a copy of it.
    auto report = [] (const juce::String& problem)
    {
        if (problem.isNotEmpty())
            PluginAutomation::showMessage (juce::MessageBoxIconType::WarningIcon, "Presets", problem);
    };

    if (result >= firstSavedItem && result - firstSavedItem < savedPresets.size())
    {
        report (PluginPresets::load (plugin, savedPresets[result - firstSavedItem]));
        repaint();
        return;
    }
    if (result >= firstProgramItem && result < firstSavedItem)
    {
        PluginPresets::chooseProgram (plugin, result - firstProgramItem);
        return;
    }
    if (result != savePresetItem && result != loadPresetItem)
        return;

    const auto saving = result == savePresetItem;
    // Makes sure the folder exists before the chooser is pointed at it, as it may not be there
    // before the first preset is saved.
    presetFolder.createDirectory();
    // Held in a member because launchAsync returns at once and the chooser has to live until the
    // user has answered. The suggested file bears the plug-in's name.
    chooser = std::make_unique<juce::FileChooser> (saving ? "Save a preset" : "Load a preset",
                                                   presetFolder.getChildFile (plugin.getName() + PluginPresets::fileSuffix),
                                                   juce::String ("*") + PluginPresets::fileSuffix);
    const auto flags = saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::WeakReference<PluginHeader> self (this);
    chooser->launchAsync (flags, [self, saving, report] (const juce::FileChooser& fc)
    {
        auto* header = self.get();
        // A cancelled chooser gives an empty File, which ends the matter without a message.
        auto file = fc.getResult();
        if (header == nullptr || file == juce::File())
            return;
        // Saving puts the preset suffix on whatever name was typed, so that the "*" pattern used
        // for loading finds the file again.
        if (saving)
            report (PluginPresets::save (header->plugin, file.withFileExtension (PluginPresets::fileSuffix)));
        else
            report (PluginPresets::load (header->plugin, file));
        header->repaint();
    });
}

void PluginHeader::showPresetMenu()
{
    // The ID goes on to applyPreset only if the header still exists; 0 means that the menu was
    // dismissed.
    juce::WeakReference<PluginHeader> self (this);
    buildPresetMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (presetButton())),
        [self] (int result)
        {
            if (auto* header = self.get(); header != nullptr && result != 0)
                header->applyPreset (result);
        });
}

//==============================================================================
void PluginHeader::touched (engine::AutomatableParameter& p)
{
    // The parameter is stored before the update is triggered, since handleAsyncUpdate reads it.
    // Nothing is drawn here, and a burst of changes ends in a single update, because triggers are
    // merged while one is pending.
    lastTouched = &p;
    triggerAsyncUpdate();
}

// Taking hold of a control counts as a touch even if its value never moves, and also while
// automation is playing.
void PluginHeader::parameterChangeGestureBegin (engine::AutomatableParameter& p)
{
    touched (p);
}

// Three cases: a change of the shown parameter refreshes its text; a change of another one that
// has active automation during playback is ignored; any other change makes that parameter the last
// touched. So playing automation can't push aside the parameter the user has just moved.
void PluginHeader::currentValueChanged (engine::AutomatableParameter& p)
{
    // The shown parameter's text follows every move of it, the host's, the
    // automation's and a program's too.
    if (lastTouched.load() == &p)
    {
        triggerAsyncUpdate();
        return;
    }
    // Automation playing back is not the user touching a control.
    if (p.isAutomationActive() && isPlayingNow (plugin))
        return;
    touched (p);
}

// Runs on the message thread and reads the value as it is now, not as it was at the trigger. Many
// small moves give the same rounded text, and comparing the texts first saves those repaints.
void PluginHeader::handleAsyncUpdate()
{
    auto* shown = lastTouched.load();
    const auto text = shown != nullptr ? shown->getParameterName() + "  " + valueTextWithLabel (*shown) : juce::String();
    if (text != lastTouchedText)
    {
        lastTouchedText = text;
        repaint();
    }
}

juce::String PluginHeader::getLastTouchedText() const
{
    return lastTouchedText;
}
