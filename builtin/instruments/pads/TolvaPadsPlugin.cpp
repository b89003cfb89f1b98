#include "builtin/instruments/pads/TolvaPadsPlugin.h"

#include "platform/NumberText.h"

#include <cmath>

using namespace builtin::pads;

const char* TolvaPadsPlugin::xmlTypeName = "tolvaPads";

namespace
{
const juce::Identifier padsId ("PADS"), padId ("PAD"), indexId ("i"), fileId ("file"), kitNameId ("kitName");

const TolvaPadsPlugin::ParameterInfo table[] {
    { "volume",    "Volume",    -60.0f,    6.0f,    0.0f, 0.0f },
    { "tune",      "Tune",      -12.0f,   12.0f,    0.0f, 0.0f },
    { "velocity",  "Velocity",    0.0f,  100.0f,   70.0f, 0.0f },
    { "volume",    "Volume",    -60.0f,   12.0f,    0.0f, 0.0f },
    { "pan",       "Pan",        -1.0f,    1.0f,    0.0f, 0.0f },
    { "tune",      "Tune",      -24.0f,   24.0f,    0.0f, 0.0f },
    { "fine",      "Fine",     -100.0f,  100.0f,    0.0f, 0.0f },
    { "start",     "Start",       0.0f,    1.0f,    0.0f, 0.0f },
    { "end",       "End",         0.0f,    1.0f,    1.0f, 0.0f },
    { "attack",    "Attack",      0.0f, 2000.0f,    0.0f, 0.0f },
    { "decay",     "Decay",       1.0f, 5000.0f,  400.0f, 0.0f },
    { "sustain",   "Sustain",     0.0f,    1.0f,    1.0f, 0.0f },
    { "release",   "Release",     1.0f, 5000.0f,   40.0f, 0.0f },
    { "choke",     "Choke",       0.0f,    8.0f,    0.0f, 0.0f },
    { "mode",      "Mode",        0.0f,    1.0f,    0.0f, 0.0f },
    { "reverse",   "Reverse",     0.0f,    1.0f,    0.0f, 0.0f },
    { "output",    "Output",      0.0f,    1.0f,    0.0f, 0.0f },
    { "cutItself", "Cut itself",  0.0f,    1.0f,    0.0f, 0.0f },
};

bool validPad (int pad)             { return pad >= 0 && pad < numPads; }
bool validSetting (int s)           { return s >= 0 && s < numPadSettings; }

juce::String signedOneDecimal (float v)     { return (v > 0.04f ? "+" : "") + juce::String (v, 1); }

juce::String timeText (float ms)
{
    return ms < 1000.0f ? juce::String (juce::roundToInt (ms)) + " ms" : juce::String (ms / 1000.0f, 2) + " s";
}
} // namespace

//==============================================================================
const TolvaPadsPlugin::ParameterInfo* TolvaPadsPlugin::getParameterTable()     { return table; }
const TolvaPadsPlugin::ParameterInfo* TolvaPadsPlugin::getPadSettingTable()    { return table + numParameters; }

juce::NormalisableRange<float> TolvaPadsPlugin::getParameterRange (int index)
{
    const auto& row = table[juce::jlimit (0, numParameters - 1, index)];
    juce::NormalisableRange<float> range (row.minimum, row.maximum, row.interval);
    if (index == volumeIndex)
        range.skew = (float) (std::log (0.5) / std::log (48.0 / 66.0));
    return range;
}

juce::String TolvaPadsPlugin::formatParameterValue (int index, float v)
{
    switch (index)
    {
        case volumeIndex:   return v <= -59.5f ? juce::String ("-inf dB") : signedOneDecimal (v) + " dB";
        case tuneIndex:     return std::abs (v) < 0.05f ? juce::String ("0 st") : (v > 0.0f ? "+" : "") + juce::String (v, 1) + " st";
        case velocityIndex: return juce::String (juce::roundToInt (v)) + "%";
        default:            return juce::String (v, 2);
    }
}

