/*
 * Declares Halvex's parameters, carries them to the reverb core and runs the audio through it. The
 * parameters are read through cached raw values, which readSettings gathers into one struct for
 * the core. In a block the host's channels go through inputMap into the core, whose five wet
 * channels are then mixed with the dry signal along wetMap and dryMap; updateChannelRouting must
 * have built these maps from the bus layout before the first block. The rest serves the host and
 * the editor: programs backed by the factory presets, parameter writes with gestures, meters, and
 * the conversion of old saved states.
 */
#include "plugins/halvex/HalvexProcessor.h"

#include "plugins/common/HostProgram.h"
#include "plugins/common/StateChunk.h"
#include "plugins/halvex/HalvexPresets.h"
#include "plugins/halvex/editor/HalvexEditor.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

// A skew below 1 gives the low values more of the knob's travel: with 0.6 the middle of the 0 ..
// 250 ms pre-delay lies at about 79 ms instead of 125.
Range linearRange (float lo, float hi, float step, float skew = 1.0f)
{
    return Range (lo, hi, step, skew);
}

/** A range that moves evenly in the logarithm of the value. */
Range logRange (float lo, float hi, float step)
{
    // Both ends must be above 0, as the mapping uses their ratio and its logarithm. The middle is
    // the geometric mean: for 0.1 .. 20 it is about 1.41. Snapping goes to multiples of step
    // counted from 0, not from the lower end, and is then limited to the range.
    Range r (
        lo, hi,
        [] (float start, float end, float t) { return start * std::pow (end / start, t); },
        [] (float start, float end, float v) { return std::log (v / start) / std::log (end / start); },
        [step] (float start, float end, float v) { return juce::jlimit (start, end, std::round (v / step) * step); });
    return r;
}


// The unused int in these functions is the maximum text length JUCE passes along.
juce::String percentText (float v, int) { return juce::String (juce::roundToInt (v)) + " %"; }
// The plus sign appears once the rounded text is above zero: 0.1 gives "+0.1 dB", while a tiny
// remainder such as 0.02 reads "0.0 dB".
juce::String dbText (float v, int) { return (v > 0.04f ? "+" : "") + juce::String (v, 1) + " dB"; }
juce::String hzText (float v, int)
{
    // The limits lie where rounding would spill over: 999.5 would read "1000 Hz" and becomes "1.00
    // kHz", and 9995 would read "10.00 kHz" and becomes "10.0 kHz".
    if (v < 999.5f)
        return juce::String (juce::roundToInt (v)) + " Hz";
    if (v < 9995.0f)
        return juce::String (v / 1000.0f, 2) + " kHz";
    return juce::String (v / 1000.0f, 1) + " kHz";
}
juce::String metresText (float v, int) { return juce::String (v, v < 10.0f ? 1 : 0) + " m"; }
juce::String timesText (float v, int) { return juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (v, 2); }

/** Reads back any of the texts above: the number, in kHz when the text says so. */
float valueFromText (const juce::String& text)
{
    const auto t = text.trim();
    // A leading sign or "x" from timesText would stop the number from being read, so it is
    // stripped first. Units behind the number do no harm: "2.5 kHz" gives 2500, "20 ms" gives 20.
    const auto digits = t.trimCharactersAtStart (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + "x ");
    const float v = digits.getFloatValue();
    return t.containsIgnoreCase ("khz") ? v * 1000.0f : v;
}

// The ID is the key used by saved states, presets and the raw value lookup, whereas the name is
// just what the host shows. Since all float parameters share valueFromText, a new text function
// must put its number first and may use "kHz" only for thousands.
void addFloat (Layout& layout, const char* id, const char* name, Range range, float def, const juce::String& label,
               juce::String (*text) (float, int))
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, def,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (text).withValueFromStringFunction (valueFromText)));
}

