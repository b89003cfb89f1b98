/*
 * Takes a region from capture through a restore job to playback, with a few atomics carrying the
 * control between threads. renderBlock fills the store and raises restoreRequested when a take
 * ends; the capture and process buttons raise the same flag, and runWorkerPass picks it up, runs
 * the job and saves the files. A loaded state travels through takeFromState and stateLoaded to
 * loadKeptAudio, which waits until prepareProcessing has set the rate. Arming and clearing raise
 * cancelRequested before they drop anything, and a running job checks that flag before it hands
 * its result over.
 */
#include "plugins/meldrin/MeldrinProcessor.h"

#include "plugins/common/StateChunk.h"
#include "plugins/meldrin/KeptFiles.h"
#include "plugins/meldrin/MeldrinParameters.h"
#include "plugins/meldrin/dsp/Resample.h"
#include "plugins/meldrin/editor/MeldrinEditor.h"

#include <limits>
#include <utility>


namespace
{
using namespace tolva::engineclient;

const tolva::EngineClientWorker::JobSettings restoreJobSettings { 20000, 3000, 20000, 2000, 250 };
constexpr int passWaitMs = 500, capturePassWaitMs = 100, passesBetweenPolls = 4;

// Turns decibels into a linear factor: 0 dB gives 1, -24 dB about 0.063 and 12 dB about 3.98. At
// -100 dB or below the result is exactly 0, not merely a very small number.
float outputGainOf (float decibels) { return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f); }
} // namespace

MeldrinProcessor::MeldrinProcessor() : MeldrinProcessor (Options {}) {}

MeldrinProcessor::MeldrinProcessor (Options o)
    : tolva::KitProcessor ("Meldrin", stereoBuses(), "MELDRIN", stateVersion, meldrin::createParameterLayout()),
      tolva::EngineClientWorker ("Meldrin engine link", o),
      keptFolder (o.keptFolder),
      session (meldrin::keptfiles::newSessionName())
{
    // It reads no dry of its own: the kit keeps one only for the bypass.
    getDryPath().keepOnlyForBypass (true);
    using namespace meldrin;
    // The tree owns these atomics and keeps them for its lifetime, so the pointers are looked up
    // once here and the audio thread reads them without a search by name.
    characterValue = parameters.getRawParameterValue (ids::character);
    qualityValue = parameters.getRawParameterValue (ids::quality);
    denoiseValue = parameters.getRawParameterValue (ids::denoise);
    modeValue = parameters.getRawParameterValue (ids::mode);
    mixValue = parameters.getRawParameterValue (ids::mix);
    outputValue = parameters.getRawParameterValue (ids::output);
    compareValue = parameters.getRawParameterValue (ids::compare);
    bypassValue = parameters.getRawParameterValue (ids::bypass);
    // The worker starts last because its passes read the parameter pointers set above.
    startWorker();
}

MeldrinProcessor::~MeldrinProcessor()
{
    // The flag is raised before the worker is stopped, so a job being followed sees it in
    // jobShouldStop. The worker has to be stopped here, while the members that its passes use
    // still exist.
    cancelRequested = true;
    stopWorker();
}

juce::AudioProcessorEditor* MeldrinProcessor::createEditor()
{
    engineWanted = true;
    return new MeldrinEditor (*this);
}

