/*
 * Sets up the parameters of a vocal pitch corrector and runs its audio: each block's parameter
 * values go to the PitchCorrector, whose output is mixed with the equally delayed dry voice and
 * scaled by the output gain. Twelve note toggles form the bit mask of notes the voice may be
 * pulled to. A key or scale change rewrites those toggles through a flag and a poll, except while
 * a state is loading. The audio code reads parameters through cached atomic pointers, while the
 * toggles are written through the host-notifying calls of the message thread. The corrector has to
 * be prepared before its latency is read.
 */
#include "plugins/notaro/NotaroProcessor.h"

#include "plugins/common/KitText.h"
#include "plugins/notaro/editor/NotaroEditor.h"

#include <cmath>

// The row order is the index the scale parameter stores, and row 1 is its default, so a moved row
// changes what an existing index selects. Rows with fewer than twelve notes are filled up with
// zeros; count says how many entries belong to the scale.
const std::array<NotaroProcessor::Scale, NotaroProcessor::scaleCount> NotaroProcessor::scales { {
    { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 12 },
    { "Major", { 0, 2, 4, 5, 7, 9, 11 }, 7 },
    { "Minor", { 0, 2, 3, 5, 7, 8, 10 }, 7 },
    { "Harmonic minor", { 0, 2, 3, 5, 7, 8, 11 }, 7 },
    { "Melodic minor", { 0, 2, 3, 5, 7, 9, 11 }, 7 },
    { "Dorian", { 0, 2, 3, 5, 7, 9, 10 }, 7 },
    { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 }, 7 },
    { "Lydian", { 0, 2, 4, 6, 7, 9, 11 }, 7 },
    { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 }, 7 },
    { "Major pentatonic", { 0, 2, 4, 7, 9 }, 5 },
    { "Minor pentatonic", { 0, 3, 5, 7, 10 }, 5 },
    { "Blues", { 0, 3, 5, 6, 7, 10 }, 6 },
} };

// Indexed by pitch class, 0 for C to 11 for B. The key parameter's choices, the toggles' names and
// noteName all depend on this order.
const juce::StringArray NotaroProcessor::keyNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

namespace
{
juce::String rounded (float v, const char* unit)
{
    return juce::String (juce::roundToInt (v)) + unit;
}

// The constructor looks these parameters up by the same ID strings. An ID changed here alone would
// leave a null pointer in raw, which the first read would dereference.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    using Range = juce::NormalisableRange<float>;
    auto id = [] (const juce::String& name) { return juce::ParameterID { name, 1 }; };
    auto floatParam = [&] (const char* pid, const char* name, Range range, float def, const char* label,
                           std::function<juce::String (float, int)> text) {
        return std::make_unique<Float> (id (pid), name, range, def,
                                        Attributes().withLabel (label).withStringFromValueFunction (std::move (text)));
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("key"), "Key", NotaroProcessor::keyNames, 0));
    juce::StringArray scaleNames;
    for (const auto& s : NotaroProcessor::scales)
        scaleNames.add (s.name);
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("scale"), "Scale", scaleNames, 1));

    // The toggles start out as C major, matching the defaults of key (0) and scale (1), so
    // matchesScale holds for a new instance. The mask has bits 0, 2, 4, 5, 7, 9 and 11 set, which
    // is 0xAB5.
    const auto major = NotaroProcessor::scaleMask (0, 1);
    for (int i = 0; i < 12; ++i)
        layout.add (std::make_unique<juce::AudioParameterBool> (id ("note" + juce::String (i)),
                                                                "Note " + NotaroProcessor::keyNames[i],
                                                                ((major >> i) & 1u) != 0));

    // JUCE raises the proportion of the range to the power of the skew. log 0.5 / log 0.125 is
    // 1/3, and 0.125 to that power is 0.5, so an eighth of the range, 50 ms of 400, sits at the
    // middle of the control and the fast speeds get finer travel.
    const float retuneSkew = (float) (std::log (0.5) / std::log (0.125));
    layout.add (floatParam ("retune", "Retune Speed", Range (0.0f, 400.0f, 1.0f, retuneSkew), 25.0f, "ms",
                            [] (float v, int) { return rounded (v, " ms"); }));
    layout.add (floatParam ("humanize", "Humanize", Range (0.0f, 100.0f, 1.0f), 0.0f, "%",
                            [] (float v, int) { return rounded (v, " %"); }));
    layout.add (floatParam ("vibrato", "Vibrato", Range (0.0f, 200.0f, 1.0f), 100.0f, "%",
                            [] (float v, int) { return rounded (v, " %"); }));
    layout.add (floatParam ("vibDepth", "Add Vibrato Depth", Range (0.0f, 100.0f, 1.0f), 0.0f, "ct",
                            [] (float v, int) { return rounded (v, " ct"); }));
    layout.add (floatParam ("vibRate", "Add Vibrato Rate", Range (3.0f, 8.0f, 0.1f), 5.5f, "Hz",
                            [] (float v, int) { return juce::String (v, 1) + " Hz"; }));
    layout.add (floatParam ("formant", "Formant", Range (-12.0f, 12.0f, 0.1f), 0.0f, "st",
                            [] (float v, int length) { return tolva::semitonesToText (v, length); }));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("keepFormants"), "Keep Formants", true));
    layout.add (floatParam ("ref", "Reference A4", Range (430.0f, 450.0f, 0.1f), 440.0f, "Hz",
                            [] (float v, int) { return juce::String (v, 1) + " Hz"; }));
    layout.add (floatParam ("mix", "Mix", Range (0.0f, 100.0f, 1.0f), 100.0f, "%",
                            [] (float v, int) { return rounded (v, " %"); }));
    // The plus sign starts above 0.05, so a value shown as 0.0 has no sign, while 3 reads "+3.0
    // dB".
    layout.add (floatParam ("output", "Output Gain", Range (-12.0f, 12.0f, 0.1f), 0.0f, "dB",
                            [] (float v, int) { return (v > 0.05f ? "+" : "") + juce::String (v, 1) + " dB"; }));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("bypass"), "Bypass", false));
    return layout;
}

} // namespace

