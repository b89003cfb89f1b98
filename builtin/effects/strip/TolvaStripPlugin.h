#pragma once

#include "builtin/common/BuiltInPlugin.h"

#include <array>
#include <atomic>

/** The channel strip of every mixer insert and of the master ("tolvaStrip"): it
    converts between channel layouts (mono, stereo, 5.1, 7.1), pans a mono or stereo
    source into a surround layout, folds surround down to stereo, applies the VCA
    level and mute and silences an insert that is switched off.

    The Session's routing sets its mode and channel counts; the mixer writes the pan
    and VCA settings. Each block builds an 8 x 8 gain matrix (row = output channel,
    column = input channel) and moves from the previous matrix to it over the block;
    the VCA gain ramps likewise. Channels from the ninth on are never mixed.

    Message thread for everything but applyToBuffer (audio thread) and the pure
    layout functions (any thread). */
class TolvaStripPlugin : public builtin::BuiltInPlugin
{
public:
    explicit TolvaStripPlugin (const engine::PluginCreationInfo&);
    ~TolvaStripPlugin() override;

    static const char* xmlTypeName;

    enum Mode { passThrough = 0, surroundPan = 1, foldDownToStereo = 2, formatConversion = 3, listeningFoldDown = 4 };

    //==============================================================================
    // The speaker layouts: channel order M / L R / L R C LFE Ls Rs / L R C LFE Ls Rs Lrs Rrs.

    /** Any thread: the labels of a layout's channels; numbers for unnamed layouts. */
    static juce::StringArray speakerNames (int count);
    /** Any thread: where a speaker sits on the panning square (x left to right, y
        back to front, each -1..1); (0, 0) for the LFE and unknown indices. */
    static juce::Point<float> speakerPosition (int count, int index);
    /** Any thread, allocation-free: one linear gain per output channel of a layout
        of count channels for a point source at (x, y); gains holds count floats. */
    static void panGains (float x, float y, float divergence, float centre, int count, float* gains) noexcept;

    //==============================================================================
    juce::String getName() const override                   { return "Strip"; }
    juce::String getSelectableDescription() override        { return "Tolva Strip"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Strip"; }

    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return false; }
    bool isSynth() override                                 { return false; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    int getNumOutputChannelsGivenInputs (int numInputs) override;
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override;

    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;
    /** The next block starts at the settings of its own time, with no ramp from
        what was applied before the reset. */
    void reset() override;
    /** Likewise after a stop or a jump; but a block that plays on from the last one
        (across the loop's wrap, which the playback reports as a jump too) ramps. */
    void resetRequestedByPlayback() noexcept override;

    /** Reads all the properties back (missing ones take their defaults), then sets
        the three parameters to their properties. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    //==============================================================================
    /** The top of a VCA's level, and so of the "vca" parameter (position
        exp (0.3), about 1.3499, by the fader law): +12 dB. A VCA lifts a group
        of faders that may already stand at their own top of +6 dB, so it
        reaches 6 dB further. This is the one place the range is chosen: the
        Session limits VCA levels to it, parameter actions stop at the
        parameter's top, and the mixer's VCA fader reads it. */
    static constexpr float vcaTopDb = 12.0f;

    /** Any thread: the "vca" parameter's current value as dB by the fader law. */
    float getVcaDb() const noexcept;

    /** Message thread, for an early strip: the insert's main strip whose pan settings
        it uses (null: its own). The link keeps the main strip alive. */
    void setMainStrip (TolvaStripPlugin* main);
    TolvaStripPlugin* getMainStrip() const noexcept         { return linkedMain.load(); }

    // Settings (the Session and the mixer write them; the audio thread reads their copies).
    builtin::StateValue<int> stripMode, stripIn, stripOut;
    builtin::StateValue<float> panWidth, panDivergence, panCentre, panLfe;
    builtin::StateValue<bool> vcaMute, foldDown, stripOff, early, panEarly;

    // The automatable parameters "Surround X", "Surround Y" and "VCA" (indices 0, 1, 2),
    // attached to the properties panX, panY and vcaPos.
    engine::AutomatableParameter::Ptr panXParam, panYParam, vcaParam;

    using Matrix = std::array<std::array<float, 8>, 8>;

    /** What the matrix of a block depends on, read once per block. */
    struct MatrixInputs
    {
        int mode = 0, in = 2, out = 2, numChannels = 0;
        float x = 0, y = 0, divergence = 1, centre = 1, lfe = -100, width = 1;
        bool early = false, panEarly = false, foldDown = true, isRendering = false;

        bool operator== (const MatrixInputs&) const = default;
    };

    /** Audio thread: the settings of a block of numChannels channels (an early
        strip's pan settings from its main strip). */
    MatrixInputs readMatrixInputs (int numChannels, bool isRendering) const noexcept;
    /** Any thread, pure: the gain matrix for those settings. */
    static void buildMatrix (Matrix&, const MatrixInputs&) noexcept;

private:
    Matrix previous {};
    float previousVcaGain = 1.0f;
    bool firstBlockDone = false;

    // A change ramps from what the last block applied only when this block carries
    // on from it: not after a reset, when play starts, or after a gap in a playing
    // timeline (blocks that never reached the strip while the settings moved). The
    // loop's wrap is no gap: the timeline jumps back but the sound goes on through
    // the device, so playing on across it still ramps.
    std::atomic<bool> restartRequested { false };       // reset(), any owner's thread
    std::atomic<bool> playbackJumped { false };         // resetRequestedByPlayback(), audio thread
    bool lastBlockPlaying = false;
    juce::int64 lastBlockEndSample = 0;

    bool carriesOnFromLastBlock (const engine::PluginRenderContext&) noexcept;

    // The last block's matrix and VCA gain, rebuilt only when what they depend on moved.
    MatrixInputs lastInputs;
    Matrix current {};
    bool currentIsIdentity = true, currentValid = false, rampPending = false;
    float lastVcaPosition = -1.0f, lastVcaGain = 1.0f;

    // A block whose matrix and VCA gain stand still mixes by these: for each output
    // channel the input channels it takes and their gains, VCA included.
    struct Term { int input; float gain; };
    Term terms[8][8] {};
    int termCounts[8] {};
    float termsGain = 0.0f;
    int termsChannels = 0;
    bool termsValid = false;

    void mixFixed (juce::AudioBuffer<float>&, int start, int numSamples, int channels, float vcaGain) noexcept;

    std::atomic<TolvaStripPlugin*> linkedMain { nullptr };
    mutable std::atomic<bool> readingMain { false };
    juce::ReferenceCountedObjectPtr<TolvaStripPlugin> linkedMainHold;

    void applyMatrix (juce::AudioBuffer<float>&, int start, int numSamples, const Matrix& from, const Matrix& to,
                      int channels, float vcaFrom, float vcaTo) noexcept;
};