tolva::KitProcessor::Latency MeldrinProcessor::prepareProcessing (double sampleRate, int maximumBlockSize)
{
    if (sampleRate <= 0.0)
        sampleRate = 48000.0;
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    // Differences of up to 1 Hz count as the same rate. Anything larger, 44100 to 48000 for
    // example, makes the captured frames and the region's start wrong for the new timeline, so the
    // region is dropped.
    const bool rateChanged = std::abs (sampleRate - currentRate.load()) > 1.0;
    currentRate = sampleRate;
    if (rateChanged && capturedSamples.load() > 0)
    {
        // clearRegion empties the status text, so the message has to be set after it.
        clearRegion();
        setStatus ("Sample rate changed - capture again.");
    }

    // The limit follows the rate just stored: 300 seconds at 48000 Hz are 14,400,000 frames.
    store.setLimit (regionFrameLimit());
    // At 48000 Hz the mix and output ramps last 1440 frames (30 ms) and the wet ramp 240 (5 ms).
    // Mix and output start at their parameters' present values and the wet ramp at its own last
    // target, so preparing causes no glide.
    mixGain.prepare ((int) std::floor (sampleRate * 0.03), mixValue->load() / 100.0f);
    outputGain.prepare ((int) std::floor (sampleRate * 0.03), outputGainOf (outputValue->load()));
    wetGain.prepare ((int) std::floor (sampleRate * 0.005), wetGain.target);

    juce::ignoreUnused (maximumBlockSize);

    // Kept files are read at the host's rate: a state loaded before the first
    // prepare waits for it.
    if (! prepared.exchange (true) && loadKeptRequested.load())
        wakeWorker();
    return {};
}

void MeldrinProcessor::renderBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    engineWanted = true;
    // Taken once, ahead of the early return, and used for the whole block, so a restoration handed
    // over meanwhile is first heard in the next block.
    const auto* restoredBuffer = restoredAudio.takeNewest();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    const int frames = buffer.getNumSamples();
    if (channels <= 0 || frames <= 0)
        return;
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    const auto host = readHost (getPlayHead(), getPieceStart());
    const bool playing = host.playing;
    const juce::int64 position = host.position;
    // A take can't run past the frames the worker has made ready, nor past the region's limit,
    // whichever is smaller.
    const int room = juce::jmin (store.getReadyFrames(), regionFrameLimit());
    // followTake is given the capture's states and writes through the lambda. A mono input is
    // stored in both channels, since the restore job sends two.
    if (followTake ({ armed, capturing, captured }, host, frames, room, 1, currentRate.load(),
                    [&] (int start, int n) { store.write (start, left, right != nullptr ? right : left, n); }))
        restoreRequested = true; // the worker sees it within 100 ms
    // Read after followTake, so a capture that began in this very block already counts as
    // capturing below and keeps the restored audio out.
    const int state = captureState.load();

    mixGain.setTarget (mixValue->load() * 0.01f);
    outputGain.setTarget (outputGainOf (outputValue->load()));
    const juce::int64 start = regionStartSample.load();
    const int length = regionLength.load();
    const bool available = hasRestored.load() && state != capturing;
    // Tests whether the block and the region share at least one frame. With a region of 500 frames
    // at 1000, a block of 512 at 1400 overlaps (1400 < 1500 and 1000 < 1912), while one at 1500
    // does not.
    if (playing && available && position < start + length && start < position + frames)
    {
        playingRestored = true;
        wetGain.setTarget (compareValue->load() > 0.5f ? 0.0f : 1.0f);
    }
    else
    {
        playingRestored = false;
        wetGain.setTarget (0.0f);
    }

    // regionLength and the buffer reach this thread separately and can disagree for a moment. A
    // buffer shorter than the region is not read at all, which keeps the index k below inside it.
    const bool restoredFits = restoredBuffer != nullptr && restoredBuffer->getNumSamples() >= length && restoredBuffer->getNumChannels() >= 2;
    const float* restoredLeft = restoredFits ? restoredBuffer->getReadPointer (0) : nullptr;
    const float* restoredRight = restoredFits ? restoredBuffer->getReadPointer (1) : nullptr;
    if (wetGain.remaining == 0 && wetGain.current <= 0.0f && outputGain.remaining == 0)
    {
        // Nothing restored is heard and the output gain holds: the input at
        // that gain, the loop below's arithmetic without its per-sample ramps.
        // The mix ramp, unheard, moves on by the block.
        for (int i = 0; i < frames && mixGain.remaining > 0; ++i)
            mixGain.next();
        const float g = outputGain.current;
        // At exactly 1 the input is left untouched, so the default output setting costs no
        // multiplication.
        if (g != 1.0f)
        {
            juce::FloatVectorOperations::multiply (left, g, frames);
            if (right != nullptr)
                juce::FloatVectorOperations::multiply (right, g, frames);
        }
        return;
    }

    // The 5 ms fade is at least one frame long, so the division below never meets a zero.
    const int fadeFrames = juce::jmax ((int) (currentRate.load() * 0.005), 1);
    for (int i = 0; i < frames; ++i)
    {
        const float w = wetGain.next(), v = mixGain.next(), g = outputGain.next();
        float l0 = left[i];
        float r0 = right != nullptr ? right[i] : l0;
        if (w > 0.0f && restoredFits)
        {
            // k is the frame's place in the region, taken from the host's position and not from a
            // running counter, so a jump or loop on the timeline stays aligned.
            const juce::int64 k = position + i - start;
            if (k >= 0 && k < length)
            {
                // The fade follows the distance to the nearer edge of the region. With 240 fade
                // frames, k = 0 gives 0, k = 120 gives 0.5 and k = 240 gives 1; the last frame, k
                // = length - 1, gives 0 again. This avoids a step where the restored audio meets
                // the input.
                const float fade = juce::jlimit (0.0f, 1.0f, (float) juce::jmin ((juce::int64) length - k - 1, k) / (float) fadeFrames);
                const float a = v * w * fade;
                // Moves the input towards the restored sample by the share a: 0 leaves the input,
                // 1 replaces it and 0.5 gives their average. The output gain comes afterwards and
                // so applies to both.
                l0 += (restoredLeft[k] - l0) * a;
                r0 += (restoredRight[k] - r0) * a;
            }
        }
        left[i] = l0 * g;
        if (right != nullptr)
            right[i] = r0 * g;
    }
}

