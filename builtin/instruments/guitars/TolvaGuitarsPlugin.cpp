/*
 * Presents the guitar core as an engine plug-in: the parameter table and its texts, the choice of
 * guitar, and the audio block. A parameter is known by its row number throughout, so the table
 * must keep the order of the Row enum. updateGuitar() fetches a guitar and puts it in the
 * selection, and applyToBuffer() takes it over at the start of a block. The block then turns
 * queued and MIDI notes into one event list, lets the core render them, runs the effects on the
 * mix and writes it out with a gain ramp. Preparing and resetting go through the same gate as the
 * block, which stays silent when it cannot enter.
 */
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"

#include "builtin/instruments/library/LibraryFolder.h"

#include <cmath>

using namespace builtin::guitars;

const char* TolvaGuitarsPlugin::xmlTypeName = "tolvaGuitars";

namespace
{
// Marks a state whose effect switches have had their starting values, so the constructor sets them
// only once.
const juce::Identifier fxForAllId ("fxForAll");

// choiceNames() gives these rows the texts Off and On; a new switch row has to be added here or it
// reads as a percentage.
bool isSwitchRow (int row)
{
    switch (row)
    {
        case compOnRow: case ampOnRow: case cabOnRow: case eqOnRow: case chorusOnRow: case phaserOnRow:
        case tremOnRow: case delayOnRow: case reverbOnRow:
            return true;
        default:
            return false;
    }
}

juce::String signedDb (float v)
{
    const auto tenths = std::lround (v * 10.0f);
    if (tenths == 0)
        return "0.0 dB";
    return (tenths > 0 ? "+" : "") + juce::String ((double) tenths / 10.0, 1) + " dB";
}

// Slow rates get a second decimal: 0.4 reads "0.40 Hz", 5 reads "5.0 Hz".
juce::String hz (float v)   { return juce::String (v, v < 1.0f ? 2 : 1) + " Hz"; }
juce::String percent (float v) { return juce::String (juce::roundToInt (v)) + "%"; }
} // namespace

// The constructor adds the rows in this order, and applyToBuffer() reads them back by Row number.
// A row inserted in one place must be inserted in the other, and in defaultParameterValues(),
// whose numbers are the fifth column here.
const std::vector<builtin::ParameterSpec>& TolvaGuitarsPlugin::parameterTable()
{
    static const std::vector<builtin::ParameterSpec> rows {
        { "guitar",        "Guitar",          0.0f,  2.0f,   0.0f, 1.0f },
        { "volume",        "Volume",        -60.0f,  6.0f,  -6.0f, 0.0f, -12.0f },
        { "articulation",  "Articulation",    0.0f,  2.0f,   0.0f, 1.0f },
        { "mode",          "Mode",            0.0f,  2.0f,   0.0f, 1.0f },
        { "legato",        "Legato",          0.0f,  3.0f,   0.0f, 1.0f },
        { "slideTime",     "Slide time",     20.0f, 500.0f, 110.0f, 0.0f, 100.0f },
        { "strumSpeed",    "Strum speed",     2.0f, 60.0f,  12.0f, 0.0f, 14.0f },
        { "strumDir",      "Strum",           0.0f,  2.0f,   0.0f, 1.0f },
        { "muteDepth",     "Palm mute",       0.0f, 100.0f, 70.0f },
        { "releaseNoise",  "Release noise",   0.0f, 100.0f, 60.0f },
        { "width",         "Width",           0.0f, 100.0f, 40.0f },
        { "compOn",        "Compressor",      0.0f,  1.0f,   0.0f, 1.0f },
        { "compAmount",    "Sustain",         0.0f, 100.0f, 50.0f },
        { "ampOn",         "Amp",             0.0f,  1.0f,   1.0f, 1.0f },
        { "ampType",       "Amp type",        0.0f,  2.0f,   0.0f, 1.0f },
        { "ampGain",       "Gain",            0.0f, 100.0f, 35.0f },
        { "cabOn",         "Cabinet",         0.0f,  1.0f,   1.0f, 1.0f },
        { "eqOn",          "EQ",              0.0f,  1.0f,   0.0f, 1.0f },
        { "eqLow",         "Bass",          -12.0f, 12.0f,   0.0f },
        { "eqMid",         "Mid",           -12.0f, 12.0f,   0.0f },
        { "eqHigh",        "Treble",        -12.0f, 12.0f,   0.0f },
        { "chorusOn",      "Chorus",          0.0f,  1.0f,   0.0f, 1.0f },
        { "chorusRate",    "Chorus rate",     0.1f,  5.0f,   0.8f, 0.0f, 1.0f },
        { "chorusDepth",   "Chorus depth",    0.0f, 100.0f, 40.0f },
        { "chorusMix",     "Chorus mix",      0.0f, 100.0f, 50.0f },
        { "phaserOn",      "Phaser",          0.0f,  1.0f,   0.0f, 1.0f },
        { "phaserRate",    "Phaser rate",     0.05f, 5.0f,   0.4f, 0.0f, 1.0f },
        { "phaserDepth",   "Phaser depth",    0.0f, 100.0f, 60.0f },
        { "phaserMix",     "Phaser mix",      0.0f, 100.0f, 50.0f },
        { "tremOn",        "Tremolo",         0.0f,  1.0f,   0.0f, 1.0f },
        { "tremRate",      "Tremolo rate",    0.5f, 15.0f,   5.0f, 0.0f, 5.0f },
        { "tremDepth",     "Tremolo depth",   0.0f, 100.0f, 50.0f },
        { "delayOn",       "Delay",           0.0f,  1.0f,   0.0f, 1.0f },
        { "delayTime",     "Delay time",      0.0f, 10.0f,   5.0f, 1.0f },
        { "delayFeedback", "Feedback",        0.0f, 95.0f,  35.0f },
        { "delayMix",      "Delay mix",       0.0f, 100.0f, 25.0f },
        { "reverbOn",      "Reverb",          0.0f,  1.0f,   1.0f, 1.0f },
        { "reverbSize",    "Size",            0.0f, 100.0f, 45.0f },
        { "reverbMix",     "Reverb mix",      0.0f, 100.0f, 20.0f },
    };
    return rows;
}

