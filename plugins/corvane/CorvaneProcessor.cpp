#include "plugins/corvane/CorvaneProcessor.h"

#include "plugins/common/SafeWav.h"
#include "plugins/common/StateChunk.h"
#include "plugins/corvane/CorvaneParameters.h"
#include "plugins/corvane/RoomFiles.h"
#include "plugins/corvane/editor/CorvaneEditor.h"

namespace
{
using namespace tolva::engineclient;

// A room job is stopped only when the plug-in goes: it is left to the service.
const tolva::EngineClientWorker::JobSettings roomJobSettings { 20000, 2000, 20000, 1000, 100, 600, false };
constexpr int rebuildQuietMs = 60, passWaitMs = 100, passesBetweenPolls = 20;
constexpr int captureSeconds = 60;

const char* const lowConfidenceHint = "Only a few word endings to measure - a longer or more reverberant line gives a surer result.";

float outputGainOf (float decibels) { return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f); }
} // namespace

CorvaneProcessor::CorvaneProcessor() : CorvaneProcessor (Options {}) {}

CorvaneProcessor::CorvaneProcessor (Options o)
    : tolva::KitProcessor ("Corvane", stereoBuses(), "CORVANE", stateVersion, corvane::createParameterLayout()),
      tolva::EngineClientWorker ("Corvane engine link", o),
      roomsFolder (o.roomsFolder)
{
    // It reads no dry of its own: the kit keeps one only for the bypass.
    getDryPath().keepOnlyForBypass (true);
    applyValue = parameters.getRawParameterValue (corvane::ids::apply);
    mixValue = parameters.getRawParameterValue (corvane::ids::mix);
    outputValue = parameters.getRawParameterValue (corvane::ids::output);
    bypassValue = parameters.getRawParameterValue (corvane::ids::bypass);

    captureBuffer.setSize (2, (int) (48000.0 * captureSeconds));
    captureBuffer.clear();
    work.setSize (2, blockSize);
    startWorker();
}

CorvaneProcessor::~CorvaneProcessor()
{
    cancelRequested = true;
    stopWorker();
}

juce::AudioProcessorEditor* CorvaneProcessor::createEditor()
{
    engineWanted = true;
    return new CorvaneEditor (*this);
}

tolva::KitProcessor::Latency CorvaneProcessor::prepareProcessing (double sampleRate, int maximumBlockSize)
{
    if (sampleRate <= 0.0)
        sampleRate = 48000.0;
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    const bool rateChanged = std::abs (sampleRate - currentRate.load()) > 1.0;
    currentRate = sampleRate;
    blockSize = maximumBlockSize;
    {
        const std::lock_guard<std::mutex> l (convolutionLock);
        convolutionSpec = { sampleRate, (juce::uint32) maximumBlockSize, 2 };
    }

    // The response for these settings is built here, before the first block,
    // when the worker has not built it for this rate: then the room sounds from
    // the first sample, the same for every run and block size, instead of
    // fading in whenever the worker and the convolution's own loader get to it.
    if (rateChanged || ! impulseLoaded.load() || rebuildRequested.load() || impulseSettingsChange.isRaised())
    {
        rebuildRequested = false;
        impulseSettingsChange.take();
        synthesiseImpulse (true);
    }
    takePendingResponse (true);
    {
        // After the response went in, so the room sounds from the first block.
        const std::lock_guard<std::mutex> l (convolutionLock);
        if (convolution != nullptr)
            convolution->prepare (convolutionSpec);
    }
    work.setSize (2, maximumBlockSize, false, false, true);

    mixGain.setRampLength ((int) std::floor (0.03 * sampleRate));
    outputGain.setRampLength ((int) std::floor (0.03 * sampleRate));
    applyGain.setRampLength ((int) std::floor (0.05 * sampleRate));
    mixGain.reset (mixValue->load() / 100.0f);
    outputGain.reset (outputGainOf (outputValue->load()));
    applyGain.reset (applyValue->load() > 0.5f && impulseLoaded.load() ? 1.0f : 0.0f);

    // A take the engine is measuring keeps its buffer: the worker may be
    // copying it. The new size follows at the first prepare after the job.
    const int frames = (int) (sampleRate * captureSeconds);
    if (captureState.load() != Measuring && (captureBuffer.getNumSamples() != frames || captureBuffer.getNumChannels() != 2))
    {
        const juce::ScopedLock l (captureLock);
        // A take under way cannot go on into a buffer of another size.
        int s = captureState.load();
        if (s == CapturingRoom)
            captureState.compare_exchange_strong (s, ArmedRoom);
        else if (s == CapturingAdr)
            captureState.compare_exchange_strong (s, ArmedAdr);
        capturedSamples = 0;
        captureBuffer.setSize (2, frames);
        captureBuffer.clear();
    }

    return {};
}

