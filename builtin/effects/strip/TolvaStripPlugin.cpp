#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

#include <cmath>
#include <cstring>
#include <thread>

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
    static const builtin::ParameterSpec row { "vca", "VCA", 0.0f, engine::decibelsToVolumeFaderPosition (TolvaStripPlugin::vcaTopDb),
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

/** Identity within 1e-6 over the channels that exist (the first `channels`). */
bool isIdentity (const TolvaStripPlugin::Matrix& m, int channels) noexcept
{
    for (int r = 0; r < channels; ++r)
        for (int c = 0; c < channels; ++c)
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

}

TolvaStripPlugin::~TolvaStripPlugin()
{
}

float TolvaStripPlugin::getVcaDb() const noexcept
{
    return engine::volumeFaderPositionToDB (vcaParam->getCurrentValue());
}

void TolvaStripPlugin::setMainStrip (TolvaStripPlugin* main)
{
    if (main == this)
        main = nullptr;

    juce::ReferenceCountedObjectPtr<TolvaStripPlugin> hold (main);
    linkedMain.store (main);

    // The strip let go of may be the last reference: wait until the audio thread is
    // not between reading the old pointer and its last use (a few loads at most).
    while (readingMain.load())
        std::this_thread::yield();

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
    juce::ignoreUnused (info);
    firstBlockDone = false;
    currentValid = false;
}

void TolvaStripPlugin::reset()
{
    restartRequested.store (true);
}

void TolvaStripPlugin::resetRequestedByPlayback() noexcept
{
    playbackJumped.store (true);
}

bool TolvaStripPlugin::carriesOnFromLastBlock (const engine::PluginRenderContext& rc) noexcept
{
    // The matrix and VCA gain of the last block are what was heard last, but after
    // a stop they belong to how things stood then: settings changed while stopped
    // (while no block came, or blocks of silence did) are not to be swept through
    // at the start of play, where a burst of sound would reach speakers it no
    // longer belongs in. Stopped blocks carry on from each other, so what is
    // monitored then still ramps.
    //
    // While playing on, where the block starts decides, not the playback's report
    // of a jump: the playback reports the loop's wrap as a jump too, yet the sound
    // goes on through it, and a change landing on the wrap must ramp like any other.
    const bool restarted = restartRequested.exchange (false);
    const bool jumped = playbackJumped.exchange (false);
    const auto rate = getSampleRate();
    const auto startSample = (juce::int64) std::llround (rc.editTime.getStart() * rate);
    const bool playingOn = rc.isPlaying && lastBlockPlaying;

    // The place a block playing on starts at: where the last one ended, or, once the
    // last one reached the loop's end (behind a latency it may have run past it), as
    // far into the loop from its start.
    auto followsOn = [&]
    {
        if (startSample == lastBlockEndSample)
            return true;

        const auto& pos = rc.position;
        return pos.isLooping && pos.loopEndSample > pos.loopStartSample && lastBlockEndSample >= pos.loopEndSample
            && startSample == pos.loopStartSample + (lastBlockEndSample - pos.loopEndSample);
    };

    const bool carriesOn = firstBlockDone && ! restarted
                            && (playingOn ? followsOn() : (! rc.isPlaying && ! jumped));

    lastBlockPlaying = rc.isPlaying;
    lastBlockEndSample = (juce::int64) std::llround (rc.editTime.getEnd() * rate);
    return carriesOn;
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

TolvaStripPlugin::MatrixInputs TolvaStripPlugin::readMatrixInputs (int numChannels, bool isRendering) const noexcept
{
    MatrixInputs m;
    m.mode = stripMode.get();
    m.in = juce::jlimit (1, 8, stripIn.get());
    m.out = juce::jlimit (1, 8, stripOut.get());
    m.numChannels = numChannels;
    m.early = early.get();
    m.panEarly = panEarly.get();
    m.foldDown = foldDown.get();
    m.isRendering = isRendering;

    // An early strip pans as its insert's main strip says. While it reads the main
    // strip, setMainStrip does not let that strip go.
    auto readPan = [&m] (const TolvaStripPlugin& source)
    {
        m.x = source.panXParam->getCurrentValue();
        m.y = source.panYParam->getCurrentValue();
        m.divergence = source.panDivergence.get();
        m.centre = source.panCentre.get();
        m.lfe = source.panLfe.get();
        m.width = source.panWidth.get();
    };

    if (m.early)
    {
        readingMain.store (true);
        auto* main = linkedMain.load();
        readPan (main != nullptr ? *main : *this);
        readingMain.store (false);
    }
    else
    {
        readPan (*this);
    }

    return m;
}

void TolvaStripPlugin::buildMatrix (Matrix& m, const MatrixInputs& s) noexcept
{
    const int in = s.in, out = s.out;

    switch (s.mode)
    {
        case surroundPan:
        {
            if (s.panEarly && ! s.early)
            {
                setIdentity (m);
                return;
            }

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
                panGains (s.x, s.y, s.divergence, s.centre, out, gains);
                setColumn (0);
            }
            else
            {
                const float w = std::isfinite (s.width) ? juce::jlimit (0.0f, 1.0f, s.width) : 1.0f;
                panGains (s.x - w, s.y, s.divergence, s.centre, out, gains);
                setColumn (0);
                panGains (s.x + w, s.y, s.divergence, s.centre, out, gains);
                setColumn (1);
            }

            if (out >= 4 && s.lfe > -99.0f)
            {
                const float g = s.lfe <= -100.0f ? 0.0f : std::pow (10.0f, std::min (s.lfe, 24.0f) / 20.0f);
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
            if (s.foldDown && ! s.isRendering && s.numChannels > 2)
                setFoldDown (m, s.numChannels >= 8);
            else
                setIdentity (m);
            return;

        default:
            setIdentity (m);
            return;
    }
}

namespace
{
/** The mix of one block, in place: each output channel k is the sum over l of the
    input channels times a gain moving linearly from from[k][l] (first sample)
    towards to[k][l], all times the VCA gain moving from vcaFrom towards vcaTo.
    It goes in pieces of a few frames whose inputs are copied to the stack first,
    so no scratch buffer is needed, whatever the block's length, and the loops
    over a piece's samples vectorise. */
template <int C>
void mixFrames (float* const* ch, int numSamples, const TolvaStripPlugin::Matrix& from, const TolvaStripPlugin::Matrix& to,
                float vcaFrom, float vcaTo) noexcept
{
    constexpr int piece = 64;
    float g0[C][C], dg[C][C];
    const float step = 1.0f / (float) numSamples;
    const float dv = (vcaTo - vcaFrom) * step;
    bool ramps = dv != 0.0f;

    for (int k = 0; k < C; ++k)
        for (int l = 0; l < C; ++l)
        {
            g0[k][l] = from[(size_t) k][(size_t) l];
            dg[k][l] = (to[(size_t) k][(size_t) l] - g0[k][l]) * step;
            ramps = ramps || dg[k][l] != 0.0f;
        }

    if (! ramps)
        for (int k = 0; k < C; ++k)
            for (int l = 0; l < C; ++l)
                g0[k][l] *= vcaFrom;

    alignas (16) float x[C][piece];
    alignas (16) float y[piece];
    alignas (16) float t[piece];

    for (int base = 0; base < numSamples; base += piece)
    {
        const int m = std::min (piece, numSamples - base);

        for (int l = 0; l < C; ++l)
            std::copy (ch[l] + base, ch[l] + base + m, x[l]);

        if (ramps)
            for (int i = 0; i < m; ++i)
                t[i] = (float) (base + i);

        for (int k = 0; k < C; ++k)
        {
            auto* out = ch[k] + base;

            if (! ramps)
            {
                // The usual block: fixed gains, JUCE's vector operations.
                bool written = false;

                for (int l = 0; l < C; ++l)
                {
                    const float g = g0[k][l];

                    if (g == 0.0f)
                        continue;

                    if (written)
                        juce::FloatVectorOperations::addWithMultiply (out, x[l], g, m);
                    else
                        juce::FloatVectorOperations::multiply (out, x[l], g, m);

                    written = true;
                }

                if (! written)
                    juce::FloatVectorOperations::clear (out, m);

                continue;
            }

            std::fill (y, y + m, 0.0f);

            for (int l = 0; l < C; ++l)
            {
                const float g = g0[k][l], d = dg[k][l];

                if (g != 0.0f || d != 0.0f)
                    for (int i = 0; i < m; ++i)
                        y[i] += (g + d * t[i]) * x[l][i];
            }

            for (int i = 0; i < m; ++i)
                out[i] = y[i] * (vcaFrom + dv * t[i]);
        }
    }
}
} // namespace

void TolvaStripPlugin::applyMatrix (juce::AudioBuffer<float>& buffer, int start, int numSamples, const Matrix& from,
                                    const Matrix& next, int channels, float vcaFrom, float vcaTo) noexcept
{
    float* ch[8] {};
    for (int c = 0; c < channels; ++c)
        ch[c] = buffer.getWritePointer (c, start);

    switch (channels)
    {
        case 1:  mixFrames<1> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        case 2:  mixFrames<2> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        case 3:  mixFrames<3> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        case 4:  mixFrames<4> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        case 5:  mixFrames<5> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        case 6:  mixFrames<6> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        case 7:  mixFrames<7> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
        default: mixFrames<8> (ch, numSamples, from, next, vcaFrom, vcaTo); break;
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
    const bool carriesOn = carriesOnFromLastBlock (rc);

    const auto inputs = readMatrixInputs (n, rc.isRendering);

    if (! currentValid || ! (inputs == lastInputs))
    {
        // What was applied so far is where the ramp starts (none on the first block,
        // nor on one that does not carry on from the last).
        previous = current;
        buildMatrix (current, inputs);
        currentIsIdentity = isIdentity (current, std::min (n, 8));
        lastInputs = inputs;
        rampPending = currentValid && carriesOn;
        currentValid = true;
        termsValid = false;
    }

    // The VCA stage (none in an early strip): its gain moves from the last block's
    // to this block's target.
    float vcaFrom = 1.0f, vcaTo = 1.0f;

    if (! inputs.early)
    {
        const float position = vcaParam->getCurrentValue();

        if (position != lastVcaPosition)
        {
            lastVcaPosition = position;
            lastVcaGain = juce::Decibels::decibelsToGain (engine::volumeFaderPositionToDB (position), -100.0f);
        }

        vcaTo = (vcaMute.get() || stripOff.get()) ? 0.0f : lastVcaGain;
        vcaFrom = carriesOn ? previousVcaGain : vcaTo;
        previousVcaGain = vcaTo;
    }

    const bool vcaApplies = std::abs (vcaTo - 1.0f) > 1.0e-6f || std::abs (vcaFrom - 1.0f) > 1.0e-6f;
    const int mixed = std::min (n, 8);

    if (! rc.isBufferClear)
    {
        if (! currentIsIdentity)
        {
            // The matrix and the VCA in one pass over the first eight channels.
            if (rampPending || vcaFrom != vcaTo)
                applyMatrix (*buffer, start, numSamples, rampPending ? previous : current, current, mixed,
                             vcaApplies ? vcaFrom : 1.0f, vcaApplies ? vcaTo : 1.0f);
            else
                mixFixed (*buffer, start, numSamples, mixed, vcaApplies ? vcaTo : 1.0f);

            if (vcaApplies)
                for (int c = mixed; c < n; ++c)
                    buffer->applyGainRamp (c, start, numSamples, vcaFrom, vcaTo);
        }
        else if (vcaApplies)
        {
            for (int c = 0; c < n; ++c)
                buffer->applyGainRamp (c, start, numSamples, vcaFrom, vcaTo);
        }
    }

    rampPending = false;
    firstBlockDone = true;
}

void TolvaStripPlugin::mixFixed (juce::AudioBuffer<float>& buffer, int start, int numSamples, int channels, float vcaGain) noexcept
{
    if (! termsValid || termsGain != vcaGain || termsChannels != channels)
    {
        for (int k = 0; k < channels; ++k)
        {
            termCounts[k] = 0;
            for (int l = 0; l < channels; ++l)
                if (const float g = current[(size_t) k][(size_t) l]; g != 0.0f)
                    terms[k][termCounts[k]++] = { l, g * vcaGain };
        }

        termsGain = vcaGain;
        termsChannels = channels;
        termsValid = true;
    }

    if (channels == 2)
    {
        // The common stereo case: one pass, each frame read before it is written.
        auto* left = buffer.getWritePointer (0, start);
        auto* right = buffer.getWritePointer (1, start);
        float g[2][2] {};
        for (int k = 0; k < 2; ++k)
            for (int t = 0; t < termCounts[k]; ++t)
                g[k][terms[k][t].input] = terms[k][t].gain;

        const float g00 = g[0][0], g01 = g[0][1], g10 = g[1][0], g11 = g[1][1];
#pragma GCC ivdep
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = left[i], b = right[i];
            left[i] = g00 * a + g01 * b;
            right[i] = g10 * a + g11 * b;
        }
        return;
    }

    float* ch[8] {};
    for (int c = 0; c < channels; ++c)
        ch[c] = buffer.getWritePointer (c, start);

    // In pieces whose inputs are copied to the stack first: every output reads the
    // inputs as they were, and no scratch buffer is needed whatever the length.
    constexpr int piece = 64;
    alignas (16) float x[8][piece];

    for (int base = 0; base < numSamples; base += piece)
    {
        const int m = std::min (piece, numSamples - base);

        // A whole piece is a copy of known size, which compiles to a few vector moves.
        if (m == piece)
            for (int c = 0; c < channels; ++c)
                std::memcpy (x[c], ch[c] + base, sizeof (float) * piece);
        else
            for (int c = 0; c < channels; ++c)
                std::copy (ch[c] + base, ch[c] + base + m, x[c]);

        for (int k = 0; k < channels; ++k)
        {
            auto* out = ch[k] + base;
            const int count = termCounts[k];

            if (count == 0)
            {
                juce::FloatVectorOperations::clear (out, m);
                continue;
            }

            juce::FloatVectorOperations::multiply (out, x[terms[k][0].input], terms[k][0].gain, m);
            for (int t = 1; t < count; ++t)
                juce::FloatVectorOperations::addWithMultiply (out, x[terms[k][t].input], terms[k][t].gain, m);
        }
    }
}
