// The guitars check, first phase: every key of the three guitars sounds at its
// pitch and follows the velocity, the chuck and body-knock keys sound, and the
// Ukulele puts its notes on its re-entrant strings.

#include "selftest/checks/GuitarsCheckParts.h"

#include <cmath>

namespace FeatureTests::GuitarsCheck
{
using namespace builtin::guitars;

namespace
{
// The keys that failed a scan, as text for the report; an empty list means that test passed.
struct KeyScan
{
    juce::StringArray silent, mistuned;
};

// Each key alone for 0.5 s: silent below -55 dB; on the keys asked, its pitch
// within 30 cents.
KeyScan scanKeys (Run& run, int low, int high, const std::function<bool (int)>& pitched)
{
    KeyScan scan;
    for (int k = low; k <= high; ++k)
    {
        // The note off at 0.45 s closes the level window. The pitch window, 0.12 to 0.42 s, stays
        // clear of both the attack and the release.
        const auto take = run.render (0.5, events ({ { 0.01, noteOn (k, 100) }, { 0.45, noteOff (k) } }));
        if (level (take, 0.0, 0.45) < -55.0)
            scan.silent.add (juce::String (k));
        if (pitched (k))
        {
            const auto f = detectPitchFirstPeak (Run::rate, take.left, 0.12, 0.42);
            if (std::abs (centsFrom (f, k)) > 30.0)
                scan.mistuned.add (juce::String (k) + ": " + juce::String (f, 1) + " Hz");
        }
        // Without this the tail of one key would count towards the level of the next and could
        // hide a silent one.
        run.flush();
    }
    return scan;
}

// 0.4 s of each velocity, held, its level over the first 0.3 s.
std::vector<double> velocityLevels (Run& run, int note, std::initializer_list<int> velocities)
{
    // Levels keep the order of the velocities, so callers can compare neighbours by index. The
    // notes get no off of their own; the flush ends each one.
    std::vector<double> levels;
    for (int v : velocities)
    {
        levels.push_back (level (run.render (0.4, events ({ { 0.01, noteOn (note, v) } })), 0.0, 0.3));
        run.flush();
    }
    return levels;
}

// Works on whichever guitar is selected, as the same two keys are used for all three.
void chuckAndBody (Run& run)
{
    for (const auto& [key, name] : { std::pair<int, const char*> { 36, "chuck (C2)" }, { 37, "body knock (C#2)" } })
    {
        const auto take = run.render (0.4, events ({ { 0.01, noteOn (key, 100) } }));
        run.ok (juce::String ("...the ") + name + " sounds", level (take, 0.0, 0.3) > -50.0);
        run.flush();
    }
}

// The list must not be empty, since its first and last values are read.
juce::String levelsText (const std::vector<double>& levels)
{
    return juce::String (levels.front(), 1) + " .. " + juce::String (levels.back(), 1) + " dB";
}

// Built once and handed out by reference; render() takes its events by value, so the shared list
// stays unchanged. The notes are in pitch order, which is not the string order on this instrument.
const MidiEvents& cChordOns()
{
    static const MidiEvents ons { { 0.01, noteOn (60, 100) }, { 0.01, noteOn (64, 100) }, { 0.01, noteOn (67, 100) },
                                  { 0.01, noteOn (72, 100) } };
    return ons;
}

MidiEvents offsAtStart (std::initializer_list<int> notes)
{
    MidiEvents offs;
    for (int n : notes)
        offs.push_back ({ 0.0, noteOff (n) });
    return offs;
}

// The last string each note of the list was logged on, -1 when it was not.
int stringOf (const Notes& notes, int note)
{
    int string = -1;
    for (const auto& n : notes)
        if (n.note == note)
            string = n.string;
    return string;
}

// Logged strings count from 0: G (67), C (60), E (64), A (69). The caller must have selected the
// Ukulele. Strum mode is used for the last two tests and notes mode and Alternate are set again at
// the end.
void ukuleleStrings (Run& run)
{
    auto n = run.logCount();
    run.render (0.3, events ({ { 0.01, noteOn (60, 100) } }));
    auto e = run.notesSince (n);
    run.ok ("...C4 on the C string (2nd), open", e.size() == 1 && e[0].string == 1);
    run.flush();

    n = run.logCount();
    run.render (0.4, cChordOns());
    e = run.notesSince (n);
    run.ok ("...a C chord held together: G4 on the G string (above the C), C4 on C, E4 on E, C5 on A (" + noteText (e) + ")",
            e.size() == 4 && stringOf (e, 67) == 0 && stringOf (e, 60) == 1 && stringOf (e, 64) == 2 && stringOf (e, 72) == 3);
    run.render (0.2, offsAtStart ({ 60, 64, 67, 72 }));
    run.flush();

    run.set (modeRow, (float) strumMode);
    run.set (strumDirRow, (float) strumDown);
    run.render (0.05);
    n = run.logCount();
    run.render (0.5, cChordOns());
    e = run.notesSince (n);
    // Downwards means by string and not by pitch: 67 is on string 0, so it must come before 60
    // although it is higher.
    run.ok ("...strummed down: G4, C4, E4, C5, string by string (" + noteText (e) + ")",
            e.size() == 4 && e[0].note == 67 && e[1].note == 60 && e[2].note == 64 && e[3].note == 72);
    run.render (0.05, offsAtStart ({ 60, 64, 67, 72 }));
    run.flush();

    n = run.logCount();
    MidiEvents six;
    for (int k : { 60, 64, 67, 72, 76, 79 })
        six.push_back ({ 0.01, noteOn (k, 100) });
    run.render (0.5, six);
    e = run.notesSince (n);
    bool onFourStrings = true;
    for (const auto& entry : e)
        onFourStrings = onFourStrings && entry.string <= 3;
    run.ok ("...six keys pressed: four notes, one per string", e.size() == 4 && onFourStrings, juce::String ((int) e.size()) + " notes");
    run.render (0.05, offsAtStart ({ 60, 64, 67, 72, 76, 79 }));
    run.flush();
    run.set (modeRow, (float) notesMode);
    run.set (strumDirRow, (float) strumAlternate);
}

// Both takes hold the key throughout, so only the articulation differs. The thud is measured up to
// 0.08 s, the rest from 0.3 s: if the normal note is at -30 dB there, the dead one must be below
// -50 dB.
void ukuleleDeadNote (Run& run)
{
    const auto ringing = run.render (0.6, events ({ { 0.01, noteOn (64, 110) } }));
    run.flush();
    run.guitars.setArticulation (deadNoteArticulation);
    run.render (0.05);
    const auto dead = run.render (0.6, events ({ { 0.01, noteOn (64, 110) } }));
    run.flush();
    run.guitars.setArticulation (sustainArticulation);
    run.render (0.05);

    const auto thud = level (dead, 0.0, 0.08), after = level (dead, 0.3, 0.55), rings = level (ringing, 0.3, 0.55);
    run.ok ("...a dead note: a short choked thud (" + juce::String (thud, 1) + " dB, then " + juce::String (after, 1) + " / ringing "
                + juce::String (rings, 1) + " dB)",
            thud > -45.0 && after < rings - 20.0);
}
} // namespace

void librarySound (Run& run)
{
    // Filled while the Acoustic is selected in the loop and read again once the Ukulele is loaded,
    // to compare their loudness.
    double acousticE4 = -200.0;

    for (int g : { 0, 1 })
    {
        run.select (g);
        const auto name = run.guitars.currentGuitarInfo().name;

        // From the lowest open string the library's tuning gives (its recordings
        // start there) up to D6.
        const auto low = std::max (38, lowestNote (run.guitars.currentGuitarInfo()));
        // Pitch is tested on every sixth key only (40, 46, 52, 58, 64, 70, 76), while each key in
        // the range is tested for sound.
        const auto scan = scanKeys (run, low, 86, [] (int k) { return k % 6 == 4 && k <= 76; });
        run.ok ("guitars: " + name + ": every key " + juce::String (low) + "..86 sounds", scan.silent.isEmpty(),
                scan.silent.joinIntoString (", "));
        run.ok ("...at its pitch (within 30 cents, keys 40, 46 ... 76)", scan.mistuned.isEmpty(), scan.mistuned.joinIntoString ("; "));

        // Two conditions work together: four steps of just over 0.5 dB would add up to only about
        // 2 dB, so the whole range must also exceed 9 dB.
        const auto levels = velocityLevels (run, 52, { 15, 40, 70, 100, 127 });
        bool rising = true;
        for (size_t i = 1; i < levels.size(); ++i)
            rising = rising && levels[i] > levels[i - 1] + 0.5;
        run.ok ("...velocity 15 / 40 / 70 / 100 / 127 louder each time (" + levelsText (levels) + ")",
                rising && levels.back() > levels.front() + 9.0);

        chuckAndBody (run);

        if (g == 0)
        {
            acousticE4 = level (run.render (0.5, events ({ { 0.01, noteOn (64, 100) }, { 0.45, noteOff (64) } })), 0.0, 0.45);
            run.flush();
        }
    }

    run.select (2);
    // Up to the highest fret of the top string as the library states its frets.
    const auto high = std::min (86, highestNote (run.guitars.currentGuitarInfo()));
    const auto name = [] (int k) { return juce::MidiMessage::getMidiNoteName (k, true, true, 4); };
    // Every third key is tested for pitch. The label works out the last one: with a highest key of
    // 79, 79 - 79 % 3 = 78.
    const auto scan = scanKeys (run, 60, high, [] (int k) { return k % 3 == 0; });
    run.ok ("ukulele: every key 60.." + juce::String (high) + " (C4 to " + name (high) + ") sounds", scan.silent.isEmpty(),
            scan.silent.joinIntoString (", "));
    run.ok ("...at its pitch (within 30 cents, keys 60, 63 ... " + juce::String (high - high % 3)
                + "; its samples' tuning applied)",
            scan.mistuned.isEmpty(), scan.mistuned.joinIntoString ("; "));

    // Same key, velocity, length and window as the Acoustic's take above, so the two levels can be
    // compared directly.
    const auto ukuleleE4 = level (run.render (0.5, events ({ { 0.01, noteOn (64, 100) }, { 0.45, noteOff (64) } })), 0.0, 0.45);
    run.ok ("...about as loud as the Acoustic (E4: " + juce::String (ukuleleE4, 1) + " / " + juce::String (acousticE4, 1) + " dB)",
            std::abs (ukuleleE4 - acousticE4) < 6.0);
    run.flush();

    // Key 69 is the open A string. The required steps shrink from 3 to 2 to 0.5 dB as the velocity
    // rises, and the indexes rely on exactly four velocities.
    const auto levels = velocityLevels (run, 69, { 20, 60, 100, 127 });
    run.ok ("...velocity 20 / 60 / 100 / 127 louder each time (one layer: " + levelsText (levels) + ")",
            levels[1] > levels[0] + 3.0 && levels[2] > levels[1] + 2.0 && levels[3] > levels[2] + 0.5);

    chuckAndBody (run);
    ukuleleStrings (run);
    ukuleleDeadNote (run);
}
} // namespace FeatureTests::GuitarsCheck
