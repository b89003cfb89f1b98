#include "engine/hosting/VolumeAndPanPlugin.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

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

    /** One held piece's glide on its own, from sample `from` of it on. */
    template <int numChannels>
    float glide (float* const* x, int from, int adds, float g, float step) noexcept
    {
        for (int i = from; i < adds; ++i)
        {
            g += step;
            x[0][i] *= g;

            if constexpr (numChannels == 2)
                x[1][i] *= g;
        }

        return g;
    }

    /** The held pieces' gains on one channel, or on two that share them. Each
        piece's glide is a chain of additions that waits on itself, but the pieces'
        chains do not wait on each other (a piece starts from its own value), so
        four of them are stepped side by side; the rest of each piece is a plain
        multiply by its target. Gives the last piece's last stepped gain. */
    template <int numChannels, typename Piece, typename Side>
    float applyHeld (const Piece* pieces, int numPieces, Side Piece::* side, float* const* channels) noexcept
    {
        const auto at = [channels] (const Piece& p, int c) { return channels[numChannels == 2 ? c : 0] + p.start; };
        float last = 0.0f;
        int p = 0;

        for (; p + 4 <= numPieces; p += 4)
        {
            auto& a = pieces[p].*side;
            auto& b = pieces[p + 1].*side;
            auto& c = pieces[p + 2].*side;
            auto& d = pieces[p + 3].*side;
            float* const xa[] = { at (pieces[p], 0), at (pieces[p], 1) };
            float* const xb[] = { at (pieces[p + 1], 0), at (pieces[p + 1], 1) };
            float* const xc[] = { at (pieces[p + 2], 0), at (pieces[p + 2], 1) };
            float* const xd[] = { at (pieces[p + 3], 0), at (pieces[p + 3], 1) };
            auto ga = a.from, gb = b.from, gc = c.from, gd = d.from;
            const auto sa = a.step, sb = b.step, sc = c.step, sd = d.step;
            const auto common = std::min ({ a.adds, b.adds, c.adds, d.adds });
            int i = 0;

           #if JUCE_USE_SSE_INTRINSICS
            {
                // The four chains in one register's lanes, four steps at a time,
                // turned round so that each piece's four gains meet its samples.
                auto g = _mm_setr_ps (ga, gb, gc, gd);
                const auto step = _mm_setr_ps (sa, sb, sc, sd);

                for (; i + 4 <= common; i += 4)
                {
                    auto g0 = g = _mm_add_ps (g, step);
                    auto g1 = g = _mm_add_ps (g, step);
                    auto g2 = g = _mm_add_ps (g, step);
                    auto g3 = g = _mm_add_ps (g, step);
                    _MM_TRANSPOSE4_PS (g0, g1, g2, g3);

                    for (int ch = 0; ch < numChannels; ++ch)
                    {
                        _mm_storeu_ps (xa[ch] + i, _mm_mul_ps (_mm_loadu_ps (xa[ch] + i), g0));
                        _mm_storeu_ps (xb[ch] + i, _mm_mul_ps (_mm_loadu_ps (xb[ch] + i), g1));
                        _mm_storeu_ps (xc[ch] + i, _mm_mul_ps (_mm_loadu_ps (xc[ch] + i), g2));
                        _mm_storeu_ps (xd[ch] + i, _mm_mul_ps (_mm_loadu_ps (xd[ch] + i), g3));
                    }
                }

                alignas (16) float lanes[4];
                _mm_store_ps (lanes, g);
                ga = lanes[0];
                gb = lanes[1];
                gc = lanes[2];
                gd = lanes[3];
            }
           #endif

            for (; i < common; ++i)
            {
                ga += sa;
                gb += sb;
                gc += sc;
                gd += sd;
                xa[0][i] *= ga;
                xb[0][i] *= gb;
                xc[0][i] *= gc;
                xd[0][i] *= gd;

                if constexpr (numChannels == 2)
                {
                    xa[1][i] *= ga;
                    xb[1][i] *= gb;
                    xc[1][i] *= gc;
                    xd[1][i] *= gd;
                }
            }

            glide<numChannels> (xa, common, a.adds, ga, sa);
            glide<numChannels> (xb, common, b.adds, gb, sb);
            glide<numChannels> (xc, common, c.adds, gc, sc);
            last = glide<numChannels> (xd, common, d.adds, gd, sd);
        }

        for (; p < numPieces; ++p)
        {
            auto& s = pieces[p].*side;
            float* const x[] = { at (pieces[p], 0), at (pieces[p], 1) };
            last = glide<numChannels> (x, 0, s.adds, s.from, s.step);
        }

        for (int q = 0; q < numPieces; ++q)
        {
            auto& s = pieces[q].*side;
            const auto rest = pieces[q].length - s.adds;

            for (int c = 0; c < numChannels; ++c)
            {
                auto* x = at (pieces[q], c) + s.adds;

                // Usually the one sample that lands on the target.
                if (rest <= 8)
                    for (int i = 0; i < rest; ++i)
                        x[i] *= s.target;
                else
                    juce::FloatVectorOperations::multiply (x, s.target, rest);
            }
        }

        return last;
    }
}

