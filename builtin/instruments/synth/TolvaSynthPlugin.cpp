/*
 * Turns a table of float parameters into stereo sound, and loads, draws and saves whole sets of
 * those values. Calls from outside the audio thread leave their requests in atomics (a rate, a
 * reset flag, a prepared rack), and applyToBuffer collects these at the start of a block, before
 * it touches any note. It then takes one snapshot of the parameters, starts queued notes and has
 * renderPiece add the sound to the cleared output in stretches of at most scratchSize frames.
 * Presets, random sounds and preset trees all write through setOne and set presetName last.
 */
#include "builtin/instruments/synth/TolvaSynthPlugin.h"

#include "engine/time/TempoMap.h"

#include <cmath>

using namespace builtin::synth;

const char* TolvaSynthPlugin::xmlTypeName = "tolvaSynth";

TolvaSynthPlugin::TolvaSynthPlugin (const engine::PluginCreationInfo& info)
    : StereoInstrument (info)
{
    voiceCore.prepare (44100.0 * oversampling);
    // The rack exists from construction on, so renderPiece can use effects without a null check.
    // Recording 44100 in effectsRate keeps initialise from building a second rack for that same
    // rate.
    effects = std::make_unique<SynthEffects>();
    effects->prepare (44100.0, scratchSize);
    effectsRate = 44100.0;
    presetName.referTo (state, "presetName", getUndoManager(), "Init");

    // Parameters are added in table order, and getParameter (i) relies on that order elsewhere.
    // Each lambda copies i, because it outlives the loop.
    for (int i = 0; i < numParams; ++i)
        parameters.add (parameterTable()[(size_t) i].spec,
                        [i] (float v) { return valueText (i, v); },
                        [i] (const juce::String& t) { return textToValue (i, t); });
}

TolvaSynthPlugin::~TolvaSynthPlugin()
{
    // A rack that no block has picked up belongs to nobody else, so it is freed here. The one in
    // use goes with its unique_ptr.
    delete pendingEffects.exchange (nullptr);
    freeRetiredEffects();
}

void TolvaSynthPlugin::freeRetiredEffects()
{
    // Emptying the slot also reopens the way for the next swap, which applyToBuffer refuses while
    // the slot is occupied. Deleting null is harmless.
    delete retiredEffects.exchange (nullptr);
}

std::unique_ptr<engine::Plugin::EditorComponent> TolvaSynthPlugin::createEditor()
{
    // While no maker has been set the std::function is empty, and the caller gets a null editor.
    if (auto& maker = editorMaker())
        return maker (*this);
    return {};
}

TolvaSynthPlugin::EditorMaker& TolvaSynthPlugin::editorMaker()
{
    static EditorMaker maker;
    return maker;
}

float TolvaSynthPlugin::textToValue (int index, const juce::String& text)
{
    const auto& row = parameterTable()[(size_t) juce::jlimit (0, numParams - 1, index)];
    const auto t = text.trim();
    // Text without a leading number reads as 0.
    float v = t.getFloatValue();

    switch (row.style)
    {
        case TextStyle::percent:
        case TextStyle::signedPercent:  return v / 100.0f;
        // "ms" also ends in "s", so it is ruled out first: "40 ms" stays 40, while "0.3 s" becomes
        // 300.
        case TextStyle::time:           return ! t.endsWithIgnoreCase ("ms") && t.endsWithIgnoreCase ("s") ? v * 1000.0f : v;
        case TextStyle::frequency:      return t.endsWithIgnoreCase ("khz") ? v * 1000.0f : v;
        default:                        return v;
    }
}

FxOrder TolvaSynthPlugin::getFxOrder() const
{
    return fxOrderAt (roundParam (getParameterValue (Param::fxOrder)));
}

void TolvaSynthPlugin::setFxOrder (const FxOrder& order)
{
    setParameter (Param::fxOrder, (float) fxOrderIndex (order));
}

void TolvaSynthPlugin::restoreExtras (const juce::ValueTree& tree)
{
    // State without the property leaves the present name alone.
    if (tree.hasProperty ("presetName"))
        presetName = tree.getProperty ("presetName").toString();
}

