// What Sarolin's worker thread "Sarolin engine link" does in its passes (the
// thread, the engine link and the job's steps are the engine clients' worker
// part): speech collection and clip uploads, the conversion job, kept files,
// training requests and the voices list. Everything here may block, so none of
// it runs on the audio or the message thread.

#include "plugins/sarolin/SarolinProcessor.h"
#include "plugins/common/KeptWav.h"
#include "plugins/common/SafeWav.h"

#include "plugins/sarolin/SarolinParameters.h"
#include "plugins/sarolin/dsp/KeptResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace tolva::engineclient;

const tolva::EngineClientWorker::JobSettings voiceJobSettings { 20000, 3000, 20000, 3000, 150 };
constexpr int deleteTimeoutMs = 3000, voicesTimeoutMs = 3000, clipTimeoutMs = 20000, trainTimeoutMs = 3000;
// A pass waits up to 100 ms, so 21 passes put about 2.1 s between routine reads of the voices list
// when nothing asks for one sooner.
constexpr int passWaitMs = 100, passesBetweenPolls = 21;
// At 48000 Hz these are 960000 samples for an upload, 48000 for the shortest clip worth sending
// and 28800000 for the most speech held while it can't be sent.
constexpr double uploadSeconds = 20.0, minimumClipSeconds = 1.0, clipLimitSeconds = 600.0;
const float speechThreshold = std::pow (10.0f, -2.25f); // -45 dBFS RMS

// A missing field or one of another type, such as a string, counts as 0, so a malformed reply
// can't break the reader. True reads as 1, which is how fetchVoices takes "ready".
double numberOf (const juce::var& v)
{
    return (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()) ? (double) v : 0.0;
}
} // namespace

// Keeps storage allocated ahead of the capture, because the audio thread may not allocate: with
// 480000 frames captured at 48000 Hz it reserves up to 1920000. Runs at the start of each pass and
// again through workerWaited.
void SarolinProcessor::topUpCapture()
{
    const int state = captureState.load();
    const double rate = currentRate.load();
    if (state == armed || state == capturing)
        captureBuffer.reserve (capturedSamples.load() + (int) (rate * captureHeadStartSeconds));
    else if (state != idle && captureBuffer.getReadyFrames() > capturedSamples.load() + tolva::CaptureStore::chunkFrames)
    {
        // The capture has ended: what it did not use goes back.
        const juce::ScopedLock l (bufferLock);
        // Freeing needs bufferLock because a reader may be inside these chunks. The test above
        // asks for more than one spare chunk, so a partly used last chunk doesn't bring the worker
        // back here on every pass.
        captureBuffer.shrinkTo (capturedSamples.load());
    }
    const juce::ScopedLock l (bufferLock);
    convertedAudio.collect(); // what the audio thread let go
}