namespace
{
    // Compared to the bit: a gain of -0 multiplies to other samples than one of +0.
    bool sameBits (float a, float b) noexcept
    {
        std::uint32_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    bool sameRamp (const VolumeAndPanPlugin::GainRamp& a, const VolumeAndPanPlugin::GainRamp& b) noexcept
    {
        return sameBits (a.current, b.current) && sameBits (a.target, b.target) && sameBits (a.step, b.step)
                 && a.countdown == b.countdown && a.stepsToTarget == b.stepsToTarget;
    }
}

VolumeAndPanPlugin::HeldSide VolumeAndPanPlugin::holdSide (GainRamp& gain, int numSamples) noexcept
{
    // What applyRamp would do to the piece, without doing it yet.
    HeldSide h { gain.current, gain.step, gain.target, 0 };

    if (numSamples >= gain.countdown)
    {
        h.adds = std::max (0, gain.countdown - 1);
        gain.setCurrentAndTargetValue (gain.target);

        if (h.adds == 0)
            h.from = h.step = 0.0f;     // not used: the sides compare on what they do
    }
    else
    {
        // Still gliding at the piece's end: its gain is known once the piece has run.
        h.adds = numSamples;
        gain.countdown -= numSamples;
    }

    return h;
}

void VolumeAndPanPlugin::runHeldPieces() noexcept
{
    if (numHeld == 0)
        return;

    float* channels[] = { heldBuffer->getWritePointer (0), heldBuffer->getWritePointer (1) };
    float lastLeft, lastRight;

    if (heldSidesAgree)
    {
        lastLeft = lastRight = applyHeld<2> (held.data(), numHeld, &HeldPiece::left, channels);
    }
    else
    {
        lastLeft = applyHeld<1> (held.data(), numHeld, &HeldPiece::left, channels);
        lastRight = applyHeld<1> (held.data(), numHeld, &HeldPiece::right, channels + 1);
    }

    // A glide the block cut carries on from where it got to.
    if (leftGain.countdown > 0)
        leftGain.current = lastLeft;

    if (rightGain.countdown > 0)
        rightGain.current = lastRight;

    numHeld = 0;
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    leftGain.reset (sampleRate, smoothingSeconds);
    rightGain.reset (sampleRate, smoothingSeconds);
    rampsAcrossPieces = false;
    numHeld = 0;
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

void VolumeAndPanPlugin::holdPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int pieceLength,
                                    bool continues, float left, float right) noexcept
{
    // A piece that carries on a ramp starts from where the held ones leave it.
    if (numHeld > 0 && (continues || numHeld == (int) held.size() || heldBuffer != &buffer || heldEnd != start))
        runHeldPieces();

    // What applyToBuffer does to the sides on a moving piece (below), without the samples.
    const bool onTarget = startsOnTarget.load (std::memory_order_relaxed) && startsOnTarget.exchange (false);
    const auto steps = std::max (1, pieceLength > 0 ? pieceLength : numSamples);
    const auto setUp = [&] (GainRamp& gain, float value)
    {
        if (onTarget)
            gain.setCurrentAndTargetValue (value);
        else if (! continues)
            gain.reset (steps);

        gain.setTargetValue (value);
    };

    if (! onTarget)
        rampsAcrossPieces = true;

    // In the middle the two sides are one ramp: worked out once.
    const bool asOne = sameBits (left, right) && sameRamp (leftGain, rightGain);
    setUp (leftGain, left);

    if (numHeld == 0)
    {
        heldBuffer = &buffer;
        heldSidesAgree = true;
    }

    auto& piece = held[(size_t) numHeld++];
    piece.start = start;
    piece.length = numSamples;
    piece.left = holdSide (leftGain, numSamples);

    if (asOne)
    {
        rightGain = leftGain;
        piece.right = piece.left;
    }
    else
    {
        setUp (rightGain, right);
        piece.right = holdSide (rightGain, numSamples);
        heldSidesAgree = heldSidesAgree && piece.left.adds == piece.right.adds && sameBits (piece.left.from, piece.right.from)
                           && sameBits (piece.left.step, piece.right.step) && sameBits (piece.left.target, piece.right.target);
    }

    heldEnd = start + numSamples;
}

bool VolumeAndPanPlugin::takesPiecesOf (const AutomatableParameter& parameter, int numChannels) const
{
    return &parameter == volParam.get() && numChannels == 2;
}

void VolumeAndPanPlugin::applyToPieces (const PluginRenderContext& rc, const AutomationPiece* pieces, int numPieces)
{
    if (rc.destBuffer == nullptr || rc.isBufferClear || rc.destBuffer->getNumChannels() != 2)
    {
        // Not what takesPiecesOf agreed to: a call a piece, as they would have come.
        auto one = rc;

        for (int i = 0; i < numPieces; ++i)
        {
            volParam->setCurrentValueFromAudioThread (pieces[i].value);
            one.bufferStartSample = rc.bufferStartSample + pieces[i].start;
            one.bufferNumSamples = pieces[i].length;
            one.pieceLength = pieces[i].pieceLength;
            one.continuesPiece = pieces[i].continues;
            one.parametersMoving = true;
            one.morePiecesFollow = false;
            applyToBuffer (one);
        }

        return;
    }

    auto& buffer = *rc.destBuffer;
    const auto p = getPan();
    auto value = std::numeric_limits<float>::quiet_NaN();
    float left = 0.0f, right = 0.0f;
    bool oneRamp = sameRamp (leftGain, rightGain);

    for (int i = 0; i < numPieces; ++i)
    {
        auto& piece = pieces[i];
        const auto start = rc.bufferStartSample + piece.start;

        if (! (piece.value == value))
        {
            value = piece.value;
            const auto gain = juce::Decibels::decibelsToGain (volumeFaderPositionToDB (value), -100.0f);
            left = gain * std::min (1.0f, 1.0f - p);
            right = gain * std::min (1.0f, 1.0f + p);
        }

        // The usual piece: a new one, the sides one ramp, following on from the
        // held ones; holdPiece's work for it, the right side a copy of the left.
        if (oneRamp && ! piece.continues && sameBits (left, right) && numHeld > 0 && numHeld < (int) held.size()
             && heldBuffer == &buffer && heldEnd == start && ! startsOnTarget.load (std::memory_order_relaxed))
        {
            leftGain.reset (std::max (1, piece.pieceLength > 0 ? piece.pieceLength : piece.length));
            leftGain.setTargetValue (left);
            rampsAcrossPieces = true;

            auto& h = held[(size_t) numHeld++];
            h.start = start;
            h.length = piece.length;
            h.left = h.right = holdSide (leftGain, piece.length);
            rightGain = leftGain;
            heldEnd = start + piece.length;
            continue;
        }

        holdPiece (buffer, start, piece.length, piece.pieceLength, piece.continues, left, right);
        oneRamp = sameRamp (leftGain, rightGain);
    }

    runHeldPieces();
}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.isBufferClear)
    {
        runHeldPieces();
        return;
    }

    // Balance pan: the centre leaves both sides at unity, turning one way lowers the other side.
    auto gain = juce::Decibels::decibelsToGain (getVolumeDb(), -100.0f);
    auto p = getPan();
    const auto left = gain * std::min (1.0f, 1.0f - p), right = gain * std::min (1.0f, 1.0f + p);

    auto& buffer = *rc.destBuffer;
    auto numSamples = rc.getNumSamples();

    // A stereo piece of a moving curve: set up as below, its gains held until the
    // block's last piece.
    if (rc.parametersMoving && ! rc.continuesPiece && buffer.getNumChannels() == 2
         && ! startsOnTarget.load (std::memory_order_relaxed))
    {
        holdPiece (buffer, rc.bufferStartSample, numSamples, rc.pieceLength, false, left, right);

        if (! rc.morePiecesFollow)
            runHeldPieces();

        return;
    }

    runHeldPieces();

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
