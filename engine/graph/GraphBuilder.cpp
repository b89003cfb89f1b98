#include "engine/graph/GraphBuilder.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/FreezePointPlugin.h"
#include "engine/hosting/RackPlugin.h"
#include "engine/graph/FreezeSource.h"
#include "engine/graph/ClickNode.h"
#include "engine/graph/NamedDeviceOutputs.h"
#include "engine/graph/InputNodes.h"
#include "engine/graph/MidiNode.h"
#include "engine/graph/ModifierNode.h"
#include "engine/graph/PluginNode.h"
#include "engine/graph/RoutingNodes.h"
#include "engine/graph/WaveNode.h"
#include <set>
#include <thread>
#include <unordered_map>

namespace engine::graph
{

std::shared_ptr<AudioFileReadAhead> ReadAheadCache::find (const juce::String& key) const
{
    auto it = entries.find (key);
    return it != entries.end() ? it->second : nullptr;
}

void ReadAheadCache::store (const juce::String& key, std::shared_ptr<AudioFileReadAhead> r)
{
    usedThisBuild[key] = std::move (r);
}

void ReadAheadCache::beginBuild()   { usedThisBuild.clear(); }
void ReadAheadCache::endBuild()     { entries = std::move (usedThisBuild); usedThisBuild.clear(); }

//==============================================================================
namespace
{

struct TrackNodes
{
    Node* chain = nullptr;      // after the plug-ins: what a side-chain hears
    Node* output = nullptr;     // after muting: what the destination gets
    std::vector<SendNode*> sends;
};

struct Builder
{
    Builder (Edit& e, const GraphBuildOptions& o, PlaybackGraph& g) : edit (e), options (o), graph (g)
    {
        allTracks = getAllTracks (edit);
        findFeeders();
        computeSoloState();
    }

    Edit& edit;
    const GraphBuildOptions& options;
    PlaybackGraph& graph;
    juce::Array<Track*> allTracks;
    /** A render's WAV files, opened before the graph is built (see openRenderFiles),
        by path: a clip takes one of its file's, or opens the file itself. */
    std::map<juce::String, std::vector<std::unique_ptr<juce::AudioFormatReader>>> openedFiles;
    std::map<Track*, TrackNodes> built;
    std::set<Track*> inProgress;
    /** The tracks whose output goes into each track (or that a submix folder sums), in
        the Edit's order; found once per build, as the search for each track was
        quadratic in the number of tracks. */
    std::map<Track*, std::vector<Track*>> feeders;
    std::set<Track*> soloActive;
    bool anySolo = false;

    double sr() const   { return options.sampleRate; }

    void warn (const juce::String& s)
    {
        if (! graph.warnings.contains (s))
            graph.warnings.add (s);
    }

    static juce::String describe (Track& t)
    {
        auto n = t.getName();
        return n.isNotEmpty() ? "\"" + n + "\"" : "track " + t.itemID.toString();
    }

    //==============================================================================
    // Where each track's signal goes, for solo and for summing.
    static bool isSubmix (Track* t)
    {
        auto* f = dynamic_cast<FolderTrack*> (t);
        return f != nullptr && f->isSubmixFolder();
    }

    static FolderTrack* submixParent (Track& t)
    {
        for (auto* p = t.getParentFolderTrack(); p != nullptr; p = p->getParentFolderTrack())
            if (p->isSubmixFolder())
                return p;

        return nullptr;
    }

    std::vector<Track*> downstreamOf (Track& t)
    {
        std::vector<Track*> d;

        if (auto* at = dynamic_cast<AudioTrack*> (&t))
            if (auto* dest = at->getOutput().getDestinationTrack())
                d.push_back (dest);

        if (auto* p = t.getParentFolderTrack())
            d.push_back (p);

        return d;
    }

    void computeSoloState()
    {
        std::set<Track*> soloed;

        for (auto* t : allTracks)
            if (t->isSolo())
                soloed.insert (t);

        anySolo = ! soloed.empty();

        if (! anySolo)
            return;

        std::map<Track*, std::vector<Track*>> up;

        for (auto* t : allTracks)
            for (auto* d : downstreamOf (*t))
                up[d].push_back (t);

        // Soloed tracks, everything they feed, and everything that feeds them.
        for (auto* s : soloed)
        {
            std::vector<Track*> stack { s };
            std::set<Track*> seen;

            while (! stack.empty())
            {
                auto* t = stack.back(); stack.pop_back();
                if (! seen.insert (t).second) continue;
                soloActive.insert (t);
                for (auto* d : downstreamOf (*t)) stack.push_back (d);
            }

            stack = { s };
            seen.clear();

            while (! stack.empty())
            {
                auto* t = stack.back(); stack.pop_back();
                if (! seen.insert (t).second) continue;
                soloActive.insert (t);
                for (auto* u : up[t]) stack.push_back (u);
                if (auto* f = dynamic_cast<FolderTrack*> (t))
                    for (auto* sub : f->getAllSubTracks()) stack.push_back (sub);
            }
        }
    }

