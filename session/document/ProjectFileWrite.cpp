// Writing the project document. Attributes are set in the order the format
// lists them, so that files are stable from one save to the next and easy to
// compare; what an older reader would not know comes after the known content.

#include "session/document/ProjectFile.h"
#include "session/document/ProjectEncodings.h"

#include <set>

using namespace ProjectEncodings;

namespace
{
    struct Writer
    {
        const SessionModel& model;
        const ProjectFile::WriteContext& context;

        juce::String trackRef (const engine::AudioTrack* track) const
        {
            return track != nullptr && context.tracks.idOf ? context.tracks.idOf (track) : juce::String();
        }

        juce::ValueTree container (const char* type) const
        {
            juce::ValueTree t (type);
            if (auto found = model.unknownDocumentContent.find (type); found != model.unknownDocumentContent.end())
                found->second.restoreInto (t);
            return t;
        }

        // Unknown children of a container come after the known ones.
        static void appendKnown (juce::ValueTree& containerTree, juce::ValueTree child, int& knownCount)
        {
            containerTree.addChild (child, knownCount++, nullptr);
        }

        juce::ValueTree groups() const
        {
            auto list = container ("GROUPS");
            int n = 0;
            for (const auto& v : model.vcas)
            {
                juce::ValueTree t ("GROUP");
                t.setProperty ("name", v.name, nullptr);
                t.setProperty ("colour", colourToText (v.colour), nullptr);
                juce::StringArray members;
                for (auto m : v.members)
                    members.add (juce::String (m));
                t.setProperty ("members", members.joinIntoString (","), nullptr);
                t.setProperty ("link", v.link, nullptr);
                t.setProperty ("vcaDb", (double) v.vcaDb, nullptr);
                t.setProperty ("mute", v.mute, nullptr);
                t.setProperty ("bus", trackRef (v.bus), nullptr);
                t.setProperty ("busOutput", v.busOutput, nullptr);
                v.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree channels() const
        {
            auto list = container ("CHANNELS");
            int n = 0;
            for (const auto& c : model.channels)
            {
                juce::ValueTree t ("CHANNEL");
                t.setProperty ("name", c.name, nullptr);
                t.setProperty ("instrument", c.instrument, nullptr);
                if (! c.outputChannels.empty())
                {
                    juce::StringArray entries;
                    for (const auto& [output, insert] : c.outputChannels)
                        entries.add (juce::String (output) + ":" + juce::String (insert));
                    t.setProperty ("outputChannels", entries.joinIntoString (";"), nullptr);
                }
                if (c.control)
                {
                    t.setProperty ("control", "1", nullptr);
                    t.setProperty ("port", c.port, nullptr);
                    t.setProperty ("controlChannel", c.controlChannel, nullptr);
                }
                t.setProperty ("midiIn", c.midiIn, nullptr);
                t.setProperty ("enabled", c.enabled, nullptr);
                t.setProperty ("rackKey", c.rackKey, nullptr);
                t.setProperty ("sample", c.sample, nullptr);
                t.setProperty ("rootNote", c.rootNote, nullptr);
                t.setProperty ("mixer", c.mixer, nullptr);
                t.setProperty ("colour", colourToText (c.colour), nullptr);
                t.setProperty ("track", trackRef (c.track), nullptr);
                c.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree insertList() const
        {
            auto list = container ("INSERTS");
            int n = 0;
            for (const auto& i : model.inserts)
            {
                juce::ValueTree t ("INSERT");
                t.setProperty ("name", i.name, nullptr);
                t.setProperty ("colour", colourToText (i.colour), nullptr);
                t.setProperty ("track", trackRef (i.track), nullptr);
                if (i.docked)
                    t.setProperty ("docked", "1", nullptr);
                if (i.format != 2)
                    t.setProperty ("format", i.format, nullptr);
                i.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        static juce::ValueTree sendTree (const SessionRecords::Send& s)
        {
            juce::ValueTree t ("SEND");
            t.setProperty ("kind", s.kind, nullptr);
            t.setProperty ("dest", s.dest, nullptr);
            t.setProperty ("device", s.device, nullptr);
            t.setProperty ("gain", (double) s.gain, nullptr);
            t.setProperty ("muted", s.muted, nullptr);
            t.setProperty ("source", s.source, nullptr);
            t.setProperty ("count", s.count, nullptr);
            t.setProperty ("destChannel", s.destChannel, nullptr);
            s.unknown.restoreInto (t);
            return t;
        }

        juce::ValueTree laneList() const
        {
            auto list = container ("LANES");
            int n = 0;
            for (const auto& l : model.lanes)
            {
                juce::ValueTree t ("LANE");
                t.setProperty ("name", l.name, nullptr);
                t.setProperty ("colour", colourToText (l.colour), nullptr);
                t.setProperty ("mute", l.mute, nullptr);
                t.setProperty ("solo", l.solo, nullptr);
                t.setProperty ("mixer", l.mixer, nullptr);
                t.setProperty ("monitor", l.monitor, nullptr);
                t.setProperty ("height", l.height, nullptr);
                t.setProperty ("input", l.input, nullptr);
                t.setProperty ("inputChannel", l.inputChannel, nullptr);
                t.setProperty ("playChannel", l.playChannel, nullptr);
                if (l.systemSound.isNotEmpty())
                    t.setProperty ("systemSound", l.systemSound, nullptr);
                t.setProperty ("channels", l.channels, nullptr);
                t.setProperty ("parentSend", l.parentSend, nullptr);
                if (l.video)
                    t.setProperty ("video", "1", nullptr);
                if (l.bus != nullptr)
                    t.setProperty ("bus", trackRef (l.bus), nullptr);
                for (const auto& s : l.sends)
                    t.appendChild (sendTree (s), nullptr);
                l.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree sequenceList() const
        {
            auto list = container ("SEQUENCES");
            int n = 0;
            for (const auto& s : model.sequences)
            {
                juce::ValueTree t ("SEQUENCE");
                t.setProperty ("name", s.name, nullptr);
                for (size_t c = 0; c < s.notes.size(); ++c)
                {
                    if (s.notes[c].empty())
                        continue;
                    juce::ValueTree notes ("NOTES");
                    notes.setProperty ("channel", (int) c, nullptr);
                    notes.setProperty ("data", encodeNoteList (s.notes[c]), nullptr);
                    t.appendChild (notes, nullptr);
                }
                s.writeControllerEvents (t);
                s.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree placementList() const
        {
            auto list = container ("PLACEMENTS");
            int n = 0;
            for (const auto& p : model.placements)
            {
                juce::ValueTree t ("P");
                t.setProperty ("seq", p.seq, nullptr);
                t.setProperty ("lane", p.lane, nullptr);
                t.setProperty ("start", p.start, nullptr);
                t.setProperty ("offset", p.offset, nullptr);
                t.setProperty ("length", p.length, nullptr);
                t.setProperty ("muted", p.muted, nullptr);
                p.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree audioChannelList() const
        {
            auto list = container ("AUDIOCHANNELS");
            int n = 0;
            for (const auto& a : model.audioChannels)
            {
                juce::ValueTree t ("ACH");
                t.setProperty ("name", a.name, nullptr);
                t.setProperty ("mixer", a.mixer, nullptr);
                t.setProperty ("track", trackRef (a.track), nullptr);
                a.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree itemList() const
        {
            auto list = container ("AUDIOITEMS");
            int n = 0;
            for (const auto& item : model.audioItems)
                appendKnown (list, ProjectFile::createAudioItemTree (item), n);
            return list;
        }

        juce::ValueTree itemEffects() const
        {
            std::set<juce::String> keys;
            for (const auto& item : model.audioItems)
                for (const auto& entry : item.fx)
                    keys.insert (itemEffectKey (entry));

            juce::ValueTree list ("ITEMFX");
            for (const auto& key : keys)
            {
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

        juce::ValueTree controllerList() const
        {
            auto list = container ("CONTROLLERS");
            int n = 0;
            for (const auto& l : model.controllerLinks)
            {
                juce::ValueTree t ("LINK");
                t.setProperty ("target", l.target, nullptr);
                t.setProperty ("type", l.type, nullptr);
                t.setProperty ("channel", l.channel, nullptr);
                t.setProperty ("number", l.number, nullptr);
                t.setProperty ("device", l.device, nullptr);
                l.unknown.restoreInto (t);
                appendKnown (list, t, n);
            }
            return list;
        }

        juce::ValueTree automationList() const
        {
            auto list = container ("AUTOMATION");
            int n = 0;
            for (const auto& clip : model.automationClips)
                appendKnown (list, ProjectFile::createAutomationClipTree (clip), n);
            return list;
        }

        juce::ValueTree markerList() const
        {
            auto list = ProjectFile::createMarkerListTree (model.markers);
            if (auto found = model.unknownDocumentContent.find ("MARKERS"); found != model.unknownDocumentContent.end())
                found->second.restoreInto (list);
            return list;
        }

        juce::ValueTree videoTree() const
        {
            auto t = ProjectFile::createVideoTree (model.video);
            if (auto found = model.unknownDocumentContent.find ("VIDEO"); found != model.unknownDocumentContent.end())
                found->second.restoreInto (t);
            return t;
        }

        juce::ValueTree build() const
        {
            juce::ValueTree root (ProjectFile::rootType);
            root.setProperty ("version", 1, nullptr);
            root.setProperty ("currentSequence", model.currentSequence, nullptr);
            root.setProperty ("routeToMixer", model.routeToMixer, nullptr);
            root.setProperty ("scaleRoot", model.scaleRoot, nullptr);
            root.setProperty ("masterDocked", model.masterDocked, nullptr);
            root.setProperty ("masterColour", colourToText (model.masterColour), nullptr);
            root.setProperty ("loudnessPreset", model.loudnessPreset, nullptr);
            root.setProperty ("loudnessDialogue", model.loudnessDialogue, nullptr);
            root.setProperty ("loudnessShown", model.loudnessShown, nullptr);
            root.setProperty ("ownFolder", model.ownFolder, nullptr);
            root.setProperty ("loudnessFloating", model.loudnessFloating, nullptr);
            if (model.loudnessWindow.isNotEmpty())
                root.setProperty ("loudnessWindow", model.loudnessWindow, nullptr);
            root.setProperty ("masterFormat", model.masterFormat, nullptr);
            root.setProperty ("monitorMode", model.monitorMode, nullptr);
            root.setProperty ("monitorDevices", model.monitorDevices.joinIntoString ("|"), nullptr);

            root.appendChild (groups(), nullptr);
            if (model.uiState.isValid())
                root.appendChild (model.uiState.createCopy(), nullptr);
            root.setProperty ("scaleType", model.scaleType, nullptr);

            root.appendChild (channels(), nullptr);
            root.appendChild (insertList(), nullptr);
            root.appendChild (laneList(), nullptr);
            root.appendChild (sequenceList(), nullptr);
            root.appendChild (placementList(), nullptr);
            root.appendChild (audioChannelList(), nullptr);
            root.appendChild (itemList(), nullptr);
            root.appendChild (itemEffects(), nullptr);
            root.appendChild (controllerList(), nullptr);
            root.appendChild (automationList(), nullptr);
            root.appendChild (markerList(), nullptr);
            root.appendChild (videoTree(), nullptr);

            // What a newer version added at the top level goes before EDIT,
            // which stays the last child.
            if (auto found = model.unknownDocumentContent.find (ProjectFile::rootType.toString());
                found != model.unknownDocumentContent.end())
                found->second.restoreInto (root);

            auto edit = context.editState.isValid() ? context.editState.createCopy() : juce::ValueTree (ProjectFile::editType);
            root.appendChild (edit, nullptr);
            return root;
        }
    };
}

juce::ValueTree ProjectFile::build (const SessionModel& model, const WriteContext& context)
{
    return Writer { model, context }.build();
}

bool ProjectFile::isLoadable (const juce::ValueTree& project)
{
    return project.hasType (rootType) && project.getChildWithName (editType).isValid();
}
