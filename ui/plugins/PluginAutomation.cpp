/*
 * Connects the plug-in windows to the shown project through global function objects. attachSession
 * fills the project hooks with lambdas that look up currentSession at each call and pass the
 * request to the matching part of the Session, or empties them when there is no project.
 * Automation clips and controller learning take a detour through the hooks of ParameterMenu. The
 * sidechain helpers decide which plug-ins get a key source at all and translate between mixer
 * insert numbers and menu items.
 */
#include "ui/plugins/PluginAutomation.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Track.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionSends.h"
#include "ui/kit/ParamSlider.h"
#include "ui/plugins/pads/PadsEditor.h"

namespace PluginAutomation
{
// Owns nothing, and the hooks test it only for null, so attachSession must replace or clear it
// before the Session is deleted.
Session* currentSession = nullptr;

std::function<juce::String (engine::Plugin&, const juce::String&)> parameterTargetHook;
std::function<juce::String (const juce::String&)> controllerLinkTextHook;
std::function<void (const juce::String&, const juce::String&)> createAutomationHook;
std::function<void (const juce::String&, const juce::String&)> learnControllerHook;
std::function<void (const juce::String&)> removeControllerLinkHook;
std::function<juce::String (engine::Plugin&)> sidechainSourceHook;
std::function<void (engine::Plugin&, juce::Component&, juce::Rectangle<int>)> sidechainMenuHook;
std::function<void (engine::Plugin&, bool)> bypassHook;
std::function<std::unique_ptr<ChannelBarBase> (engine::Plugin&)> channelBarFactory;
std::function<std::unique_ptr<juce::Component> (engine::Plugin&)> channelSettingsFactory;
std::function<juce::Rectangle<int> (engine::Plugin&)> windowAnchorHook;
juce::KeyListener* keyListener = nullptr;
std::function<void (const juce::String&, const juce::String&)> messageHook;

void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    // With the hook set no box opens and the icon is dropped. The box is asynchronous, so callers
    // carry on without waiting for the user.
    if (messageHook)
        messageHook (title, text);
    else
        juce::AlertWindow::showMessageBoxAsync (icon, title, text);
}

namespace
{
/** The insert (1...) whose track keys the plug-in, or -1. */
int sidechainInsertOf (Session& s, engine::Plugin& plugin)
{
    // Compares the ID of the plug-in's key source with the track of each insert, counting from 1.
    // A source that is no insert's track gives -1 just as a missing one does, and callers show
    // both as "None".
    const auto source = plugin.getSidechainSourceID();
    if (source.isInvalid())
        return -1;
    for (int n = 1; n <= (int) s.getModel().inserts.size(); ++n)
        if (auto* track = s.getMixer().getInsertTrack (n); track != nullptr && track->itemID == source)
            return n;
    return -1;
}

bool offersSidechain (Session& s, engine::Plugin& plugin)
{
    // All three must hold: an external plug-in, one that can take a key, and one found in the
    // project's effect chains. A built-in effect is therefore never offered a source here.
    return dynamic_cast<engine::ExternalPlugin*> (&plugin) != nullptr && plugin.canSidechain()
           && s.getEffectChains().getEffectTargetForPlugin (&plugin) >= 0;
}

// Item 1000 stands for "None" and 1000 + n for insert n, so 1003 is insert 3. The offset keeps
// every choice apart from 0, JUCE's result for a dismissed menu.
constexpr int firstSidechainItem = 1000;
} // namespace

