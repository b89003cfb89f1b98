/*
 * Plays instruments without a running transport and hands back the audio for the checks to
 * measure. A rig ties a plugin to its block size, rate, MIDI source id and a running edit time; it
 * has to be made first, since that also initialises the plugin. Each render cuts the event list
 * into blocks, stamps the events relative to their block and calls the plugin directly. Plugin
 * state carries over from one render to the next, which is why the loaders and players also render
 * short stretches whose audio is thrown away. Two helpers at the end render a whole edit to a
 * temporary file instead.
 */
#include "selftest/feature/InstrumentDrivers.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"

#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "builtin/instruments/orchestra/OrchestraCore.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "engine/model/Edit.h"
#include "engine/render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace FeatureTests
{
namespace
{
// Blocks of the rig's size needed to cover the time.
int blocksFor (const InstrumentRig& rig, double seconds)
{
    // Rounds up to whole blocks: 0.5 s at 48000 Hz in blocks of 512 is 46.875, so 47. The small
    // subtraction stops a rounding error just above a whole number from adding a block. Negative
    // times give none.
    return std::max (0, (int) std::ceil (seconds * rig.sampleRate / rig.blockSize - 1e-9));
}

// The events of [start, end) (in list order), stamped from the block's start.
void gather (engine::MidiMessageArray& midi, const MidiEvents& events, double start, double end, int sourceId)
{
    midi.clear();
    for (const auto& e : events)
        if (e.time >= start && e.time < end)
            midi.addMidiMessage (e.message, e.time - start, sourceId);
}

void renderBlock (engine::Plugin& plugin, juce::AudioBuffer<float>& block, int samples, engine::MidiMessageArray& midi,
                  double editStart, double editEnd)
{
    // The context only points at the caller's block and MIDI list; the plugin works on them in
    // place, so both must outlive the call.
    engine::PluginRenderContext rc;
    rc.destBuffer = &block;
    rc.destBufferChannels = juce::AudioChannelSet::canonicalChannelSet (block.getNumChannels());
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = samples;
    rc.bufferForMidiMessages = &midi;
    rc.editTime = engine::TimeRange (editStart, editEnd);
    rc.isPlaying = true;
    plugin.applyToBuffer (rc);
}

engine::MidiMessageArray makeMidiList()
{
    engine::MidiMessageArray midi;
    // Reserved once ahead of the block loop, so adding events does not normally have to grow the
    // list in the middle of a render.
    midi.reserve (1024);
    return midi;
}

// Event times count from the start of the take; editOffset shifts only the edit time the plugin is
// told. The take is a whole number of blocks and so may be longer than asked for. Without an
// instrument it is empty.
StereoTake renderStereo (InstrumentRig& rig, double seconds, const MidiEvents& events, double editOffset)
{
    StereoTake take;
    if (rig.instrument == nullptr)
        return take;
    const int blocks = blocksFor (rig, seconds);
    juce::AudioBuffer<float> block (2, rig.blockSize);
    block.clear();
    auto midi = makeMidiList();
    take.left.reserve ((size_t) (blocks * rig.blockSize));
    take.right.reserve ((size_t) (blocks * rig.blockSize));
    for (int b = 0; b < blocks; ++b)
    {
        const double start = b * rig.blockSize / rig.sampleRate, end = (b + 1) * rig.blockSize / rig.sampleRate;
        gather (midi, events, start, end, rig.sourceId);
        renderBlock (*rig.instrument, block, rig.blockSize, midi, editOffset + start, editOffset + end);
        take.left.insert (take.left.end(), block.getReadPointer (0), block.getReadPointer (0) + rig.blockSize);
        take.right.insert (take.right.end(), block.getReadPointer (1), block.getReadPointer (1) + rig.blockSize);
    }
    return take;
}

// Renders any number of channels into a buffer of exactly the given length, always from edit time
// 0. Without an instrument the buffer comes back silent at full length.
juce::AudioBuffer<float> renderMulti (InstrumentRig& rig, const MidiEvents& events, int channels, int length, bool partialLastBlock)
{
    juce::AudioBuffer<float> result (channels, length);
    result.clear();
    if (rig.instrument == nullptr)
        return result;
    juce::AudioBuffer<float> block (channels, rig.blockSize);
    auto midi = makeMidiList();
    for (int b = 0; b * rig.blockSize < length; ++b)
    {
        const double start = b * rig.blockSize / rig.sampleRate, end = (b + 1) * rig.blockSize / rig.sampleRate;
        block.clear();
        gather (midi, events, start, end, rig.sourceId);
        renderBlock (*rig.instrument, block, rig.blockSize, midi, start, end);
        const int at = b * rig.blockSize;
        // Trims the last block to what still fits. With partialLastBlock false the length must be
        // a multiple of the block size, or the copy would run past the end of the result.
        const int n = partialLastBlock ? std::min (rig.blockSize, length - at) : rig.blockSize;
        for (int c = 0; c < channels; ++c)
        {
            // Clearing a range leaves the result's own clear flag standing, so a take that is
            // silent throughout stays flagged, and bufferRmsDb and pairRmsDb report silence
            // without reading it.
            if (block.hasBeenCleared())
                result.clear (c, at, n);
            else
                result.copyFrom (c, at, block, c, 0, n);
        }
    }
    return result;
}

juce::MidiMessage allNotesOff() { return juce::MidiMessage::allNotesOff (1); }

float renderEditOut (engine::Edit& edit, const juce::String& name, const juce::File& file, double seconds)
{
    // Removed first so that a render that fails cannot leave an older file to be measured in its
    // place.
    file.deleteFile();
    engine::Renderer::Parameters p (edit);
    p.destFile = file;
    p.time = engine::TimeRange (0.0, seconds);
    p.sampleRateForAudio = 48000.0;
    p.bitDepth = 24;
    engine::Renderer::renderToFile (name, p);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A missing or unreadable file leaves the peak at 0, the same answer as a silent render.
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    float peak = 0.0f;
    if (reader != nullptr)
    {
        juce::AudioBuffer<float> b (2, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        peak = std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples()));
    }
    // The reader holds the file open; it has to go before the file is deleted, which some
    // platforms otherwise refuse.
    reader.reset();
    file.deleteFile();
    return peak;
}
} // namespace

