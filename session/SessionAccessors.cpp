// Accessors of the Session that need the Edit: the plug-ins on channel tracks,
// channel faders, the transport and the video sound. They take any index and
// answer null, 0, -1, "" or false where nothing matches; the mixer's read-only
// queries are in MixerQueries.cpp.

#include "session/SessionParts.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace
{
    // Passing a null track through as null lets callers test one pointer for both a missing track
    // and a missing volume plug-in.
    engine::VolumeAndPanPlugin* volumeOf (engine::AudioTrack* track)
    {
        return track != nullptr ? track->getVolumePlugin() : nullptr;
    }
}

//==============================================================================
bool Session::hostsPlugin (const engine::Plugin& plugin) const
{
    // Compares identity: the plug-in's host must be this very edit, so a plug-in living in another
    // edit answers false. The cast makes both sides addresses of the PluginHost base, which need
    // not start where the whole Edit does.
    return edit != nullptr && &plugin.host == static_cast<const engine::PluginHost*> (edit.get());
}

bool Session::readEditState (const std::function<bool (const juce::ValueTree&)>& test) const
{
    // An empty std::function throws when called, so it is tested first and answers false, as a
    // missing edit does.
    return edit != nullptr && test != nullptr && test (edit->state);
}

//==============================================================================
juce::File Session::getPresetsFolder()
{
    // Creates the folder on each call if it isn't there yet; getRecordingFolder only works out a
    // path and leaves the disk alone.
    const auto& env = SessionEnvironment::current();
    auto folder = env.remembered ("presets", env.projectsFolder().getChildFile ("Presets"));
    folder.createDirectory();
    return folder;
}

juce::File Session::getRecordingFolder() const
{
    // A project with its own folder records inside it, in Audio/Recordings. Without one, or before
    // the project has a file, the path comes from the environment.
    if (isOwnFolderProject())
        return getProjectFolder().getChildFile ("Audio").getChildFile ("Recordings");

    const auto& env = SessionEnvironment::current();
    return env.remembered ("recordings", env.projectsFolder().getChildFile ("Recordings"));
}

bool Session::isExternalInstrument (engine::Plugin* plugin)
{
    auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin);
    return external != nullptr && external->isSynth();
}

juce::File Session::getProjectFolder() const
{
    // An unsaved project has no file, and its folder is then the empty File, which callers must
    // test for before adding child names.
    return projectFile == juce::File() ? juce::File() : projectFile.getParentDirectory();
}

bool Session::isOwnFolderProject() const
{
    return ownFolder && projectFile != juce::File();
}

//==============================================================================
engine::Plugin* Session::findPluginOfType (const engine::PluginList& list, const juce::String& type) const
{
    // The first match in list order wins, so with two plug-ins of one type the later one isn't
    // found.
    for (auto* p : list)
        if (p->getPluginType() == type)
            return p;
    return nullptr;
}

engine::Plugin* Session::findPluginOfType (engine::AudioTrack* track, const juce::String& type) const
{
    return track != nullptr ? findPluginOfType (track->pluginList, type) : nullptr;
}

engine::AudioTrack* Session::getInstrumentTrack (int channel) const
{
    // The range test must come first, since the index goes straight into the vector. With 3
    // channels, 0 to 2 pass and -1 or 3 answers null. Channels without the instrument flag answer
    // null too, which is how the per-type getters below stay off sampler channels.
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || ! channels[(size_t) channel].instrument)
        return nullptr;
    return channels[(size_t) channel].track;
}

std::vector<int> Session::getSelectedChannelList() const
{
    // The list holds one channel or none; a selected channel whose track is missing counts as no
    // selection.
    if (juce::isPositiveAndBelow (selection.selectedChannel, (int) channels.size()) && channels[(size_t) selection.selectedChannel].track != nullptr)
        return { selection.selectedChannel };
    return {};
}

engine::Plugin* Session::findMidiControlPlugin (int channel) const
{
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || ! channels[(size_t) channel].control)
        return nullptr;
    return findPluginOfType (channels[(size_t) channel].track, "tolvaMidiControl");
}

engine::Plugin* Session::findInstrumentPlugin (int channel) const
{
    auto* track = getInstrumentTrack (channel);
    if (track == nullptr)
        return nullptr;

    // An external plug-in is looked for before the built-in types and wins over them wherever it
    // stands in the list. Its kind isn't tested here; isExternalInstrument does that.
    for (auto* p : track->pluginList)
        if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
            return p;

    // The order of this list decides when a track holds several built-in instruments: keys are
    // preferred to a synth even if the synth stands first on the track.
    for (auto* type : { "tolvaKeys", "tolvaOrchestra", "tolvaDrums", "tolvaGuitars", "tolvaPads", "tolvaSynth" })
        if (auto* p = findPluginOfType (track, type))
            return p;
    return nullptr;
}