void CorvaneProcessor::renderBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    engineWanted = true;
    takePendingResponse (false);
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    const int frames = buffer.getNumSamples();
    if (channels <= 0 || frames <= 0)
        return;

    // Capture: a production line to measure the room of, or an ADR line to
    // measure the spectrum of; a take shorter than a second is not kept.
    const auto host = readHost (getPlayHead(), getPieceStart());
    const int takeState = captureState.load();
    const bool adrTake = takeState == ArmedAdr || takeState == CapturingAdr;
    const Steps steps = adrTake ? Steps { ArmedAdr, CapturingAdr, Measuring } : Steps { ArmedRoom, CapturingRoom, Measuring };
    if (followTake (steps, host, frames, captureBuffer.getNumSamples(), (int) captureRate.load() + 1, currentRate.load(),
                    [&] (int start, int n) {
                        captureBuffer.copyFrom (0, start, buffer, 0, 0, n);
                        captureBuffer.copyFrom (1, start, buffer, channels > 1 ? 1 : 0, 0, n);
                    }))
        captureJobRequested = true;
    const int state = captureState.load();

    // Targets.
    if (state == ArmedRoom || state == CapturingRoom)
        applyGain.reset (0.0f);
    else
        applyGain.setTarget (applyValue->load() > 0.5f && impulseLoaded.load() && convolutionRunsHandedResponse() ? 1.0f : 0.0f);
    mixGain.setTarget (mixValue->load() * 0.01f);
    outputGain.setTarget (outputGainOf (outputValue->load()));

    // Untouched while the room is off, unless a response handed over waits to
    // be installed: the convolution takes a new response only as it runs, so
    // it runs (unheard) until the room it was given can fade in.
    if (! applyGain.isSmoothing() && applyGain.getCurrentValue() == 0.0f
        && ! outputGain.isSmoothing() && std::abs (outputGain.getCurrentValue() - 1.0f) <= 1.0e-6f
        && convolutionRunsHandedResponse())
        return;

    if (handedLength == 1 && ! applyGain.isSmoothing() && ! mixGain.isSmoothing() && ! outputGain.isSmoothing())
    {
        // No room: the direct sound alone, and every gain steady. The same
        // arithmetic as below, in place, without the copy and sample by
        // sample access the convolution's path needs.
        const float s = singleSample, a = applyGain.getCurrentValue(), m = mixGain.getCurrentValue(),
                    g = outputGain.getCurrentValue();
        for (int k = 0; k < channels; ++k)
        {
            float* d = buffer.getWritePointer (k);
            for (int i = 0; i < frames; ++i)
                d[i] = (d[i] + (d[i] * s - d[i]) * m * a) * g;
        }
        return;
    }

    work.copyFrom (0, 0, buffer, 0, 0, frames);
    work.copyFrom (1, 0, buffer, juce::jmin (1, channels - 1), 0, frames);
    juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), 2, (size_t) frames);
    auto* room = liveConvolution.load (std::memory_order_acquire);
    if (handedLength <= 1 || room == nullptr)
        block.multiplyBy (singleSample); // no room: the direct sound alone
    else
        room->process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int i = 0; i < frames; ++i)
    {
        const float a = applyGain.getNextValue(), m = mixGain.getNextValue(), g = outputGain.getNextValue();
        for (int k = 0; k < channels; ++k)
        {
            const float dry = buffer.getSample (k, i);
            buffer.setSample (k, i, (dry + (work.getSample (k, i) - dry) * m * a) * g);
        }
    }
}