NotaroProcessor::NotaroProcessor()
    : tolva::KitProcessor ("Notaro", stereoBuses(), "STATE", stateVersion, createLayout())
{
    // The pointers are fetched once so that the audio thread reads atomics without building
    // strings or searching by ID. They point into the parameter tree and stay valid as long as it
    // does.
    for (int i = 0; i < 12; ++i)
        raw.notes[(size_t) i] = parameters.getRawParameterValue ("note" + juce::String (i));
    raw.key = parameters.getRawParameterValue ("key");
    raw.scale = parameters.getRawParameterValue ("scale");
    raw.retune = parameters.getRawParameterValue ("retune");
    raw.humanize = parameters.getRawParameterValue ("humanize");
    raw.vibrato = parameters.getRawParameterValue ("vibrato");
    raw.vibDepth = parameters.getRawParameterValue ("vibDepth");
    raw.vibRate = parameters.getRawParameterValue ("vibRate");
    raw.formant = parameters.getRawParameterValue ("formant");
    raw.keepFormants = parameters.getRawParameterValue ("keepFormants");
    raw.ref = parameters.getRawParameterValue ("ref");
    raw.mix = parameters.getRawParameterValue ("mix");
    raw.output = parameters.getRawParameterValue ("output");

    // The engine's defaults until the first prepare: every note allowed.
    corrector.setSettings (PitchCorrector::Settings {});

    keyScaleChange.take(); // the toggles as made are the ones to keep
}

NotaroProcessor::~NotaroProcessor() = default;

juce::AudioProcessorEditor* NotaroProcessor::createEditor()
{
    return new NotaroEditor (*this);
}

bool NotaroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // A mono voice may go out in stereo, but a stereo input with a mono output is refused.
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

//==============================================================================
std::uint32_t NotaroProcessor::scaleMask (int key, int scaleIndex) noexcept
{
    const auto& row = scales[(size_t) juce::jlimit (0, scaleCount - 1, scaleIndex)];
    std::uint32_t mask = 0;
    // The key is wrapped rather than clamped; the second modulo makes a negative sum positive, so
    // -1 gives 11. Key 9 with Minor (row 2) gives 9, 11, 0, 2, 4, 5, 7: the same mask as C major.
    for (int i = 0; i < row.count; ++i)
        mask |= 1u << (((key + row.intervals[(size_t) i]) % 12 + 12) % 12);
    return mask;
}