juce::NormalisableRange<float> TolvaGuitarsPlugin::parameterRange (int row)
{
    const auto& rows = parameterTable();
    // A row outside the table gets the range of the nearest one.
    return builtin::makeRange (rows[(size_t) juce::jlimit (0, (int) rows.size() - 1, row)]);
}

// Stand in for the library's own names when it has no entry. The order is that of the guitar
// numbers, and isElectricNumber() relies on 1 being the electric one.
const juce::StringArray& TolvaGuitarsPlugin::guitarNames()
{
    static const juce::StringArray names { "Acoustic", "Electric", "Ukulele" };
    return names;
}

// Names are in the order of the values, so they must follow the enums in GuitarParameters.h. An
// empty list means a continuous row, which is how parameterToText() tells the two apart.
juce::StringArray TolvaGuitarsPlugin::choiceNames (int row)
{
    switch (row)
    {
        case guitarRow:         return guitarNames();
        case articulationRow:   return { "Sustain", "Palm mute", "Dead notes" };
        case modeRow:           return { "Notes", "Strum", "Power chords" };
        case legatoRow:         return { "Off", "Auto", "Hammer-on", "Slide" };
        case strumDirRow:       return { "Alternate", "Down", "Up" };
        case ampTypeRow:        return { "Clean", "Crunch", "Lead" };
        // Eleven names for the values 0 to 10; the default of 5 is "1/8 dotted".
        case delayTimeRow:      return { "1/32", "1/16", "1/16 dotted", "1/8 triplet", "1/8", "1/8 dotted",
                                         "1/4 triplet", "1/4", "1/4 dotted", "1/2", "1/1" };
        default:                return isSwitchRow (row) ? juce::StringArray { "Off", "On" } : juce::StringArray();
    }
}

// The guitar row takes its name from the library if that has the number, otherwise from
// guitarNames(); lib may be null.
juce::String TolvaGuitarsPlugin::parameterToText (int row, float v, const Library* lib)
{
    if (row == guitarRow)
    {
        const auto i = (int) std::lround (v);
        if (lib != nullptr && juce::isPositiveAndBelow (i, (int) lib->getInfos().size()))
            return lib->getInfos()[(size_t) i].name;
        return guitarNames()[juce::jlimit (0, 2, i)];
    }

    if (const auto names = choiceNames (row); ! names.isEmpty())
        return names[juce::jlimit (0, names.size() - 1, (int) std::lround (v))];

    switch (row)
    {
        // The same limit at which applyToBuffer() sets the volume to zero, so the text and the
        // sound agree.
        case volumeRow:     return v <= -59.5f ? juce::String ("-inf dB") : signedDb (v);
        case slideTimeRow:  return juce::String (juce::roundToInt (v)) + " ms";
        case strumSpeedRow: return (v < 10.0f ? juce::String (v, 1) : juce::String (juce::roundToInt (v))) + " ms";
        case eqLowRow:
        case eqMidRow:
        case eqHighRow:     return std::abs (v) < 0.05f ? juce::String ("0 dB") : signedDb (v);
        case chorusRateRow:
        case phaserRateRow:
        case tremRateRow:   return hz (v);
        // A continuous row without a case of its own reads as a percentage.
        default:            return percent (v);
    }
}

