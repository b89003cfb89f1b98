/*
 * Holds the list of rooms, hands out their samples and keeps the user's own rooms and favourites
 * on disk. The constructor fills the rooms, categories and credits from an index or, without one,
 * from the catalogue; the methods here only read them afterwards and take no lock for it. Plain
 * ids are looked up in that list, while ids starting with "user:" lead to files in the user rooms
 * folder. Decoded channels, held user rooms and decay times are stored behind a lock each.
 * Favourites are not held in memory: each call reads the settings file again.
 */
#include "plugins/ambiro/AmbiroRoomLibrary.h"

#include "plugins/ambiro/AmbiroRoomFiles.h"
#include "platform/SafeXml.h"

// The static is built by the first call; a thread that calls meanwhile waits until it is complete.
RoomLibrary& RoomLibrary::get()
{
    static RoomLibrary library { ambiro::bundleRoomsFolder() };
    return library;
}

namespace
{
/** True when the index holds rooms; otherwise the rooms are made here. */
bool holdsRooms (const juce::var& index)
{
    // A missing index, one without a "rooms" array and one with an empty array all count as
    // holding no rooms.
    const auto* rooms = index["rooms"].getArray();
    return rooms != nullptr && ! rooms->isEmpty();
}

juce::String textOf (const juce::var& room, const char* key)
{
    const auto& v = room[key];
    return v.isString() ? v.toString() : juce::String();
}

double numberOf (const juce::var& room, const char* key)
{
    // A number written as text counts as 0, like a missing one, so a rate given as the string
    // "44100" ends up as rateOf's 48000.
    const auto& v = room[key];
    return v.isInt() || v.isInt64() || v.isDouble() ? (double) v : 0.0;
}

/** A rate the builder can resample from; every room file is 48 kHz, and a
    damaged index's 0 or 1e9 would have it make nothing or take all memory. */
double rateOf (const juce::var& room, const char* key)
{
    const double rate = numberOf (room, key);
    return rate >= 1000.0 && rate <= 768000.0 ? rate : 48000.0;
}

const ambiro::RoomSpec* catalogueRoom (const juce::String& id)
{
    for (const auto& spec : ambiro::roomCatalogue())
        if (juce::String (spec.id) == id)
            return &spec;
    return nullptr;
}
} // namespace

// The index is read once and handed on, because both const members and the choice between index
// and catalogue depend on the same reading.
RoomLibrary::RoomLibrary (const juce::File& folder) : RoomLibrary (folder, ambiro::readRoomIndex (folder)) {}

RoomLibrary::RoomLibrary (const juce::File& folder, const juce::var& index)
    : roomsFolder (holdsRooms (index) ? folder : juce::File()), roomsMadeHere (! holdsRooms (index))
{
    if (roomsMadeHere)
        takeCatalogue();
    else
        readIndex (index);
    // Two passes, since a category's count is known only after its last room. With the categories
    // A, B, A the two A rooms get indexes 0 and 1 and a count of 2, and the B room gets index 0
    // and a count of 1.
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

void RoomLibrary::readIndex (const juce::var& index)
{
    if (auto* object = index["credits"].getDynamicObject())
        for (const auto& credit : object->getProperties())
            credits.add (credit.value.toString());
    // Dereferenced without a check: the constructor comes here only when holdsRooms has found the
    // array.
    for (const auto& room : *index["rooms"].getArray())
    {
        RoomEntry e;
        e.id = textOf (room, "id");
        e.name = textOf (room, "name");
        e.category = textOf (room, "category");
        e.section = textOf (room, "section");
        e.source = textOf (room, "source");
        e.place = textOf (room, "place");
        e.feel = textOf (room, "feel");
        e.file = textOf (room, "file");
        // A library room is decoded into one or two channels.
        e.channels = numberOf (room, "channels") >= 2.0 ? 2 : 1;
        e.rt = numberOf (room, "rt");
        e.drr = numberOf (room, "drr");
        e.srcRate = rateOf (room, "srcRate");
        e.rate = rateOf (room, "rate");
        rooms.add (e);
        // Categories keep the order in which the rooms first name them.
        categories.addIfNotAlreadyThere (e.category);
    }
}

void RoomLibrary::takeCatalogue()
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
        // Only fills the field: with roomsMadeHere set, loadRoomChannels reads no file.
        e.file = e.id + ".flac";
        e.rt = spec.rt;
        e.drr = spec.drr;
        e.srcRate = spec.srcRate;
        // Must stay exactly 48000, as loadRoomChannels makes a room from the catalogue only for an
        // entry at that rate.
        e.rate = 48000.0;
        e.channels = spec.channels;
        rooms.add (e);
        categories.addIfNotAlreadyThere (e.category);
    }
}