// Each toggle is loaded by itself, so a call made during a rewrite can see some toggles already
// changed and others not yet.
std::uint32_t NotaroProcessor::getNoteMask() const noexcept
{
    std::uint32_t mask = 0;
    for (int i = 0; i < 12; ++i)
        if (raw.notes[(size_t) i]->load() > 0.5f)
            mask |= 1u << i;
    return mask;
}

int NotaroProcessor::getKey() const noexcept { return juce::jlimit (0, 11, (int) raw.key->load()); }
int NotaroProcessor::getScale() const noexcept { return juce::jlimit (0, scaleCount - 1, (int) raw.scale->load()); }

// Compares the sets of notes, so toggles set for C major also match when the key is A and the
// scale Minor.
bool NotaroProcessor::matchesScale() const noexcept
{
    return getNoteMask() == scaleMask ((int) raw.key->load(), (int) raw.scale->load());
}

// An index outside 0 to 11 is clamped and so moves the first or last toggle. The begin and end
// calls must stay paired around the change, as hosts use them to group recorded automation.
void NotaroProcessor::setNote (int index, bool on)
{
    auto* param = parameters.getParameter ("note" + juce::String (juce::jlimit (0, 11, index)));
    param->beginChangeGesture();
    param->setValueNotifyingHost (on ? 1.0f : 0.0f);
    param->endChangeGesture();
}

void NotaroProcessor::setKeyAndScale (int key, int scaleIndex)
{
    for (auto [pid, value] : { std::pair<const char*, int> { "key", key }, { "scale", scaleIndex } })
    {
        auto* param = parameters.getParameter (pid);
        param->beginChangeGesture();
        // The host takes normalised values: key 9 of 0 to 11 goes out as 9/11.
        param->setValueNotifyingHost (param->convertTo0to1 ((float) value));
        param->endChangeGesture();
    }
    // Takes the change that the two writes above raised, as the toggles are written right here;
    // otherwise the poll would check them again later.
    keyScaleChange.take();
    const auto mask = scaleMask (key, scaleIndex);
    for (int i = 0; i < 12; ++i)
        setNote (i, ((mask >> i) & 1u) != 0);
}

juce::String NotaroProcessor::noteName (int midiNote)
{
    const int pitchClass = (midiNote % 12 + 12) % 12;
    // Taking the pitch class off first makes the division exact for negative notes too. For 69 the
    // class is 9 and (69 - 9) / 12 - 1 is 4, giving "A4"; for -1 it is 11 and the octave is -2.
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return keyNames[pitchClass] + juce::String (octave);
}

//==============================================================================
void NotaroProcessor::rewriteToggles()
{
    if (loadingState.load())
        return; // a state is going in: its toggles stand (stateLoaded takes the change)
    const auto mask = scaleMask ((int) raw.key->load(), (int) raw.scale->load());
    for (int i = 0; i < 12; ++i)
    {
        const bool want = ((mask >> i) & 1u) != 0;
        // Writing just the toggles that differ keeps needless gestures from the host. From C major
        // to G major, note 5 goes off, note 6 goes on and the other ten are left alone.
        if ((raw.notes[(size_t) i]->load() > 0.5f) != want)
            setNote (i, want);
    }
}

//==============================================================================
void NotaroProcessor::stateLoaded()
{
    // The key and scale the load moved do not rewrite the loaded toggles.
    keyScaleChange.take();
    // Cleared after the flag is taken. The other way round, a message loop on another thread could
    // find the change still pending with the guard gone, and overwrite the loaded toggles.
    loadingState.store (false);
}

//==============================================================================
tolva::KitProcessor::Latency NotaroProcessor::prepareProcessing (double newSampleRate, int)
{
    sampleRate.store (newSampleRate);
    // Prepared for two channels whatever the layout; given one channel, the corrector feeds it to
    // both of its own. This comes before getLatency below, since prepare derives the latency from
    // the sample rate.
    corrector.prepare (newSampleRate, 2);

    // 30 ms, or 1440 samples at 48 kHz, over which mix and gain changes are spread to avoid
    // clicks.
    const int ramp = (int) std::floor (0.03 * newSampleRate);
    mixSmoother.setRampLength (ramp);
    gainSmoother.setRampLength (ramp);
    mixSmoother.reset (raw.mix->load() / 100.0f);
    gainSmoother.reset (gainFor (raw.output->load()));
    // The corrector's delay is 32 ms, 1536 samples at 48 kHz. processAudio reads the dry voice
    // back by the same amount.
    return { corrector.getLatency(), corrector.getLatency() };
}