    //==============================================================================
    /** Delays the earlier inputs so that all arrive together. */
    std::vector<NodeInput> align (std::vector<NodeInput> ins)
    {
        return alignLatencies (graph, std::move (ins));
    }

    bool includesClipsOf (Track& t) const
    {
        if (! options.tracksToInclude.has_value())
            return true;

        auto index = allTracks.indexOf (&t);
        return index >= 0 && (*options.tracksToInclude)[index];
    }

    //==============================================================================
    Node* buildWaveClip (WaveAudioClip& clip)
    {
        auto file = clip.getSourceFile();
        auto pos = clip.getPosition();

        if (pos.getLength() <= 0.0)
            return nullptr;

        WaveClipDescription d;
        d.clipID = clip.itemID.toString();
        d.start = pos.getStart();
        d.end = pos.getEnd();
        d.offset = pos.getOffset();
        d.gain = clip.getGain();
        d.pan = clip.getPan();
        d.fadeIn = clip.getFadeIn();
        d.fadeOut = clip.getFadeOut();
        d.fadeInType = clip.getFadeInType();
        d.fadeOutType = clip.getFadeOutType();
        d.speedRatio = clip.getSpeedRatio();
        d.pitchChangeSemitones = clip.getPitchChange();
        d.timeStretchMode = clip.getTimeStretchMode();
        d.resamplingQuality = clip.getResamplingQuality();
        d.offline = options.forRendering;

        auto loop = clip.getLoopRange();
        if (! loop.isEmpty())
        {
            d.loopStart = loop.getStart();
            d.loopLength = loop.getLength();
        }

        // The stream is named by the file (and its date) and what the clip reads of
        // it, so a rebuilt graph finds the stream it played from without opening the
        // file again, whatever the file's rate.
        auto key = d.clipID + "|" + file.getFullPathName() + "|" + juce::String (file.getLastModificationTime().toMilliseconds())
                     + "|" + juce::String (d.offset, 9) + "|" + juce::String (d.speedRatio, 9)
                     + "|" + juce::String (d.loopStart, 9) + "|" + juce::String (d.loopLength, 9);
        auto reader = options.readAheadCache != nullptr ? options.readAheadCache->find (key) : nullptr;
        bool fresh = false;

        if (reader == nullptr)
        {
            auto& formats = edit.engine.getAudioFileFormatManager();
            auto fileReader = takeOpenedFile (file);

            if (fileReader == nullptr)
                fileReader = options.forRendering ? formats.createReaderForRendering (file) : formats.createReaderFor (file);

            if (fileReader == nullptr)
            {
                warn ("Missing or unreadable audio file: " + file.getFullPathName());
                return nullptr;
            }

            if (fileReader->numChannels < 1 || fileReader->numChannels > 64)
            {
                warn ("Audio file with " + juce::String ((int) fileReader->numChannels) + " channels left out (1 to 64 play): "
                        + file.getFullPathName());
                return nullptr;
            }

            auto rate = fileReader->sampleRate > 0 ? fileReader->sampleRate : 44100.0;
            AudioFileReadAhead::Mapping m;
            m.sourceStart = (juce::int64) std::llround ((d.loopLength > 0 ? d.loopStart : 0.0) * rate
                                                        + d.offset * d.speedRatio * rate);
            m.loopStart = (juce::int64) std::llround (d.loopStart * rate);
            m.loopLength = (juce::int64) std::llround (d.loopLength * rate);
            reader = std::make_shared<AudioFileReadAhead> (std::move (fileReader), m, 1 << 16, ! options.forRendering);
            fresh = true;
        }

        if (options.readAheadCache != nullptr)
            options.readAheadCache->store (key, reader);

        auto* node = graph.addWithID<WaveNode> (makeNodeID (clip.itemID.getRawID(), NodeRole::clip), d, reader, sr());

        // A render's streams fill themselves when first read, on the render threads
        // and in parallel; live streams must have their data before playback starts.
        if (fresh && ! options.forRendering)
            reader->prime (node->playIndexForTimeline (options.primeTimelineSample));

        Node* current = node;

        if (options.usePlugins)
            current = buildPluginChain (clip.pluginList, current, nullptr, d.start);

        return current;
    }