// ---- Editor side -----------------------------------------------------------

juce::String MeldrinProcessor::getSession() const
{
    // The worker replaces the name after a finished job, so the string is copied under the lock.
    const juce::ScopedLock l (statusLock);
    return session;
}

juce::String MeldrinProcessor::makeSettingsKey() const
{
    // The result is compared as text, so the fixed number of decimals matters: equal settings have
    // to give equal strings. The key is also saved with the project, and a changed format would
    // make older restorations look out of date.
    return fixedDecimals (characterValue->load(), 2) + "|" + fixedDecimals (qualityValue->load(), 2) + "|"
         + fixedDecimals (denoiseValue->load() > 0.5f ? 1.0 : 0.0, 2) + "|" + fixedDecimals (modeValue->load(), 2);
}

bool MeldrinProcessor::settingsChanged() const
{
    if (! hasRestored.load())
        return false;
    // Built before the lock is taken, as it reads only atomics; the lock is needed just for
    // processedKey.
    const auto key = makeSettingsKey();
    const juce::ScopedLock l (statusLock);
    return processedKey != key;
}

int MeldrinProcessor::getRestoredCapacity() const
{
    const juce::ScopedLock l (bufferLock);
    return restoredAudio.get() != nullptr ? restoredAudio.get()->getNumSamples() : 0;
}

void MeldrinProcessor::readRegion (const std::function<void (const tolva::CaptureStore&, const juce::AudioBuffer<float>&)>& read) const
{
    // Stands in when nothing is restored, so the callback gets a valid, empty buffer. The callback
    // runs with bufferLock held and should be brief, because the worker needs the same lock to
    // hand over a result.
    static const juce::AudioBuffer<float> none;
    const juce::ScopedLock l (bufferLock);
    read (store, restoredAudio.get() != nullptr ? *restoredAudio.get() : none);
}

