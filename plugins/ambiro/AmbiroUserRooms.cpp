#include "plugins/ambiro/AmbiroUserRooms.h"

#include "plugins/ambiro/dsp/AmbiroRoomCatalogue.h"

#include "platform/FlacAudioFormat.h"
#include "platform/Mpg123AudioFormat.h"

#include <algorithm>
#include <cmath>

namespace ambiro
{
namespace
{
/** Reads `frames` frames of the first `channels` channels, a block at a
    time straight into the room's channels (no second copy of the whole). */
Channels readChannels (juce::AudioFormatReader& reader, int channels, int frames)
{
    // Only the channels kept are read: a stream may declare many.
    constexpr int blockFrames = 1 << 15;
    juce::AudioBuffer<float> b (channels, std::min (frames, blockFrames));
    Channels out ((size_t) channels);
    for (auto& c : out)
        c.reserve ((size_t) frames);
    for (int start = 0; start < frames; start += blockFrames)
    {
        const int n = std::min (blockFrames, frames - start);
        b.clear();
        reader.read (&b, 0, n, start, true, true);
        for (int c = 0; c < channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), b.getReadPointer (c), b.getReadPointer (c) + n);
    }
    return out;
}

/** "fLaC" and the STREAMINFO block every FLAC stream starts with. */
constexpr juce::int64 flacHeaderBytes = 42;

int keptChannels (int fileChannels)
{
    if (fileChannels == 4)
        return 4;
    if (fileChannels <= 0)
        return 1;
    return fileChannels <= 2 ? fileChannels : 2;
}
} // namespace

juce::int64 framesPresentAtMost (juce::int64 bytes)
{
    return bytes <= 0 ? 0 : (bytes / 10) * 65535;
}

void registerRoomFormats (juce::AudioFormatManager& formats)
{
    platform::registerReadFormats (formats);
}

juce::String legalRoomName (const juce::String& name)
{
    return name.removeCharacters ("\"#@,;:<>*^|?\\/").substring (0, 128);
}

juce::File userRoomsFolder()
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("AMBIRO_SETTINGS_DIR", {});
    if (dir.isNotEmpty())
        return juce::File (dir).getChildFile ("Your rooms");
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva").getChildFile ("Ambiro").getChildFile ("Your rooms");
}

juce::File settingsFile()
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("AMBIRO_SETTINGS_DIR", {});
    if (dir.isNotEmpty())
        return juce::File (dir).getChildFile ("Ambiro.settings");
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva").getChildFile ("Ambiro.settings");
}

UserIR loadIRFile (const juce::File& file, juce::String& error)
{
    UserIR room;
    juce::AudioFormatManager formats;
    registerRoomFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "Couldn't read " + file.getFileName() + " (WAV, AIFF, FLAC, OGG or MP3).";
        return room;
    }
    const int channels = keptChannels ((int) reader->numChannels);
    if (reader->lengthInSamples < 16)
    {
        error = file.getFileName() + " is empty.";
        return room;
    }
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0)
    {
        error = "Couldn't read " + file.getFileName() + " (WAV, AIFF, FLAC, OGG or MP3).";
        return room;
    }
    const auto present = std::min (reader->lengthInSamples, framesPresentAtMost (file.getSize()));
    const int n = (int) std::min<juce::int64> (present, (juce::int64) (rate * 11.0));
    if (n < 16)
    {
        error = file.getFileName() + " is empty.";
        return room;
    }
    auto x = readChannels (*reader, channels, n); // a file of no channel reads as one silent one
    float peak = 0.0f;
    bool finite = true;
    for (auto& c : x)
        for (auto v : c)
        {
            finite = finite && std::isfinite (v);
            peak = std::max (peak, std::abs (v));
        }
    if (! finite || ! (peak > 1e-9f))
    {
        error = file.getFileName() + " is silent.";
        return room;
    }
    const int onset = findOnset (rootSumSquareOf (x), rate);
    int start = onset - (int) (0.001 * rate);
    if (start < 1)
        start = 0;
    const int length = std::min ((int) (longestUserRoomSeconds * rate), n - start);
    for (auto& c : x)
    {
        Samples kept (c.begin() + start, c.begin() + start + length);
        for (auto& v : kept)
            v /= peak;
        c = std::move (kept);
    }
    if (x.size() == 2)
    {
        float worst = 0.0f;
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (x[0][(size_t) i] - x[1][(size_t) i]));
        if (worst < 1e-6f)
            x.resize (1);
    }
    room.name = file.getFileNameWithoutExtension().trim();
    if (room.name.isEmpty())
        room.name = "My room";
    room.origin = file.getFileName();
    room.id = "user:" + legalRoomName (room.name);
    room.channels = std::move (x);
    room.sampleRate = rate;
    return room;
}

UserIR decodeUserIR (const void* data, size_t size, const juce::String& id, const juce::String& name,
                     const juce::String& origin)
{
    UserIR room;
    room.id = id;
    room.name = name;
    room.origin = origin;
    if (data == nullptr || size == 0)
        return room;
    platform::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0)
        return room;
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0)
        return room;
    // The stream's own figures are the writer's claim: a few bytes may declare
    // hours of many channels. Decode no more than a room can use, and no more
    // than the bytes after the header can hold.
    const int channels = reader->numChannels <= (unsigned) mostUserRoomChannels ? (int) reader->numChannels : 2;
    const auto present = std::min (reader->lengthInSamples, framesPresentAtMost ((juce::int64) size - flacHeaderBytes));
    const int frames = (int) std::min<juce::int64> (present, (juce::int64) (longestUserRoomSeconds * rate));
    if (frames <= 0)
        return room;
    room.channels = readChannels (*reader, channels, frames);
    room.sampleRate = rate;
    return room;
}

juce::MemoryBlock encodeUserIR (const UserIR& room)
{
    juce::MemoryBlock bytes;
    if (room.channels.empty())
        return bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream, room.sampleRate, (unsigned int) room.channels.size(), 24, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    // The samples go to the writer as 24-bit values rounded to the nearest
    // step (left-aligned in 32 bits, as it takes them): its own conversion
    // from floats cuts towards zero, so every copy of a copy, one a save of
    // the project, would lose a step more of each positive sample.
    const auto frames = room.channels[0].size();
    std::vector<std::vector<int>> steps;
    std::vector<const int*> pointers;
    for (const auto& c : room.channels)
    {
        auto& s = steps.emplace_back (frames, 0);
        for (size_t i = 0; i < frames && i < c.size(); ++i)
            s[i] = storedStepsOf (c[i]) * 256;
        pointers.push_back (s.data());
    }
    pointers.push_back (nullptr);
    const bool written = writer->write (pointers.data(), (int) frames);
    writer.reset(); // flushes and frees the stream
    return written ? bytes : juce::MemoryBlock();
}
} // namespace ambiro
