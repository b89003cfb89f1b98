#pragma once

// One run of the REAPER import, shared by the files that carry it out: the
// project's tempo, master, markers, tracks and items (SessionReaperImport.cpp),
// the folders', sends' and receives' routing through the inserts
// (ReaperImportRouting.cpp) and the envelopes (ReaperImportEnvelopes.cpp).
// Only those files include it. Message thread.

#include "session/import/ReaperPluginMapper.h"
#include "session/Session.h"

#include "engine/hosting/Plugin.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace reaperimport
{
using ReaperProject::Node;
// The reading's records (Take, Receive ...) by their own names, as the import
// speaks of little else.
using namespace ReaperImportReading;

/** "1 item", "3 items": the count and the word that fits it. */
juce::String plural (int count, const char* one, const char* many);

/** The top of an insert's fader (and of the master's), in dB. */
extern const float faderTopDb;

/** One run of the import: the Session's operations it needs, kept to the
    model and the Edit tracks the model points at. */
class ReaperImporter
{
public:
    ReaperImporter (Session& s, ReaperImportResult& r, ReaperPluginHost host)
        : session (s), result (r), plugins (s, r, std::move (host)) {}

    void run (const Node& project, const juce::File& folder);

private:
    struct TrackInfo
    {
        std::shared_ptr<Node> block;
        juce::String name;
        int lane = -1;
        int insert = 0;
        int folderParent = -1;
        /** The plug-ins its chain put on the insert, which receives into
            channels past the first pair key. */
        std::vector<engine::Plugin::Ptr> effects;
    };

    Session& session;
    ReaperImportResult& result;
    ReaperPluginMapper plugins;
    juce::File projectFolder;
    std::vector<TrackInfo> tracks;
    std::set<int> takenInserts;
    int placeholderLane = -1;
    /** Missing media file names, in the order met, with the items each would have made. */
    std::vector<std::pair<juce::String, int>> missingFiles;
    /** The envelope blocks the import brought in (or described with a note of their own). */
    std::set<const Node*> envelopesTaken;

    /** For the Session's operations that take an undo snapshot of their own:
        the import is one step. */
    UndoHistory::ScopedSuspend withoutSnapshots()  { return UndoHistory::ScopedSuspend (session.getUndo()); }

    void importTempo (const Node& project, bool emptyProject);
    void removePlaceholderLanes();
    void importMaster (const Node& project);
    void importMarkers (const Node& project);
    void importTrack (const std::shared_ptr<Node>& block, int index, std::vector<int>& folderStack);
    /** What one track's items left out or changed, for its notes. */
    struct ItemTally
    {
        int midiItems = 0;
        int otherItems = 0;
        juce::StringArray otherKinds;
        int levelsChanged = 0;
    };
    void importItem (const Node& item, const TrackInfo& track, std::map<juce::String, int>& channelForFile,
                     std::set<int>& usedChannels, ItemTally&);
    void noteVideo (const TrackInfo&, const Take&, const juce::File&, double position);
    void addItemNotes (const TrackInfo&, const ItemTally&);
    // ReaperImportRouting.cpp
    void routeFolders();
    void importSends();
    // ReaperImportEnvelopes.cpp
    void importEnvelopes();
    /** A note for each envelope with points that the import did not bring in. */
    void noteEnvelopesLeftOut (const Node& project);
    void addSummaryNotes (bool routeToMixerWasOff);

    // ReaperImportRouting.cpp: the inserts, their outputs and sends

    int findFreeInsert();
    bool isInsertUntouched (int n) const;
    int addAudioChannel (const juce::String& name);
    bool reaches (int from, int to) const;
    bool setInsertOutput (int insert, int destination);
    bool addInsertSend (int from, int to, float gainDb, const Receive&, bool wideSource);
    void importReceive (const TrackInfo& into, const Receive&, bool& preFader);
    void keyEffects (const TrackInfo& into, const TrackInfo& from, const Receive&);
    void setInsertVolumePan (int insert, float dB, float pan);
    /** A fader level above the top of the Session's faders is set at the
        top; the track's note says so. */
    void noteFaderBeyondTop (const juce::String& trackName, float dB);
};

} // namespace reaperimport
