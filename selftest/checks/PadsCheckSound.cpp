/*
 * Measures what the pad settings and the instrument's own knobs do to the sound, by playing short
 * takes and comparing their levels or zero crossings. Most takes use a pad with a steady sine, so
 * a change in level comes from the setting and not from the sound itself. A take with settings at
 * rest is made first and serves as the reference. Each setting is put back after its take, since
 * the next measurement assumes a pad at rest.
 */
#include "selftest/checks/PadsCheckParts.h"

#include "selftest/feature/FeatureChecks.h"

namespace FeatureTests::padsCheck
{
namespace
{
using namespace builtin::pads;
using Buffer = juce::AudioBuffer<float>;

// Pad B1 carries a flat 5000 Hz sine, so its level stays put while it plays.
constexpr int flatPad = 16, flatNote = 52;

// There is no note-off, so the pad is never let go within the take.
MidiEvents hit (int note, double at = 0.0, int velocity = 127)  { return { { at, noteOn (note, velocity) } }; }

/** The setting for one take of the flat pad, then put back. */
Buffer takeWith (Bench& b, int pad, int setting, float value, float back, double seconds, MidiEvents events)
{
    // The value to return to is passed in and not read from the pad. It must be the resting value:
    // 1 for padEnd, 0 for the other settings used here.
    b.pads.setPadValue (pad, setting, value);
    auto out = b.take (seconds, std::move (events));
    b.pads.setPadValue (pad, setting, back);
    return out;
}

// Compares takes with t0, the flat pad at rest. The window from 0.1 to 0.3 s keeps clear of the
// start of the sound and of the end of the take.
void pitchAndLevels (Bench& b, const Buffer& t0)
{
    auto& p = b.pads;
    const auto t12 = takeWith (b, flatPad, padTune, 12.0f, 0.0f, 0.4, hit (flatNote));
    // 5000 Hz crosses zero twice per period, so 0.2 s holds about 2000 crossings, and an octave up
    // about 4000. The test for c0 > 0 also keeps the division valid.
    const int c0 = countZeroCrossings (t0, 0.1, 0.3), c12 = countZeroCrossings (t12, 0.1, 0.3);
    check (b.pass, "pads: Tune +12 plays an octave up (twice the zero crossings)",
           c0 > 0 && within ((double) c12 / c0, 2.0, 0.05), juce::String (c0) + " -> " + juce::String (c12));

    const double reference = level (t0, 0.1, 0.3);
    const auto v = takeWith (b, flatPad, padVolume, -12.0f, 0.0f, 0.4, hit (flatNote));
    const double d = level (v, 0.1, 0.3) - reference;
    check (b.pass, "...pad Volume -12 dB is 12 dB quieter (" + dec (d, 2) + ")", within (d, -12.0, 0.3));

    // Silence reads as -200 dB from level(), so the limit of -150 dB leaves no room for a faint
    // rest on the right.
    const auto n = takeWith (b, flatPad, padPan, -1.0f, 0.0f, 0.4, hit (flatNote));
    check (b.pass, "...Pan hard left: the right side silent, the left as loud",
           level (n, 0.1, 0.3, 1) < -150.0 && within (level (n, 0.1, 0.3), reference, 0.3));

    // The velocity amount is read first and restored later, since the soft hit has to be measured
    // with the setting as it was found. At 0 the same soft hit must match the reference taken at
    // velocity 127.
    const float velocity = p.getParameterValue (TolvaPadsPlugin::velocityIndex);
    const auto s = b.take (0.4, hit (flatNote, 0.0, 30));
    p.setParameter (TolvaPadsPlugin::velocityIndex, 0.0f);
    const auto s0 = b.take (0.4, hit (flatNote, 0.0, 30));
    p.setParameter (TolvaPadsPlugin::velocityIndex, velocity);
    check (b.pass, "...a soft hit is quieter; Velocity 0% = every hit as loud",
           level (s, 0.1, 0.3) < reference - 6.0 && within (level (s0, 0.1, 0.3), reference, 0.3));

    p.setParameter (TolvaPadsPlugin::volumeIndex, -6.0f);
    const auto i = b.take (0.4, hit (flatNote));
    p.setParameter (TolvaPadsPlugin::volumeIndex, 0.0f);
    check (b.pass, "...the instrument's Volume -6 dB", within (level (i, 0.1, 0.3) - reference, -6.0, 0.3));
}

void playing (Bench& b)
{
    // The key is let go at 0.1 s and the level read from 0.4 s, which leaves the gate mode's
    // release 0.3 s to finish.
    const MidiEvents tap { { 0.0, noteOn (flatNote, 127) }, { 0.1, noteOff (flatNote) } };
    const auto os = b.take (0.8, tap);
    const auto g = takeWith (b, flatPad, padMode, 1.0f, 0.0f, 0.8, tap);
    check (b.pass, "...one-shot plays on after the key is let go; gate stops after its release",
           level (os, 0.4, 0.6) > -20.0 && level (g, 0.4, 0.6) < -100.0,
           dec (level (os, 0.4, 0.6), 1) + " / " + dec (level (g, 0.4, 0.6), 1));

    // The full take shows that the file itself sounds until at least 1.45 s, so the silence after
    // 0.75 s must come from the moved start.
    const auto h = takeWith (b, flatPad, padStart, 0.5f, 0.0f, 1.2, hit (flatNote));
    const auto f = b.take (1.7, hit (flatNote));
    check (b.pass, "...Start 50%: it ends after half the file (0.75 s of 1.5 s)",
           level (h, 0.6, 0.7) > -20.0 && level (h, 0.8, 1.1) < -100.0 && level (f, 1.3, 1.45) > -20.0);

    // 20% of 1.5 s is 0.3 s, and the two windows lie on either side of that point. The resting
    // value is 1 here, the end of the file.
    const auto e = takeWith (b, flatPad, padEnd, 0.2f, 1.0f, 0.6, hit (flatNote));
    check (b.pass, "...End 20%: it ends after 0.3 s", level (e, 0.2, 0.28) > -20.0 && level (e, 0.35, 0.55) < -100.0);

    // 0.2013 s is 1006.5 periods of the sine: two hits together nearly cancel.
    const MidiEvents twice { { 0.0, noteOn (flatNote, 127) }, { 0.2013, noteOn (flatNote, 127) } };
    const auto d2 = b.take (0.6, twice);
    const auto c2 = takeWith (b, flatPad, padCutItself, 1.0f, 0.0f, 0.6, twice);
    const auto one = b.take (0.6, hit (flatNote, 0.2013));
    // With the cut on, the level must equal a single hit placed at the same 0.2013 s. With it off,
    // both sines overlap in opposite phase, so the level must differ from the single hit by over 1
    // dB.
    const double lc = level (c2, 0.3, 0.5), lo = level (one, 0.3, 0.5), ld = level (d2, 0.3, 0.5);
    check (b.pass, "...Cut itself: a second hit stops the first (only the second sounds); off: both play",
           within (lc, lo, 0.2) && std::abs (ld - lo) > 1.0, dec (lc, 2) + " / " + dec (lo, 2) + " / " + dec (ld, 2));

    // The sine is flat, so a rise of 12 dB can only be the attack. The later window opens at 0.25
    // s, after the 200 ms are over.
    const auto a = takeWith (b, flatPad, padAttack, 200.0f, 0.0f, 0.4, hit (flatNote));
    check (b.pass, "...Attack 200 ms: it fades in", level (a, 0.25, 0.35) - 12.0 > level (a, 0.0, 0.03));
}

void directionAndGroups (Bench& b)
{
    // Direction shows only on a sound that dies away, so the kick on note 36 is used and not the
    // flat pad.
    const auto fw = b.take (0.5, hit (36));
    const auto rv = takeWith (b, 0, padReverse, 1.0f, 0.0f, 0.5, hit (36));
    check (b.pass, "pads: Reverse plays it backwards (quiet start, loud end)",
           level (fw, 0.0, 0.1) > level (fw, 0.35, 0.45) + 6.0 && level (rv, 0.35, 0.45) - 6.0 > level (rv, 0.0, 0.1));

    // The open hat alone must still sound after 0.42 s. Only then does silence in the second take
    // show that note 40 stopped it.
    const auto o = b.take (0.6, hit (42));
    const auto oc = b.take (0.6, { { 0.0, noteOn (42, 127) }, { 0.2, noteOn (40, 127) } });
    const auto ok = b.take (0.6, { { 0.0, noteOn (42, 127) }, { 0.2, noteOn (36, 127) } });
    check (b.pass, "pads: choke group: the closed hat stops the open hat; a kick doesn't",
           level (o, 0.42, 0.55) > -20.0 && level (oc, 0.42, 0.55) < -100.0 && level (ok, 0.45, 0.55) > -20.0,
           dec (level (oc, 0.42, 0.55), 1));

    // If the first 808 ended at 0.5 s, the rest of the take matches the second one played alone at
    // that time. A first note that kept ringing would add to the level.
    const auto t2 = b.take (2.2, { { 0.0, noteOn (44, 127) }, { 0.5, noteOn (45, 127) } });
    const auto t1 = b.take (2.2, hit (45, 0.5));
    check (b.pass, "...two 808s (group 2): the first stops when the second starts",
           within (level (t2, 0.6, 1.8), level (t1, 0.6, 1.8), 0.5),
           dec (level (t2, 0.6, 1.8), 2) + " / " + dec (level (t1, 0.6, 1.8), 2));
}

// Compares pad A1 in the main pair with the same pad on its own pair, then puts its output back to
// the main pair.
void ownOutput (Bench& b)
{
    auto& p = b.pads;
    p.setPadValue (0, padOutput, 1.0f);
    // The Routing tab names the bus by the pad's label and its sound.
    const auto outputs = p.getOutputs();
    // Two entries are expected, the main pair and the pad's own. Channels count from 0, so first
    // channel 2 means channels 3-4.
    check (b.pass, "pads: a pad set to its own output is listed for the Routing tab",
           outputs.size() == 2 && outputs[1].firstChannel == 2 && outputs[1].numChannels == 2
               && outputs[1].name == "A1 " + p.getPadSoundName (0) && p.getPadSoundName (0).isNotEmpty(),
           outputs.size() >= 2 ? outputs[1].name : juce::String());

    // The pad already asks for its own output here, but that output is not yet marked as used, so
    // the sound must fall back to the main pair.
    const auto r1 = b.take (0.3, hit (36));
    p.setOutputChannelCount (4);
    p.setUsedOutputs ({ 1 });
    // Kick and snare start together, so one take shows both the kick on the third channel and the
    // snare still in the first.
    const auto r2 = b.take (0.3, { { 0.0, noteOn (36, 127) }, { 0.0, noteOn (38, 127) } }, 4);
    p.setUsedOutputs ({});
    p.setPadValue (0, padOutput, 0.0f);
    const double main = level (r1, 0.0, 0.2), own = level (r2, 0.0, 0.2, 2);
    check (b.pass, "...unrouted it plays in the main pair; routed it plays on 3-4 and the snare stays in the main",
           main > -30.0 && own > -30.0 && within (main, own, 0.5) && level (r2, 0.0, 0.2) > -40.0,
           dec (main, 2) + " / " + dec (own, 2) + " / " + dec (level (r2, 0.0, 0.2), 2));
}
} // namespace

void soundChecks (Bench& b)
{
    // The flat pad must be loaded before the reference take, because the level and pitch checks
    // compare with it.
    b.pads.setPadFile (flatPad, soundOf (b.library, "HiHats", "Wide_Open"));
    b.pads.waitForLoads (5000);
    const auto t0 = b.take (0.4, hit (flatNote));
    pitchAndLevels (b, t0);
    playing (b);
    directionAndGroups (b);
    ownOutput (b);
}
} // namespace FeatureTests::padsCheck
