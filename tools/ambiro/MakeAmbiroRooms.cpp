// Writes Ambiro's room library into a folder: one FLAC file per room (48 kHz,
// 24 bits, mono for the dataset rooms, each behind an ID3v2 tag that says
// where it comes from, stereo for the maker's set) and the
// index "index.json" with each room's figures as the catalogue asks for them
// (its targets, not a measurement of what was written: the tests measure the
// files against the same targets). Run by the build into the plug-in bundle's
// Contents/Resources/rooms: make_ambiro_rooms <folder>.

#include "plugins/ambiro/dsp/AmbiroRoomCatalogue.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
juce::var roomObject (const ambiro::RoomSpec& r)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", juce::String (r.id));
    o->setProperty ("name", juce::String (r.name));
    o->setProperty ("category", juce::String (r.category));
    if (! r.section.empty())
        o->setProperty ("section", juce::String (r.section));
    o->setProperty ("source", juce::String (r.source));
    o->setProperty ("place", juce::String (r.place));
    o->setProperty ("feel", juce::String (r.feel));
    o->setProperty ("file", juce::String (r.id) + ".flac");
    if (r.channels > 1)
        o->setProperty ("channels", r.channels);
    o->setProperty ("rt", r.rt);
    o->setProperty ("drr", r.drr);
    o->setProperty ("srcRate", r.srcRate);
    o->setProperty ("rate", 48000);
    o->setProperty ("from", r.source == "tolva" ? "tolva" : "kit");
    return juce::var (o);
}

/** The room as FLAC, 24 bits at 48 kHz, compression level 5 (blocks of 4096).
    The samples are whole 24-bit steps already (the catalogue makes them so)
    and go to the writer as those integers, so the file holds them exactly. */
juce::MemoryBlock flacOf (const ambiro::Channels& channels)
{
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream, 48000.0, (unsigned int) channels.size(), 24, {}, 5));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    // The writer takes samples left-aligned in 32 bits.
    std::vector<std::vector<int>> steps;
    std::vector<const int*> pointers;
    for (const auto& c : channels)
    {
        auto& s = steps.emplace_back (c.size());
        for (size_t i = 0; i < c.size(); ++i)
            s[i] = ambiro::storedStepsOf (c[i]) * 256;
        pointers.push_back (s.data());
    }
    pointers.push_back (nullptr);
    if (! writer->write (pointers.data(), (int) channels[0].size()))
        return {};
    writer.reset(); // finishes the stream and writes its header
    return bytes;
}

void appendSyncSafe (std::string& out, size_t n)
{
    for (int shift = 21; shift >= 0; shift -= 7)
        out += (char) ((n >> shift) & 0x7f);
}

/** An ID3v2.4 tag with one TXXX frame "provenance": what the room is and
    where it comes from. The dataset rooms carry one in front of their FLAC
    stream, as files of those datasets do, so the library reads past it. */
std::string provenanceTag (const ambiro::RoomSpec& room, const std::string& credit)
{
    std::string body = "\x03provenance";
    body += '\0';
    body += "Ambiro room " + room.id + ". " + credit + ".";
    std::string frame = "TXXX";
    appendSyncSafe (frame, body.size());
    frame += std::string (2, '\0');
    frame += body;
    std::string tag = "ID3";
    tag += '\x04';
    tag += std::string (2, '\0');
    appendSyncSafe (tag, frame.size());
    return tag + frame;
}

const std::string& creditOf (const std::string& source)
{
    const char* keys[] = { "mit", "but", "arni", "tolva" };
    for (size_t i = 0; i < 4; ++i)
        if (source == keys[i])
            return ambiro::roomCredits()[i];
    return ambiro::roomCredits()[3];
}

bool writeRoom (const juce::File& file, const ambiro::RoomSpec& room)
{
    const auto flac = flacOf (ambiro::synthesiseRoom (room));
    if (flac.isEmpty())
        return false;
    juce::MemoryBlock bytes;
    if (room.channels == 1)
    {
        const auto tag = provenanceTag (room, creditOf (room.source));
        bytes.append (tag.data(), tag.size());
    }
    bytes.append (flac.getData(), flac.getSize());
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_ambiro_rooms <folder>\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "Couldn't create " << folder.getFullPathName() << "\n";
        return 1;
    }
    juce::Array<juce::var> rooms;
    for (const auto& room : ambiro::roomCatalogue())
    {
        const auto file = folder.getChildFile (juce::String (room.id) + ".flac");
        if (! writeRoom (file, room))
        {
            std::cerr << "Couldn't write " << file.getFullPathName() << "\n";
            return 1;
        }
        rooms.add (roomObject (room));
    }
    auto* credits = new juce::DynamicObject();
    const char* keys[] = { "mit", "but", "arni", "tolva" };
    for (size_t i = 0; i < 4; ++i)
        credits->setProperty (keys[i], juce::String (ambiro::roomCredits()[i]));
    auto* index = new juce::DynamicObject();
    index->setProperty ("version", 1);
    index->setProperty ("changes", "Synthesised: image-source early reflections and a tail shaped in three bands, "
                                   "starting 1 ms before the direct sound.");
    index->setProperty ("credits", juce::var (credits));
    index->setProperty ("rooms", rooms);
    const auto text = juce::JSON::toString (juce::var (index)).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto target = folder.getChildFile ("index.json");
    juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithText (text, false, false, nullptr) || ! temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << "Couldn't write " << target.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
