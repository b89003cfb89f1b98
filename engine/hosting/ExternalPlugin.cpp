#include "engine/hosting/ExternalPlugin.h"
#include "engine/util/MessageThreadCalls.h"
#include "engine/hosting/PluginManager.h"
#include "engine/util/ValueTreeUtils.h"

namespace engine
{

const char* ExternalPlugin::xmlTypeName = "vst";

// Without a lock: the audio thread asks too.
static bool onMessageThread()                  { return MessageThreadCalls::isMessageThread(); }

static juce::String channelSetToText (const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return {};

    if (set.isDiscreteLayout())
        return "discrete:" + juce::String (set.size());

    return set.getSpeakerArrangementAsString();
}

static juce::AudioChannelSet channelSetFromText (const juce::String& text)
{
    if (text.startsWith ("discrete:"))
        return juce::AudioChannelSet::discreteChannels (juce::jlimit (1, 64, text.fromFirstOccurrenceOf (":", false, false).getIntValue()));

    return juce::AudioChannelSet::fromAbbreviatedString (text);
}

//==============================================================================
/** A parameter of the hosted instance, seen as one of ours. Values are the
    instance's normalised 0..1; changes it reports (from any thread) reach our
    listeners on the message thread. */
struct ExternalPlugin::HostedParameter : public AutomatableParameter,
                                         private juce::AudioProcessorParameter::Listener
{
    HostedParameter (ExternalPlugin& owner, juce::AudioProcessorParameter& p, const juce::String& pid)
        : AutomatableParameter (pid, p.getName (128), owner, { 0.0f, 1.0f }), param (&p)
    {
        setDefaultValue (p.getDefaultValue());
        setLabel (p.getLabel());
        setParameter (p.getValue(), juce::dontSendNotification);
        param->addListener (this);
    }

    ~HostedParameter() override     { unhook(); }

    void unhook()
    {
        if (param != nullptr)
            param->removeListener (this);

        param = nullptr;
    }

    juce::String valueToString (float v) override
    {
        return param != nullptr ? withUnit (param->getText (v, 64), param->getLabel()) : juce::String (v, 3);
    }

    float stringToValue (const juce::String& s) override
    {
        return param != nullptr ? param->getValueForText (s) : s.getFloatValue();
    }

    void parameterChangedByHost (float v) override
    {
        if (param != nullptr && ! fromInstance && param->getValue() != v)
            param->setValue (v);
    }

    void parameterValueChanged (int, float v) override
    {
        fromInstance = true;
        setParameter (v, juce::sendNotification);
        fromInstance = false;

        if (auto* p = getPlugin())
            p->markStateChanged();
    }

    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
            parameterChangeGestureBegin();
        else
            parameterChangeGestureEnd();
    }

    juce::AudioProcessorParameter* param;
    static thread_local bool fromInstance;
};

thread_local bool ExternalPlugin::HostedParameter::fromInstance = false;

//==============================================================================
ExternalPlugin::ExternalPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    auto* um = getUndoManager();
    wetGain.referTo (state, IDs::wetGain, um, 1.0f);
    dryGain.referTo (state, IDs::dryGain, um, 0.0f);

    auto percent = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; };
    wetGainParam = addParam ("wet level", "Wet Level", { 0.0f, 1.0f }, percent, {});
    dryGainParam = addParam ("dry level", "Dry Level", { 0.0f, 1.0f }, percent, {});
    wetGainParam->attachToCurrentValue (wetGain);
    dryGainParam->attachToCurrentValue (dryGain);

    readDescriptionFromState();

    if (isProcessingEnabled())
        createInstanceAsyncIfNeeded();
}

ExternalPlugin::~ExternalPlugin()
{
    wetGainParam->detachFromCurrentValue();
    dryGainParam->detachFromCurrentValue();
    releaseInstance();
}

juce::ValueTree ExternalPlugin::create (const juce::PluginDescription& d)
{
    auto v = Plugin::create (xmlTypeName);
    v.setProperty (IDs::name, d.name, nullptr);
    v.setProperty (IDs::manufacturer, d.manufacturerName, nullptr);
    v.setProperty (IDs::filename, d.fileOrIdentifier, nullptr);
    v.setProperty (IDs::uniqueId, juce::String::toHexString (d.uniqueId), nullptr);
    v.setProperty (IDs::uid, juce::String::toHexString (d.deprecatedUid), nullptr);
    return v;
}

