#include "engine/render/FreezeRender.h"
#include "engine/model/Edit.h"
#include "engine/graph/GraphBuilder.h"
#include "engine/render/Renderer.h"

namespace engine
{

namespace
{
    /** The given tracks and every track whose output reaches one of them, in that order. */
    juce::Array<AudioTrack*> withTracksFeeding (juce::Array<AudioTrack*> result)
    {
        if (result.isEmpty())
            return result;

        auto all = getAudioTracks (result.getFirst()->edit);

        for (int i = 0; i < result.size(); ++i)
            for (auto* other : all)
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

    /** An Edit holding only what a freeze hears: copies of the frozen tracks and of
        the tracks feeding them, at the top level, nothing soloed and nothing frozen
        again. The frozen tracks go straight out to the master (which runs no
        plug-ins in the render); with `cutAtFreezePoint` a track loses the plug-ins
        from its freeze point on. */
    juce::ValueTree makeFreezeEditState (Edit& edit, const juce::Array<AudioTrack*>& frozen,
                                         const juce::Array<AudioTrack*>& sources, bool cutAtFreezePoint)
    {
        auto copy = edit.state.createCopy();

        for (int i = copy.getNumChildren(); --i >= 0;)
            if (copy.getChild (i).hasType (IDs::TRACK) || copy.getChild (i).hasType (IDs::FOLDERTRACK))
                copy.removeChild (i, nullptr);

        for (auto* source : sources)
        {
            auto v = source->state.createCopy();
            v.removeProperty (IDs::solo, nullptr);
            v.removeProperty (FreezeIDs::groupFrozen, nullptr);

            if (frozen.contains (source))
            {
                v.setProperty (IDs::output, "default", nullptr);
                v.removeProperty (FreezeIDs::frozen, nullptr);

                if (cutAtFreezePoint)
                {
                    v.removeProperty (IDs::mute, nullptr);
                    v.removeProperty (IDs::process, nullptr);

                    for (int i = source->getFreezePointIndex(); i < source->pluginList.size(); ++i)
                        if (auto* p = source->pluginList[i])
                            v.removeChild (v.getChildWithProperty (IDs::id, p->itemID.toString()), nullptr);
                }
            }

            copy.appendChild (v, nullptr);
        }

        return copy;
    }

    /** How many channels reach the master of a freeze Edit; with one track, that
        track's own width there. */
    int channelsReachingMaster (Edit& freezeEdit, double sampleRate, bool ofTheOnlyTrack)
    {
        graph::GraphBuildOptions o;
        o.sampleRate = sampleRate;
        o.numOutputChannels = 64;
        o.useMasterPlugins = false;
        o.forRendering = true;
        auto g = graph::buildPlaybackGraph (freezeEdit, o);

        if (auto* root = g->getRoot(); root != nullptr && root->getInputs().size() == 1)
        {
            if (auto* master = root->getInputs()[0].node)
            {
                if (! ofTheOnlyTrack)
                    return juce::jlimit (1, 64, master->getNumChannels());

                if (master->getInputs().size() == 1)
                    return juce::jlimit (1, 64, master->getInputs()[0].node->getNumChannels());
            }
        }

        return 2;
    }

    bool render (Edit& edit, const juce::Array<AudioTrack*>& frozen, bool individually,
                 const juce::File& destination, const juce::String& taskName)
    {
        edit.flushPluginStates();
        auto sources = withTracksFeeding (frozen);
        auto end = endOfMaterial (sources);

        if (end <= 0.0)
            return false;

        Edit::Options o { edit.engine, makeFreezeEditState (edit, frozen, sources, individually), edit.getProjectItemID(),
                          Edit::EditRole::forRendering };
        auto freezeEdit = Edit::createEdit (o);

        if (freezeEdit == nullptr)
            return false;

        auto rate = edit.engine.getDeviceManager().getSampleRate();

        Renderer::Parameters p (*freezeEdit);
        p.destFile = destination;
        p.time = { 0.0, end };
        p.renderTail = true;
        p.maxTailSeconds = freezeMaxTailSeconds;
        p.sampleRateForAudio = rate;
        p.bitDepth = 32;
        p.useMasterPlugins = false;
        p.channelLayout = juce::AudioChannelSet::canonicalChannelSet (channelsReachingMaster (*freezeEdit, rate, individually));

        if (Renderer::renderToFile (taskName, p).existsAsFile())
            return true;

        // The track plays on live; the user hears why it did not freeze (a full
        // disk, say). The render left no freeze file behind.
        if (p.failureReason.isNotEmpty())
            edit.engine.getUIBehaviour().showWarningMessage (taskName + ": " + p.failureReason);

        return false;
    }
}

bool renderFreezeFile (AudioTrack& track, const juce::File& destination)
{
    return render (track.edit, { &track }, true, destination, "Freeze \"" + track.getName() + "\"");
}

bool renderGroupFreezeFile (Edit& edit, const juce::File& destination)
{
    return render (edit, Freezer::getGroupFrozenTracks (edit), false, destination, "Freeze tracks");
}

void installFreezeRenderer()
{
    Freezer::setRenderFunctions (renderFreezeFile, renderGroupFreezeFile);
}

} // namespace engine