    Node* buildMidiClip (MidiClip& clip)
    {
        auto pos = clip.getPosition();

        if (pos.getLength() <= 0.0)
            return nullptr;

        auto& tempo = edit.getTempoSequence();
        auto channel = juce::jlimit (1, 16, clip.getMidiChannel());
        auto clipStart = pos.getStart(), clipEnd = pos.getEnd();
        auto startSample = (juce::int64) std::llround (clipStart * sr());
        auto endSample = (juce::int64) std::llround (clipEnd * sr());
        // The clip's content starts at its offset: beats are counted from start - offset.
        auto originBeat = tempo.toBeats (clipStart - pos.getOffset());
        auto toSample = [&] (double beat) { return (juce::int64) std::llround (tempo.toTime (originBeat + beat) * sr()); };

        std::vector<TimedMidiEvent> events;
        auto& seq = clip.getSequence();

        for (auto& n : seq.getNotes())
        {
            auto on = toSample (n.startBeat);
            auto off = toSample (n.startBeat + std::max (0.0, n.lengthInBeats));

            if (on < startSample || on >= endSample)
                continue;

            off = std::min (std::max (off, on + 1), endSample);
            auto note = juce::jlimit (0, 127, n.noteNumber);
            events.push_back ({ on, juce::MidiMessage::noteOn (channel, note, (juce::uint8) juce::jlimit (1, 127, n.velocity)) });
            events.push_back ({ off, juce::MidiMessage::noteOff (channel, note) });
        }

        for (auto& c : seq.getControllerEvents())
        {
            auto s = toSample (c.beat);

            if (s < startSample || s >= endSample)
                continue;

            if (c.type == MidiControllerEvent::pitchWheelType)
                events.push_back ({ s, juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, 16383, c.value)) });
            else if (c.type >= 0 && c.type <= 127)
                events.push_back ({ s, juce::MidiMessage::controllerEvent (channel, c.type, juce::jlimit (0, 127, c.value >> 7)) });
        }

        // By time; at one time note-offs first, so a repeated note is not cut short.
        std::stable_sort (events.begin(), events.end(), [] (const TimedMidiEvent& a, const TimedMidiEvent& b)
        {
            if (a.sample != b.sample)
                return a.sample < b.sample;

            return a.message.isNoteOff() && ! b.message.isNoteOff();
        });

        auto* track = clip.getClipTrack();
        return graph.addWithID<MidiNode> (makeNodeID (clip.itemID.getRawID(), NodeRole::clip), clip.itemID.toString(), std::move (events), startSample, endSample,
                                    track != nullptr ? track->itemID.getRawID() : 0);
    }

    //==============================================================================
    /** The sends into a bus that a return hears: those of every track (built first)
        and of the master chain. `requester` is the return's track, null for the
        master's own list; its own earlier sends come from `ownSoFar`. */
    std::vector<SendNode*> sendsForBus (juce::int64 bus, Track* requester, const TrackNodes& ownSoFar)
    {
        std::vector<SendNode*> result;

        if (options.useMasterPlugins && hasEnabledSend (edit.getMasterPluginList(), bus))
        {
            if (requester == nullptr)
            {
                for (auto* s : ownSoFar.sends)
                    if (s->busNumber == bus)
                        result.push_back (s);
            }
            else if (buildMaster() == nullptr)
            {
                warn ("Routing cycle: the master's send into bus " + juce::String (bus) + " returns on " + describe (*requester)
                        + ", which feeds the master; that return leaves the master's send out");
            }
            else
            {
                for (auto* s : masterNodes.sends)
                    if (s->busNumber == bus)
                        result.push_back (s);
            }
        }

        for (auto* t : allTracks)
        {
            if (! hasEnabledSend (t->pluginList, bus))
                continue;

            if (t == requester)
            {
                for (auto* s : ownSoFar.sends)
                    if (s->busNumber == bus)
                        result.push_back (s);

                continue;
            }

            auto* nodes = buildTrack (*t);

            if (nodes == nullptr)
            {
                warn ("Routing cycle: the send of " + describe (*t) + " into bus " + juce::String (bus)
                        + " feeds back into itself and was left out");
                continue;
            }

            for (auto* s : nodes->sends)
                if (s->busNumber == bus)
                    result.push_back (s);
        }

        return result;
    }

