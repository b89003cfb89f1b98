// Writes Ambiro's room library into a folder: one FLAC file per room (48 kHz,
// 24 bits, mono for the dataset rooms, stereo for the maker's set) and the
// index "index.json" with each room's figures as the catalogue asks for them
// (its targets, not a measurement of what was written: the tests measure the
// files against the same targets). Run by the build: make_ambiro_rooms <folder>.

#include "plugins/ambiro/dsp/AmbiroRoomCatalogue.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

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

bool writeFlac (const juce::File& file, const ambiro::Channels& channels, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
    if (out == nullptr)
        return false;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (out.get(), rate, (unsigned int) channels.size(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now
    std::vector<const float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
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
        const auto channels = ambiro::synthesiseRoom (room);
        const auto file = folder.getChildFile (juce::String (room.id) + ".flac");
        if (! writeFlac (file, channels, 48000.0))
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