juce::String ExternalPlugin::getName() const
{
    return desc.name.isNotEmpty() ? desc.name : state[IDs::name].toString();
}

juce::String ExternalPlugin::getLoadError() const
{
    if (pluginInstance != nullptr || initialisingAsync)
        return {};

    return loadError.isNotEmpty() ? loadError : juce::String ("ERROR! - This plugin couldn't be loaded!");
}

//==============================================================================
void ExternalPlugin::readDescriptionFromState()
{
    auto file = state[IDs::filename].toString();
    auto uniqueId = state[IDs::uniqueId].toString().getHexValue32();
    auto& pm = host.getPluginManager();

    if (auto known = pm.findDescription (file, uniqueId))
    {
        if (known->name == state[IDs::name].toString() || state[IDs::name].toString().isEmpty())
        {
            desc = *known;
            return;
        }
    }

    desc = {};
    desc.name = state[IDs::name].toString();
    desc.descriptiveName = desc.name;
    desc.manufacturerName = state[IDs::manufacturer].toString();
    desc.fileOrIdentifier = file;
    desc.uniqueId = uniqueId;
    desc.deprecatedUid = state[IDs::uid].toString().getHexValue32();
    desc.pluginFormatName = "VST3";
}

void ExternalPlugin::createInstanceAsyncIfNeeded()
{
    if (onMessageThread())
    {
        createInstance();
        return;
    }

    // Hosted instances are made on the message thread (VST3 requires it).
    initialisingAsync = true;
    postToMessageThread (MessageThreadWork::createInstance);
}

void ExternalPlugin::createInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD
    loadError.clear();

    if (desc.fileOrIdentifier.isEmpty())
    {
        loadError = "ERROR! - This plugin couldn't be loaded! (no plug-in file)";
        return;
    }

    if (! juce::File::isAbsolutePath (desc.fileOrIdentifier) || ! juce::File (desc.fileOrIdentifier).exists())
    {
        loadError = "ERROR! - This plugin couldn't be loaded! (" + desc.fileOrIdentifier + " is missing)";
        return;
    }

    auto rate = lastInitInfo.sampleRate > 0 ? lastInitInfo.sampleRate : 44100.0;
    auto block = lastInitInfo.blockSizeSamples > 0 ? lastInitInfo.blockSizeSamples : 512;
    juce::String error;
    auto instance = host.getPluginManager().pluginFormatManager.createPluginInstance (desc, rate, block, error);

    if (instance == nullptr)
    {
        loadError = "ERROR! - This plugin couldn't be loaded!" + (error.isNotEmpty() ? " (" + error + ")" : juce::String());
        return;
    }

    pluginInstance = std::move (instance);
    pluginInstance->setPlayHead (&playHead);

    // The instance may describe itself better than the saved attributes did.
    auto instDesc = pluginInstance->getPluginDescription();
    if (instDesc.name.isNotEmpty())
        desc = instDesc;

    restoreBusLayout();
    restoreInstanceState();
    buildParameters();
    pluginInstance->addListener (this);

    if (isInitialised())
        prepareInstance();

    instanceCreated();
}

void ExternalPlugin::restoreInstanceState()
{
    auto text = state[IDs::state].toString();

    if (text.isEmpty() || pluginInstance == nullptr)
        return;

    juce::MemoryBlock mb;

    if (mb.fromBase64Encoding (text) && mb.getSize() > 0)
        pluginInstance->setStateInformation (mb.getData(), (int) mb.getSize());
    else
        loadError = "The saved state of this plug-in could not be read";

    // A state may have been taken while the plug-in's own bypass still stood
    // from a block played switched off (the host lifts it only in the block
    // after one played bypassed). A new instance has played no such block, so
    // it would stay bypassed for good: its switch is ours.
    if (auto* ownBypass = pluginInstance->getBypassParameter())
        if ((ownBypass->getValue() >= 0.5f) == isEnabled())
            ownBypass->setValue (isEnabled() ? 0.0f : 1.0f);
}

