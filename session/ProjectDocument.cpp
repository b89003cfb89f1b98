// The Session's side of the project document: the seams the codec needs (track
// references, live item-effect states, the hooks run while reading).

#include "session/Session.h"

#include "engine/model/Track.h"

ProjectFile::TrackDirectory Session::getTrackDirectory() const
{
    ProjectFile::TrackDirectory directory;
    directory.idOf = [] (const engine::AudioTrack* track)
    {
        return track != nullptr ? track->itemID.toString() : juce::String();
    };
    directory.find = [this] (const juce::String& idText) { return findTrackByIdText (idText); };
    return directory;
}

engine::AudioTrack* Session::findTrackByIdText (const juce::String& idText) const
{
    if (edit == nullptr || idText.isEmpty())
        return nullptr;

    for (auto* track : edit->getAudioTracks())
        if (track->itemID.toString() == idText)
            return track;
    return nullptr;
}

juce::ValueTree Session::buildProjectTree (bool everyPluginState)
{
    edit->flushPluginStates (! everyPluginState);

    ProjectFile::WriteContext context;
    context.tracks = getTrackDirectory();
    context.editState = edit->state;
    context.liveItemEffectState = [this] (const juce::String& key) -> juce::ValueTree
    {
        auto found = itemEffectPlugins.find (key);
        if (found == itemEffectPlugins.end() || found->second == nullptr)
            return {};
        found->second->flushPluginStateToValueTree();
        return found->second->state;
    };
    return ProjectFile::build (*this, windowLayout, context);
}

bool Session::readProjectTree (const juce::ValueTree& projectTree)
{
    ProjectFile::ReadContext context;
    context.tracks = getTrackDirectory();
    context.controllerLinksRead = [this] { updateControllerTable(); };
    context.channelRead = [this] (int index)
    {
        auto& channel = channels[(size_t) index];
        auto* track = channel.track;
        if (track == nullptr)
            return;

        // A sample channel made by an older version played through the
        // engine's own sampler; the built-in one-sample sampler replaces it.
        if (! channel.instrument && ! channel.control)
        {
            if (auto* old = findPluginOfType (track, "sampler"))
            {
                engine::Plugin::Ptr keep (old);
                old->deleteFromParent();
                insertSamplerPlugin (*track, juce::File::isAbsolutePath (channel.sample) ? juce::File (channel.sample)
                                                                                          : juce::File());
            }
        }
        ensureArpPlugin (*track);
    };
    return ProjectFile::read (*this, windowLayout, projectTree, context);
}