// The rig keeps a plain pointer, so the plugin must outlive it. Block size and rate are stored
// exactly as the plugin was initialised with them, because the renders size their blocks from the
// rig.
InstrumentRig makeRig (engine::Plugin& plugin, double sampleRate, int blockSize)
{
    engine::PluginInitialisationInfo info;
    info.sampleRate = sampleRate;
    info.blockSizeSamples = blockSize;
    plugin.baseClassInitialise (info);
    return { blockSize, sampleRate, engine::createUniqueMPESourceID(), &plugin, 0.0 };
}

StereoTake renderMidi (InstrumentRig& rig, double seconds, MidiEvents events)
{
    // Edit time starts at 0 on each call and the cursor is left alone, so to the plugin successive
    // calls jump back in time.
    return renderStereo (rig, seconds, events, 0.0);
}

StereoTake renderMidiAt (InstrumentRig& rig, double seconds, MidiEvents events)
{
    auto take = renderStereo (rig, seconds, events, rig.cursor);
    // Advances by the blocks really rendered, not by the seconds asked for, so the next call joins
    // on without overlap. At 48000 Hz and 512 samples, 0.2 s moves the cursor by 19 blocks, about
    // 0.2027 s.
    rig.cursor += blocksFor (rig, seconds) * rig.blockSize / rig.sampleRate;
    return take;
}

juce::AudioBuffer<float> renderDrumsMulti (InstrumentRig& rig, MidiEvents events, double seconds)
{
    // Sixteen channels make eight stereo pairs for pairRmsDb. The length is exact to the sample,
    // hence the trimmed last block.
    return renderMulti (rig, events, 16, std::max (0, (int) (seconds * rig.sampleRate)), true);
}

