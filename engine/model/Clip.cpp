/*
 * Clip properties are kept in the state tree: getters read them afresh, with a default where one
 * is missing, and setters write them back, so there is no second copy to keep in step. Audio clips
 * also own a plug-in list, which gets its owner and state in initialise() and is released by
 * releaseObjects() or at the latest by the destructor. MIDI clips wrap a SEQUENCE child that is
 * found early but made only on demand.
 */
#include "engine/model/Clip.h"
#include "engine/model/Edit.h"
#include "engine/util/ValueTreeUtils.h"

namespace engine
{

Clip::Clip (Edit& e, const juce::ValueTree& v, Type t)
    : edit (e), state (v), type (t)
{
    itemID = EditItemID::fromID (state);

    if (itemID.isInvalid())
    {
        // An element without a valid ID gets a new one, written back so that the tree and this
        // object agree on it.
        itemID = edit.createNewItemID();
        itemID.writeID (state, nullptr);
    }
}

Clip::~Clip()
{
}

juce::String Clip::getName() const                  { return state[IDs::name].toString(); }
void Clip::setName (const juce::String& n)          { setIfDifferent (state, IDs::name, n); }

ClipPosition Clip::getPosition() const
{
    auto start = getDouble (state, IDs::start, 0.0);
    // A negative length counts as 0, so a saved start of 4 with length -1 gives an empty clip at
    // 4.
    auto length = std::max (0.0, getDouble (state, IDs::length, 0.0));
    return { TimeRange::withLength (start, length), getDouble (state, IDs::offset, 0.0) };
}

void Clip::setPosition (ClipPosition pos)
{
    // One NaN or infinite value rejects the whole position, so the three properties are never left
    // half updated.
    if (! std::isfinite (pos.time.start) || ! std::isfinite (pos.time.end) || ! std::isfinite (pos.offset))
        return;

    setIfDifferent (state, IDs::start, pos.time.start);
    setIfDifferent (state, IDs::length, pos.time.getLength());
    setIfDifferent (state, IDs::offset, pos.offset);
}

bool Clip::isMuted() const                          { return getBool (state, IDs::mute, false); }
// Compares with the value as read, so unmuting a clip that has no mute property writes nothing.
void Clip::setMuted (bool b)                        { if (b != isMuted()) state.setProperty (IDs::mute, b, nullptr); }

ClipTrack* Clip::getClipTrack() const
{
    // Null until ClipTrack, a friend, sets it.
    return clipTrack;
}

void Clip::removeFromParent()
{
    auto parent = state.getParent();

    if (parent.isValid())
    {
        // removeChild() calls the tree's listeners before it returns, and one may drop the last
        // other reference to this clip. The local one keeps the clip and its state alive until the
        // call is over. The caller's clip must already be reference-counted, or it is deleted at
        // the end of this block.
        Ptr keepAlive (this);
        parent.removeChild (state, nullptr);
    }
}

//==============================================================================
AudioClipBase::AudioClipBase (Edit& e, const juce::ValueTree& v)
    : Clip (e, v, Type::wave), pluginList (e)
{
}

AudioClipBase::~AudioClipBase()
{
    // Also reached after an earlier releaseObjects(), so the list can get this call twice.
    pluginList.releaseObjects();
}

void AudioClipBase::initialise()
{
    pluginList.setOwner (nullptr, this);
    pluginList.initialise (state);
}

void AudioClipBase::releaseObjects()
{
    pluginList.releaseObjects();
}

juce::File AudioClipBase::getSourceFile() const
{
    auto path = state[IDs::source].toString();
    // An empty or relative path gives an empty File, as juce::File expects an absolute one.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Limited on reading too, since a loaded tree has not been through the setter: a saved 30 reads as
// 24.
float AudioClipBase::getGainDB() const      { return (float) juce::jlimit (-100.0, 24.0, getDouble (state, IDs::gain, 0.0)); }
void AudioClipBase::setGainDB (float dB)
{
    // jlimit lets NaN through, as its comparisons are all false, hence the check first.
    if (std::isfinite (dB))
        setIfDifferent (state, IDs::gain, juce::jlimit (-100.0f, 24.0f, dB));
}

float AudioClipBase::getPan() const         { return (float) juce::jlimit (-1.0, 1.0, getDouble (state, IDs::pan, 0.0)); }
void AudioClipBase::setPan (float p)
{
    if (std::isfinite (p))
        setIfDifferent (state, IDs::pan, juce::jlimit (-1.0f, 1.0f, p));
}

// Only negative fades are corrected; neither is held against the clip's length or the other fade.
double AudioClipBase::getFadeIn() const     { return std::max (0.0, getDouble (state, IDs::fadeIn, 0.0)); }
double AudioClipBase::getFadeOut() const    { return std::max (0.0, getDouble (state, IDs::fadeOut, 0.0)); }
void AudioClipBase::setFadeIn (double s)    { if (std::isfinite (s)) setIfDifferent (state, IDs::fadeIn, std::max (0.0, s)); }
void AudioClipBase::setFadeOut (double s)   { if (std::isfinite (s)) setIfDifferent (state, IDs::fadeOut, std::max (0.0, s)); }

// Unknown numbers become linear, so a saved 7 reads as 1.
AudioFadeCurve::Type AudioClipBase::getFadeInType() const   { return AudioFadeCurve::fromInt (getInt (state, IDs::fadeInType, 1)); }
AudioFadeCurve::Type AudioClipBase::getFadeOutType() const  { return AudioFadeCurve::fromInt (getInt (state, IDs::fadeOutType, 1)); }
void AudioClipBase::setFadeInType (AudioFadeCurve::Type t)  { setIfDifferent (state, IDs::fadeInType, (int) AudioFadeCurve::fromInt (t)); }
void AudioClipBase::setFadeOutType (AudioFadeCurve::Type t) { setIfDifferent (state, IDs::fadeOutType, (int) AudioFadeCurve::fromInt (t)); }

double AudioClipBase::getSpeedRatio() const
{
    auto s = getDouble (state, IDs::speed, 1.0);
    // Zero and below mean normal speed, not the slowest: 0 reads as 1.0, but 0.001 as 0.01.
    return s > 0.0 ? juce::jlimit (0.01, 100.0, s) : 1.0;
}

void AudioClipBase::setSpeedRatio (double s)
{
    if (std::isfinite (s) && s > 0.0)
        setIfDifferent (state, IDs::speed, juce::jlimit (0.01, 100.0, s));
}

float AudioClipBase::getPitchChange() const         { return (float) juce::jlimit (-48.0, 48.0, getDouble (state, IDs::pitch, 0.0)); }
void AudioClipBase::setPitchChange (float st)       { if (std::isfinite (st)) setIfDifferent (state, IDs::pitch, juce::jlimit (-48.0f, 48.0f, st)); }

int AudioClipBase::getTimeStretchMode() const       { return getInt (state, IDs::stretchMode, 0); }
void AudioClipBase::setTimeStretchMode (int m)      { setIfDifferent (state, IDs::stretchMode, m); }

TimeRange AudioClipBase::getLoopRange() const
{
    auto start = std::max (0.0, getDouble (state, IDs::loopStart, 0.0));
    // A missing or negative length gives an empty range, which isLooping() takes as no loop.
    auto length = std::max (0.0, getDouble (state, IDs::loopLength, 0.0));
    return TimeRange::withLength (start, length);
}

void AudioClipBase::setLoopRange (TimeRange r)
{
    if (! std::isfinite (r.start) || ! std::isfinite (r.end))
        return;

    setIfDifferent (state, IDs::loopStart, std::max (0.0, r.start));
    setIfDifferent (state, IDs::loopLength, std::max (0.0, r.getLength()));
}

int AudioClipBase::getResamplingQuality() const     { return juce::jlimit (0, 3, getInt (state, IDs::resampleQuality, 0)); }
void AudioClipBase::setResamplingQuality (int q)    { setIfDifferent (state, IDs::resampleQuality, juce::jlimit (0, 3, q)); }

bool AudioClipBase::usesProxy() const               { return getBool (state, IDs::usesProxy, true); }
void AudioClipBase::setUsesProxy (bool b)           { if (b != usesProxy()) state.setProperty (IDs::usesProxy, b, nullptr); }

//==============================================================================
MidiClip::MidiClip (Edit& e, const juce::ValueTree& v) : Clip (e, v, Type::midi)
{
    // Only looks the child up, so building a clip adds no SEQUENCE to the tree.
    sequence.state = state.getChildWithName (IDs::SEQUENCE);
}

MidiList& MidiClip::getSequence()
{
    // The parent check catches a SEQUENCE that has since been removed or replaced; the list is
    // then pointed at the clip's present child.
    if (! sequence.state.isValid() || sequence.state.getParent() != state)
    {
        auto s = state.getChildWithName (IDs::SEQUENCE);

        if (! s.isValid())
        {
            s = juce::ValueTree (IDs::SEQUENCE);
            state.appendChild (s, nullptr);
        }

        sequence.state = s;
    }

    return sequence;
}

// Channels count from 1, so a saved 0 reads as 1 and 20 as 16.
int MidiClip::getMidiChannel() const            { return juce::jlimit (1, 16, getInt (state, IDs::channel, 1)); }
void MidiClip::setMidiChannel (int ch)          { setIfDifferent (state, IDs::channel, juce::jlimit (1, 16, ch)); }

} // namespace engine
