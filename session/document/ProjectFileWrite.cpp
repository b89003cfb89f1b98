// Writing the project document. Each record's attributes are set by its table
// in the order the format lists them, so that files are stable from one save to
// the next and easy to compare; what an older reader would not know comes after
// the known content.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectFileSchema.h"

#include <set>

namespace Schema = ProjectFileSchema;

namespace
{
    // Holds references only, so it must not outlive the model, layout and context it was given;
    // ProjectFile::build makes one as a temporary and uses it within a single expression.
    struct Writer
    {
        const SessionModel& model;
        const WindowLayout& layout;
        const ProjectFile::WriteContext& context;

        // Starts a container element with the unknown content kept under the same element name, or
        // empty when none was kept. The known children have to be put in front of it afterwards,
        // as list() does.
        juce::ValueTree container (const char* type) const
        {
            juce::ValueTree t (type);
            if (auto found = model.unknownDocumentContent.find (type); found != model.unknownDocumentContent.end())
                found->second.restoreInto (t);
            return t;
        }

        // The kept unknown children of a container come after the known ones.
        template <typename Table, typename Record, typename Make>
        juce::ValueTree list (const Table& table, const std::vector<Record>& records, Make&& make) const
        {
            auto list = container (table.container);
            // Inserting at a running index, not appending, pushes the restored unknown children
            // back. With one unknown child and two records, the records go in at 0 and 1 and the
            // unknown child ends at 2.
            int n = 0;
            for (size_t i = 0; i < records.size(); ++i)
                list.addChild (make (records[i], i), n++, nullptr);
            return list;
        }

        // For records whose table can write everything, unknown content included. Records that
        // need more children, or a value from outside the record, go through the overload above
        // with their own make function.
        template <typename Record>
        juce::ValueTree list (const Schema::Table<Record>& table, const std::vector<Record>& records) const
        {
            return list (table, records, [&] (const Record& r, size_t) { return table.createWithUnknown (r, context.tracks); });
        }

        juce::ValueTree insertList() const
        {
            return list (Schema::insert(), model.inserts, [this] (const SessionRecords::Insert& insert, size_t i)
            {
                // The docked flag is not part of the insert's record, so it is looked up in the
                // window layout, which counts inserts from 1: the record at index 0 is insert 1.
                const Schema::InsertEntry entry { const_cast<SessionRecords::Insert*> (&insert), layout.isInsertDocked ((int) i + 1) };
                auto t = Schema::insert().create (entry, context.tracks);
                insert.unknown.restoreInto (t);
                return t;
            });
        }

        juce::ValueTree laneList() const
        {
            return list (Schema::lane(), model.lanes, [this] (const SessionRecords::Lane& lane, size_t)
            {
                auto t = Schema::lane().create (lane, context.tracks);
                // The sends go in before the lane's unknown content is restored, so the known
                // children stay in front.
                ProjectFile::appendSendTrees (lane, t);
                lane.unknown.restoreInto (t);
                return t;
            });
        }

        juce::ValueTree sequenceList() const
        {
            return list (Schema::sequence(), model.sequences, [] (const SessionRecords::Sequence& s, size_t)
                         { return ProjectFile::createSequenceTree (s); });
        }

        // Writes one state for each effect key the audio items use, however many items share the
        // key. A stored state whose key no item uses any more is not written. The set also sorts
        // the keys, so the order does not depend on that of the items.
        juce::ValueTree itemEffects() const
        {
            std::set<juce::String> keys;
            for (const auto& item : model.audioItems)
                for (const auto& entry : item.fx)
                    keys.insert (itemEffectKey (entry));

            juce::ValueTree list ("ITEMFX");
            for (const auto& key : keys)
            {
                // The live state wins, as it may be newer than the model's. The stored one serves
                // when there is no live lookup or it returns an invalid tree; with neither, the
                // key is left out.
                juce::ValueTree state;
                if (context.liveItemEffectState)
                    state = context.liveItemEffectState (key);
                if (! state.isValid())
                    if (auto stored = model.itemEffectStates.find (key); stored != model.itemEffectStates.end())
                        state = stored->second;
                if (state.isValid())
                    list.appendChild (state.createCopy(), nullptr);
            }
            return list;
        }

        // For elements made whole by another function: container() cannot be used there, so the
        // unknown content is added after the element is filled.
        juce::ValueTree withUnknownOf (juce::ValueTree t) const
        {
            if (auto found = model.unknownDocumentContent.find (t.getType().toString()); found != model.unknownDocumentContent.end())
                found->second.restoreInto (t);
            return t;
        }

        // The order of the calls is the order of the file and has to match
        // ProjectFileSchema::rootChildren. UI is written only when the layout has panels.
        juce::ValueTree build() const
        {
            juce::ValueTree root (ProjectFile::rootType);
            root.setProperty ("version", 1, nullptr);
            // The views only point at what they describe; writing reads through them.
            const Schema::ProjectLevel level { const_cast<SessionModel*> (&model), const_cast<WindowLayout*> (&layout) };
            Schema::project().write (level, root, context.tracks);

            root.appendChild (list (Schema::group(), model.vcas), nullptr);
            if (layout.panels.isValid())
                root.appendChild (layout.panels.createCopy(), nullptr);
            root.appendChild (list (Schema::channel(), model.channels), nullptr);
            root.appendChild (insertList(), nullptr);
            root.appendChild (laneList(), nullptr);
            root.appendChild (sequenceList(), nullptr);
            root.appendChild (list (Schema::placement(), model.placements), nullptr);
            root.appendChild (list (Schema::audioChannel(), model.audioChannels), nullptr);
            root.appendChild (list (Schema::item(), model.audioItems, [] (const SessionRecords::AudioItem& item, size_t)
                                    { return ProjectFile::createAudioItemTree (item); }), nullptr);
            root.appendChild (itemEffects(), nullptr);
            root.appendChild (list (Schema::link(), model.controllerLinks), nullptr);
            root.appendChild (list (Schema::automation(), model.automationClips, [] (const SessionRecords::AutomationClip& clip, size_t)
                                    { return ProjectFile::createAutomationClipTree (clip); }), nullptr);
            root.appendChild (withUnknownOf (ProjectFile::createMarkerListTree (model.markers)), nullptr);
            root.appendChild (withUnknownOf (ProjectFile::createVideoTree (model.video)), nullptr);

            // What a newer version added at the top level goes before EDIT,
            // which stays the last child.
            if (auto found = model.unknownDocumentContent.find (ProjectFile::rootType.toString());
                found != model.unknownDocumentContent.end())
                found->second.restoreInto (root);

            // An EDIT element is written even without an Edit state, since isLoadable() refuses a
            // project that has none. The state is copied because a ValueTree can have only one
            // parent and the tree is changed in place below.
            auto edit = context.editState.isValid() ? context.editState.createCopy() : juce::ValueTree (ProjectFile::editType);
            root.appendChild (edit, nullptr);

            // The Edit, the plug-in states and the window layout hold their
            // reals as doubles, which JUCE would write with too few digits.
            ProjectEncodings::spellRealsExactly (root);
            return root;
        }
    };
}

juce::ValueTree ProjectFile::build (const SessionModel& model, const WindowLayout& layout, const WriteContext& context)
{
    return Writer { model, layout, context }.build();
}

// Looks only at the root's type and the presence of EDIT; neither the version nor the other
// children are checked.
bool ProjectFile::isLoadable (const juce::ValueTree& project)
{
    return project.hasType (rootType) && project.getChildWithName (editType).isValid();
}
