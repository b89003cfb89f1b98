// Read and write accessors of the Session that need the Edit: the plug-ins on
// channel and insert tracks, levels, destinations and the transport. They take
// any index and answer null, 0, -1, "" or false where nothing matches.

#include "session/Session.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <cmath>

namespace
{
    engine::VolumeAndPanPlugin* volumeOf (engine::AudioTrack* track)
    {
        return track != nullptr ? track->getVolumePlugin() : nullptr;
    }
}

//==============================================================================
juce::File Session::getPresetsFolder()
{
    const auto& env = SessionEnvironment::current();
    auto folder = env.remembered ("presets", env.projectsFolder().getChildFile ("Presets"));
    folder.createDirectory();
    return folder;
}

juce::File Session::getRecordingFolder() const
{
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
    return projectFile == juce::File() ? juce::File() : projectFile.getParentDirectory();
}

bool Session::isOwnFolderProject() const
{
    return ownFolder && projectFile != juce::File();
}

void Session::markModified()
{
    modified = true;
    sendChangeMessage();
}

//==============================================================================
engine::Plugin* Session::findPluginOfType (const engine::PluginList& list, const juce::String& type) const
{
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
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || ! channels[(size_t) channel].instrument)
        return nullptr;
    return channels[(size_t) channel].track;
}

std::vector<int> Session::getSelectedChannelList() const
{
    if (juce::isPositiveAndBelow (selectedChannel, (int) channels.size()) && channels[(size_t) selectedChannel].track != nullptr)
        return { selectedChannel };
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

    for (auto* p : track->pluginList)
        if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
            return p;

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
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || channels[(size_t) channel].instrument)
        return nullptr;
    return findPluginOfType (channels[(size_t) channel].track, "tolvaSampler");
}

float Session::getChannelVolumeDb (int channel) const
{
    auto* v = volumeOf (channels[(size_t) channel].track);
    return v != nullptr ? v->getVolumeDb() : 0.0f;
}

float Session::getChannelPan (int channel) const
{
    auto* v = volumeOf (channels[(size_t) channel].track);
    return v != nullptr ? v->getPan() : 0.0f;
}

void Session::setChannelVolumeDb (int channel, float dB)
{
    if (auto* v = volumeOf (channels[(size_t) channel].track))
        v->setVolumeDb (dB);
    modified = true;
}

void Session::setChannelPan (int channel, float pan)
{
    if (auto* v = volumeOf (channels[(size_t) channel].track))
        v->setPan (pan);
    modified = true;
}

//==============================================================================
engine::AudioTrack* Session::getInsertTrack (int insert) const
{
    if (insert < 1 || insert > (int) inserts.size())
        return nullptr;
    return inserts[(size_t) insert - 1].track;
}

float Session::getMasterVolumeDb() const
{
    auto* v = edit != nullptr ? edit->getMasterVolumePlugin() : nullptr;
    return v != nullptr ? v->getVolumeDb() : 0.0f;
}

float Session::getInsertVolumeDb (int insert) const
{
    if (insert < 1)
        return getMasterVolumeDb();
    auto* v = volumeOf (getInsertTrack (insert));
    return v != nullptr ? v->getVolumeDb() : 0.0f;
}

float Session::getInsertPan (int insert) const
{
    auto* v = insert > 0 ? volumeOf (getInsertTrack (insert))
                         : (edit != nullptr ? edit->getMasterVolumePlugin() : nullptr);
    return v != nullptr ? v->getPan() : 0.0f;
}

int Session::getInsertEffectiveFormat (int insert) const
{
    // A strip that pans or converts sets the insert's width to its own output.
    if (auto* strip = getInsertStripPlugin (insert))
    {
        const int mode = strip->state.getProperty ("stripMode", 0);
        if (mode == 1 || mode == 3)
            return strip->state.getProperty ("stripOut", 2);
        if (mode == 2)
            return 2;
    }
    return getInsertFormat (insert);
}

engine::Plugin* Session::getInsertStripPlugin (int insert) const
{
    if (edit == nullptr)
        return nullptr;

    if (insert <= 0)
        return findPluginOfType (edit->getMasterPluginList(), "tolvaStrip");

    if (auto* track = getInsertTrack (insert))
        for (auto* p : track->pluginList)
            if (p->getPluginType() == "tolvaStrip" && ! (bool) p->state.getProperty ("early", false))
                return p;
    return nullptr;
}

std::vector<std::pair<int, float>> Session::getInsertSends (int insert) const
{
    std::vector<std::pair<int, float>> sends;
    if (auto* track = getInsertTrack (insert))
        for (auto* p : track->pluginList)
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
                sends.emplace_back ((int) send->getBusNumber() + 1, send->getGainDb());
    return sends;
}

int Session::getInsertForPlugin (const engine::Plugin* plugin) const
{
    if (plugin == nullptr)
        return -1;
    for (size_t i = 0; i < inserts.size(); ++i)
        if (inserts[i].track != nullptr && inserts[i].track->pluginList.contains (plugin))
            return (int) i + 1;
    return -1;
}

int Session::getInsertDestination (int insert) const
{
    auto* track = getInsertTrack (insert);
    if (track == nullptr)
        return 0;

    for (int hop = 0; hop < 4; ++hop)
    {
        auto& output = track->getOutput();
        if (output.outputsToNone())
            return -1;

        auto* next = output.getDestinationTrack();
        if (next == nullptr)
            return 0;

        for (size_t i = 0; i < inserts.size(); ++i)
            if (inserts[i].track == next)
                return (int) i + 1;

        const bool isVcaBus = std::any_of (vcas.begin(), vcas.end(), [next] (const Vca& v) { return v.bus == next; });
        if (! isVcaBus)
            return 0;
        track = next;
    }
    return 0;
}