// The pointer leads into `rooms`, so it holds only while that array is left unchanged. If two
// rooms share an id, the first is found.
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
        // The lock covers the look-up and the store but not the decoding, so a slow room does not
        // hold up the others. Two threads may therefore decode the same room at once; the later
        // store simply replaces the earlier.
        const std::lock_guard<std::mutex> lock (decodeLock);
        if (auto it = decodeCache.find (id); it != decodeCache.end())
            return it->second;
    }
    const auto* entry = findRoom (id);
    if (entry == nullptr)
        return {};
    ambiro::Channels channels;
    if (! roomsMadeHere)
    {
        juce::MemoryBlock bytes;
        double rate = 0.0;
        if (ambiro::readRoomFile (roomsFolder, entry->file, bytes))
            channels = ambiro::decodeRoomFile (bytes.getData(), bytes.getSize(), rate);
        // The builder takes the room at its entry's rate.
        if (rate != entry->rate)
            channels.clear();
    }
    // The room's own file is missing or damaged: the catalogue makes the same
    // room (to the bit) when it knows the id.
    if (channels.empty() && entry->rate == 48000.0)
        if (const auto* spec = catalogueRoom (id))
            channels = ambiro::synthesiseRoom (*spec);
    if (cache)
    {
        // An empty result is stored too, so later calls for that id return no channels without
        // trying the file again.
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
    if (! id.startsWith ("user:"))
        return std::nullopt;
    // getUserIR is not const because it may store the room it reads; the map it changes has its
    // own lock.
    const auto room = const_cast<RoomLibrary*> (this)->getUserIR (id);
    if (room == nullptr)
        return std::nullopt;
    return describeUserRoom (*room);
}

namespace
{
/** The rooms of the user rooms folder, in the order the browser lists them. */
juce::Array<juce::File> sortedUserRoomFiles()
{
    auto files = ambiro::userRoomsFolder().findChildFiles (juce::File::findFiles, false, "*.flac");
    // Natural order puts "Room 2" before "Room 10", where a plain comparison would turn them
    // round.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) < 0;
    });
    return files;
}

/** The name box says "Your room · 2 of 3": where the room's file is among the
    folder's rooms, and how many there are (a room held only by a saved state
    counts as the first). */
void placeAmongUserRooms (RoomEntry& e)
{
    const auto files = sortedUserRoomFiles();
    // Only the first colon separates: "user:Hall" gives "Hall".
    const auto name = e.id.fromFirstOccurrenceOf (":", false, false);
    e.countInCategory = files.size();
    e.indexInCategory = 0;
    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFileNameWithoutExtension() == name)
            e.indexInCategory = i;
}
} // namespace

// Measures the samples and lists the folder anew on every call, so it costs processor and disk
// time for each room described.
RoomEntry RoomLibrary::describeUserRoom (const ambiro::UserIR& userRoom)
{
    const auto* room = &userRoom;
    RoomEntry e;
    e.id = room->id;
    e.name = room->name;
    e.category = "Your rooms";
    e.source = "user";
    e.place = "Your IR";
    e.file = room->origin;
    e.isUser = true;
    e.srcRate = e.rate = room->sampleRate;
    e.channels = (int) room->channels.size();
    const auto figures = ambiro::measureRoom (room->channels, room->sampleRate);
    e.rt = figures.rt;
    e.drr = figures.drr;
    // The limits belong to the upper class: 0.3 s is already "Medium" and 0.8 s already "Live".
    e.feel = e.rt < 0.3 ? "Dry" : e.rt < 0.8 ? "Medium" : "Live";
    placeAmongUserRooms (e);
    return e;
}

