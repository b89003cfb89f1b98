// The sound summary: the twelve lines of several factory sounds written out in
// full, and the rules of its lines (effects in the rack's order, "None", the
// voice count only in Poly, the LFO off below a depth of 0.005).

#include "builtin/instruments/synth/SynthSoundSummary.h"

#include <gtest/gtest.h>

using namespace builtin::synth;

namespace
{
// Decodes the literal as UTF-8, which the expected texts need because they spell their non-ASCII
// characters as byte escapes, such as \xc2\xb7 for the middle dot. Expectations in plain ASCII are
// compared without it.
juce::String text (const char* utf8)  { return juce::String::fromUTF8 (utf8); }

// Summarises the whole sound afresh on each call and returns the text of the first line with this
// label, so a change made to the values just before the call is already in the result.
juce::String lineOf (const SoundValues& v, const juce::String& label)
{
    for (const auto& line : summariseSound (v))
        if (line.label == label)
            return line.text;
    // A missing label gives a text that no expectation uses, so the failure message names the
    // label instead of showing an empty string.
    return "(no line " + label + ")";
}
} // namespace

TEST (SynthSoundSummary, FactorySoundsAreDescribedInTheirValueTexts)
{
    struct Case { const char* name; const char* description; };
    // Each description is compared as one string, so the order of the lines, the separators and
    // the absence of a newline after "Volume" all count. The literal is broken between \xb1 and "2
    // st" because a hex escape takes in every hex digit that follows it, and the 2 would become
    // part of the character.
    const Case cases[] {
        { "Sub bass",
          "Osc 1: Sine \xc2\xb7 -1 oct \xc2\xb7 0 ct \xc2\xb7 100%\n"
          "Osc 2: Off\n"
          "Noise: Off\n"
          "Pitch env: Off\n"
          "Filter: Low-pass 24 dB \xc2\xb7 200 Hz \xc2\xb7 resonance 10%\n"
          "Filter env: A 5 ms \xc2\xb7 D 300 ms \xc2\xb7 S 50% \xc2\xb7 R 300 ms\n"
          "Amp env: A 2 ms \xc2\xb7 D 300 ms \xc2\xb7 S 100% \xc2\xb7 R 80 ms\n"
          "LFO: Off\n"
          "Playing: Velocity \xe2\x86\x92 volume 30%, cutoff 0% \xc2\xb7 bend \xc2\xb1" "2 st \xc2\xb7 mod wheel \xe2\x86\x92 vibrato\n"
          "Voice: Mono\n"
          "FX: None\n"
          "Volume: -4.0 dB" },
        { "Supersaw",
          "Osc 1: Saw \xc2\xb7 0 oct \xc2\xb7 0 ct \xc2\xb7 unison 7, spread 60% \xc2\xb7 100%\n"
          "Osc 2: Saw \xc2\xb7 +1 oct \xc2\xb7 0 ct \xc2\xb7 unison 7, spread 50% \xc2\xb7 50%\n"
          "Noise: Off\n"
          "Pitch env: Off\n"
          "Filter: Low-pass 24 dB \xc2\xb7 9.0 kHz \xc2\xb7 resonance 10%\n"
          "Filter env: A 5 ms \xc2\xb7 D 300 ms \xc2\xb7 S 50% \xc2\xb7 R 300 ms\n"
          "Amp env: A 5 ms \xc2\xb7 D 300 ms \xc2\xb7 S 90% \xc2\xb7 R 400 ms\n"
          "LFO: Off\n"
          "Playing: Velocity \xe2\x86\x92 volume 70%, cutoff 0% \xc2\xb7 bend \xc2\xb1" "2 st \xc2\xb7 mod wheel \xe2\x86\x92 vibrato\n"
          "Voice: Poly \xc2\xb7 8 voices\n"
          "FX: Delay 1/8 D, 25% \xc2\xb7 Reverb 25%\n"
          "Volume: -9.0 dB" },
        { "Warm saw lead",
          "Osc 1: Saw \xc2\xb7 0 oct \xc2\xb7 +3 ct \xc2\xb7 unison 3, spread 24% \xc2\xb7 100%\n"
          "Osc 2: Square \xc2\xb7 -1 oct \xc2\xb7 -7 ct \xc2\xb7 70%\n"
          "Noise: White \xc2\xb7 tone 50% \xc2\xb7 25%\n"
          "Pitch env: Off\n"
          "Filter: Low-pass 24 dB \xc2\xb7 1.6 kHz \xc2\xb7 resonance 35% \xc2\xb7 env +40%\n"
          "Filter env: A 5 ms \xc2\xb7 D 420 ms \xc2\xb7 S 20% \xc2\xb7 R 300 ms\n"
          "Amp env: A 8 ms \xc2\xb7 D 300 ms \xc2\xb7 S 60% \xc2\xb7 R 500 ms\n"
          "LFO: Sine 1/8 \xc2\xb7 filter \xc2\xb7 depth 20%\n"
          "Playing: Velocity \xe2\x86\x92 volume 70%, cutoff 30% \xc2\xb7 bend \xc2\xb1" "2 st \xc2\xb7 mod wheel \xe2\x86\x92 vibrato\n"
          "Voice: Legato \xc2\xb7 glide 120 ms\n"
          "FX: Drive 35% \xc2\xb7 Delay 1/8 D, 20% \xc2\xb7 Reverb 25%\n"
          "Volume: -6.0 dB" },
        { "Growl",
          "Osc 1: Saw \xc2\xb7 -1 oct \xc2\xb7 0 ct \xc2\xb7 100%\n"
          "Osc 2: Square \xc2\xb7 0 oct \xc2\xb7 0 ct \xc2\xb7 80% \xc2\xb7 synced\n"
          "Noise: Off\n"
          "Pitch env: Off\n"
          "Filter: Low-pass 24 dB \xc2\xb7 700 Hz \xc2\xb7 resonance 45%\n"
          "Filter env: A 5 ms \xc2\xb7 D 300 ms \xc2\xb7 S 50% \xc2\xb7 R 300 ms\n"
          "Amp env: A 5 ms \xc2\xb7 D 300 ms \xc2\xb7 S 80% \xc2\xb7 R 90 ms\n"
          "LFO: Triangle 1/8 \xc2\xb7 filter \xc2\xb7 depth 55%\n"
          "Playing: Velocity \xe2\x86\x92 volume 70%, cutoff 0% \xc2\xb7 bend \xc2\xb1" "2 st \xc2\xb7 mod wheel \xe2\x86\x92 vibrato\n"
          "Voice: Mono\n"
          "FX: Drive 55%\n"
          "Volume: -6.0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describeFactoryPreset (c.name), text (c.description)) << c.name;

    // "Init" gives the same empty text as a name that does not exist, so a caller cannot tell the
    // two apart by the result.
    EXPECT_EQ (describeFactoryPreset ("Init"), "");
    EXPECT_EQ (describeFactoryPreset ("No such sound"), "");
    // The lookup is case-sensitive: "Supersaw" is described above, its lower-case spelling is not.
    EXPECT_EQ (describeFactoryPreset ("supersaw"), "");
}

TEST (SynthSoundSummary, TheLinesFollowTheirRules)
{
    // One set of values is edited step by step to the end of the test, so each expectation rests
    // on the edits before it. A case put in the middle can change the later ones.
    auto v = defaultValues();
    const auto labels = [] (const SoundValues& values)
    {
        juce::StringArray l;
        for (const auto& line : summariseSound (values))
            l.add (line.label);
        return l;
    };
    // Compares order as well as content: the default sound lists all twelve labels, including
    // those of sections whose text is just "Off" or "None".
    EXPECT_EQ (labels (v), juce::StringArray ({ "Osc 1", "Osc 2", "Noise", "Pitch env", "Filter", "Filter env", "Amp env", "LFO",
                                                "Playing", "Voice", "FX", "Volume" }));

    EXPECT_EQ (lineOf (v, "FX"), "None");
    v[rOn] = 1.0f;
    v[rMix] = 0.4f;
    EXPECT_EQ (lineOf (v, "FX"), "Reverb 40%");

    // Reverb, drive, chorus, delay: the order's number read both ways.
    v[dOn] = v[cOn] = v[yOn] = 1.0f;
    // The whole effect order travels as one number stored in a float parameter, and the summary
    // has to turn it back into the four effects. Reverb comes first here, so a fixed order would
    // fail.
    v[fxOrder] = (float) fxOrderIndex ({ reverb, drive, chorus, delay });
    EXPECT_EQ (lineOf (v, "FX"), text ("Reverb 40% \xc2\xb7 Drive 35% \xc2\xb7 Chorus 50% \xc2\xb7 Delay 1/8 D, 20%"));

    EXPECT_EQ (lineOf (v, "Voice"), text ("Poly \xc2\xb7 8 voices"));
    // A glide of 0.6 ms is shown, rounded to 1 ms, while 0.5 ms further down is left out. The
    // voice count stays at 3 when the mode changes, yet Mono does not show it.
    v[voices] = 3.0f;
    v[glide] = 0.6f;
    EXPECT_EQ (lineOf (v, "Voice"), text ("Poly \xc2\xb7 glide 1 ms \xc2\xb7 3 voices"));
    v[voiceMode] = 1.0f;
    v[glide] = 0.5f;
    EXPECT_EQ (lineOf (v, "Voice"), "Mono");

    // Delay and sync are set while the depth is still too small, which shows that "Off" replaces
    // the whole line. Both appear once the depth is raised to 0.5.
    v[lDepth] = 0.0049f;
    v[lDelay] = 800.0f;
    v[lSync] = 1.0f;
    EXPECT_EQ (lineOf (v, "LFO"), "Off");
    v[lDepth] = 0.5f;
    EXPECT_EQ (lineOf (v, "LFO"), text ("Sine 1/8 \xc2\xb7 filter \xc2\xb7 depth 50% \xc2\xb7 delay 800 ms"));
    // Without sync the rate is given in Hz instead of as a note length, and a delay of 1 ms is
    // dropped from the line.
    v[lSync] = 0.0f;
    v[lDelay] = 1.0f;
    v[lTarget] = 2.0f;
    EXPECT_EQ (lineOf (v, "LFO"), text ("Sine 4.0 Hz \xc2\xb7 volume \xc2\xb7 depth 50%"));

    // An amount of -0.004 would round to 0%, so the envelope part is left out. At -0.25 it appears
    // with its sign.
    v[fEnv] = -0.004f;
    EXPECT_EQ (lineOf (v, "Filter"), text ("Low-pass 24 dB \xc2\xb7 20.0 kHz \xc2\xb7 resonance 10%"));
    v[fEnv] = -0.25f;
    v[fType] = 2.0f;
    v[fSlope] = 0.0f;
    EXPECT_EQ (lineOf (v, "Filter"), text ("High-pass 12 dB \xc2\xb7 20.0 kHz \xc2\xb7 resonance 10% \xc2\xb7 env -25%"));

    v[o1On] = 0.0f;
    EXPECT_EQ (lineOf (v, "Osc 1"), "Off");
    v[o2On] = 1.0f;
    // A unison of 1.4 counts as one voice, so the line has no unison part.
    v[o2Uni] = 1.4f;
    EXPECT_EQ (lineOf (v, "Osc 2"), text ("Saw \xc2\xb7 0 oct \xc2\xb7 0 ct \xc2\xb7 70%"));
    v[peOn] = 1.0f;
    EXPECT_EQ (lineOf (v, "Pitch env"), text ("+12 st \xc2\xb7 180 ms \xc2\xb7 Both"));
    v[nOn] = 1.0f;
    v[nColour] = 1.0f;
    EXPECT_EQ (lineOf (v, "Noise"), text ("Pink \xc2\xb7 tone 50% \xc2\xb7 25%"));
    // At -60 dB the volume reads as "-inf dB", not as a number.
    v[volume] = -60.0f;
    EXPECT_EQ (lineOf (v, "Volume"), "-inf dB");
}