// Each stage has a name, its switch row and the rows of its controls. The cabinet switch is not
// among them, although chooseGuitar() turns it on for an electric guitar.
const std::vector<TolvaGuitarsPlugin::Pedal>& TolvaGuitarsPlugin::effectStages()
{
    static const std::vector<Pedal> stages {
        { "Comp",    compOnRow,   { compAmountRow } },
        { "Amp",     ampOnRow,    { ampGainRow, ampTypeRow } },
        { "EQ",      eqOnRow,     { eqLowRow, eqMidRow, eqHighRow } },
        { "Chorus",  chorusOnRow, { chorusRateRow, chorusDepthRow, chorusMixRow } },
        { "Phaser",  phaserOnRow, { phaserRateRow, phaserDepthRow, phaserMixRow } },
        { "Tremolo", tremOnRow,   { tremRateRow, tremDepthRow } },
        { "Delay",   delayOnRow,  { delayTimeRow, delayFeedbackRow, delayMixRow } },
        { "Reverb",  reverbOnRow, { reverbSizeRow, reverbMixRow } },
    };
    return stages;
}

//==============================================================================
TolvaGuitarsPlugin::TolvaGuitarsPlugin (const engine::PluginCreationInfo& info)
    : LibraryInstrument (info, Library::getShared())
{
    // The row number is captured by value, because the text function outlives the loop. The
    // library is looked up when a text is made.
    const auto& rows = parameterTable();
    for (int i = 0; i < (int) rows.size(); ++i)
        parameters.add (rows[(size_t) i], [this, i] (float v) { return parameterToText (i, v, library.get()); },
                        [] (const juce::String& t) { return t.getFloatValue(); });

    // Needs the parameters added above. The articulation is kept in the readings and the core
    // besides the parameter, so both get the starting value.
    readings.articulation.store (juce::jlimit (0, 2, getParameterInt (articulationRow)));
    core.setArticulation (getParameterInt (articulationRow), getParameterValue (articulationRow));

    // A new guitars plug-in on a guitar that is not electric starts with the
    // reverb alone; a saved one keeps its switches.
    if (! state.hasProperty (fxForAllId))
    {
        // The cabinet switch is not in this list and keeps its value.
        if (! isElectric())
            for (int row : { compOnRow, ampOnRow, eqOnRow, chorusOnRow, phaserOnRow, tremOnRow, delayOnRow })
                parameters.getCachedValue (row) = 0.0f;

        // Set without an undo manager, so undo cannot remove the mark and have the switches set
        // again.
        state.setProperty (fxForAllId, 1, nullptr);
    }

    startFollowingChoice (10);
}

TolvaGuitarsPlugin::~TolvaGuitarsPlugin()
{
    // Stopped here, while the members are still alive.
    stopFollowingChoice();
}

std::unique_ptr<engine::Plugin::EditorComponent> TolvaGuitarsPlugin::createEditor()
{
    // With no maker installed the plug-in has no editor, and the result is null.
    if (auto& maker = editorMaker())
        return maker (*this);
    return {};
}

TolvaGuitarsPlugin::EditorMaker& TolvaGuitarsPlugin::editorMaker()
{
    // A static inside the function is made on first use, so another file's static initialiser can
    // install a maker whatever the order of initialisation.
    static EditorMaker maker;
    return maker;
}

// The reading does not follow the parameter by itself, so it is brought into line after a restore.
void TolvaGuitarsPlugin::restoreExtras (const juce::ValueTree&)
{
    readings.articulation.exchange (juce::jlimit (0, 2, getParameterInt (articulationRow)));
}

