/*
 * Binds the sampler's voices to the plug-in's stored state and to a pool that decodes files. A
 * change of file or decoding option leads to loadSample, which queues a job; the job decodes,
 * install publishes the sound through handOver, and applyToBuffer takes it over at a following
 * block. Sounds no voice reads any longer are freed on the timer. Jobs reach the plug-in only
 * through the shared guard, under its mutex, so a job may outlast it.
 */
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"

#include <cmath>

const char* TolvaSamplerPlugin::xmlTypeName = "tolvaSampler";

namespace
{
    // The order matters: the constructor picks rows by pitchIndex and its siblings, adds them in
    // that order and fetches the parameters by the same indices.
    const std::vector<builtin::ParameterSpec>& parameterTable()
    {
        // The cutoff's skew of 0.25 puts 1268.75 Hz at the middle of the travel.
        static const std::vector<builtin::ParameterSpec> rows {
            { "pitch",     "Pitch",            -24.0f,    24.0f,  0.0f },
            { "fine",      "Fine tune",       -100.0f,   100.0f,  0.0f },
            { "cutoff",    "Filter cutoff",     20.0f, 20000.0f, 20000.0f, 0.0f, 20.0f + 19980.0f / 16.0f },
            { "resonance", "Filter resonance",   0.0f,     1.0f,  0.0f },
        };
        return rows;
    }

    float leadingNumber (const juce::String& text)   { return text.trim().getFloatValue(); }

    // Together at least 30 seconds, after which an offline render goes on without the load.
    constexpr int offlineWaitSleeps = 6000, offlineWaitSleepMs = 5;
}

juce::String TolvaSamplerPlugin::pitchText (float v)
{
    // Below 0.05 the sign is left out, so 0.04 shows as "0.0" and not "+0.0".
    return (v > 0.05f ? "+" : "") + juce::String (v, 1) + " st";
}

juce::String TolvaSamplerPlugin::fineText (float v)        { return juce::String (juce::roundToInt (v)) + " ct"; }

juce::String TolvaSamplerPlugin::cutoffText (float v)
{
    return v >= 1000.0f ? juce::String (v / 1000.0f, 1) + " kHz" : juce::String (juce::roundToInt (v)) + " Hz";
}

juce::String TolvaSamplerPlugin::resonanceText (float v)   { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; }

TolvaSamplerPlugin::TolvaSamplerPlugin (const engine::PluginCreationInfo& info)
    : StereoInstrument (info),
      pool (builtin::sampler::SampleLoaderPool::get()),
      guard (std::make_shared<Guard>())
{
    // Must be set before loadSample, since a job may use it as soon as it is queued.
    guard->plugin = this;
    voices.prepare (44100.0, 512);

    source.referTo (state, "source", getUndoManager(), {});
    addStateValue (rootNote, "rootNote", 60);
    addStateValue (playMode, "playMode", 0);
    addStateValue (filterType, "filterType", 0);
    addStateValue (maxVoices, "maxVoices", 32);
    addStateValue (midiChannel, "midiChannel", 0);
    addStateValue (startPos, "startPos", 0.0f);
    addStateValue (endPos, "endPos", 1.0f);
    addStateValue (reverse, "reverse", false);
    addStateValue (normalize, "normalize", false);
    addStateValue (declick, "declick", true);
    addStateValue (cutItself, "cutItself", false);
    addStateValue (envOn, "envOn", false);
    addStateValue (attackMs, "attackMs", 2.0f);
    addStateValue (decayMs, "decayMs", 200.0f);
    addStateValue (sustainDb, "sustainDb", 0.0f);
    addStateValue (releaseMs, "releaseMs", 120.0f);
    addStateValue (velocityAmount, "velocityAmount", 1.0f);

    const auto& rows = parameterTable();
    parameters.add (rows[pitchIndex], pitchText, leadingNumber);
    parameters.add (rows[fineIndex], fineText, leadingNumber);
    parameters.add (rows[cutoffIndex], cutoffText, leadingNumber);
    parameters.add (rows[resonanceIndex], resonanceText, [] (const juce::String& t) { return leadingNumber (t) / 100.0f; });

    pitchParam = &parameters.getParameter (pitchIndex);
    fineParam = &parameters.getParameter (fineIndex);
    cutoffParam = &parameters.getParameter (cutoffIndex);
    resonanceParam = &parameters.getParameter (resonanceIndex);

    // Comes after the state values are bound, as it reads the source and both decoding options.
    loadSample();
    ready = true;
    startTimer (250);
}

