/*
 * Plays the orchestra block by block. applyToBuffer takes over a loaded section, reads the
 * parameters once, starts the editor's queued notes, then renders the voices up to each MIDI
 * message before handling it, and sends the sum through the output stage. On the message thread,
 * updateSection requests sections and reports a moved dynamics knob through an atomic flag. While
 * initialise or reset holds the prepare gate, a block leaves silence behind.
 */
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"

#include <cmath>

const char* TolvaOrchestraPlugin::xmlTypeName = "tolvaOrchestra";

const std::vector<builtin::ParameterSpec>& TolvaOrchestraPlugin::parameterTable()
{
    // Rows stand in the order of ParameterIndex, by which ranges, texts and values are looked up.
    // A row inserted in the middle shifts every later index, so the enum must change with it.
    static const std::vector<builtin::ParameterSpec> rows {
        { "section",      "Section",        0.0f,    4.0f,   0.0f, 1.0f },
        { "articulation", "Articulation",   0.0f,    3.0f,   0.0f, 1.0f },
        { "volume",       "Volume",       -60.0f,    6.0f,  -6.0f, 0.0f, -12.0f },
        { "dynamics",     "Dynamics",       1.0f,  127.0f, 100.0f },
        { "dynamicsBy",   "Dynamics by",    0.0f,    1.0f,   0.0f, 1.0f },
        { "attack",       "Attack",         0.0f, 1000.0f,   0.0f, 0.0f, 150.0f },
        { "release",      "Release",        0.05f,   3.0f,   0.4f, 0.0f, 0.5f },
        { "width",        "Width",          0.0f,  150.0f, 100.0f },
        { "tune",         "Tune",         -50.0f,   50.0f,   0.0f },
        { "reverb",       "Reverb",         0.0f,  100.0f,  20.0f },
        { "overlap",      "Overlap",        0.0f,    1.0f,   1.0f, 1.0f },
    };
    return rows;
}

juce::NormalisableRange<float> TolvaOrchestraPlugin::parameterRange (int index)
{
    const auto& rows = parameterTable();
    // An index outside the table takes the nearest row: -1 gives the section's range.
    return builtin::makeRange (rows[(size_t) juce::jlimit (0, (int) rows.size() - 1, index)]);
}

const juce::StringArray& TolvaOrchestraPlugin::sectionNames()
{
    static const juce::StringArray names { "Strings", "Brass", "Woodwinds", "Percussion", "Harp" };
    return names;
}

juce::String TolvaOrchestraPlugin::parameterToText (int index, float v, const Library* lib, int section)
{
    const auto rounded = (int) std::lround (v);

    switch (index)
    {
        case sectionIndex:      return sectionNames()[juce::jlimit (0, 4, rounded)];
        case articulationIndex:
        {
            if (lib != nullptr && juce::isPositiveAndBelow (section, (int) lib->getInfos().size()))
            {
                const auto& names = lib->getInfos()[(size_t) section].articulationNames;
                if (! names.isEmpty())
                    return names[juce::jlimit (0, names.size() - 1, rounded)];
            }
            // Without a library or names for the section, the text is a number counted from 1:
            // value 2 reads "3".
            return juce::String (rounded + 1);
        }
        case volumeIndex:
            // The -59.5 limit is also where applyToBuffer sets the gain to zero, so text and sound
            // must change together. The plus sign starts above 0.04: 0.03 reads "0.0 dB", 0.06
            // reads "+0.1 dB".
            return v <= -59.5f ? juce::String ("-inf dB") : (v > 0.04f ? "+" : "") + juce::String (v, 1) + " dB";
        case dynamicsIndex:     return juce::String (rounded);
        case dynamicsByIndex:   return v < 0.5f ? "Mod wheel" : "Velocity";
        case attackIndex:       return v < 0.5f ? juce::String ("Natural") : juce::String (rounded) + " ms";
        case releaseIndex:
            return v < 1.0f ? juce::String ((int) std::lround (v * 1000.0f)) + " ms" : juce::String (v, 2) + " s";
        case widthIndex:        return juce::String (rounded) + "%";
        case tuneIndex:         return (v > 0.04f ? "+" : "") + juce::String (v, 1) + " ct";
        case reverbIndex:       return v < 0.5f ? juce::String ("Off") : juce::String (rounded) + "%";
        case overlapIndex:      return v < 0.5f ? "Off" : "On";
        default:                return juce::String (v, 2);
    }
}