engine::LevelMeasurer* Session::getMasterLevelMeasurer() const
{
    auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (masterLevelMeter.get());
    return meter != nullptr ? &meter->measurer : nullptr;
}

engine::LevelMeasurer* Session::getInsertLevelMeasurer (int insert) const
{
    if (insert < 1)
        return getMasterLevelMeasurer();
    auto* track = getInsertTrack (insert);
    auto* meter = track != nullptr ? track->getLevelMeterPlugin() : nullptr;
    return meter != nullptr ? &meter->measurer : nullptr;
}

engine::Plugin* Session::getMasterLoudnessPlugin() const
{
    return edit != nullptr ? findPluginOfType (edit->getMasterPluginList(), "tolvaLoudness") : nullptr;
}

engine::Plugin* Session::getLoudnessInsertPlugin() const
{
    return findPluginOfType (getInsertTrack (loudnessDialogue), "tolvaLoudness");
}

int Session::getVcaBusMemberCount (int vca) const
{
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()) || vcas[(size_t) vca].bus == nullptr)
        return 0;

    const auto& v = vcas[(size_t) vca];
    int count = 0;
    for (auto member : v.members)
        if (auto* track = getInsertTrack (member))
            if (track->getOutput().getDestinationTrack() == v.bus)
                ++count;
    return count;
}

engine::PluginList* Session::getEffectTargetPluginList (int target) const
{
    if (edit == nullptr)
        return nullptr;
    if (target <= 0)
        return &edit->getMasterPluginList();
    if (target >= vcaEffectTargetBase)
    {
        const auto v = target - vcaEffectTargetBase;
        if (! juce::isPositiveAndBelow (v, (int) vcas.size()) || vcas[(size_t) v].bus == nullptr)
            return nullptr;
        return &vcas[(size_t) v].bus->pluginList;
    }
    auto* track = getInsertTrack (target);
    return track != nullptr ? &track->pluginList : nullptr;
}

std::vector<engine::Plugin*> Session::getEffects (int target) const
{
    std::vector<engine::Plugin*> effects;
    if (auto* list = getEffectTargetPluginList (target))
        for (auto* p : *list)
            if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
                effects.push_back (p);
    return effects;
}

float Session::getEffectMix (engine::Plugin* plugin)
{
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin))
    {
        const auto w = external->getWetGain(), d = external->getDryGain();
        if (w + d > 0.0001f)
            return juce::jlimit (0.0f, 1.0f, w / (w + d));
    }
    return 1.0f;
}

//==============================================================================
double Session::getProjectLength() const
{
    return std::max (beatsToTime (getSongLengthBeats()), getLatestItemEnd());
}

double Session::getPlayheadBeats() const
{
    return timeToBeats (edit->getTransport().getPosition());
}

std::vector<std::pair<double, double>> Session::getTempoChanges() const
{
    std::vector<std::pair<double, double>> changes;
    const auto tempos = edit->tempoSequence.getTempos();
    for (size_t i = 1; i < tempos.size(); ++i)
        changes.emplace_back (tempos[i].startBeat, tempos[i].bpm);
    return changes;
}

float Session::getMetronomeDb() const
{
    const auto g = edit->getClickTrackVolume();
    return g <= 0.001f ? -60.0f : 20.0f * std::log10 (g);
}

float Session::getMidiActivityLevel() const
{
    if (std::any_of (heldNotes.begin(), heldNotes.end(), [] (bool held) { return held; }))
        return midiActivityLevel;

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - midiActivityTimeMs;
    if (elapsed > 1500.0)
        return 0.0f;
    return midiActivityLevel * (float) std::exp (-elapsed / 250.0);
}

void Session::stopHere()
{
    auto& transport = edit->getTransport();
    if (transport.isPlaying())
        transport.stop (false, false);
    playbackStart = -1.0;
}

float Session::getVideoSoundVolumeDb() const
{
    if (juce::isPositiveAndBelow (video.audioChannel, (int) audioChannels.size()))
        if (auto* v = volumeOf (audioChannels[(size_t) video.audioChannel].track))
            return juce::jlimit (-60.0f, 12.0f, v->getVolumeDb());
    return (float) video.volume;
}

bool Session::hasVideoSound() const
{
    auto exists = [] (const juce::String& path) { return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile(); };
    return juce::isPositiveAndBelow (video.soundChannel, (int) audioChannels.size())
        && exists (video.soundFile) && exists (video.file)
        && video.soundChannel == video.audioChannel;
}

void Session::sortMarkers()
{
    std::stable_sort (markers.begin(), markers.end(), [] (const Marker& a, const Marker& b) { return a.start < b.start; });
    modified = true;
    sendChangeMessage();
}

void Session::applyVideoTimecode()
{
    if (std::abs (edit->getTimecodeOffset() - video.startTimecode) > 1e-6)
        edit->setTimecodeOffset (video.startTimecode);

    using Type = engine::Edit::TimecodeType;
    const auto fps = video.fps;
    const auto type = fps < 24.5 ? Type::fps24
                    : (fps < 27.0 || std::abs (fps - 50.0) <= 1.0) ? Type::fps25
                                                                   : Type::fps30;
    if (edit->getTimecodeFormat() != type)
        edit->setTimecodeFormat (type);
}
