#pragma once

// The user's own rooms: an impulse-response file the user loads, the FLAC
// copy of a room that travels in a saved state, and the folder "Your rooms"
// where each is kept. Message thread, or the worker "Ambiro room" for reading
// a stored room (never the audio thread).

#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace ambiro
{
struct UserIR
{
    juce::String id;     // "user:" and the stored name
    juce::String name;
    juce::String origin; // the file it was first loaded from, with its extension
    Channels channels;   // 1, 2 or 4, all of one length
    double sampleRate = 48000.0;
};

/** The formats a room or a clip is read from: WAV, AIFF, FLAC, Ogg Vorbis and
    MP3 (libmpg123, as the workstation reads it). */
void registerRoomFormats (juce::AudioFormatManager&);

/** A file the user picked: at most 11 s read, at most 10 s kept from 1 ms
    before its loudest early peak, scaled to a peak of 1. No channels and a
    sentence in `error` when the file is unreadable, empty or silent. */
UserIR loadIRFile (const juce::File& file, juce::String& error);

/** A room from FLAC bytes of untrusted origin (a saved state, a stored room):
    at most four channels (five or more keep the first two) and at most 10 s
    are decoded, whatever the stream declares. No channels when the bytes are
    not a FLAC stream of a usable rate. */
UserIR decodeUserIR (const void* data, size_t size, const juce::String& id, const juce::String& name,
                     const juce::String& origin);

/** The room's samples as FLAC, 24 bits, at its own rate; empty when the writer can't be made. */
juce::MemoryBlock encodeUserIR (const UserIR& room);

/** The most frames `bytes` bytes of audio data can hold in any format we read:
    FLAC's smallest frame (a constant subframe) takes 10 bytes for at most
    65535 frames, and nothing else we read packs more into less. A header's
    length claim is taken no further than this, so a few bytes that claim
    hours at a high rate cost nothing to decode. */
juce::int64 framesPresentAtMost (juce::int64 bytes);

/** The decoded length a saved or stored room may have, in seconds. */
inline constexpr double longestUserRoomSeconds = 10.0;
inline constexpr int mostUserRoomChannels = 4;

/** "Your rooms", in AMBIRO_SETTINGS_DIR when set, else in the user's application data. */
juce::File userRoomsFolder();

/** "Ambiro.settings", in AMBIRO_SETTINGS_DIR when set, else in the folder "Tolva"
    of the user's application data. */
juce::File settingsFile();

/** A name with the characters a file name may not hold removed, at most 128 characters. */
juce::String legalRoomName (const juce::String& name);
} // namespace ambiro