juce::AudioBuffer<float> renderPadsMulti (InstrumentRig& rig, double seconds, MidiEvents events, int channels)
{
    // The length is built from whole blocks, which is what renderMulti needs when the last block
    // is not trimmed.
    return renderMulti (rig, events, channels, rig.blockSize * blocksFor (rig, seconds), false);
}

// Sends no events, so it measures what is still sounding from earlier renders, or the plugin's
// noise at rest. The result is the larger peak of the first two channels.
float blockPeak (InstrumentRig& rig, int blocks)
{
    if (rig.instrument == nullptr)
        return 0.0f;
    juce::AudioBuffer<float> block (2, rig.blockSize);
    auto midi = makeMidiList();
    float peak = 0.0f;
    for (int i = 0; i < blocks; ++i)
    {
        block.clear();
        midi.clear();
        renderBlock (*rig.instrument, block, rig.blockSize, midi, i * rig.blockSize / rig.sampleRate,
                     (i + 1) * rig.blockSize / rig.sampleRate);
        peak = std::max ({ peak, block.getMagnitude (0, 0, rig.blockSize), block.getMagnitude (1, 0, rig.blockSize) });
    }
    return peak;
}

// Runs a single block through a plugin using the caller's list and buffer. The buffer is not
// cleared here, so the plugin finds whatever the caller or a previous plugin left in it.
void renderStackedBlock (engine::MidiMessageArray& midi, int sourceId, juce::AudioBuffer<float>& block, engine::Plugin& plugin,
                         bool withController)
{
    midi.clear();
    if (withController)
        midi.addMidiMessage (controller (1, 20), 0.0, sourceId);
    // 480 samples and 0.01 s agree only at 48000 Hz, and the block must hold at least 480 samples.
    renderBlock (plugin, block, 480, midi, 0.0, 0.01);
}

juce::MidiMessage noteOn (int note, int velocity)
{
    // The note wraps while the velocity is capped: note 128 becomes 0, velocity 200 becomes 127.
    return juce::MidiMessage::noteOn (1, note & 127, (juce::uint8) std::min (velocity, 127));
}

juce::MidiMessage noteOff (int note)
{
    return juce::MidiMessage::noteOff (1, note & 127, (juce::uint8) 0);
}

juce::MidiMessage controller (int number, int value)
{
    // Number and value both wrap, so a value of 128 is sent as 0 and not as 127.
    return juce::MidiMessage::controllerEvent (1, number & 127, value & 127);
}