// A material is stored as its index in kMaterials, in states as well as in user presets. Changing
// the order there changes what existing ones mean.
juce::StringArray materialNames()
{
    juce::StringArray names;
    for (const auto& m : halvex::kMaterials)
        names.add (m.name);
    return names;
}

// The index here is the mode number used by readSettings, modeTemplate and the saved states, and
// the names are what the preset texts are matched against.
const juce::StringArray modeNames { "Room", "Hall", "Plate", "Chamber", "Outdoor" };
} // namespace

// The order is the host's parameter order and the order settingsText writes. The defaults matter
// beyond a new instance: applyPresetValues gives them to whatever a preset does not name, so
// changing one changes the sound of such presets.
juce::AudioProcessorValueTreeState::ParameterLayout HalvexProcessor::createParameterLayout()
{
    Layout l;
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Type", modeNames, 1));
    addFloat (l, "decay", "Decay", logRange (0.1f, 20.0f, 0.01f), 2.4f, "s",
              [] (float v, int) { return juce::String (v, v < 10.0f ? 2 : 1) + " s"; });
    addFloat (l, "predelay", "Pre-delay", linearRange (0, 250, 1, 0.6f), 20, "ms",
              [] (float v, int) { return juce::String (juce::roundToInt (v)) + " ms"; });
    addFloat (l, "mix", "Mix", linearRange (0, 100, 1), 30, "%", percentText);
    addFloat (l, "size", "Size", linearRange (0, 100, 1), 70, "%", percentText);
    addFloat (l, "width", "Width", linearRange (0, 150, 1), 100, "%", percentText);
    addFloat (l, "lowcut", "Low Cut", logRange (20, 1000, 1), 120, {}, hzText);
    addFloat (l, "highcut", "High Cut", logRange (1000, 20000, 10), 8000, {}, hzText);
    addFloat (l, "output", "Output Gain", linearRange (-12, 12, 0.1f), 0, "dB", dbText);
    addFloat (l, "modulation", "Modulation", linearRange (0, 100, 1), 30, "%", percentText);
    addFloat (l, "early", "Early Reflections", linearRange (0, 100, 1), 70, "%", percentText);
    l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "freeze", 1 }, "Freeze", false));
    l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    addFloat (l, "lowdecay", "Low Decay", logRange (0.25f, 4, 0.01f), 1, "", timesText);
    addFloat (l, "highdecay", "High Decay", logRange (0.1f, 2, 0.01f), 0.6f, "", timesText);
    addFloat (l, "xlow", "Low Crossover", logRange (50, 1000, 1), 250, {}, hzText);
    addFloat (l, "xhigh", "High Crossover", logRange (1000, 12000, 10), 4000, {}, hzText);
    addFloat (l, "late", "Tail Level", linearRange (0, 100, 1), 100, "%", percentText);
    addFloat (l, "diffusion", "Diffusion", linearRange (0, 100, 1), 60, "%", percentText);
    addFloat (l, "roomW", "Room Width", logRange (1, 80, 0.1f), 24, "m", metresText);
    addFloat (l, "roomL", "Room Length", logRange (1, 120, 0.1f), 36, "m", metresText);
    addFloat (l, "roomH", "Room Height", logRange (1, 50, 0.1f), 14, "m", metresText);
    // The last number is an index into materialNames().
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "walls", 1 }, "Walls", materialNames(), 2));
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "floor", 1 }, "Floor", materialNames(), 4));
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "ceiling", 1 }, "Ceiling", materialNames(), 2));
    addFloat (l, "srcX", "Source X", linearRange (0, 100, 0.1f), 50, "%", percentText);
    addFloat (l, "srcY", "Source Y", linearRange (0, 100, 0.1f), 82, "%", percentText);
    addFloat (l, "lisX", "Listener X", linearRange (0, 100, 0.1f), 50, "%", percentText);
    addFloat (l, "lisY", "Listener Y", linearRange (0, 100, 0.1f), 35, "%", percentText);
    addFloat (l, "eqLowF", "EQ Low Freq", logRange (40, 1000, 1), 200, {}, hzText);
    addFloat (l, "eqLowG", "EQ Low Gain", linearRange (-12, 12, 0.1f), 0, "dB", dbText);
    addFloat (l, "eqMidF", "EQ Mid Freq", logRange (200, 8000, 1), 1500, {}, hzText);
    addFloat (l, "eqMidG", "EQ Mid Gain", linearRange (-12, 12, 0.1f), 0, "dB", dbText);
    addFloat (l, "eqMidQ", "EQ Mid Q", logRange (0.3f, 4, 0.01f), 0.8f, "",
              [] (float v, int) { return juce::String (v, 2); });
    addFloat (l, "eqHighF", "EQ High Freq", logRange (1500, 16000, 10), 6000, {}, hzText);
    addFloat (l, "eqHighG", "EQ High Gain", linearRange (-12, 12, 0.1f), 0, "dB", dbText);
    addFloat (l, "centre", "Centre Level", linearRange (0, 100, 1), 50, "%", percentText);
    addFloat (l, "rear", "Surround Level", linearRange (-24, 6, 0.1f), 0, "dB", dbText);
    return l;
}

