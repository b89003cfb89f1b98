#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class Session;
class SessionItems;
namespace engine { class Edit; }

/** Renders selected audio items into new files and puts the files in their
    place. One item becomes one file holding everything its settings change
    (channel mode, phase, volume line, filter, de-click, reverse, fades,
    effects and their envelopes) and is reset to play it; several items on one
    lane are glued into one file from the first start to the last end, with
    silence in the gaps, and one item that plays it. Lanes are rendered one
    after another and never glued together.

    Every render (and every derived copy a render needs) runs with the engine's
    progress display and can be cancelled; a cancel deletes what this call has
    written and leaves the project as it was. Nothing in the project changes
    before every lane has rendered; then one undo step brings every item back.

    Message thread: blocks until every render has finished. */
class SessionConsolidate
{
public:
    /** `items`: the Session's items part, whose audio items are measured,
        read for their live effects and built again. */
    SessionConsolidate (Session& s, SessionItems& items) : session (s), itemsPart (items) {}

    /** Empty on success, else why nothing was changed. */
    juce::String consolidate (const std::vector<int>& itemIndices);

    /** The files the last call wrote (kept in the output folder). */
    const juce::Array<juce::File>& getWrittenFiles() const noexcept     { return written; }

    /** Where consolidated files go: "Consolidated" beside the project file, or
        in the remembered projects folder for a project never saved. */
    juce::File getOutputFolder() const;

    /** The first free "<base> consolidated.wav" (then " 2", " 3" ...) in the
        folder, from the name of the item's file. */
    static juce::File chooseOutputFile (const juce::File& folder, const juce::File& itemFile);

    /** Every audio clip of the Edit and every built-in sampler on it plays at
        this resampling quality (clamped to 0..3, 3 the best): consolidation
        renders at 3, and a project render sets its own before and 0 after. */
    static void setResamplingQuality (engine::Edit&, int quality);

    static const juce::String cancelledMessage;

private:
    Session& session;
    SessionItems& itemsPart;
    juce::Array<juce::File> written;

    JUCE_DECLARE_NON_COPYABLE (SessionConsolidate)
};