// A key input (any input bus after the main one) that the plug-in leaves off
// until a host asks for it: switched on, so that a side-chain source can be
// wired into it, and so that with none the key hears silence instead of the
// plug-in falling back to its own input.
static void enableKeyInputs (juce::AudioPluginInstance& instance)
{
    auto layout = instance.getBusesLayout();
    bool changed = false;

    for (int b = 1; b < layout.inputBuses.size(); ++b)
    {
        if (! layout.inputBuses[b].isDisabled())
            continue;

        auto* bus = instance.getBus (true, b);
        auto set = bus != nullptr ? bus->getDefaultLayout() : juce::AudioChannelSet();

        if (set.isDisabled())
            set = layout.inputBuses[0].isDisabled() ? juce::AudioChannelSet::stereo() : layout.inputBuses[0];

        layout.inputBuses.getReference (b) = set;
        changed = true;
    }

    if (changed && instance.checkBusesLayoutSupported (layout))
        instance.setBusesLayout (layout);
}

void ExternalPlugin::restoreBusLayout()
{
    if (pluginInstance != nullptr)
        enableKeyInputs (*pluginInstance);

    auto in = state[IDs::layoutIn].toString();
    auto out = state[IDs::layoutOut].toString();

    if ((in.isEmpty() && out.isEmpty()) || pluginInstance == nullptr)
        return;

    auto layout = pluginInstance->getBusesLayout();

    if (in.isNotEmpty() && ! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = channelSetFromText (in);

    if (out.isNotEmpty() && ! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = channelSetFromText (out);

    pluginInstance->setBusesLayout (layout);
}

void ExternalPlugin::buildParameters()
{
    // Drop the parameters of an earlier instance, keeping wet and dry.
    for (int i = automatableParams.size(); --i >= 0;)
    {
        if (auto* hp = dynamic_cast<HostedParameter*> (automatableParams[i].get()))
        {
            // Someone may still hold it (a lane's target): it must let go of this
            // plug-in now, not reach into it when it is finally released.
            hp->unhook();
            hp->ownerDeleted();
            automatableParams.remove (i);
        }
    }

    if (pluginInstance == nullptr)
        return;

    auto& params = pluginInstance->getParameters();

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        juce::String pid;

        if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            pid = hp->getParameterID();

        if (pid.isEmpty())
            pid = juce::String (i);

        addAutomatableParameter (new HostedParameter (*this, *p, pid));
    }
}

void ExternalPlugin::prepareInstance()
{
    if (pluginInstance == nullptr)
        return;

    auto rate = getSampleRate();
    auto block = getBlockSize();
    pluginInstance->setRateAndBufferSizeDetails (rate, block);
    pluginInstance->prepareToPlay (rate, block);
    instancePrepared = true;

    auto numChannels = std::max ({ 2, pluginInstance->getTotalNumInputChannels(), pluginInstance->getTotalNumOutputChannels() });
    processBuffer.setSize (numChannels, block, false, true, false);
    dryBuffer.setSize (numChannels, block, false, true, false);
    processView.prepare (numChannels, block);
    processChannels.assign ((size_t) numChannels, nullptr);
    midiBuffer.ensureSize (midiBufferRoom);
}

//==============================================================================
float ExternalPlugin::getWetGain() const    { return wetGainParam->getCurrentValue(); }
void ExternalPlugin::setWetGain (float g)   { wetGainParam->setParameter (g, juce::sendNotification); }
float ExternalPlugin::getDryGain() const    { return dryGainParam->getCurrentValue(); }
void ExternalPlugin::setDryGain (float g)   { dryGainParam->setParameter (g, juce::sendNotification); }

juce::AudioProcessor::BusesLayout ExternalPlugin::getBusesLayout() const
{
    return pluginInstance != nullptr ? pluginInstance->getBusesLayout() : juce::AudioProcessor::BusesLayout();
}

bool ExternalPlugin::isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layout) const
{
    return pluginInstance != nullptr && pluginInstance->checkBusesLayoutSupported (layout);
}

bool ExternalPlugin::setBusesLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    if (pluginInstance == nullptr)
        return false;

    auto wasPrepared = instancePrepared;

    if (wasPrepared)
    {
        pluginInstance->releaseResources();
        instancePrepared = false;
    }

    auto ok = pluginInstance->setBusesLayout (layout);

    if (ok)
    {
        auto actual = pluginInstance->getBusesLayout();
        setIfDifferent (state, IDs::layoutIn, actual.inputBuses.isEmpty() ? juce::String() : channelSetToText (actual.inputBuses[0]));
        setIfDifferent (state, IDs::layoutOut, actual.outputBuses.isEmpty() ? juce::String() : channelSetToText (actual.outputBuses[0]));
    }

    if (wasPrepared)
        prepareInstance();

    if (ok)
        host.restartPlayback();

    return ok;
}

