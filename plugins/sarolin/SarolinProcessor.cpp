/*
 * Captures a stretch of the host's audio, has a worker thread get a converted version of it, and
 * blends that version in when the playhead passes the same place again. The audio thread runs
 * renderBlock, which records the take, feeds the learning ring and plays the result; commands such
 * as armCapture and setLearn change atomics and wake the worker. Converted audio reaches the audio
 * thread through handOverConverted and takeNewest. statusLock guards the texts and voice data and
 * bufferLock the capture and converted audio for the other threads, while renderBlock itself takes
 * neither.
 */
#include "plugins/sarolin/SarolinProcessor.h"

#include "plugins/common/StateChunk.h"
#include "plugins/sarolin/SarolinParameters.h"
#include "plugins/sarolin/editor/SarolinEditor.h"

#include <limits>
#include <utility>

namespace
{
// -100 dB or less is treated as silence. Otherwise 0.05 is 1 / 20, so 12 dB gives 10 to the power
// 0.6, about 3.98.
float outputGainOf (float decibels) { return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels * 0.05f); }
} // namespace

namespace sarolin
{
juce::String sanitiseVoiceName (const juce::String& text)
{
    // Keeps only ASCII letters, digits, spaces, hyphens and underscores, so "Lead (take 2)!"
    // becomes "Lead take 2". A text with none of these becomes empty, which selectVoice ignores.
    juce::String kept;
    for (auto c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_')
            kept += juce::String::charToString (c);
    return kept.trim().substring (0, 40);
}

bool isValidSessionId (const juce::String& id)
{
    return id.length() == 12 && id.containsOnly ("0123456789abcdefABCDEF");
}

juce::String makeSessionId()
{
    // A Uuid prints as 32 hexadecimal digits without dashes, so its first 12 pass
    // isValidSessionId.
    return juce::Uuid().toString().toLowerCase().substring (0, 12);
}
} // namespace sarolin

SarolinProcessor::SarolinProcessor() : SarolinProcessor (Options {}) {}

SarolinProcessor::SarolinProcessor (Options o)
    : tolva::KitProcessor ("Sarolin", stereoBuses(), "SAROLIN", stateVersion, sarolin::createParameterLayout()),
      tolva::EngineClientWorker ("Sarolin engine link", o),
      keptFolder (o.keptFolder)
{
    // It reads no dry of its own: the kit keeps one only for the bypass.
    getDryPath().keepOnlyForBypass (true);
    using namespace sarolin;
    // The pointers are looked up once, so the audio thread reads plain atomics and searches for no
    // parameter by name.
    pitchValue = parameters.getRawParameterValue (ids::pitch);
    indexRateValue = parameters.getRawParameterValue (ids::indexRate);
    protectValue = parameters.getRawParameterValue (ids::protect);
    mixValue = parameters.getRawParameterValue (ids::mix);
    outputValue = parameters.getRawParameterValue (ids::output);
    compareValue = parameters.getRawParameterValue (ids::compare);
    bypassValue = parameters.getRawParameterValue (ids::bypass);

    session = makeSessionId();
    learnRing.assign ((std::size_t) learnRingSize, 0.0f);
    captureBuffer.setLimit ((int) (currentRate.load() * captureSeconds));
    // Ramp lengths for 48 kHz, about 1440 and 240 samples, serve until prepareProcessing sets them
    // for the host's rate.
    mixGain.setRampLength ((int) std::floor (0.03 * 48000.0));
    outputGain.setRampLength ((int) std::floor (0.03 * 48000.0));
    wetGain.setRampLength ((int) std::floor (0.005 * 48000.0));
    mixGain.reset (mixValue->load() / 100.0f);
    outputGain.reset (outputGainOf (outputValue->load()));
    // Last, because the worker can run at once and must find the members above ready.
    startWorker();
}

SarolinProcessor::~SarolinProcessor()
{
    // The flags are raised before the worker is stopped, so it can see them while it finishes. The
    // stop has to happen here: by the time a base class destructor runs, this class's members are
    // gone.
    cancelRequested = true;
    learnActive = false;
    stopWorker();
}

juce::AudioProcessorEditor* SarolinProcessor::createEditor()
{
    // Raises the same flag as renderBlock, so opening the window is enough even when no audio
    // runs. The caller owns the returned editor.
    engineWanted = true;
    return new SarolinEditor (*this);
}

tolva::KitProcessor::Latency SarolinProcessor::prepareProcessing (double sampleRate, int maximumBlockSize)
{
    if (sampleRate <= 0.0)
        sampleRate = 48000.0;
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    // A take is stored in frames of the old rate and would play at the wrong speed and place, so
    // it is dropped. Going from 44100 to 48000 does this; preparing again at the same rate keeps
    // the take.
    if (std::abs (sampleRate - currentRate.load()) > 1.0)
    {
        if (learnActive.exchange (false))
            wakeWorker();
        if (capturedSamples.load() > 0)
        {
            clearRegion();
            // Must follow clearRegion, which empties the status message.
            setStatus ("Sample rate changed - capture again.");
        }
    }
    currentRate = sampleRate;
    captureBuffer.setLimit ((int) (sampleRate * captureSeconds));

    mixGain.setRampLength ((int) std::floor (0.03 * sampleRate));
    outputGain.setRampLength ((int) std::floor (0.03 * sampleRate));
    wetGain.setRampLength ((int) std::floor (0.005 * sampleRate));
    mixGain.reset (mixValue->load() / 100.0f);
    outputGain.reset (outputGainOf (outputValue->load()));
    // Jumps to the end of any ramp in progress, so playback does not start in the middle of a
    // fade.
    wetGain.reset (wetGain.getTargetValue());

    juce::ignoreUnused (maximumBlockSize);
    prepared = true;
    wakeWorker();
    return {};
}

void SarolinProcessor::renderBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    engineWanted = true;
    // Taken once at the top, so the whole block works on one converted line.
    const auto* line = convertedAudio.takeNewest();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    const int frames = buffer.getNumSamples();
    if (channels <= 0 || frames <= 0)
        return;
    float* left = buffer.getWritePointer (0);
    // With one channel both pointers name the same data. The learn feed's average then equals the
    // input, and each write through right below is guarded so that the gain is not applied twice.
    float* right = channels > 1 ? buffer.getWritePointer (1) : left;