//==============================================================================
void TolvaSynthPlugin::setOne (int index, float value)
{
    parameters.getParameter (index).setParameter (value, juce::sendNotification);
}

void TolvaSynthPlugin::applyValues (const SoundValues& values)
{
    for (int i = 0; i < numParams; ++i)
        setOne (i, values[(size_t) i]);
}

void TolvaSynthPlugin::applyPreset (const Preset& preset)
{
    applyValues (valuesOf (preset));
    presetName = preset.name;
}

bool TolvaSynthPlugin::applyFactoryPreset (const juce::String& name)
{
    const auto* preset = findFactoryPreset (name);

    if (preset != nullptr)
        applyPreset (*preset);

    return preset != nullptr;
}

void TolvaSynthPlugin::initPreset()
{
    applyValues (defaultValues());
    presetName = "Init";
}

void TolvaSynthPlugin::randomise()
{
    juce::Random random (juce::Time::currentTimeMillis());
    randomise (random);
}

void TolvaSynthPlugin::randomise (juce::Random& random)
{
    // The draws are made in this order, one at a time, so that a seed always
    // gives the same sound.
    auto r = [&random] { return random.nextFloat(); };
    // Draws 0 to k - 1, so pick (3) - 1 gives -1, 0 or 1 and pick (21) - 10 gives -10 to 10.
    auto pick = [&random] (int k) { return random.nextInt (k); };
    auto yes = [&random] { return random.nextBool(); };
    auto set = [this] (int index, float value) { setOne (index, value); };

    set (o1On, 1.0f);
    set (o1Wave, (float) pick (4));
    set (o1Oct, (float) (pick (3) - 1));
    set (o1Fine, (float) (pick (21) - 10));
    set (o1Uni, (float) (pick (5) + 1));
    set (o1Spread, 0.1f + 0.5f * r());

    set (o2On, yes() ? 1.0f : 0.0f);
    set (o2Wave, (float) pick (4));
    set (o2Oct, (float) (pick (3) - 1));
    set (o2Fine, (float) (pick (31) - 15));
    set (o2Level, 0.3f + 0.6f * r());

    set (o2Sync, pick (5) == 0 ? 1.0f : 0.0f);
    set (nOn, pick (3) == 0 ? 1.0f : 0.0f);
    set (nLevel, 0.05f + 0.25f * r());
    set (peOn, pick (5) == 0 ? 1.0f : 0.0f);
    set (peAmount, (float) (pick (25) - 12));

    // Three times in four the type is 0, otherwise 1 or 2. The second draw happens only in the
    // latter case, so the number of draws, and with it every later value, depends on the first.
    const int type = pick (4) == 0 ? pick (2) + 1 : 0;
    set (fType, (float) type);
    // A power of a uniform draw spreads values evenly by ratio instead of by difference: r = 0
    // gives 300, 0.5 about 1549 and 1 nearly 8000. The envelope times below use the same form.
    set (fCutoff, 300.0f * std::pow (26.666666f, r()));
    set (fRes, 0.6f * r());
    set (fEnv, 0.9f * r() - 0.2f);

    set (feA, std::pow (800.0f, r()));
    set (feD, 80.0f * std::pow (25.0f, r()));
    set (feS, 0.8f * r());

    const bool quick = pick (3) != 0;
    // Two sounds in three get an attack of 1 to 30, the rest one of 100 to 1500.
    set (aA, quick ? std::pow (30.0f, r()) : 100.0f * std::pow (15.0f, r()));
    set (aD, 100.0f * std::pow (20.0f, r()));
    set (aS, r());
    set (aR, 60.0f * std::pow (33.333332f, r()));

    set (lShape, (float) pick (5));
    set (lDepth, yes() ? 0.05f + 0.35f * r() : 0.0f);
    set (lTarget, (float) pick (3));

    set (cOn, pick (3) == 0 ? 1.0f : 0.0f);
    set (yOn, yes() ? 1.0f : 0.0f);
    set (yMix, 0.1f + 0.2f * r());
    set (rOn, yes() ? 1.0f : 0.0f);
    set (rMix, 0.1f + 0.3f * r());

    presetName = "Random";
}

