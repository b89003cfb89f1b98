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

void VolumeAndPanPlugin::GainRamp::setTargetValue (float v) noexcept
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

void VolumeAndPanPlugin::GainRamp::skip (int numSamples) noexcept
{
    if (numSamples >= countdown)
    {
        setCurrentAndTargetValue (target);
        return;
    }

    current += step * (float) numSamples;
    countdown -= numSamples;
}

namespace
{
    /** One side's gain on its samples: the gliding part stepped sample by sample
        (each step waits on the last), the rest a plain multiply by the target. */
    void applyRamp (VolumeAndPanPlugin::GainRamp& gain, float* x, int numSamples) noexcept
    {
        const int stepping = std::min (numSamples, gain.countdown);
        const int added = stepping == gain.countdown ? stepping - 1 : stepping;
        auto v = gain.current;
        const auto step = gain.step;
        int i = 0;

        for (; i < added; ++i)
            x[i] *= (v += step);

        gain.countdown -= stepping;

        if (stepping > 0 && gain.countdown == 0)
            x[i++] *= (v = gain.target);

        gain.current = v;

        if (i < numSamples)
            juce::FloatVectorOperations::multiply (x + i, gain.target, numSamples - i);
    }

    /** Both sides, which usually glide together: their steps in one loop, so the
        two chains of additions overlap. */
    void applyGains (VolumeAndPanPlugin::GainRamp& left, VolumeAndPanPlugin::GainRamp& right,
                     float* l, float* r, int numSamples) noexcept
    {
        if (left.countdown == right.countdown && left.countdown > 1 && numSamples > 1)
        {
            const int together = std::min (numSamples, left.countdown - 1);
            auto vl = left.current, vr = right.current;
            const auto sl = left.step, sr = right.step;

            for (int i = 0; i < together; ++i)
            {
                l[i] *= (vl += sl);
                r[i] *= (vr += sr);
            }

            left.current = vl;
            right.current = vr;
            left.countdown -= together;
            right.countdown -= together;
            applyRamp (left, l + together, numSamples - together);
            applyRamp (right, r + together, numSamples - together);
            return;
        }

        applyRamp (left, l, numSamples);
        applyRamp (right, r, numSamples);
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
        // piece's value to this one's across the piece. The rest of a piece a
        // block cut carries on that ramp, so the gains do not depend on where
        // the blocks fall.
        if (! rc.continuesPiece)
        {
            const auto steps = std::max (1, rc.pieceLength > 0 ? rc.pieceLength : numSamples);
            leftGain.reset (steps);
            rightGain.reset (steps);
        }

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

    // Mono or many channels: the volume only, as a straight ramp across the call
    // from where the glide is to where it will be (JUCE's applyGainRamp: the
    // first sample at the start, each next one an increment on). A piece of
    // automation takes its ramp across the whole piece, carried on through the
    // rest of it when a block cut it.
    const auto startGain = leftGain.current;

    if (rc.parametersMoving && ! rc.continuesPiece)
    {
        auto whole = leftGain;
        const auto length = std::max (1, rc.pieceLength > 0 ? rc.pieceLength : numSamples);
        whole.skip (length);
        monoGain = startGain;
        monoIncrement = whole.current == startGain ? 0.0f : (whole.current - startGain) / (float) length;
    }

    leftGain.skip (numSamples);
    rightGain.skip (numSamples);

    if (! rc.parametersMoving)
    {
        buffer.applyGainRamp (rc.bufferStartSample, numSamples, startGain, leftGain.current);
        return;
    }

    if (monoIncrement == 0.0f)
    {
        buffer.applyGain (rc.bufferStartSample, numSamples, monoGain);
        return;
    }

    auto g = monoGain;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* d = buffer.getWritePointer (ch, rc.bufferStartSample);
        g = monoGain;

        for (int i = 0; i < numSamples; ++i)
        {
            d[i] *= g;
            g += monoIncrement;
        }
    }

    monoGain = g;
}

} // namespace engine
