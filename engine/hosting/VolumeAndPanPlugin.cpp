#include "engine/hosting/VolumeAndPanPlugin.h"

namespace engine
{

float decibelsToVolumeFaderPosition (float dB) noexcept
{
    return dB > -100.0f ? std::exp ((dB - 6.0f) / 20.0f) : 0.0f;
}

float volumeFaderPositionToDB (float position) noexcept
{
    if (! (position > 0.0f))
        return -100.0f;

    return std::max (-100.0f, 20.0f * std::log (position) + 6.0f);
}

const char* VolumeAndPanPlugin::xmlTypeName = "volume";

juce::ValueTree VolumeAndPanPlugin::create()
{
    return Plugin::create (xmlTypeName);
}

static juce::String dbText (float position)
{
    auto dB = volumeFaderPositionToDB (position);
    return dB <= -100.0f ? juce::String ("-inf dB") : juce::String (dB, 1) + " dB";
}

static juce::String panText (float pan)
{
    if (std::abs (pan) < 0.005f)
        return "C";

    return juce::String (juce::roundToInt (std::abs (pan) * 100.0f)) + (pan < 0 ? "L" : "R");
}

VolumeAndPanPlugin::VolumeAndPanPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    auto* um = getUndoManager();
    volume.referTo (state, IDs::volume, um, decibelsToVolumeFaderPosition (0.0f));
    pan.referTo (state, IDs::pan, um, 0.0f);

    volParam = addParam ("volume", "Volume", { 0.0f, 1.0f }, dbText,
                         [] (const juce::String& s) { return decibelsToVolumeFaderPosition (s.getFloatValue()); });
    volParam->setLabel ("dB");
    panParam = addParam ("pan", "Pan", { -1.0f, 1.0f }, panText, {});

    volParam->attachToCurrentValue (volume);
    panParam->attachToCurrentValue (pan);
}

VolumeAndPanPlugin::~VolumeAndPanPlugin()
{
    volParam->detachFromCurrentValue();
    panParam->detachFromCurrentValue();
}

float VolumeAndPanPlugin::getSliderPos() const           { return volParam->getCurrentValue(); }
void VolumeAndPanPlugin::setSliderPos (float p)          { volParam->setParameter (juce::jlimit (0.0f, 1.0f, p), juce::sendNotification); }
float VolumeAndPanPlugin::getVolumeDb() const            { return volumeFaderPositionToDB (getSliderPos()); }
void VolumeAndPanPlugin::setVolumeDb (float dB)          { setSliderPos (decibelsToVolumeFaderPosition (dB)); }
float VolumeAndPanPlugin::getPan() const                 { return panParam->getCurrentValue(); }

void VolumeAndPanPlugin::setPan (float p)
{
    if (! std::isfinite (p))
        return;

    p = juce::jlimit (-1.0f, 1.0f, p);

    if (std::abs (p) < 0.005f)
        p = 0.0f;

    panParam->setParameter (p, juce::sendNotification);
}

namespace
{
    // How long a fader move by hand takes to reach the sound: long enough that
    // a jump does not click.
    constexpr double smoothingSeconds = 0.02;
}

namespace
{
    /** The two sides' gains, sample by sample while they glide, as the smoothers'
        own applyGain would give them. The glides are stepped on copies, in a loop
        of their own for both sides: the steps of one side wait on each other, not
        on the audio written through a pointer that might alias the smoother, and
        the two sides' steps overlap. The audio is then a plain multiply. */
    void applyGains (juce::LinearSmoothedValue<float>& leftGain, juce::LinearSmoothedValue<float>& rightGain,
                     float* left, float* right, int numSamples) noexcept
    {
        if (! leftGain.isSmoothing() && ! rightGain.isSmoothing())
        {
            juce::FloatVectorOperations::multiply (left, leftGain.getTargetValue(), numSamples);
            juce::FloatVectorOperations::multiply (right, rightGain.getTargetValue(), numSamples);
            return;
        }

        auto l = leftGain, r = rightGain;
        constexpr int chunk = 64;
        float gl[chunk], gr[chunk];

        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = std::min (chunk, numSamples - start);

            for (int i = 0; i < n; ++i)
            {
                gl[i] = l.getNextValue();
                gr[i] = r.getNextValue();
            }

            for (int i = 0; i < n; ++i)
            {
                left[start + i] *= gl[i];
                right[start + i] *= gr[i];
            }
        }

        leftGain = l;
        rightGain = r;
    }
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    leftGain.reset (sampleRate, smoothingSeconds);
    rightGain.reset (sampleRate, smoothingSeconds);
    rampsAcrossPieces = false;
    reset();
}

void VolumeAndPanPlugin::reset()
{
    auto gain = juce::Decibels::decibelsToGain (getVolumeDb(), -100.0f);
    auto p = getPan();
    leftGain.setCurrentAndTargetValue (gain * std::min (1.0f, 1.0f - p));
    rightGain.setCurrentAndTargetValue (gain * std::min (1.0f, 1.0f + p));
    startsOnTarget = true;
}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.isBufferClear)
        return;

    // Balance pan: the centre leaves both sides at unity, turning one way lowers the other side.
    auto gain = juce::Decibels::decibelsToGain (getVolumeDb(), -100.0f);
    auto p = getPan();
    const auto left = gain * std::min (1.0f, 1.0f - p), right = gain * std::min (1.0f, 1.0f + p);

    auto& buffer = *rc.destBuffer;
    auto numSamples = rc.getNumSamples();

    if (startsOnTarget.exchange (false))
    {
        leftGain.setCurrentAndTargetValue (left);
        rightGain.setCurrentAndTargetValue (right);
    }
    else if (rc.parametersMoving)
    {
        // Automation gives a value for each short piece: ramp from the last
        // piece's value to this one's across the piece.
        leftGain.reset (std::max (1, numSamples));
        rightGain.reset (std::max (1, numSamples));
        rampsAcrossPieces = true;
    }
    else if (rampsAcrossPieces)
    {
        leftGain.reset (sampleRate, smoothingSeconds);
        rightGain.reset (sampleRate, smoothingSeconds);
        rampsAcrossPieces = false;
    }

    leftGain.setTargetValue (left);
    rightGain.setTargetValue (right);
    auto numChannels = buffer.getNumChannels();

    if (numChannels == 2)
    {
        applyGains (leftGain, rightGain, buffer.getWritePointer (0, rc.bufferStartSample),
                    buffer.getWritePointer (1, rc.bufferStartSample), numSamples);
        return;
    }

    // Mono or many channels: the volume only.
    auto start = leftGain.getCurrentValue();
    leftGain.skip (numSamples);
    rightGain.skip (numSamples);
    buffer.applyGainRamp (rc.bufferStartSample, numSamples, start, leftGain.getCurrentValue());
}

} // namespace engine