void ExternalPlugin::enableAllBuses()
{
    if (pluginInstance != nullptr)
        pluginInstance->enableAllBuses();
}

void ExternalPlugin::releaseInstance()
{
    if (pluginInstance == nullptr)
        return;

    closeWindowExplicitly();   // the editor goes before its instance
    auto old = std::move (pluginInstance);
    buildParameters();         // with no instance: drops the hosted parameters
    old->removeListener (this);
    old->setPlayHead (nullptr);

    if (instancePrepared)
        old->releaseResources();

    instancePrepared = false;
}

//==============================================================================
void ExternalPlugin::initialise (const PluginInitialisationInfo& info)
{
    lastInitInfo = info;
    prepareInstance();
}

void ExternalPlugin::deinitialise()
{
    if (pluginInstance != nullptr && instancePrepared)
        pluginInstance->releaseResources();

    instancePrepared = false;
}

void ExternalPlugin::reset()
{
    resetPending = false;

    if (pluginInstance == nullptr)
        return;

    // A hosted VST3 resets by switching itself off and on, which it may only do
    // off the audio thread and which holds the lock its processing takes. Suspended,
    // the audio thread skips it instead of waiting (see applyToBuffer).
    pluginInstance->suspendProcessing (true);
    pluginInstance->reset();
    pluginInstance->suspendProcessing (false);
}

void ExternalPlugin::resetRequestedByPlayback() noexcept
{
    // One waiting request is enough, however many stops and jumps come meanwhile.
    if (pluginInstance != nullptr && ! resetPending.exchange (true))
        postToMessageThread (MessageThreadWork::reset);
}

void ExternalPlugin::setNonRealtime (bool isNonRealtime)
{
    if (pluginInstance != nullptr)
        pluginInstance->setNonRealtime (isNonRealtime);
}

bool ExternalPlugin::getsBypassedByItself()
{
    return pluginInstance != nullptr && pluginInstance->getBypassParameter() != nullptr;
}

void ExternalPlugin::PlayHead::update (const PluginRenderContext& rc, int sampleOffset) noexcept
{
    auto& p = rc.position;
    auto sr = p.sampleRate > 0.0 ? p.sampleRate : 44100.0;
    auto sample = p.timelineSample + sampleOffset;
    auto seconds = (double) sample / sr;

    info.setTimeInSamples (sample);
    info.setTimeInSeconds (seconds);
    info.setIsPlaying (rc.isPlaying);
    info.setIsRecording (false);
    info.setIsLooping (p.isLooping);

    if (p.tempoMap == nullptr)
    {
        info.setBpm ({});
        info.setTimeSignature ({});
        info.setPpqPosition ({});
        info.setPpqPositionOfLastBarStart ({});
        info.setBarCount ({});
        info.setLoopPoints ({});
        return;
    }

    auto& map = *p.tempoMap;
    auto beats = map.toBeats (seconds);
    auto sig = map.getTimeSigAtBeat (beats);
    auto bars = map.toBarsAndBeats (seconds);

    info.setBpm (map.getBpmAtBeat (beats));
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { sig.numerator, sig.denominator });
    info.setPpqPosition (beats);
    info.setPpqPositionOfLastBarStart (beats - bars.beats);
    info.setBarCount ((juce::int64) bars.bars);

    if (p.isLooping)
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { map.toBeats ((double) p.loopStartSample / sr),
                                                              map.toBeats ((double) p.loopEndSample / sr) });
    else
        info.setLoopPoints ({});
}

void ExternalPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    auto& dest = *rc.destBuffer;
    auto total = rc.getNumSamples();

    if (pluginInstance == nullptr || ! instancePrepared)
    {
        // A missing instrument is silent; a missing effect lets its input through.
        if (desc.isInstrument)
            dest.clear (rc.bufferStartSample, total);

        return;
    }

    // Suspended for a reset on the message thread (or just being suspended): this
    // block is skipped rather than waited for.
    const juce::ScopedTryLock suspendLock (pluginInstance->getCallbackLock());

    if (! suspendLock.isLocked() || pluginInstance->isSuspended())
    {
        dest.clear (rc.bufferStartSample, total);
        return;
    }

    auto numChannels = processBuffer.getNumChannels();
    auto numOuts = pluginInstance->getTotalNumOutputChannels();
    // Bypassed, the instance makes its own dry signal, to be heard as it is.
    auto wet = rc.bypassed ? 1.0f : getWetGain();
    auto dry = rc.bypassed ? 0.0f : getDryGain();
    // The dry signal lines up with the processed one: the caller's delayed copy,
    // or (a caller without one) the undelayed input, right only without latency.
    auto* dryIn = rc.delayedDry;
    auto sr = getSampleRate();
    auto maxBlock = processBuffer.getNumSamples();
    // The channels the instance both reads and writes run where they are, in the
    // caller's buffer; the rest (inputs only, a side-chain without a source) in
    // the plug-in's own, so what it may leave there never reaches the caller.
    const auto inPlace = std::min ({ numOuts, dest.getNumChannels(), numChannels });

    for (int done = 0; done < total;)
    {
        auto n = std::min (maxBlock, total - done);
        auto start = rc.bufferStartSample + done;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (ch < inPlace)
            {
                processChannels[(size_t) ch] = dest.getWritePointer (ch, start);
                continue;
            }

            processChannels[(size_t) ch] = processBuffer.getWritePointer (ch);

            if (ch < dest.getNumChannels())
                processBuffer.copyFrom (ch, 0, dest, ch, start, n);
            else
                processBuffer.clear (ch, 0, n);
        }

        if (dry > 0.0f && rc.delayedDry == nullptr)
        {
            for (int ch = 0; ch < std::min (numChannels, dest.getNumChannels()); ++ch)
                dryBuffer.copyFrom (ch, 0, dest, ch, start, n);

            dryIn = &dryBuffer;
        }

        midiBuffer.clear();

        if (rc.bufferForMidiMessages != nullptr)
        {
            if (rc.bufferForMidiMessages->isAllNotesOff && done == 0)
                for (int chan = 1; chan <= 16; ++chan)
                    addEventWithinRoom (midiBuffer, midiBufferRoom, juce::MidiMessage::allNotesOff (chan), 0);

            for (auto& m : *rc.bufferForMidiMessages)
            {
                auto pos = juce::roundToInt ((m.getTimeStamp() + rc.midiBufferOffset) * sr) - done;

                if (pos >= 0 && pos < n)
                    addEventWithinRoom (midiBuffer, midiBufferRoom, m, pos);
                else if (pos < 0 && done == 0)
                    addEventWithinRoom (midiBuffer, midiBufferRoom, m, 0);
            }
        }

        auto& view = processView.refer (processChannels.data(), numChannels, 0, n);
        playHead.update (rc, start);

        if (rc.bypassed)
            pluginInstance->processBlockBypassed (view, midiBuffer);
        else
            pluginInstance->processBlock (view, midiBuffer);

        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        {
            if (ch < numOuts)
            {
                if (ch >= inPlace)
                    dest.copyFrom (ch, start, processBuffer, ch, 0, n);

                if (wet != 1.0f)
                    dest.applyGain (ch, start, n, wet);

                if (dry > 0.0f && dryIn != nullptr && ch < dryIn->getNumChannels())
                    dest.addFrom (ch, start, *dryIn, ch, dryIn == &dryBuffer ? 0 : start, n, dry);
            }
        }

        done += n;
    }
}

int ExternalPlugin::getNumOutputChannelsGivenInputs (int numInputs)
{
    if (pluginInstance != nullptr)
        return std::max (1, pluginInstance->getMainBusNumOutputChannels());

    return desc.isInstrument ? 2 : numInputs;
}

void ExternalPlugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    if (pluginInstance == nullptr)
    {
        Plugin::getChannelNames (desc.isInstrument ? nullptr : ins, outs);
        return;
    }

    auto addNames = [] (juce::StringArray* names, juce::AudioProcessor& proc, bool isInput)
    {
        if (names == nullptr)
            return;

        for (int b = 0; b < proc.getBusCount (isInput); ++b)
            if (auto* bus = proc.getBus (isInput, b))
                if (bus->isEnabled())
                {
                    auto set = bus->getCurrentLayout();

                    for (int ch = 0; ch < set.size(); ++ch)
                        names->add (juce::AudioChannelSet::getChannelTypeName (set.getTypeOfChannel (ch)));
                }
    };

    addNames (ins, *pluginInstance, true);
    addNames (outs, *pluginInstance, false);
}

