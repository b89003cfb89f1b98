#pragma once

// The process-wide room library: the index of the 236 rooms and their
// decoded channels, read from the FLAC files and the index "index.json" the
// bundle carries in Contents/Resources/rooms (AmbiroRoomFiles.h; the build
// writes them there with tools/ambiro). The rooms are synthesised
// (dsp/AmbiroRoomCatalogue), so when the files are missing (a program that
// is not the bundle, such as the tests, or a bundle that lost them) the
// library falls back on making the same rooms itself, to the bit, from the
// catalogue: the plug-in still plays, only slower to open a room. Any thread
// but the audio thread.

#include "plugins/ambiro/AmbiroUserRooms.h"
#include "plugins/ambiro/dsp/AmbiroRoomCatalogue.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

struct RoomEntry
{
    juce::String id, name, category, section, source, place, feel, file;
    double rt = 0.0, drr = 0.0, srcRate = 48000.0, rate = 48000.0;
    int indexInCategory = 0, countInCategory = 0;
    int channels = 1;
    bool isUser = false;
};

class RoomLibrary
{
public:
    /** Built on first use by whichever thread asks first, from the bundle's rooms folder. */
    static RoomLibrary& get();

    /** A library of the rooms in `roomsFolder` (an index "index.json" and the
        files it names); of the catalogue's rooms, made here, when the folder
        holds no readable index with rooms. The plug-in's own is get's. */
    explicit RoomLibrary (const juce::File& roomsFolder);
    RoomLibrary (const RoomLibrary&) = delete;
    RoomLibrary& operator= (const RoomLibrary&) = delete;

    const RoomEntry* findRoom (const juce::String& id) const;
    /** A copy of the cached channels, or the room decoded from its file (and
        cached when asked). A room whose file is missing or does not decode
        at the rate of its entry is made from the catalogue when the catalogue
        holds its id; otherwise it has no channels. */
    ambiro::Channels loadRoomChannels (const juce::String& id, bool cache);
    juce::String getDefaultRoomId() const;
    std::optional<RoomEntry> describeRoom (const juce::String& id) const;
    /** A user room's entry (its figures measured), for one an instance holds
        that "Your rooms" may lack: a room from a saved state. */
    static RoomEntry describeUserRoom (const ambiro::UserIR& room);

    /** A user room: from the rooms this process holds, else read from "Your rooms". */
    std::shared_ptr<const ambiro::UserIR> getUserIR (const juce::String& id);
    void cacheUserIR (std::shared_ptr<const ambiro::UserIR> room);
    /** A room a saved state carries: written into "Your rooms" under its
        stored name when no room of that name is there (a room removed from
        the folder comes back when a project that uses it is opened), and held
        by the process in every case. A room already in the folder is never
        written over. Message thread or the host's state call. */
    void registerUserRoom (std::shared_ptr<const ambiro::UserIR> room);
    /** Loads a file the user picked, keeps it in "Your rooms" and returns its id;
        an empty id and a sentence in `error` when it can't. Message thread. */
    juce::String addUserRoom (const juce::File& file, juce::String& error);

    /** Every room's early decay time, in index order, measured once per process
        (the first call takes seconds: never the message thread). */
    std::vector<double> roomDecayTimes();

    /** The rooms kept in "Your rooms", ordered by name (those that decode). Message thread. */
    juce::Array<RoomEntry> listUserRooms();
    /** Deletes a user room's files from "Your rooms" (a room the process holds
        stays held for whoever plays it); false when it was not there. Message thread. */
    bool removeUserRoom (const juce::String& id);

    /** The favourite rooms kept in "Ambiro.settings" (none when it is missing or unreadable). */
    juce::StringArray getFavourites() const;
    /** Adds or removes a favourite; the file is written to "<file>.saving" and
        moved over it, so a failed save leaves the old file. Message thread. */
    void setFavourite (const juce::String& id, bool on);

    juce::Array<RoomEntry> rooms;
    juce::StringArray categories;
    juce::StringArray credits;
    /** The folder the rooms are read from; empty when they are made here. */
    const juce::File roomsFolder;
    /** True when the folder held no index and every room is made here from
        the catalogue (the browser says so in its room details). */
    const bool roomsMadeHere;

private:
    RoomLibrary (const juce::File& roomsFolder, const juce::var& index);
    void readIndex (const juce::var& index);
    void takeCatalogue();
    std::mutex decayTimesLock;
    std::vector<double> decayTimes;
    std::mutex decodeLock;
    std::map<juce::String, ambiro::Channels> decodeCache;
    std::mutex userIRLock;
    std::map<juce::String, std::shared_ptr<const ambiro::UserIR>> userIRs;
};