void CorvaneProcessor::takePendingResponse (bool mayWait)
{
    const auto load = [this] {
        if (! hasPendingResponse)
            return;
        hasPendingResponse = false;
        handedLength = pendingResponse.getNumSamples();
        singleSample = handedLength == 1 ? pendingResponse.getSample (0, 0) : 1.0f;
        // Moved into the convolution's own queue: nothing is freed here. A
        // one-sample response needs no convolution, so none may exist yet;
        // a longer one was handed over only once one did.
        if (auto* c = liveConvolution.load (std::memory_order_acquire))
            c->loadImpulseResponse (std::move (pendingResponse), pendingResponseRate, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    };
    if (mayWait)
    {
        const juce::SpinLock::ScopedLockType l (responseLock);
        load();
    }
    else
    {
        const juce::SpinLock::ScopedTryLockType l (responseLock);
        if (l.isLocked())
            load();
    }
}

bool CorvaneProcessor::convolutionRunsHandedResponse() const noexcept
{
    if (handedLength == 1)
        return true;
    const auto* c = liveConvolution.load (std::memory_order_acquire);
    return c != nullptr && c->getCurrentIRSize() == handedLength;
}

void CorvaneProcessor::ensureConvolution()
{
    const std::lock_guard<std::mutex> l (convolutionLock);
    if (convolution != nullptr)
        return;
    convolution = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { 512 });
    if (convolutionSpec.sampleRate > 0.0)
        convolution->prepare (convolutionSpec);
    liveConvolution.store (convolution.get(), std::memory_order_release);
}

bool CorvaneProcessor::isResponseWaitingForAudio() const
{
    const juce::SpinLock::ScopedLockType l (responseLock);
    return hasPendingResponse;
}

// ---- Editor side -----------------------------------------------------------

corvane::RoomProfile CorvaneProcessor::getProfile() const
{
    const juce::ScopedLock l (profileLock);
    return profile;
}

void CorvaneProcessor::setProfile (const corvane::RoomProfile& p)
{
    {
        const juce::ScopedLock l (profileLock);
        profile = p;
    }
    rebuildRequested = true;
    wakeWorker();
}

void CorvaneProcessor::captureButtonClicked (bool productionLine)
{
    int state = captureState.load();
    if (state == Idle)
    {
        capturedSamples = 0;
        captureIsAdr = ! productionLine;
        setStatus ({});
        captureState.compare_exchange_strong (state, productionLine ? ArmedRoom : ArmedAdr);
        return;
    }
    if (state == Measuring)
        return;
    const bool capturing = state == CapturingRoom || state == CapturingAdr;
    if (capturing && capturedSamples.load() > (int) captureRate.load())
    {
        if (captureState.compare_exchange_strong (state, Measuring))
        {
            captureJobRequested = true;
            wakeWorker();
        }
        return;
    }
    captureState.compare_exchange_strong (state, Idle);
}

CorvaneProcessor::ImpulseCopy CorvaneProcessor::getImpulse() const
{
    const juce::ScopedLock l (impulseLock);
    return impulse;
}

// ---- Room files ------------------------------------------------------------

juce::File CorvaneProcessor::getRoomsFolder() const
{
    auto folder = roomsFolder != juce::File() ? roomsFolder : corvane::roomfiles::standardFolder();
    folder.createDirectory();
    return folder;
}

juce::StringArray CorvaneProcessor::listRooms() const
{
    return corvane::roomfiles::list (getRoomsFolder());
}

bool CorvaneProcessor::loadRoom (const juce::String& name)
{
    // Only a file directly in the rooms folder: a name is never a path.
    const auto folder = getRoomsFolder();
    if (name.isEmpty() || folder.getChildFile (name + ".json").getParentDirectory() != folder)
        return false;
    const auto object = corvane::roomfiles::read (folder, name);
    if (! object.has_value())
        return false;
    auto loaded = corvane::RoomProfile::fromVar (*object);
    loaded.name = name;
    {
        const juce::ScopedLock l (profileLock);
        loaded.hasAdr = profile.hasAdr;
        loaded.adr_ltas_db = profile.adr_ltas_db;
        profile = loaded;
    }
    rebuildRequested = true;
    wakeWorker();
    if (auto* apply = parameters.getParameter (corvane::ids::apply))
        apply->setValueNotifyingHost (1.0f);
    return true;
}

bool CorvaneProcessor::saveRoom (const juce::String& name)
{
    const auto fileName = corvane::roomfiles::fileNameFor (name);
    if (fileName.isEmpty())
        return false;
    auto copy = getProfile();
    if (! copy.hasRoom)
        return false;

    const auto oldName = copy.name;
    copy.name = fileName;
    auto record = copy;
    record.hasAdr = false;
    record.adr_ltas_db.fill (corvane::RoomProfile::notMeasured);

    const auto folder = getRoomsFolder();
    const auto target = folder.getChildFile (fileName + ".json");
    if (! corvane::roomfiles::writeSafely (target, corvane::RoomProfile::toJsonFile (record)))
        return false; // the room keeps its old name, as its file does
    {
        const juce::ScopedLock l (profileLock);
        profile.name = fileName;
    }

    // An automatic name's file goes when the room is renamed, unless the old
    // name is the new file under another spelling (a file system that ignores
    // letter case): deleting it would delete the room just written.
    if (oldName.isNotEmpty() && oldName != fileName && oldName.startsWith ("Room "))
    {
        const auto old = folder.getChildFile (oldName + ".json");
        if (! corvane::roomfiles::isSameFile (old, target))
            old.deleteFile();
    }
    return true;
}

