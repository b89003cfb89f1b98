#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <cmath>

const char* TolvaStripPlugin::xmlTypeName = "tolvaStrip";

namespace
{
constexpr float minus3dB = 0.70710678f;

juce::String panXText (float v)
{
    if (std::abs (v) < 0.005f)
        return "C";
    return juce::String (juce::roundToInt (std::abs (v) * 100.0f)) + (v < 0.0f ? "L" : "R");
}

juce::String panYText (float v)
{
    if (std::abs (v) < 0.005f)
        return "Mid";
    return juce::String (juce::roundToInt (std::abs (v) * 100.0f)) + (v < 0.0f ? " back" : " front");
}

juce::String vcaText (float position)
{
    return juce::String (engine::volumeFaderPositionToDB (position), 1) + " dB";
}

float vcaFromText (const juce::String& text)
{
    return engine::decibelsToVolumeFaderPosition (text.getFloatValue());
}

const builtin::ParameterSpec& panXRow()
{
    static const builtin::ParameterSpec row { "px", "Surround X", -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, "panX" };
    return row;
}

const builtin::ParameterSpec& panYRow()
{
    static const builtin::ParameterSpec row { "py", "Surround Y", -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "panY" };
    return row;
}

const builtin::ParameterSpec& vcaRow()
{
    static const builtin::ParameterSpec row { "vca", "VCA", 0.0f, engine::decibelsToVolumeFaderPosition (12.0f),
                                              engine::decibelsToVolumeFaderPosition (0.0f), 0.0f, 0.0f, "vcaPos" };
    return row;
}

void setIdentity (TolvaStripPlugin::Matrix& m) noexcept
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            m[(size_t) r][(size_t) c] = r == c ? 1.0f : 0.0f;
}

void setFoldDown (TolvaStripPlugin::Matrix& m, bool withRears) noexcept
{
    for (auto& row : m)
        row.fill (0.0f);

    m[0][0] = 1.0f; m[0][2] = minus3dB; m[0][4] = minus3dB;
    m[1][1] = 1.0f; m[1][2] = minus3dB; m[1][5] = minus3dB;

    if (withRears)
    {
        m[0][6] = minus3dB;
        m[1][7] = minus3dB;
    }
}

bool isIdentity (const TolvaStripPlugin::Matrix& m) noexcept
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (std::abs (m[(size_t) r][(size_t) c] - (r == c ? 1.0f : 0.0f)) > 1.0e-6f)
                return false;
    return true;
}
} // namespace

TolvaStripPlugin::TolvaStripPlugin (const engine::PluginCreationInfo& info) : BuiltInPlugin (info)
{
    addStateValue (stripMode, "stripMode", 0);
    addStateValue (stripIn, "stripIn", 2);
    addStateValue (stripOut, "stripOut", 2);
    addStateValue (panWidth, "panWidth", 1.0f);
    addStateValue (panDivergence, "panDivergence", 1.0f);
    addStateValue (panCentre, "panCentre", 1.0f);
    addStateValue (panLfe, "panLfe", -100.0f);
    addStateValue (vcaMute, "vcaMute", false);
    addStateValue (foldDown, "foldDown", true);
    addStateValue (stripOff, "stripOff", false);
    addStateValue (early, "early", false);
    addStateValue (panEarly, "panEarly", false);

    panXParam = &parameters.getParameter (parameters.add (panXRow(), panXText));
    panYParam = &parameters.getParameter (parameters.add (panYRow(), panYText));
    vcaParam = &parameters.getParameter (parameters.add (vcaRow(), vcaText, vcaFromText));
    vcaParam->setLabel ("dB");

    scratch.setSize (8, 4096);
}

TolvaStripPlugin::~TolvaStripPlugin()
{
    notifyListenersOfDeletion();
}

float TolvaStripPlugin::getVcaDb() const noexcept
{
    return engine::volumeFaderPositionToDB (vcaParam->getCurrentValue());
}

void TolvaStripPlugin::setMainStrip (TolvaStripPlugin* main)
{
    if (main == this)
        main = nullptr;

    // The hold goes last so that the audio thread never reads a strip already let go
    // of; a replaced main strip is still held by the routing that replaced it.
    juce::ReferenceCountedObjectPtr<TolvaStripPlugin> hold (main);
    linkedMain.store (main);
    std::swap (linkedMainHold, hold);
}

int TolvaStripPlugin::getNumOutputChannelsGivenInputs (int numInputs)
{
    const auto mode = stripMode.get();

    if (mode == surroundPan || mode == formatConversion)
        return juce::jlimit (1, 64, std::max (numInputs, stripOut.get()));

    return std::max (numInputs, 1);
}

void TolvaStripPlugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    const auto mode = stripMode.get();
    const int count = (mode == surroundPan || mode == formatConversion) ? std::max (stripOut.get(), 2) : 2;

    if (ins != nullptr)
        ins->add (juce::AudioChannelSet::getChannelTypeName (juce::AudioChannelSet::centre));

    if (outs != nullptr)
        for (auto type : juce::AudioChannelSet::discreteChannels (juce::jlimit (1, 64, count)).getChannelTypes())
            outs->add (juce::AudioChannelSet::getChannelTypeName (type));
}

void TolvaStripPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    const int samples = std::max (info.blockSizeSamples, 4096);

    if (scratch.getNumChannels() != 8 || scratch.getNumSamples() != samples)
        scratch.setSize (8, samples);

    firstBlockDone = false;
}

void TolvaStripPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    for (auto* v : { &stripMode, &stripIn, &stripOut })
        restoreOrDefault (*v, tree);
    for (auto* v : { &panWidth, &panDivergence, &panCentre, &panLfe })
        restoreOrDefault (*v, tree);
    for (auto* v : { &vcaMute, &foldDown, &stripOff, &early, &panEarly })
        restoreOrDefault (*v, tree);

    parameters.restore (tree, builtin::ParameterSet::Missing::takeDefault);
}

void TolvaStripPlugin::buildMatrix (Matrix& m, int numChannels, bool isRendering) const noexcept
{
    const int in = juce::jlimit (1, 8, stripIn.get());
    const int out = juce::jlimit (1, 8, stripOut.get());

    switch (stripMode.get())
    {
        case surroundPan:
        {
            const bool isEarly = early.get();

            if (panEarly.get() && ! isEarly)
            {
                setIdentity (m);
                return;
            }

            // An early strip pans as its insert's main strip says.
            const auto* source = this;
            if (isEarly)
                if (auto* main = linkedMain.load())
                    source = main;

            const float x = source->panXParam->getCurrentValue();
            const float y = source->panYParam->getCurrentValue();
            const float divergence = source->panDivergence.get();
            const float centre = source->panCentre.get();
            const float lfe = source->panLfe.get();

            for (auto& row : m)
                row.fill (0.0f);

            float gains[8] {};
            auto setColumn = [&m, out, &gains] (int column)
            {
                for (int r = 0; r < out; ++r)
                    m[(size_t) r][(size_t) column] = gains[r];
            };

            if (in == 1)
            {
                panGains (x, y, divergence, centre, out, gains);
                setColumn (0);
            }
            else
            {
                const float w = juce::jlimit (0.0f, 1.0f, source->panWidth.get());
                panGains (x - w, y, divergence, centre, out, gains);
                setColumn (0);
                panGains (x + w, y, divergence, centre, out, gains);
                setColumn (1);
            }

            if (out >= 4 && lfe > -99.0f)
            {
                const float g = lfe <= -100.0f ? 0.0f : std::pow (10.0f, lfe / 20.0f);
                const int k = std::min (in, 2);
                for (int c = 0; c < k; ++c)
                    m[3][(size_t) c] = g / (float) k;
            }
            return;
        }

        case foldDownToStereo:
            setFoldDown (m, in >= 8);
            return;

        case formatConversion:
        {
            for (auto& row : m)
                row.fill (0.0f);

            if (in == 6 && out == 8)
            {
                for (int c = 0; c < 6; ++c)
                    m[(size_t) c][(size_t) c] = 1.0f;
            }
            else if (in == 8 && out == 6)
            {
                for (int c = 0; c < 4; ++c)
                    m[(size_t) c][(size_t) c] = 1.0f;
                m[4][4] = minus3dB; m[4][6] = minus3dB;
                m[5][5] = minus3dB; m[5][7] = minus3dB;
            }
            else
            {
                for (int c = 0; c < std::min (in, out); ++c)
                    m[(size_t) c][(size_t) c] = 1.0f;
            }
            return;
        }

        case listeningFoldDown:
            if (foldDown.get() && ! isRendering && numChannels > 2)
                setFoldDown (m, numChannels >= 8);
            else
                setIdentity (m);
            return;

        default:
            setIdentity (m);
            return;
    }
}

void TolvaStripPlugin::applyMatrix (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                    const Matrix& next, int channels) noexcept
{
    // A block longer than the scratch is mixed in pieces: the gains still move from
    // the previous matrix to the new one once across the whole block.
    const int piece = scratch.getNumSamples();
    const float step = 1.0f / (float) numSamples;

    for (int done = 0; done < numSamples; done += piece)
    {
        const int n = std::min (piece, numSamples - done);

        for (int c = 0; c < channels; ++c)
            scratch.copyFrom (c, 0, buffer, c, start + done, n);

        for (int k = 0; k < channels; ++k)
        {
            auto* dest = buffer.getWritePointer (k, start + done);
            juce::FloatVectorOperations::clear (dest, n);

            for (int l = 0; l < channels; ++l)
            {
                const float from = previous[(size_t) k][(size_t) l], to = next[(size_t) k][(size_t) l];

                if (from == 0.0f && to == 0.0f)
                    continue;

                const auto* src = scratch.getReadPointer (l);

                if (from == to)
                {
                    juce::FloatVectorOperations::addWithMultiply (dest, src, to, n);
                    continue;
                }

                const float delta = (to - from) * step;
                float g = from + delta * (float) done;

                for (int i = 0; i < n; ++i, g += delta)
                    dest[i] += src[i] * g;
            }
        }
    }
}

void TolvaStripPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int numSamples = rc.getNumSamples();

    if (buffer == nullptr || numSamples <= 0 || buffer->getNumChannels() <= 0)
        return;

    const int n = buffer->getNumChannels();
    const int start = rc.bufferStartSample;

    Matrix next;
    buildMatrix (next, n, rc.isRendering);
    const bool identity = isIdentity (next);

    if (! firstBlockDone)
        previous = next;

    if (! identity && ! rc.isBufferClear)
        applyMatrix (*buffer, start, numSamples, next, std::min (n, 8));

    previous = next;

    if (! early.get())
    {
        const float target = (vcaMute.get() || stripOff.get())
                                 ? 0.0f
                                 : juce::Decibels::decibelsToGain (getVcaDb(), -100.0f);

        if (! firstBlockDone)
            previousVcaGain = target;

        if ((std::abs (target - 1.0f) > 1.0e-6f || std::abs (previousVcaGain - 1.0f) > 1.0e-6f) && ! rc.isBufferClear)
            for (int c = 0; c < n; ++c)
                buffer->applyGainRamp (c, start, numSamples, previousVcaGain, target);

        previousVcaGain = target;
    }

    firstBlockDone = true;
}
