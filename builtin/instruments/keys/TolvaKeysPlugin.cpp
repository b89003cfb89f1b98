/*
 * Connects the piano voices to the host. The message thread turns the piano parameter into a
 * library request and publishes the result through selection; the audio thread takes it over at
 * the start of a block, plays queued notes and MIDI in time order, then runs the output stage.
 * prepareGate keeps initialise and reset out of a running block, while peaks, litNotes and
 * sustainDown carry the block's results back out.
 */
#include "builtin/instruments/keys/TolvaKeysPlugin.h"

#include <cmath>

const char* TolvaKeysPlugin::xmlTypeName = "tolvaKeys";

// The row order has to match the index constants, because parameters are added, formatted and
// given their ranges by row number.
const std::vector<builtin::ParameterSpec>& TolvaKeysPlugin::parameterTable()
{
    // "volume" puts -12 dB and "release" 0.4 s at the middle of their travel.
    static const std::vector<builtin::ParameterSpec> rows {
        { "piano",    "Piano",      0.0f,   3.0f,   0.0f, 1.0f },
        { "volume",   "Volume",   -60.0f,   6.0f,  -6.0f, 0.0f, -12.0f },
        { "tone",     "Tone",    -100.0f, 100.0f,   0.0f },
        { "velocity", "Velocity",   0.0f, 100.0f, 100.0f },
        { "release",  "Release",   0.05f,   3.0f,   0.3f, 0.0f, 0.4f },
        { "width",    "Width",      0.0f, 150.0f, 100.0f },
        { "tune",     "Tune",     -50.0f,  50.0f,   0.0f },
        { "reverb",   "Reverb",     0.0f, 100.0f,   0.0f },
    };
    return rows;
}

juce::NormalisableRange<float> TolvaKeysPlugin::makeRange (int index)
{
    const auto& rows = parameterTable();
    return builtin::makeRange (rows[(size_t) juce::jlimit (0, (int) rows.size() - 1, index)]);
}

const juce::StringArray& TolvaKeysPlugin::pianoNames()
{
    static const juce::StringArray names { "Grand", "Steinway B", "Upright", "Knight" };
    return names;
}

juce::String TolvaKeysPlugin::parameterToText (int index, float v)
{
    // Values that round to 0.0 get no plus sign: 0.03 shows as 0.0, 0.3 as +0.3.
    auto signedOne = [] (float x) { return (x > 0.04f ? "+" : "") + juce::String (x, 1); };

    switch (index)
    {
        case pianoIndex:    return pianoNames()[juce::jlimit (0, 3, (int) std::lround (v))];
        // The same -59.5 dB limit at which finishBlock sets the gain to 0.
        case volumeIndex:   return v <= -59.5f ? juce::String ("-inf dB") : signedOne (v) + " dB";
        case toneIndex:
            if (std::abs (v) < 0.5f)
                return "Neutral";
            return (v < 0.0f ? "Dark " : "Bright ") + juce::String (juce::roundToInt (std::abs (v))) + "%";
        case velocityIndex:
        case widthIndex:    return juce::String (juce::roundToInt (v)) + "%";
        case releaseIndex:  return v < 1.0f ? juce::String (juce::roundToInt (v * 1000.0f)) + " ms" : juce::String (v, 2) + " s";
        case tuneIndex:     return signedOne (v) + " ct";
        case reverbIndex:   return v < 0.5f ? juce::String ("Off") : juce::String (juce::roundToInt (v)) + "%";
        default:            return juce::String (v, 2);
    }
}

TolvaKeysPlugin::TolvaKeysPlugin (const engine::PluginCreationInfo& info)
    : LibraryInstrument (info, builtin::instruments::KeysLibrary::getShared())
{
    core.prepare (48000.0);

    const auto& rows = parameterTable();
    for (int i = 0; i < (int) rows.size(); ++i)
        parameters.add (rows[(size_t) i], [i] (float v) { return parameterToText (i, v); },
                        [] (const juce::String& t) { return t.getFloatValue(); });

    startFollowingChoice (100);
}

TolvaKeysPlugin::~TolvaKeysPlugin()
{
    // Done here because the base destructor runs after this class's members are gone.
    stopFollowingChoice();
}

std::unique_ptr<engine::Plugin::EditorComponent> TolvaKeysPlugin::createEditor()
{
    if (auto& maker = editorMaker())
        return maker (*this);
    return {};
}

TolvaKeysPlugin::EditorMaker& TolvaKeysPlugin::editorMaker()
{
    static EditorMaker maker;
    return maker;
}

//==============================================================================
void TolvaKeysPlugin::updatePiano()
{
    const auto n = (int) std::lround (getParameterValue (pianoIndex));

    // The library is asked once per change of choice; calls without a change prune instead.
    if (n != lastIndex)
    {
        lastIndex = n;
        selection.select (library->get (n));
    }
    else
    {
        pruneLoaded();
    }
}

