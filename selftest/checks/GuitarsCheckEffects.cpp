// The guitars check, third phase: the effect chain — the amp at each channel
// and gain, the other pedals, the delay on the Edit's tempo, the amp and chorus
// on the Acoustic and the Ukulele, the reverb, nothing blowing up — how states
// of older projects load their effects, and, when TOLVA_GUITARS_DEMO names a
// file, a demo of the three guitars written into it.

#include "selftest/checks/GuitarsCheckParts.h"
#include "selftest/SelfTestConsole.h"

#include "engine/model/Edit.h"
#include "platform/SafeFileWriter.h"
#include "session/Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace FeatureTests::GuitarsCheck
{
using namespace builtin::guitars;

namespace
{
// The level of the first second of a take (both channels).
double firstSecondDb (const StereoTake& take)
{
    return level (take, 0.0, 1.0);
}

// Checks both sides of the take; several callers test only the left one with allFiniteAndBounded.
bool sane (const StereoTake& take)
{
    return allFiniteAndBounded (take.left) && allFiniteAndBounded (take.right);
}

// Adds up the absolute differences over the length both takes have in common, without dividing by
// it, so the result grows with the take. A steady difference of 0.0001 over 48000 samples gives
// 4.8. Use it to see whether two takes differ at all, not by how much.
double sumOfDifferences (const Samples& a, const Samples& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        sum += std::abs ((double) a[i] - b[i]);
    return sum;
}

// The biggest gap at any one sample, which does not depend on the length; 0 when either side is
// empty.
float largestDifference (const Samples& a, const Samples& b)
{
    float most = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        most = std::max (most, std::abs (a[i] - b[i]));
    return most;
}

// Measures everything against one dry take, so all effects must be off on entry, as guitars()
// switches them. First the amp is tried on all nine pairs of type and gain, then its clipping,
// then every other pedal by itself. allSane is set here, not only narrowed, so this has to run
// before the other users of it.
void ampAndPedals (Run& run, bool& allSane)
{
    const auto ref = playGuitarE3 (run.guitars, run.rig);
    const auto refLevel = level (ref, 0.0, 1.0);
    allSane = allFiniteAndBounded (ref.left);

    run.set (ampOnRow, 1.0f);
    run.set (cabOnRow, 1.0f);
    juce::String levels;
    bool near = true;
    for (int type = 0; type < 3; ++type)
    {
        for (int gain : { 0, 50, 100 })
        {
            run.set (ampTypeRow, (float) type);
            run.set (ampGainRow, (float) gain);
            const auto take = playGuitarE3 (run.guitars, run.rig);
            const auto d = firstSecondDb (take) - refLevel;
            // One setting that is 6 dB or more louder or quieter fails the whole check; the
            // printed list shows which.
            near = near && std::abs (d) < 6.0;
            allSane = allSane && sane (take);
            levels << TolvaGuitarsPlugin::choiceNames (ampTypeRow)[type] << " " << gain << ": " << juce::String (d, 1) << "  ";
        }
    }
    SelfTest::printLine ("  amp levels against the guitar alone: " + levels);
    run.ok ("FX: the amp (Clean / Crunch / Lead at gain 0, 50, 100) about as loud as the guitar alone (within 6 dB)", near);

    // Clipping lowers the ratio of peak to average level. If the dry guitar's crest is 10, the
    // Lead has to come in under 6. The cabinet is off so that its filtering does not change the
    // shape of the clipped wave.
    run.set (ampTypeRow, 2.0f);
    run.set (cabOnRow, 0.0f);
    run.set (ampGainRow, 100.0f);
    const auto hot = playGuitarE3 (run.guitars, run.rig);
    const auto crestHot = crestFactor (Run::rate, hot.left), crestDry = crestFactor (Run::rate, ref.left);
    run.ok ("...Lead at full gain is squashed flat (crest " + juce::String (crestHot, 2) + " vs " + juce::String (crestDry, 2)
                + " for the guitar alone)",
            crestHot < 0.6 * crestDry);
    // The cabinet goes back on and the amp off, so each pedal below is heard alone.
    run.set (cabOnRow, 1.0f);
    run.set (ampOnRow, 0.0f);

    for (const auto& stage : TolvaGuitarsPlugin::effectStages())
    {
        // Already covered above.
        if (stage.onParam == ampOnRow)
            continue;
        run.set (stage.onParam, 1.0f);
        // The EQ gets its low band raised for the take, so there is a change to measure, and set
        // back to 0 afterwards.
        if (stage.onParam == eqOnRow)
            run.set (eqLowRow, 9.0f);
        const auto take = playGuitarE3 (run.guitars, run.rig);
        if (stage.onParam == eqOnRow)
            run.set (eqLowRow, 0.0f);
        run.set (stage.onParam, 0.0f);
        allSane = allSane && allFiniteAndBounded (take.left);
        run.ok ("...the " + stage.name + " pedal changes the sound and stays finite",
                sumOfDifferences (take.left, ref.left) > 1.0 && sane (take));
    }
}

// Plays one short knock through the delay and looks for the loudest sample where the repeat should
// be. Feedback is 0, so there is a single repeat to find. Only the delay's switch is put back; its
// mix, feedback and time keep the values set here.
void tempoDelay (Run& run)
{
    run.set (delayOnRow, 1.0f);
    run.set (delayMixRow, 60.0f);
    run.set (delayFeedbackRow, 0.0f);
    run.set (delayTimeRow, 5.0f);
    // Lets the new settings take effect before the knock is played.
    run.render (0.3);
    const auto knock = run.render (1.0, events ({ { 0.0, noteOn (37, 127) } }));
    run.set (delayOnRow, 0.0f);

    // The search covers samples 12000 to 28800, which is 0.25 to 0.6 s at 48 kHz. It starts late
    // enough to leave out the knock itself, which is louder than its repeat. A dotted eighth falls
    // inside this window for tempos between 75 and 180 bpm.
    size_t repeat = 12000;
    for (size_t i = 12000; i < std::min<size_t> (28800, knock.left.size()); ++i)
        if (std::abs (knock.left[i]) > std::abs (knock.left[repeat]))
            repeat = i;
    const auto got = (double) repeat / Run::rate;
    const auto bpm = run.project.getEdit().getTempoSequence().getBpmAtTime (0.0);
    // A dotted eighth is three quarters of a beat, and a beat lasts 60 / bpm seconds, hence 45 /
    // bpm. At 120 bpm that is 0.375 s, or sample 18000 at 48 kHz.
    const auto want = 45.0 / bpm;
    run.ok ("...the delay repeats a knock a dotted 1/8 later (" + juce::String (got, 3) + " s, want " + juce::String (want, 3) + " s at "
                + juce::String (bpm, 0) + " bpm)",
            std::abs (got - want) < 0.02);
    run.flush();
}

// The Ukulele, then the Acoustic, through the Clean amp and then the Lead with
// the chorus; the Acoustic's dry take is what its reverb is measured against.
StereoTake otherGuitarsThroughEffects (Run& run, bool& allSane)
{
    StereoTake acousticDry;
    // The Acoustic comes last so that it is still selected when effects() goes on to test its
    // reverb.
    for (int g : { 2, 0 })
    {
        // The reverb is switched off after the guitar is selected, so that the dry take really is
        // dry.
        run.select (g);
        run.set (reverbOnRow, 0.0f);
        const auto dry = playGuitarE4 (run.guitars, run.rig);
        run.set (ampOnRow, 1.0f);
        run.set (ampTypeRow, 0.0f);
        run.set (ampGainRow, 35.0f);
        const auto clean = playGuitarE4 (run.guitars, run.rig);
        run.set (ampTypeRow, 2.0f);
        run.set (chorusOnRow, 1.0f);
        const auto lead = playGuitarE4 (run.guitars, run.rig);
        run.set (ampOnRow, 0.0f);
        run.set (chorusOnRow, 0.0f);

        // Two different questions: the Lead with chorus must change the wave by more than 0.01
        // somewhere, and the Clean amp must stay within 6 dB of the dry level.
        const auto m = largestDifference (lead.left, dry.left);
        const auto d = firstSecondDb (clean) - firstSecondDb (dry);
        run.ok ("...the " + run.guitars.currentGuitarInfo().name + " plays through the amp and the chorus too (the Clean amp: "
                    + juce::String (d, 1) + " dB against it alone)",
                m > 0.01f && std::abs (d) < 6.0 && allFiniteAndBounded (lead.left), juce::String (m));
        allSane = allSane && allFiniteAndBounded (lead.left);
        if (g == 0)
            acousticDry = dry;
    }
    return acousticDry;
}

// Loads plug-ins from saved states and looks at their effect switches. The last argument of
// addGuitarsPlugin tells an older state (false) from one saved since (true), the middle one picks
// the guitar.
void olderStates (Run& run)
{
    auto& edit = run.project.getEdit();
    // Gives false for a missing plug-in too, so it cannot prove by itself that a switch is off.
    // The first check therefore tests the plug-in for null as well.
    const auto switches = [] (const engine::Plugin::Ptr& p, int row)
    {
        auto* g = dynamic_cast<TolvaGuitarsPlugin*> (p.get());
        return g != nullptr && g->isSwitchOn (row);
    };
    const auto o1 = addGuitarsPlugin (edit, 0, false);
    const auto o2 = addGuitarsPlugin (edit, 1, false);
    const auto o3 = addGuitarsPlugin (edit, 0, true);
    run.ok ("FX: an Acoustic from an older project loads with its amp and chorus off (as it sounded), the reverb as saved",
            dynamic_cast<TolvaGuitarsPlugin*> (o1.get()) != nullptr && ! switches (o1, ampOnRow) && ! switches (o1, chorusOnRow)
                && switches (o1, reverbOnRow));
    run.ok ("...an older Electric keeps them; an Acoustic saved since keeps them",
            switches (o2, ampOnRow) && switches (o2, chorusOnRow) && switches (o3, ampOnRow) && switches (o3, chorusOnRow));

    // Made without any saved state, so this sees the plug-in's own starting values.
    const auto fresh = edit.getPluginCache().createNewPlugin (TolvaGuitarsPlugin::xmlTypeName, {});
    auto* n = dynamic_cast<TolvaGuitarsPlugin*> (fresh.get());
    run.ok ("...a new one (the Acoustic) starts with the amp off",
            n != nullptr && n->getGuitarIndex() == 0 && ! n->isSwitchOn (ampOnRow) && n->isSwitchOn (reverbOnRow));
}

//==============================================================================
// The demo
struct Note { double on, off; int key, velocity; };

// Turns notes with a start and an end into a list of MIDI events in time order, renders it for the
// given number of seconds and adds the result to the demo, passing on the wanted silence. The
// seconds should reach past the last note's end, or its tail is cut.
void appendPassage (Run& run, StereoTake& demo, std::vector<Note> notes, double seconds, double silence = 0.6)
{
    MidiEvents list;
    for (const auto& n : notes)
    {
        list.push_back ({ n.on, noteOn (n.key, n.velocity) });
        list.push_back ({ n.off, noteOff (n.key) });
    }
    // Notes overlap, so their ends have to be sorted in among later starts. The sort is stable:
    // events at the same time keep the order they were added in, and chords keep the order of
    // their keys.
    std::stable_sort (list.begin(), list.end(), [] (const TimedMidi& a, const TimedMidi& b) { return a.time < b.time; });
    appendGuitarTake (demo, run.rig, run.render (seconds, std::move (list)), silence);
}

void addChord (std::vector<Note>& notes, std::initializer_list<int> keys, double on, double off, int velocity)
{
    for (int k : keys)
        notes.push_back ({ on, off, k, velocity });
}

// Eight bars of 2 s, eight strokes to the bar, going twice through G, C, D and E minor and ending
// on a long G.
void acousticStrums (Run& run, StereoTake& demo)
{
    run.select (0);
    run.set (reverbOnRow, 1.0f);
    run.set (reverbMixRow, 22.0f);
    run.set (modeRow, (float) strumMode);
    run.set (strumDirRow, (float) strumAlternate);
    run.set (strumSpeedRow, 11.0f);

    const std::vector<std::vector<int>> chords { { 43, 47, 50, 55, 59, 67 }, { 48, 52, 55, 60, 64 }, { 50, 57, 62, 66 },
                                                 { 40, 47, 52, 55, 59, 64 } };
    std::vector<Note> notes;
    for (int bar = 0; bar < 8; ++bar)
    {
        const auto& chord = chords[(size_t) (bar % 4)];
        for (int e = 0; e < 8; ++e)
        {
            // Start of the stroke: bar 3, stroke 2 gives 6 + 0.5 + 0.01 = 6.51 s. Strokes 2 and 6
            // play key 36 in place of the chord. Of the others, the even ones are louder (104
            // against 80), which gives the strum its beat.
            const auto at = 2.0 * bar + 0.25 * e + 0.01;
            if (e == 2 || e == 6)
                notes.push_back ({ at, at + 0.1, 36, 96 });
            else
                for (int k : chord)
                    notes.push_back ({ at, at + 0.22, k, e % 2 == 0 ? 104 : 80 });
        }
    }
    // The eight bars end at 16 s, and the passage runs on to 19.2 s so the last chord can ring
    // out.
    for (int k : chords[0])
        notes.push_back ({ 16.01, 18.5, k, 110 });
    appendPassage (run, demo, notes, 19.2);
}

// A phrase of 4 s played twice, each single key sounding as a power chord, with a different last
// note the second time (50 in place of 47). Amp, cabinet and reverb are left on for the melody
// that follows.
void electricRiff (Run& run, StereoTake& demo)
{
    run.select (1);
    run.set (modeRow, (float) powerChordMode);
    run.set (ampOnRow, 1.0f);
    run.set (ampTypeRow, 1.0f);
    run.set (ampGainRow, 70.0f);
    run.set (cabOnRow, 1.0f);
    run.set (reverbOnRow, 1.0f);
    run.set (reverbMixRow, 14.0f);
    run.set (muteDepthRow, 75.0f);

    std::vector<Note> notes;
    // Key 25 switches to palm mute and must arrive before the note it is meant for, so it goes 5
    // ms ahead. The 0.01 s that callers add keeps the first switch from falling before time 0: it
    // lands at 0.005 s.
    const auto palmEighth = [&] (double at)
    {
        notes.push_back ({ at - 0.005, at - 0.005 + 0.01, 25, 100 });
        notes.push_back ({ at, at + 0.225, 40, 112 });
    };
    for (int h = 0; h < 2; ++h)
    {
        const double s = 4.0 * h;
        for (int i = 0; i < 6; ++i)
            palmEighth (s + 0.25 * i + 0.01);
        // Key 24 comes just ahead of the notes that are not palm muted; without it they would keep
        // the muting of the eighths before them.
        notes.push_back ({ s + 1.5, s + 1.51, 24, 100 });
        notes.push_back ({ s + 1.51, s + 1.75, 43, 120 });
        notes.push_back ({ s + 1.76, s + 2.5, 45, 120 });
        for (int i = 10; i <= 13; ++i)
            palmEighth (s + 0.25 * i + 0.01);
        notes.push_back ({ s + 3.5, s + 3.51, 24, 100 });
        notes.push_back ({ s + 3.51, s + 3.98, h == 0 ? 47 : 50, 122 });
    }
    // No switch is needed here, as key 24 was the last one pressed, at 7.5 s.
    notes.push_back ({ 8.01, 10.0, 40, 124 });
    appendPassage (run, demo, notes, 10.6);
}

// Carries on with the Electric, its cabinet and the amp switch as electricRiff left them, so it
// has to come after it. The articulation is set back to sustain in its own right, apart from the
// mode.
void electricMelody (Run& run, StereoTake& demo)
{
    run.set (modeRow, (float) notesMode);
    run.guitars.setArticulation (sustainArticulation);
    run.set (legatoRow, (float) legatoAuto);
    run.set (slideTimeRow, 90.0f);
    run.set (ampTypeRow, 0.0f);
    run.set (ampGainRow, 40.0f);
    run.set (compOnRow, 1.0f);
    run.set (chorusOnRow, 1.0f);
    run.set (delayOnRow, 1.0f);
    run.set (delayTimeRow, 5.0f);
    run.set (delayFeedbackRow, 38.0f);
    run.set (delayMixRow, 28.0f);
    run.set (reverbMixRow, 22.0f);

    struct Beat { double start; int key; double length; };
    // Starts and lengths are in beats of 0.5 s. Many notes last a little longer than the gap to
    // the next: the first ends at 0.285 s and the second starts at 0.26 s. That overlap is what
    // gives the automatic legato something to join.
    const Beat tune[] { { 0, 64, 0.55 }, { 0.5, 67, 0.55 }, { 1, 69, 0.3 }, { 1.25, 71, 0.85 }, { 2, 69, 0.5 }, { 2.5, 67, 0.55 },
                        { 3, 64, 0.95 }, { 4, 62, 0.55 }, { 4.5, 64, 0.55 }, { 5, 67, 0.3 }, { 5.25, 69, 0.3 }, { 5.5, 74, 1.6 },
                        { 7, 76, 0.55 }, { 7.5, 74, 0.55 }, { 8, 71, 0.55 }, { 8.5, 69, 0.3 }, { 8.75, 67, 0.3 }, { 9, 64, 3 } };
    std::vector<Note> notes;
    for (const auto& b : tune)
        notes.push_back ({ b.start * 0.5 + 0.01, (b.start + b.length) * 0.5 + 0.01, b.key, 100 });
    // The last note ends at 6.01 s, which leaves about 2.5 s for the delay and reverb to fade.
    appendPassage (run, demo, notes, 8.5);
}

// First clears away what the melody left on: the pedals, the amp and the legato. The pattern is
// that of the acoustic strums at a quicker pace, with eighths of 0.22 s.
void ukuleleStrums (Run& run, StereoTake& demo)
{
    for (int row : { compOnRow, chorusOnRow, delayOnRow, ampOnRow })
        run.set (row, 0.0f);
    run.select (2);
    run.set (legatoRow, (float) legatoOff);
    run.set (reverbOnRow, 1.0f);
    run.set (reverbMixRow, 18.0f);
    run.set (modeRow, (float) strumMode);
    run.set (strumDirRow, (float) strumAlternate);
    run.set (strumSpeedRow, 9.0f);

    const std::vector<std::vector<int>> chords { { 60, 64, 67, 72 }, { 62, 67, 71, 74 }, { 60, 64, 69, 72 }, { 60, 65, 69, 72 } };
    std::vector<Note> notes;
    for (int bar = 0; bar < 8; ++bar)
    {
        for (int e = 0; e < 8; ++e)
        {
            const auto at = 1.76 * bar + 0.22 * e + 0.01;
            if (e == 2 || e == 6)
                notes.push_back ({ at, at + 0.08, 36, 90 });
            else
                for (int k : chords[(size_t) (bar % 4)])
                    notes.push_back ({ at, at + 0.19, k, e % 2 == 0 ? 100 : 76 });
        }
    }
    // Eight bars of 1.76 s make 14.08 s, so this closing chord follows on the next beat. No
    // silence is asked for after it, as it ends the demo.
    addChord (notes, { 60, 64, 67, 72 }, 14.09, 16.28, 104);
    appendPassage (run, demo, notes, 16.88, 0.0);
}

// Scaled to a peak of 0.89 and written as 24-bit WAV through a temporary
// sibling, so an old demo is only ever replaced by a whole new one.
void writeDemo (StereoTake demo, const juce::File& file)
{
    float peak = 0.0f;
    // One peak for both sides, so scaling keeps the balance between left and right. A peak of 0.5
    // makes the factor 1.78.
    for (const auto* side : { &demo.left, &demo.right })
        for (auto v : *side)
            peak = std::max (peak, std::abs (v));
    // A silent recording is left as it is, since its peak of 0 cannot be divided by.
    if (peak > 0.0f)
        for (auto* side : { &demo.left, &demo.right })
            for (auto& v : *side)
                v *= 0.89f / peak;

    file.deleteFile();
    const auto temporary = platform::SafeFileWriter::temporaryFor (file);
    temporary.deleteFile();
    bool written = false;
    if (auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384); stream->openedOk())
    {
        juce::WavAudioFormat wav;
        if (std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0)); writer != nullptr)
        {
            // Once created, the writer owns the stream, so the pointer gives it up here to avoid
            // deleting it twice. If no writer was made, the pointer still owns the stream and
            // closes it.
            stream.release();
            const float* channels[] { demo.left.data(), demo.right.data() };
            // The length comes from the left side, so the right one must be at least as long. The
            // writer finishes the file when it goes out of scope, which is before the replacement
            // below.
            written = writer->writeFromFloatArrays (channels, 2, (int) demo.left.size());
        }
    }
    if (written)
        platform::SafeFileWriter::replace (temporary, file);
    else
        temporary.deleteFile();
    SelfTest::printLine ("DEMO " + file.getFullPathName() + " peak " + juce::String (peak));
}