void attachSession (Session* session)
{
    currentSession = session;
    PadsEditor::attachSession (session);

    // Emptying the hooks tells callers that the service is gone, which a null project alone would
    // not: PluginHeader then drops its sidechain button and switches bypass on the plug-in itself.
    if (session == nullptr)
    {
        parameterTargetHook = nullptr;
        controllerLinkTextHook = nullptr;
        createAutomationHook = nullptr;
        learnControllerHook = nullptr;
        removeControllerLinkHook = nullptr;
        sidechainSourceHook = nullptr;
        sidechainMenuHook = nullptr;
        bypassHook = nullptr;
        return;
    }

    // Every hook reads the current Session when it runs, never the one it was
    // made for: a hook left behind cannot reach a deleted project.
    parameterTargetHook = [] (engine::Plugin& plugin, const juce::String& paramID) -> juce::String
    {
        return currentSession != nullptr ? currentSession->getTargets().getParameterTarget (plugin, paramID) : juce::String();
    };

    controllerLinkTextHook = [] (const juce::String& target) -> juce::String
    {
        return currentSession != nullptr ? currentSession->getMidiLearn().getControllerLinkText (target) : juce::String();
    };

    // Clips, learning and links go through the parameter controls' own hooks,
    // which the main window owns (one learn window for every control).
    createAutomationHook = [] (const juce::String& target, const juce::String& label)
    {
        if (currentSession == nullptr)
            return;
        if (target.startsWith ("item:"))
        {
            // A negative result means that no envelope was made, and the user is told so.
            if (currentSession->getItems().getEffects().addItemTargetEnvelope (target) < 0)
                showMessage (juce::MessageBoxIconType::InfoIcon, "Automation",
                                                        "This parameter can't be automated.");
            return;
        }
        if (ParameterMenu::createAutomationHook)
            ParameterMenu::createAutomationHook (target, label);
    };

    learnControllerHook = [] (const juce::String& target, const juce::String& label)
    {
        // Needs no project test, since it only forwards the request and does nothing when the
        // other hook is empty.
        if (ParameterMenu::linkControllerHook)
            ParameterMenu::linkControllerHook (target, label);
    };

    removeControllerLinkHook = [] (const juce::String& target)
    {
        if (currentSession != nullptr)
            currentSession->getMidiLearn().removeControllerLink (target);
    };

    sidechainSourceHook = [] (engine::Plugin& plugin) -> juce::String
    {
        // Empty and "None" mean different things: empty removes the sidechain button from the
        // header, "None" keeps it for a plug-in that could take a key but has no source.
        if (currentSession == nullptr || ! offersSidechain (*currentSession, plugin))
            return {};
        const auto insert = sidechainInsertOf (*currentSession, plugin);
        return insert < 1 ? juce::String ("None") : currentSession->getModel().getInsertName (insert);
    };

    sidechainMenuHook = [] (engine::Plugin& plugin, juce::Component& from, juce::Rectangle<int> screenArea)
    {
        if (currentSession == nullptr || ! offersSidechain (*currentSession, plugin))
            return;

        const auto current = sidechainInsertOf (*currentSession, plugin);
        juce::PopupMenu menu;
        menu.addSectionHeader ("Sidechain source");
        menu.addItem (firstSidechainItem, "None", true, current < 1);
        for (auto n : currentSession->getSends().getSidechainSources (plugin))
            menu.addItem (firstSidechainItem + n, "Mixer " + juce::String (n) + "  " + currentSession->getModel().getInsertName (n),
                          true, n == current);

        // The menu answers later. The counted pointer keeps the plug-in alive until then, while
        // the safe pointer turns null if the component is deleted meanwhile.
        engine::Plugin::Ptr keep (&plugin);
        juce::Component::SafePointer<juce::Component> safeFrom (&from);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                            [keep, safeFrom] (int result)
                            {
                                // Checked again here, because the project or the window may have
                                // gone while the menu was open.
                                if (result < firstSidechainItem || currentSession == nullptr || safeFrom == nullptr)
                                    return;
                                // Taking the offset off gives the insert number, with 0 for
                                // "None". A refusal is shown in its own words, and the component
                                // is repainted either way.
                                const auto outcome = currentSession->getSends().setPluginSidechainInsert (*keep, result - firstSidechainItem);
                                if (! outcome.wasDone())
                                    showMessage (juce::MessageBoxIconType::WarningIcon, "Mixer", outcome.refusal);
                                safeFrom->repaint();
                            });
    };

    bypassHook = [] (engine::Plugin& plugin, bool bypassed)
    {
        // Without a project nothing is switched. The direct way, setEnabled, is taken by
        // PluginHeader only when this hook is empty.
        if (currentSession == nullptr)
            return;
        currentSession->getEffectChains().setPluginBypassed (plugin, bypassed);
    };
}
} // namespace PluginAutomation
