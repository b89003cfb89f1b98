/*
 * Turns a full set of parameter values into labelled lines of text, one for each section of the
 * synth. summariseSound wraps the values in a Reader, which formats them through valueText and
 * leaves out details that have no effect, such as the settings of an oscillator that is off.
 * describeFactoryPreset looks up a factory sound, expands it with valuesOf and joins the same
 * lines into one string.
 */
#include "builtin/instruments/synth/SynthSoundSummary.h"

#include <cmath>

namespace builtin::synth
{
namespace
{
    // Given as explicit UTF-8 because juce::String's plain char constructor expects ASCII only.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));

    // Holds a reference, not a copy, so the values must outlive the Reader.
    struct Reader
    {
        const SoundValues& v;

        juce::String t (int i) const        { return valueText (i, v[(size_t) i]); }
        juce::String lower (int i) const    { return t (i).toLowerCase(); }
        // Switches are stored as floats, so the halfway point decides: 0.49 is off, 0.5 is on.
        bool on (int i) const               { return v[(size_t) i] >= 0.5f; }
        float x (int i) const               { return v[(size_t) i]; }

        juce::String oscillator (int b) const
        {
            if (! on (b))
                return "Off";

            // The offsets rely on both oscillators listing wave, octave, fine, unison, spread and
            // level straight after their switch in Param. With b = o2On (7), level is 7 + 6 = 13,
            // o2Level.
            auto s = t (b + 1) + dot + t (b + 2) + " oct" + dot + t (b + 3);
            if (x (b + 4) > 1.5f)
                s << dot << "unison " << t (b + 4) << ", spread " << t (b + 5);
            s << dot << t (b + 6);
            if (b == o2On && on (o2Sync))
                s << dot << "synced";
            return s;
        }

        juce::String envelope (int b) const
        {
            // Needs b to be the first of four neighbouring A, D, S, R parameters, as feA and aA
            // are.
            return "A " + t (b) + dot + "D " + t (b + 1) + dot + "S " + t (b + 2) + dot + "R " + t (b + 3);
        }

        juce::String lfo() const
        {
            if (x (lDepth) < 0.005f)
                return "Off";

            auto s = t (lShape) + " " + (on (lSync) ? t (lDiv) : t (lRate)) + dot + lower (lTarget) + dot + "depth " + t (lDepth);
            if (x (lDelay) > 1.0f)
                s << dot << "delay " << t (lDelay);
            return s;
        }

        juce::String effects() const
        {
            juce::StringArray parts;

            // Follows the order of the effect rack, so the text changes with fxOrder even when the
            // same effects are on.
            for (const auto effect : fxOrderAt (roundParam (x (fxOrder))))
            {
                switch (effect)
                {
                    case drive:   if (on (dOn)) parts.add ("Drive " + t (dAmount)); break;
                    case chorus:  if (on (cOn)) parts.add ("Chorus " + t (cMix)); break;
                    case delay:   if (on (yOn)) parts.add ("Delay " + t (yTime) + ", " + t (yMix)); break;
                    case reverb:  if (on (rOn)) parts.add ("Reverb " + t (rMix)); break;
                    default:      break;
                }
            }

            return parts.isEmpty() ? juce::String ("None") : parts.joinIntoString (dot);
        }
    };
}

std::vector<SummaryLine> summariseSound (const SoundValues& values)
{
    const Reader r { values };
    std::vector<SummaryLine> lines;

    lines.push_back ({ "Osc 1", r.oscillator (o1On) });
    lines.push_back ({ "Osc 2", r.oscillator (o2On) });
    lines.push_back ({ "Noise", r.on (nOn) ? r.t (nColour) + dot + "tone " + r.t (nTone) + dot + r.t (nLevel) : juce::String ("Off") });
    lines.push_back ({ "Pitch env", r.on (peOn) ? r.t (peAmount) + dot + r.t (peTime) + dot + r.t (peTarget) : juce::String ("Off") });

    auto filter = r.t (fType) + " " + r.t (fSlope) + dot + r.t (fCutoff) + dot + "resonance " + r.t (fRes);
    // The amount can be negative, hence the absolute value.
    if (std::abs (r.x (fEnv)) > 0.005f)
        filter << dot << "env " << r.t (fEnv);
    lines.push_back ({ "Filter", filter });

    lines.push_back ({ "Filter env", r.envelope (feA) });
    lines.push_back ({ "Amp env", r.envelope (aA) });
    lines.push_back ({ "LFO", r.lfo() });
    lines.push_back ({ "Playing", "Velocity" + arrow + "volume " + r.t (velVol) + ", cutoff " + r.t (velCut) + dot + "bend "
                                      + r.t (bendRange) + dot + "mod wheel" + arrow + r.lower (modTarget) });

    auto voice = r.t (voiceMode);
    if (r.x (glide) > 0.5f)
        voice << dot << "glide " << r.t (glide);
    // The voice count is shown only in mode 0. "Acid", with voiceMode 2 and glide 80, gets the
    // glide but no count.
    if (roundParam (r.x (voiceMode)) == 0)
        voice << dot << r.t (voices) << " voices";
    lines.push_back ({ "Voice", voice });

    lines.push_back ({ "FX", r.effects() });
    lines.push_back ({ "Volume", r.t (volume) });
    return lines;
}

juce::String describeFactoryPreset (const juce::String& name)
{
    const auto* preset = findFactoryPreset (name);

    // An unknown name gives an empty string.
    if (preset == nullptr)
        return {};

    juce::StringArray lines;
    // The lines own their text, so the temporary array from valuesOf may go before the loop runs.
    for (const auto& line : summariseSound (valuesOf (*preset)))
        lines.add (line.label + ": " + line.text);

    return lines.joinIntoString ("\n");
}

} // namespace builtin::synth