SoundValues TolvaSynthPlugin::getSoundValues() const
{
    SoundValues values {};
    for (int i = 0; i < numParams; ++i)
        values[(size_t) i] = parameters.getParameter (i).getCurrentValue();
    return values;
}

juce::ValueTree TolvaSynthPlugin::createPresetTree (const juce::String& name) const
{
    return makePresetTree (name, getSoundValues());
}

bool TolvaSynthPlugin::applyPresetTree (const juce::ValueTree& tree)
{
    if (! tree.hasType (presetTreeType))
        return false;

    applyValues (valuesFromTree (tree));
    presetName = tree.getProperty ("name").toString();
    return true;
}

//==============================================================================
void TolvaSynthPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    const double rate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    // Frees the rack left by an earlier swap, so that the audio thread has an empty slot when it
    // comes to take a new one.
    freeRetiredEffects();

    if (rate != effectsRate)
    {
        auto next = std::make_unique<SynthEffects>();
        next->prepare (rate, scratchSize);
        effectsRate = rate;
        // A rack from an earlier call that was never taken comes back from the exchange and is
        // deleted here. Since both sides use exchange, each rack has exactly one owner.
        delete pendingEffects.exchange (next.release());
    }

    // Stored after the rack, so a block that sees the new rate also finds the rack waiting.
    requestedRate = rate;
}

void TolvaSynthPlugin::reset()
{
    resetRequested = true;
}

void TolvaSynthPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    auto* dest = rc.destBuffer;

    if (dest == nullptr)
        return;

    const int n = rc.getNumSamples();
    const int start = rc.bufferStartSample;

    // renderPiece adds to the destination, so old content has to go first.
    if (! rc.isBufferClear)
        for (int ch = 0; ch < dest->getNumChannels(); ++ch)
            dest->clear (ch, start, n);

    if (dest->getNumChannels() == 0 || n <= 0)
        return;

    // The exchange consumes the request, so it is acted on once. A request for the rate already in
    // use leaves sounding voices untouched.
    if (const auto rate = requestedRate.exchange (0.0); rate > 0.0 && rate * oversampling != voiceCore.getSampleRate())
    {
        voiceCore.prepare (rate * oversampling);
        decimator.reset();
    }

    // A rack made for a new rate comes in whole; the old one goes back to the
    // message thread (one at a time: a rack still waiting to be freed holds the next).
    if (retiredEffects.load() == nullptr)
        if (auto* next = pendingEffects.exchange (nullptr))
        {
            // The old rack is released before reset takes the new one; otherwise reset would
            // delete it on the audio thread.
            retiredEffects.store (effects.release());
            effects.reset (next);
        }

    if (resetRequested.exchange (false))
    {
        voiceCore.silence();
        decimator.reset();
    }

    Params p;
    for (int i = 0; i < numParams; ++i)
        p[(size_t) i] = getParameterValue (i);

    VoiceCore::Inputs in;
    // The tempo is read once, at the block's start, and is 120 without a tempo map.
    in.tempo = rc.position.tempoMap != nullptr ? rc.position.tempoMap->getBpmAtTime (rc.editTime.getStart()) : 120.0;
    in.editorBend = editorBend.load (std::memory_order_relaxed);
    in.editorModWheel = editorModWheel.load (std::memory_order_relaxed);

    // Queued notes carry no time within the block, so they take effect at its first frame.
    noteQueue.drain ([&] (const builtin::NoteQueue::Event& e)
    {
        if (e.on)
            voiceCore.noteOn (e.note, e.velocity, p);
        else
            voiceCore.noteOff (e.note, p);
    });

    // Done before renderPiece handles the block's MIDI, so notes arriving in this block are not
    // released by it.
    if (rc.bufferForMidiMessages != nullptr && rc.bufferForMidiMessages->isAllNotesOff)
        voiceCore.allNotesOff();

    for (int from = 0; from < n; from += scratchSize)
        renderPiece (rc, from, std::min (n, from + scratchSize), n, p, in);

    float peaks[2] {};
    const int outs = std::min (2, dest->getNumChannels());
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = dest->findMinMax (std::min (ch, outs - 1), start, n);
        peaks[ch] = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
        // The meter jumps up to a new peak and otherwise falls by a tenth per block: 1.0, 0.9,
        // 0.81. With one output channel both meters show that channel.
        meterLevels[ch].store (std::max (peaks[ch], 0.9f * meterLevels[ch].load (std::memory_order_relaxed)),
                               std::memory_order_relaxed);
    }

    modWheelShown.store (VoiceCore::effectiveModWheel (voiceCore.getModWheel(), in), std::memory_order_relaxed);

    builtin::LitNotes::Builder lit;
    for (int i = 0; i < VoiceCore::numVoices; ++i)
        if (const auto& v = voiceCore.getVoice (i); v.active && ! v.released)
            lit.add (v.note);
    litNotes.publish (lit);
}