// The order matters: the passages hand settings on to each other. Mode, legato and guitar are set
// back afterwards, because the editor phase uses the same plug-in.
void demo (Run& run, const juce::File& file)
{
    StereoTake recording;
    acousticStrums (run, recording);
    electricRiff (run, recording);
    electricMelody (run, recording);
    ukuleleStrums (run, recording);
    run.set (modeRow, (float) notesMode);
    run.set (legatoRow, (float) legatoOff);
    writeDemo (std::move (recording), file);
    run.select (0);
}
} // namespace

void effects (Run& run)
{
    bool allSane = true;
    ampAndPedals (run, allSane);
    tempoDelay (run);

    const auto acousticDry = otherGuitarsThroughEffects (run, allSane);
    // The Acoustic is still selected from the call above, with its amp and chorus off again, so
    // only the reverb is added.
    run.set (reverbOnRow, 1.0f);
    const auto wet = playGuitarE3 (run.guitars, run.rig);
    // Listens from 1.1 to 1.5, after the note, where the reverb has to lift the level by more than
    // 6 dB.
    run.ok ("...and the Acoustic's reverb works (a tail after the note)", level (wet, 1.1, 1.5) > level (acousticDry, 1.1, 1.5) + 6.0);
    run.ok ("FX: everything stayed finite", allSane && allFiniteAndBounded (wet.left));

    olderStates (run);

    // The demo comes last, after every check of this phase, so the many settings it changes cannot
    // affect their results.
    if (const auto path = juce::SystemStats::getEnvironmentVariable ("TOLVA_GUITARS_DEMO", {}); path.isNotEmpty())
        demo (run, juce::File::getCurrentWorkingDirectory().getChildFile (path));
}
} // namespace FeatureTests::GuitarsCheck