engine::Plugin* Session::getKeysPlugin (int channel) const      { return findPluginOfType (getInstrumentTrack (channel), "tolvaKeys"); }
engine::Plugin* Session::getOrchestraPlugin (int channel) const { return findPluginOfType (getInstrumentTrack (channel), "tolvaOrchestra"); }
engine::Plugin* Session::getDrumsPlugin (int channel) const     { return findPluginOfType (getInstrumentTrack (channel), "tolvaDrums"); }
engine::Plugin* Session::getPadsPlugin (int channel) const      { return findPluginOfType (getInstrumentTrack (channel), "tolvaPads"); }
engine::Plugin* Session::getSynthPlugin (int channel) const     { return findPluginOfType (getInstrumentTrack (channel), "tolvaSynth"); }
engine::Plugin* Session::getGuitarsPlugin (int channel) const   { return findPluginOfType (getInstrumentTrack (channel), "tolvaGuitars"); }

engine::Plugin* Session::getSamplerPlugin (int channel) const
{
    // The flag is tested the other way round from getInstrumentTrack: a channel marked as an
    // instrument never reports a sampler.
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || channels[(size_t) channel].instrument)
        return nullptr;
    return findPluginOfType (channels[(size_t) channel].track, "tolvaSampler");
}

//==============================================================================
double Session::getProjectLength() const
{
    // The song length is in beats and is converted through the tempo map so that both values are
    // times. The later one wins, so an item running past the last beat still counts.
    return std::max (getTempo().beatsToTime (getSongLengthBeats()), getLatestItemEnd());
}

double Session::getPlayheadBeats() const
{
    return getTempo().timeToBeats (edit->getTransport().getPosition());
}

std::vector<std::pair<double, double>> Session::getTempoChanges() const
{
    std::vector<std::pair<double, double>> changes;
    const auto tempos = edit->tempoSequence.getTempos();
    // Entry 0 is the tempo the song starts with, not a change, so the loop begins at 1. Each pair
    // is start beat, then bpm; a song with a single tempo gives an empty list.
    for (size_t i = 1; i < tempos.size(); ++i)
        changes.emplace_back (tempos[i].startBeat, tempos[i].bpm);
    return changes;
}

float Session::getMetronomeDb() const
{
    const auto g = edit->getClickTrackVolume();
    // The floor avoids the logarithm of zero and joins the curve without a jump, since a gain of
    // 0.001 is exactly -60 dB. A gain of 0.5 gives about -6 dB.
    return g <= 0.001f ? -60.0f : 20.0f * std::log10 (g);
}

float Session::getMidiActivityLevel() const
{
    return parts->midiLearnPart.getShownActivityLevel();
}

void Session::stopHere()
{
    auto& transport = edit->getTransport();
    if (transport.isPlaying())
        transport.stop (false, false);
    // Reset even if the transport was already stopped, so no earlier start position is kept.
    playback.playbackStart = -1.0;
}

float Session::getVideoSoundVolumeDb() const
{
    // The live fader is preferred and limited to -60 to 12 dB. Without a valid channel, track or
    // volume plug-in the stored video volume is returned as it is, unlimited.
    if (juce::isPositiveAndBelow (video.audioChannel, (int) audioChannels.size()))
        if (auto* v = volumeOf (audioChannels[(size_t) video.audioChannel].track))
            return juce::jlimit (-60.0f, 12.0f, v->getVolumeDb());
    return (float) video.volume;
}

bool Session::hasVideoSound() const
{
    // juce::File expects an absolute path, so relative and empty strings are turned down before a
    // File is made from them.
    auto exists = [] (const juce::String& path) { return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile(); };
    // True only while both files are on disk and the channel made for the sound is still the one
    // the video uses; pointing the video at another audio channel makes this false.
    return juce::isPositiveAndBelow (video.soundChannel, (int) audioChannels.size())
        && exists (video.soundFile) && exists (video.file)
        && video.soundChannel == video.audioChannel;
}

void Session::applyVideoTimecode()
{
    // Written only when it differs by more than a millionth, so calling this repeatedly with the
    // same video doesn't touch the edit.
    if (std::abs (edit->getTimecodeOffset() - video.startTimecode) > 1e-6)
        edit->setTimecodeOffset (video.startTimecode);

    using Type = engine::Edit::TimecodeType;
    const auto fps = video.fps;
    // Picks one of three display formats by range: 23.976 gives fps24, 25 gives fps25, and 29.97
    // or 60 gives fps30. Rates from 49 to 51 count as 25, because 50 is its double and would
    // otherwise fall through to fps30.
    const auto type = fps < 24.5 ? Type::fps24
                    : (fps < 27.0 || std::abs (fps - 50.0) <= 1.0) ? Type::fps25
                                                                   : Type::fps30;
    if (edit->getTimecodeFormat() != type)
        edit->setTimecodeFormat (type);
}