//==============================================================================
bool TolvaGuitarsPlugin::isElectricNumber (const Library& lib, int n)
{
    // The library's entry decides; without one, number 1 counts as electric, as in guitarNames().
    if (juce::isPositiveAndBelow (n, (int) lib.getInfos().size()))
        return lib.getInfos()[(size_t) n].kind == "electric";
    return n == 1;
}

bool TolvaGuitarsPlugin::isElectric() const
{
    return isElectricNumber (*library, getGuitarIndex());
}

TolvaGuitarsPlugin::Library::GuitarInfo TolvaGuitarsPlugin::currentGuitarInfo() const
{
    const auto n = getGuitarIndex();

    if (juce::isPositiveAndBelow (n, (int) library->getInfos().size()))
        return library->getInfos()[(size_t) n];

    // With no library entry only the name is filled in; the other fields keep their defaults.
    Library::GuitarInfo info;
    info.name = guitarNames()[juce::jlimit (0, 2, n)];
    return info;
}

// Changes the guitar and makes the amp follow it, on for an electric and off for the others. The
// cabinet is only ever turned on here. One undo transaction is begun first, so that the changes
// are undone together.
void TolvaGuitarsPlugin::chooseGuitar (int n)
{
    const auto electric = isElectricNumber (*library, n);

    if (auto* um = getUndoManager())
        um->beginNewTransaction ("Guitar");

    setParameter (guitarRow, (float) n);

    if (isSwitchOn (ampOnRow) != electric)
        setParameter (ampOnRow, electric ? 1.0f : 0.0f);

    if (electric && ! isSwitchOn (cabOnRow))
        setParameter (cabOnRow, 1.0f);

    // Comes after the parameter is set, because it reads the guitar number back from it.
    updateGuitar();
}

// A key switch only writes the reading in GuitarCore::noteOn(), while a choice made here also
// changes the parameter.
void TolvaGuitarsPlugin::setArticulation (int a)
{
    const auto b = juce::jlimit (0, 2, a);
    core.setArticulation (b, (float) b);
    setParameter (articulationRow, (float) b);
}

void TolvaGuitarsPlugin::updateGuitar()
{
    const auto n = getGuitarIndex();

    if (n != guitarIndex)
    {
        // Stored before the guitar is fetched, so a guitar that comes back null is not fetched
        // again until another number is chosen. A null result clears the selection.
        guitarIndex = n;
        auto g = library->get (n);
        selection.select (g != nullptr ? std::make_shared<Guitar> (std::move (g)) : nullptr);
    }
    else
    {
        pruneLoaded();
    }
}

bool TolvaGuitarsPlugin::queueNote (int note, float velocity) noexcept
{
    // Rounded to MIDI steps, so that what counts as zero is decided here: 0.8 becomes 102, while
    // 0.003 becomes 0 and is queued as a note-off.
    const auto vel = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    return noteQueue.queueNote (note, vel > 0, (float) vel / 127.0f);
}

//==============================================================================
void TolvaGuitarsPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    {
        // The gate is held for this scope only, so fetching a guitar below does not keep blocks
        // out.
        const builtin::PrepareGate::Preparing preparing (prepareGate);
        core.prepare (info.sampleRate > 0.0 ? info.sampleRate : 48000.0, info.blockSizeSamples);
        // Room for 1024 events, so that adding them in the audio callback does not allocate in
        // ordinary blocks.
        events.reserve (1024);
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateGuitar();
}

void TolvaGuitarsPlugin::reset()
{
    const builtin::PrepareGate::Preparing preparing (prepareGate);
    core.reset();
}

void TolvaGuitarsPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;
    auto& buffer = *rc.destBuffer;
    const auto n = rc.getNumSamples();
    const auto channels = buffer.getNumChannels();
    const auto start = rc.bufferStartSample;

    // Clearing comes before the early return below, which then leaves silence and not old samples.
    if (! rc.isBufferClear)
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, start, n);

    const builtin::PrepareGate::Block block (prepareGate);

    // Notes in the queue are not drained on this path and wait for a later block.
    if (channels <= 0 || n <= 0 || ! block.entered())
        return;

    // A guitar still fading when another switch comes: its notes stop at once,
    // since only the last guitar switched from is kept alive for them.
    const auto* olderPrevious = selection.getPrevious();

    // The older guitar was read beforehand because taking over replaces it. If it is the one now
    // being played again, its notes may go on.
    if (selection.takeOver (rc.isRendering))
    {
        if (olderPrevious != nullptr && olderPrevious != selection.getPlayed())
            core.stopSlotsOf (olderPrevious);
        core.switchGuitar (selection.getPlayed());
    }

    ParameterValues values;
    for (int i = 0; i < numRows; ++i)
        values[i] = getParameterValue (i);

    core.beginBlock (values);
    core.beginMix (n);

    // Queued notes go in first and at sample 0, so they cannot break the ascending order that
    // processEvents() needs.
    events.clear();
    noteQueue.drain ([&] (const builtin::NoteQueue::Event& e)
    {
        // At least 1, since a note-on with velocity 0 means note-off in MIDI.
        const auto vel = (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (e.velocity * 127.0f));
        events.push_back ({ 0, e.on ? juce::MidiMessage::noteOn (1, e.note, vel) : juce::MidiMessage::noteOff (1, e.note) });
    });

    const auto rate = core.getSampleRate();

    if (auto* midi = rc.bufferForMidiMessages)
    {
        for (int i = 0; i < midi->size(); ++i)
        {
            const auto& m = (*midi)[i];
            const auto seconds = m.getTimeStamp() + rc.midiBufferOffset;
            // Seconds become a sample inside the block: 0.005 s at 48 kHz is 240. Times outside
            // are moved to its nearest end, and a time that is not finite counts as 0.
            const auto at = std::isfinite (seconds) ? juce::jlimit (0, n - 1, (int) std::lround (seconds * rate)) : 0;
            events.push_back ({ at, m });
        }

        // Done before the events are played, so note-ons that come in this same block still sound.
        if (midi->isAllNotesOff)
            core.allNotesOff();
    }

    core.processEvents (events.data(), (int) events.size(), n, values);

    // Asked after rendering, since the old guitar's last notes may have ended in this block.
    if (core.retiredGuitarDone())
        selection.previousDone();

    auto* left = core.getMix().getWritePointer (0);
    auto* right = core.getMix().getWritePointer (1);
    // Without a tempo map the effects run at 120 bpm.
    const auto bpm = rc.position.tempoMap != nullptr ? rc.position.tempoMap->getBpmAtTime (rc.editTime.getStart()) : 120.0;
    core.getEffects().process (values, left, right, n, bpm, core.takeResetEffects());

    const auto volumeDb = values[volumeRow];
    const auto volume = volumeDb <= -59.5f ? 0.0f : std::pow (10.0f, volumeDb / 20.0f);
    // Both controllers are squared for a gentler low end: 64 of 127 is 0.504 and gives a gain of
    // 0.254, about -12 dB.
    const auto target = core.getVolumeCC() * core.getVolumeCC() * volume * core.getLevelCC() * core.getLevelCC();

    // The first block starts at its target, as there is no earlier gain to ramp from.
    if (! core.outputGainSet)
    {
        core.outputGain = target;
        core.outputGainSet = true;
    }

    float peaks[2] {};
    auto* out0 = buffer.getWritePointer (0, start);
    auto* out1 = channels > 1 ? buffer.getWritePointer (1, start) : nullptr;

    // A gain that stands still needs no ramp (its every step would be the
    // same gain): the loop then has no division in it.
    auto write = [&] (auto gainAt)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto g = gainAt (i);
            const auto l = left[i] * g, r = right[i] * g;

            if (out1 != nullptr)
            {
                out0[i] = l;
                out1[i] = r;
            }
            else
            {
                // A mono output gets the average of both sides.
                out0[i] = (l + r) * 0.5f;
            }

            // Peaks are taken after the gain but before the mono average, so both sides are
            // metered even with one channel.
            peaks[0] = std::max (peaks[0], std::abs (l));
            peaks[1] = std::max (peaks[1], std::abs (r));
        }
    };

    // The ramp counts from i + 1, so it ends on the target: from 0 to 1 in four samples gives
    // 0.25, 0.5, 0.75 and 1.
    if (target == core.outputGain)
        write ([g = target] (int) { return g; });
    else
        write ([from = core.outputGain, target, n] (int i) { return from + (target - from) * (float) (i + 1) / (float) n; });

    core.outputGain = target;

    // The meter rises at once and falls by a tenth per block at most.
    for (size_t c = 0; c < 2; ++c)
        readings.outputPeak[c].exchange (std::max (readings.outputPeak[c].load() * 0.9f, peaks[c]));

    // The gain is passed on so that the strings' levels follow the output volume.
    core.publish (core.outputGain);
}
