/*
 * Turns plugin values into request paths and audio bodies, and replies back into JSON values and
 * samples. On the way out, the job query builders assemble their text from the small number and
 * text helpers, and interleave packs the samples that go with it. On the way back, parseJsonReply
 * feeds the key and list lookups, while audio goes through resultLengthMatches and then
 * deinterleave, which relies on that check. Nothing is kept between calls.
 */
#include "plugins/engineclient/EngineProtocol.h"

#include "platform/SafeJson.h"

#include <charconv>
#include <cmath>

namespace tolva::engineclient
{
juce::var parseJsonText (const char* utf8, std::size_t size)
{
    if (utf8 == nullptr)
        return {};
    // The limits hold for text from any caller, not just HTTP replies. Only the value is handed
    // on, so a failed parse gives no reason.
    const auto limits = platform::SafeJson::Limits().withMaxBytes (maxJsonReplyBytes).withMaxDepth (maxJsonNesting);
    return platform::SafeJson::parse (utf8, size, limits).value;
}

juce::var parseJsonReply (const std::optional<HttpReply>& reply)
{
    // Nothing else about the reply is tested, so an error answer with a JSON body parses like any
    // other.
    if (! reply.has_value() || reply->tooLarge)
        return {};
    return parseJsonText (static_cast<const char*> (reply->body.getData()), reply->body.getSize());
}

bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::String textOf (const juce::var& object, const char* key)
{
    if (! isJsonObject (object))
        return {};
    const auto& value = object[key];
    // An undefined var would otherwise come out of toString as the word "undefined". Other types
    // are converted: a numeric 42 gives "42".
    if (value.isVoid() || value.isUndefined())
        return {};
    return value.toString();
}

std::vector<float> floatsOf (const juce::var& list, int count)
{
    // Starting from NaN lets the loop write just the usable entries. A negative count gives an
    // empty vector and no loop pass.
    std::vector<float> values ((std::size_t) juce::jmax (0, count), std::numeric_limits<float>::quiet_NaN());
    if (const auto* array = list.getArray())
        for (int i = 0; i < juce::jmin (count, array->size()); ++i)
        {
            const auto& entry = array->getReference (i);
            // A var would also convert a string or a bool to a number, so the type is tested
            // first: [0.5, null, "2"] with count 4 gives 0.5, NaN, NaN, NaN.
            if (entry.isInt() || entry.isInt64() || entry.isDouble())
                values[(std::size_t) i] = (float) (double) entry;
        }
    return values;
}

juce::String percentEncode (const juce::String& text)
{
    static const juce::String kept ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789,$_-.*!'()");
    const std::string utf8 = text.toStdString();
    juce::String encoded;
    // Unsigned, so that a byte above 127 is not sign-extended into a longer hex number. "é a"
    // becomes "%C3%A9%20a", and a literal % becomes %25.
    for (const unsigned char byte : utf8)
    {
        if (byte < 128 && kept.containsChar ((juce::juce_wchar) byte))
            encoded += juce::String::charToString ((juce::juce_wchar) byte);
        else
            encoded += "%" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    }
    return encoded;
}

juce::String wholeNumber (double value)
{
    // Casting NaN or an infinity to an integer is undefined.
    if (! std::isfinite (value))
        return "0";
    return juce::String ((juce::int64) value);
}

int roundHalfEven (double value)
{
    if (! std::isfinite (value))
        return 0;
    const double lower = std::floor (value);
    const double fraction = value - lower;
    double rounded = lower;
    // An exact half moves up only from an odd floor: -2.5 has floor -3 and gives -2, while -1.5
    // has floor -2 and stays there.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (lower, 2.0) != 0.0))
        rounded = lower + 1.0;
    // Clamped while still a double, since casting an out-of-range value to int is undefined.
    return (int) juce::jlimit (-2147483647.0, 2147483647.0, rounded);
}

juce::String fixedDecimals (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;
    char text[64];
    // to_chars ignores the locale and writes no terminator, so the length comes from the end
    // pointer. A number too long for the buffer, such as 1e300, reports an error and becomes "0".
    const auto [end, error] = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "0";
    return juce::String (text, (std::size_t) (end - text));
}

bool isUsableJobId (const juce::String& id)
{
    // An empty id and the two dot names would pass the character test below, so they are refused
    // here.
    if (id.isEmpty() || id.length() > 128 || id == "." || id == "..")
        return false;
    return id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.");
}

juce::MemoryBlock interleave (const juce::AudioBuffer<float>& source, int channels, int frames)
{
    juce::MemoryBlock body;
    if (channels <= 0 || frames <= 0 || source.getNumChannels() <= 0)
        return body;
    // A short source shortens the body: 1000 frames asked of 800 samples give 800.
    frames = juce::jmin (frames, source.getNumSamples());
    body.setSize ((std::size_t) frames * (std::size_t) channels * sizeof (float));
    auto* out = static_cast<juce::uint32*> (body.getData());
    for (int c = 0; c < channels; ++c)
    {
        const float* in = source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1));
        for (int i = 0; i < frames; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, in + i, sizeof (bits));
            // Samples are handled as integer bits, so a byte swap never passes through a float.
            // With 2 channels, frame 3 of channel 1 lands in word 3 * 2 + 1 = 7.
            out[(std::size_t) i * (std::size_t) channels + (std::size_t) c] = juce::ByteOrder::swapIfBigEndian (bits);
        }
    }
    return body;
}