HalvexProcessor::HalvexProcessor()
    : tolva::KitProcessor ("Halvex", stereoBuses(), "STATE", stateVersion, createParameterLayout())
{
    // Its mix keeps its own dry: the kit keeps one only for the bypass.
    getDryPath().keepOnlyForBypass (true);
    // Looked up once here, so that the audio thread later reads atomics without searching by
    // string. The text is built with its length, as the stored ID need not end in a zero. The
    // assertion catches an ID that is listed but not in the layout.
    for (std::size_t i = 0; i < parameterIds.size(); ++i)
    {
        rawValues[i] = parameters.getRawParameterValue (juce::String (parameterIds[i].data(), parameterIds[i].size()));
        jassert (rawValues[i] != nullptr);
    }
    // The preset's name is a property of the parameter state itself. "Default" matches no factory
    // preset.
    parameters.state.setProperty ("preset", "Default", nullptr);
}

HalvexProcessor::~HalvexProcessor() = default;

juce::AudioProcessorEditor* HalvexProcessor::createEditor()
{
    return new halvex::HalvexEditor (*this);
}


// Tells the host how long to keep calling after the input ends. The slowest band counts, with a
// margin: the defaults give 2.4 * 1 * 1.6 + 0.02 + 0.6 = 4.46 s. A long decay is capped at 60 s,
// and a frozen tail never ends.
double HalvexProcessor::getTailLengthSeconds() const
{
    if (raw (slot ("freeze")) > 0.5f)
        return std::numeric_limits<double>::infinity();
    const double tail = raw (slot ("decay")) * std::max ({ 1.0f, raw (slot ("lowdecay")), raw (slot ("highdecay")) }) * 1.6
                        + raw (slot ("predelay")) * 0.001 + 0.6;
    return std::min (tail, 60.0);
}

int HalvexProcessor::getNumPrograms() { return (int) halvex::factoryPresets().size(); }

// Found by name rather than kept as a number. A user preset or "Default" is not among the
// programs, and the host needs a valid index, so those report 0.
int HalvexProcessor::getCurrentProgram()
{
    const auto name = getPresetName();
    const auto& presets = halvex::factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int) i;
    return 0;
}

void HalvexProcessor::setCurrentProgram (int index)
{
    const auto& presets = halvex::factoryPresets();
    // An index outside the list is ignored and the current settings stay.
    if (index >= 0 && index < (int) presets.size())
        halvex::loadPreset (*this, presets[(size_t) index]);
}

const juce::String HalvexProcessor::getProgramName (int index)
{
    const auto& presets = halvex::factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return {};
    return presets[(size_t) index].category + ": " + presets[(size_t) index].name;
}

