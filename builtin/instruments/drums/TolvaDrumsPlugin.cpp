/*
 * Joins the drum core to the host: parameters and their text, the kit choice, the outputs and the
 * rendering of each block. updateKit hands a newly chosen kit to selection; applyToBuffer takes it
 * over at the start of a block, fades the old kit's hits and gives the core the new one. It then
 * plays queued notes and lets renderBlock split the block at its MIDI messages. prepareGate stands
 * between rendering and the calls that prepare or reset the core, and two atomics carry the output
 * routing to the audio side.
 */
#include "builtin/instruments/drums/TolvaDrumsPlugin.h"

#include "builtin/instruments/library/LibraryFolder.h"

#include <cmath>

const char* TolvaDrumsPlugin::xmlTypeName = "tolvaDrums";

// The rows' order is the parameter index: the constructor adds them in this order, and
// parameterToText and settings() address them by it. A row moved or inserted must be matched in
// the index constants.
const std::vector<builtin::ParameterSpec>& TolvaDrumsPlugin::parameterTable()
{
    // "volume" puts -12 dB at the middle of its travel.
    static const std::vector<builtin::ParameterSpec> rows {
        { "kit",         "Kit",          0.0f,   3.0f,   0.0f, 1.0f },
        { "volume",      "Volume",     -60.0f,   6.0f,  -3.0f, 0.0f, -12.0f },
        { "tune",        "Tune",       -12.0f,  12.0f,   0.0f },
        { "decay",       "Decay",        5.0f, 100.0f, 100.0f },
        { "dynamics",    "Dynamics",     0.0f, 100.0f, 100.0f },
        { "width",       "Width",        0.0f, 150.0f, 100.0f },
        { "room",        "Room",         0.0f, 100.0f,  10.0f },
        { "perspective", "Perspective",  0.0f,   1.0f,   0.0f, 1.0f },
    };
    return rows;
}

juce::NormalisableRange<float> TolvaDrumsPlugin::parameterRange (int index)
{
    const auto& rows = parameterTable();
    return builtin::makeRange (rows[(size_t) juce::jlimit (0, (int) rows.size() - 1, index)]);
}

// The names shown while no library can give its own; they cover the Kit parameter's range 0 to 3.
const juce::StringArray& TolvaDrumsPlugin::kitNames()
{
    static const juce::StringArray names { "Big Rusty", "Swirly", "Unruly", "Gogodze Phu" };
    return names;
}

juce::String TolvaDrumsPlugin::parameterToText (int index, float v, const Library* lib)
{
    const auto rounded = [] (float x) { return juce::String (juce::roundToInt (x)) + "%"; };

    switch (index)
    {
        case kitIndex:
        {
            const auto i = (int) std::lround (v);
            if (lib != nullptr && juce::isPositiveAndBelow (i, (int) lib->getInfos().size()))
                return lib->getInfos()[(size_t) i].name;
            return kitNames()[juce::jlimit (0, 3, i)];
        }
        case volumeIndex:
            // Below -59.5 dB currentGainTarget turns the gain to zero, hence the text. The 0.04
            // keeps a plus sign off values that would print as 0.0.
            return v <= -59.5f ? juce::String ("-inf dB") : (v > 0.04f ? "+" : "") + juce::String (v, 1) + " dB";
        case tuneIndex:
            return std::abs (v) < 0.05f ? juce::String ("0 st") : (v > 0.0f ? "+" : "") + juce::String (v, 1) + " st";
        // The same limit as decayOn in the core: from 99.5 up no decay is applied.
        case decayIndex:        return v >= 99.5f ? juce::String ("Natural") : rounded (v);
        case dynamicsIndex:
        case widthIndex:        return rounded (v);
        case roomIndex:         return v < 0.5f ? juce::String ("Off") : rounded (v);
        case perspectiveIndex:  return v < 0.5f ? "Audience" : "Drummer";
        default:                return juce::String (v, 2);
    }
}

