// The guitars check, second phase: how the Electric is played as a six-string
// guitar — which string a note takes, chords, strums and their direction, power
// chords, hammer-ons and slides, palm mute and the mod wheel, key switches and
// the articulation parameter, release noise, the sustain pedal and the chuck.

#include "selftest/checks/GuitarsCheckParts.h"

#include <cmath>

namespace FeatureTests::GuitarsCheck
{
using namespace builtin::guitars;

namespace
{
// An open G shape listed low to high: in standard tuning it lies on frets 3, 2, 0, 0, 0 and 3, one
// note per string. A full strum of it must therefore log six picks, the number strumming() tests
// for.
constexpr int gChord[] { 43, 47, 50, 55, 59, 67 };

// All six notes carry the same time, so the spacing and order of the logged picks come from the
// plug-in and not from the events.
MidiEvents gChordOn()
{
    MidiEvents on;
    for (int n : gChord)
        on.push_back ({ 0.01, noteOn (n, 100) });
    return on;
}

// The offs sit at 0.0 s, so they fall inside even the 0.05 s renders used between two strums.
MidiEvents gChordOff()
{
    MidiEvents off;
    for (int n : gChord)
        off.push_back ({ 0.0, noteOff (n) });
    return off;
}

// Time from entry i - 1 to entry i, so i must be at least 1 and below e.size(). Log times are in
// samples: 576 apart gives 576 / 48000 * 1000 = 12 ms.
double gapMs (const Notes& e, size_t i)
{
    return (double) (e[i].time - e[i - 1].time) / Run::rate * 1000.0;
}

// Selects guitar 1, which the later groups in playing() rely on, since none of them selects one.
// Each log test takes the count before its render, so that notesSince() returns just what was
// played after it.
void stringsAndChords (Run& run)
{
    run.select (1);

    auto n = run.logCount();
    run.render (0.3, events ({ { 0.01, noteOn (40, 100) } }));
    auto e = run.notesSince (n);
    run.ok ("strings: the low E (40) on string 1, open", e.size() == 1 && e[0].note == 40 && e[0].string == 0);
    run.flush();

    n = run.logCount();
    MidiEvents chord;
    for (int k : { 48, 52, 55, 60, 64 })
        chord.push_back ({ 0.01, noteOn (k, 100) });
    run.render (0.4, chord);
    e = run.notesSince (n);
    run.ok ("...a C chord held together: five strings, low notes on low strings (" + noteText (e, 1) + ")",
            e.size() == 5 && stringsRise (e));
    MidiEvents offs;
    for (int k : { 48, 52, 55, 60, 64 })
        offs.push_back ({ 0.0, noteOff (k) });
    run.render (0.2, offs);
    run.flush();

    // In standard tuning E2 and F2 both fit only the lowest string, so the F has to take it from
    // the E still held. Both takes are measured from 0.8 s, after the F's start at 0.6 s: with the
    // lone E at -30 dB, the other take must be under -33 dB. An E still ringing beneath the soft F
    // would not fall that far.
    const auto stopped = run.render (1.2, events ({ { 0.01, noteOn (40, 110) }, { 0.6, noteOn (41, 30) } }));
    run.flush();
    const auto alone = run.render (1.2, events ({ { 0.01, noteOn (40, 110) } }));
    run.flush();
    const auto a = level (stopped, 0.8, 1.15), b = level (alone, 0.8, 1.15);
    run.ok ("...a new note on a string stops the one ringing there (soft F after a loud E: quieter than the E alone)", a < b - 3.0,
            juce::String (a, 1) + " / " + juce::String (b, 1) + " dB");
}

// Strum mode is still on when this returns; powerChords() sets its own mode first. The short
// render after the settings lets the plug-in run with them before a chord arrives.
void strumming (Run& run)
{
    run.set (modeRow, (float) strumMode);
    run.set (strumSpeedRow, 12.0f);
    run.set (strumDirRow, (float) strumAlternate);
    run.render (0.05);

    auto n = run.logCount();
    run.render (0.5, gChordOn());
    auto e = run.notesSince (n);
    run.ok ("strum: a G chord pressed together is strummed down, low string first", e.size() == 6 && stringsRise (e));
    // Starting from the size test keeps a strum with a missing string from passing. With the speed
    // set to 12 ms, each of the five gaps may lie between 9 and 17 ms.
    bool even = e.size() == 6;
    for (size_t i = 1; i < e.size(); ++i)
        even = even && gapMs (e, i) > 9.0 && gapMs (e, i) < 17.0;
    run.ok ("...about 12 ms between the strings", even, e.size() >= 2 ? juce::String (gapMs (e, 1), 1) + " ms first gap" : juce::String());

    // The count is taken before the offs, so release entries can be in this range too; only plain
    // picks are compared. The result depends on the strum before it: that one went down, so the
    // strings must now run 5, 4, 3, 2, 1, 0.
    n = run.logCount();
    run.render (0.05, gChordOff());
    run.render (0.4, gChordOn());
    e = run.notesSince (n);
    auto picked = ofKind (e, GuitarCore::plain);
    bool falling = picked.size() == 6;
    for (size_t i = 1; i < picked.size(); ++i)
        falling = falling && picked[i].string < picked[i - 1].string;
    run.ok ("...the next strum (Alternate) goes up, high string first", e.size() > 5 && falling);
    run.render (0.05, gChordOff());
    run.flush();

    // One log range covers both strums: picks 0 to 5 are the first, 6 to 11 the second. Each half
    // is tested by itself, because the step from string 5 back to string 0 would break a single
    // rising run.
    run.set (strumDirRow, (float) strumDown);
    n = run.logCount();
    run.render (0.4, gChordOn());
    run.render (0.05, gChordOff());
    run.render (0.4, gChordOn());
    picked = ofKind (run.notesSince (n), GuitarCore::plain);
    run.ok ("...Down: every strum goes down", picked.size() == 12 && stringsRise (picked, 0, 6) && stringsRise (picked, 6, 6));
    run.render (0.05, gChordOff());
    run.flush();
}

// The chord is the key plus 7 and 12 semitones: 40 gives 40, 47, 52. Notes mode is put back at the
// end, since the groups that follow play single notes.
void powerChords (Run& run)
{
    run.set (modeRow, (float) powerChordMode);
    run.render (0.05);
    auto n = run.logCount();
    run.render (0.4, events ({ { 0.01, noteOn (40, 100) } }));
    auto e = run.notesSince (n);
    run.ok ("power chords: one key (E2) plays E2, B2, E3 on strings 1, 2, 3 (" + noteText (e, 1) + ")",
            e.size() == 3 && e[0].note == 40 && e[1].note == 47 && e[2].note == 52 && e[0].string == 0 && e[1].string == 1
                && e[2].string == 2);

    n = run.logCount();
    run.render (0.4, events ({ { 0.0, noteOff (40) }, { 0.1, noteOn (45, 100) } }));
    // A2 is the open second string or the fifth fret of the first, so either placement passes as
    // long as the three notes sit on neighbouring strings.
    const auto text = noteText (ofKind (run.notesSince (n), GuitarCore::plain), 1);
    run.ok ("...A2: A2, E3, A3 (" + text + ")", text == "45@2 52@3 57@4" || text == "45@1 52@2 57@3");
    run.render (0.05, events ({ { 0.0, noteOff (45) } }));
    run.flush();
    run.set (modeRow, (float) notesMode);
}

void legato (Run& run)
{
    run.set (legatoRow, (float) legatoAuto);
    run.set (slideTimeRow, 100.0f);
    run.render (0.05);

    auto n = run.logCount();
    // Each new note starts 20 ms before the old one is let go, so the two overlap. Two semitones
    // up (52 to 54) is expected as a hammer-on, five (54 to 59) as a slide.
    const auto q = run.render (1.2, events ({ { 0.01, noteOn (52, 100) }, { 0.3, noteOn (54, 100) }, { 0.32, noteOff (52) },
                                              { 0.6, noteOn (59, 100) }, { 0.62, noteOff (54) } }));
    auto e = run.notesSince (n);
    run.ok ("legato (Auto): held E3 then F#3 = a hammer-on on the same string, then B3 = a slide",
            e.size() >= 3 && e[0].kind == GuitarCore::plain && e[1].kind == GuitarCore::hammerOn && e[2].kind == GuitarCore::slide
                && e[1].string == e[0].string && e[2].string == e[0].string,
            kindsText (e));
    // The first window lies between the hammer-on at 0.3 s and the slide at 0.6 s; the second
    // opens at 0.85 s, well past the slide's 100 ms. A detected value below 1 Hz is raised to 1,
    // which keeps the logarithm finite and lands about 9000 cents off, so the test fails.
    const auto f1 = detectPitchFirstPeak (Run::rate, q.left, 0.4, 0.58), f2 = detectPitchFirstPeak (Run::rate, q.left, 0.85, 1.15);
    run.ok ("...the hammer-on sounds F#3 (" + juce::String (f1, 1) + " Hz), the slide arrives at B3 (" + juce::String (f2, 1) + " Hz)",
            std::abs (1200.0 * std::log2 (std::max (f1, 1.0) / 185.0)) < 35.0
                && std::abs (1200.0 * std::log2 (std::max (f2, 1.0) / 246.94)) < 35.0);
    run.render (0.05, events ({ { 0.0, noteOff (59) } }));
    run.flush();

    n = run.logCount();
    run.render (1.0, events ({ { 0.01, noteOn (52, 100) }, { 0.3, noteOff (52) }, { 0.3, noteOn (54, 100) }, { 0.6, noteOff (54) },
                               { 0.6, noteOn (59, 100) }, { 0.9, noteOff (59) } }));
    e = run.notesSince (n);
    auto d = notOfKind (e, GuitarCore::releaseNoise);
    run.ok ("...notes that touch (off and on at once): hammer-on, then slide, same string",
            d.size() == 3 && d[0].kind == GuitarCore::plain && d[1].kind == GuitarCore::hammerOn && d[2].kind == GuitarCore::slide
                && d[1].string == d[0].string && d[2].string == d[0].string,
            kindsText (e));
    // Read from the 1 s render, so the noise has to be logged within 0.1 s of the last off at 0.9
    // s; the render below adds nothing to e.
    const bool stopsWithNoise = ! e.empty() && e.back().kind == GuitarCore::releaseNoise;
    run.render (0.3);
    run.ok ("...the last one, let go with nothing after it, stops (release noise)", stopsWithNoise);
    run.flush();

    n = run.logCount();
    run.render (1.0, events ({ { 0.01, noteOn (52, 100) }, { 0.3, noteOff (52) }, { 0.45, noteOn (54, 100) }, { 0.8, noteOff (54) } }));
    d = notOfKind (run.notesSince (n), GuitarCore::releaseNoise);
    run.ok ("...a gap (150 ms) between them: picked again", d.size() == 2 && d[1].kind == GuitarCore::plain);
    run.flush();

    // The same overlap that gave a hammer-on above. Legato stays Off for muting() and
    // releaseAndPedal().
    run.set (legatoRow, (float) legatoOff);
    n = run.logCount();
    run.render (0.8, events ({ { 0.01, noteOn (52, 100) }, { 0.3, noteOn (54, 100) }, { 0.32, noteOff (52) } }));
    e = run.notesSince (n);
    bool picked = ! e.empty();
    for (const auto& entry : e)
        picked = picked && (entry.kind == GuitarCore::plain || entry.kind == GuitarCore::releaseNoise);
    run.ok ("...Off: every note picked", picked);
    run.render (0.05, events ({ { 0.0, noteOff (54) } }));
    run.flush();
}

// Press and release fit inside one 0.05 s render, so the articulation can be read as soon as this
// returns.
void keySwitch (Run& run, int key)
{
    run.render (0.05, events ({ { 0.0, noteOn (key, 100) }, { 0.01, noteOff (key) } }));
}

void muting (Run& run)
{
    // The reference for both the palm mute and the mod wheel: each must end up more than 12 dB
    // below it between 0.5 and 0.9 s.
    const auto sustained = run.render (1.0, events ({ { 0.01, noteOn (45, 110) } }));
    run.flush();
    run.guitars.setArticulation (palmMuteArticulation);
    run.render (0.05);
    const auto muted = run.render (1.0, events ({ { 0.01, noteOn (45, 110) } }));
    run.flush();
    const auto s = level (sustained, 0.5, 0.9), m = level (muted, 0.5, 0.9);
    run.ok ("palm mute: shorter (" + juce::String (m, 1) + " vs " + juce::String (s, 1) + " dB at 0.5 s)", m < s - 12.0);
    const auto bm = attackRoughness (Run::rate, muted.left), bs = attackRoughness (Run::rate, sustained.left);
    run.ok ("...and darker (the Electric's own palm-muted recordings, a little extra muting on top)", bm < 0.8 * bs,
            juce::String (bm * 1e6, 2) + " / " + juce::String (bs * 1e6, 2) + " (x 1e-6)");

    // Sustain is put back first, so that the wheel alone accounts for the drop. The wheel returns
    // to 0 after its take, or it would still be up for the dead note below.
    run.guitars.setArticulation (sustainArticulation);
    run.render (0.05, events ({ { 0.0, controller (1, 127) } }));
    const auto wheel = run.render (1.0, events ({ { 0.01, noteOn (45, 110) } }));
    run.flush();
    run.render (0.05, events ({ { 0.0, controller (1, 0) } }));
    run.ok ("...the mod wheel mutes too", level (wheel, 0.5, 0.9) < s - 12.0);

    keySwitch (run, 26);
    run.ok ("key switch D1: dead notes", run.guitars.getArticulation() == deadNoteArticulation);
    auto n = run.logCount();
    const auto dead = run.render (1.0, events ({ { 0.01, noteOn (45, 110) } }));
    const auto e = run.notesSince (n);
    // The key is still held here, so one log entry is expected and the silence after 0.6 s cannot
    // be the effect of a note off.
    run.ok ("...a key plays a dead note on its string, short",
            e.size() == 1 && e[0].kind == GuitarCore::deadNote && level (dead, 0.6, 0.9) < -70.0 && level (dead, 0.0, 0.2) > -50.0);
    run.flush();

    keySwitch (run, 24);
    run.ok ("...C1 back to sustain", run.guitars.getArticulation() == sustainArticulation);

    // The order is the point: the key switch comes first and the parameter changes after it, so
    // the parameter's value must be the one reported. Sustain is restored afterwards for
    // releaseAndPedal().
    keySwitch (run, 25);
    run.set (articulationRow, (float) deadNoteArticulation);
    run.render (0.05);
    run.ok ("...the Articulation parameter (automation) wins over the last key switch", run.guitars.getArticulation() == deadNoteArticulation);
    run.guitars.setArticulation (sustainArticulation);
    run.render (0.05);
}

void releaseAndPedal (Run& run)
{
    const auto letGo = events ({ { 0.01, noteOn (57, 100) }, { 0.4, noteOff (57) } });
    run.set (releaseNoiseRow, 100.0f);
    auto n = run.logCount();
    run.render (0.8, letGo);
    run.ok ("release noise: letting go of a note makes the fingers' noise", anyOfKind (run.notesSince (n), GuitarCore::releaseNoise));
    run.flush();
    run.set (releaseNoiseRow, 0.0f);
    n = run.logCount();
    run.render (0.8, letGo);
    run.ok ("...none at 0 %", ! anyOfKind (run.notesSince (n), GuitarCore::releaseNoise));
    run.flush();
    run.set (releaseNoiseRow, 60.0f);

    const auto unheld = run.render (1.2, events ({ { 0.01, noteOn (57, 100) }, { 0.3, noteOff (57) } }));
    run.flush();
    const auto held = run.render (1.2, events ({ { 0.0, controller (64, 127) }, { 0.01, noteOn (57, 100) }, { 0.3, noteOff (57) } }));
    run.ok ("sustain pedal: a note let go keeps ringing while it's down", level (held, 0.6, 1.0) > level (unheld, 0.6, 1.0) + 20.0);
    // There is no flush between the held take and this one: the note let go at 0.3 s must still be
    // ringing on the pedal, or its stopping would prove nothing.
    const auto up = run.render (0.8, events ({ { 0.0, controller (64, 0) } }));
    run.ok ("...and stops when it comes up", level (up, 0.4, 0.8) < -70.0);
    run.flush();

    // Two strings ring from 0.01 s and the chuck key comes at 0.3 s. The window before it ends at
    // 0.28 s and the one after starts at 0.7 s, leaving the chuck's own sound time to fade.
    const auto k = run.render (1.0, events ({ { 0.01, noteOn (52, 110) }, { 0.01, noteOn (57, 110) }, { 0.3, noteOn (36, 100) } }));
    run.ok ("chuck: the hand damps the strings ringing", level (k, 0.7, 0.95) < level (k, 0.1, 0.28) - 30.0);
    run.render (0.05, events ({ { 0.0, noteOff (52) }, { 0.0, noteOff (57) }, { 0.0, noteOff (36) } }));
    run.flush();
}
} // namespace

void playing (Run& run)
{
    stringsAndChords (run);
    strumming (run);
    powerChords (run);
    legato (run);
    muting (run);
    releaseAndPedal (run);
}
} // namespace FeatureTests::GuitarsCheck