void MeldrinProcessor::handOverRestored (std::shared_ptr<const juce::AudioBuffer<float>> audio)
{
    // Declared outside the locked block so that this reference outlives the inner lock, and
    // freeing a long buffer doesn't lengthen it. Callers may already hold bufferLock, as JUCE's
    // CriticalSection can be entered again by the same thread.
    tolva::HandedAudio::Audio previous;
    {
        const juce::ScopedLock l (bufferLock);
        hasRestored = audio != nullptr;
        previous = restoredAudio.handOver (std::move (audio));
    }
    // The previous restoration goes when the last of its holders lets it go:
    // here, or when the mailbox frees the letter the audio thread let go.
}

void MeldrinProcessor::captureButtonClicked()
{
    const int state = captureState.load();
    if (state == armed)
    {
        int expected = armed;
        // The audio thread may have moved from armed to capturing since the state was read. The
        // exchange then fails and the click does nothing, instead of ending a take that has just
        // begun.
        captureState.compare_exchange_strong (expected, idle);
        return;
    }
    if (state == capturing)
    {
        int expected = capturing;
        // A take without any frames yet is not ended by the click. The exchange lets just one side
        // finish the take if the audio thread ends it at the same moment.
        if (capturedSamples.load() > 0 && captureState.compare_exchange_strong (expected, captured))
        {
            restoreRequested = true;
            wakeWorker();
        }
        return;
    }
    armCapture();
}

void MeldrinProcessor::processButtonClicked()
{
    if (captureState.load() == restoring)
    {
        // Only raises the flag: the state stays at restoring until the worker notices and leaves
        // the job.
        cancelRequested = true;
        return;
    }
    if (capturedSamples.load() > 0)
    {
        cancelRequested = false;
        restoreRequested = true;
        wakeWorker();
    }
}

void MeldrinProcessor::releaseBuffers()
{
    {
        const juce::ScopedLock l (bufferLock);
        store.shrinkTo (0);
    }
    handOverRestored (nullptr);
}

void MeldrinProcessor::armCapture()
{
    // The order matters here. The cancel flag comes first, so that a running job drops its result;
    // the old region is then emptied and released, and room is reserved; armed is set last,
    // because from then on the audio thread may write. At 48000 Hz the first reservation is
    // 1,440,000 frames.
    cancelRequested = true;
    hasRestored = false;
    regionLength = 0;
    capturedSamples = 0;
    releaseBuffers();
    // Room for the first seconds; the worker adds more as the take grows.
    store.setLimit (regionFrameLimit());
    store.reserve ((int) (currentRate.load() * headroomSeconds));
    captureState = armed;
    setStatus ({});
    wakeWorker();
}

// Callers with something to tell the user set their status afterwards, since this empties it. It
// also forgets processedKey, which belonged to the dropped restoration.
void MeldrinProcessor::clearRegion()
{
    cancelRequested = true;
    hasRestored = false;
    capturedSamples = 0;
    regionLength = 0;
    captureState = idle;
    {
        const juce::ScopedLock l (statusLock);
        processedKey.clear();
        statusMessage.clear();
    }
    releaseBuffers();
}

juce::File MeldrinProcessor::getKeptFolder() const
{
    // The folder is created on demand, so callers can write into it straight away.
    auto folder = keptFolder != juce::File() ? keptFolder : meldrin::keptfiles::standardFolder();
    folder.createDirectory();
    return folder;
}

// ---- State -----------------------------------------------------------------

void MeldrinProcessor::addToState (juce::ValueTree& state)
{
    state.setProperty ("session", getSession(), nullptr);
    // Saved as text; takeFromState reads it back through savedNumber and its range check.
    state.setProperty ("regionStart", juce::String (regionStartSample.load()), nullptr);
    state.setProperty ("regionLen", regionLength.load(), nullptr);
    const juce::ScopedLock l (statusLock);
    state.setProperty ("processedKey", processedKey, nullptr);
}

