/*
 * Keeps the settings of an aux send and an aux return in their plug-in state, where the bus number
 * is what both have in common. Bus, channel and polarity getters read the state on each call, so
 * they follow changes made to the tree from elsewhere. The send level instead goes through an
 * automatable parameter attached to a cached value on the same state. Channel and polarity edits
 * go through the undo manager, while bus numbers are written without it.
 */
#include "engine/hosting/AuxPlugins.h"

namespace engine
{

// The property may hold a number or text, and text is trimmed and parsed as a 64-bit integer. A
// missing property reads as 0.
static juce::int64 readBusNumber (const juce::ValueTree& state)
{
    auto v = state.getProperty (IDs::busNum);

    if (v.isInt() || v.isInt64() || v.isDouble())
        return (juce::int64) v;

    return v.toString().trim().getLargeIntValue();
}

static void writeBusNumber (juce::ValueTree& state, juce::int64 bus)
{
    // Numbers are compared after parsing, so a stored text of 5 is left alone when 5 is set. The
    // hasProperty test matters for bus 0: a missing property already reads as 0 and would
    // otherwise never be written.
    if (! state.hasProperty (IDs::busNum) || readBusNumber (state) != bus)
        state.setProperty (IDs::busNum, bus, nullptr);
}

//==============================================================================
const char* AuxSendPlugin::xmlTypeName = "auxsend";

juce::ValueTree AuxSendPlugin::create (juce::int64 busNumber)
{
    auto v = Plugin::create (xmlTypeName);
    v.setProperty (IDs::busNum, busNumber, nullptr);
    return v;
}

AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    // The cached value has to refer to the state before the parameter is attached to it below, so
    // that the parameter is tied to the stored gain, or to 0 dB when none is stored.
    gainDb.referTo (state, IDs::gain, getUndoManager(), 0.0f);

    // The bottom of the range is shown as silence: -100 gives -inf dB, while -6.02 gives -6.0 dB.
    gainParam = addParam ("send level", "Send Level", { minGainDb, maxGainDb },
                          [] (float dB) { return dB <= minGainDb ? juce::String ("-inf dB") : juce::String (dB, 1) + " dB"; },
                          [] (const juce::String& s) { return s.getFloatValue(); });
    gainParam->setLabel ("dB");
    gainParam->attachToCurrentValue (gainDb);
}

AuxSendPlugin::~AuxSendPlugin()
{
    // The parameter is reference counted and can outlive this object, but gainDb is a member and
    // cannot, so the link is cut first.
    gainParam->detachFromCurrentValue();
}

juce::String AuxSendPlugin::getName() const           { return "Aux Send " + juce::String (getBusNumber()); }
juce::int64 AuxSendPlugin::getBusNumber() const       { return readBusNumber (state); }
void AuxSendPlugin::setBusNumber (juce::int64 bus)    { writeBusNumber (state, bus); }
float AuxSendPlugin::getGainDb() const                { return gainParam->getCurrentValue(); }
void AuxSendPlugin::setGainDb (float dB)              { gainParam->setParameter (dB, juce::sendNotification); }

namespace AuxSendIDs
{
    const juce::Identifier srcChannel { "srcChannel" }, numChannels { "numChannels" }, dstChannel { "dstChannel" };
    const juce::Identifier invert { "invert" }, mono { "mono" };
}

static int readChannel (const juce::ValueTree& state, const juce::Identifier& id)
{
    // Limits what is read as well as what is written, since a state can hold values that did not
    // come from setChannels: 300 reads as 255, -4 as 0, and a missing property as 0.
    return juce::jlimit (0, AuxSendPlugin::maxChannels - 1, (int) state.getProperty (id, 0));
}

int AuxSendPlugin::getSourceChannel() const           { return readChannel (state, AuxSendIDs::srcChannel); }
int AuxSendPlugin::getNumSendChannels() const         { return readChannel (state, AuxSendIDs::numChannels); }
int AuxSendPlugin::getDestChannel() const             { return readChannel (state, AuxSendIDs::dstChannel); }

void AuxSendPlugin::setChannels (int source, int count, int dest)
{
    // Defaults are left out, so a send that sends everything is stored as before.
    auto write = [this] (const juce::Identifier& id, int value)
    {
        value = juce::jlimit (0, maxChannels - 1, value);

        // Zero is the default of all three settings, so removing the property reads back the same.
        // Other values are written only when they change what is read, which keeps needless steps
        // out of the undo history.
        if (value == 0)
            state.removeProperty (id, getUndoManager());
        else if (readChannel (state, id) != value || ! state.hasProperty (id))
            state.setProperty (id, value, getUndoManager());
    };

    write (AuxSendIDs::srcChannel, source);
    write (AuxSendIDs::numChannels, count);
    write (AuxSendIDs::dstChannel, dest);
}

bool AuxSendPlugin::invertsPolarity() const          { return (bool) state.getProperty (AuxSendIDs::invert, false); }
bool AuxSendPlugin::sumsToMono() const               { return (bool) state.getProperty (AuxSendIDs::mono, false); }

void AuxSendPlugin::setPolarityAndMono (bool invert, bool mono)
{
    // Like the channels: off is left out, so a plain send is stored as before.
    auto write = [this] (const juce::Identifier& id, bool on)
    {
        // Off and missing read alike, so switching off removes the property; switching on writes
        // only if it was not on already.
        if (! on)
            state.removeProperty (id, getUndoManager());
        else if (! (bool) state.getProperty (id, false))
            state.setProperty (id, true, getUndoManager());
    };

    write (AuxSendIDs::invert, invert);
    write (AuxSendIDs::mono, mono);
}

//==============================================================================
const char* AuxReturnPlugin::xmlTypeName = "auxreturn";

juce::ValueTree AuxReturnPlugin::create (juce::int64 busNumber)
{
    // Builds only the state; the bus number is set without undo because the tree is new and
    // belongs to no Edit yet.
    auto v = Plugin::create (xmlTypeName);
    v.setProperty (IDs::busNum, busNumber, nullptr);
    return v;
}

AuxReturnPlugin::AuxReturnPlugin (const PluginCreationInfo& info) : Plugin (info) {}

AuxReturnPlugin::~AuxReturnPlugin()
{
}

juce::String AuxReturnPlugin::getName() const         { return "Aux Return " + juce::String (getBusNumber()); }
juce::int64 AuxReturnPlugin::getBusNumber() const     { return readBusNumber (state); }
void AuxReturnPlugin::setBusNumber (juce::int64 bus)  { writeBusNumber (state, bus); }

} // namespace engine
