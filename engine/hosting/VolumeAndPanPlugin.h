#pragma once

#include "engine/hosting/Plugin.h"

#include <array>

namespace engine
{

/** The fader law of volume plug-ins: position = exp((dB - 6) / 20), 0 at -100 dB. */
float decibelsToVolumeFaderPosition (float dB) noexcept;
/** dB = 20 ln(position) + 6, -100 at or below position 0. */
float volumeFaderPositionToDB (float position) noexcept;

/** Volume and pan ("volume"). The volume is kept as a fader position 0..1 (the
    fader law of decibelsToVolumeFaderPosition, +6 dB at the top); pan -1..1. */
class VolumeAndPanPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin>;

    explicit VolumeAndPanPlugin (const PluginCreationInfo&);
    ~VolumeAndPanPlugin() override;

    static const char* xmlTypeName;
    static juce::ValueTree create();

    juce::String getName() const override                   { return "Volume & Pan Plugin"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Vol"; }
    bool canBeDisabled() override                           { return true; }

    float getVolumeDb() const;
    void setVolumeDb (float dB);
    float getSliderPos() const;
    void setSliderPos (float position);

    float getPan() const;
    /** Limited to -1..1; within 0.005 of the centre it snaps to 0. */
    void setPan (float);

    AutomatableParameter::Ptr volParam, panParam;

    void initialise (const PluginInitialisationInfo&) override;
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool takesPiecesOf (const AutomatableParameter&, int numChannels) const override;
    void applyToPieces (const PluginRenderContext&, const AutomationPiece*, int numPieces) override;

    /** A side's gain: juce::LinearSmoothedValue<float>'s ramp to the bit (the same
        steps, the same arithmetic), with its state in reach, so a block steps
        only the samples that glide and multiplies the rest by the target. */
    struct GainRamp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, stepsToTarget = 0;

        void reset (int numSteps) noexcept                  { stepsToTarget = numSteps; setCurrentAndTargetValue (target); }
        void reset (double sampleRate, double seconds) noexcept { reset ((int) std::floor (seconds * sampleRate)); }
        void setCurrentAndTargetValue (float v) noexcept    { current = target = v; countdown = 0; }
        void setTargetValue (float v) noexcept
        {
            if (v == target)
                return;

            if (stepsToTarget <= 0)
            {
                setCurrentAndTargetValue (v);
                return;
            }

            target = v;
            countdown = stepsToTarget;
            step = (target - current) / (float) countdown;
        }

        bool isSmoothing() const noexcept                   { return countdown > 0; }
        /** As many samples on without their gains. */
        void skip (int numSamples) noexcept;
    };

private:
    /** One side of a piece whose gains wait for the block's last piece: `adds`
        samples stepped on from `from` (each the last one plus `step`), the rest
        of the piece at `target`. */
    struct HeldSide
    {
        float from, step, target;
        int adds;
    };

    struct HeldPiece
    {
        int start, length;
        HeldSide left, right;
    };

    juce::CachedValue<float> volume, pan;
    GainRamp leftGain, rightGain;
    // Audio thread: the pieces of a block cut by automation, held until its last
    // piece (PluginRenderContext::morePiecesFollow) so that their glides, each a
    // chain of additions, are stepped side by side. Room for a block of 2048 in
    // pieces of 32; more are run as they fill it.
    std::array<HeldPiece, 64> held {};
    int numHeld = 0, heldEnd = 0;
    juce::AudioBuffer<float>* heldBuffer = nullptr;
    bool heldSidesAgree = true;

    HeldSide holdSide (GainRamp&, int numSamples) noexcept;
    void holdPiece (juce::AudioBuffer<float>&, int start, int numSamples, int pieceLength,
                    bool continues, float left, float right) noexcept;
    void runHeldPieces() noexcept;
    // Audio thread: a piece's straight ramp of the volume on one or many channels,
    // where its next sample's gain is and the step from sample to sample.
    float monoGain = 0.0f, monoIncrement = 0.0f;
    double sampleRate = 44100.0;
    // Audio thread, but for the flag reset() raises: after a reset (a start or a
    // jump) the first block starts on its own gain, not on one from before.
    std::atomic<bool> startsOnTarget { true };
    bool rampsAcrossPieces = false;     // audio thread
};

} // namespace engine
