#pragma once

#include "engine/model/AudioFadeCurve.h"
#include "engine/model/Identifiers.h"
#include "engine/model/MidiList.h"
#include "engine/model/PluginList.h"
#include "engine/time/TimeRange.h"

namespace engine
{

class ClipTrack;

/** A clip on a track: an AUDIOCLIP or MIDICLIP element. Position is in seconds:
    start, length and the offset into the source. Properties are read straight from
    the state tree, so a clip costs little to load. */
class Clip : public juce::ReferenceCountedObject,
             public Selectable
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    enum class Type { wave, midi };

    Clip (Edit&, const juce::ValueTree&, Type);
    ~Clip() override;

    Edit& edit;
    juce::ValueTree state;
    EditItemID itemID;
    const Type type;

    EditItemID getItemID() const noexcept               { return itemID; }

    virtual void initialise() {}
    virtual void releaseObjects() {}

    juce::String getName() const;
    void setName (const juce::String&);
    juce::String getSelectableDescription() override    { return getName(); }

    ClipPosition getPosition() const;
    void setPosition (ClipPosition);

    bool isMuted() const;
    void setMuted (bool);

    bool isMidi() const noexcept                        { return type == Type::midi; }

    ClipTrack* getClipTrack() const;

    /** Takes the clip off its track. */
    void removeFromParent();

    /** Clips that can hold plug-ins give their list. */
    virtual PluginList* getPluginList()                 { return nullptr; }

private:
    friend class ClipTrack;
    ClipTrack* clipTrack = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Clip)
};

/** An audio clip playing a file. */
class AudioClipBase : public Clip
{
public:
    AudioClipBase (Edit&, const juce::ValueTree&);
    ~AudioClipBase() override;

    void initialise() override;
    void releaseObjects() override;

    juce::File getSourceFile() const;

    /** dB; limited to -100..+24. */
    float getGainDB() const;
    void setGainDB (float);
    float getGain() const                               { return juce::Decibels::decibelsToGain (getGainDB(), -100.0f); }

    /** -1..1 */
    float getPan() const;
    void setPan (float);

    double getFadeIn() const;
    double getFadeOut() const;
    void setFadeIn (double seconds);
    void setFadeOut (double seconds);
    AudioFadeCurve::Type getFadeInType() const;
    AudioFadeCurve::Type getFadeOutType() const;
    void setFadeInType (AudioFadeCurve::Type);
    void setFadeOutType (AudioFadeCurve::Type);

    /** Playback speed: 1 = as recorded; limited to 0.01..100. */
    double getSpeedRatio() const;
    void setSpeedRatio (double);

    /** Pitch change in semitones. */
    float getPitchChange() const;
    void setPitchChange (float semitones);

    /** Time-stretch mode number; kept as given (0 = off). */
    int getTimeStretchMode() const;
    void setTimeStretchMode (int);

    /** Loop range in source seconds; empty = no looping. */
    TimeRange getLoopRange() const;
    void setLoopRange (TimeRange);
    bool isLooping() const                              { return ! getLoopRange().isEmpty(); }

    /** 0 fast ... 3 best (64-point sinc). */
    int getResamplingQuality() const;
    void setResamplingQuality (int);

    bool usesProxy() const;
    void setUsesProxy (bool);

    PluginList* getPluginList() override                { return &pluginList; }
    PluginList pluginList;
};

class WaveAudioClip : public AudioClipBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;
    WaveAudioClip (Edit& e, const juce::ValueTree& v) : AudioClipBase (e, v) {}
};

class MidiClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;

    MidiClip (Edit&, const juce::ValueTree&);

    /** The clip's notes and controllers (its SEQUENCE child, made when missing). */
    MidiList& getSequence();

    /** 1..16 */
    int getMidiChannel() const;
    void setMidiChannel (int);

private:
    MidiList sequence;
};

} // namespace engine
