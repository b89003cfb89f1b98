#pragma once

// The process-wide room library: the index of the 236 rooms and their
// decoded channels. The rooms are synthesised (dsp/AmbiroRoomCatalogue), and
// the plug-in makes a room's channels when it is first asked for them rather
// than carrying 35 MB of FLAC inside it; the same rooms are written as FLAC
// files with their index by tools/ambiro. Any thread but the audio thread.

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
    /** Built on first use by whichever thread asks first. */
    static RoomLibrary& get();

    const RoomEntry* findRoom (const juce::String& id) const;
    /** A copy of the cached channels, or the room made (and cached when asked). */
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

private:
    RoomLibrary();
    std::mutex decayTimesLock;
    std::vector<double> decayTimes;
    std::mutex decodeLock;
    std::map<juce::String, ambiro::Channels> decodeCache;
    std::mutex userIRLock;
    std::map<juce::String, std::shared_ptr<const ambiro::UserIR>> userIRs;
};