    const auto host = readHost (getPlayHead(), getPieceStart());
    const bool playing = host.playing;
    const juce::int64 position = host.position;

    // Learn feed: what fits in the ring.
    if (learnActive.load() && playing)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        // The free space can wrap round the end of the ring and then comes as two spans. With 512
        // frames and 300 slots before the end, size1 is 300 and size2 is 212, and the second loop
        // goes on reading at left[300]. Frames that don't fit are dropped, so the audio thread
        // never waits.
        learnFifo.prepareToWrite (frames, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            learnRing[(std::size_t) (start1 + i)] = (left[i] + right[i]) * 0.5f;
        for (int i = 0; i < size2; ++i)
            learnRing[(std::size_t) (start2 + i)] = (left[size1 + i] + right[size1 + i]) * 0.5f;
        learnFifo.finishedWrite (size1 + size2);
    }

    // Capture.
    if (followTake ({ armed, capturing, captured }, host, frames, captureBuffer.getReadyFrames(), 1, currentRate.load(),
                    [&] (int start, int n) { captureBuffer.write (start, left, right, n); }))
        convertRequested = true; // the worker sees it within one pass
    // Read after followTake, so a state it changes in this block already counts below.
    const int state = captureState.load();

    // Targets.
    const juce::int64 start = regionStartSample.load();
    const int length = regionLength.load();
    // True when the block and the region share at least one frame. For a region at 1000 with
    // length 500, a block of 512 frames at 512 ends at 1024 and overlaps, while one at 1500 does
    // not.
    const bool overlap = playing && hasConverted.load() && state != capturing && length > 0 && position < start + length
                         && position + frames > start;
    wetGain.setTarget (overlap && compareValue->load() <= 0.5f ? 1.0f : 0.0f);
    // Leaves out the compare switch: the flag says that the playhead is over the converted line,
    // not that the line is heard.
    playingConverted = overlap;
    mixGain.setTarget (mixValue->load() / 100.0f);
    outputGain.setTarget (outputGainOf (outputValue->load()));