// Each request flag is taken with exchange, so one raised again while it is being served is seen
// on the next pass. The prepared test comes before its exchange, which leaves a load request
// standing until the host has prepared.
void SarolinProcessor::runWorkerPass()
{
    topUpCapture();

    // Kept files are read at the rate the host prepared, not before.
    if (prepared.load() && loadKeptRequested.exchange (false))
        loadKeptAudio();

    // With Learn off this flushes, so speech left over from the last recording is sent or dropped
    // rather than waiting for a full clip.
    pumpLearn (! learnActive.load());

    if (convertRequested.exchange (false))
    {
        int state = captureState.load();
        // The exchange succeeds only if the state is still the one just read. If another thread
        // has moved it on, for example by arming a new capture, the request lapses and that state
        // stands.
        if ((state == captured || state == converted || state == failed) && captureState.compare_exchange_strong (state, converting))
        {
            // Cleared before the job starts, or a cancel left from an earlier job would stop this
            // one at once.
            cancelRequested = false;
            jobProgress = 0.0f;
            if (runVoiceJob())
            {
                // The state becomes converted, and the files are written, only if it is still
                // converting. A region cleared or armed again during the job keeps its own state.
                int expected = converting;
                if (captureState.compare_exchange_strong (expected, converted))
                    saveKeptAudio();
            }
            else
            {
                int expected = converting;
                // A failed or cancelled job falls back to what is still there: an earlier
                // converted line stays playable, an empty capture goes to idle, and a capture
                // without a converted line shows failed.
                const int next = hasConverted.load() ? converted : (capturedSamples.load() < 1 ? idle : failed);
                captureState.compare_exchange_strong (expected, next);
            }
        }
    }

    if (trainRequested.exchange (false))
    {
        const auto name = getVoice();
        // Speech still short of the 20 s upload size goes out first, so it reaches the engine
        // before the request to train.
        if (! pendingClip.empty())
            uploadClip();
        const auto reply = sendRequest ("/voices/" + percentEncode (name) + "/train?epochs=" + juce::String (trainEpochs.load()), "POST",
                                        nullptr, trainTimeoutMs);
        setStatus (reply.has_value() ? textOf (parseJsonReply (reply), "error") : juce::String ("Couldn't reach the Tolva Engine."));
        voicesRefreshRequested = true;
    }

    if (cancelTrainingRequested.exchange (false))
    {
        const auto id = getCurrentVoice().trainingId;
        // The id came from an engine reply and becomes part of a path, so it is checked first.
        // With no training listed nothing is sent, but the list is still read again.
        if (id.isNotEmpty() && isUsableJobId (id))
            sendRequest ("/jobs/" + id, "DELETE", nullptr, deleteTimeoutMs);
        voicesRefreshRequested = true;
    }

    if (clearClipsRequested.exchange (false))
    {
        // Dropped before the engine is asked to delete its clips, or a later upload would bring
        // this speech back.
        pendingClip.clear();
        pendingSeconds = 0.0;
        sendRequest ("/voices/" + percentEncode (getVoice()) + "/clips", "DELETE", nullptr, deleteTimeoutMs);
        voicesRefreshRequested = true;
    }

    pollEngineWhenDue (passesBetweenPolls - 1);
    // Read after the handlers above, which raise this flag, so the list shows their effect within
    // the same pass.
    const bool voicesWanted = voicesRefreshRequested.exchange (false);
    if (voicesWanted || firstPass || ++passesSinceVoices >= passesBetweenPolls)
    {
        // Reset even when the engine is offline, where the request is used up without a read.
        // engineStatusRead raises the flag again once the engine comes online.
        passesSinceVoices = 0;
        if (engineOnline.load())
            fetchVoices();
    }
    firstPass = false;
    waitOnWorker (passWaitMs);
}

// Blocks the worker until a reply, the timeout or the thread's exit; cancelRequested doesn't cut
// it short. An empty result means no reply. The request only points into `body`, so the caller
// must leave that vector unchanged until this returns.
std::optional<HttpReply> SarolinProcessor::sendRequest (const juce::String& path, const juce::String& method,
                                                         const std::vector<float>* body, int timeoutMs)
{
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.timeoutMs = timeoutMs;
    request.maxReplyBytes = maxJsonReplyBytes;
    request.shouldAbort = [this] { return workerShouldExit(); };
    if (body != nullptr)
    {
        // The protocol's floats are little-endian, as the machines this builds for are.
        request.body = body->data();
        request.bodySize = body->size() * sizeof (float);
        request.octetStream = true;
    }
    return tolva::engineclient::sendRequest (jobs.getEndpoint(), request);
}

void SarolinProcessor::engineStatusRead (const tolva::EngineLink::Status& status, bool wasOnline)
{
    if (! status.answered)
    {
        // voiceProblem keeps its last text here, since a missing answer says nothing new about it.
        voiceAvailable = false;
        return;
    }
    voiceAvailable = status.voiceAvailable;
    {
        const juce::ScopedLock l (statusLock);
        voiceProblem = status.voiceProblem;
    }
    // Only the change from offline to online asks for the list; while the engine stays online the
    // pass counter does.
    if (! wasOnline && status.online)
        voicesRefreshRequested = true;
}