TolvaOrchestraPlugin::TolvaOrchestraPlugin (const engine::PluginCreationInfo& info)
    : LibraryInstrument (info, Library::getShared())
{
    const auto& rows = parameterTable();
    // The text function asks for the section at each call, so an articulation's name follows the
    // section selected then.
    for (int i = 0; i < (int) rows.size(); ++i)
        parameters.add (rows[(size_t) i],
                        [this, i] (float v) { return parameterToText (i, v, library.get(), getSectionIndex()); },
                        [] (const juce::String& t) { return t.getFloatValue(); });

    // Starting from the parameter's present value keeps the first updateSection from taking it for
    // a knob movement.
    lastDynamicsParameter = getParameterValue (dynamicsIndex);
    dynamicsValue.store (lastDynamicsParameter);
    // Comes last, since the timer leads to updateSection, which compares with
    // lastDynamicsParameter.
    startFollowingChoice (100);
}

TolvaOrchestraPlugin::~TolvaOrchestraPlugin()
{
    // Must happen in this destructor: the timer calls followChoice, whose override uses members
    // that are gone by the time the base class is destroyed.
    stopFollowingChoice();
}

std::unique_ptr<engine::Plugin::EditorComponent> TolvaOrchestraPlugin::createEditor()
{
    if (auto& maker = editorMaker())
        return maker (*this);
    return {};
}

TolvaOrchestraPlugin::EditorMaker& TolvaOrchestraPlugin::editorMaker()
{
    // Built at the first call, so it can be set from anywhere without depending on the order of
    // static initialisation.
    static EditorMaker maker;
    return maker;
}

//==============================================================================
int TolvaOrchestraPlugin::getSectionIndex() const noexcept
{
    return (int) std::lround (getParameterValue (sectionIndex));
}

int TolvaOrchestraPlugin::getArticulation() const noexcept
{
    const auto& infos = library->getInfos();
    const auto s = getSectionIndex();
    // At least 1, so the upper limit below never drops under 0; an unknown section or one without
    // names gives articulation 0. With three names, a parameter of 3 gives 2.
    const auto count = juce::isPositiveAndBelow (s, (int) infos.size())
                           ? std::max (1, infos[(size_t) s].articulationNames.size()) : 1;
    return juce::jlimit (0, count - 1, (int) std::lround (getParameterValue (articulationIndex)));
}

void TolvaOrchestraPlugin::updateSection()
{
    const auto n = getSectionIndex();

    // requestedIndex starts at -1, so the first call always selects a section.
    if (n != requestedIndex)
    {
        requestedIndex = n;
        selection.select (library->get (n));
    }
    else
    {
        pruneLoaded();
    }

    const auto d = getParameterValue (dynamicsIndex);
    if (std::abs (d - lastDynamicsParameter) > 0.01f)
    {
        lastDynamicsParameter = d;
        // The audio thread writes modWheelValue too, so the knob only leaves a request here. The
        // next block that runs consumes it before its MIDI, and a wheel message in that block can
        // take the dynamics over again.
        forgetModWheel.store (true);
    }
}

bool TolvaOrchestraPlugin::isNoteLit (int note) const noexcept
{
    if (note < 0 || note > 127)
        return false;
    // Each word holds 64 notes: note 70 is bit 6 of word 1.
    return (readings.litNotes[note >> 6].load() >> (note & 63)) & 1u;
}