    const int convertedFrames = line != nullptr && line->getNumChannels() > 0 ? juce::jmin (length, line->getNumSamples()) : 0;
    const float* convertedLeft = convertedFrames > 0 ? line->getReadPointer (0) : nullptr;
    // A line with one channel is used for both sides.
    const float* convertedRight = convertedFrames > 0 ? line->getReadPointer (juce::jmin (1, line->getNumChannels() - 1)) : nullptr;
    if (! wetGain.isSmoothing() && wetGain.getCurrentValue() <= 0.0f && ! outputGain.isSmoothing())
    {
        // Nothing converted is heard and the output gain holds: the input at
        // that gain, the loop below's arithmetic without its per-sample ramps.
        // The mix ramp, unheard, moves on by the block, step by step as the
        // loop below takes it (a skip would round differently).
        for (int i = 0; i < frames && mixGain.isSmoothing(); ++i)
            mixGain.getNextValue();
        const float g = outputGain.getCurrentValue();
        // At unity gain the input is left untouched.
        if (g != 1.0f)
        {
            juce::FloatVectorOperations::multiply (left, g, frames);
            if (channels > 1)
                juce::FloatVectorOperations::multiply (right, g, frames);
        }
        return;
    }

    // 5 ms, or about 240 samples at 48 kHz, and at least 1 because it is divided by below.
    const int fadeLength = juce::jmax (1, (int) (currentRate.load() * 0.005));
    for (int i = 0; i < frames; ++i)
    {
        const float w = wetGain.getNextValue();
        const float m = mixGain.getNextValue();
        const float g = outputGain.getNextValue();
        float l0 = left[i], r0 = right[i];
        // The place inside the region. It is negative while the block has not reached the start,
        // so the range check has to come before any sample is read.
        const juce::int64 k = position + i - start;
        if (w > 0.0f && convertedLeft != nullptr && k >= 0 && k < convertedFrames)
        {
            // Fades in and out at the region's edges, by the distance to the nearer one. With a
            // fade of 240, k = 0 gives 0, k = 120 gives 0.5 and k = 240 gives 1. wetGain
            // separately smooths a change of the compare switch or a stop inside the region.
            const auto fade = juce::jlimit (0.0f, 1.0f, (float) juce::jmin<juce::int64> (k, length - 1 - k) / (float) fadeLength);
            // 0 leaves the input as it is and 1 replaces it by the converted sample, with a
            // straight blend between.
            const float amount = m * w * fade;
            l0 += amount * (convertedLeft[k] - l0);
            r0 += amount * (convertedRight[k] - r0);
        }
        left[i] = l0 * g;
        if (channels > 1)
            right[i] = r0 * g;
    }
}

// ---- Editor commands -------------------------------------------------------

void SarolinProcessor::releaseBuffers (bool keepConverted)
{
    {
        const juce::ScopedLock l (bufferLock);
        // The lock ends before handOverConverted, which takes it again itself. JUCE's lock is
        // re-entrant, so a wider scope would still run, but the old line could then be freed while
        // other threads wait.
        captureBuffer.shrinkTo (0);
    }
    if (! keepConverted)
        handOverConverted (nullptr);
}

void SarolinProcessor::handOverConverted (std::shared_ptr<const juce::AudioBuffer<float>> audio)
{
    // Declared outside the locked scope so that the old line, if this is its last holder, is freed
    // after the lock is released. The flag and the audio change under one lock, so a reader
    // holding it sees them agree; null means nothing is converted.
    tolva::HandedAudio::Audio previous;
    {
        const juce::ScopedLock l (bufferLock);
        hasConverted = audio != nullptr;
        previous = convertedAudio.handOver (std::move (audio));
    }
    // The previous line goes when the last of its holders lets it go: here, or
    // when the mailbox frees the letter the audio thread let go.
}