    static bool hasEnabledSend (PluginList& list, juce::int64 bus)
    {
        for (auto* p : list)
            if (auto* s = dynamic_cast<AuxSendPlugin*> (p))
                if (s->isEnabled() && s->getBusNumber() == bus)
                    return true;

        return false;
    }

    /** The node running a track's modifiers, when a plug-in of the track is assigned
        one of them; it reads the track's signal before the plug-ins. */
    ModifierNode* buildModifiers (Track& t, Node* trackSignal)
    {
        auto modifiers = t.modifierList.getModifiers();

        if (modifiers.isEmpty())
            return nullptr;

        bool used = false;

        for (auto* p : t.pluginList)
            for (auto& a : getModifierAssignments (*p))
                used = used || t.modifierList.findModifierForID (a.modifierID) != nullptr;

        if (! used)
            return nullptr;

        std::vector<Modifier::Ptr> list;

        for (auto* m : modifiers)
            list.emplace_back (m);

        return graph.addWithID<ModifierNode> (makeNodeID (t.itemID.getRawID(), NodeRole::modifiers),
                                              NodeInput { trackSignal, 0 }, std::move (list), graph.tempoMap);
    }

    Node* buildPluginChain (PluginList& list, Node* current, TrackNodes* trackNodes, double automationOffset,
                            int firstPlugin = 0, ModifierNode* modifiers = nullptr, Track* modifierTrack = nullptr)
    {
        for (auto* p : list)
        {
            // A switched-off plug-in stays, passing its input on as late as it would
            // have made it (its node reads the switch); a switched-off send or return goes.
            if (p == nullptr || list.indexOf (p) < firstPlugin
                  || (! p->isEnabled() && (dynamic_cast<AuxSendPlugin*> (p) != nullptr || dynamic_cast<AuxReturnPlugin*> (p) != nullptr)))
                continue;

            // A marker for freezing, nothing to run.
            if (dynamic_cast<FreezePointPlugin*> (p) != nullptr)
                continue;

            if (auto* send = dynamic_cast<AuxSendPlugin*> (p))
            {
                if (trackNodes == nullptr)
                    continue;

                SendNode::Settings settings;
                settings.level = send->gainParam;
                settings.owner = send;

                settings.gainAutomationEdits = send->gainParam->getCurve().getEditCount();
                if (send->gainParam->hasAutomationPoints())
                    settings.gainAutomation = send->gainParam->getCurve().getPoints();

                settings.sourceChannel = send->getSourceChannel();
                settings.numChannels = send->getNumSendChannels();
                settings.destChannel = send->getDestChannel();
                settings.invertPolarity = send->invertsPolarity();
                settings.monoSum = send->sumsToMono();
                auto* node = graph.add<SendNode> (send->getName(), NodeInput { current, 0 }, std::move (settings),
                                                  send->getBusNumber());
                trackNodes->sends.push_back (node);
                current = node;
                continue;
            }

            if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p))
            {
                if (trackNodes == nullptr)
                    continue;

                auto bus = ret->getBusNumber();
                auto* owner = getTrackOf (*p);
                auto sends = sendsForBus (bus, owner, *trackNodes);
                std::vector<NodeInput> ins { { current, 0 } };

                for (auto* s : sends)
                    ins.push_back ({ s, 1 });

                ins = align (ins);
                auto chain = ins.front();
                ins.erase (ins.begin());
                current = graph.add<ReturnNode> (chain, ins, bus);
                continue;
            }

            if (auto* rack = dynamic_cast<RackPlugin*> (p))
            {
                current = buildRack (*rack, current, automationOffset);
                continue;
            }

            PluginNode::Options o;
            o.reduceToPluginOutputs = (bool) p->state.getProperty (GraphOptionIDs::tolvaReduce, false);
            o.automationTimeOffset = automationOffset;
            o.sampleRate = sr();
            o.tempoMap = &graph.tempoMap;
            NodeInput main { current, 0 };

