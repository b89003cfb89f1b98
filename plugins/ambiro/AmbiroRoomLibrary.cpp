#include "plugins/ambiro/AmbiroRoomLibrary.h"

RoomLibrary& RoomLibrary::get()
{
    static RoomLibrary library;
    return library;
}

RoomLibrary::RoomLibrary()
{
    for (const auto& c : ambiro::roomCredits())
        credits.add (juce::String::fromUTF8 (c.c_str()));
    for (const auto& spec : ambiro::roomCatalogue())
    {
        RoomEntry e;
        e.id = spec.id;
        e.name = juce::String::fromUTF8 (spec.name.c_str());
        e.category = juce::String::fromUTF8 (spec.category.c_str());
        e.section = spec.section;
        e.source = spec.source;
        e.place = juce::String::fromUTF8 (spec.place.c_str());
        e.feel = spec.feel;
        e.file = e.id + ".flac";
        e.rt = spec.rt;
        e.drr = spec.drr;
        e.srcRate = spec.srcRate;
        e.rate = 48000.0;
        e.channels = spec.channels;
        rooms.add (e);
        categories.addIfNotAlreadyThere (e.category);
    }
    for (const auto& category : categories)
    {
        int n = 0;
        for (auto& r : rooms)
            if (r.category == category)
                r.indexInCategory = n++;
        for (auto& r : rooms)
            if (r.category == category)
                r.countInCategory = n;
    }
}

const RoomEntry* RoomLibrary::findRoom (const juce::String& id) const
{
    for (auto& r : rooms)
        if (r.id == id)
            return &r;
    return nullptr;
}

ambiro::Channels RoomLibrary::loadRoomChannels (const juce::String& id, bool cache)
{
    {
        const std::lock_guard<std::mutex> lock (decodeLock);
        if (auto it = decodeCache.find (id); it != decodeCache.end())
            return it->second;
    }
    const auto* entry = findRoom (id);
    if (entry == nullptr)
        return {};
    ambiro::Channels channels;
    for (const auto& spec : ambiro::roomCatalogue())
        if (spec.id == id.toStdString())
        {
            channels = ambiro::synthesiseRoom (spec);
            break;
        }
    if (cache)
    {
        const std::lock_guard<std::mutex> lock (decodeLock);
        decodeCache[id] = channels;
    }
    return channels;
}

juce::String RoomLibrary::getDefaultRoomId() const
{
    if (findRoom ("mit-conference-room-1") != nullptr)
        return "mit-conference-room-1";
    return rooms.isEmpty() ? juce::String() : rooms.getReference (0).id;
}

std::optional<RoomEntry> RoomLibrary::describeRoom (const juce::String& id) const
{
    if (const auto* r = findRoom (id))
        return *r;
    return std::nullopt;
}
