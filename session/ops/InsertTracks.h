#pragma once

#include <juce_graphics/juce_graphics.h>

namespace engine { class AudioTrack; class Plugin; }

/** What the routing parts (the routing, the instrument outputs, the monitor
    routing, the channel formats) need of the mixer's inserts: making a track
    or an insert, bringing the mixer's channel formats up to date, and an
    insert's early surround strip. They get it at construction instead of
    reaching the inserts part through the Session. SessionInserts answers it.
    Message thread. */
struct InsertTracks
{
    virtual ~InsertTracks() = default;
    /** A new track at the end of the Edit, named and coloured; null when none could be made. */
    virtual engine::AudioTrack* addTrack (const juce::String& name, juce::Colour colour) = 0;
    /** A new insert with its track; its number (1-based), 0 when none could be made. */
    virtual int appendInsert (const juce::String& name, juce::Colour colour) = 0;
    virtual void rebuildMixerFormats() = 0;
    /** The insert's early surround strip, or null. */
    virtual engine::Plugin* getEarlyStripPlugin (int insert) const = 0;
};