juce::String TolvaPadsPlugin::formatPadValue (int setting, float v)
{
    switch (setting)
    {
        case padVolume:     return formatParameterValue (volumeIndex, v);
        case padPan:
            if (std::abs (v) < 0.005f)
                return "C";
            return juce::String (juce::roundToInt (std::abs (v) * 100.0f)) + (v < 0.0f ? " L" : " R");
        case padTune:       return std::abs (v) < 0.05f ? juce::String ("0 st") : (v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v)) + " st";
        case padFine:       return std::abs (v) < 0.5f ? juce::String ("0 ct") : (v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v)) + " ct";
        case padStart:
        case padEnd:        return juce::String (v * 100.0f, 1) + "%";
        case padAttack:
        case padDecay:
        case padRelease:    return timeText (v);
        case padSustain:    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
        case padChoke:      return v < 0.5f ? juce::String ("Off") : "Group " + juce::String (juce::roundToInt (v));
        case padMode:       return v < 0.5f ? "One-shot" : "Gate";
        case padReverse:
        case padCutItself:  return v < 0.5f ? "Off" : "On";
        case padOutput:     return v < 0.5f ? "Main" : "Own";
        default:            return juce::String (v, 2);
    }
}

juce::String TolvaPadsPlugin::padLabel (int pad)
{
    const int bank = juce::jlimit (0, 3, pad / padsPerBank);
    return juce::String::charToString ((juce::juce_wchar) ('A' + bank)) + juce::String (pad % padsPerBank + 1);
}

juce::String TolvaPadsPlugin::noteName (int note)
{
    static const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 1);
}

bool TolvaPadsPlugin::isSoundFile (const juce::File& f)
{
    return f.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg");
}

//==============================================================================
TolvaPadsPlugin::TolvaPadsPlugin (const engine::PluginCreationInfo& info)
    : BuiltInPlugin (info),
      padLevels (board.padLevels), padHits (board.padHits), outputPeaks (board.outputPeaks),
      loader (std::make_unique<PadLoader>())
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& row = table[i];
        builtin::ParameterSpec spec;
        spec.id = row.id;
        spec.name = row.name;
        spec.minimum = row.minimum;
        spec.maximum = row.maximum;
        spec.defaultValue = row.defaultValue;
        spec.interval = row.interval;
        spec.skewCentre = i == volumeIndex ? -12.0f : 0.0f;
        parameters.add (spec, [i] (float v) { return formatParameterValue (i, v); },
                        [] (const juce::String& t) { return t.getFloatValue(); });
    }

    for (int p = 0; p < numPads; ++p)
    {
        updatePadSettings (p);
        if (getPadFile (p) != juce::File())
            loadPad (p);
    }

    startTimerHz (4);
}

TolvaPadsPlugin::~TolvaPadsPlugin()
{
    stopTimer();
    alive->store (false);
    alive.reset();
    loader.reset();
    core.reset();
}

std::unique_ptr<engine::Plugin::EditorComponent> TolvaPadsPlugin::createEditor()
{
    if (auto& maker = editorMaker())
        return maker (*this);
    return {};
}

TolvaPadsPlugin::EditorMaker& TolvaPadsPlugin::editorMaker()
{
    static EditorMaker maker;
    return maker;
}

juce::String TolvaPadsPlugin::getKitName() const
{
    return state.hasProperty (kitNameId) ? state[kitNameId].toString() : juce::String ("New kit");
}

//==============================================================================
namespace
{
    /** A pad entry's index, -1 when it has none that is a whole number of an
        int: kit files bring text, and JUCE's reader negates the smallest int
        ("-2147483648"), which is undefined. */
    int padIndexOf (const juce::ValueTree& entry)
    {
        const auto* stored = entry.getPropertyPointer (indexId);
        if (stored == nullptr)
            return -1;
        if (stored->isString())
            return platform::NumberText::toInt (stored->toString(), -1);
        const auto number = platform::NumberText::toDouble (*stored);
        return number && *number >= 0.0 && *number < (double) builtin::pads::numPads ? (int) *number : -1;
    }
}

juce::ValueTree TolvaPadsPlugin::findPadState (int pad) const
{
    const auto pads = state.getChildWithName (padsId);
    for (const auto& child : pads)
        if (child.hasType (padId) && padIndexOf (child) == pad)
            return child;
    return {};
}

