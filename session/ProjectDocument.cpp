// The Session's side of the project document: the seams the codec needs (track
// references, live item-effect states, the hooks run while reading), and the
// tree forms of single records.

#include "session/ProjectDocument.h"
#include "session/ActivityLabel.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/SessionWriteAccess.h"

#include "engine/model/Track.h"
#include "engine/model/Edit.h"

namespace
{
    // Joins the project codec to a live Session. Writing flushes plug-in states into the Edit
    // first, then gives ProjectFile a context of lambdas for what the records cannot answer alone.
    // Reading passes a matching context whose hooks repair channels and refresh the controller
    // table while the model is being filled. Both directions share one track directory, so the id
    // text written for a track is the text it is later looked up by.
    engine::Plugin* findPluginOfType (const engine::AudioTrack& track, const juce::String& type)
    {
        for (auto* p : track.pluginList)
            if (p->getPluginType() == type)
                return p;
        return nullptr;
    }
}

ProjectDocument::ProjectDocument (Session& s) : session (s) {}

ProjectFile::TrackDirectory ProjectDocument::getTrackDirectory() const
{
    ProjectFile::TrackDirectory directory;
    // A null track becomes empty text, which the lookup below turns back into null, so a record
    // without a track survives a save and a load.
    directory.idOf = [] (const engine::AudioTrack* track)
    {
        return track != nullptr ? track->itemID.toString() : juce::String();
    };
    directory.find = [this] (const juce::String& idText) { return findTrackByIdText (idText); };
    return directory;
}

engine::AudioTrack* ProjectDocument::findTrackByIdText (const juce::String& idText) const
{
    // getEdit() dereferences the Edit pointer, so hasEdit() has to be asked first.
    if (! session.hasEdit() || idText.isEmpty())
        return nullptr;

    for (auto* track : session.getEdit().getAudioTracks())
        if (track->itemID.toString() == idText)
            return track;
    return nullptr;
}

juce::ValueTree ProjectDocument::buildProjectTree (bool everyPluginState)
{
    const ActivityLabel activity (everyPluginState ? "writing every plugin's state" : "writing changed plugin states");
    // The flag is inverted because the argument asks for changed states only: everyPluginState
    // true passes false. This must run before build, or the document would hold outdated plug-in
    // states.
    session.getEdit().flushPluginStates (! everyPluginState);

    ProjectFile::WriteContext context;
    context.tracks = getTrackDirectory();
    context.editState = session.getEdit().state;
    context.liveItemEffectState = [this] (const juce::String& key)
    {
        return session.getItems().getLiveItemEffectState (key);
    };
    return ProjectFile::build (session.editModel(), session.getWindowLayout(), context);
}

bool ProjectDocument::readProjectTree (const juce::ValueTree& projectTree)
{
    ProjectFile::ReadContext context;
    context.tracks = getTrackDirectory();
    context.controllerLinksRead = [this] { session.getAutomation().updateControllerTable(); };
    context.channelRead = [this] (int index)
    {
        auto& channel = session.editModel().channels[(size_t) index];
        auto* track = channel.track;
        // A channel whose record names no track has no plug-ins to repair.
        if (track == nullptr)
            return;

        // A sample channel made by an older version played through the
        // engine's own sampler; the built-in one-sample sampler replaces it.
        if (! channel.instrument && ! channel.control)
        {
            if (auto* old = findPluginOfType (*track, "sampler"))
            {
                // The extra reference keeps the plug-in alive while its own deleteFromParent()
                // takes it out of the list.
                engine::Plugin::Ptr keep (old);
                old->deleteFromParent();
                // Only an absolute path may become a juce::File: "/a/kick.wav" is passed on, while
                // "kick.wav" or empty text gives an empty File.
                session.getChannels().addSamplerPlugin (*track, juce::File::isAbsolutePath (channel.sample) ? juce::File (channel.sample)
                                                                                                  : juce::File());
            }
        }
        // Runs for instrument and control channels too, not just those repaired above.
        session.getChannels().ensureArpPlugin (*track);
    };
    return ProjectFile::read (session.editModel(), session.getWindowLayout(), projectTree, context);
}

//==============================================================================
juce::ValueTree ProjectDocument::createAudioItemTree (const SessionRecords::AudioItem& item) const
{
    return ProjectFile::createAudioItemTree (item);
}

SessionRecords::AudioItem ProjectDocument::readAudioItemTree (const juce::ValueTree& t) const
{
    return ProjectFile::readAudioItemTree (t);
}

juce::ValueTree ProjectDocument::createAutomationClipTree (const SessionRecords::AutomationClip& clip) const
{
    return ProjectFile::createAutomationClipTree (clip);
}

SessionRecords::AutomationClip ProjectDocument::readAutomationClipTree (const juce::ValueTree& t) const
{
    return ProjectFile::readAutomationClipTree (t);
}

juce::ValueTree ProjectDocument::createMarkerListTree() const
{
    return ProjectFile::createMarkerListTree (session.editModel().markers);
}

void ProjectDocument::readMarkerListTree (const juce::ValueTree& t)
{
    // Replaces the whole marker list and takes no undo step; the caller sees to that and to the
    // modified flag.
    session.editModel().markers = ProjectFile::readMarkerListTree (t);
}
