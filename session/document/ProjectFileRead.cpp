// Reading the project document into a model. The steps run in a fixed order
// because later ones depend on earlier ones (note lists are sized to the
// channels, placements are checked against the sequences and lanes, and so on).
// Nothing but a channel without its track rejects a document: missing content
// takes its default, values out of range are clamped, and content this version
// does not know is kept beside the records for the next save.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectEncodings.h"
#include "session/document/ProjectFileSchema.h"

#include <algorithm>

using namespace ProjectEncodings;
namespace Schema = ProjectFileSchema;

namespace
{
    struct Reader
    {
        SessionModel& model;
        const juce::ValueTree& project;
        const ProjectFile::ReadContext& context;

        engine::AudioTrack* findTrack (const juce::ValueTree& t, const char* attribute) const
        {
            const auto ref = readText (t, attribute);
            if (ref.isEmpty() || ! context.tracks.find)
                return nullptr;
            return context.tracks.find (ref);
        }

        // A container's own attributes and foreign children are kept for the next save.
        juce::ValueTree child (const char* type) const
        {
            auto c = project.getChildWithName (type);
            if (auto unknown = UnknownContent::capture (c, Schema::none, { childTypeOf (type) }); ! unknown.isEmpty())
                model.unknownDocumentContent[type] = std::move (unknown);
            return c;
        }

        static const char* childTypeOf (const juce::String& container)
        {
            if (container == "GROUPS") return "GROUP";
            if (container == "CHANNELS") return "CHANNEL";
            if (container == "INSERTS") return "INSERT";
            if (container == "LANES") return "LANE";
            if (container == "SEQUENCES") return "SEQUENCE";
            if (container == "PLACEMENTS") return "P";
            if (container == "AUDIOCHANNELS") return "ACH";
            if (container == "AUDIOITEMS") return "ITEM";
            if (container == "CONTROLLERS") return "LINK";
            if (container == "AUTOMATION") return "AUTO";
            if (container == "MARKERS") return "MARKER";
            return "";
        }

        void readInserts()
        {
            for (const auto& t : child ("INSERTS"))
            {
                if (! t.hasType ("INSERT"))
                    continue;
                SessionRecords::Insert insert;
                insert.track = findTrack (t, "track");
                if (insert.track == nullptr)
                    continue; // the following inserts move up by one
                insert.name = readText (t, "name");
                insert.colour = colourFromText (readText (t, "colour"));
                insert.docked = readBool (t, "docked", false);
                insert.format = readInt (t, "format", 2);
                insert.unknown = UnknownContent::capture (t, Schema::insert, Schema::none);
                model.inserts.push_back (std::move (insert));
            }
        }

        void readMixerAttributes()
        {
            model.masterDocked = readBool (project, "masterDocked", false);
            if (project.hasProperty ("masterColour"))
                model.masterColour = colourFromText (readText (project, "masterColour"));
            model.loudnessPreset = readIntClamped (project, "loudnessPreset", 0, 0, SessionModel::loudnessPresetCount - 1);
            model.loudnessDialogue = readInt (project, "loudnessDialogue", 0);
            model.loudnessShown = readBool (project, "loudnessShown", true);
            model.ownFolder = readBool (project, "ownFolder", false);
            model.loudnessFloating = readBool (project, "loudnessFloating", false);
            model.loudnessWindow = readText (project, "loudnessWindow");

            const auto format = readInt (project, "masterFormat", 2);
            model.masterFormat = (format == 1 || format == 2 || format == 6 || format == 8) ? format : 2;
            model.monitorMode = readInt (project, "monitorMode", 0) == 1 ? 1 : 0;

            model.monitorDevices = split (readText (project, "monitorDevices"), '|');
            while (model.monitorDevices.size() < 3)
                model.monitorDevices.add ({});
        }

        void readGroups()
        {
            model.vcas.clear();
            for (const auto& t : child ("GROUPS"))
            {
                if (! t.hasType ("GROUP"))
                    continue;
                SessionRecords::Vca vca;
                vca.name = readText (t, "name");
                vca.colour = colourFromText (readText (t, "colour"));
                for (const auto& entry : split (readText (t, "members"), ','))
                    if (auto m = entry.getIntValue(); m > 0)
                        vca.members.push_back (m);
                vca.link = readBool (t, "link", true);
                vca.vcaDb = (float) readReal (t, "vcaDb", 0.0);
                vca.mute = readBool (t, "mute", false);
                vca.bus = findTrack (t, "bus");
                vca.busOutput = readInt (t, "busOutput", 0);
                vca.unknown = UnknownContent::capture (t, Schema::group, Schema::none);
                model.vcas.push_back (std::move (vca));
            }
        }