bool resultLengthMatches (std::size_t bodyBytes, int channels, int frames)
{
    // The sign tests come first because a negative count would turn into a huge size_t. For 2
    // channels of 3 frames, 24 to 27 bytes pass.
    return channels > 0 && frames >= 0 && bodyBytes / 4 == (std::size_t) channels * (std::size_t) frames;
}

void deinterleave (const juce::MemoryBlock& body, int channels, int frames, juce::AudioBuffer<float>& destination)
{
    // Checked in debug builds only; the reads below trust the caller to have tested the length.
    jassert (resultLengthMatches (body.getSize(), channels, frames));
    const auto* in = static_cast<const juce::uint32*> (body.getData());
    const int n = juce::jmin (frames, destination.getNumSamples());
    // A smaller destination drops the surplus channels, but the read index still steps by the
    // body's full channel count.
    for (int c = 0; c < juce::jmin (channels, destination.getNumChannels()); ++c)
    {
        float* out = destination.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            const auto bits = juce::ByteOrder::swapIfBigEndian (in[(std::size_t) i * (std::size_t) channels + (std::size_t) c]);
            std::memcpy (out + i, &bits, sizeof (bits));
        }
    }
}

juce::String roomJobQuery (double sampleRate, int frames)
{
    return "/jobs?task=room&sr=" + wholeNumber (sampleRate) + "&ch=2&frames=" + juce::String (frames);
}

juce::String voiceJobQuery (double sampleRate, int frames, const juce::String& voice, double pitchSemitones,
                            double indexRatePercent, double protectPercent, int snapshot)
{
    // The voice is the one free text here, so it alone is encoded. Percentages go out as
    // fractions: 75 gives "0.75".
    return "/jobs?task=voice&sr=" + wholeNumber (sampleRate) + "&ch=2&frames=" + juce::String (frames)
           + "&voice=" + percentEncode (voice) + "&pitch=" + juce::String (roundHalfEven (pitchSemitones))
           + "&index_rate=" + fixedDecimals (indexRatePercent / 100.0, 2) + "&protect=" + fixedDecimals (protectPercent / 100.0, 2)
           + "&snapshot=" + juce::String (snapshot) + "&seed=1";
}

RestoreQuery restoreValues (double qualityParameter, double characterParameter)
{
    static const int nfes[] = { 4, 16, 64, 128 };
    static const char* solvers[] = { "euler", "midpoint", "midpoint", "rk4" };
    RestoreQuery q;
    const double truncated = std::isfinite (qualityParameter) ? std::trunc (qualityParameter) : 0.0;
    // Clamping before the cast keeps the index inside both tables: 1.9 truncates to 1 and picks 16
    // and "midpoint".
    const int quality = (int) juce::jlimit (0.0, 3.0, truncated);
    q.nfe = nfes[quality];
    q.solver = solvers[quality];

    const double c = std::isfinite (characterParameter) ? characterParameter / 100.0 : 0.0;
    if (c < 0.0)
    {
        q.character = 0.0;
        q.tau = 0.02;
    }
    else
    {
        q.character = std::min (c, 1.0);
        // The two values part near the ends: a parameter of 100 gives character 1 and tau 0.98,
        // and 1 gives 0.01 and 0.02.
        q.tau = juce::jlimit (0.02, 0.98, q.character);
    }
    return q;
}

juce::String restoreJobQuery (double sampleRate, int frames, double qualityParameter, double characterParameter,
                              bool denoise, bool denoiseOnlyMode)
{
    const auto q = restoreValues (qualityParameter, characterParameter);
    return "/jobs?task=restore&sr=" + wholeNumber (sampleRate) + "&ch=2&frames=" + juce::String (frames)
           + "&nfe=" + juce::String (q.nfe) + "&tau=" + fixedDecimals (q.tau, 3) + "&character=" + fixedDecimals (q.character, 3)
           + "&denoise=" + (denoise ? "1" : "0") + "&mode=" + (denoiseOnlyMode ? "denoise" : "enhance") + "&solver=" + q.solver;
}
} // namespace tolva::engineclient
