/*
 * Plays notes through one orchestra plug-in, measures the rendered audio and records each result
 * in a shared pass flag. soundChecks sets the reverb to 0, wraps plug-in and rig in a Player and
 * runs the groups in turn: a group loads a section, renders timed MIDI events and compares level,
 * pitch or started instruments with limits. The groups share the plug-in, so sounding notes and
 * changed parameters carry over from one to the next; the discarded renders and the parameter
 * resets between takes are therefore part of the measurement. Expectations for overlap and round
 * robin are read from the library's manifest, so they follow what it holds.
 */
#include "selftest/checks/OrchestraCheckParts.h"

#include "builtin/instruments/library/PackLibraries.h"
#include "builtin/instruments/orchestra/OrchestraCore.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"

#include <cmath>
#include <set>

namespace FeatureTests::orchestraCheck
{
namespace
{
using Library = builtin::instruments::OrchestraLibrary;

// A frequency of 0 or below gives 1.0e9, which fails a cents limit instead of reaching log2. For
// scale, 448.98 Hz against 440 Hz is about 35 cents.
double cents (double f, double reference)   { return f > 0.0 && reference > 0.0 ? 1200.0 * std::log2 (f / reference) : 1.0e9; }
// Measures the left channel alone, between t0 and t1 in seconds from the start of the take.
float level (const StereoTake& t, double t0, double t1)  { return rmsDb (rate, t.left, t0, t1); }

// Both members are references, so the groups drive the same plug-in and a take begins with
// whatever the previous one left sounding.
struct Player
{
    TolvaOrchestraPlugin& plugin;
    InstrumentRig& rig;

    StereoTake render (double seconds, MidiEvents events = {})  { return renderMidi (rig, seconds, std::move (events)); }
    void set (int index, float value)                            { plugin.setParameter (index, value); }
    std::pair<bool, double> load (int section, int articulation) { return loadOrchestraSection (plugin, rig, section, articulation); }

