// Reading the project document into a model and a window layout. Each record's
// attributes are read by its table; the steps run in a fixed order because later
// ones depend on earlier ones (note lists are sized to the channels, placements
// are checked against the sequences and lanes, and so on). Nothing but a channel
// without its track rejects a document: missing content takes its default,
// values out of range are clamped, and content this version does not know is
// kept beside the records for the next save.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectFileSchema.h"

#include <algorithm>

using namespace ProjectEncodings;
namespace Schema = ProjectFileSchema;

namespace
{
    struct Reader
    {
        SessionModel& model;
        WindowLayout& layout;
        const juce::ValueTree& project;
        const ProjectFile::ReadContext& context;

        // A container's own attributes and foreign children are kept for the next save.
        template <typename Record>
        juce::ValueTree container (const Schema::Table<Record>& table) const
        {
            auto c = project.getChildWithName (table.container);
            if (auto unknown = UnknownContent::capture (c, {}, { table.element }); ! unknown.isEmpty())
                model.unknownDocumentContent[table.container] = std::move (unknown);
            return c;
        }

        /** Calls `take` with each element of the table's container, read into a record. */
        template <typename Record, typename Take>
        void readList (const Schema::Table<Record>& table, Take&& take) const
        {
            for (const auto& t : container (table))
            {
                if (! t.hasType (table.element))
                    continue;
                auto record = table.recordFrom (t, context.tracks);
                take (record, t);
            }
        }

        void readInserts()
        {
            const auto& table = Schema::insert();
            for (const auto& t : container (table))
            {
                if (! t.hasType (table.element))
                    continue;
                SessionRecords::Insert insert;
                Schema::InsertEntry entry { &insert };
                table.read (entry, t, context.tracks);
                if (insert.track == nullptr)
                    continue; // the following inserts move up by one
                insert.unknown = table.unknownIn (t);
                model.inserts.push_back (std::move (insert));
                layout.setInsertDocked ((int) model.inserts.size(), entry.docked);
            }
        }

        bool readChannels()
        {
            for (const auto& t : container (Schema::channel()))
            {
                if (! t.hasType (Schema::channel().element))
                    continue;
                SessionRecords::Channel c;
                c.rackKey = (double) model.channels.size(); // a channel without one sorts in document order
                Schema::channel().read (c, t, context.tracks);
                if (c.track == nullptr)
                    return false;
                c.unknown = Schema::channel().unknownIn (t);
                model.channels.push_back (std::move (c));

                if (context.channelRead)
                    context.channelRead ((int) model.channels.size() - 1);
            }
            return true;
        }

        void readSequences()
        {
            for (const auto& t : container (Schema::sequence()))
                if (t.hasType (Schema::sequence().element))
                    model.sequences.push_back (ProjectFile::readSequenceTree (t, model.channels.size()));
        }

        void readAudio()
        {
            readList (Schema::audioChannel(), [this] (SessionRecords::AudioChannel& a, const juce::ValueTree&)
            {
                if (a.track != nullptr)
                    model.audioChannels.push_back (std::move (a));
            });

            for (const auto& t : container (Schema::item()))
            {
                if (! t.hasType (Schema::item().element))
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
            model.currentSequence = std::min (model.currentSequence, sequenceCount - 1);
        }

        template <typename Record>
        auto appendTo (std::vector<Record>& records) const
        {
            return [&records] (Record& r, const juce::ValueTree&) { records.push_back (std::move (r)); };
        }

        bool read()
        {
            model.unknownDocumentContent.clear();
            layout = {};   // every part of it is in the document
            const auto& root = Schema::project();
            if (auto unknown = UnknownContent::capture (project, root.knownAttributes(), root.children); ! unknown.isEmpty())
                model.unknownDocumentContent[ProjectFile::rootType.toString()] = std::move (unknown);

            Schema::ProjectLevel level { &model, &layout };
            root.read (level, project, context.tracks);

            readInserts();
            model.vcas.clear();
            readList (Schema::group(), appendTo (model.vcas));

            const auto ui = project.getChildWithName ("UI");
            layout.panels = ui.isValid() ? ui.createCopy() : juce::ValueTree();

            if (! readChannels())
                return false;

            readList (Schema::lane(), [this] (SessionRecords::Lane& lane, const juce::ValueTree& t)
            {
                ProjectFile::readSendTrees (lane, t);
                model.lanes.push_back (std::move (lane));
            });

            readSequences();
            readList (Schema::placement(), appendTo (model.placements));
            readAudio();
            addDefaults();

            model.controllerLinks.clear();
            readList (Schema::link(), appendTo (model.controllerLinks));
            if (context.controllerLinksRead)
                context.controllerLinksRead();

            for (const auto& t : container (Schema::automation()))
                if (t.hasType (Schema::automation().element))
                    model.automationClips.push_back (ProjectFile::readAutomationClipTree (t));

            model.markers = ProjectFile::readMarkerListTree (container (Schema::marker()));

            const auto videoTree = project.getChildWithName (Schema::video().element);
            model.video = ProjectFile::readVideoTree (videoTree);
            if (auto unknown = Schema::video().unknownIn (videoTree); ! unknown.isEmpty())
                model.unknownDocumentContent[Schema::video().element] = std::move (unknown);
            return true;
        }
    };
}

bool ProjectFile::read (SessionModel& model, WindowLayout& layout, const juce::ValueTree& project, const ReadContext& context)
{
    return Reader { model, layout, project, context }.read();
}