void MeldrinProcessor::takeFromState (juce::ValueTree& tree, int)
{
    // Numbers from outside are checked before they become positions.
    constexpr double largestPosition = 9.0e15;
    loaded.session = tree.getProperty ("session").toString();
    loaded.start = (juce::int64) tolva::savedNumber (tree.getProperty ("regionStart"), -largestPosition, largestPosition, 0.0);
    loaded.length = tolva::savedInteger (tree.getProperty ("regionLen"), 0, std::numeric_limits<int>::max(), 0);
    loaded.key = tree.getProperty ("processedKey").toString();
    // The four properties are removed once read, leaving the tree without Meldrin's additions.
    for (const char* name : { "session", "regionStart", "regionLen", "processedKey" })
        tree.removeProperty (name, nullptr);
}

void MeldrinProcessor::stateLoaded()
{
    // The session names files: a state that names anything but a session of
    // ours (a path, say) loads its parameters and nothing from the disk.
    if (loaded.session.isNotEmpty() && ! meldrin::keptfiles::isSessionName (loaded.session))
    {
        setStatus ("The saved state names no kept audio of Meldrin's - capture again.");
        return;
    }
    {
        const juce::ScopedLock l (statusLock);
        if (loaded.session.isNotEmpty())
            session = loaded.session;
        processedKey = loaded.key;
    }
    regionStartSample = loaded.start;
    // The saved length only tells whether there is a region to look for. The length used for
    // playback comes from the file itself, in loadKeptAudio.
    if (loaded.length > 0)
    {
        loadKeptRequested = true;
        wakeWorker();
    }
}

// ---- Worker ----------------------------------------------------------------

bool MeldrinProcessor::jobShouldStop() const
{
    return cancelRequested.load() || workerShouldExit();
}

void MeldrinProcessor::growCaptureStore()
{
    // Published chunk by chunk while the audio thread writes into the ones
    // before them.
    store.reserve (capturedSamples.load() + (int) (currentRate.load() * headroomSeconds));
}

void MeldrinProcessor::trimCaptureStore()
{
    // The room left ahead of a finished take goes back.
    const juce::ScopedLock l (bufferLock);
    // Checked under the lock and again after the caller's own test, because a capture may have
    // been armed in between and would lose the room reserved for it.
    const int state = captureState.load();
    if (state != armed && state != capturing)
        store.shrinkTo (capturedSamples.load());
}

void MeldrinProcessor::runWorkerPass()
{
    // prepared is tested first: the other way round, the exchange would use up the request before
    // the host's rate is known, and the kept files would never be loaded.
    if (prepared.load() && loadKeptRequested.exchange (false))
        loadKeptAudio();

    {
        const juce::ScopedLock l (bufferLock);
        restoredAudio.collect(); // what the audio thread let go
    }
    const int state = captureState.load();
    if (state == armed || state == capturing)
        growCaptureStore();
    else if (getCaptureCapacity() >= capturedSamples.load() + tolva::CaptureStore::chunkFrames)
        trimCaptureStore();

    if (restoreRequested.exchange (false))
    {
        // Arming leaves the cancel flag raised, so it is lowered here; otherwise the job for the
        // new take would stop at once.
        cancelRequested = false;
        captureState = restoring;
        jobProgress = 0.0f;
        if (runRestoreJob())
        {
            int expected = restoring;
            // Succeeds only if the state is still restoring. If the user armed or cleared
            // meanwhile, their state stands and nothing is saved.
            if (captureState.compare_exchange_strong (expected, restored))
                saveKeptAudio();
        }
        else
        {
            int expected = restoring;
            // After a failure the state falls back to what is still there: restored if an earlier
            // restoration remains, failed if only the capture does, and idle if the region is
            // gone.
            captureState.compare_exchange_strong (expected, hasRestored.load() ? restored : capturedSamples.load() > 0 ? failed : idle);
        }
    }

    pollEngineWhenDue (passesBetweenPolls);
    const int now = captureState.load();
    // The shorter wait of 100 ms while armed or capturing keeps the store growing ahead of the
    // audio thread and picks up the end of a take soon.
    waitOnWorker (now == armed || now == capturing ? capturePassWaitMs : passWaitMs);
}

