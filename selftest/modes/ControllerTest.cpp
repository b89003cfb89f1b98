#include "selftest/modes/ControllerTest.h"

#include "selftest/SelfTestConsole.h"

#include "engine/hosting/AutomatableParameter.h"
#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/Engine.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionParameterTargets.h"
#include "settings/Settings.h"
#include "ui/settings/KeyBindings.h"

#include <cmath>

namespace SelfTest
{
namespace
{
// The surface these messages pretend to come from; not plugged in, so its
// links hold for every input.
const juce::String surface ("Platform M+ V2.19");

juce::MidiMessage cc (int channel, int number, int value)   { return juce::MidiMessage::controllerEvent (channel, number, value); }
juce::MidiMessage pb (int channel, int value)               { return juce::MidiMessage::pitchWheel (channel, value); }

struct Probe
{
    Session& session;

    void send (const juce::MidiMessage& m) { session.getMidiLearn().handleControllerMessage (m, surface); }

    // The parameter's 0..1 value; -1 when the target names nothing.
    double value (const juce::String& target) const
    {
        auto* p = session.getTargets().resolveParameterTarget (target);
        return p != nullptr ? (double) p->getCurrentNormalisedValue() : -1.0;
    }

    double volumeDb (const juce::String& target) const
    {
        const auto v = value (target);
        return v <= 0.0 ? -100.0 : SessionParameterTargets::faderPositionToDb (v);
    }

    const std::vector<SessionRecords::ControllerLink>& links() const { return session.getModel().controllerLinks; }
    int newestMode() const { return links().empty() ? -1 : links().back().type; }