            if (modifiers != nullptr && modifierTrack != nullptr)
            {
                for (auto& a : getModifierAssignments (*p))
                {
                    auto* m = modifierTrack->modifierList.findModifierForID (a.modifierID);
                    auto param = p->getAutomatableParameterByID (a.paramID);

                    if (m != nullptr && param != nullptr && modifiers->getChannelFor (*m) >= 0)
                        o.modulations.push_back ({ param.get(), modifiers->getChannelFor (*m), a.amount });
                }

                if (! o.modulations.empty())
                    o.modulation = { modifiers, 0 };
            }

            if (auto sourceID = p->getSidechainSourceID(); sourceID.isValid())
            {
                auto* source = edit.findTrackForID (sourceID);
                auto* sourceNodes = source != nullptr ? buildTrack (*source) : nullptr;

                if (sourceNodes == nullptr)
                {
                    if (source != nullptr)
                        warn ("Routing cycle: the side-chain of \"" + p->getName() + "\" from " + describe (*source)
                                + " feeds back into itself and was left out");
                }
                else
                {
                    o.sidechain = { sourceNodes->chain, 0 };
                }
            }

            // Whatever joins the main input arrives lined up with it.
            if (o.sidechain.node != nullptr || o.modulation.node != nullptr)
            {
                std::vector<NodeInput> ins { main };

                if (o.sidechain.node != nullptr)    ins.push_back (o.sidechain);
                if (o.modulation.node != nullptr)   ins.push_back (o.modulation);

                auto aligned = align (ins);
                main = aligned[0];
                size_t next = 1;

                if (o.sidechain.node != nullptr)    o.sidechain = aligned[next++];
                if (o.modulation.node != nullptr)   o.modulation = aligned[next];
            }

