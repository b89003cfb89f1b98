#pragma once

#include "session/model/SessionRecords.h"

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

class Session;
struct InsertTracks;
class SessionItems;
struct TrackRouting;

/** The audio items as the Edit plays them: each audio channel's items become
    wave clips on the channel's track, with their fades, crossfades, gains,
    pan, speed, loop, the built-in item filter (cuts, channel mode, phase,
    gain beyond the clip's 24 dB, widening) and the item's own effects.

    A clip made for an item without effects or envelopes carries the item's
    signature ("tolvaSig"); a rebuild keeps an old clip whose signature still
    matches, so an edit of one item leaves the other clips (and their streams)
    alone. Reached as Session::getItems().getAudio(). Message thread. */
class SessionAudioItems
{
public:
    SessionAudioItems (Session& s, InsertTracks& inserts, SessionItems& items, TrackRouting& routing)
        : session (s), insertsPart (inserts), itemsPart (items), routingPart (routing) {}

    /** One (fadeIn, fadeOut) pair per item index. */
    using FadeList = std::vector<std::pair<double, double>>;

    /** Rebuilds the clips of one audio channel. Without a fade list it works
        the fades out itself and then also rebuilds every other audio channel
        that shares a lane with this one (their crossfades depend on it). */
    void rebuildAudioChannel (int audioChannel, const FadeList* fades = nullptr);
    /** Every audio channel with one fade list, then their routes; marks the
        Session modified and broadcasts. */
    void rebuildAllAudioItems();
    /** Only the given audio channels (one fade list), then the routes; marks
        modified and broadcasts. What undo uses for the channels it changed. */
    void rebuildAudioChannels (const std::set<int>& audioChannels);

    /** An item for the whole file on a new audio channel; its index or -1.
        One undo step (quick repeats merge into one). */
    int addAudioItem (const juce::File&, int lane, double startTime);
    /** The files one after another on the lane from startTime, each from
        where the one before ended (an unreadable one is skipped and gets -1):
        one undo step for them all, taken when any can be read. */
    std::vector<int> addAudioItems (const juce::Array<juce::File>&, int lane, double startTime);
    /** Appends an audio channel on a new track; its index or -1. */
    int addAudioChannel (const juce::String& name, int mixerInsert, bool lean);
    /** The fades and fade shapes of a new item, from the settings. */
    static void applyDefaultFades (SessionRecords::AudioItem&);
    /** The fade shape crossfades take ("edit.crossfadeShape", 1..4). */
    static int getCrossfadeShape();

    static juce::String getChannelModeName (int code);
    /** The source channels (from 0) of each output of the mode a file of
        `fileChannels` channels supports. */
    static std::vector<std::vector<int>> getChannelModeSources (int code, int fileChannels);
    static int getEffectiveChannelMode (int code, int fileChannels);
    static juce::String getChannelCountText (int channels);

    /** Seconds of an audio file (the video's probed length for the video
        file), 0 when it cannot be read. Kept per path and file date, so a file
        that is written or repaired later is read again. */
    double getAudioFileLength (const juce::File&);
    /** Seconds of a source file, kept per path and file date; 0 when unreadable. */
    double getSourceLength (const juce::File&);
    /** The channel count of an audio file (0 when unreadable), kept like its length. */
    int getFileChannelCount (const juce::File&);

    /** Where the reversed copy of an item's source starts (file seconds),
        for a file of `fileLength` seconds: wrapped into the file when the item
        loops, else at least 0. */
    static double getReversedOffset (double fileLength, const SessionRecords::AudioItem&);

    /** The signature of a clip for an item (see "tolvaSig"), from the values
        the rebuild worked out for it. */
    static juce::String computeSignature (const SessionRecords::AudioItem&, const juce::String& sourcePath,
                                          double effectiveOffset, int fadeInShape, int fadeOutShape,
                                          double fadeIn, double fadeOut, double loopedFileLength);

    /** Item file paths the rebuilds found missing. */
    const std::set<juce::String>& getMissingItemFiles() const noexcept  { return missingItemFiles; }

    /** How often each audio channel has been rebuilt, and how many clips the
        rebuilds made; for tests and the bench. */
    int getRebuildCount (int audioChannel) const;
    int getClipsMade() const noexcept                   { return clipsMade; }

private:
    Session& session;
    InsertTracks& insertsPart;
    SessionItems& itemsPart;
    TrackRouting& routingPart;

    struct FileCheck
    {
        bool exists = false;
        juce::int64 checkedAt = 0;      // millisecond counter, never 0 once checked
    };
    std::map<juce::String, FileCheck> itemFileChecks;
    std::set<juce::String> missingItemFiles;

    struct FileFacts
    {
        juce::int64 date = 0, size = -1;
        double seconds = 0.0;
        int channels = 0;
    };
    std::map<juce::String, FileFacts> fileFacts;
    const FileFacts& readFileFacts (const juce::File&);

    std::map<int, int> rebuildCounts;
    int clipsMade = 0;

    bool isItemFilePresent (const juce::String& path);
    void addVideoSound (int audioChannel);

    JUCE_DECLARE_NON_COPYABLE (SessionAudioItems)
};