bool MeldrinProcessor::runRestoreJob()
{
    const int frames = capturedSamples.load();
    if (frames <= 0)
        return false;
    if (! engineOnline.load())
    {
        setStatus (tolva::EngineLink::statusText (engineState.load()) + " - press Process again once it shows ready.");
        return false;
    }

    juce::MemoryBlock body;
    {
        const juce::ScopedLock l (bufferLock);
        // The frames are copied out under the lock, which is free again before the slow exchange
        // with the engine.
        body = store.interleaved (frames);
    }
    // Taken before the job is sent, so a control moved while it runs makes settingsChanged report
    // a difference afterwards.
    const auto key = makeSettingsKey();
    const auto query = restoreJobQuery (currentRate.load(), frames, qualityValue->load(), characterValue->load(),
                                        denoiseValue->load() > 0.5f, modeValue->load() > 0.5f);
    setStatus ("Sending to the engine...");
    const auto submitted = submitJob (query, std::move (body), restoreJobSettings);
    if (! submitted.answered)
        return false;
    if (submitted.id.isEmpty())
    {
        setStatus ("Engine error: " + textOf (submitted.reply, "error"));
        return false;
    }
    setStatus ("Restoring on " + getEngineDevice() + "...");
    if (followJob (submitted.id, restoreJobSettings, [this] { return jobShouldStop(); }) != JobEnd::done)
        return false;

    // Exactly the region's length: the restored audio holds nothing beyond it.
    juce::AudioBuffer<float> result;
    if (! fetchJobResult (submitted.id, 2, frames, restoreJobSettings, result))
        return false;
    bool stillWanted = false;
    {
        // A capture armed, a region cleared or a cancel while the result came
        // in: the result belongs to a region that is gone (armCapture and
        // clearRegion set the cancel flag before they take this lock).
        auto audio = std::make_shared<const juce::AudioBuffer<float>> (std::move (result));
        const juce::ScopedLock l (bufferLock);
        // Asked under the lock so that either order works: a cancel already raised is seen here,
        // and an arm or clear that comes later waits for the lock and then releases this result.
        stillWanted = ! jobShouldStop();
        if (stillWanted)
        {
            handOverRestored (std::move (audio));
            hasRestored = true;
        }
    }
    removeJob (submitted.id, restoreJobSettings);
    if (! stillWanted)
    {
        setStatus ("Cancelled.");
        return false;
    }
    {
        const juce::ScopedLock l (statusLock);
        processedKey = key;
        statusMessage.clear();
        // A new name for every restoration means its files don't overwrite the earlier pair, which
        // a project saved before may still name.
        session = meldrin::keptfiles::newSessionName();
    }
    return true;
}

void MeldrinProcessor::saveKeptAudio()
{
    const int frames = capturedSamples.load();
    if (frames <= 0)
        return;
    const auto folder = getKeptFolder();
    const auto name = getSession();
    const double rate = currentRate.load();
    meldrin::keptfiles::writeWav (meldrin::keptfiles::originalFile (folder, name), rate, frames,
                                  [this] (int start, int n, juce::AudioBuffer<float>& block) {
                                      // The lock is held for one block's copy and not for the
                                      // whole file, so the display's readers don't wait on the
                                      // disk.
                                      const juce::ScopedLock l (bufferLock);
                                      store.copyTo (block, start, n);
                                  });
    meldrin::keptfiles::writeWav (meldrin::keptfiles::restoredFile (folder, name), rate, frames,
                                  [this] (int start, int n, juce::AudioBuffer<float>& block) {
                                      const juce::ScopedLock l (bufferLock);
                                      const auto* audio = restoredAudio.get();
                                      const int length = audio != nullptr ? audio->getNumSamples() : 0;
                                      for (int c = 0; c < 2; ++c)
                                          for (int i = 0; i < n; ++i)
                                              block.setSample (c, i, start + i < length ? audio->getSample (c, start + i) : 0.0f);
                                  });
}