void SarolinProcessor::armCapture()
{
    // The old conversion is cancelled and the region length set to 0 before the buffers go, so
    // later blocks find nothing to play.
    cancelRequested = true;
    hasConverted = false;
    regionLength = 0;
    capturedSamples = 0;
    releaseBuffers (false);
    // A head start for the first blocks; the worker keeps the capture ahead.
    captureBuffer.reserve ((int) (currentRate.load() * 10.0));
    // Set only once the old take is gone and memory for ten seconds is reserved, 480000 frames at
    // 48 kHz, because the next audio block may act on it.
    captureState = armed;
    setStatus ({});
    wakeWorker();
}

void SarolinProcessor::clearRegion()
{
    cancelRequested = true;
    hasConverted = false;
    capturedSamples = 0;
    regionLength = 0;
    // Leaves the capture state before the buffers are emptied.
    captureState = idle;
    {
        // Released again before releaseBuffers takes bufferLock, so the two locks are not held
        // together. The emptied message means that a caller with something to report must set it
        // afterwards.
        const juce::ScopedLock l (statusLock);
        statusMessage.clear();
        processedKey.clear();
    }
    releaseBuffers (false);
}

void SarolinProcessor::setLearn (bool on)
{
    {
        const juce::ScopedLock l (statusLock);
        // Learning needs a voice name; without one the call leaves a message and changes nothing
        // else. Turning it off is not checked.
        if (on && voice.isEmpty())
        {
            statusMessage = "Name the voice first.";
            return;
        }
        if (on)
        {
            // Keeps the name that was current at the start, apart from voice, which selectVoice
            // can change later.
            learnVoice = voice;
            statusMessage.clear();
        }
    }
    if (on)
        passSeconds = 0.0;
    // Set after the name and the counter, so that whoever sees the flag also finds both ready.
    learnActive = on;
    wakeWorker();
}

void SarolinProcessor::selectVoice (const juce::String& name)
{
    const auto clean = sarolin::sanitiseVoiceName (name);
    if (clean.isEmpty())
        return;
    // Learning stops when another voice is chosen; choosing the same one again lets it run on.
    if (learnActive.load() && clean != getVoice())
    {
        learnActive = false;
        wakeWorker();
    }
    {
        const juce::ScopedLock l (statusLock);
        voice = clean;
    }
    // Also reset when the name stays the same. The number is part of the settings key, so this
    // alone can make settingsChanged true.
    snapshot = 0;
}

sarolin::VoiceInfo SarolinProcessor::getCurrentVoice() const
{
    const juce::ScopedLock l (statusLock);
    for (const auto& v : voices)
        if (v.name == voice)
            return v;
    // A voice that is not in the list still gets an entry, with its name and otherwise default
    // values. The result is a copy, so the caller can use it without the lock.
    sarolin::VoiceInfo none;
    none.name = voice;
    return none;
}

std::vector<sarolin::VoiceInfo> SarolinProcessor::getVoices() const
{
    const juce::ScopedLock l (statusLock);
    return voices;
}

juce::String SarolinProcessor::makeSettingsKeyFor (const juce::String& voiceName) const
{
    // Gives texts such as "Lead|0|2.0|75.0|33.0". Mix and output are left out because renderBlock
    // applies them during playback, so they call for no new conversion. The key is saved with the
    // state: a new format would make each line saved with the old one look out of date.
    return voiceName + "|" + juce::String (snapshot.load()) + "|" + juce::String (pitchValue->load(), 1) + "|"
           + juce::String (indexRateValue->load(), 1) + "|" + juce::String (protectValue->load(), 1);
}

juce::String SarolinProcessor::makeSettingsKey() const
{
    return makeSettingsKeyFor (getVoice());
}

bool SarolinProcessor::settingsChanged() const
{
    // Built before the lock is taken, from the current voice and parameters. Without converted
    // audio there is nothing to be out of date, so the answer is false.
    const auto key = makeSettingsKey();
    const juce::ScopedLock l (statusLock);
    return hasConverted.load() && processedKey != key;
}