        bool readChannels()
        {
            for (const auto& t : child ("CHANNELS"))
            {
                if (! t.hasType ("CHANNEL"))
                    continue;
                SessionRecords::Channel c;
                c.name = readText (t, "name");
                c.instrument = readBool (t, "instrument", false);
                for (const auto& entry : split (readText (t, "outputChannels"), ';'))
                    if (entry.containsChar (':'))
                        c.outputChannels[entry.upToFirstOccurrenceOf (":", false, false).getIntValue()]
                            = entry.fromFirstOccurrenceOf (":", false, false).getIntValue();
                c.control = readBool (t, "control", false);
                c.port = readIntClamped (t, "port", 1, 1, 16);
                c.controlChannel = readIntClamped (t, "controlChannel", 1, 1, 16);
                c.midiIn = readInt (t, "midiIn", 0);
                c.enabled = readBool (t, "enabled", true);
                c.rackKey = readReal (t, "rackKey", (double) model.channels.size());
                c.sample = readText (t, "sample");
                c.rootNote = readInt (t, "rootNote", 60);
                c.mixer = readInt (t, "mixer", 0);
                c.colour = colourFromText (readText (t, "colour"));
                c.track = findTrack (t, "track");
                if (c.track == nullptr)
                    return false;
                c.unknown = UnknownContent::capture (t, Schema::channel, Schema::none);
                model.channels.push_back (std::move (c));

                if (context.channelRead)
                    context.channelRead ((int) model.channels.size() - 1);
            }
            return true;
        }

        void readLanes()
        {
            for (const auto& t : child ("LANES"))
            {
                if (! t.hasType ("LANE"))
                    continue;
                SessionRecords::Lane lane;
                lane.name = readText (t, "name");
                lane.colour = colourFromText (readText (t, "colour"));
                lane.mute = readBool (t, "mute", false);
                lane.solo = readBool (t, "solo", false);
                lane.mixer = readInt (t, "mixer", 0);
                lane.monitor = readInt (t, "monitor", 2);
                lane.height = readIntClamped (t, "height", 54, 34, 300);
                lane.input = std::max (0, readInt (t, "input", 0));
                lane.inputChannel = readIntClamped (t, "inputChannel", 0, 0, 2);
                lane.playChannel = readInt (t, "playChannel", -1);
                lane.systemSound = readText (t, "systemSound");
                lane.bus = findTrack (t, "bus");
                ProjectFile::readLaneRouting (lane, t);
                lane.unknown = UnknownContent::capture (t, Schema::lane, Schema::laneChildren);
                model.lanes.push_back (std::move (lane));
            }
        }

        void readSequences()
        {
            for (const auto& t : child ("SEQUENCES"))
            {
                if (! t.hasType ("SEQUENCE"))
                    continue;
                SessionRecords::Sequence s;
                s.name = readText (t, "name");
                s.notes.resize (model.channels.size());
                for (const auto& notes : t)
                {
                    if (! notes.hasType ("NOTES"))
                        continue;
                    const auto c = readInt (notes, "channel", -1);
                    if (juce::isPositiveAndBelow (c, (int) model.channels.size()))
                        s.notes[(size_t) c] = decodeNoteList (readText (notes, "data"));
                }
                s.readControllerEvents (t);
                s.unknown = UnknownContent::capture (t, Schema::sequence, Schema::sequenceChildren);
                model.sequences.push_back (std::move (s));
            }
        }

        void readPlacements()
        {
            for (const auto& t : child ("PLACEMENTS"))
            {
                if (! t.hasType ("P"))
                    continue;
                SessionRecords::Placement p;
                p.seq = readInt (t, "seq", 0);
                p.lane = readInt (t, "lane", 0);
                p.start = readReal (t, "start", 0.0);
                p.offset = readReal (t, "offset", 0.0);
                p.length = readReal (t, "length", 0.0);
                p.muted = readBool (t, "muted", false);
                p.unknown = UnknownContent::capture (t, Schema::placement, Schema::none);
                model.placements.push_back (std::move (p));
            }
        }

        void readAudio()
        {
            for (const auto& t : child ("AUDIOCHANNELS"))
            {
                if (! t.hasType ("ACH"))
                    continue;
                SessionRecords::AudioChannel a;
                a.track = findTrack (t, "track");
                if (a.track == nullptr)
                    continue;
                a.name = readText (t, "name");
                a.mixer = readInt (t, "mixer", 0);
                a.unknown = UnknownContent::capture (t, Schema::audioChannel, Schema::none);
                model.audioChannels.push_back (std::move (a));
            }

            for (const auto& t : child ("AUDIOITEMS"))
            {
                if (! t.hasType ("ITEM"))
                    continue;
                auto item = ProjectFile::readAudioItemTree (t);
                if (juce::isPositiveAndBelow (item.channel, (int) model.audioChannels.size()))
                    model.audioItems.push_back (std::move (item));
            }

            for (const auto& state : project.getChildWithName ("ITEMFX"))
                model.itemEffectStates[readText (state, "id")] = state.createCopy();
        }