TolvaSamplerPlugin::~TolvaSamplerPlugin()
{
    {
        // Waits for a job that is just installing; a job that takes the mutex later sees alive as
        // false and leaves without touching the plug-in. Only after this can the pending update be
        // cancelled for good, as a job could have triggered another until now.
        std::lock_guard<std::mutex> l (guard->mutex);
        guard->alive = false;
    }

    cancelPendingUpdate();
    stopTimer();
}

//==============================================================================
void TolvaSamplerPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // Only noted here; applyToBuffer passes it to the voices, so they are not changed while a
    // block is being rendered.
    requestedRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
}

void TolvaSamplerPlugin::reset()
{
    resetRequested = true;
}

builtin::sampler::SamplerSettings TolvaSamplerPlugin::snapshot() const noexcept
{
    builtin::sampler::SamplerSettings s;
    s.rootNote = rootNote.get();
    s.playMode = playMode.get();
    s.filterType = filterType.get();
    s.maxVoices = maxVoices.get();
    s.midiChannel = midiChannel.get();
    s.startPos = startPos.get();
    s.endPos = endPos.get();
    s.declick = declick.get();
    s.cutItself = cutItself.get();
    s.envOn = envOn.get();
    s.attackMs = attackMs.get();
    s.decayMs = decayMs.get();
    s.sustainDb = sustainDb.get();
    s.releaseMs = releaseMs.get();
    s.velocityAmount = velocityAmount.get();
    s.pitch = pitchParam->getCurrentValue();
    s.fine = fineParam->getCurrentValue();
    s.cutoff = cutoffParam->getCurrentValue();
    s.resonance = resonanceParam->getCurrentValue();
    s.quality = quality.load (std::memory_order_relaxed);
    s.liveInput = liveInput.load (std::memory_order_relaxed);
    return s;
}

void TolvaSamplerPlugin::applyToBuffer (const engine::PluginRenderContext& context)
{
    if (context.destBuffer == nullptr)
        return;

    // An offline render may wait: it must not render a sound that is still
    // being decoded as silence.
    if (context.isRendering)
        for (int i = 0; i < offlineWaitSleeps && pendingLoads.load() > 0; ++i)
            juce::Thread::sleep (offlineWaitSleepMs);

    // Rate and reset come before the hand-over: both stop the voices, so update finds replaced
    // sounds unread and can retire them in the same block. The hand-over comes before process so
    // that this block's notes already play the new sound.
    if (const auto rate = requestedRate.load(); rate > 0.0)
        voices.setSampleRate (rate);

    if (resetRequested.exchange (false))
        voices.reset();

    handOver.update (voices);

    const int n = context.getNumSamples();
    voices.process (*context.destBuffer, context.bufferStartSample, n, context.bufferForMidiMessages,
                    context.midiBufferOffset, snapshot());
}

juce::Array<float> TolvaSamplerPlugin::getPlayPositions() const
{
    juce::Array<float> positions;

    for (int i = 0; i < builtin::sampler::SamplerVoices::numPublishedPositions; ++i)
        if (const auto p = voices.getPlayPosition (i); p >= 0.0f)
            positions.add (p);

    return positions;
}

//==============================================================================
void TolvaSamplerPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    parameters.restore (tree, builtin::ParameterSet::Missing::takeDefault);

    for (auto* v : { &rootNote, &playMode, &filterType, &maxVoices, &midiChannel })
        restoreOrDefault (*v, tree);

    for (auto* v : { &startPos, &endPos, &attackMs, &decayMs, &sustainDb, &releaseMs, &velocityAmount })
        restoreOrDefault (*v, tree);

    for (auto* v : { &reverse, &normalize, &declick, &cutItself, &envOn })
        restoreOrDefault (*v, tree);

    source = tree.getProperty ("source", juce::String()).toString();

    // The assignments above may have asked for a reload through valueTreePropertyChanged. Clearing
    // the flag keeps handleAsyncUpdate from loading the same file a second time; it then only
    // announces the change.
    reloadRequested = false;
    loadSample();
}