bool ExternalPlugin::takesAudioInput()
{
    return pluginInstance != nullptr ? pluginInstance->getTotalNumInputChannels() > 0 : ! desc.isInstrument;
}

bool ExternalPlugin::takesMidiInput()
{
    return pluginInstance != nullptr ? pluginInstance->acceptsMidi() : desc.isInstrument;
}

bool ExternalPlugin::isSynth()
{
    return desc.isInstrument;
}

double ExternalPlugin::getLatencySeconds()
{
    return pluginInstance != nullptr ? pluginInstance->getLatencySamples() / getSampleRate() : 0.0;
}

double ExternalPlugin::getTailLength() const
{
    return pluginInstance != nullptr ? pluginInstance->getTailLengthSeconds() : 0.0;
}

bool ExternalPlugin::canSidechain()
{
    if (pluginInstance == nullptr)
        return false;

    return pluginInstance->getBusCount (true) > 1 || Plugin::canSidechain();
}

//==============================================================================
void ExternalPlugin::flushPluginStateToValueTree()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A plug-in that failed to load keeps the state it was saved with.
    if (pluginInstance == nullptr)
        return;

    // The instance's own bypass follows our switch only once it has played a
    // block switched off; saved before that (a project opened or imported with
    // the plug-in off, and saved unplayed), the state would carry it on and the
    // next opening, which puts our switch into it, save another state.
    if (auto* ownBypass = pluginInstance->getBypassParameter())
        if ((ownBypass->getValue() >= 0.5f) == isEnabled())
            ownBypass->setValue (isEnabled() ? 0.0f : 1.0f);

    juce::MemoryBlock mb;
    pluginInstance->getStateInformation (mb);
    setIfDifferent (state, IDs::state, mb.getSize() > 0 ? mb.toBase64Encoding() : juce::String());
    markFlushed();
}

void ExternalPlugin::restorePluginStateFromValueTree (const juce::ValueTree& v)
{
    if (v.hasProperty (IDs::state))
        setIfDifferent (state, IDs::state, v[IDs::state]);

    for (auto& id : { IDs::wetGain, IDs::dryGain })
        if (v.hasProperty (id))
            setIfDifferent (state, id, v[id], getUndoManager());

    restoreInstanceState();

    // The instance tells its parameters; keep ours in step even if it does not.
    for (auto* p : automatableParams)
        if (auto* hp = dynamic_cast<HostedParameter*> (p))
            if (hp->param != nullptr)
                hp->setParameter (hp->param->getValue(), juce::sendNotification);
}

void ExternalPlugin::setProcessingEnabled (bool b)
{
    if (b == isProcessingEnabled())
        return;

    if (! b)
        flushPluginStateToValueTree();

    Plugin::setProcessingEnabled (b);

    if (b)
        createInstance();
    else
        releaseInstance();

    host.restartPlayback();
}

void ExternalPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    markStateChanged();

    if (onMessageThread())
    {
        changed();
        return;
    }

    // A hosted plug-in may report from its audio thread.
    postToMessageThread (MessageThreadWork::changed);
}

void ExternalPlugin::doMessageThreadWork (MessageThreadWork work)
{
    if (work == MessageThreadWork::createInstance)
    {
        initialisingAsync = false;
        createInstance();
        host.restartPlayback();
    }
    else if (work == MessageThreadWork::reset)
    {
        reset();
    }
    else
    {
        changed();
    }
}

void ExternalPlugin::postToMessageThread (MessageThreadWork work)
{
    // Any thread, the audio thread too. The call holds a reference until it runs,
    // and does nothing for a plug-in that only it still holds (one its Edit has let
    // go); an Edit that goes drops the calls for its plug-ins unrun.
    MessageThreadCalls::Call call;
    call.run = [] (void* target, std::int64_t w)
    {
        auto* p = static_cast<ExternalPlugin*> (target);

        if (p->getReferenceCount() > 1)
            p->doMessageThreadWork ((MessageThreadWork) w);

        p->decReferenceCount();
    };
    call.drop = [] (void* target, std::int64_t) { static_cast<ExternalPlugin*> (target)->decReferenceCount(); };
    call.target = this;
    call.value = (std::int64_t) work;
    call.owner = static_cast<const PluginHost*> (&host);

    incReferenceCount();

    if (! host.getMessageThreadCalls().post (call))
        decReferenceCountWithoutDeleting();   // full: the caller still holds the plug-in
}

} // namespace engine