juce::String SarolinProcessor::getVoice() const
{
    const juce::ScopedLock l (statusLock);
    return voice;
}

juce::String SarolinProcessor::getSession() const
{
    const juce::ScopedLock l (statusLock);
    return session;
}

juce::String SarolinProcessor::getVoiceProblem() const
{
    const juce::ScopedLock l (statusLock);
    return voiceProblem;
}

void SarolinProcessor::getTrainingWatch (juce::String& id, int& epoch, double& start) const
{
    // All three are copied under one lock, so they belong to the same moment.
    const juce::ScopedLock l (statusLock);
    id = trainingWatchId;
    epoch = trainingWatchEpoch;
    start = trainingWatchStart;
}

void SarolinProcessor::readColumnPeaks (int columns, std::vector<float>& original, std::vector<float>& convertedPeaks) const
{
    columns = juce::jmax (columns, 2);
    original.assign ((std::size_t) columns, 0.0f);
    convertedPeaks.assign ((std::size_t) columns, 0.0f);
    const int v = capturedSamples.load();
    if (v <= 0)
        return;
    const juce::ScopedLock l (bufferLock);
    // The count and the buffer are not changed in one step, so the buffer may already be shorter;
    // the columns then stay at zero.
    if (captureBuffer.getReadyFrames() < v)
        return;
    const auto* convertedBuffer = convertedAudio.get();
    // The converted line must cover the whole take, or the index below would run past its end.
    const bool withConverted = hasConverted.load() && convertedBuffer != nullptr && convertedBuffer->getNumSamples() >= v;
    for (int k = 0; k < columns; ++k)
    {
        // Multiplied in 64 bits: 600 columns times 4800000 frames is 2.88 billion, too large for
        // an int.
        const int a = (int) ((juce::int64) k * v / columns);
        // At least one frame per column, even when the take has fewer frames than there are
        // columns.
        const int b = juce::jmax (a + 1, (int) ((juce::int64) (k + 1) * v / columns));
        // Looks at no more than 127 frames per column, so the cost does not grow with the take. A
        // column of 6400 frames is read at each 100th, which makes the peak an estimate.
        const int step = juce::jmax ((b - a) / 64, 1);
        float peak = 0.0f, peakConverted = 0.0f;
        for (int i = a; i < b && i < v; i += step)
        {
            peak = juce::jmax (peak, std::abs (captureBuffer.sample (0, i)));
            if (withConverted)
                peakConverted = juce::jmax (peakConverted, std::abs (convertedBuffer->getSample (0, i)));
        }
        original[(std::size_t) k] = peak;
        convertedPeaks[(std::size_t) k] = peakConverted;
    }
}

juce::AudioBuffer<float> SarolinProcessor::copyCapture (int frames) const
{
    const juce::ScopedLock l (bufferLock);
    // A request beyond the ready frames is shortened and a negative one gives an empty buffer, so
    // callers must use the size they get back. Copying lets them work on it without holding the
    // lock.
    frames = juce::jlimit (0, captureBuffer.getReadyFrames(), frames);
    juce::AudioBuffer<float> copy (2, frames);
    for (int c = 0; c < 2; ++c)
        captureBuffer.read (c, 0, copy.getWritePointer (c), frames);
    return copy;
}

juce::AudioBuffer<float> SarolinProcessor::copyConverted (int frames) const
{
    const juce::ScopedLock l (bufferLock);
    const auto* convertedBuffer = convertedAudio.get();
    const bool any = convertedBuffer != nullptr && convertedBuffer->getNumChannels() > 0;
    frames = juce::jlimit (0, any ? convertedBuffer->getNumSamples() : 0, frames);
    juce::AudioBuffer<float> copy (2, frames);
    // A mono line fills both channels of the copy; with no line the copy has no frames and the
    // loop is skipped.
    for (int c = 0; c < 2 && any; ++c)
        copy.copyFrom (c, 0, *convertedBuffer, juce::jmin (c, convertedBuffer->getNumChannels() - 1), 0, frames);
    return copy;
}