void TolvaSynthPlugin::renderPiece (const engine::PluginRenderContext& rc, int from, int to, int blockLength,
                                    const Params& p, const VoiceCore::Inputs& in) noexcept
{
    float* left = scratch[0];
    float* right = scratch[1];
    const int length = to - from;
    // The voices at their doubled rate: frame k of the piece is 2k there.
    float* voiceLeft = voiceScratch[0];
    float* voiceRight = voiceScratch[1];
    std::fill (voiceLeft, voiceLeft + oversampling * length, 0.0f);
    std::fill (voiceRight, voiceRight + oversampling * length, 0.0f);
    const auto renderVoices = [&] (int a, int b)
    {
        // The scratch buffer starts at the piece, not the block: with from = 2048 and a = 2148 the
        // offset is 200.
        const auto offset = oversampling * (a - from);
        voiceCore.renderVoices (voiceLeft + offset, voiceRight + offset, oversampling * (b - a), p, in);
    };

    int done = from;

    if (auto* midi = rc.bufferForMidiMessages)
    {
        // The rate the voices run at in this block: the base's rate is the
        // preparing thread's to write while a block may run.
        const double rate = voiceCore.getSampleRate() / oversampling;

        for (const auto& m : *midi)
        {
            const double seconds = m.getTimeStamp() + rc.midiBufferOffset;
            // Rounds to the nearest frame, so 0.01 s at 44100 is frame 441. A time that is not
            // finite counts as frame 0.
            const int at = std::isfinite (seconds) ? juce::jlimit (0, blockLength, (int) std::nearbyint (seconds * rate)) : 0;

            // Each message belongs to the piece it falls in; one stamped at the
            // block's end to the last piece.
            if (at < from || (at >= to && ! (to == blockLength && at == blockLength)))
                continue;

            if (at > done)
            {
                // The voices are rendered up to the message before it is handled, so it takes
                // effect at its own frame. Messages on one frame follow each other with no
                // rendering between.
                renderVoices (done, at);
                done = at;
            }

            voiceCore.handleMidi (m, p);
        }
    }

    // Renders what follows the last message, or the whole piece when there was none.
    if (to > done)
        renderVoices (done, to);

    decimator.process (0, voiceLeft, left, length);
    decimator.process (1, voiceRight, right, length);

    voiceCore.applyOutputGain (left, right, length, p);
    effects->process (left, right, length, p, in.tempo);

    auto* dest = rc.destBuffer;
    const int at = rc.bufferStartSample + from;

    if (dest->getNumChannels() == 1)
    {
        auto* out = dest->getWritePointer (0, at);
        // One channel gets the mean of both sides, so equal sides keep their level.
        for (int i = 0; i < length; ++i)
            out[i] += (left[i] + right[i]) * 0.5f;
    }
    else
    {
        dest->addFrom (0, at, left, length);
        dest->addFrom (1, at, right, length);
    }
}
