#pragma once

#include <juce_core/juce_core.h>

#include <set>

class Session;
class SessionParameterTargets;
class SessionTempo;

/** Automation clips: blocks on an arrangement lane, placed in beats, each with
    a few value points for one parameter target. They live only in the model
    (SessionRecords::AutomationClip); the engine's automation curves are a
    copy rebuilt whole from the audible clips after every edit that can change
    what reaches which parameter when. Reached as Session::getAutomationClips().
    Message thread. */
class SessionAutomationClips
{
public:
    SessionAutomationClips (Session& s, SessionParameterTargets& targets, SessionTempo& tempo)
        : session (s), targetsPart (targets), tempoPart (tempo) {}

    /** A clip of the target's present value, four bars long from the bar the
        playhead is in, on the last lane named "Automation" (made when there is
        none); its index, or -1 for a target that names nothing (or an item
        effect's, whose automation is its envelope). One undo step. */
    int addAutomationClip (const juce::String& target, const juce::String& name);

    /** Rewrites the curve of every parameter a clip has ever automated from the
        clips that are heard: not muted, on an audible lane. Targets that name
        the same parameter (an "omni:" target and its channel's own, say) write
        into one curve together; none clears what another wrote. Sets the
        modified flag and sends a change message. */
    void rebuildAutomationCurves();

    /** Forgets the VCA targets (deleting a VCA renumbers the rest). */
    void forgetVcaTargets();

private:
    Session& session;
    SessionParameterTargets& targetsPart;
    SessionTempo& tempoPart;
    std::set<juce::String> automatedTargets;

    JUCE_DECLARE_NON_COPYABLE (SessionAutomationClips)
};
