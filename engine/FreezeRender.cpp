/*
 * Renders one track, as it sounds at its freeze point, to an audio file. renderFreezeFile collects
 * the track and its feeders, builds a reduced Edit from copies of their state, measures the
 * channel count on a playback graph of that Edit, then passes both to the Renderer. The cuts are
 * made in the copies, so the track's own plug-in list stays whole.
 */
#include "engine/FreezeRender.h"
#include "engine/Edit.h"
#include "engine/graph/GraphBuilder.h"
#include "engine/render/Renderer.h"

namespace engine
{

namespace
{
    /** The track and every track whose output reaches it, the track first. */
    juce::Array<AudioTrack*> sourcesOf (AudioTrack& track)
    {
        juce::Array<AudioTrack*> result { &track };

        // The list grows while it is walked, so indirect feeders are found too: with C into B into
        // the track, pass 0 adds B and pass 1 adds C. The contains() test keeps a track from being
        // added twice and ends the walk if routings form a loop.
        for (int i = 0; i < result.size(); ++i)
            for (auto* other : getAudioTracks (track.edit))
                if (other->getOutput().getDestinationTrackID() == result[i]->itemID && ! result.contains (other))
                    result.add (other);

        return result;
    }

    double endOfMaterial (const juce::Array<AudioTrack*>& tracks)
    {
        double end = 0.0;

        for (auto* t : tracks)
            for (auto* c : t->getClips())
                if (c != nullptr && ! c->isMuted())
                    end = std::max (end, c->getPosition().getEnd());

        return end;
    }

    /** An Edit holding only what the freeze hears: copies of the track and of the
        tracks feeding it, at the top level, the track going straight out with its
        plug-ins cut at the freeze point. */
    juce::ValueTree makeFreezeEditState (AudioTrack& track, const juce::Array<AudioTrack*>& sources)
    {
        auto copy = track.edit.state.createCopy();

        // Runs backwards so that a removal does not shift the children still to be visited.
        for (int i = copy.getNumChildren(); --i >= 0;)
            if (copy.getChild (i).hasType (IDs::TRACK) || copy.getChild (i).hasType (IDs::FOLDERTRACK))
                copy.removeChild (i, nullptr);

        for (auto* source : sources)
        {
            auto v = source->state.createCopy();
            // Solo is dropped from all the copies, but mute only from the frozen track below: a
            // muted feeder stays muted in the file.
            v.removeProperty (IDs::solo, nullptr);

            if (source == &track)
            {
                v.setProperty (IDs::output, "default", nullptr);
                v.removeProperty (IDs::mute, nullptr);
                v.removeProperty (IDs::process, nullptr);
                v.removeProperty (FreezeIDs::frozen, nullptr);
                v.removeProperty (FreezeIDs::groupFrozen, nullptr);

                // The index counts plug-ins, not children of the state, so the copies are found by
                // ID. With a freeze point of 2 in a list of 5, plug-ins 2, 3 and 4 go and 0 and 1
                // are rendered.
                for (int i = track.getFreezePointIndex(); i < track.pluginList.size(); ++i)
                    if (auto* p = track.pluginList[i])
                        v.removeChild (v.getChildWithProperty (IDs::id, p->itemID.toString()), nullptr);
            }

            copy.appendChild (v, nullptr);
        }

        return copy;
    }

    /** How many channels the track carries at its freeze point: what the freeze
        Edit's only track hands the master. */
    int channelsAtFreezePoint (Edit& freezeEdit, double sampleRate)
    {
        graph::GraphBuildOptions o;
        o.sampleRate = sampleRate;
        o.numOutputChannels = 64;
        o.useMasterPlugins = false;
        o.forRendering = true;
        auto g = graph::buildPlaybackGraph (freezeEdit, o);

        // Walks from the root through its single input, the master, to the master's single input.
        // A graph of another shape gives the stereo fallback.
        if (auto* root = g->getRoot(); root != nullptr && root->getInputs().size() == 1)
            if (auto* master = root->getInputs()[0].node; master != nullptr && master->getInputs().size() == 1)
                return juce::jlimit (1, 64, master->getInputs()[0].node->getNumChannels());

        return 2;
    }
}

bool renderFreezeFile (AudioTrack& track, const juce::File& destination)
{
    auto& edit = track.edit;
    // Must come before the state is copied below, or the freeze would use outdated plug-in
    // settings.
    edit.flushPluginStates();

    auto sources = sourcesOf (track);
    auto end = endOfMaterial (sources);

    if (end <= 0.0)
        return false;

    Edit::Options o { edit.engine, makeFreezeEditState (track, sources), edit.getProjectItemID(),
                      Edit::EditRole::forRendering };
    auto freezeEdit = Edit::createEdit (o);

    if (freezeEdit == nullptr)
        return false;

    auto rate = edit.engine.getDeviceManager().getSampleRate();
    auto channels = channelsAtFreezePoint (*freezeEdit, rate);

    Renderer::Parameters p (*freezeEdit);
    p.destFile = destination;
    // Starts at zero even if the first clip is later, so a position in the file equals the Edit
    // time.
    p.time = { 0.0, end + freezeTailSeconds };
    p.sampleRateForAudio = rate;
    p.bitDepth = 32;
    p.useMasterPlugins = false;
    p.channelLayout = juce::AudioChannelSet::canonicalChannelSet (channels);

    return Renderer::renderToFile ("Freeze \"" + track.getName() + "\"", p).existsAsFile();
}

void installFreezeRenderer()
{
    Freezer::setRenderFunction (renderFreezeFile);
}

} // namespace engine