juce::String HalvexProcessor::getPresetName() const
{
    return parameters.state.getProperty ("preset", "Default").toString();
}

void HalvexProcessor::setPresetName (const juce::String& name)
{
    // A program change may come from the host's thread: see getStateInformation.
    const juce::MessageManagerLock holdMessageThread;
    // Stored before announcing, so a host that asks for the current program in reply gets the new
    // one.
    parameters.state.setProperty ("preset", name, nullptr);
    tolva::announceProgram (*this);
}

// Takes a value in the parameter's own unit. convertTo0to1 also limits it to the range and its
// step, so a derived decay of 25 s ends up as 20. The gesture around the write lets the host
// record it as one complete change; an unknown ID is ignored.
void HalvexProcessor::writeParameter (const juce::String& id, float plainValue)
{
    auto* param = parameters.getParameter (id);
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    param->endChangeGesture();
}

// Sets the mode together with the template values that suit it. The preset's name and baseline are
// left alone, so isPresetModified goes on comparing with the preset loaded before.
void HalvexProcessor::applyModeTemplate (int type)
{
    const auto t = halvex::modeTemplate (type);
    writeParameter ("mode", (float) type);
    // A plate has no room, so the room's size and materials keep their values.
    if (type != halvex::modePlate)
    {
        writeParameter ("roomW", t.roomW);
        writeParameter ("roomL", t.roomL);
        writeParameter ("roomH", t.roomH);
        writeParameter ("walls", (float) t.walls);
        writeParameter ("floor", (float) t.floor);
        writeParameter ("ceiling", (float) t.ceiling);
    }
    writeParameter ("decay", t.decay);
    writeParameter ("predelay", t.predelay);
    writeParameter ("size", t.size);
    writeParameter ("lowdecay", t.lowdecay);
    writeParameter ("highdecay", t.highdecay);
}

// Works from the parameters as they are now, whereas applyPresetValues derives the same three
// values from a room not yet written. The settings are read once, before the first write.
void HalvexProcessor::useRoomDecay()
{
    const auto d = halvex::roomDecay (halvex::roomAcoustics (readSettings()));
    writeParameter ("decay", (float) d.decay);
    writeParameter ("lowdecay", (float) d.lowdecay);
    writeParameter ("highdecay", (float) d.highdecay);
}

juce::String HalvexProcessor::roomDecayText() const
{
    const auto a = halvex::roomAcoustics (readSettings());
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    return "This room on its own: " + juce::String (a.rtLow, 2) + " s low" + dot + juce::String (a.rtMid, 2) + " s mid" + dot
           + juce::String (a.rtHigh, 2) + " s high";
}

// Accepts mono to mono, stereo to stereo, mono to stereo, and mono, stereo or 5.1 to 5.1. Folding
// down, such as stereo to mono or 5.1 to stereo, is refused; updateChannelRouting has no mapping
// that sums channels.
bool HalvexProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet(), out = layout.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    if (out == mono || out == stereo)
        return in == out || (in == mono && out == stereo);
    return out == juce::AudioChannelSet::create5point1() && (in == mono || in == stereo || in == juce::AudioChannelSet::create5point1());
}