namespace
{
// An id without a colon gives an empty name to legalRoomName, not the whole id.
juce::String baseNameOf (const juce::String& id) { return ambiro::legalRoomName (id.fromFirstOccurrenceOf (":", false, false)); }

/** Written to "<file>.saving" first, then moved over the file. */
bool writeSafely (const juce::File& target, const void* data, size_t size)
{
    // A neighbour of the target, so the move stays within one folder. A half-written
    // "Hall.flac.saving" does not match the "*.flac" search and never shows up as a room.
    const auto saving = target.getSiblingFile (target.getFileName() + ".saving");
    if (! saving.replaceWithData (data, size))
        return false;
    if (saving.moveFileTo (target))
        return true;
    saving.deleteFile();
    return false;
}

bool writeRoomFiles (const ambiro::UserIR& room, const juce::File& folder)
{
    // Encoded before anything touches the disk, so a room that can't be encoded leaves neither a
    // folder nor a file behind.
    const auto bytes = ambiro::encodeUserIR (room);
    if (bytes.isEmpty() || ! folder.createDirectory())
        return false;
    const auto base = baseNameOf (room.id);
    if (! writeSafely (folder.getChildFile (base + ".flac"), bytes.getData(), bytes.getSize()))
        return false;
    // Goes through "\n" first, or a "\r\n" already there would become "\r\r\n". "a\r\nb\nc" turns
    // into "a\nb\nc" and then "a\r\nb\r\nc".
    const auto text = room.origin.replace ("\r\n", "\n").replace ("\n", "\r\n").toStdString();
    return writeSafely (folder.getChildFile (base + ".txt"), text.data(), text.size());
}
} // namespace

// A held room wins over the file of the same id, which is read only the first time. A failed read
// is not remembered, so a file that appears later is found by the next call.
std::shared_ptr<const ambiro::UserIR> RoomLibrary::getUserIR (const juce::String& id)
{
    {
        const std::lock_guard<std::mutex> lock (userIRLock);
        if (auto it = userIRs.find (id); it != userIRs.end())
            return it->second;
    }
    if (! id.startsWith ("user:"))
        return nullptr;
    const auto flac = ambiro::userRoomsFolder().getChildFile (baseNameOf (id) + ".flac");
    juce::MemoryBlock bytes;
    if (! flac.existsAsFile() || ! flac.loadFileAsData (bytes))
        return nullptr;
    // Without a .txt beside it the room still loads, with an empty origin.
    const auto origin = flac.withFileExtension ("txt").loadFileAsString().trim();
    auto room = std::make_shared<ambiro::UserIR> (
        ambiro::decodeUserIR (bytes.getData(), bytes.getSize(), id, flac.getFileNameWithoutExtension(), origin));
    if (room->channels.empty())
        return nullptr;
    cacheUserIR (room);
    return room;
}

// The room must not be null. One already held under the same id is replaced, while whoever shares
// the old one keeps it alive.
void RoomLibrary::cacheUserIR (std::shared_ptr<const ambiro::UserIR> room)
{
    const std::lock_guard<std::mutex> lock (userIRLock);
    // std::move is only a cast here: the pointer is emptied inside the assignment, after room->id
    // has chosen the slot.
    userIRs[room->id] = std::move (room);
}

void RoomLibrary::registerUserRoom (std::shared_ptr<const ambiro::UserIR> room)
{
    if (room == nullptr || room->channels.empty())
        return;
    // The stored name loses every character a file name may not hold, so the
    // files lie directly in the folder whatever the state calls its room.
    const auto folder = ambiro::userRoomsFolder();
    const auto base = baseNameOf (room->id);
    // A room whose name comes out blank is not written but is still held below, as is one whose
    // files can't be saved.
    if (base.trim().isNotEmpty() && ! folder.getChildFile (base + ".flac").exists())
        writeRoomFiles (*room, folder);
    cacheUserIR (std::move (room));
}

juce::String RoomLibrary::addUserRoom (const juce::File& file, juce::String& error)
{
    auto room = ambiro::loadIRFile (file, error);
    if (room.channels.empty())
        return {};
    const auto folder = ambiro::userRoomsFolder();
    if (! writeRoomFiles (room, folder))
    {
        error = "Couldn't save the room in " + folder.getFullPathName() + ".";
        return {};
    }
    // Rebuilt from the name the file was saved under, so that getUserIR and listUserRooms arrive
    // at the same id from the folder.
    const auto id = "user:" + baseNameOf (room.id);
    room.id = id;
    cacheUserIR (std::make_shared<ambiro::UserIR> (std::move (room)));
    return id;
}

