#pragma once

#include "engine/model/Track.h"
#include <functional>

namespace engine
{

/** Track properties that keep a track's frozen state in the project. */
namespace FreezeIDs
{
    /** Frozen on its own: it plays its freeze file instead of its clips and the
        plug-ins in front of its freeze point. */
    inline const juce::Identifier frozen { "frozen" };
    /** Frozen together with the Edit's other group-frozen tracks. */
    inline const juce::Identifier groupFrozen { "groupFrozen" };
}

/** Renders the freeze files. Rendering needs the whole playback graph, which sits
    above the Edit model, so the render side installs itself here (see
    installFreezeRenderer); without it nothing can be frozen. */
struct Freezer
{
    /** Writes the file for the track's sound at its freeze point; false when there was
        nothing to render or it failed (no file is left then). Message thread. */
    using RenderFunction = std::function<bool (AudioTrack&, const juce::File& destination)>;
    /** Writes the file for the group-frozen tracks' sound as it reaches the master. */
    using GroupRenderFunction = std::function<bool (Edit&, const juce::File& destination)>;

    static void setRenderFunctions (RenderFunction, GroupRenderFunction);
    static bool canRender();

    /** Renders the Edit's group freeze file again, or removes it when no track is
        group-frozen. */
    static void updateGroupFreeze (Edit&);
    static juce::File getGroupFreezeFile (const Edit&);
    /** The group-frozen tracks that the group freeze file holds. */
    static juce::Array<AudioTrack*> getGroupFrozenTracks (const Edit&);

    /** The refusal texts, with the track's name for "XTRKX" and a list for "XLSTX". */
    static const char* const outputsText;
    static const char* const connectionText;
    static const char* const nothingText;

    /** Other tracks tied to the track's plug-ins in front of its freeze point (aux
        returns on the bus of an enabled aux send there), each once, in order found. */
    static juce::Array<Track*> findTracksConnectedBeforeFreezePoint (AudioTrack&);

    /** True for a folder whose plug-ins make it a submix (anything but VCA and text
        plug-ins). */
    static bool isSubmixFolder (const FolderTrack&);

};

} // namespace engine
