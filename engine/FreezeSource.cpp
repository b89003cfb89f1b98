/*
 * Replaces a frozen track's live material with playback of its freeze file. An empty result means
 * the track has to play live, either because it is not individually frozen or because its file is
 * missing or unreadable, which also leaves a warning on the graph. Otherwise a read-ahead reader,
 * reused from the cache where possible, feeds a WaveNode.
 */
#include "engine/FreezeSource.h"
#include "engine/graph/WaveNode.h"

namespace engine::graph
{

FrozenTrackSource addFrozenTrackSource (PlaybackGraph& graph, Track& t, const GraphBuildOptions& options)
{
    auto* track = dynamic_cast<AudioTrack*> (&t);

    if (track == nullptr || ! track->isFrozen (AudioTrack::FreezeType::individualFreeze))
        return {};

    auto file = track->getFreezeFile();

    if (! file.existsAsFile())
    {
        graph.warnings.addIfNotAlreadyThere ("Freeze file missing, \"" + track->getName() + "\" plays live: "
                                               + file.getFullPathName());
        return {};
    }

    // The modification time is in the key so that a file rendered again under the same name gets a
    // new reader instead of the old audio.
    auto key = "freeze|" + file.getFullPathName() + "|" + juce::String (file.getLastModificationTime().toMilliseconds())
                 + "|" + juce::String (options.sampleRate);
    std::shared_ptr<AudioFileReadAhead> reader;

    if (options.readAheadCache != nullptr)
        reader = options.readAheadCache->find (key);

    bool fresh = reader == nullptr;

    if (fresh)
    {
        auto fileReader = track->edit.engine.getAudioFileFormatManager().createReaderFor (file);

        if (fileReader == nullptr || fileReader->numChannels < 1 || fileReader->numChannels > 64
             || fileReader->sampleRate <= 0)
        {
            graph.warnings.addIfNotAlreadyThere ("Unreadable freeze file, \"" + track->getName() + "\" plays live: "
                                                   + file.getFullPathName());
            return {};
        }

        reader = std::make_shared<AudioFileReadAhead> (std::move (fileReader), AudioFileReadAhead::Mapping(), 1 << 16,
                                                       ! options.forRendering);
    }

    if (options.readAheadCache != nullptr)
        options.readAheadCache->store (key, reader);

    WaveClipDescription d;
    d.clipID = "freeze " + track->itemID.toString();
    d.start = 0.0;
    // Length in seconds at the file's own rate: 480000 samples at 48000 Hz end at 10.0.
    d.end = (double) reader->getSourceLength() / reader->getSourceSampleRate();
    d.resamplingQuality = 3;

    auto* node = graph.add<WaveNode> (d, reader, options.sampleRate);

    // Only a new reader is primed; one from the cache is left as it is.
    if (fresh)
        reader->prime (node->playIndexForTimeline (options.primeTimelineSample));

    // The file already holds the plug-ins before this index, so processing resumes with the
    // plug-in at it.
    return { node, track->getFreezePointIndex() };
}

} // namespace engine::graph