void NotaroProcessor::keepDryInput (juce::AudioBuffer<float>& buffer, int n)
{
    const int outCh = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    const int inCh = juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels());
    // A mono voice feeds both sides before the dry copy is kept, so that bypass
    // crossfades to the voice at the level the corrected side has.
    const bool monoToStereo = inCh == 1 && outCh > 1;
    // A buffer flagged as cleared is already silent on both sides and needs no copy.
    if (monoToStereo && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    getDryPath().push (buffer, monoToStereo ? 2 : inCh, n);
}

// Works in place and relies on keepDryInput having run on this block: for a mono voice in a stereo
// layout, channel 1 holds the voice because of the copy made there.
void NotaroProcessor::processAudio (juce::AudioBuffer<float>& buffer, int n)
{
    const int outCh = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (n == 0 || outCh == 0)
        return;

    // Read before setNotClear and getWritePointer below, as both drop the cleared flag.
    const bool silentInput = buffer.hasBeenCleared();
    const int ch = juce::jmin (outCh, 2);
    float inPeak = 0.0f;
    if (! silentInput)
        for (int c = 0; c < ch; ++c)
            inPeak = juce::jmax (inPeak, buffer.getMagnitude (c, 0, n));

    PitchCorrector::Settings s;
    s.noteMask = getNoteMask();
    s.retuneMs = raw.retune->load();
    s.humanize = raw.humanize->load() / 100.0;
    s.vibrato = raw.vibrato->load() / 100.0;
    s.addDepthCents = raw.vibDepth->load();
    s.addRateHz = raw.vibRate->load();
    s.formantSemitones = raw.formant->load();
    s.keepFormants = raw.keepFormants->load() > 0.5f;
    s.referenceHz = raw.ref->load();
    // The full shift is asked of the corrector, because the blend with the dry voice is done in
    // the loop below.
    s.amount = 1.0;
    corrector.setSettings (s);
    mixSmoother.setTarget (raw.mix->load() / 100.0f);
    gainSmoother.setTarget (gainFor (raw.output->load()));

    // The buffer is about to hold output. Still marked as cleared, it would be taken for silence
    // by later JUCE calls.
    buffer.setNotClear();
    // With one channel the second pointer repeats the first, so that it is valid; the loops stop
    // at ch and do not process it twice.
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (ch > 1 ? 1 : 0) };
    corrector.process (channels, ch, n);

    // Counted after process, so sample i of this block was written at end - n + i. The corrector
    // has overwritten the buffer, so the dry voice comes from its stored input, one latency
    // earlier. With end 48000, n 512 and latency 1536, the first dry sample is 45952.
    const std::int64_t end = corrector.getSamplesWritten();
    const int latency = corrector.getLatency();
    float outPeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Both smoothers advance once per sample, outside the channel loop, so left and right get
        // the same mix and gain.
        const float m = mixSmoother.getNextValue();
        const float g = gainSmoother.getNextValue();
        const std::int64_t dryAt = end - n + i - latency;
        for (int c = 0; c < ch; ++c)
        {
            const float dry = corrector.storedInput (c, dryAt);
            const float y = (m * channels[c][i] + (1.0f - m) * dry) * g;
            channels[c][i] = y;
            outPeak = juce::jmax (outPeak, std::abs (y));
        }
    }

    // Channels past the processed ones would otherwise pass on whatever the buffer held.
    for (int c = ch; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    // The peaks build up over several blocks until the take functions set them back to zero. The
    // input's is measured before correction, the output's after mix and gain.
    inputPeak.exchange (juce::jmax (inputPeak.load(), inPeak));
    outputPeak.exchange (juce::jmax (outputPeak.load(), outPeak));
}

// The entry point JUCE's plug-in wrappers call for a new instance; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NotaroProcessor();
}