std::size_t SarolinProcessor::getConvertedBytes() const
{
    const juce::ScopedLock l (bufferLock);
    const auto* convertedBuffer = convertedAudio.get();
    if (convertedBuffer == nullptr)
        return 0;
    return (std::size_t) convertedBuffer->getNumChannels() * (std::size_t) convertedBuffer->getNumSamples() * sizeof (float);
}

juce::File SarolinProcessor::getStandardKeptFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tolva").getChildFile ("Sarolin");
}

juce::File SarolinProcessor::getKeptFolder() const
{
    // A folder given in the options wins over the standard one. Creating it each time does nothing
    // when it is already there.
    auto folder = keptFolder != juce::File() ? keptFolder : getStandardKeptFolder();
    folder.createDirectory();
    return folder;
}

// ---- State -----------------------------------------------------------------

void SarolinProcessor::addToState (juce::ValueTree& state)
{
    // Only the id, the region and the settings are stored, not the audio; stateLoaded asks the
    // worker to load that again. The property names must match those in takeFromState.
    state.setProperty ("session", getSession(), nullptr);
    state.setProperty ("regionStart", regionStartSample.load(), nullptr);
    state.setProperty ("regionLen", regionLength.load(), nullptr);
    state.setProperty ("snapshot", snapshot.load(), nullptr);
    state.setProperty ("trainEpochs", trainEpochs.load(), nullptr);
    const juce::ScopedLock l (statusLock);
    state.setProperty ("processedKey", processedKey, nullptr);
    state.setProperty ("voice", voice, nullptr);
}

void SarolinProcessor::takeFromState (juce::ValueTree& state, int)
{
    // Takes each property out of the tree as it is read, so none of them stays behind. Most values
    // wait in loaded until stateLoaded applies them.
    const auto take = [&state] (const char* key) {
        const auto v = state.getProperty (key);
        state.removeProperty (key, nullptr);
        return v;
    };
    // Numbers from outside are checked before they become positions or counts.
    constexpr double largestPosition = 9.0e15;
    constexpr int most = std::numeric_limits<int>::max();
    loaded.session = take ("session").toString();
    // The limit of 9.0e15 is below 2 to the power 53, up to which a double holds each whole number
    // exactly, so the cast to 64 bits is exact.
    loaded.start = (juce::int64) tolva::savedNumber (take ("regionStart"), -largestPosition, largestPosition, 0.0);
    loaded.length = tolva::savedInteger (take ("regionLen"), 0, most, 0);
    snapshot = tolva::savedInteger (take ("snapshot"), std::numeric_limits<int>::min(), most, 0);
    trainEpochs = tolva::savedInteger (take ("trainEpochs"), std::numeric_limits<int>::min(), most, 300);
    loaded.key = take ("processedKey").toString();
    loaded.voice = take ("voice").toString();
}

void SarolinProcessor::stateLoaded()
{
    regionStartSample = loaded.start;
    // The id names the kept files: only twelve hexadecimal digits may, so a
    // state can never point the plug-in at a file outside its folder.
    const bool sessionUsable = loaded.session.isEmpty() || sarolin::isValidSessionId (loaded.session);
    {
        const juce::ScopedLock l (statusLock);
        // A state without an id keeps the one made in the constructor, and so does one with an
        // unusable id.
        if (loaded.session.isNotEmpty() && sessionUsable)
            session = loaded.session;
        processedKey = loaded.key;
        voice = loaded.voice;
    }
    // The files are not read here: the request flag is set and the worker woken, so loading a
    // project does not wait for them. A length of 0 means that no take was saved, and nothing is
    // reported.
    if (loaded.length > 0 && sessionUsable)
    {
        loadKeptRequested = true;
        wakeWorker();
    }
    else if (loaded.length > 0)
        setStatus ("The saved line's files couldn't be found - capture it again.");
}

// JUCE's plug-in wrappers call this function by name to create the plug-in, and the caller owns
// the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SarolinProcessor();
}
