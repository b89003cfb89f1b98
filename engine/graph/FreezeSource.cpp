/*
 * Puts rendered freeze files into the graph as wave nodes, one for each individually frozen track
 * and one for the whole frozen group. Both go through addFreezeFileNode, which reuses a stream
 * from the read-ahead cache when it can, and otherwise opens the file. A missing or unreadable
 * file leaves a warning on the graph and gives a null node, which the graph builder takes as the
 * sign to play the tracks live.
 */
#include "engine/graph/FreezeSource.h"
#include "engine/graph/WaveNode.h"

namespace engine::graph
{

namespace
{
    Node* addFreezeFileNode (PlaybackGraph& graph, Engine& engine, const juce::File& file, const juce::String& id,
                             const juce::String& whatPlaysLive, const GraphBuildOptions& options)
    {
        if (! file.existsAsFile())
        {
            graph.warnings.addIfNotAlreadyThere ("Freeze file missing, " + whatPlaysLive + " plays live: "
                                                   + file.getFullPathName());
            return nullptr;
        }

        // The modification time is part of the key, so a file frozen again under the same name
        // gets a new stream, not the cached one.
        auto key = "freeze|" + file.getFullPathName() + "|" + juce::String (file.getLastModificationTime().toMilliseconds())
                     + "|" + juce::String (options.sampleRate);
        std::shared_ptr<AudioFileReadAhead> reader;

        if (options.readAheadCache != nullptr)
            reader = options.readAheadCache->find (key);

        bool fresh = reader == nullptr;

        if (fresh)
        {
            auto fileReader = engine.getAudioFileFormatManager().createReaderFor (file);

            if (fileReader == nullptr || fileReader->numChannels < 1 || fileReader->numChannels > 64
                 || fileReader->sampleRate <= 0)
            {
                graph.warnings.addIfNotAlreadyThere ("Unreadable freeze file, " + whatPlaysLive + " plays live: "
                                                       + file.getFullPathName());
                return nullptr;
            }

            reader = std::make_shared<AudioFileReadAhead> (std::move (fileReader), AudioFileReadAhead::Mapping(), 1 << 16,
                                                           ! options.forRendering);
        }

        // Stored even when it was just found: the cache keeps only what the current build stores,
        // so a skipped store would lose the stream for the next rebuild.
        if (options.readAheadCache != nullptr)
            options.readAheadCache->store (key, reader);

        // The file plays as one clip from time 0 over its full length: 480000 frames at 48000 Hz
        // end at 10 s.
        WaveClipDescription d;
        d.clipID = id;
        d.start = 0.0;
        d.end = (double) reader->getSourceLength() / reader->getSourceSampleRate();
        d.resamplingQuality = 3;

        auto* node = graph.add<WaveNode> (d, reader, options.sampleRate);

        // Live streams need their data before playback starts; a render's fill
        // themselves when first read.
        if (fresh && ! options.forRendering)
            reader->prime (node->playIndexForTimeline (options.primeTimelineSample));

        return node;
    }
}

FrozenTrackSource addFrozenTrackSource (PlaybackGraph& graph, Track& t, const GraphBuildOptions& options)
{
    auto* track = dynamic_cast<AudioTrack*> (&t);

    if (track == nullptr || ! track->isFrozen (AudioTrack::FreezeType::individualFreeze))
        return {};

    auto* node = addFreezeFileNode (graph, track->edit.engine, track->getFreezeFile(), "freeze " + track->itemID.toString(),
                                    "\"" + track->getName() + "\"", options);

    if (node == nullptr)
        return {};

    // Plug-ins before this index are skipped by the builder's plug-in chain.
    return { node, track->getFreezePointIndex() };
}

bool isPlayedByGroupFreeze (Track& t)
{
    // Checks the file as well as the flag, so without the file the track is not reported as
    // covered by the group.
    auto* track = dynamic_cast<AudioTrack*> (&t);
    return track != nullptr && track->isFrozen (AudioTrack::FreezeType::groupFreeze)
             && Freezer::getGroupFreezeFile (track->edit).existsAsFile();
}

Node* addGroupFreezeSource (PlaybackGraph& graph, Edit& edit, const GraphBuildOptions& options)
{
    // The group file is a single mix, so it cannot supply just the chosen tracks.
    if (options.tracksToInclude.has_value() || Freezer::getGroupFrozenTracks (edit).isEmpty())
        return nullptr;

    return addFreezeFileNode (graph, edit.engine, Freezer::getGroupFreezeFile (edit), "freeze group",
                              "the group-frozen tracks", options);
}

} // namespace engine::graph
