#pragma once

#include "engine/hosting/Plugin.h"

namespace engine
{

/** Sends its input to an aux bus at its place in the chain and passes it on
    ("auxsend"). Bus numbers are any whole number the program chooses (64-bit);
    the send gain is in dB. Disabling it mutes the send. */
class AuxSendPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AuxSendPlugin>;

    explicit AuxSendPlugin (const PluginCreationInfo&);
    ~AuxSendPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create (juce::int64 busNumber = 0);

    juce::String getName() const override;
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Send"; }

    juce::int64 getBusNumber() const;
    /** Written only when it differs or is missing. */
    void setBusNumber (juce::int64);

    float getGainDb() const;
    void setGainDb (float);

    /** The channels it sends: `count` channels of its chain from `sourceChannel` on
        (count 0 = all from there), onto the bus from `destChannel` on; all 0-based.
        The defaults (0, all, 0) send the chain as it is. Message thread. */
    int getSourceChannel() const;
    int getNumSendChannels() const;
    int getDestChannel() const;
    void setChannels (int sourceChannel, int count, int destChannel);

    /** A send that turns its sound upside down, and one that sums the channels
        it takes into one signal (their mean) sent on each of them. Both off by
        default and then not stored. Message thread. */
    bool invertsPolarity() const;
    bool sumsToMono() const;
    void setPolarityAndMono (bool invert, bool mono);

    AutomatableParameter::Ptr gainParam;

    static constexpr float minGainDb = -100.0f, maxGainDb = 6.0f;
    /** Chains and buses are at most this wide (a multi-output instrument's outputs). */
    static constexpr int maxChannels = 256;

private:
    juce::CachedValue<float> gainDb;
};

/** Adds an aux bus into its track at its place in the chain ("auxreturn"). */
class AuxReturnPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AuxReturnPlugin>;

    explicit AuxReturnPlugin (const PluginCreationInfo&);
    ~AuxReturnPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create (juce::int64 busNumber = 0);

    juce::String getName() const override;
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Return"; }

    juce::int64 getBusNumber() const;
    void setBusNumber (juce::int64);
};

} // namespace engine
