#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/hosting/Plugin.h"
#include "engine/util/ChannelView.h"

namespace engine
{

/** An outside plug-in (VST3) hosted through JUCE ("vst"). The PLUGIN element keeps
    "name", "manufacturer", "filename", "uniqueId" and "uid" (hex) to find it again,
    and the instance's saved state ("state", base64) to restore it.

    The instance is made on the message thread; an ExternalPlugin made on another
    thread (a background load) makes it shortly afterwards there
    (isInitialisingAsync). A plug-in that cannot be loaded stays in the Edit,
    silent, with its state kept unchanged and the reason in getLoadError. */
class ExternalPlugin : public Plugin,
                       private juce::AudioProcessorListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ExternalPlugin>;

    explicit ExternalPlugin (const PluginCreationInfo&);
    ~ExternalPlugin() override;

    static const char* xmlTypeName;

    /** The state of a new outside plug-in for a description. */
    static juce::ValueTree create (const juce::PluginDescription&);

    juce::String getName() const override;
    juce::String getPluginType() override                   { return state[IDs::type].toString(); }
    juce::String getVendor() override                       { return desc.manufacturerName; }
    juce::String getIdentifierString() override             { return desc.createIdentifierString(); }
    juce::String getSelectableDescription() override        { return getName(); }

    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept  { return pluginInstance.get(); }
    bool isInitialisingAsync() const noexcept               { return initialisingAsync; }
    bool isMissing() const noexcept                         { return pluginInstance == nullptr && ! initialisingAsync; }

    /** Why the instance is missing; empty when it is loaded. */
    juce::String getLoadError() const;

    const juce::PluginDescription& getPluginDescription() const noexcept { return desc; }

    //==============================================================================
    AutomatableParameter::Ptr wetGainParam, dryGainParam;
    /** Linear gains 0..1 of the processed and the unprocessed signal; the unprocessed
        one is the input delayed by the plug-in's latency (PluginRenderContext::delayedDry),
        so the two line up. Switched off, a plug-in that bypasses itself is heard as it is. */
    float getWetGain() const;
    void setWetGain (float);
    float getDryGain() const;
    void setDryGain (float);

    //==============================================================================
    juce::AudioProcessor::BusesLayout getBusesLayout() const;
    bool isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout&) const;
    /** Applies a layout through the instance; true on success (kept in the state). */
    bool setBusesLayout (const juce::AudioProcessor::BusesLayout&);
    void enableAllBuses();

    //==============================================================================
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    /** Message thread (or a render's owner): resets the instance with its processing
        suspended, so an audio thread never waits on it (it skips the block). */
    void reset() override;
    void resetRequestedByPlayback() noexcept override;
    void setNonRealtime (bool) override;
    bool getsBypassedByItself() override;
    void applyToBuffer (const PluginRenderContext&) override;

    int getNumOutputChannelsGivenInputs (int numInputs) override;
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override;
    bool takesAudioInput() override;
    bool takesMidiInput() override;
    bool isSynth() override;
    bool producesAudioWhenNoAudioInput() override           { return isSynth(); }
    double getLatencySeconds() override;
    double getTailLength() const override;

    void flushPluginStateToValueTree() override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;
    void setProcessingEnabled (bool) override;
    bool canSidechain() override;

protected:
    /** Made for the description; subclasses may adjust the instance after it loads. */
    virtual void instanceCreated() {}

    juce::PluginDescription desc;

private:
    enum class MessageThreadWork { createInstance, changed, reset };
    void postToMessageThread (MessageThreadWork);     // any thread
    void doMessageThreadWork (MessageThreadWork);     // message thread

    std::unique_ptr<juce::AudioPluginInstance> pluginInstance;
    juce::String loadError;
    bool initialisingAsync = false;
    juce::CachedValue<float> wetGain, dryGain;
    juce::AudioBuffer<float> dryBuffer, processBuffer;
    ChannelView processView;                          // audio thread: the channels the instance runs on, cut to the block
    std::vector<float*> processChannels;              // audio thread: their pointers (sized at prepare)
    juce::MidiBuffer midiBuffer;
    static constexpr int midiBufferRoom = 32768;      // bytes: a busy block's worth; more is dropped, not allocated for
    PluginInitialisationInfo lastInitInfo;
    bool instancePrepared = false;
    std::atomic<bool> resetPending { false };

    /** What the instance asks of its host's transport: filled on the audio thread
        before each process call, read by the instance during it. */
    struct PlayHead final : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override   { return info; }
        void update (const PluginRenderContext&, int sampleOffset) noexcept;
        PositionInfo info;
    };
    PlayHead playHead;

    void readDescriptionFromState();
    void createInstance();
    void createInstanceAsyncIfNeeded();
    void restoreInstanceState();
    void restoreBusLayout();
    void buildParameters();
    void prepareInstance();
    void releaseInstance();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    struct HostedParameter;
};

} // namespace engine