//==============================================================================
void TolvaOrchestraPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    const auto rate = info.sampleRate > 0.0 ? info.sampleRate : 48000.0;
    {
        // The gate is held only for this scope, so blocks are shut out just while the voices and
        // the reverb change their rate.
        const builtin::PrepareGate::Preparing preparing (prepareGate);
        core.prepare (rate);
        reverb.prepare (rate);
    }

    // On another thread the section waits for the timer's next updateSection.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateSection();
}

void TolvaOrchestraPlugin::reset()
{
    const builtin::PrepareGate::Preparing preparing (prepareGate);
    reverb.reset();
    core.reset();
}

builtin::orchestra::OrchestraSettings TolvaOrchestraPlugin::settings() const noexcept
{
    builtin::orchestra::OrchestraSettings s;
    s.articulation = getArticulation();
    s.overlap = getParameterValue (overlapIndex) >= 0.5f;
    s.dynamicsByVelocity = getParameterValue (dynamicsByIndex) >= 0.5f;
    s.attackMs = getParameterValue (attackIndex);
    s.releaseSeconds = getParameterValue (releaseIndex);
    s.tuneCents = getParameterValue (tuneIndex);
    s.dynamics = dynamicsValue.load();
    return s;
}

void TolvaOrchestraPlugin::setDynamics() noexcept
{
    const auto wheel = modWheelValue.load();
    // A wheel at 0 counts as 1, the lowest dynamics; a negative wheel value means the knob
    // decides.
    const auto d = wheel >= 0.0f ? std::max (wheel, 1.0f) : getParameterValue (dynamicsIndex);
    // The first call jumps to the target, later ones go 35 % of the way: from 100 towards 40 the
    // steps give 79, then 65.35. A step is taken once per block and once per wheel message.
    core.smoothedDynamics = core.smoothedDynamics < 0.0f ? d : core.smoothedDynamics + (d - core.smoothedDynamics) * 0.35f;
    dynamicsValue.store (d);
}

void TolvaOrchestraPlugin::handle (const juce::MidiMessage& m, const builtin::orchestra::OrchestraSettings& s) noexcept
{
    // JUCE reports a note-on of velocity 0 as a note-off, so it lands in the next branch.
    if (m.isNoteOn())
    {
        core.noteOn (m.getNoteNumber(), m.getVelocity(), s);
    }
    else if (m.isNoteOff())
    {
        core.noteOff (m.getNoteNumber());
    }
    else if (m.isAllNotesOff() || m.isAllSoundOff())
    {
        // These messages are controllers as well, so they are tested before isController, whose
        // switch would ignore them.
        core.releaseAll();
    }
    else if (m.isPitchWheel())
    {
        // Maps the 14-bit wheel around its centre 8192: 0 gives -1, 8192 gives 0 and 16383 just
        // under 1.
        core.setBend ((float) (m.getPitchWheelValue() - 8192) / 8192.0f);
    }
    else if (m.isController())
    {
        const auto value = m.getControllerValue();

        switch (m.getControllerNumber())
        {
            case 1:     modWheelValue.store ((float) value); setDynamics(); break;
            case 7:     core.controller7 = (float) value / 127.0f; break;
            case 11:    core.controller11 = (float) value / 127.0f; break;
            case 64:    core.setPedal (value >= 64); break;
            case 121:   core.setBend (0.0f); core.controller7 = core.controller11 = 1.0f; break;
            default:    break;
        }
    }
}