// Returns whether loading finished within 60 seconds, and how long it took. The clock is read
// again only after the short render, so the time includes that render too.
std::pair<bool, double> loadOrchestraSection (TolvaOrchestraPlugin& plugin, InstrumentRig& rig, int section, int articulation)
{
    plugin.setParameter (0, (float) section);
    plugin.setParameter (1, (float) articulation);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const bool loaded = plugin.waitUntilLoaded (60000);
    renderMidi (rig, 0.02, {});
    return { loaded, (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0 };
}

// Gives the gain of each of the first four instruments for a note, using the section's first
// articulation. Instruments that take no part stay at 0, as does everything when there is no
// articulation.
std::array<float, 4> orchestraBlend (const builtin::instruments::OrchestraSection& section, int note)
{
    std::array<float, 4> weights {};
    if (section.articulations.empty())
        return weights;
    builtin::orchestra::Blend blend[4];
    const int n = builtin::orchestra::blendForNote (section.articulations.front(), note, blend);
    // Both the entry count and the instrument index are limited to 4, since either could otherwise
    // reach past the arrays.
    for (int i = 0; i < std::min (n, 4); ++i)
        if (juce::isPositiveAndBelow (blend[i].instrument, 4))
            weights[(size_t) blend[i].instrument] = blend[i].gain;
    return weights;
}

// The choice is set and applied before the wait, so the wait concerns the new guitar. The renders
// that follow let the plugin run and fall silent, and move the rig's cursor on by a little over
// 0.6 s.
void loadGuitar (TolvaGuitarsPlugin& plugin, bool& pass, InstrumentRig& rig, int guitar)
{
    plugin.setParameter (builtin::guitars::guitarRow, (float) guitar);
    plugin.updateGuitar();
    const bool loaded = plugin.waitUntilLoaded (60000);
    const auto name = TolvaGuitarsPlugin::parameterToText (builtin::guitars::guitarRow, (float) guitar, &plugin.getLibrary());
    check (pass, "guitars: " + name + " loads", loaded);
    renderMidiAt (rig, 0.2, {});
    guitarNotesOff (rig);
}

// Same order as loadGuitar, but it reports no check and renders from edit time 0 without moving
// the cursor.
void loadDrumKit (TolvaDrumsPlugin& plugin, InstrumentRig& rig, int kit)
{
    plugin.setParameter (TolvaDrumsPlugin::kitIndex, (float) kit);
    plugin.updateKit();
    plugin.waitUntilLoaded (60000);
    renderMidi (rig, 0.2, {});
}

namespace
{
StereoTake playGuitarNote (TolvaGuitarsPlugin& plugin, InstrumentRig& rig, int note)
{
    // Starts from a reset so that no earlier string rings into the take. The note is held from
    // 0.01 to 1.0 s, leaving 0.6 s of release in the recording; the notes-off that follows is not
    // part of the returned take.
    plugin.reset();
    auto take = renderMidiAt (rig, 1.6, { { 0.01, noteOn (note, 110) }, { 1.0, noteOff (note) } });
    guitarNotesOff (rig);
    return take;
}
} // namespace

// Note 52 is 164.8 Hz with A4 at 440 Hz; the E4 version is twelve semitones up, at 329.6 Hz.
StereoTake playGuitarE3 (TolvaGuitarsPlugin& plugin, InstrumentRig& rig) { return playGuitarNote (plugin, rig, 52); }
StereoTake playGuitarE4 (TolvaGuitarsPlugin& plugin, InstrumentRig& rig) { return playGuitarNote (plugin, rig, 64); }

void appendGuitarTake (StereoTake& recording, InstrumentRig& rig, StereoTake take, double gapSeconds)
{
    recording.left.insert (recording.left.end(), take.left.begin(), take.left.end());
    recording.right.insert (recording.right.end(), take.right.begin(), take.right.end());
    // Silences the plugin between takes; this audio is not recorded. The gap added below is pure
    // zeros, 24000 per channel for 0.5 s at 48000 Hz, and a negative gap adds none.
    renderMidiAt (rig, 0.3, { { 0.0, allNotesOff() } });
    const auto gap = (size_t) std::max (0.0, gapSeconds * rig.sampleRate);
    recording.left.insert (recording.left.end(), gap, 0.0f);
    recording.right.insert (recording.right.end(), gap, 0.0f);
}

void guitarNotesOff (InstrumentRig& rig)
{
    renderMidiAt (rig, 0.4, { { 0.0, allNotesOff() } });
}

// Collects log entries from index first up to the current count; a first at or beyond the count
// gives an empty list.
std::vector<TolvaGuitarsPlugin::NoteLogEntry> recentGuitarNotes (const TolvaGuitarsPlugin& plugin, int first)
{
    std::vector<TolvaGuitarsPlugin::NoteLogEntry> notes;
    for (int k = first; k < plugin.getNoteLogCount(); ++k)
        notes.push_back (plugin.getRecentNote (k));
    return notes;
}

void silencePads (InstrumentRig& rig)
{
    renderPadsMulti (rig, 0.3, { { 0.0, juce::MidiMessage::allSoundOff (1) } }, 2);
    // A second stretch without events gives the pads time to run on after the sound-off message
    // before the next measurement.
    renderPadsMulti (rig, 0.1, {}, 2);
}

// The settings are in the state before the plugin is created from it, so it need not be changed
// afterwards. The last property is written only when wanted; otherwise the plugin's own default
// applies.
engine::Plugin::Ptr addGuitarsPlugin (engine::Edit& edit, int guitar, bool effectsForAll)
{
    juce::ValueTree state ("PLUGIN");
    state.setProperty ("type", TolvaGuitarsPlugin::xmlTypeName, nullptr);
    state.setProperty ("guitar", guitar, nullptr);
    state.setProperty ("ampOn", 1, nullptr);
    state.setProperty ("chorusOn", 1, nullptr);
    if (effectsForAll)
        state.setProperty ("fxForAll", true, nullptr);
    return edit.getPluginCache().createNewPlugin (state);
}

namespace
{
void setByParameter (engine::Plugin& plugin, const juce::String& id, float value)
{
    // An unknown id is passed over silently, so a mistyped one shows only as a sound that did not
    // change.
    if (auto p = plugin.getAutomatableParameterByID (id))
        p->setParameter (value, juce::sendNotification);
}
} // namespace

// Measures brightness as the root of the second difference's energy over the signal's own, which
// does not depend on loudness. For a plain tone it grows with about the square of the frequency:
// at 48000 Hz, 1000 Hz gives 0.017 and 2000 Hz 0.068. The wave and cutoff stay set afterwards.
double synthBrightness (TolvaSynthPlugin& synth, InstrumentRig& rig, float cutoffHz)
{
    setByParameter (synth, "o1Wave", 2.0f);
    setByParameter (synth, "fCutoff", cutoffHz);
    const auto take = renderMidi (rig, 0.5, { { 0.0, noteOn (48, 100) }, { 0.45, noteOff (48) } });
    const auto& x = take.left;
    // From 0.1 to 0.4 s, after the attack and before the note is released at 0.45 s.
    const size_t from = std::max<size_t> (2, (size_t) (0.1 * rig.sampleRate)), to = std::min (x.size(), (size_t) (0.4 * rig.sampleRate));
    float d = 0.0f, e = 0.0f;
    for (size_t i = from; i < to; ++i)
    {
        const float second = x[i] - 2.0f * x[i - 1] + x[i - 2];
        d += second * second;
        e += x[i] * x[i];
    }
    return std::sqrt (d / std::max ((double) e, 1e-12));
}

// Returns the energy of a low note in dB and, second, the share of it above 300 Hz. All of it
// above gives 0 dB, a tenth gives -10. The first value is a sum, not a mean, so it can be compared
// only between renders at the same rate. An unknown preset gives -200 and 0.
std::pair<double, double> presetLevels (TolvaSynthPlugin& synth, InstrumentRig& rig, const juce::String& presetName)
{
    const auto& presets = TolvaSynthPlugin::factoryPresets();
    const auto found = std::find_if (presets.begin(), presets.end(), [&presetName] (const auto& p) { return p.name == presetName; });
    if (found == presets.end())
        return { -200.0, 0.0 };

    synth.reset();
    synth.applyPreset (*found);
    const auto take = renderMidi (rig, 1.0, { { 0.0, noteOn (36, 100) }, { 0.8, noteOff (36) } });
    juce::IIRFilter highPass;
    highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rig.sampleRate, 300.0, 1.0 / std::sqrt (2.0)));
    // The tiny starting values keep the logarithm and the division finite; a silent take gives
    // -120 and 0.
    double total = 1e-12, high = 1e-12;
    const size_t to = std::min (take.left.size(), (size_t) (0.6 * rig.sampleRate));
    for (size_t i = (size_t) (0.05 * rig.sampleRate); i < to; ++i)
    {
        const float x = take.left[i];
        const float y = highPass.processSingleSampleRaw (x);
        total += (double) x * x;
        high += (double) y * y;
    }
    return { 10.0 * std::log10 (total), 10.0 * std::log10 (high / total) };
}

float renderDrumsOut (engine::Edit& edit, const juce::String& name)
{
    // The name becomes part of the file name, so it must be valid in one.
    return renderEditOut (edit, name, temporaryFolder().getChildFile ("tolva_drums_out_" + name + ".wav"), 0.6);
}

float renderPadsOut (engine::Edit& edit, const juce::String& name)
{
    return renderEditOut (edit, name, temporaryFolder().getChildFile ("tolva_pads_" + name + ".wav"), 0.5);
}
} // namespace FeatureTests