void MeldrinProcessor::loadKeptAudio()
{
    using namespace meldrin::keptfiles;
    const auto name = getSession();
    if (! isSessionName (name))
        return;
    const auto folder = getKeptFolder();
    auto original = readWav (originalFile (folder, name), regionSeconds);
    if (! original.has_value())
    {
        // The region the state names is gone: nothing of an earlier region may
        // stay, it would play at the loaded state's position.
        clearRegion();
        setStatus ("The kept audio of this region is missing - capture again.");
        return;
    }
    auto restoredFile = readWav (meldrin::keptfiles::restoredFile (folder, name), regionSeconds);

    // Kept files are played at the host's rate: files of another rate are
    // converted, and the region's start moves with them.
    const double rate = currentRate.load();
    // Kept aside because bringToRate overwrites sampleRate, and the region's start is scaled by
    // the file's own rate.
    const double fileRate = original->sampleRate;
    juce::String note;
    const auto bringToRate = [rate, &note] (Audio& audio) {
        if (std::abs (audio.sampleRate - rate) <= 1.0)
            return true;
        auto converted = meldrin::resampled (audio.samples, audio.sampleRate, rate);
        if (! converted.has_value())
            return false;
        audio.samples = std::move (*converted);
        audio.sampleRate = rate;
        return true;
    };
    if (! bringToRate (*original))
    {
        clearRegion();
        setStatus ("The kept audio can't be played at " + juce::String (rate, 0) + " Hz - capture again.");
        return;
    }
    // Losing only the restored version is not fatal: the original still loads as a captured region
    // and can be processed again.
    if (restoredFile.has_value() && ! bringToRate (*restoredFile))
        restoredFile.reset();
    if (std::abs (fileRate - rate) > 1.0)
    {
        // The start is a frame count, so it scales with the rate to stay at the same time: 441000
        // at 44100 Hz is 10 seconds in and becomes 480000 at 48000 Hz.
        regionStartSample = (juce::int64) std::llround ((double) regionStartSample.load() * rate / fileRate);
        note = "Kept audio converted from " + juce::String (fileRate, 0) + " Hz.";
    }

    const int m = juce::jmin (original->samples.getNumSamples(), regionFrameLimit());
    // A restoration shorter than the original is left out, as renderBlock would refuse a buffer
    // that doesn't cover the region.
    const bool withRestored = restoredFile.has_value() && restoredFile->samples.getNumSamples() >= m;
    std::shared_ptr<const juce::AudioBuffer<float>> loadedRestored;
    if (withRestored)
    {
        auto audio = std::move (restoredFile->samples);
        // Keeps the content and cuts it to m frames, the same length as the region.
        audio.setSize (2, m, true, false, false);
        loadedRestored = std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
    }
    {
        const juce::ScopedLock l (bufferLock);
        store.shrinkTo (0);
        store.reserve (m);
        const auto& samples = original->samples;
        store.write (0, samples.getReadPointer (0), samples.getReadPointer (samples.getNumChannels() > 1 ? 1 : 0),
                     juce::jmin (m, samples.getNumSamples()));
        handOverRestored (std::move (loadedRestored));
        hasRestored = withRestored;
    }
    // The counts and the state follow once the audio is in place. A restoration makes the state
    // restored; without one it is captured, ready for processing.
    capturedSamples = m;
    regionLength = m;
    captureState = withRestored ? restored : captured;
    // An empty note clears whatever message stood there before.
    setStatus (note);
}

// JUCE's plug-in wrappers call this to create an instance and take ownership of it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MeldrinProcessor();
}
