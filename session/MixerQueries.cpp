// The read-only mixer queries: the tracks, faders, strips, sends, outputs,
// meters and effects of channels, inserts, VCA buses and the master. They take
// any index and answer null, 0, -1 or an empty list where nothing matches.

#include "session/MixerQueries.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <algorithm>

namespace
{
    // Null passes through, so a caller may hand over a missing track and test only the plug-in it
    // gets back.
    engine::VolumeAndPanPlugin* volumeOf (engine::AudioTrack* track)
    {
        return track != nullptr ? track->getVolumePlugin() : nullptr;
    }

    engine::Plugin* findPluginOfType (const engine::PluginList& list, const juce::String& type)
    {
        for (auto* p : list)
            if (p->getPluginType() == type)
                return p;
        return nullptr;
    }

    engine::Plugin* findPluginOfType (engine::AudioTrack* track, const juce::String& type)
    {
        return track != nullptr ? findPluginOfType (track->pluginList, type) : nullptr;
    }
}

// The three arguments are kept as references and must outlive this object. The Edit pointer may be
// null at times, so the queries that use it test it on each call instead of keeping what it points
// to.
MixerQueries::MixerQueries (const SessionModel& m, const std::unique_ptr<engine::Edit>& e, const engine::Plugin::Ptr& meter)
    : model (m), edit (e), masterLevelMeter (meter)
{
}

//==============================================================================
float MixerQueries::getChannelVolumeDb (int channel) const
{
    auto* v = volumeOf (model.channels[(size_t) channel].track);
    // No track or no volume plug-in reads as 0 dB, the same answer as a fader standing at 0 dB.
    return v != nullptr ? v->getVolumeDb() : 0.0f;
}

float MixerQueries::getChannelPan (int channel) const
{
    auto* v = volumeOf (model.channels[(size_t) channel].track);
    return v != nullptr ? v->getPan() : 0.0f;
}

// Insert numbers start at 1 because 0 stands for the master: insert 1 is model.inserts[0]. The
// range is tested before the subtraction, so 0 cannot wrap round to a huge index. The entry's own
// track may also be null, so callers check the result in either case.
engine::AudioTrack* MixerQueries::getInsertTrack (int insert) const
{
    if (insert < 1 || insert > (int) model.inserts.size())
        return nullptr;
    return model.inserts[(size_t) insert - 1].track;
}

float MixerQueries::getMasterVolumeDb() const
{
    auto* v = edit != nullptr ? edit->getMasterVolumePlugin() : nullptr;
    return v != nullptr ? v->getVolumeDb() : 0.0f;
}

float MixerQueries::getInsertVolumeDb (int insert) const
{
    if (insert < 1)
        return getMasterVolumeDb();
    auto* v = volumeOf (getInsertTrack (insert));
    return v != nullptr ? v->getVolumeDb() : 0.0f;
}

float MixerQueries::getInsertPan (int insert) const
{
    auto* v = insert > 0 ? volumeOf (getInsertTrack (insert))
                         : (edit != nullptr ? edit->getMasterVolumePlugin() : nullptr);
    return v != nullptr ? v->getPan() : 0.0f;
}

// Example: a strip with stripMode 1 and stripOut 6 gives 6, whatever format the model holds for
// the insert. Mode 2 gives 2, and any other mode, or no strip at all, leaves the model's format.
int MixerQueries::getInsertEffectiveFormat (int insert) const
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
    return model.getInsertFormat (insert);
}

engine::Plugin* MixerQueries::getInsertStripPlugin (int insert) const
{
    if (edit == nullptr)
        return nullptr;

    // The master takes the first strip in its list without looking at "early"; only the inserts
    // below skip strips marked so.
    if (insert <= 0)
        return findPluginOfType (edit->getMasterPluginList(), "tolvaStrip");

    if (auto* track = getInsertTrack (insert))
        for (auto* p : track->pluginList)
            if (p->getPluginType() == "tolvaStrip" && ! (bool) p->state.getProperty ("early", false))
                return p;
    return nullptr;
}

// The sends come in chain order. The engine counts buses from 0, so its bus 0 is reported here as
// 1.
std::vector<std::pair<int, float>> MixerQueries::getInsertSends (int insert) const
{
    std::vector<std::pair<int, float>> sends;
    if (auto* track = getInsertTrack (insert))
        for (auto* p : track->pluginList)
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
                sends.emplace_back ((int) send->getBusNumber() + 1, send->getGainDb());
    return sends;
}

// Only the inserts' chains are searched: a plug-in on the master list or on a VCA bus gives -1, as
// null does.
int MixerQueries::getInsertForPlugin (const engine::Plugin* plugin) const
{
    if (plugin == nullptr)
        return -1;
    for (size_t i = 0; i < model.inserts.size(); ++i)
        if (model.inserts[i].track != nullptr && model.inserts[i].track->pluginList.contains (plugin))
            return (int) i + 1;
    return -1;
}

