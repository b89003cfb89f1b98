#pragma once

#include "session/model/SessionModel.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace engine
{
    class AudioTrack;
    class Edit;
    class LevelMeasurer;
    class Plugin;
    class PluginList;
}

/** The mixer as the panels read it: the tracks, volumes, pans, strips, sends,
    destinations, meters and effects of the channels, inserts, VCAs and master.

    It only reads: it holds references to the project's model, to the Session's
    Edit (which a new or reloaded project replaces, so it reads through the
    owner) and to the master's level meter, and changes none of them. Every
    query takes any index and answers null, 0, -1 or an empty list where
    nothing matches. Message thread. */
class MixerQueries
{
public:
    MixerQueries (const SessionModel&, const std::unique_ptr<engine::Edit>&,
                  const juce::ReferenceCountedObjectPtr<engine::Plugin>& masterLevelMeter);

    float getChannelVolumeDb (int channel) const;
    float getChannelPan (int channel) const;

    /** The track of an insert (1...), or null. */
    engine::AudioTrack* getInsertTrack (int insert) const;
    /** The fader of an insert; 0 and below is the master's. */
    float getInsertVolumeDb (int insert) const;
    float getInsertPan (int insert) const;
    /** The channel format the insert puts out, after its strip. */
    int getInsertEffectiveFormat (int insert) const;
    float getMasterVolumeDb() const;
    /** The insert's (0: the master's) channel strip, not an early one. */
    engine::Plugin* getInsertStripPlugin (int insert) const;
    /** The insert's aux sends as (bus number from 1, gain in dB). */
    std::vector<std::pair<int, float>> getInsertSends (int insert) const;
    /** The insert (1...) whose chain holds the plug-in, or -1. */
    int getInsertForPlugin (const engine::Plugin*) const;
    /** Where an insert leads, through VCA buses: an insert (1...), 0 for the
        master, -1 for nowhere. */
    int getInsertDestination (int insert) const;
    engine::LevelMeasurer* getInsertLevelMeasurer (int insert) const;
    engine::LevelMeasurer* getMasterLevelMeasurer() const;
    engine::Plugin* getMasterLoudnessPlugin() const;
    /** The loudness plug-in of the dialogue insert the loudness panel names. */
    engine::Plugin* getLoudnessInsertPlugin() const;
    /** The VCA's members whose output goes to its bus. */
    int getVcaBusMemberCount (int vca) const;
    /** The first VCA that holds the insert, or -1. */
    int getVcaOfInsert (int insert) const;

    /** The plug-in list of the master (0), an insert (1...) or a VCA bus
        (vcaEffectTargetBase + VCA), or null. */
    engine::PluginList* getEffectTargetPluginList (int effectTarget) const;
    /** The outside effects in that list, in order. */
    std::vector<engine::Plugin*> getEffects (int effectTarget) const;
    /** An effect's wet share (0...1); 1 for anything but an outside plug-in. */
    static float getEffectMix (engine::Plugin*);

private:
    const SessionModel& model;
    const std::unique_ptr<engine::Edit>& edit;
    const juce::ReferenceCountedObjectPtr<engine::Plugin>& masterLevelMeter;

    JUCE_DECLARE_NON_COPYABLE (MixerQueries)
};