void SarolinProcessor::fetchVoices()
{
    const auto reply = sendRequest ("/voices", "GET", nullptr, voicesTimeoutMs);
    // Without a reply the previous list stays. A reply without a "voices" array still replaces it,
    // with an empty one.
    if (! reply.has_value())
        return;
    const auto json = parseJsonReply (reply);
    std::vector<sarolin::VoiceInfo> list;
    if (const auto* entries = json["voices"].getArray())
        for (const auto& e : *entries)
        {
            sarolin::VoiceInfo v;
            v.name = textOf (e, "name");
            v.ready = numberOf (e["ready"]) != 0.0;
            v.minutes = (float) numberOf (e["minutes"]);
            v.epochs = (int) numberOf (e["epochs"]);
            v.trained = textOf (e, "trained");
            if (const auto* shots = e["snapshots"].getArray())
                for (const auto& s : *shots)
                    v.snapshots.push_back ((int) numberOf (s));
            const auto training = e["training"];
            if (isJsonObject (training))
            {
                v.trainingId = textOf (training, "id");
                v.trainingState = textOf (training, "state");
                v.trainingMessage = textOf (training, "message");
                v.trainingProgress = (float) numberOf (training["progress"]);
                v.trainingEpoch = (int) numberOf (training["epoch"]);
                v.trainingTotal = (int) numberOf (training["total"]);
            }
            list.push_back (std::move (v));
        }

    // Taken only after the request and the parsing, so readers of the list never wait for the
    // network.
    const juce::ScopedLock l (statusLock);
    voices = std::move (list);
    for (const auto& v : voices)
        if (v.name == voice && v.isTraining() && v.trainingEpoch > 0 && v.trainingId != trainingWatchId)
        {
            // Records where a training was first seen running, once per id; later reads leave it
            // alone. Waiting for an epoch above 0 keeps queueing time out. First seen at epoch 12
            // and at epoch 32 forty seconds later, it gives 20 epochs in 40 s.
            trainingWatchId = v.trainingId;
            trainingWatchEpoch = v.trainingEpoch;
            trainingWatchStart = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        }
    // Raised after the swap and inside the lock, so a changed count means the new list is in
    // place.
    ++voicesVersion;
}

void SarolinProcessor::uploadClip()
{
    juce::String name;
    {
        // The name is copied and the lock released before the upload, which may block for many
        // seconds. learnVoice wins over voice when it is set.
        const juce::ScopedLock l (statusLock);
        name = learnVoice.isNotEmpty() ? learnVoice : voice;
    }
    if (pendingClip.empty() || name.isEmpty())
        return;
    const auto path = "/voices/" + percentEncode (name) + "/clips?sr=" + wholeNumber (currentRate.load()) + "&ch=1&frames="
                      + juce::String ((juce::int64) pendingClip.size());
    const auto reply = sendRequest (path, "POST", &pendingClip, clipTimeoutMs);
    if (! reply.has_value())
    {
        // pendingClip is left whole here and on an engine error below. It is cleared only once the
        // engine has accepted it, so a later pass can send it again.
        setStatus ("Couldn't send the recording to the engine - it's kept and sent again.");
        return;
    }
    const auto error = textOf (parseJsonReply (reply), "error");
    if (error.isNotEmpty())
    {
        setStatus ("Engine: " + error);
        return;
    }
    pendingClip.clear();
    pendingSeconds = 0.0;
    voicesRefreshRequested = true;
}

// ---- Learn -----------------------------------------------------------------

