#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class Session;
class SessionAutomationClips;
class SessionParameterTargets;

namespace engine
{
    class AutomatableParameter;
}

/** The Session's automation: the parameter a target text names, the value a
    controller link shows, the controller tables and the curves rebuilt from
    the automation clips. Holds no state of its own; the links and clips are
    records of the model, the tables are the Edit's WithheldControllers and the
    program's builtin::LinkedControllers, which the channels' arpeggiators
    read. Reached as Session::getAutomation(). Message thread. */
class SessionAutomation
{
public:
    SessionAutomation (Session& s, SessionAutomationClips& automationClips, SessionParameterTargets& targets)
        : session (s), automationClipsPart (automationClips), targetsPart (targets) {}
    /** Clears the arpeggiators' table when this Session's links were the last
        put into it, so that a project closed drops nothing from the next. */
    ~SessionAutomation();

    /** The automatable parameter a target text names, or null (SessionParameterTargets). */
    engine::AutomatableParameter* resolveParameterTarget (const juce::String& target) const;
    /** The present value of a linked or automated target (a fader in dB), or nothing. */
    std::optional<double> findControllerLink (const juce::String& target) const;
    /** Puts the controller links into the Edit's tables of controllers
        withheld from instruments (a link naming an input of the Edit into that
        input's, any other into the one for every input) and into the
        arpeggiators' table, which the Session rebuilding it last owns. Call
        after the links change. */
    void updateControllerTable();
    /** Rewrites the curves from the automation clips (SessionAutomationClips). */
    void rebuildAutomationCurves();

private:
    Session& session;
    SessionAutomationClips& automationClipsPart;
    SessionParameterTargets& targetsPart;

    JUCE_DECLARE_NON_COPYABLE (SessionAutomation)
};