void TolvaSamplerPlugin::setFile (const juce::String& path)
{
    source = path;
    reloadRequested = false;
    loadSample();
}

void TolvaSamplerPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    BuiltInPlugin::valueTreePropertyChanged (tree, id);

    if (tree == state && (id == juce::Identifier ("source") || id == reverse.getPropertyID() || id == normalize.getPropertyID()))
    {
        // Set before the trigger, so the update cannot miss it. Several changes made before the
        // update runs, such as both options at once, end in one load.
        reloadRequested = true;
        triggerAsyncUpdate();
    }
}

void TolvaSamplerPlugin::handleAsyncUpdate()
{
    if (reloadRequested.exchange (false))
        loadSample();

    if (ready)
        Selectable::changed();
}

void TolvaSamplerPlugin::timerCallback()
{
    handOver.freeRetired();
}

void TolvaSamplerPlugin::loadSample()
{
    const juce::String path = source.get();
    const builtin::sampler::DecodeOptions options { reverse.get(), normalize.get() };
    // A higher serial makes earlier jobs stop decoding. The count goes up here and not in the job,
    // so a caller that waits right afterwards already sees the load.
    const int serial = ++guard->latestSerial;
    ++pendingLoads;

    // The job holds the guard and copies of its inputs, never this, as it may run after the
    // plug-in is gone.
    pool->add ([g = guard, path, options, serial] (engine::AudioFileFormatManager& formats,
                                                   const std::function<bool()>& poolIsStopping)
    {
        // A load overtaken by a later one, or whose sampler went, stops decoding.
        auto overtaken = [&] { return poolIsStopping() || ! g->alive.load() || g->latestSerial.load() != serial; };

        builtin::sampler::DecodeResult result;

        if (path.isNotEmpty() && ! juce::File::isAbsolutePath (path))
            result.message = "The sample file \"" + path + "\" is not named by its full path.";
        else
            result = builtin::sampler::decodeSamplerSound (path.isEmpty() ? juce::File() : juce::File (path),
                                                           formats.readFormatManager, options, overtaken);

        // Held to the end of the job, so the destructor cannot get past its own lock between the
        // check of alive and the last use of plugin.
        std::lock_guard<std::mutex> l (g->mutex);

        if (! g->alive)
            return;

        auto& plugin = *g->plugin;

        // An overtaken decoding may come back with no sound, and installing that would silence the
        // sampler. With loads 4 and 5 under way, job 4 skips this but still lowers pendingLoads
        // from 2 to 1, or a waiting render would never see zero.
        if (g->latestSerial.load() == serial)
            plugin.install (result);

        // Lowered after install, so whoever reads zero finds the sound already published.
        --plugin.pendingLoads;
        plugin.triggerAsyncUpdate();
    });
}

void TolvaSamplerPlugin::install (const builtin::sampler::DecodeResult& result)
{
    {
        std::lock_guard<std::mutex> l (soundLock);
        currentSound = result.sound;
        loadMessage = result.message;
    }

    // A failed load publishes its null sound too: voices of the sample before it fade out and new
    // notes are ignored.
    handOver.publish (result.sound);
    ++soundVersion;
}

// The returned pointer keeps the sound alive even if a later load replaces it.
std::shared_ptr<const TolvaSamplerPlugin::Sound> TolvaSamplerPlugin::getSound() const
{
    std::lock_guard<std::mutex> l (soundLock);
    return currentSound;
}

TolvaSamplerPlugin::SoundInfo TolvaSamplerPlugin::getSoundInfo() const
{
    std::lock_guard<std::mutex> l (soundLock);

    if (currentSound == nullptr)
        return {};

    return { currentSound->fileSampleRate, currentSound->lengthSeconds, currentSound->fileChannels, currentSound->bitsPerSample };
}

juce::String TolvaSamplerPlugin::getLoadMessage() const
{
    std::lock_guard<std::mutex> l (soundLock);
    return loadMessage;
}

bool TolvaSamplerPlugin::waitUntilLoaded (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (pendingLoads.load() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    // True means that no load is under way, not that a sound came of it; a timeout of 0 just asks.
    return pendingLoads.load() == 0;
}