void SarolinProcessor::pumpLearn (bool flush)
{
    // Drains the ring through detectSpeech, then decides what to send: a clip of 20 s or more at
    // any time, and with `flush` also one of at least 1 s. Nothing is sent while the engine is
    // offline.
    const double rate = currentRate.load();
    // A 20 ms window: 960 samples at 48000 Hz. A changed rate changes the size, and the partly
    // filled window is then discarded.
    const int w = juce::jmax ((int) (rate * 0.02), 64);
    if ((int) window.size() != w)
    {
        window.assign ((std::size_t) w, 0.0f);
        windowFill = 0;
    }

    while (learnFifo.getNumReady() > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        // The ready part may wrap past the end of the ring, hence two spans. finishedRead comes
        // after both are read, because it hands their space back to the audio thread.
        learnFifo.prepareToRead (learnFifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            detectSpeech (learnRing[(std::size_t) (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            detectSpeech (learnRing[(std::size_t) (start2 + i)]);
        learnFifo.finishedRead (size1 + size2);
    }

    pendingSeconds = (double) pendingClip.size() / rate;
    if (! learnActive.load())
        hearingSpeech = false;

    if (pendingSeconds.load() >= uploadSeconds)
    {
        if (engineOnline.load())
            uploadClip();
    }
    else if (flush && pendingSeconds.load() >= minimumClipSeconds && engineOnline.load())
        uploadClip();

    // The size is taken afresh because uploadClip may have emptied the clip. A remainder under 1 s
    // is dropped so it doesn't end up at the front of the next recording.
    if (flush && (double) pendingClip.size() / rate < minimumClipSeconds && ! pendingClip.empty())
    {
        pendingClip.clear();
        pendingSeconds = 0.0;
    }
}

void SarolinProcessor::detectSpeech (float s)
{
    const int w = (int) window.size();
    window[(std::size_t) windowFill++] = s;
    if (windowFill < w)
        return;
    // Each full window is judged once as a whole, then refilled from the start; windows don't
    // overlap.
    windowFill = 0;

    double sum = 0.0;
    for (float v : window)
        sum += (double) v * v;
    const double rms = std::sqrt (sum / w);

    bool keep = false;
    if (rms > speechThreshold)
    {
        // Fifteen more windows, 0.3 s, are kept after the last loud one, so quiet word endings
        // aren't cut off. Each loud window starts the count again.
        hangover = 15;
        hearingSpeech = true;
        keep = true;
    }
    else if (hangover > 0)
    {
        hearingSpeech = false;
        keep = true;
        --hangover;
    }
    else
        hearingSpeech = false;

    if (! keep)
    {
        silenceCount += w;
        return;
    }
    const double rate = currentRate.load();
    const auto limit = (std::size_t) (rate * clipLimitSeconds);
    // Dropped silence, whatever its length, becomes 0.25 s of zeros (12000 samples at 48000 Hz),
    // so separate phrases don't run together. A clip never begins with this gap.
    if (silenceCount > 0 && ! pendingClip.empty())
        pendingClip.insert (pendingClip.end(), (std::size_t) (juce::uint64) (rate * 0.25), 0.0f);
    silenceCount = 0;
    if (pendingClip.size() < limit)
    {
        pendingClip.insert (pendingClip.end(), window.begin(), window.end());
        // Counts kept windows only, without the inserted gaps, and isn't reset by an upload as
        // pendingSeconds is.
        passSeconds = passSeconds.load() + w / rate;
    }
}

// ---- Conversion ------------------------------------------------------------

bool SarolinProcessor::runVoiceJob()
{
    // Every check comes before anything is sent. On false the caller picks the state to fall back
    // to, so this method leaves captureState alone.
    int frames = capturedSamples.load();
    if (frames <= 0)
        return false;
    if (! engineOnline.load())
    {
        setStatus (tolva::EngineLink::statusText (engineState.load()) + " - press Convert again once it shows ready.");
        return false;
    }
    if (! voiceAvailable.load())
    {
        setStatus (getVoiceProblem());
        return false;
    }
    // A copy, so choosing another voice during the job changes neither the request nor the key
    // stored with its result.
    const auto v = getCurrentVoice();
    if (v.name.isEmpty())
    {
        setStatus ("Choose a voice first.");
        return false;
    }
    if (! v.ready)
    {
        setStatus ("'" + v.name + "' isn't trained yet - use Learn.");
        return false;
    }

    const double rate = currentRate.load();
    juce::MemoryBlock body;
    {
        const juce::ScopedLock l (bufferLock);
        frames = juce::jmin (frames, captureBuffer.getReadyFrames());
        body.setSize ((std::size_t) frames * 2 * sizeof (float));
        auto* out = static_cast<float*> (body.getData());
        // The capture lies in separate chunks, so it is read in short runs through stack buffers
        // and interleaved: frame 4096 lands at out[8192] and out[8193].
        constexpr int run = 4096;
        float l0[run], r0[run];
        for (int start = 0; start < frames; start += run)
        {
            const int n = juce::jmin (run, frames - start);
            captureBuffer.read (0, start, l0, n);
            captureBuffer.read (1, start, r0, n);
            for (int i = 0; i < n; ++i)
            {
                out[2 * (start + i)] = juce::ByteOrder::swapIfBigEndian (l0[i]);
                out[2 * (start + i) + 1] = juce::ByteOrder::swapIfBigEndian (r0[i]);
            }
        }
    }
    // Taken along with the query's settings, before the job runs, and stored as processedKey only
    // on success. Controls moved meanwhile therefore don't pass for the ones this line was made
    // with.
    const auto key = makeSettingsKeyFor (v.name);
    const auto query = voiceJobQuery (rate, frames, v.name, pitchValue->load(), indexRateValue->load(), protectValue->load(),
                                      snapshot.load());

    setStatus ("Sending to the engine...");
    const auto submitted = submitJob (query, std::move (body), voiceJobSettings);
    if (! submitted.answered)
        return false;
    if (submitted.id.isEmpty())
    {
        setStatus ("Engine: " + textOf (submitted.reply, "error"));
        return false;
    }
    setStatus ({});

    // The Learn ring holds about 43 seconds: a job may take longer, so speech
    // is collected while it runs.
    const auto stop = [this] { return workerShouldExit() || cancelRequested.load(); };
    if (followJob (submitted.id, voiceJobSettings, stop, [this] { pumpLearn (! learnActive.load()); }) != JobEnd::done)
        return false;

    // Sized to exactly the frames sent, which keeps the converted line sample for sample in step
    // with the capture.
    juce::AudioBuffer<float> result (2, frames);
    result.clear();
    if (! fetchJobResult (submitted.id, 2, frames, voiceJobSettings, result))
        return false;

    {
        auto line = std::make_shared<const juce::AudioBuffer<float>> (std::move (result));
        const juce::ScopedLock l (bufferLock);
        // Checked under the same lock as the hand-over. The lock is re-entrant, so
        // handOverConverted may take it again.
        if (captureState.load() != converting)
            return false; // the region was cleared or captured again meanwhile
        handOverConverted (std::move (line));
    }
    {
        const juce::ScopedLock l (statusLock);
        processedKey = key;
        statusMessage.clear();
        // A fresh id for each conversion gives it its own pair of kept files. It must be set
        // before this returns, as the caller then runs saveKeptAudio, which names the files by it.
        session = sarolin::makeSessionId();
    }
    hasConverted = true;
    removeJob (submitted.id, voiceJobSettings);
    return true;
}

// ---- Kept files ------------------------------------------------------------

namespace
{
/** The whole file as two channels (a mono file fills both), at most `limit` frames. */
bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate, int limit)
{
    auto kept = tolva::readKeptWav (file, std::numeric_limits<double>::infinity(), limit);
    if (! kept.has_value())
        return false;
    audio = std::move (kept->samples);
    rate = kept->sampleRate;
    return true;
}
} // namespace

void SarolinProcessor::saveKeptAudio()
{
    const int frames = capturedSamples.load();
    const auto id = getSession();
    if (frames <= 0 || ! sarolin::isValidSessionId (id))
        return;
    const auto folder = getKeptFolder();
    const double rate = currentRate.load();
    // Both files get the same frame count and rate, which loadKeptAudio requires before it accepts
    // the converted one.
    tolva::writeWavSafely (folder.getChildFile (id + "_original.wav"), rate, 32, copyCapture (frames));
    tolva::writeWavSafely (folder.getChildFile (id + "_converted.wav"), rate, 32, copyConverted (frames));
}

void SarolinProcessor::loadKeptAudio()
{
    const auto id = getSession();
    if (! sarolin::isValidSessionId (id))
        return;
    const auto folder = getKeptFolder();
    const double rate = currentRate.load();

    juce::AudioBuffer<float> original, convertedLine;
    double originalRate = 0.0, convertedRate = 0.0;
    // A file at another rate may hold more frames than 300 s at ours before it is resampled.
    const int readLimit = tolva::CaptureStore::maxChunks * tolva::CaptureStore::chunkFrames;
    if (! readWav (folder.getChildFile (id + "_original.wav"), original, originalRate, readLimit))
        return;
    // The converted file is optional: if it is missing, shorter than the original or at another
    // rate, the line is restored as captured only.
    bool withConverted = readWav (folder.getChildFile (id + "_converted.wav"), convertedLine, convertedRate, readLimit)
                         && convertedLine.getNumSamples() >= original.getNumSamples()
                         && std::abs (convertedRate - originalRate) <= 1.0;

    // A line kept at another rate would play at the wrong speed and in the
    // wrong place: it is resampled to the host's rate, and its start moves with it.
    juce::int64 start = regionStartSample.load();
    if (std::abs (originalRate - rate) > 1.0)
    {
        juce::AudioBuffer<float> a, b;
        if (! sarolin::resampleLine (original, original.getNumSamples(), originalRate, rate, a)
            || (withConverted && ! sarolin::resampleLine (convertedLine, original.getNumSamples(), originalRate, rate, b)))
        {
            setStatus ("The kept line is at " + juce::String (juce::roundToInt (originalRate)) + " Hz and couldn't be converted to "
                       + juce::String (juce::roundToInt (rate)) + " Hz - capture it again.");
            return;
        }
        original = std::move (a);
        convertedLine = std::move (b);
        // Kept at 44100 Hz and opened at 48000 Hz, a start of 441000 becomes 480000, still 10 s
        // into the timeline.
        start = (juce::int64) std::llround ((double) start * rate / originalRate);
    }

    const int n = juce::jmin (original.getNumSamples(), (int) (rate * captureSeconds));
    if (n <= 0)
        return;
    // Trims to the capture's length and keeps the samples.
    if (withConverted)
        convertedLine.setSize (2, n, true, false, false);
    captureBuffer.setLimit ((int) (rate * captureSeconds));
    {
        const juce::ScopedLock l (bufferLock);
        captureBuffer.shrinkTo (0);
    }
    // Allocated outside bufferLock, so readers don't wait for it; the old chunks were freed under
    // the lock just before.
    captureBuffer.reserve (n);
    {
        auto line = withConverted ? std::make_shared<const juce::AudioBuffer<float>> (std::move (convertedLine)) : nullptr;
        const juce::ScopedLock l (bufferLock);
        captureBuffer.write (0, original.getReadPointer (0), original.getReadPointer (1), n);
        handOverConverted (std::move (line));
        regionStartSample = start;
        hasConverted = withConverted;
        capturedSamples = n;
        regionLength = n;
        // Set last: the audio thread takes no lock, so the samples, the converted line, the start
        // and the lengths must be in place before the state announces them.
        captureState = withConverted ? converted : captured;
    }
}