bool CorvaneProcessor::exportImpulseWav (const juce::File& file)
{
    const auto copy = getImpulse();
    if (copy.samples.empty() || ! impulseLoaded.load())
        return false;
    float peak = 1.0e-9f;
    for (float v : copy.samples)
        peak = juce::jmax (peak, std::abs (v));

    juce::AudioBuffer<float> scaled (1, (int) copy.samples.size());
    for (int i = 0; i < scaled.getNumSamples(); ++i)
        scaled.setSample (0, i, copy.samples[(std::size_t) i] * 0.89f / peak);
    return tolva::writeWavSafely (file, copy.sampleRate, 24, scaled);
}

// ---- State -----------------------------------------------------------------

void CorvaneProcessor::addToState (juce::ValueTree& state)
{
    state.setProperty ("profile", corvane::RoomProfile::toJsonLine (getProfile()), nullptr);
}

void CorvaneProcessor::takeFromState (juce::ValueTree& state, int)
{
    loadedProfile = state.getProperty ("profile").toString();
    state.removeProperty ("profile", nullptr);
}

void CorvaneProcessor::stateLoaded()
{
    if (loadedProfile.isNotEmpty())
    {
        const auto utf8 = loadedProfile.toStdString();
        const auto object = parseJsonText (utf8.data(), utf8.size());
        if (isJsonObject (object))
            setProfile (corvane::RoomProfile::fromVar (object));
    }
    loadedProfile = {};
    rebuildRequested = true;
    wakeWorker();
}

// ---- Worker ----------------------------------------------------------------

bool CorvaneProcessor::workerShouldStop() const
{
    return cancelRequested.load() || workerShouldExit();
}

void CorvaneProcessor::runWorkerPass()
{
    if (captureJobRequested.exchange (false))
    {
        cancelRequested = false;
        runRoomJob (captureIsAdr.load());
        int state = Measuring;
        captureState.compare_exchange_strong (state, Idle);
    }

    if (rebuildRequested.exchange (false) | impulseSettingsChange.take())
    {
        waitOnWorker (rebuildQuietMs);
        if (rebuildRequested.load() || impulseSettingsChange.isRaised())
            return; // still changing: the quiet time starts again
        synthesiseImpulse();
    }

    pollEngineWhenDue (passesBetweenPolls);
    waitOnWorker (passWaitMs);
}

bool CorvaneProcessor::runRoomJob (bool adrLine)
{
    int frames = capturedSamples.load();
    if (frames <= 0)
        return false;
    if (! engineOnline.load())
    {
        setStatus (tolva::EngineLink::statusText (engineState.load()) + " - capture again once it shows ready.");
        return false;
    }

    juce::MemoryBlock body;
    double rate = 48000.0;
    {
        const juce::ScopedLock l (captureLock);
        frames = juce::jmin (frames, captureBuffer.getNumSamples());
        body = interleave (captureBuffer, 2, frames);
        rate = captureRate.load();
    }

    const auto submitted = submitJob (roomJobQuery (rate, frames), std::move (body), roomJobSettings);
    if (! submitted.answered)
        return false;
    if (submitted.id.isEmpty())
    {
        setStatus ("The engine refused the analysis - update the Tolva Engine.");
        return false;
    }

    juce::var finalJob;
    const auto end = followJob (submitted.id, roomJobSettings, [this] { return workerShouldStop(); }, {}, &finalJob);
    if (end != JobEnd::done && end != JobEnd::unfinished)
        return false;
    removeJob (submitted.id, roomJobSettings);

    const auto data = finalJob["data"];
    if (! isJsonObject (data))
    {
        setStatus ("The analysis didn't finish.");
        return false;
    }
    mergeRoomResult (data, adrLine);
    rebuildRequested = true;
    return true;
}