juce::ValueTree TolvaPadsPlugin::getPadState (int pad, bool create)
{
    auto pads = state.getChildWithName (padsId);
    if (! pads.isValid())
    {
        if (! create)
            return {};
        pads = juce::ValueTree (padsId);
        state.appendChild (pads, nullptr);
    }

    if (auto found = findPadState (pad); found.isValid() || ! create)
        return found;

    juce::ValueTree entry (padId);
    entry.setProperty (indexId, pad, nullptr);
    pads.appendChild (entry, nullptr);
    return entry;
}

void TolvaPadsPlugin::updatePadSettings (int pad)
{
    if (! validPad (pad))
        return;

    const auto entry = findPadState (pad);
    const auto* rows = getPadSettingTable();

    for (int s = 0; s < numPadSettings; ++s)
    {
        float v = rows[s].defaultValue;
        if (entry.isValid())
            if (const auto* stored = entry.getPropertyPointer (juce::Identifier (rows[s].id)))
            {
                // Kit files bring text: a value that is no number is left
                // out, and one is read by the bounded reader (JUCE's overflows
                // its exponent on "1e4294967297") and limited as a double (a
                // double past a float's range is no float).
                if (const auto read = platform::NumberText::toDouble (*stored))
                    v = (float) juce::jlimit ((double) rows[s].minimum, (double) rows[s].maximum, *read);
            }
        board.slots[(size_t) pad].settings[(size_t) s].store (v);
    }
}

float TolvaPadsPlugin::getPadValue (int pad, int setting) const
{
    return validPad (pad) && validSetting (setting) ? board.slots[(size_t) pad].get (setting) : 0.0f;
}

void TolvaPadsPlugin::setPadValue (int pad, int setting, float value)
{
    if (! validPad (pad) || ! validSetting (setting) || ! std::isfinite (value))
        return;

    const auto& row = getPadSettingTable()[setting];
    const auto v = juce::jlimit (row.minimum, row.maximum, value);
    getPadState (pad, true).setProperty (juce::Identifier (row.id), v, nullptr);
    board.slots[(size_t) pad].settings[(size_t) setting].store (v);
    ++changeCount;
}

juce::File TolvaPadsPlugin::getPadFile (int pad) const
{
    const auto entry = findPadState (pad);
    return entry.isValid() ? kitFileForReference (entry[fileId].toString()) : juce::File();
}

juce::String TolvaPadsPlugin::getPadSoundName (int pad) const
{
    const auto f = getPadFile (pad);
    return f == juce::File() ? juce::String() : f.getFileNameWithoutExtension();
}

void TolvaPadsPlugin::setPadFile (int pad, const juce::File& file)
{
    if (! validPad (pad))
        return;

    const auto previous = findPadState (pad)[fileId].toString();
    getPadState (pad, true).setProperty (fileId, referenceForKit (file), nullptr);
    loadPad (pad, file != juce::File(), previous);
    ++changeCount;
}

std::shared_ptr<TolvaPadsPlugin::Sample> TolvaPadsPlugin::getPadSound (int pad) const
{
    if (! validPad (pad))
        return {};
    const std::lock_guard<std::mutex> l (mutex);
    return sounds[(size_t) pad];
}

bool TolvaPadsPlugin::isPadMissing (int pad) const
{
    if (! validPad (pad) || getPadFile (pad) == juce::File())
        return false;
    const std::lock_guard<std::mutex> l (mutex);
    return sounds[(size_t) pad] == nullptr && pendingLoads.load() == 0;
}

juce::String TolvaPadsPlugin::getPadMessage (int pad) const
{
    if (! validPad (pad))
        return {};
    const std::lock_guard<std::mutex> l (mutex);
    return loadMessages[(size_t) pad];
}

void TolvaPadsPlugin::clearPad (int pad)
{
    if (! validPad (pad))
        return;

    if (auto entry = findPadState (pad); entry.isValid())
        entry.getParent().removeChild (entry, nullptr);
    updatePadSettings (pad);
    loadPad (pad);
    ++changeCount;
}