    bool learn (const juce::String& target, std::initializer_list<juce::MidiMessage> messages)
    {
        if (! session.getMidiLearn().startControllerLearn (target))
            return false;
        for (const auto& m : messages)
            send (m);
        return session.getMidiLearn().completeControllerLearn();
    }
};

// What the program withholds from the instruments of every input: the
// controllers the links consume.
bool isLinkedControllerMessage (Session& session, const juce::MidiMessage& m)
{
    return session.getEdit().getEditInputDevices().getWithheldControllers().withholds (m);
}

bool near (double a, double b, double tolerance) { return std::abs (a - b) <= tolerance; }

// The settings store put aside while the test's key bindings save, so that
// they neither read nor overwrite the user's "keybinds"; back whatever happens.
struct SettingsDetached
{
    settings::SettingsFile* kept = settings::appSettings;
    SettingsDetached()  { settings::appSettings = nullptr; }
    ~SettingsDetached() { settings::appSettings = kept; }
};

bool keyBindingsCheck (Session& session, Probe& probe)
{
    const SettingsDetached detached;
    KeyBindings keys;
    keys.onParameter = [&session] (const juce::String& target, int op, double amount)
    { session.getTargets().applyParameterAction (target, op, amount); };

    bool played = false;
    keys.add ("play", "Play", "Transport", { juce::KeyPress (juce::KeyPress::spaceKey) }, [&played] { played = true; });
    const auto id = keys.addParamAction ("mix:4:vol", "Insert 4 volume", 1, 6.0);
    keys.assignKey (id, juce::KeyPress ('d', juce::ModifierKeys::ctrlModifier, 0));

    const auto before = probe.volumeDb ("mix:4:vol");
    bool handled = keys.keyPressed (juce::KeyPress ('D', juce::ModifierKeys::ctrlModifier, 0));
    handled = handled && keys.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    const auto after = probe.volumeDb ("mix:4:vol");

    keys.assignKey (id, juce::KeyPress (juce::KeyPress::spaceKey));
    const auto* play = keys.findAction ("play");
    const bool playKeyless = play != nullptr && play->keys.isEmpty();
    const auto targets = session.getTargets().getParameterTargets().size();

    const bool ok = handled && played && near (before - after, 6.0, 0.05) && playKeyless && targets > 30;
    printLine ("key binds: " + juce::String (ok ? "ok" : "WRONG") + " (" + juce::String (before) + " -> " + juce::String (after) + " dB)");
    return ok;
}
} // namespace

bool controllerTest (engine::Engine& engine)
{
    auto project = std::make_unique<Session> (engine);
    Probe probe { *project };
    bool running = true;

    // 2. A motorised fader sends pitch bend.
    {
        const bool a = probe.learn ("mix:1:vol", { pb (1, 9000) }) && probe.links().size() == 1 && probe.newestMode() == 2;
        probe.send (pb (1, 16383));
        const bool b = near (probe.value ("mix:1:vol"), 1.0, 0.001);
        probe.send (pb (2, 0));
        const bool c = b && near (probe.value ("mix:1:vol"), 1.0, 0.001);
        checkLine (running, "fader (pitch bend)", a && c);
    }

    // 3. An endless encoder: small steps up, then one step down (64 + 5).
    {
        const bool a = probe.learn ("mix:2:vol", { cc (1, 16, 1), cc (1, 16, 1), cc (1, 16, 1), cc (1, 16, 1) })
                    && probe.newestMode() == 1;
        const auto v = probe.value ("mix:2:vol");
        probe.send (cc (1, 16, 69));
        const bool b = probe.value ("mix:2:vol") < v - 0.03;
        checkLine (running, "encoder (relative CC)", a && b);
    }

    // 4. An absolute knob turned slowly.
    {
        const bool a = probe.learn ("mix:3:vol", { cc (2, 74, 40), cc (2, 74, 41), cc (2, 74, 43), cc (2, 74, 46) })
                    && probe.newestMode() == 0;
        probe.send (cc (2, 74, 127));
        const bool b = near (probe.value ("mix:3:vol"), 1.0, 0.001);
        checkLine (running, "knob (absolute CC)", a && b);
    }

    // 5. The fader's channel is kept from the instruments, another channel's is not.
    checkLine (running, "linked controls kept from instruments",
               isLinkedControllerMessage (*project, pb (1, 100)) && ! isLinkedControllerMessage (*project, pb (5, 100)));

    // 6. A fader flicked to the top while learning: two values near the end,
    // then nothing until the learn window has passed. The thread sleeps on
    // purpose: learn reads its own clock when it completes.
    {
        bool a = project->getTargets().resolveParameterTarget ("mix:4:vol") != nullptr
              && project->getMidiLearn().startControllerLearn ("mix:4:vol");
        probe.send (cc (3, 20, 118));
        probe.send (cc (3, 20, 127));
        juce::Thread::sleep (750);
        a = a && project->getMidiLearn().completeControllerLearn() && probe.newestMode() == 0;
        probe.send (cc (3, 20, 64));
        const bool b = near (probe.value ("mix:4:vol"), 64.0 / 127.0, 0.01);
        checkLine (running, "fader flicked while learning = absolute", a && b);
    }

    // 7. The same link made relative by mistake: an absolute value puts it right.
    {
        if (! probe.links().empty())
            project->applyEdit ({}, [] (SessionModel& m) { m.controllerLinks.back().type = SessionMidiLearn::endless; });
        probe.send (cc (3, 20, 40));
        checkLine (running, "wrong relative link heals",
                   probe.newestMode() == 0 && near (probe.value ("mix:4:vol"), 40.0 / 127.0, 0.01));
    }

    // 8. The links through saving and opening.
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva_ctl.tlv");
        file.deleteFile();
        const bool saved = project->getDocument().saveToFile (file).isEmpty();
        auto reopened = saved ? std::make_unique<Session> (engine, file) : std::unique_ptr<Session>();
        const auto text = [&reopened] (const juce::String& target)
        { return reopened != nullptr ? reopened->getMidiLearn().getControllerLinkText (target) : juce::String(); };
        const bool ok = reopened != nullptr && reopened->getLoadError().isEmpty()
                     && reopened->getModel().controllerLinks.size() == 4
                     && text ("mix:2:vol").contains ("endless") && ! text ("mix:4:vol").contains ("endless");
        printLine ("links saved: " + juce::String (ok ? "ok" : "WRONG") + " (" + text ("mix:1:vol") + " / " + text ("mix:2:vol") + ")");
        running = running && ok;
        reopened.reset();
    }

    // 9. A key that turns a volume down, and a key taken from another action.
    running = keyBindingsCheck (*project, probe) && running;

    printLine (verdictLine ("CONTROLLER", running));
    project.reset();
    return running;
}
} // namespace SelfTest