void CorvaneProcessor::mergeRoomResult (const juce::var& data, bool adrLine)
{
    auto merged = getProfile();
    const auto ltas = floatsOf (data["ltas_db"], corvane::thirdOctaveBands);
    if (adrLine)
    {
        std::copy (ltas.begin(), ltas.end(), merged.adr_ltas_db.begin());
        merged.hasAdr = true;
        setStatus ({});
        const juce::ScopedLock l (profileLock);
        profile = merged;
        return;
    }

    const auto broadband = data["rt60_broadband"];
    const float fallback = (broadband.isInt() || broadband.isInt64() || broadband.isDouble()) ? (float) (double) broadband
                                                                                               : std::numeric_limits<float>::quiet_NaN();
    const auto bands = floatsOf (data["rt60"], corvane::octaveBands);
    // A band the engine left out takes the broadband time; when that is missing
    // too the band gets the room files' default rather than a NaN, which would
    // make the whole impulse (and so the track) NaN.
    for (int b = 0; b < corvane::octaveBands; ++b)
    {
        const float v = std::isfinite (bands[(std::size_t) b]) ? bands[(std::size_t) b] : fallback;
        merged.rt60[(std::size_t) b] = std::isfinite (v) ? v : 0.3f;
    }
    const auto numberOr = [] (const juce::var& v, float otherwise) {
        return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v) ? (float) (double) v : otherwise;
    };
    merged.drr_db = numberOr (data["drr_db"], 0.0f);
    merged.noise_db = numberOr (data["noise_db"], 0.0f);
    std::copy (ltas.begin(), ltas.end(), merged.ltas_db.begin());
    merged.confidence = textOf (data, "confidence");
    merged.seconds = numberOr (data["seconds"], 0.0f);
    merged.decays = (int) juce::jlimit (0.0f, 1.0e9f, numberOr (data["decays_found"], 0.0f));
    merged.hasRoom = true;

    const auto taken = listRooms();
    int n = 1;
    while (taken.contains ("Room " + juce::String (n)))
        ++n;
    merged.name = "Room " + juce::String (n);
    {
        const juce::ScopedLock l (profileLock);
        profile = merged;
    }
    saveRoom (merged.name);
    if (auto* apply = parameters.getParameter (corvane::ids::apply))
        apply->setValueNotifyingHost (0.0f);
    setStatus (merged.confidence == "low" ? juce::String (lowConfidenceHint) : juce::String());
}

void CorvaneProcessor::synthesiseImpulse (bool forFirstBlock)
{
    // One build at a time: the worker's, or prepareToPlay's when the first
    // block must have the room.
    const juce::ScopedLock building (buildLock);
    const auto room = getProfile();
    corvane::ImpulseSettings s;
    const auto value = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };
    s.decayFactor = value (corvane::ids::decay) / 100.0f;
    s.predelaySeconds = value (corvane::ids::predelay) / 1000.0f;
    s.directGain = corvane::ImpulseSettings::gainOf (value (corvane::ids::direct));
    s.earlyGain = corvane::ImpulseSettings::gainOf (value (corvane::ids::early));
    s.lateGain = corvane::ImpulseSettings::gainOf (value (corvane::ids::late));
    s.toneAmount = value (corvane::ids::eq) / 100.0f;
    const double rate = currentRate.load();

    // The worker's build that only repeats the one prepareToPlay just made for
    // the first block is not handed over: a second, identical response would
    // make the convolution cross-fade, at a moment of the worker's timing, to
    // an engine that has not heard the input yet.
    const auto key = corvane::RoomProfile::toJsonLine (room) + "|" + juce::String (s.decayFactor) + "|"
                     + juce::String (s.predelaySeconds) + "|" + juce::String (s.directGain) + "|" + juce::String (s.earlyGain)
                     + "|" + juce::String (s.lateGain) + "|" + juce::String (s.toneAmount) + "|" + juce::String (rate);
    const bool repeatsFirstBlocksBuild = builtForFirstBlock && impulseLoaded.load() && key == builtKey;
    builtForFirstBlock = forFirstBlock;
    builtKey = key;
    if (repeatsFirstBlocksBuild)
        return;

    auto built = corvane::synthesiseRoomImpulse (room, s, rate);
    juce::AudioBuffer<float> response (1, (int) built.samples.size());
    std::copy (built.samples.begin(), built.samples.end(), response.getWritePointer (0));
    if (response.getNumSamples() > 1)
        ensureConvolution();
    {
        // A response the audio thread has not taken yet is replaced (and freed) here.
        const juce::SpinLock::ScopedLockType l (responseLock);
        pendingResponse = std::move (response);
        pendingResponseRate = rate;
        hasPendingResponse = true;
    }
    {
        const juce::ScopedLock l (impulseLock);
        impulse.samples = std::move (built.samples);
        impulse.sampleRate = rate;
        impulse.earlyEnd = built.earlyEnd;
        impulse.toneCurve = built.toneCurve;
    }
    impulseLoaded = true;
    ++impulseVersion;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneProcessor();
}
