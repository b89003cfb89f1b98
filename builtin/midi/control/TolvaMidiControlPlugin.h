#pragma once

#include "builtin/common/BuiltInPlugin.h"

#include <array>
#include <atomic>
#include <vector>

/** The MIDI processor of a MIDI-control channel ("tolvaMidiControl"). So far it
    holds the fader curves of its two fader controls, "Dynamics" (kind 0) and
    "Expression" (kind 1): the position a fader shows and stores (0..127) goes
    through a curve before it is sent, so only the sent value is bent.

    Each fader has a curve of its own (state property `curve_dynamics` /
    `curve_expression`, text form, through the Edit's undo manager) or, while that
    is empty, follows the default curve of its kind in the workstation's settings
    (`midiControl.curve.dynamics` / `.expression`), shared by every instance. The
    curve becomes a 128-entry table of atomic integers that the audio thread reads
    entry by entry; curves are never evaluated there.

    The channel's controls, its re-channelling and its recording of control moves
    come with the rest of the plug-in; the type is not registered until then.

    Threads: everything here is message thread, except curveOutput (any thread).
    The live instances are listed under one process-wide lock, held while an
    instance joins or leaves and while saveDefaultCurve walks them. */
class TolvaMidiControlPlugin : public builtin::BuiltInPlugin
{
public:
    /** A cubic Bézier from (0, 0) to (1, 1) through two control points, each
        coordinate 0..1. */
    struct Curve
    {
        float x1 = 0.0f, y1 = 0.0f, x2 = 1.0f, y2 = 1.0f;

        /** Both control points on the diagonal (within 0.0001): maps x to x. */
        bool isLinear() const noexcept;
        /** Every field within 0.005 of the other's. */
        bool isNear (const Curve&) const noexcept;
        /** The output for input x (clamped to 0..1), found by forty probes of
            bisection on the curve parameter; single precision throughout. */
        float valueAt (float x) const noexcept;

        /** "x1 y1 x2 y2", each with at most three decimals and no trailing zeros
            (Ease in is "0.42 0 1 1"). */
        juce::String toText() const;
        /** Four numbers split at blanks or commas, each clamped to 0..1 (what is no
            number reads as 0); any other count of pieces gives the linear curve. */
        static Curve fromText (const juce::String&);

        struct Preset
        {
            const char* name;
            float x1, y1, x2, y2;
            Curve curve() const noexcept        { return { x1, y1, x2, y2 }; }
        };

        /** "Linear", "Ease in", "Ease out", "Ease in-out" (the CSS easings). */
        static const std::vector<Preset>& presets();
    };

    static constexpr int dynamics = 0, expression = 1;

    explicit TolvaMidiControlPlugin (const engine::PluginCreationInfo&);
    ~TolvaMidiControlPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create();

    //==============================================================================
    // Curve operations (message thread); a kind other than 0 or 1 is ignored
    // unless said otherwise.
    /** The fader's own curve, else the default of its kind; linear for another kind. */
    Curve getCurve (int kind) const;
    /** Makes the curve the fader's own (even a linear one) and rebuilds its table. */
    void setCurve (int kind, const Curve&);
    /** Clears the fader's own curve, so it follows the default again. */
    void resetCurveToDefault (int kind);
    /** The fader has no curve of its own; true for another kind. */
    bool usesDefaultCurve (int kind) const;
    /** Any thread: what is sent for a position (clamped to 0..127); for another
        kind the clamped position itself. */
    int curveOutput (int kind, int position) const noexcept;
    void rebuildCurveTable (int kind);

    /** The settings' default for a kind; linear without a settings store, for a
        missing or empty setting and for another kind. */
    static Curve loadDefaultCurve (int kind);
    /** Stores the default of a kind (the empty text for a linear curve) when a
        settings store is open, then every live instance whose fader of that kind
        follows the default rebuilds its table. */
    static void saveDefaultCurve (int kind, const Curve&);

    //==============================================================================
    juce::String getName() const override                   { return "MIDI control"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getSelectableDescription() override        { return "Tolva MIDI Control"; }
    juce::String getShortName (int) override                { return "MIDI"; }

    int getNumOutputChannelsGivenInputs (int numInputs) override    { return numInputs; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return true; }
    bool isSynth() override                                 { return false; }

protected:
    void restoreExtras (const juce::ValueTree&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

private:
    juce::CachedValue<juce::String> ownCurve[2];
    std::array<std::array<std::atomic<int>, 128>, 2> tables;

    static const juce::Identifier& curvePropertyFor (int kind);

    JUCE_DECLARE_NON_COPYABLE (TolvaMidiControlPlugin)
};