void TolvaPadsPlugin::copyPad (int from, int to)
{
    if (! validPad (from) || ! validPad (to) || from == to)
        return;

    const auto source = findPadState (from).createCopy();
    clearPad (to);

    if (source.isValid())
    {
        auto copy = source;
        copy.setProperty (indexId, to, nullptr);
        auto pads = state.getChildWithName (padsId);
        if (! pads.isValid())
        {
            pads = juce::ValueTree (padsId);
            state.appendChild (pads, nullptr);
        }
        pads.appendChild (copy, nullptr);
    }

    updatePadSettings (to);
    loadPad (to);
    ++changeCount;
}

//==============================================================================
void TolvaPadsPlugin::retire (std::shared_ptr<Sample> s)
{
    if (s == nullptr)
        return;
    s->retiredAt = juce::Time::getMillisecondCounter() | 1u;
    retired.push_back (std::move (s));
}

void TolvaPadsPlugin::loadPad (int pad, bool keepOnRefusal, const juce::String& previousReference)
{
    const auto file = getPadFile (pad);
    const auto reference = findPadState (pad)[fileId].toString();
    int generation = 0;
    {
        const std::lock_guard<std::mutex> l (mutex);
        generation = ++loadGeneration[(size_t) pad];
    }
    ++pendingLoads;

    std::weak_ptr<std::atomic<bool>> token = alive;

    loader->add ([this, token, pad, file, generation, keepOnRefusal, reference, previousReference]
                 (juce::AudioFormatManager& formats, const std::function<bool()>& stopping)
    {
        PadLoadResult result;
        if (file != juce::File())
            result = loadPadSample (file, formats, stopping);

        const auto owner = token.lock();
        if (owner == nullptr || ! owner->load())
            return;

        {
            const std::lock_guard<std::mutex> l (mutex);

            if (loadGeneration[(size_t) pad] == generation)
            {
                loadMessages[(size_t) pad] = result.message;

                if (result.sound == nullptr && keepOnRefusal)
                {
                    refusals.push_back ({ pad, generation, reference, previousReference });
                }
                else
                {
                    retire (std::move (sounds[(size_t) pad]));
                    sounds[(size_t) pad] = result.sound;
                    board.slots[(size_t) pad].sound.store (result.sound.get());
                }
            }
        }

        --pendingLoads;
        ++changeCount;
    });
}

void TolvaPadsPlugin::settleRefusals()
{
    std::vector<Refusal> taken;
    {
        const std::lock_guard<std::mutex> l (mutex);
        for (auto& r : refusals)
            if (loadGeneration[(size_t) r.pad] == r.generation)
                taken.push_back (r);
        refusals.clear();
    }

    for (auto& r : taken)
    {
        auto entry = findPadState (r.pad);
        if (entry.isValid() && entry[fileId].toString() == r.reference)
        {
            if (r.previousReference.isEmpty() && entry.getNumProperties() <= 2)
                entry.getParent().removeChild (entry, nullptr);
            else
                entry.setProperty (fileId, r.previousReference, nullptr);
            ++changeCount;
        }
    }
}

bool TolvaPadsPlugin::waitForLoads (int timeoutMs)
{
    jassert (! loader->isLoaderThread());
    const auto start = juce::Time::getMillisecondCounter();

    while (pendingLoads.load() > 0 && (int) (juce::Time::getMillisecondCounter() - start) < timeoutMs)
        juce::Thread::sleep (5);

    if (juce::MessageManager::existsAndIsCurrentThread())
        settleRefusals();

    return pendingLoads.load() <= 0;
}

void TolvaPadsPlugin::preview (const juce::File& file)
{
    board.preview.store (nullptr);
    const int generation = ++board.previewGeneration;

    if (file == juce::File())
        return;

    std::weak_ptr<std::atomic<bool>> token = alive;
    loader->add ([this, token, file, generation] (juce::AudioFormatManager& formats, const std::function<bool()>& stopping)
    {
        auto result = loadPadSample (file, formats, stopping);
        const auto owner = token.lock();
        if (owner == nullptr || ! owner->load() || result.sound == nullptr)
            return;

        const std::lock_guard<std::mutex> l (mutex);
        if (board.previewGeneration.load() != generation)
            return;
        retire (std::move (previewSound));
        previewSound = result.sound;
        board.preview.store (previewSound.get());
        ++board.previewGeneration;
    });
}