// Used by the audio thread as well as for the room's figures, so it reads atomics and allocates
// nothing. The raw values are already in the parameters' units.
halvex::ReverbSettings HalvexProcessor::readSettings() const noexcept
{
    halvex::ReverbSettings s;
    // Limited before use, because the mode selects among five types.
    s.mode = juce::jlimit (0, 4, (int) raw (slot ("mode")));
    s.decay = raw (slot ("decay"));
    s.lowdecay = raw (slot ("lowdecay"));
    s.highdecay = raw (slot ("highdecay"));
    s.xlow = raw (slot ("xlow"));
    s.xhigh = raw (slot ("xhigh"));
    s.predelay = raw (slot ("predelay"));
    s.size = raw (slot ("size"));
    s.roomW = raw (slot ("roomW"));
    s.roomL = raw (slot ("roomL"));
    s.roomH = raw (slot ("roomH"));
    s.walls = (int) raw (slot ("walls"));
    s.floor = (int) raw (slot ("floor"));
    s.ceiling = (int) raw (slot ("ceiling"));
    // Positions are percentages in the parameters and fractions of the room in the settings: 82
    // becomes 0.82.
    s.srcX = raw (slot ("srcX")) / 100.0f;
    s.srcY = raw (slot ("srcY")) / 100.0f;
    s.lisX = raw (slot ("lisX")) / 100.0f;
    s.lisY = raw (slot ("lisY")) / 100.0f;
    s.diffusion = raw (slot ("diffusion"));
    s.early = raw (slot ("early"));
    s.late = raw (slot ("late"));
    s.modulation = raw (slot ("modulation"));
    s.freeze = raw (slot ("freeze")) > 0.5f ? 1 : 0;
    s.lowcut = raw (slot ("lowcut"));
    s.highcut = raw (slot ("highcut"));
    s.eqLowF = raw (slot ("eqLowF"));
    s.eqLowG = raw (slot ("eqLowG"));
    s.eqMidF = raw (slot ("eqMidF"));
    s.eqMidG = raw (slot ("eqMidG"));
    s.eqMidQ = raw (slot ("eqMidQ"));
    s.eqHighF = raw (slot ("eqHighF"));
    s.eqHighG = raw (slot ("eqHighG"));
    s.centre = raw (slot ("centre"));
    s.rear = raw (slot ("rear"));
    return s;
}

// Rebuilds the channel maps for the current buses and prepares the core to match. In the maps the
// index is the host's output channel and -1 means that nothing goes there; inputMap is indexed by
// the core's channel instead.
void HalvexProcessor::updateChannelRouting()
{
    auto in = getBusCount (true) > 0 ? getChannelLayoutOfBus (true, 0) : juce::AudioChannelSet::stereo();
    const auto out = getBusCount (false) > 0 ? getChannelLayoutOfBus (false, 0) : juce::AudioChannelSet::stereo();
    inputMap.fill (0);
    int count = 1;
    using CT = juce::AudioChannelSet::ChannelType;
    // The core's channel order. A position in this list is the number stored in wetMap and the
    // index into inputMap.
    const CT engineTypes[5] { CT::left, CT::right, CT::centre, CT::leftSurround, CT::rightSurround };
    if (in == juce::AudioChannelSet::create5point1())
    {
        // Matched by type and not by position, since a 5.1 bus has the LFE between the centre and
        // the surrounds. The LFE input does not feed the core. max() keeps a missing type from
        // leaving -1 as an index.
        for (int k = 0; k < 5; ++k)
            inputMap[(size_t) k] = std::max (0, in.getChannelIndexForType (engineTypes[k]));
        count = 5;
    }
    else if (in.size() > 1)
    {
        inputMap[0] = 0;
        inputMap[1] = 1;
        count = 2;
    }
    const bool surround = out.size() > 2;
    dryMap.fill (-1);
    wetMap.fill (-1);
    lfeChannel = -1;
    for (int l = 0; l < std::min (8, out.size()); ++l)
    {
        const auto t = out.getTypeOfChannel (l);
        if (surround)
        {
            int w = -1;
            // For 5.1 the result is 0, 1, 2, -1, 3, 4: the LFE matches no core channel and gets no
            // reverb.
            for (int k = 0; k < 5; ++k)
                if (t == engineTypes[k])
                    w = k;
            wetMap[(size_t) l] = w;
            if (t == CT::LFE)
            {
                lfeChannel = l;
                // The LFE passes dry from the LFE input, or stays at -1 when the input has none.
                dryMap[(size_t) l] = in.getChannelIndexForType (CT::LFE);
            }
            else if (in.size() == 1)
                dryMap[(size_t) l] = t == CT::centre ? 0 : -1;
            else
                dryMap[(size_t) l] = in.getChannelIndexForType (t);
        }
        else
        {
            // For mono to stereo, both outputs take input 0 as their dry signal, while the wet
            // signal still has two sides.
            wetMap[(size_t) l] = l == 0 ? 0 : 1;
            dryMap[(size_t) l] = std::min (l, std::max (0, in.size() - 1));
        }
    }
    // True while no later output takes its dry signal from an earlier output's channel. Input and
    // output share one buffer, so writing output 0 would destroy the dry signal output 1 still
    // needs. Stereo to stereo (0, 1) passes; mono to stereo (0, 0) does not, and processAudio then
    // works from a copy.
    dryInPlace = true;
    for (int l = 0; l < std::min (8, out.size()); ++l)
        for (int later = l + 1; later < std::min (8, out.size()); ++later)
            dryInPlace = dryInPlace && dryMap[(size_t) later] != l;
    engineInputCount = count;
    surroundOut = surround;
    core.prepare (sampleRate, count, surround);

    // Bypassed, each output hears the input channel the dry mix gives it.
    std::vector<int> route;
    for (int l = 0; l < std::min (8, out.size()); ++l)
        route.push_back (dryMap[(size_t) l]);
    getDryPath().setRoute (std::move (route));
}