TolvaDrumsPlugin::TolvaDrumsPlugin (const engine::PluginCreationInfo& info)
    : LibraryInstrument (info, Library::getShared())
{
    const auto& rows = parameterTable();
    // The index is captured by value because the text function outlives the loop; the library is
    // looked up each time a text is made.
    for (int i = 0; i < (int) rows.size(); ++i)
        parameters.add (rows[(size_t) i], [this, i] (float v) { return parameterToText (i, v, library.get()); },
                        [] (const juce::String& t) { return t.getFloatValue(); });

    startFollowingChoice (10);
}

TolvaDrumsPlugin::~TolvaDrumsPlugin()
{
    // A destructor's body runs before the members are destroyed, so following ends while the kit
    // state is still whole.
    stopFollowingChoice();
}

std::unique_ptr<engine::Plugin::EditorComponent> TolvaDrumsPlugin::createEditor()
{
    // An empty maker means no editor is created.
    if (auto& maker = editorMaker())
        return maker (*this);
    return {};
}

TolvaDrumsPlugin::EditorMaker& TolvaDrumsPlugin::editorMaker()
{
    // Built on first use, so code that sets it during static initialisation finds it ready; all
    // instances share it.
    static EditorMaker maker;
    return maker;
}

//==============================================================================
int TolvaDrumsPlugin::getKitIndex() const noexcept
{
    return (int) std::lround (getParameterValue (kitIndex));
}

void TolvaDrumsPlugin::updateKit()
{
    const auto n = getKitIndex();

    if (n != loadedKitIndex)
    {
        // Remembered whatever the library returns, so an unchanged choice is not requested again
        // on the next call.
        loadedKitIndex = n;
        selection.select (library->get (n));
    }
    else
    {
        pruneLoaded();
    }
}

//==============================================================================
std::vector<MultiOutInstrument::Output> TolvaDrumsPlugin::getOutputs()
{
    static const char* const names[] { "Drums", "Kick", "Snare", "Toms", "Hi-hat", "Cymbals", "Percussion", "Room" };
    std::vector<Output> outputs;
    outputs.reserve (8);

    // Output k starts at channel 2 * k, the same rule mixPiece uses: Toms, output 3, at channel 6.
    for (int k = 0; k < 8; ++k)
        outputs.push_back ({ names[k], 2 * k, 2 });

    return outputs;
}

void TolvaDrumsPlugin::setUsedOutputs (const std::vector<int>& indices)
{
    int mask = 0;
    // The main output, 0, needs no bit. Outputs 1 and 3 give the mask 2 + 8 = 10.
    for (auto k : indices)
        if (k >= 1 && k <= 7)
            mask |= 1 << k;

    // Stored before the flag below; renderBlock loads them in the opposite order, so when it sees
    // the flag newly set, the mask is there too.
    usedOutputMask.store (mask);

    // The plug-in's width follows: the graph is rebuilt only when it changes.
    const bool any = mask != 0;
    if (anyOutputRouted.exchange (any) != any)
        host.restartPlayback();
}

//==============================================================================
void TolvaDrumsPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    {
        // The inner braces end the gate's hold before the kit is updated.
        const builtin::PrepareGate::Preparing preparing (prepareGate);
        core.prepare (info.sampleRate > 0.0 ? info.sampleRate : 48000.0, info.blockSizeSamples);
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateKit();
}

void TolvaDrumsPlugin::reset()
{
    const builtin::PrepareGate::Preparing preparing (prepareGate);
    core.reset();
}

// Read once a block, so every piece and span of it plays with the same values.
builtin::drums::DrumsSettings TolvaDrumsPlugin::settings() const noexcept
{
    builtin::drums::DrumsSettings s;
    s.volumeDb = getParameterValue (volumeIndex);
    s.tune = getParameterValue (tuneIndex);
    s.decay = getParameterValue (decayIndex);
    s.dynamics = getParameterValue (dynamicsIndex);
    s.width = getParameterValue (widthIndex);
    s.room = getParameterValue (roomIndex);
    s.drummerView = getParameterValue (perspectiveIndex) >= 0.5f;
    return s;
}

void TolvaDrumsPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;
    auto& buffer = *rc.destBuffer;
    const auto n = rc.getNumSamples();
    const auto channels = buffer.getNumChannels();

    // mixPiece adds to the destination, so it has to start silent. Clearing before the gate also
    // leaves silence when the block cannot enter.
    if (! rc.isBufferClear)
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, rc.bufferStartSample, n);

    const builtin::PrepareGate::Block block (prepareGate);

    if (channels <= 0 || n <= 0 || ! block.entered())
        return;

    // A kit still fading when another switch comes: its hits stop at once, since
    // only the last kit switched from is kept alive for them.
    const auto* olderPrevious = selection.getPrevious();
    // Both kits are read before takeOver, after which getPlayed() is asked again for the new one.
    const auto* before = selection.getPlayed();

    if (selection.takeOver (rc.isRendering))
    {
        // Switching from A to B and back to A makes the older kit the played one again, so its
        // fading hits may go on.
        if (olderPrevious != nullptr && olderPrevious != selection.getPlayed())
            core.stopVoicesOf (olderPrevious);
        core.releaseVoicesOf (before, builtin::instruments::LibraryKind::drums.switchFadeMs / 1000.0);
        core.setKit (selection.getPlayed());
    }

    const auto s = settings();

    noteQueue.drain ([&] (const builtin::NoteQueue::Event& e)
    {
        // Velocity 0.5 becomes 64. The lower limit of 1 matters because noteOn ignores 0, which
        // would lose a very soft hit.
        if (e.on)
            core.noteOn (e.note, juce::jlimit (1, 127, juce::roundToInt (e.velocity * 127.0f)), s);
    });

    // Placed after the queued notes and before the block's messages: it fades the former, while
    // hits among the latter still start.
    if (rc.bufferForMidiMessages != nullptr && rc.bufferForMidiMessages->isAllNotesOff)
        core.releaseAll();

    renderBlock (buffer, rc.bufferStartSample, n, rc.bufferForMidiMessages, rc.midiBufferOffset, s);

    // Asked after rendering, when voices that ended in this block are already free.
    if (const auto* previous = selection.getPrevious(); previous != nullptr && ! core.anyVoiceOf (previous))
        selection.previousDone();
}

void TolvaDrumsPlugin::renderBlock (juce::AudioBuffer<float>& buffer, int start, int n, engine::MidiMessageArray* midi,
                                    double midiOffset, const builtin::drums::DrumsSettings& s) noexcept
{
    const builtin::drums::DrumsRouting routing { anyOutputRouted.load(), usedOutputMask.load() };
    const auto rate = core.getSampleRate();
    const auto pieceSize = core.getMaxBlock();
    float peaks[2] {};
    // Runs on across the pieces, so a message is handled once, in the piece that reaches its time.
    int next = 0;
    const auto numMessages = midi != nullptr ? midi->size() : 0;

    // A block longer than the buses is played in pieces that fit them, so that
    // nothing is allocated here whatever the host asks for.
    for (int pieceStart = 0; pieceStart < n; pieceStart += pieceSize)
    {
        const auto length = std::min (pieceSize, n - pieceStart);
        core.beginPiece (length);
        int done = 0;

        while (next < numMessages)
        {
            const auto& m = (*midi)[next];
            const auto seconds = m.getTimeStamp() + midiOffset;
            // The time in samples from the block's start, 0.01 s at 48000 Hz being 480; a time
            // that is not finite counts as 0.
            const auto at = std::isfinite (seconds) ? juce::jlimit (0, n, (int) std::lround (seconds * rate)) : 0;

            // A message at or past the end of this piece waits for the next. The last piece takes
            // all that remain, including one exactly at n.
            if (at >= pieceStart + length && pieceStart + length < n)
                break;

            // Not earlier than what is already rendered, so a message out of order is played late
            // instead of moving backwards.
            const auto local = juce::jlimit (done, length, at - pieceStart);
            // The voices are rendered up to the message before it acts, so a hit starts on its own
            // sample. Messages at 100 and 300 in a piece of 512 give the spans 0-100, 100-300 and
            // 300-512.
            core.renderVoices (done, local - done, s);
            done = local;
            core.handle (m, s);
            ++next;
        }

        core.renderVoices (done, length - done, s);
        core.mixPiece (buffer, start + pieceStart, length, s, routing, peaks);
    }

    core.publish (peaks);
}