            current = graph.addWithID<PluginNode> (makeNodeID (p->itemID.getRawID(), NodeRole::plugin), Plugin::Ptr (p), main, o);
            graph.plugins.addIfNotAlreadyThere (p);
        }

        return current;
    }

    //==============================================================================
    /** A rack's plug-ins as nodes of their own, fed through its wires: each input
        (of a plug-in, or the rack's output) sums the channels wired to it, its
        sources aligned for delay. Plug-ins are built once all that feeds them is;
        those left waiting on one another (a loop of wires) are left out. */
    Node* buildRack (RackPlugin& rack, Node* rackInput, double automationOffset)
    {
        auto wires = rack.getWires();
        std::map<std::uint64_t, Node*> outputs;    // by plug-in id; 0 = the rack's input
        outputs[0] = rackInput;

        auto inputFor = [&] (EditItemID dest, int minChannels) -> Node*
        {
            std::map<Node*, ChannelRemappingNode::ChannelMap> bySource;
            int width = minChannels;

            for (auto& w : wires)
            {
                // The rack's output is as wide as it says.
                if (w.dest != dest || (! dest.isValid() && w.destChannel >= minChannels))
                    continue;

                auto it = outputs.find (w.source.getRawID());

                if (it == outputs.end())
                    continue;

                bySource[it->second].push_back ({ w.sourceChannel, w.destChannel });
                width = std::max (width, w.destChannel + 1);
            }

            std::vector<NodeInput> ins;

            for (auto& [source, map] : bySource)
                ins.push_back ({ graph.add<ChannelRemappingNode> (NodeInput { source, 0 }, map, width), 0 });

            ins = align (ins);
            return graph.add<SummingNode> ("rack input", ins, ins.empty() ? width : 0);
        };

        std::vector<Plugin*> waiting;
        std::set<std::uint64_t> inRack;

        for (auto* p : rack.getPlugins())
        {
            waiting.push_back (p);
            inRack.insert (p->itemID.getRawID());
        }

        for (bool progress = true; progress && ! waiting.empty();)
        {
            progress = false;

            for (auto it = waiting.begin(); it != waiting.end();)
            {
                auto* p = *it;
                bool ready = true;

                // Ready once every plug-in wired into it is built (wires from ids the
                // rack does not hold lead nowhere and are passed over).
                for (auto& w : wires)
                    if (w.dest == p->itemID && w.source.isValid() && outputs.count (w.source.getRawID()) == 0
                         && inRack.count (w.source.getRawID()) > 0)
                        ready = false;

                if (! ready)
                {
                    ++it;
                    continue;
                }

                Node* in = inputFor (p->itemID, 1);
                Node* out = in;     // a disabled plug-in passes its input on

                if (auto* inner = dynamic_cast<RackPlugin*> (p); inner != nullptr && p->isEnabled())
                {
                    out = buildRack (*inner, in, automationOffset);
                }
                else if (p->isEnabled())
                {
                    PluginNode::Options o;
                    o.automationTimeOffset = automationOffset;
                    o.sampleRate = sr();
                    out = graph.add<PluginNode> (Plugin::Ptr (p), NodeInput { in, 0 }, o);
                    graph.plugins.addIfNotAlreadyThere (p);
                }

                outputs[p->itemID.getRawID()] = out;
                it = waiting.erase (it);
                progress = true;
            }
        }

        if (! waiting.empty())
        {
            juce::StringArray names;

            for (auto* p : waiting)
                names.add ("\"" + p->getName() + "\"");

            warn ("Routing cycle: the wires of a rack on " + (getTrackOf (rack) != nullptr ? describe (*getTrackOf (rack))
                                                                                               : juce::String ("the master"))
                    + " go round in a loop; " + names.joinIntoString (", ") + " were left out");
        }

        return inputFor ({}, rack.getNumOutputs());
    }

    //==============================================================================
    TrackNodes* buildTrack (Track& t)
    {
        if (auto it = built.find (&t); it != built.end())
            return &it->second;

        if (inProgress.count (&t) > 0)
            return nullptr;

        inProgress.insert (&t);
        TrackNodes nodes;
        std::vector<NodeInput> ins;
        auto frozen = includesClipsOf (t) ? addFrozenTrackSource (graph, t, options) : FrozenTrackSource();

        if (frozen.node != nullptr)
            ins.push_back ({ frozen.node, 0 });

        if (auto* ct = dynamic_cast<ClipTrack*> (&t); ct != nullptr && includesClipsOf (t) && frozen.node == nullptr)
        {
            for (auto* c : ct->getClips())
            {
                if (c == nullptr || c->isMuted())
                    continue;

                Node* n = nullptr;

                if (auto* w = dynamic_cast<WaveAudioClip*> (c))
                    n = buildWaveClip (*w);
                else if (auto* m = dynamic_cast<MidiClip*> (c))
                    n = buildMidiClip (*m);

                if (n != nullptr)
                    ins.push_back ({ n, 0 });
            }
        }

        if (! options.forRendering)
            addLiveInputNodes (edit, t, graph, ins);

        // Tracks whose output goes into this one, and a submix folder's sub-tracks.
        static const std::vector<Track*> none;
        const auto fed = feeders.find (&t);
        const auto& sources = frozen.node != nullptr || fed == feeders.end() ? none : fed->second;

        for (auto* other : sources)
        {
            if (auto* src = buildTrack (*other))
                ins.push_back ({ src->output, 0 });
            else
                warn ("Routing cycle: " + describe (*other) + " feeds " + describe (t)
                        + ", which already feeds it; that connection was left out");
        }

        ins = align (ins);
        auto* sum = graph.addWithID<SummingNode> (makeNodeID (t.itemID.getRawID(), NodeRole::trackSum),
                                                  "track " + t.getName(), ins, ins.empty() ? 2 : 0);
        Node* current = sum;

        if (options.usePlugins)
            current = buildPluginChain (t.pluginList, current, &nodes, 0.0, frozen.firstLivePlugin,
                                        buildModifiers (t, sum), &t);

        if (t.getBoolProperty (GraphOptionIDs::tolvaStereoOut) && current->getNumChannels() == 1)
            current = graph.add<ChannelRemappingNode> (NodeInput { current, 0 }, ChannelRemappingNode::monoToStereo(), 2);

        nodes.chain = current;

        if (t.getBoolProperty (GraphOptionIDs::tolvaKeyOnly))
            current = graph.add<SinkNode> (NodeInput { current, 0 });

        bool muted = t.isMuted (true) || ! t.isProcessing() || (anySolo && soloActive.count (&t) == 0);
        current = graph.addWithID<TrackMutingNode> (makeNodeID (t.itemID.getRawID(), NodeRole::trackMuting),
                                                    NodeInput { current, 0 }, muted);
        nodes.output = current;

        inProgress.erase (&t);
        return &(built[&t] = nodes);
    }

    void findFeeders()
    {
        std::unordered_map<std::uint64_t, std::vector<Track*>> byID;

        for (auto* t : allTracks)
            byID[t->itemID.getRawID()].push_back (t);

        for (auto* other : allTracks)
        {
            std::vector<Track*> intoTracks;

            if (auto* at = dynamic_cast<AudioTrack*> (other))
            {
                auto dest = at->getOutput().getDestinationTrackID();

                if (dest.isValid())
                    if (auto found = byID.find (dest.getRawID()); found != byID.end())
                        for (auto* d : found->second)
                            if (d != other && d->isAudioTrack())
                                intoTracks.push_back (d);
            }

            for (auto* d : intoTracks)
                feeders[d].push_back (other);

            if (auto* parent = submixParent (*other); parent != nullptr && feedsParentSubmix (*other)
                  && std::find (intoTracks.begin(), intoTracks.end(), parent) == intoTracks.end())
                feeders[parent].push_back (other);
        }
    }

    /** A track that goes on up to its submix folder (rather than into a track or nowhere). */
    static bool feedsParentSubmix (Track& t)
    {
        if (auto* at = dynamic_cast<AudioTrack*> (&t))
            return at->getOutput().outputsToDevice();

        return isSubmix (&t);
    }

    bool feedsMaster (Track& t)
    {
        if (submixParent (t) != nullptr)
            return false;

        if (auto* at = dynamic_cast<AudioTrack*> (&t))
            return at->getOutput().outputsToDevice();

        return isSubmix (&t);
    }

    //==============================================================================
    Node* groupFreeze = nullptr;
    TrackNodes masterNodes;         // the master chain's sends
    Node* masterOutput = nullptr;
    bool masterInProgress = false;

    bool isLeftOutAtTheTop (Track& t) const
    {
        return (t.isFolderTrack() && ! isSubmix (&t)) || (groupFreeze != nullptr && isPlayedByGroupFreeze (t));
    }

    /** The master: every track that reaches it, summed, then the master's plug-ins.
        Built once, on first need (a return of a send in the master chain asks for it
        while tracks are built); null while it is being built, which is a cycle then. */
    Node* buildMaster()
    {
        if (masterOutput != nullptr || masterInProgress)
            return masterOutput;

        masterInProgress = true;
        std::vector<NodeInput> toMaster;

        if (groupFreeze != nullptr)
            toMaster.push_back ({ groupFreeze, 0 });

        for (auto* t : allTracks)
        {
            // Tracks sent to a device of their own are not part of the master.
            if (isLeftOutAtTheTop (*t) || ! feedsMaster (*t)
                 || (! options.forRendering && findNamedDeviceRoute (edit, *t, {})))
                continue;

            if (auto* nodes = buildTrack (*t))
                toMaster.push_back ({ nodes->output, 0 });
        }

        toMaster = align (toMaster);

        // Many tracks are summed in groups first: the groups add up in parallel as
        // their tracks finish, so the one sum that must wait for all of them is short.
        constexpr size_t tracksPerGroup = 8;

        if (toMaster.size() > 2 * tracksPerGroup)
        {
            std::vector<NodeInput> groups;

            for (size_t i = 0; i < toMaster.size(); i += tracksPerGroup)
            {
                std::vector<NodeInput> part (toMaster.begin() + (std::ptrdiff_t) i,
                                             toMaster.begin() + (std::ptrdiff_t) std::min (toMaster.size(), i + tracksPerGroup));
                groups.push_back ({ graph.add<SummingNode> ("master group", part, 0), 0 });
            }

            toMaster = std::move (groups);
        }

        Node* master = graph.addWithID<SummingNode> (makeNodeID (0, NodeRole::master), "master", toMaster, 2);

        if (options.useMasterPlugins)
            master = buildPluginChain (edit.getMasterPluginList(), master, &masterNodes, 0.0);

        masterInProgress = false;
        masterOutput = master;
        return master;
    }

    /** Opening a WAV file for a render reads its header and checks the reader at
        both of its ends: with many clips that is a good part of the time before a
        render can start. So a render opens its clips' WAV files first, a few
        threads at once (nothing of the Edit is touched off this thread: the files
        are listed here). Other formats are opened by their clips as they are built. */
    void openRenderFiles()
    {
        if (! options.forRendering || options.readAheadCache != nullptr)
            return;

        std::vector<juce::File> files;

        for (auto* t : allTracks)
            if (auto* ct = dynamic_cast<ClipTrack*> (t); ct != nullptr && includesClipsOf (*t))
                for (auto* c : ct->getClips())
                    if (auto* w = dynamic_cast<WaveAudioClip*> (c); w != nullptr && ! c->isMuted() && c->getPosition().getLength() > 0.0)
                        if (auto f = w->getSourceFile(); f.hasFileExtension ("wav;wave"))
                            files.push_back (f);

        constexpr size_t filesPerThread = 8;
        const auto numThreads = std::min<size_t> ({ 8, std::max (1u, std::thread::hardware_concurrency()), files.size() / filesPerThread });

        if (numThreads < 2)
            return;

        std::vector<std::unique_ptr<juce::AudioFormatReader>> readers (files.size());
        std::atomic<size_t> next { 0 };
        auto& formats = edit.engine.getAudioFileFormatManager();

        auto open = [&]
        {
            for (auto i = next++; i < files.size(); i = next++)
                readers[i] = formats.createReaderForRendering (files[i]);
        };

        std::vector<std::thread> helpers;

        for (size_t i = 1; i < numThreads; ++i)
            helpers.emplace_back (open);

        open();

        for (auto& h : helpers)
            h.join();

        for (size_t i = 0; i < files.size(); ++i)
            if (readers[i] != nullptr)
                openedFiles[files[i].getFullPathName()].push_back (std::move (readers[i]));
    }

    std::unique_ptr<juce::AudioFormatReader> takeOpenedFile (const juce::File& f)
    {
        auto it = openedFiles.find (f.getFullPathName());

        if (it == openedFiles.end() || it->second.empty())
            return {};

        auto r = std::move (it->second.back());
        it->second.pop_back();
        return r;
    }

    void build()
    {
        openRenderFiles();
        groupFreeze = addGroupFreezeSource (graph, edit, options);
        Node* master = buildMaster();

        // Then the tracks that do not reach the master: those sent to a device of
        // their own, and those going nowhere (their sends and meters still run).
        std::vector<DeviceRoutedTrack> deviceRouted;

        for (auto* t : allTracks)
        {
            if (isLeftOutAtTheTop (*t))
                continue;

            auto* nodes = buildTrack (*t);

            if (nodes != nullptr && feedsMaster (*t) && ! options.forRendering)
                if (auto route = findNamedDeviceRoute (edit, *t, { nodes->output, 0 }))
                    deviceRouted.push_back (*route);
        }

        // The click is heard with the master when playing; renders leave it out.
        if (! options.forRendering)
        {
            auto withClick = align ({ { master, 0 }, { graph.add<ClickNode> (edit, graph.tempoMap), 0 } });
            master = graph.add<SummingNode> ("master with click", withClick, master->getNumChannels());
        }

        // Out to the device's (or the file's) channels. Playing, the master is
        // heard on the main outputs, the default output's pair: a wider master's
        // other channels reach outputs of their own only through tracks sent there
        // (the monitor tracks), never twice. A render writes every channel.
        auto outs = std::max (1, options.numOutputChannels);
        ChannelRemappingNode::ChannelMap map;
        const auto* main = options.forRendering ? nullptr : edit.engine.getDeviceManager().getDefaultWaveOutputDevice();

        if (main != nullptr && master->getNumChannels() > 2)
        {
            if (main->leftChannel < outs)
                map.push_back ({ 0, main->leftChannel });
            if (main->rightChannel >= 0 && main->rightChannel < outs)
                map.push_back ({ 1, main->rightChannel });
        }
        else if (master->getNumChannels() == 1)
            for (int ch = 0; ch < std::min (2, outs); ++ch)
                map.push_back ({ 0, ch });
        else
            for (int ch = 0; ch < std::min (outs, master->getNumChannels()); ++ch)
                map.push_back ({ ch, ch });

        graph.setRoot (graph.add<ChannelRemappingNode> (NodeInput { master, 0 }, map, outs));
        graph.setRoot (addNamedDeviceOutputs (graph, graph.getRoot(), deviceRouted));
    }
};

} // namespace

std::unique_ptr<PlaybackGraph> buildPlaybackGraph (Edit& edit, const GraphBuildOptions& options)
{
    auto graph = std::make_unique<PlaybackGraph>();
    graph->tempoMap = edit.getTempoSequence().getTempoMap();

    if (options.readAheadCache != nullptr)
        options.readAheadCache->beginBuild();

    Builder b (edit, options, *graph);
    b.build();

    if (options.readAheadCache != nullptr)
        options.readAheadCache->endBuild();

    graph->prepare (options.sampleRate, options.blockSize);
    return graph;
}

} // namespace engine::graph