// The order counts: updateChannelRouting prepares the core with sampleRate, so the rate is stored
// first, and the settings go to the core after it has been prepared. The buffers are allocated
// here for the largest block, five channels for the core and eight for the host's dry signal, so
// that processAudio need not allocate.
tolva::KitProcessor::Latency HalvexProcessor::prepareProcessing (double rate, int block)
{
    sampleRate = rate;
    maximumBlock = std::max (1, block);
    updateChannelRouting();
    core.setSettings (readSettings());
    wet.setSize (5, maximumBlock);
    engineInput.setSize (5, maximumBlock);
    dry.setSize (8, maximumBlock);
    outputMix.prepare ({ rate, maximumBlock, 2 }, { raw (slot ("mix")), raw (slot ("output")), raw (slot ("width")) });
    return {};
}

void HalvexProcessor::processAudio (juce::AudioBuffer<float>& buffer, int n)
{
    // The buffer is shared and may have more channels than either side uses, or fewer than the bus
    // promises.
    const int in = std::min (buffer.getNumChannels(), getTotalNumInputChannels());
    const int out = std::min (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (n == 0 || out == 0)
        return;
    // The core reads the host's channels where they are (it is done with
    // them before the mix writes the buffer); a missing one reads silence.
    const int inputs = engineInputCount.load();
    const float* ins[5];
    float* outs[5];
    for (int k = 0; k < 5; ++k)
    {
        // The core gets five pointers in any case; past the input count the last one repeats. A
        // stereo input gives left, right, right, right, right.
        const int from = inputMap[(size_t) std::min (k, inputs - 1)];
        if (from < in)
            ins[k] = buffer.getReadPointer (from);
        else
        {
            engineInput.clear (k, 0, n);
            ins[k] = engineInput.getReadPointer (k);
        }
        outs[k] = wet.getWritePointer (k);
    }
    // The levels, their envelopes and the onsets are only shown: worked out
    // while an editor watches, left at rest otherwise.
    const bool watched = meterWatch.isWatched (*this);
    const bool dryWhereItIs = dryInPlace && ! watched;
    // The meters need the dry signal after the mix has overwritten the buffer, so a watched block
    // is copied even where it could be read in place. The copy must come before outputMix.process.
    if (! dryWhereItIs)
        for (int c = 0; c < std::min (in, 8); ++c)
            dry.copyFrom (c, 0, buffer, c, 0, n);

    // The settings are gathered only after a change, and before the core runs, so the change is
    // heard in this block.
    if (settingsMoved.take())
        core.setSettings (readSettings());
    core.process (ins, outs, n);

    // (The input is looked at only once the core rests: while it rings the
    // output is its sound whatever the input.)
    bool inputSilent = core.isSilent();
    for (int c = 0; c < buffer.getNumChannels() && inputSilent; ++c)
    {
        const float* d = buffer.getReadPointer (c);
        // The whole block looked at, without a branch a sample: the samples'
        // bits without their signs, or-ed (nonzero where any sample is not
        // zero, a NaN's included), which the compiler makes vectors of.
        std::uint32_t bits = 0;
        for (int i = 0; i < n; ++i)
            bits |= std::bit_cast<std::uint32_t> (d[i]) & 0x7fffffffu;
        inputSilent = bits == 0;
    }
    const bool surround = surroundOut.load();
    // Called for each block, as it also hands over the current mix, output and width. When it
    // reports rest, the block is cleared, the meters fall to zero and the mixing is skipped.
    if (outputMix.setSettingsAndCheckForRest ({ raw (slot ("mix")), raw (slot ("output")), raw (slot ("width")) }, inputSilent))
    {
        buffer.clear();
        inputLevel = 0.0f;
        wetLevel = 0.0f;
        return;
    }

    // The channel maps hold eight entries, so no more outputs than that are mixed.
    const int P = std::min (out, 8);
    if (! watched)
    {
        inputLevel.store (0.0f, std::memory_order_relaxed);
        wetLevel.store (0.0f, std::memory_order_relaxed);
    }
    // The wet meter falls silent once the bypass has all but faded to the dry
    // input (as far as it had at the block's start).
    const bool bypassed = getDryPath().getCurrentGain() > 0.99f;
    const float* dryChannels[8] {};
    // Entries past the input's channels stay null.
    for (int c = 0; c < std::min (in, 8); ++c)
        dryChannels[c] = dryWhereItIs ? buffer.getReadPointer (c) : dry.getReadPointer (c);
    float* wetChannels[5];
    for (int k = 0; k < 5; ++k)
        wetChannels[k] = wet.getWritePointer (k);
    float* outChannels[8] {};
    for (int c = 0; c < P; ++c)
        outChannels[c] = buffer.getWritePointer (c);
    halvex::OutputMix::Readings readings { &onsetLevels, &onsetCount };
    outputMix.process (dryChannels, in, wetChannels, outChannels, P, n, { dryMap, wetMap, surround }, bypassed, watched,
                       readings);

    // Outputs past the eighth have no mapping and would otherwise pass the host's input through.
    for (int c = P; c < out; ++c)
        buffer.clear (c, 0, n);
    if (! watched)
        return;

    // Maps -60 dB to 0 and -6 dB to 1, evenly in dB: -33 dB gives 27 / 54 = 0.5, and anything
    // louder than -6 dB stays at 1.
    auto toMeter = [] (float x) { return juce::jlimit (0.0f, 1.0f, (juce::Decibels::gainToDecibels (x, -100.0f) + 60.0f) / 54.0f); };
    inputLevel = toMeter (readings.inputAverage);
    wetLevel = toMeter (readings.wetAverage);
    // The peak is held across blocks instead of replaced, so a short one between two looks at the
    // meter is not lost.
    inputPeak = std::max (inputPeak.load(), readings.inputPeak);
}

void HalvexProcessor::endBlock (const juce::AudioBuffer<float>& output, int n)
{
    // The output meters read what the host gets, the bypass's fade included.
    if (! meterWatch.isWatched (*this))
        return;
    const int P = std::min ({ output.getNumChannels(), getTotalNumOutputChannels(), 8 });
    float peakOut = 0;
    for (int c = 0; c < P; ++c)
    {
        const float peak = halvex::peakOf (output.getReadPointer (c), n, 0.0f);
        peakOut = std::max (peakOut, peak);
        // Held like the input peak, one for each output channel.
        channelPeaks[(size_t) c] = std::max (channelPeaks[(size_t) c].load(), peak);
    }
    outputPeak = std::max (outputPeak.load(), peakOut);
}

void HalvexProcessor::takeFromState (juce::ValueTree& tree, int stamp)
{
    // The state is read by the kit's reader for documents from outside (a
    // project or preset may come from anyone), and every number read here is
    // checked before it is cast. Which of Halvex's versions it is (see
    // stateVersion): the kit's first stamp was written on the room model;
    // before any stamp the state said "version" itself. The first version's
    // "mode" picked a whole room (a type out of the list takes the Hall's room
    // and the nearest type's name, as it always did).
    const int ownVersion = tolva::savedInteger (tree.getProperty ("version"), 0, 1000000, 1);
    // Already read above; the property is dropped so that it does not stay in the loaded state.
    tree.removeProperty ("version", nullptr);
    // With a stamp the state is at least version 2, so stamp 1 counts as 2 and needs no
    // conversion. Without one the state's own number decides, and a state with neither counts as
    // version 1.
    const int version = stamp >= 1 ? std::max (stamp, 2) : ownVersion;
    if (version >= 2)
        return;
    auto paramChild = [&tree] (const juce::String& id) { return tree.getChildWithProperty ("id", id); };
    // A first-version state has no entry for the newer parameters, so a missing child is created
    // in the form the parameter tree uses: type PARAM with "id" and "value".
    auto setParam = [&tree, &paramChild] (const juce::String& id, double value) {
        auto child = paramChild (id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            tree.appendChild (child, nullptr);
        }
        child.setProperty ("value", value, nullptr);
    };
    const int m = (int) tolva::savedNumber (paramChild ("mode").getProperty ("value"), -1.0e9, 1.0e9, 1.0);
    const auto t = halvex::modeTemplate (m);
    setParam ("roomW", t.roomW);
    setParam ("roomL", t.roomL);
    setParam ("roomH", t.roomH);
    setParam ("walls", t.walls);
    setParam ("floor", t.floor);
    setParam ("ceiling", t.ceiling);
    const double damping = tolva::savedNumber (paramChild ("damping").getProperty ("value"), -1.0e9, 1.0e9, 50.0);
    // More damping means a shorter high decay: 0 gives 1.0, 50 gives 1 - 0.4 = 0.6, the
    // parameter's default, and 100 gives 0.2. The limits are the parameter's own range and catch
    // odd saved numbers.
    setParam ("highdecay", juce::jlimit (0.1, 2.0, 1.0 - damping * 0.8 / 100.0));
    setParam ("lowdecay", 1.0);
    setParam ("late", 100.0);
    // The name is built from the old mode, such as "Hall (Halvex 1)". It matches no factory
    // preset, so the host sees program 0.
    tree.setProperty ("preset", modeNames[juce::jlimit (0, 4, m)] + " (Halvex 1)", nullptr);
}

// Brings the parameters in line with the state just loaded. Children whose ID is no longer a
// parameter, such as the old "damping", are passed over.
void HalvexProcessor::stateLoaded()
{
    for (auto child : parameters.state)
        if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
        {
            const auto value = tolva::savedNumber (child.getProperty ("value"), -1.0e30, 1.0e30, 0.0);
            const float normalised = parameters.getParameterRange (p->getParameterID()).convertTo0to1 ((float) value);
            // A parameter that already has its value is left alone, which spares the host a
            // needless notification; the small tolerance absorbs rounding from the conversion.
            if (std::abs (normalised - p->getValue()) > 0.000001f)
                p->setValueNotifyingHost (normalised);
        }
    // The baseline belonged to the preset loaded before. Left empty, it makes isPresetModified
    // return false until a preset is loaded or saved.
    presetBaseline.clear();
}

// The entry point JUCE's plugin wrappers call for a new instance; the caller owns it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new HalvexProcessor(); }
