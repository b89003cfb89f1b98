/*
 * Keeps an audio track's destination as one text value on the track's state, with no copy here, so
 * queries read the current text. The setters share one helper that skips needless writes, and the
 * getters tell the destinations apart by prefix or fixed word.
 */
#include "engine/model/TrackOutput.h"
#include "engine/model/Edit.h"

namespace engine
{

static const juce::String trackPrefix ("track:"), devicePrefix ("device:");

TrackOutput::TrackOutput (AudioTrack& t) : owner (t) {}

// A missing attribute reads as an empty string, so the hasProperty test lets an empty value still
// be written. The null undo manager keeps the change out of undo.
static void setOutput (AudioTrack& t, const juce::String& value)
{
    if (t.state[IDs::output].toString() != value || ! t.state.hasProperty (IDs::output))
        t.state.setProperty (IDs::output, value, nullptr);
}

void TrackOutput::setOutputToTrack (AudioTrack* dest)
{
    // Passing the owner itself changes nothing: the previous output stays.
    if (dest == nullptr)
        setOutputToDefaultDevice();
    else if (dest != &owner)
        setOutput (owner, trackPrefix + dest->itemID.toString());
}

void TrackOutput::setOutputToDefaultDevice (bool)     { setOutput (owner, defaultValue); }
void TrackOutput::setOutputToNone()                   { setOutput (owner, noneValue); }

void TrackOutput::setOutputToDeviceID (const juce::String& name)
{
    if (name.isEmpty() || name == "(none)")
        setOutputToNone();
    else
        setOutput (owner, devicePrefix + name);
}

EditItemID TrackOutput::getDestinationTrackID() const
{
    auto v = owner.state[IDs::output].toString();
    // "track:12" loses its six-character prefix and "12" is parsed; text without the prefix gives
    // a default-constructed id.
    return v.startsWith (trackPrefix) ? EditItemID::fromString (v.substring (trackPrefix.length())) : EditItemID();
}

AudioTrack* TrackOutput::getDestinationTrack() const
{
    auto id = getDestinationTrackID();

    if (id.isInvalid() || id == owner.itemID)
        return nullptr;

    return dynamic_cast<AudioTrack*> (owner.edit.findTrackForID (id));
}

bool TrackOutput::outputsToDestTrack (const AudioTrack& t) const
{
    return getDestinationTrackID() == t.itemID;
}

bool TrackOutput::usesDefaultAudioOut() const
{
    auto v = owner.state[IDs::output].toString();
    return v.isEmpty() || v == defaultValue;
}

bool TrackOutput::outputsToNone() const
{
    return owner.state[IDs::output].toString() == noneValue;
}

juce::String TrackOutput::getOutputName() const
{
    if (outputsToNone())
        return "(none)";

    if (auto* t = getDestinationTrack())
        return t->getName();

    auto v = owner.state[IDs::output].toString();

    if (v.startsWith (devicePrefix))
        return v.substring (devicePrefix.length());

    if (getDestinationTrackID().isValid())
        return "(none)";   // its destination track is gone

    // Reached for the default output, and also for text that matches none of the known forms.
    if (auto* device = owner.edit.engine.getDeviceManager().deviceManager.getCurrentAudioDevice())
        return device->getName();

    return "Default Output";
}

} // namespace engine