juce::Array<RoomEntry> RoomLibrary::listUserRooms()
{
    juce::Array<RoomEntry> list;
    // The first listing decodes each file; getUserIR then holds the rooms, so later listings take
    // their samples from memory.
    for (const auto& f : sortedUserRoomFiles())
        if (auto e = describeRoom ("user:" + f.getFileNameWithoutExtension()))
            list.add (*e);
    // Numbered among the rooms that could be read: a damaged file is not counted.
    for (int i = 0; i < list.size(); ++i)
    {
        list.getReference (i).indexInCategory = i;
        list.getReference (i).countInCategory = list.size();
    }
    return list;
}

bool RoomLibrary::removeUserRoom (const juce::String& id)
{
    // The process keeps the room it holds: an instance playing it goes on
    // building with it and saves it with its state.
    if (! id.startsWith ("user:"))
        return false;
    const auto flac = ambiro::userRoomsFolder().getChildFile (baseNameOf (id) + ".flac");
    if (! flac.existsAsFile())
        return false;
    // The result is ignored, as a room may have no .txt; only deleting the .flac decides the
    // answer.
    flac.withFileExtension ("txt").deleteFile();
    return flac.deleteFile();
}

std::vector<double> RoomLibrary::roomDecayTimes()
{
    // Held through the whole measurement, so a second caller waits for the finished list instead
    // of measuring everything again.
    const std::lock_guard<std::mutex> lock (decayTimesLock);
    if (decayTimes.empty())
        for (const auto& room : rooms)
        {
            // Not cached, or one pass would leave every room's samples in memory.
            const auto channels = loadRoomChannels (room.id, false);
            ambiro::Samples mono;
            if (! channels.empty())
            {
                mono.assign (channels[0].size(), 0.0f);
                for (auto& c : channels)
                    for (size_t i = 0; i < mono.size(); ++i)
                        mono[i] += c[i] / (float) channels.size();
            }
            // A room without channels gets an entry too, measured from an empty signal, so that
            // position i here stays room i in `rooms`.
            decayTimes.push_back (ambiro::earlyDecayTime (mono, room.rate));
        }
    return decayTimes;
}

namespace
{
/** The "favourites" value of the settings file (PROPERTIES / VALUE name val),
    read as a document from elsewhere. */
juce::String readFavouritesValue (const juce::File& file)
{
    // A missing, oversized or malformed file gives a null element and so no favourites.
    const auto xml = platform::SafeXml::parseFile (file, platform::SafeXml::Limits().withMaxBytes ((size_t) 4 * 1024 * 1024)).element;
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return {};
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "favourites")
            return value->getStringAttribute ("val");
    return {};
}
} // namespace

juce::StringArray RoomLibrary::getFavourites() const
{
    juce::StringArray ids;
    ids.addLines (readFavouritesValue (ambiro::settingsFile()));
    ids.trim();
    ids.removeEmptyStrings (true);
    return ids;
}

void RoomLibrary::setFavourite (const juce::String& id, bool on)
{
    auto ids = getFavourites();
    // Kept for comparison, so that adding a favourite twice or removing an absent one leaves the
    // file untouched.
    const auto before = ids;
    if (on)
        ids.addIfNotAlreadyThere (id);
    else
        ids.removeString (id);
    if (ids == before)
        return;
    const auto file = ambiro::settingsFile();
    // The document is read whole and edited, so the other settings in it are written back along
    // with the favourites.
    std::unique_ptr<juce::XmlElement> xml;
    if (file.existsAsFile())
        xml = platform::SafeXml::parseFile (file, platform::SafeXml::Limits().withMaxBytes ((size_t) 4 * 1024 * 1024)).element;
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        xml = std::make_unique<juce::XmlElement> ("PROPERTIES");
    juce::XmlElement* value = nullptr;
    for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
        if (v->getStringAttribute ("name") == "favourites")
            value = v;
    if (value == nullptr)
    {
        value = xml->createNewChildElement ("VALUE");
        value->setAttribute ("name", "favourites");
    }
    // One id per line, the form getFavourites splits again with addLines.
    value->setAttribute ("val", ids.joinIntoString ("\n"));
    file.getParentDirectory().createDirectory();
    const auto text = xml->toString().toStdString();
    writeSafely (file, text.data(), text.size());
}