    /** The instruments (below 4) the plug-in started since the count. */
    std::set<int> startedSince (int count) const
    {
        // At most the last 64 note events are read, so the count has to be taken right before the
        // render in question or older starts drop out. The set merges repeated starts of one
        // instrument and keeps them in index order.
        std::set<int> started;
        for (int n = std::max (count, plugin.getNoteEventCount() - 64); n < plugin.getNoteEventCount(); ++n)
            if (const auto e = plugin.getNoteEvent (n); e.instrument < 4)
                started.insert (e.instrument);
        return started;
    }
};

/** The instruments of the section's first articulation whose ranges in the
    library's manifest hold the note, in the manifest's order. */
std::set<int> holding (const Library::SectionInfo& info, int note)
{
    // Both ends of a range count: 48..91 holds 48 and 91. The set contains positions in the range
    // list, the same numbering the note events are compared against. With no ranges it stays
    // empty, which the B2 check rejects by asking for at least two.
    std::set<int> found;
    if (! info.articulationRanges.empty())
        for (size_t i = 0; i < info.articulationRanges.front().size(); ++i)
            if (const auto& r = info.articulationRanges.front()[i]; r.lo <= note && note <= r.hi)
                found.insert ((int) i);
    return found;
}

juce::String listed (const std::set<int>& s)
{
    juce::StringArray a;
    for (const int i : s)
        a.add (juce::String (i));
    return "{" + a.joinIntoString (",") + "}";
}

void tuning (bool& pass, Player& p)
{
    // The frequencies are equal temperament from A4 = 440 Hz, so a row's hz has to follow its
    // note: 69 is 440, 57 an octave below is 220, 45 is 110.
    struct Row { int section, note; double hz; const char* label; };
    const Row rows[] = {
        { 0, 69, 440.0, "Strings: violins' A4" },   { 0, 45, 110.0, "Strings: cellos' A2" },
        { 1, 72, 523.25, "Brass: trumpet's C5" },   { 1, 57, 220.0, "Brass: horn's A3" },
        { 2, 81, 880.0, "Woodwinds: flute's A5" },  { 2, 69, 440.0, "Woodwinds: oboe's A4" },
        { 4, 69, 440.0, "Harp: A4" },
    };
    for (const auto& row : rows)
    {
        const auto [loaded, seconds] = p.load (row.section, 0);
        const auto take = p.render (1.2, { { 0.0, controller (1, 100) }, { 0.0, noteOn (row.note, 100) } });
        // Releases the note and throws away 2.5 s, so that its release doesn't run into the next
        // row's take.
        p.render (2.5, { { 0.0, noteOff (row.note) } });
        // The search covers 0.8 to 1.25 times the expected pitch, for 440 Hz that is 352 to 550
        // Hz. An octave error lies outside it, and the first 0.4 s are left out to keep the attack
        // from disturbing the reading.
        const double pitch = detectPitch (rate, take.left, 0.4, 1.1, 0.8 * row.hz, 1.25 * row.hz);
        const double ct = cents (pitch, row.hz);
        const float lvl = level (take, 0.2, 1.0);
        // The level limit is needed beside the pitch, since a pitch read from near silence would
        // prove nothing. The finite tests catch NaN or infinite samples on either channel.
        check (pass, juce::String (row.label) + " in tune (within 35 cents), loaded in " + one (seconds) + " s",
               loaded && std::abs (ct) < 35.0 && lvl > -50.0f && allFinite (take.left) && allFinite (take.right),
               one (pitch) + " Hz, " + juce::String (ct) + " ct, " + one (lvl) + " dB");
    }
}

void strings (bool& pass, Player& p, Library& library)
{
    p.load (0, 0);
    // The key is down for 14 s. The early and late windows both lie inside that time, so a
    // recording that ran out without looping would show as a drop; the tail window opens 1.5 s
    // after the release.
    const auto held = p.render (16.0, { { 0.0, controller (1, 100) }, { 0.0, noteOn (64, 100) }, { 14.0, noteOff (64) } });
    const float early = level (held, 1.0, 2.5), late = level (held, 12.0, 13.5), tail = level (held, 15.5, 16.0);
    check (pass, "Strings sustain held 14 s keeps sounding (looped) and stops after release",
           late > -45.0f && std::abs (late - early) < 8.0f && tail < -80.0f && allFinite (held.left),
           one (early) + " / " + one (late) + " / " + one (tail) + " dB");

    // The library's strings overlap rather than meet (each recording covers
    // its instrument's whole range), so the crossfade at a split is measured
    // on an articulation whose cellos end right below the violas begin.
    p.load (0, 0);
    Library::Articulation split;
    split.instruments = { { "Cellos", 36, 47 }, { "Violas", 48, 91 } };
    // Gives the gain of each of the two instruments for a note. One that blendForNote doesn't
    // return stays at 0, which is how "alone" reads as exactly 1 and 0 below.
    const auto gains = [&split] (int note)
    {
        builtin::orchestra::Blend pairs[4];
        std::array<float, 2> g {};
        for (int i = 0, n = builtin::orchestra::blendForNote (split, note, pairs); i < n; ++i)
            if (juce::isPositiveAndBelow (pairs[i].instrument, 2))
                g[(size_t) pairs[i].instrument] = pairs[i].gain;
        return g;
    };
    const auto f2 = gains (42), a2 = gains (45), b2 = gains (47), c3 = gains (48), d3 = gains (51);
    // Equal power means the squared gains add up to 1: a cello gain of 0.8 would go with a viola
    // gain of 0.6, as 0.64 + 0.36 = 1. The fade is also a mirror image about the split between 47
    // and 48, so the cellos' gain on B2 must equal the violas' on C3.
    check (pass, "orchestra blend: F#2 cellos alone; A2 mostly cellos with a little viola; B2 / C3 both (equal power), then violas alone",
           f2[0] == 1.0f && f2[1] == 0.0f && a2[0] > 0.95f && a2[1] > 0.05f && a2[1] < 0.2f && b2[0] > b2[1] && c3[1] > c3[0]
               && std::abs (b2[0] * b2[0] + b2[1] * b2[1] - 1.0f) < 0.0001f && std::abs (b2[0] - c3[1]) < 0.00001f
               && d3[1] == 1.0f && d3[0] == 0.0f,
           juce::String (a2[0], 2) + "/" + juce::String (a2[1], 2) + " " + juce::String (b2[0], 2) + "/" + juce::String (b2[1], 2));

    const auto& info = library.getInfos().front();
    // The expectation comes from the manifest's ranges for the strings' first articulation, the
    // one loaded above, so a library with other ranges still gets the right set.
    const auto expected = holding (info, 47);
    auto count = p.plugin.getNoteEventCount();
    const auto b2Take = p.render (1.5, { { 0.0, controller (1, 100) }, { 0.0, noteOn (47, 100) }, { 1.0, noteOff (47) } });
    const auto started = p.startedSince (count);
    const double ct = cents (detectPitch (rate, b2Take.left, 0.4, 0.95, 98.0, 155.0), 123.47);
    // With fewer than two instruments on the note there would be no overlap to show, hence the
    // size test. The pitch is checked as well because several instruments now sound together.
    check (pass, "...B2 starts every instrument whose range holds it (" + listed (expected) + ", in tune: B2)",
           expected.size() >= 2 && started == expected && std::abs (ct) < 35.0 && allFinite (b2Take.left),
           "started " + listed (started) + ", " + juce::String (ct, 1) + " ct");
    p.render (2.5);

    check (pass, "...Overlap is on by default",
           p.plugin.getParameterValue (P::overlapIndex) >= 0.5f && TolvaOrchestraPlugin::parameterToText (P::overlapIndex, 1.0f) == "On");

    p.set (P::overlapIndex, 0.0f);
    // A fresh count keeps the starts of the overlapped B2 out of this comparison.
    count = p.plugin.getNoteEventCount();
    p.render (1.0, { { 0.0, noteOn (47, 100) }, { 0.6, noteOff (47) } });
    const auto alone = p.startedSince (count);
    // The set is ordered by index, so its first element is the instrument that comes first in the
    // manifest.
    check (pass, "...Overlap off: B2 is one instrument alone (the first whose range holds it)",
           ! expected.empty() && alone == std::set<int> { *expected.begin() }, "started " + listed (alone));
    // Overlap goes back on for the groups that follow, and the render lets the note fade.
    p.set (P::overlapIndex, 1.0f);
    p.render (2.5);

    bool apart = true;
    if (const auto percussion = library.get (3))
        for (const int note : { 60, 57 })
        {
            builtin::orchestra::Blend pairs[4];
            // A result of 1 means a single instrument answers the key. Once a note fails, apart
            // stays false for the rest of the loop.
            apart = apart && ! percussion->articulations.empty()
                    && builtin::orchestra::blendForNote (percussion->articulations.front(), note, pairs) == 1;
        }
    check (pass, "...the percussion's keys don't blend", apart);
}

void dynamics (bool& pass, Player& p)
{
    p.load (1, 0);
    // One held note gets both wheel positions, so velocity is the same in the two windows. The
    // loud window opens a full second after the wheel moves, leaving time for the change to
    // settle.
    const auto wheel = p.render (4.0, { { 0.0, controller (1, 20) }, { 0.0, noteOn (67, 100) }, { 2.0, controller (1, 120) },
                                        { 3.9, noteOff (67) } });
    const float soft = level (wheel, 1.2, 1.9), loud = level (wheel, 3.0, 3.8);
    check (pass, "Brass sustain: mod wheel 20 -> 120 on a held note gets louder (10 to 40 dB)",
           loud - soft > 10.0f && loud - soft < 40.0f, one (soft) + " -> " + one (loud) + " dB");
    p.render (2.0);

    p.set (P::dynamicsByIndex, 1.0f);
    // Wheel and velocity are set against each other: wheel 120 with velocity 30 here, wheel 20
    // with velocity 120 next. If the wheel still ruled, the second take would be the softer one
    // and the difference would turn negative.
    const auto a = p.render (1.5, { { 0.0, controller (1, 120) }, { 0.0, noteOn (67, 30) }, { 1.4, noteOff (67) } });
    p.render (2.0);
    const auto b = p.render (1.5, { { 0.0, controller (1, 20) }, { 0.0, noteOn (67, 120) }, { 1.4, noteOff (67) } });
    p.render (2.0);
    const float byVelocitySoft = level (a, 0.3, 1.2), byVelocityLoud = level (b, 0.3, 1.2);
    check (pass, "...Dynamics by Velocity: velocity 120 louder than 30 whatever the wheel", byVelocityLoud - byVelocitySoft > 10.0f,
           one (byVelocitySoft) + " / " + one (byVelocityLoud) + " dB");
    p.set (P::dynamicsByIndex, 0.0f);

    // The 20 expected here is the last wheel position sent, in the take for velocity 120, so this
    // check depends on the order of the renders above.
    check (pass, "...the window shows the wheel's value",
           p.plugin.getModWheelValue() >= 0.0f && within (p.plugin.getDynamicsValue(), 20.0, 0.5));

    // The knob is moved after the wheel has been in charge, which is what makes the takeover
    // visible. A negative wheel value stands for no wheel in control.
    p.set (P::dynamicsIndex, 90.0f);
    p.plugin.updateSection();
    p.render (0.05);
    check (pass, "...moving the Dynamics knob takes over from the wheel",
           p.plugin.getModWheelValue() < 0.0f && within (p.plugin.getDynamicsValue(), 90.0, 0.5));
}

/** The takes the manifest gives the note in the articulation's first layer
    for its first instrument: the plug-in plays them in turn. */
int takesOf (Library& library, int section, int articulation, int note)
{
    // Only zones of layer 0 and instrument 0 that hold the note are counted, so other layers and
    // instruments don't pass for extra takes. A missing section or an articulation out of range,
    // such as -1 for a name not found, gives 0.
    int takes = 0;
    if (const auto s = library.get (section); s != nullptr && juce::isPositiveAndBelow (articulation, (int) s->articulations.size()))
        for (const auto& z : s->articulations[(size_t) articulation].zones)
            takes += (z.lo <= note && note <= z.hi && z.layer == 0 && z.instrument == 0) ? 1 : 0;
    return takes;
}

void shortNotes (bool& pass, Player& p, Library& library)
{
    // The strings' short articulation (pizzicato) stands where a spiccato is
    // recorded elsewhere: it plays out after an instant note-off, and the next
    // note is another take when the manifest gives the key several, the same
    // take again when it gives one.
    const int pizzicato = library.getInfos().front().articulationNames.indexOf ("Pizzicato");
    p.load (0, pizzicato);
    // Each take starts from silence (a pizzicato rings on for seconds), so a
    // single round robin replays the very same samples.
    const auto take = [&p]
    {
        auto t = p.render (0.6, { { 0.0, noteOn (64, 100) }, { 0.01, noteOff (64) } });
        p.render (6.0);
        return t;
    };
    const auto a = take(), b = take();
    // Holds the largest difference between samples at the same position in the two plays. A
    // repeated take stays near 0, while another recording goes past the 0.01 limit.
    double diff = 0.0;
    for (size_t i = 0; i < std::min (a.left.size(), b.left.size()); ++i)
        diff = std::max (diff, (double) std::abs (a.left[i] - b.left[i]));
    // The window opens 40 ms after the note-off at 0.01 s, so a level here shows that the sound
    // goes on without the key.
    const float lvl = level (a, 0.05, 0.15);
    const int robins = takesOf (library, 0, pizzicato, 64);
    check (pass, "Strings pizzicato: plays out after an instant note-off", pizzicato >= 0 && lvl > -45.0f, one (lvl) + " dB");
    // Two plays of one take being alike would show nothing about the turns.
    if (robins > 1)
        check (pass, "...the next one is another take (round robin)", diff > 0.01,
               "diff " + juce::String (diff, 3) + ", " + juce::String (robins) + " takes");
    else
        SelfTest::skipped ("Strings pizzicato round robin", "the library gives E4 " + juce::String (robins)
                                                                + " take: its source has one sample per note");
    p.render (1.0);
}

void percussion (bool& pass, Player& p)
{
    // The library's percussion is timpani (36..60) and mallets: C4 is the
    // timpani's top key and C#4 lies above it.
    p.load (3, 0);
    // No note-off is sent, so C4 may still be ringing while C#4 is played. For that reason C#4
    // isn't compared with silence but with C4's own tail plus 1 dB: a tail of -30 dB allows
    // anything below -29 dB.
    const auto c4 = p.render (1.0, { { 0.0, noteOn (60, 100) } });
    const auto cs4 = p.render (0.6, { { 0.0, noteOn (61, 100) } });
    const auto a2 = p.render (1.0, { { 0.0, noteOn (45, 100) } });
    const float top = level (c4, 0.0, 0.4), none = level (cs4, 0.0, 0.5), low = level (a2, 0.0, 0.5);
    check (pass, "Percussion timpani: C4 (its top key) sounds, nothing on C#4, A2 sounds",
           top > -45.0f && none < level (c4, 0.6, 1.0) + 1.0f && low > -45.0f, one (top) + " / " + one (none) + " / " + one (low));
    p.render (4.0);

    // The key is up after 0.05 s and the level is taken from 0.5 s on, so what is heard there is
    // the stroke ringing by itself.
    const auto crash = p.render (1.0, { { 0.0, noteOn (45, 100) }, { 0.05, noteOff (45) } });
    check (pass, "...a timpani note still rings on after a short key press (one-shot)", level (crash, 0.5, 1.0) > -60.0f,
           one (level (crash, 0.5, 1.0)));
    p.render (6.0);

    // Switches the articulation within the section already loaded, then waits up to 60 s for its
    // samples before a note is played.
    p.set (P::articulationIndex, 1.0f);
    const bool loaded = p.plugin.waitUntilLoaded (60000);
    p.render (0.02);
    juce::StringArray failed;
    for (const int note : { 55, 63, 69, 84 })
    {
        const auto t = p.render (1.0, { { 0.0, noteOn (note, 100) }, { 0.1, noteOff (note) } });
        const float lvl = level (t, 0.0, 0.5);
        const bool sounds = note >= 60;
        // The limits are written as negated comparisons so that a NaN level counts as a failure on
        // either side. Keys from 60 up must be above -50 dB; 55 must be below -90 dB.
        if (sounds ? ! (lvl > -50.0f) || ! allFinite (t.left) : ! (lvl < -90.0f))
            failed.add (juce::MidiMessage::getMidiNoteName (note, true, true, 4) + " " + one (lvl));
        // The 3 s pause keeps one mallet note from being measured as the next.
        p.render (3.0);
    }
    check (pass, "...the mallets play from C4 up (xylophone, glockenspiel from C5) and nothing below", loaded && failed.isEmpty(),
           failed.joinIntoString (", "));
}

void pedal (bool& pass, Player& p)
{
    // The library's pedal holds what a key holds: the sustained articulations.
    p.load (0, 0);
    // The key goes up at 1 s and the pedal at 3 s. The first window, 2.0 to 2.9 s, therefore hears
    // the pedal alone, and the second starts 1.8 s after the pedal is lifted.
    const auto t = p.render (6.0, { { 0.0, controller (64, 127) }, { 0.0, noteOn (63, 100) }, { 1.0, noteOff (63) },
                                    { 3.0, controller (64, 0) } });
    const float held = level (t, 2.0, 2.9), tail = level (t, 4.8, 6.0);
    check (pass, "...the sustain pedal holds a strings note until it's lifted", held > -60.0f && tail < -90.0f,
           one (held) + " / " + one (tail));
    p.render (1.0);
}

void harp (bool& pass, Player& p)
{
    p.load (4, 0);
    // The light is read between renders, so the length of each render decides the moment that is
    // looked at.
    p.render (0.1, { { 0.0, noteOn (60, 100) } });
    const bool lit1 = p.plugin.isNoteLit (60);
    p.render (0.5, { { 0.0, noteOff (60) } });
    const bool lit2 = p.plugin.isNoteLit (60);
    const auto ring = p.render (0.5);
    // The tap lasts 0.02 s but the light is read at 0.1 s: it must outlive the key by at least
    // 0.08 s, and be out after another 0.3 s.
    p.render (0.1, { { 0.0, noteOn (62, 100) }, { 0.02, noteOff (62) } });
    const bool lit3 = p.plugin.isNoteLit (62);
    p.render (0.3);
    const bool lit4 = p.plugin.isNoteLit (62);
    const float ringLevel = level (ring, 0.0, 0.5);
    check (pass, "harp: a key lights while held, goes dark when let go though the note rings on; a quick tap flashes",
           lit1 && ! lit2 && ringLevel > -60.0f && lit3 && ! lit4, one (ringLevel) + " dB");
    p.render (6.0);
}
} // namespace

// The lines a library of another make-up would have, which this one cannot:
// each is said to be left out, and why, from what the library holds; the
// checks above check what it does hold under labels of their own.
void leftOut (Library& library)
{
    const auto& infos = library.getInfos();
    // The percussion names are read from infos[3] below, which needs four sections.
    if (infos.size() < 4)
        return;

    // The split of cellos and violas: with the two overlapping, no note of the
    // library crossfades between them (the blend is checked on a split of the
    // check's own).
    if (const auto strings = library.get (0); strings != nullptr && ! strings->articulations.empty())
    {
        const Library::Instrument* cellos = nullptr;
        const Library::Instrument* violas = nullptr;
        for (const auto& i : strings->articulations.front().instruments)
        {
            cellos = i.name == "Cellos" ? &i : cellos;
            violas = i.name == "Violas" ? &i : violas;
        }
        // Ranges that meet, such as 36..47 and 48..91, fail this test because 47 is below 48, and
        // nothing is reported. Cellos reaching 48 or higher share a note with those violas and
        // give the line.
        if (cellos != nullptr && violas != nullptr && cellos->hi >= violas->lo)
            SelfTest::skipped ("orchestra blend at the library's own cello / viola split, B2 starting a cello and a viola, Overlap off giving the cellos alone",
                               "its cellos (" + juce::String (cellos->lo) + ".." + juce::String (cellos->hi) + ") and violas ("
                                   + juce::String (violas->lo) + ".." + juce::String (violas->hi) + ") overlap instead of meeting");
    }

    if (! infos[0].articulationNames.contains ("Spiccato"))
        SelfTest::skipped ("Strings spiccato", "the library records no spiccato (" + infos[0].articulationNames.joinIntoString (", ")
                                                   + "): its pizzicato is checked instead");

    const auto& percussion = infos[3].articulationNames;
    if (! percussion.contains ("Kit"))
        SelfTest::skipped ("Percussion kit: bass drum on C4, the snare / triangle / tambourine rolls, the pedal holding a roll, a crash",
                           "the library's percussion is " + percussion.joinIntoString (" and ") + ", with no kit");
    if (! percussion.contains ("Timpani roll") && ! percussion.contains ("Roll"))
        SelfTest::skipped ("a timpani roll held 8 s", "the library's percussion records no roll (" + percussion.joinIntoString (", ") + ")");
}

void soundChecks (bool& pass, TolvaOrchestraPlugin& plugin, InstrumentRig& rig)
{
    const auto shared = Library::getShared();
    auto& library = *shared;
    Player p { plugin, rig };
    // With the reverb at 0 a tail is the instrument's own, which the release limits of -80 and -90
    // dB rely on.
    p.set (P::reverbIndex, 0.0f);
    tuning (pass, p);
    strings (pass, p, library);
    dynamics (pass, p);
    shortNotes (pass, p, library);
    percussion (pass, p);
    pedal (pass, p);
    harp (pass, p);
    leftOut (library);

    p.set (P::sectionIndex, 4.0f);
    p.set (P::articulationIndex, 0.0f);
    plugin.waitUntilLoaded (60000);
    p.render (0.02);
    p.render (0.5);
    // The count of sections held is read after the load, the renders and this update, not straight
    // after the parameter change.
    plugin.updateSection();
    check (pass, "switching section: one section in memory", plugin.getNumSectionsHeld() == 1, juce::String (plugin.getNumSectionsHeld()));
}
} // namespace FeatureTests::orchestraCheck