void TolvaPadsPlugin::stopPreview()
{
    ++board.previewGeneration;
    board.preview.store (nullptr);
}

void TolvaPadsPlugin::timerCallback()
{
    settleRefusals();
    retireNow();
}

void TolvaPadsPlugin::retireNow (juce::uint32 minimumAgeMs)
{
    const auto now = juce::Time::getMillisecondCounter();
    std::vector<std::shared_ptr<Sample>> freed;     // let go outside the lock
    {
        const std::lock_guard<std::mutex> l (mutex);
        for (auto it = retired.begin(); it != retired.end();)
        {
            if ((*it)->users.load() <= 0 && now - (*it)->retiredAt >= minimumAgeMs)
            {
                freed.push_back (std::move (*it));
                it = retired.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
}

//==============================================================================
std::vector<MultiOutInstrument::Output> TolvaPadsPlugin::getOutputs()
{
    std::vector<Output> outs;
    outs.push_back ({ "Sampler", 0, 2 });
    outputPads.clear();

    for (int p = 0; p < numPads; ++p)
        if (board.slots[(size_t) p].isOn (padOutput))
        {
            auto name = padLabel (p);
            if (const auto sound = getPadSoundName (p); sound.isNotEmpty())
                name << " " << sound;
            outs.push_back ({ name, 2 + 2 * p, 2 });
            outputPads.push_back (p);
        }

    return outs;
}

void TolvaPadsPlugin::setUsedOutputs (const std::vector<int>& indices)
{
    getOutputs();
    std::uint64_t mask = 0;
    for (auto k : indices)
        if (k >= 1 && k <= (int) outputPads.size())
            mask |= std::uint64_t (1) << outputPads[(size_t) (k - 1)];

    board.usedOutputMask.store (mask);

    if ((mask != 0) != board.multiOutActive.load())
    {
        board.multiOutActive.store (mask != 0);
        host.restartPlayback();
    }
}

int TolvaPadsPlugin::getNumOutputChannelsGivenInputs (int)
{
    if (board.multiOutActive.load() && outputChannelCount.load() > 1)
        return std::min (outputChannelCount.load(), maxOutputChannels);
    return 2;
}

void TolvaPadsPlugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    if (ins != nullptr)
        ins->addArray ({ "Left", "Right" });

    if (outs != nullptr)
    {
        outs->addArray ({ "Left", "Right" });
        for (int c = 2; c < getNumOutputChannelsGivenInputs (0); ++c)
            outs->add (padLabel ((c - 2) / 2) + ((c & 1) == 0 ? " L" : " R"));
    }
}

//==============================================================================
void TolvaPadsPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    {
        const builtin::PrepareGate::Preparing preparing (prepareGate);
        core.prepare (info.sampleRate > 0.0 ? info.sampleRate : 48000.0);
    }
}

void TolvaPadsPlugin::reset()
{
    const builtin::PrepareGate::Preparing preparing (prepareGate);
    core.reset();
}

void TolvaPadsPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;
    auto& buffer = *rc.destBuffer;
    const auto n = rc.getNumSamples();

    if (! rc.isBufferClear)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, rc.bufferStartSample, n);

    const builtin::PrepareGate::Block block (prepareGate);

    if (buffer.getNumChannels() < 2 || n <= 0 || ! block.entered())
        return;

    // An offline render waits for pads still loading, so that it does not begin
    // without them; live playback never waits.
    if (rc.isRendering)
        for (int i = 0; i < 6000 && pendingLoads.load() > 0; ++i)
            juce::Thread::sleep (5);

    PadGlobals g;
    g.volumeDb = getParameterValue (volumeIndex);
    g.tune = getParameterValue (tuneIndex);
    g.velocity = getParameterValue (velocityIndex);

    core.process (buffer, rc.bufferStartSample, n, rc.bufferForMidiMessages, rc.midiBufferOffset, g);
}
