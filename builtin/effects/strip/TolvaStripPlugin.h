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

    /** Reads all the properties back (missing ones take their defaults), then sets
        the three parameters to their properties. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    //==============================================================================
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

    /** Audio thread: the matrix this strip would use for a block of numChannels
        channels (rendering or not). */
    void buildMatrix (Matrix&, int numChannels, bool isRendering) const noexcept;

private:
    juce::AudioBuffer<float> scratch;
    Matrix previous {};
    float previousVcaGain = 1.0f;
    bool firstBlockDone = false;

    std::atomic<TolvaStripPlugin*> linkedMain { nullptr };
    juce::ReferenceCountedObjectPtr<TolvaStripPlugin> linkedMainHold;

    void applyMatrix (juce::AudioBuffer<float>&, int start, int numSamples, const Matrix&, int channels) noexcept;
};