int MixerQueries::getInsertDestination (int insert) const
{
    auto* track = getInsertTrack (insert);
    if (track == nullptr)
        return 0;

    // The hop limit ends the walk even if buses lead back to each other. Insert 2 through three
    // VCA buses to insert 5 takes all four hops and gives 5; with a fourth bus in between the
    // answer is 0.
    for (int hop = 0; hop < 4; ++hop)
    {
        auto& output = track->getOutput();
        if (output.outputsToNone())
            return -1;

        auto* next = output.getDestinationTrack();
        if (next == nullptr)
            return 0;

        for (size_t i = 0; i < model.inserts.size(); ++i)
            if (model.inserts[i].track == next)
                return (int) i + 1;

        const bool isVcaBus = std::any_of (model.vcas.begin(), model.vcas.end(), [next] (const SessionModel::Vca& v) { return v.bus == next; });
        // A destination that is neither an insert nor a VCA bus is reported as the master.
        if (! isVcaBus)
            return 0;
        track = next;
    }
    return 0;
}

engine::LevelMeasurer* MixerQueries::getMasterLevelMeasurer() const
{
    auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (masterLevelMeter.get());
    return meter != nullptr ? &meter->measurer : nullptr;
}

engine::LevelMeasurer* MixerQueries::getInsertLevelMeasurer (int insert) const
{
    if (insert < 1)
        return getMasterLevelMeasurer();
    auto* track = getInsertTrack (insert);
    auto* meter = track != nullptr ? track->getLevelMeterPlugin() : nullptr;
    return meter != nullptr ? &meter->measurer : nullptr;
}

engine::Plugin* MixerQueries::getMasterLoudnessPlugin() const
{
    return edit != nullptr ? findPluginOfType (edit->getMasterPluginList(), "tolvaLoudness") : nullptr;
}

// A dialogue insert number of 0 or out of range finds no track and so gives null; it does not fall
// back to the master's loudness plug-in.
engine::Plugin* MixerQueries::getLoudnessInsertPlugin() const
{
    return findPluginOfType (getInsertTrack (model.loudnessDialogue), "tolvaLoudness");
}

int MixerQueries::getVcaBusMemberCount (int vca) const
{
    if (! juce::isPositiveAndBelow (vca, (int) model.vcas.size()) || model.vcas[(size_t) vca].bus == nullptr)
        return 0;

    const auto& v = model.vcas[(size_t) vca];
    int count = 0;
    // Members are insert numbers. One with no track is passed over, and one routed elsewhere still
    // belongs to the VCA but is not counted.
    for (auto member : v.members)
        if (auto* track = getInsertTrack (member))
            if (track->getOutput().getDestinationTrack() == v.bus)
                ++count;
    return count;
}

engine::PluginList* MixerQueries::getEffectTargetPluginList (int target) const
{
    if (edit == nullptr)
        return nullptr;
    if (target <= 0)
        return &edit->getMasterPluginList();
    // This test comes before the insert lookup, so numbers from the base up always mean VCAs: base
    // + 2 is the bus of model.vcas[2].
    if (target >= SessionModel::vcaEffectTargetBase)
    {
        const auto v = target - SessionModel::vcaEffectTargetBase;
        if (! juce::isPositiveAndBelow (v, (int) model.vcas.size()) || model.vcas[(size_t) v].bus == nullptr)
            return nullptr;
        return &model.vcas[(size_t) v].bus->pluginList;
    }
    auto* track = getInsertTrack (target);
    return track != nullptr ? &track->pluginList : nullptr;
}

// Built-in plug-ins are left out, so a position in this result is not a position in the plug-in
// list.
std::vector<engine::Plugin*> MixerQueries::getEffects (int target) const
{
    std::vector<engine::Plugin*> effects;
    if (auto* list = getEffectTargetPluginList (target))
        for (auto* p : *list)
            if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
                effects.push_back (p);
    return effects;
}

float MixerQueries::getEffectMix (engine::Plugin* plugin)
{
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin))
    {
        const auto w = external->getWetGain(), d = external->getDryGain();
        // Wet 0.3 and dry 0.1 give 0.75. With both gains near zero the share has no meaning, and
        // skipping the division avoids dividing by zero; the answer is then 1.
        if (w + d > 0.0001f)
            return juce::jlimit (0.0f, 1.0f, w / (w + d));
    }
    return 1.0f;
}

// The VCA index starts at 0, unlike insert numbers, so test the result against -1 and not for
// being non-zero.
int MixerQueries::getVcaOfInsert (int insert) const
{
    for (size_t v = 0; v < model.vcas.size(); ++v)
        if (std::find (model.vcas[v].members.begin(), model.vcas[v].members.end(), insert) != model.vcas[v].members.end())
            return (int) v;
    return -1;
}