//==============================================================================
void TolvaKeysPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    {
        // The inner scope lets go of the gate before updatePiano, so blocks are not kept out while
        // the library is asked.
        const builtin::PrepareGate::Preparing preparing (prepareGate);
        core.prepare (info.sampleRate > 0.0 ? info.sampleRate : 48000.0);
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        updatePiano();
}

void TolvaKeysPlugin::reset()
{
    const builtin::PrepareGate::Preparing preparing (prepareGate);
    core.reset();
}

// Taken once per block, so its notes and segments share the same values.
builtin::keys::KeysSettings TolvaKeysPlugin::settings() const noexcept
{
    builtin::keys::KeysSettings s;
    s.volumeDb = getParameterValue (volumeIndex);
    s.tone = getParameterValue (toneIndex);
    s.velocity = getParameterValue (velocityIndex);
    s.release = getParameterValue (releaseIndex);
    s.width = getParameterValue (widthIndex);
    s.tune = getParameterValue (tuneIndex);
    s.reverb = getParameterValue (reverbIndex);
    return s;
}

void TolvaKeysPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;
    auto& buffer = *rc.destBuffer;
    const auto n = rc.getNumSamples();
    const auto channels = buffer.getNumChannels();

    // Cleared before the gate is tried: voices add into the buffer, and a block that cannot enter
    // must leave silence.
    if (! rc.isBufferClear)
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, rc.bufferStartSample, n);

    const builtin::PrepareGate::Block block (prepareGate);

    if (channels <= 0 || n <= 0 || ! block.entered())
        return;

    auto* left = buffer.getWritePointer (0, rc.bufferStartSample);
    auto* right = channels > 1 ? buffer.getWritePointer (1, rc.bufferStartSample) : nullptr;

    // A previous piano still fading when another switch comes: its notes stop,
    // since only the last one switched from is kept alive for them.
    const auto* olderPrevious = selection.getPrevious();
    const auto* before = selection.getPlayed();

    if (selection.takeOver (rc.isRendering))
    {
        if (olderPrevious != nullptr)
            core.stopVoicesOf (olderPrevious);
        core.fadeVoicesOf (before, (float) builtin::instruments::LibraryKind::keys.switchFadeMs);
        core.setPiano (selection.getPlayed());
    }

    const auto s = settings();

    // Runs after the switch, so queued notes play the new piano, from frame 0. The lower limit
    // matters because noteOn ignores velocity 0: 0.003 * 127 = 0.38 rounds to 0 and is raised to
    // 1.
    noteQueue.drain ([&] (const builtin::NoteQueue::Event& e)
    {
        if (e.on)
            core.noteOn (e.note, juce::jlimit (1, 127, juce::roundToInt (e.velocity * 127.0f)), s);
        else
            core.noteOff (e.note);
    });

    // Comes before the message loop, so notes that start in this same block still sound.
    if (rc.bufferForMidiMessages != nullptr && rc.bufferForMidiMessages->isAllNotesOff)
        core.allNotesOff();

    int done = 0;
    // The core's rate, set with it under the gate (the plug-in's own is written
    // by whoever prepares, outside it).
    const auto rate = core.getSampleRate();

    if (rc.bufferForMidiMessages != nullptr)
        for (const auto& m : *rc.bufferForMidiMessages)
        {
            // Each message splits the block: audio up to its frame is rendered with the old state,
            // then the message is applied. 0.005 s at 48 kHz is frame 240. Times outside the block
            // are limited to its ends, and a message earlier than the one before it acts at the
            // frame already reached.
            const auto seconds = m.getTimeStamp() + rc.midiBufferOffset;
            const auto offset = std::isfinite (seconds) ? juce::jlimit (0, n, (int) std::lround (seconds * rate)) : 0;
            core.renderVoices (left, right, done, std::max (done, offset), s);
            done = std::max (done, offset);
            core.handle (m, s);
        }

    core.renderVoices (left, right, done, n, s);

    // Checked after rendering, where fades end: the previous piano is given up once no voice
    // points at its zones.
    if (const auto* previous = selection.getPrevious(); previous != nullptr && ! core.anyVoiceOf (previous))
        selection.previousDone();

    core.finishBlock (left, right, n, s);

    // Peaks fall by 10% a block: a level of 1 followed by silence reads 0.9, then 0.81. With one
    // channel both meters show the same data.
    for (int c = 0; c < 2; ++c)
    {
        const auto* data = c == 0 || right == nullptr ? left : right;
        float level = 0.0f;
        for (int i = 0; i < n; ++i)
            level = std::max (level, std::abs (data[i]));
        peaks[(size_t) c].exchange (std::max (peaks[(size_t) c].load() * 0.9f, level));
    }

    builtin::LitNotes::Builder lit;
    core.addLitNotes (lit);
    litNotes.publish (lit);
    sustainDown.exchange (core.isPedalDown());
}
