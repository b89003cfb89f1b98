#pragma once

// The wire forms of the Tolva Engine's protocol that every client builds the
// same way: audio bodies (raw little-endian 32-bit floats, interleaved by
// frame), query numbers, percent-encoded names, job ids, replies read as JSON
// with bounded size and nesting, and the submit queries of the three job kinds.
// Plain functions; any thread.

#include "plugins/engineclient/EngineHttp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tolva::engineclient
{
// Replies read as JSON are at most this long; a status or job reply is a few
// hundred bytes, the largest (a voice list) a few kilobytes.
inline constexpr std::size_t maxJsonReplyBytes = 1u << 20;
inline constexpr int maxJsonNesting = 64;

/** The body of a reply as JSON, read by the reader for outside JSON
    (platform/SafeJson.h): anything else (not UTF-8, not strict JSON, too large,
    nested deeper than maxJsonNesting, no reply) is the empty value, so every
    key lookup in it gives an empty text, 0, false or an empty list. */
juce::var parseJsonReply (const std::optional<HttpReply>&);
juce::var parseJsonText (const char* utf8, std::size_t size);

/** True for a JSON object (not a list, a number or nothing). */
bool isJsonObject (const juce::var&);

/** The text of a key of an object ("" when absent or not an object). */
juce::String textOf (const juce::var& object, const char* key);

/** `count` floats from a JSON list: NaN where the list is shorter, the entry is
    null or not a number; extra entries are ignored; not a list: all NaN. */
std::vector<float> floatsOf (const juce::var& list, int count);

/** A voice name for a path or a query: its UTF-8 bytes, ASCII letters and
    digits and , $ _ - . * ! ' ( ) kept, every other byte as %XX (upper case). */
juce::String percentEncode (const juce::String&);

/** Whole numbers as the queries carry them ("sr" drops its fraction). */
juce::String wholeNumber (double value);

/** Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4). */
int roundHalfEven (double value);

/** Fixed-point text with exactly `decimals` decimals and a full stop, in any
    locale (0.5, 2 -> "0.50"). */
juce::String fixedDecimals (double value, int decimals);

/** A job id the service gave is put into paths only when it is 1..128
    characters of letters, digits, '-', '_' and '.', and not "." or "..": an id
    with anything else (a slash, a query, spaces, percent signs) could make a
    request name another route, so it counts as a refusal. */
bool isUsableJobId (const juce::String&);

/** frames x channels floats, interleaved by frame, little-endian: the request
    body of a job. Channels the buffer lacks repeat its last one. */
juce::MemoryBlock interleave (const juce::AudioBuffer<float>& source, int channels, int frames);

/** The result check: the body length divided by 4 (rounded down) equals
    channels x frames. */
bool resultLengthMatches (std::size_t bodyBytes, int channels, int frames);

/** De-interleaves `frames` frames of `channels` channels from a body that
    passed resultLengthMatches into the first frames of `destination`. */
void deinterleave (const juce::MemoryBlock& body, int channels, int frames, juce::AudioBuffer<float>& destination);

// The submit queries, keys in the protocol's order.
juce::String roomJobQuery (double sampleRate, int frames);
juce::String voiceJobQuery (double sampleRate, int frames, const juce::String& voice, double pitchSemitones,
                            double indexRatePercent, double protectPercent, int snapshot);

struct RestoreQuery
{
    int nfe = 4;
    juce::String solver = "euler";
    double tau = 0.02, character = 0.0;
};

/** The quality and character of a restore job from their parameter values:
    quality truncated and clamped to 0..3 picks nfe and solver; c = character /
    100, below 0 sends 0 and tau 0.02, else character = min(c, 1) and tau =
    character clamped to 0.02..0.98. */
RestoreQuery restoreValues (double qualityParameter, double characterParameter);

juce::String restoreJobQuery (double sampleRate, int frames, double qualityParameter, double characterParameter,
                              bool denoise, bool denoiseOnlyMode);
} // namespace tolva::engineclient