        void addDefaults()
        {
            if (model.sequences.empty())
            {
                SessionRecords::Sequence s;
                s.name = "Sequence 1";
                model.sequences.push_back (std::move (s));
            }

            for (auto& s : model.sequences)
                s.notes.resize (model.channels.size());

            if (model.lanes.empty())
            {
                for (int n = 1; n <= 8; ++n)
                {
                    SessionRecords::Lane lane;
                    lane.name = "Track " + juce::String (n);
                    lane.colour = SessionModel::getLaneColour (n);
                    model.lanes.push_back (std::move (lane));
                }
            }

            const auto sequenceCount = (int) model.sequences.size();
            const auto laneCount = (int) model.lanes.size();
            std::erase_if (model.placements, [&] (const SessionRecords::Placement& p)
                           { return ! juce::isPositiveAndBelow (p.seq, sequenceCount) || ! juce::isPositiveAndBelow (p.lane, laneCount); });
        }

        void readControllersAutomationMarkersVideo()
        {
            model.controllerLinks.clear();
            for (const auto& t : child ("CONTROLLERS"))
            {
                if (! t.hasType ("LINK"))
                    continue;
                SessionRecords::ControllerLink link;
                link.target = readText (t, "target");
                link.type = readIntClamped (t, "type", 0, 0, 2);
                link.channel = readIntClamped (t, "channel", 1, 1, 16);
                link.number = readIntClamped (t, "number", 0, 0, 127);
                link.device = readText (t, "device");
                link.unknown = UnknownContent::capture (t, Schema::link, Schema::none);
                model.controllerLinks.push_back (std::move (link));
            }
            if (context.controllerLinksRead)
                context.controllerLinksRead();

            for (const auto& t : child ("AUTOMATION"))
                if (t.hasType ("AUTO"))
                    model.automationClips.push_back (ProjectFile::readAutomationClipTree (t));

            model.markers = ProjectFile::readMarkerListTree (child ("MARKERS"));

            const auto videoTree = project.getChildWithName ("VIDEO");
            model.video = ProjectFile::readVideoTree (videoTree);
            if (auto unknown = UnknownContent::capture (videoTree, Schema::video, Schema::videoChildren); ! unknown.isEmpty())
                model.unknownDocumentContent["VIDEO"] = std::move (unknown);
        }

        bool read()
        {
            model.unknownDocumentContent.clear();
            if (auto unknown = UnknownContent::capture (project, Schema::rootAttributes, Schema::rootChildren); ! unknown.isEmpty())
                model.unknownDocumentContent[ProjectFile::rootType.toString()] = std::move (unknown);

            readInserts();
            readMixerAttributes();
            readGroups();

            const auto ui = project.getChildWithName ("UI");
            model.uiState = ui.isValid() ? ui.createCopy() : juce::ValueTree();

            if (! readChannels())
                return false;

            readLanes();

            model.routeToMixer = readBool (project, "routeToMixer", false);
            model.scaleRoot = readIntClamped (project, "scaleRoot", 0, 0, 11);
            model.scaleType = readIntClamped (project, "scaleType", 0, 0, 12);

            readSequences();
            readPlacements();
            readAudio();
            addDefaults();

            model.currentSequence = readIntClamped (project, "currentSequence", 0, 0, (int) model.sequences.size() - 1);

            readControllersAutomationMarkersVideo();
            return true;
        }
    };
}

void ProjectFile::readLaneRouting (SessionRecords::Lane& lane, const juce::ValueTree& t)
{
    lane.channels = readIntClamped (t, "channels", 2, 1, 64);
    lane.parentSend = readBool (t, "parentSend", true);
    lane.video = readBool (t, "video", false);

    lane.sends.clear();
    for (const auto& s : t)
    {
        if (! s.hasType ("SEND"))
            continue;
        SessionRecords::Send send;
        send.kind = readIntClamped (s, "kind", 0, 0, 2);
        send.dest = readInt (s, "dest", 0);
        send.device = readText (s, "device");
        send.gain = (float) readReal (s, "gain", 0.0);
        send.muted = readBool (s, "muted", false);
        send.source = readIntClamped (s, "source", 0, 0, 63);
        send.count = readIntClamped (s, "count", 0, 0, 64);
        send.destChannel = readIntClamped (s, "destChannel", 0, 0, 63);
        send.unknown = UnknownContent::capture (s, Schema::send, Schema::none);
        lane.sends.push_back (std::move (send));
    }
}

bool ProjectFile::read (SessionModel& model, const juce::ValueTree& project, const ReadContext& context)
{
    return Reader { model, project, context }.read();
}