void TolvaOrchestraPlugin::outputStage (float* left, float* right, int n, float target, float reverbAmount) noexcept
{
    if (! gainStarted)
    {
        // The first piece starts at its target instead of fading in from 0.
        gain = target;
        gainStarted = true;
    }

    // Scales the side signal only: 0 makes both channels the mid, 1 leaves them as they are. With
    // left 1, right 0 and width 0, both become 0.5.
    const auto w = getParameterValue (widthIndex) / 100.0f;
    const auto from = gain;

    // A gain that stands still needs no ramp (its every step would be the
    // same gain): the loop then has no division in it.
    auto write = [&] (auto gainAt)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto g = gainAt (i);
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = (left[i] - right[i]) * 0.5f * w;
            left[i] = (mid + side) * g;
            right[i] = (mid - side) * g;
        }
    };

    // The ramp reaches the target on the last sample (from 0 to 1 over four samples: 0.25, 0.5,
    // 0.75, 1), so the next piece continues without a step.
    if (target == from)
        write ([target] (int) { return target; });
    else
        write ([from, target, n] (int i) { return from + (target - from) * (float) (i + 1) / (float) n; });

    gain = target;

    if (reverbAmount > 0.001f)
    {
        if (! reverbOn)
        {
            reverb.switchOn();
            reverbOn = true;
            // No real amount is negative, so this forces the settings to be sent below.
            lastReverbAmount = -1.0f;
        }

        if (std::abs (reverbAmount - lastReverbAmount) >= 1.0e-4f)
        {
            builtin::RoomReverb::Settings p;
            p.roomSize = 0.82f;
            p.damping = 0.4f;
            // An amount of 0.2 gives a wet level of 0.1 and a dry gain of 0.94.
            p.wetLevel = 0.5f * reverbAmount;
            p.dryGain = 1.0f - 0.3f * reverbAmount;
            reverb.setSettings (p);
            lastReverbAmount = reverbAmount;
        }

        reverb.process (left, right, n);
    }
    else
    {
        reverbOn = false;
    }
}

void TolvaOrchestraPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;
    auto& buffer = *rc.destBuffer;
    const auto n = rc.getNumSamples();
    const auto channels = buffer.getNumChannels();

    // Done before the gate is asked, so a block that is refused still leaves silence rather than
    // old samples.
    if (! rc.isBufferClear)
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, rc.bufferStartSample, n);

    const builtin::PrepareGate::Block block (prepareGate);

    if (channels <= 0 || n <= 0 || ! block.entered())
        return;

    // A section still fading when another switch comes: its notes stop at once,
    // since only the last section switched from is kept alive for them.
    const auto* olderPrevious = selection.getPrevious();
    // Both pointers are read before takeOver, after which getPlayed names the new section.
    const auto* before = selection.getPlayed();

    if (selection.takeOver (rc.isRendering))
    {
        // Switching from A to B and back to A while A still fades makes the older section the
        // played one again; its voices are then left alone.
        if (olderPrevious != nullptr && olderPrevious != selection.getPlayed())
            core.stopVoicesOf (olderPrevious);
        core.fadeVoicesOf (before, builtin::instruments::LibraryKind::orchestra.switchFadeMs / 1000.0);
        core.setSection (selection.getPlayed());
    }

    if (forgetModWheel.exchange (false))
        modWheelValue.store (-1.0f);

    const auto s = settings();

    noteQueue.drain ([&] (const builtin::NoteQueue::Event& e)
    {
        // Rounding could turn a very soft key into velocity 0 (0.002 * 127 rounds to 0), so 1 is
        // the least. These notes start at the beginning of the block.
        if (e.on)
            core.noteOn (e.note, juce::jlimit (1, 127, juce::roundToInt (e.velocity * 127.0f)), s);
        else
            core.noteOff (e.note);
    });

    setDynamics();

    auto* midi = rc.bufferForMidiMessages;
    // Comes before the block's own messages, so notes that start in this block are not released by
    // it.
    if (midi != nullptr && midi->isAllNotesOff)
        core.releaseAll();

    const auto rate = core.getSampleRate();
    const auto volumeDb = getParameterValue (volumeIndex);
    const auto reverbAmount = getParameterValue (reverbIndex) / 100.0f;
    const auto numMessages = midi != nullptr ? midi->size() : 0;
    float activity[builtin::orchestra::OrchestraReadings::numInstruments] {};
    float peaks[2] {};
    int next = 0;

    // The voices render straight into the destination; a one-channel destination
    // takes the right side in a stack piece, so its block is played in pieces.
    constexpr int piece = Core::maxChunk;
    float spare[piece];
    auto* left = buffer.getWritePointer (0, rc.bufferStartSample);
    auto* rightChannel = channels > 1 ? buffer.getWritePointer (1, rc.bufferStartSample) : nullptr;
    // With two channels one segment covers the whole block; a mono block of 600 samples is played
    // as 256, 256 and 88.
    const auto segmentLength = rightChannel != nullptr ? n : piece;

    const auto render = [&] (float* l, float* r, int count)
    {
        // The core takes at most maxChunk samples per call. A count of 0 renders nothing, as when
        // two messages share a sample.
        for (int done = 0; done < count; done += piece)
            core.renderVoices (l + done, r + done, std::min (piece, count - done), s, activity);
    };

    for (int segmentStart = 0; segmentStart < n; segmentStart += segmentLength)
    {
        const auto length = std::min (segmentLength, n - segmentStart);
        auto* l = left + segmentStart;
        float* r = rightChannel != nullptr ? rightChannel + segmentStart : spare;
        if (rightChannel == nullptr)
            std::fill (spare, spare + piece, 0.0f);
        int done = 0;

        while (next < numMessages)
        {
            const auto& m = (*midi)[next];
            const auto seconds = m.getTimeStamp() + rc.midiBufferOffset;
            // Seconds become a sample of the block: 0.01 s at 48000 Hz is 480. A time that is not
            // finite plays at the start.
            const auto at = std::isfinite (seconds) ? juce::jlimit (0, n, (int) std::lround (seconds * rate)) : 0;

            // A later segment's message waits, but the last segment takes all that remain, even
            // those at n, so no note-off is dropped.
            if (at >= segmentStart + length && segmentStart + length < n)
                break;

            // Never before `done`, so a message out of order cannot render samples twice. In the
            // second mono segment, position 300 becomes 44.
            const auto local = juce::jlimit (done, length, at - segmentStart);
            render (l + done, r + done, local - done);
            done = local;
            handle (m, s);
            ++next;
        }

        render (l + done, r + done, length - done);

        const auto c7 = core.controller7, c11 = core.controller11;
        // Both controllers act squared: a value of 64 gives about 0.25, or -12 dB.
        const auto target = volumeDb <= -59.5f ? 0.0f : c7 * c7 * c11 * c11 * std::pow (10.0f, volumeDb / 20.0f);
        outputStage (l, r, length, target, reverbAmount);

        // Mixed down after the output stage, so width and reverb still work on two sides.
        if (rightChannel == nullptr)
            for (int i = 0; i < length; ++i)
                l[i] = (l[i] + r[i]) * 0.5f;

        for (int i = 0; i < length; ++i)
        {
            peaks[0] = std::max (peaks[0], std::abs (l[i]));
            peaks[1] = std::max (peaks[1], std::abs (rightChannel != nullptr ? r[i] : l[i]));
        }
    }

    // Asked after rendering, so voices that ended in this block count as gone and the old section
    // can be released.
    if (const auto* previous = selection.getPrevious(); previous != nullptr && ! core.anyVoiceOf (previous))
        selection.previousDone();

    // The meter rises at once and falls by a tenth per block: after 0.5, a silent block leaves
    // 0.45.
    for (int c = 0; c < 2; ++c)
        readings.peaks[(size_t) c].store (std::max (peaks[c], readings.peaks[(size_t) c].load() * 0.9f));

    for (int i = 0; i < builtin::orchestra::OrchestraReadings::numInstruments; ++i)
        readings.instrumentLevels[(size_t) i].store (std::max (activity[i], readings.instrumentLevels[(size_t) i].load() * 0.92f));

    std::uint64_t words[2];
    core.collectLit (words);
    readings.litNotes[0].store (words[0]);
    readings.litNotes[1].store (words[1]);
}
