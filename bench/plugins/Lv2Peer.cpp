/*
 * Hosts LV2 plug-ins in the bench's own thread, through lilv. Lv2World loads the installed
 * plug-ins' descriptions, numbers URIs and offers the host features; Lv2Peer::create() builds one
 * running instance on top of it: port values first, then the instance, its file, its buffers and
 * at last activation. process() then runs a block, and deliverWork() hands back what the plug-in's
 * worker produced during it. The plug-in holds raw pointers into both objects, so the world must
 * outlive its peers, and vectors whose elements are connected to ports must not be resized
 * afterwards.
 */
#include "bench/plugins/Lv2Peer.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace bench
{
// Storage behind the feature list. The features and options refer to one another by address, so
// all of it lives in one heap object that stays in place as long as the world does.
struct Lv2World::Features
{
    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
    int minBlock = 1, maxBlock = 0, nominalBlock = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapF {}, unmapF {}, optionsF {}, boundedF {};
    std::vector<const LV2_Feature*> list;
};

namespace
{
// C entry points for the plug-in; the handle is the world itself, as set in its constructor.
LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2World*> (handle)->map (uri); }
const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<Lv2World*> (handle)->unmap (id); }

// The worker, run in the bench's one thread: work asked for during a run is
// done at once (as a host may do it offline), its responses are handed back
// after the run, then the run is ended. So the peer's work is in its figure.
LV2_Worker_Status respondToPeer (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    // The bytes are copied, because the plug-in's data need not outlive this call while the
    // response is handed over later by deliverWork().
    auto* responses = static_cast<std::vector<std::vector<unsigned char>>*> (handle);
    const auto* bytes = static_cast<const unsigned char*> (data);
    responses->emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// Owns a lilv node for a scope. Copying is barred since two owners would free the same node twice.
// A null node is fine, as lilv_node_free ignores it.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};
} // namespace

// `this` goes into the map features as their handle, so the world must not move once built.
Lv2World::Lv2World() : world (lilv_world_new()), f (std::make_unique<Features>())
{
    lilv_world_load_all (world);
    f->mapFeature = { this, mapUri };
    f->unmapFeature = { this, unmapUri };
}

Lv2World::~Lv2World() { lilv_world_free (world); }

// Gives null for a plug-in that is not installed. The description belongs to the world and must
// not be freed by the caller.
const LilvPlugin* Lv2World::find (const std::string& uri) const
{
    Node node (lilv_new_uri (world, uri.c_str()));
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.node);
}

// Ids are positions in `uris` plus one, because LV2 reserves 0 for "no id": the first URI gets 1
// and is found again at index 0. A URI asked for twice keeps its first id.
unsigned Lv2World::map (const std::string& uri)
{
    if (auto it = ids.find (uri); it != ids.end())
        return it->second;
    uris.push_back (uri);
    const auto id = (unsigned) uris.size();
    ids.emplace (uri, id);
    return id;
}

const char* Lv2World::unmap (unsigned id) const
{
    // Ids that were never given out, 0 among them, give null as LV2 asks.
    return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
}

// Fills the one shared Features object and returns a null-ended list that points into it, so the
// values are those of the latest call.
const LV2_Feature* const* Lv2World::features (double sampleRate, int maxBlockSize)
{
    f->maxBlock = f->nominalBlock = maxBlockSize;
    f->rate = (float) sampleRate;
    const LV2_URID intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
    // The options carry the addresses of the fields set above, not copies of them. The zeroed
    // entry marks the end of the array.
    f->options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int), intType, &f->minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int), intType, &f->maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int), intType, &f->nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &f->rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    f->mapF = { LV2_URID__map, &f->mapFeature };
    f->unmapF = { LV2_URID__unmap, &f->unmapFeature };
    // Taken only after `options` has been filled, since the assignment may move its storage.
    f->optionsF = { LV2_OPTIONS__options, f->options.data() };
    // A feature without data: its presence alone promises that no run exceeds the maximum block
    // length in the options. process() relies on its caller to keep to that.
    f->boundedF = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    f->list = { &f->mapF, &f->unmapF, &f->optionsF, &f->boundedF, nullptr };
    return f->list.data();
}

// Returns null with `error` set on any failure; the half-built peer is then destroyed, which its
// destructor allows for. `fileProperty` may be empty for a plug-in that takes no file.
std::unique_ptr<Lv2Peer> Lv2Peer::create (Lv2World& world, const std::string& uri,
                                          const std::vector<std::pair<std::string, std::string>>& settings,
                                          double sampleRate, int maxBlockSize, std::string& error,
                                          const std::string& fileProperty, const std::string& filePath,
                                          const std::string& fileKey)
{
    const LilvPlugin* plugin = world.find (uri);
    if (plugin == nullptr)
    {
        error = "not installed: " + uri;
        return {};
    }

    std::unique_ptr<Lv2Peer> peer (new Lv2Peer());
    peer->plugin = plugin;
    peer->maxBlock = maxBlockSize;
    peer->chunkType = world.map (LV2_ATOM__Chunk);
    peer->sequenceType = world.map (LV2_ATOM__Sequence);

    LilvWorld* w = world.get();
    Node input (lilv_new_uri (w, LV2_CORE__InputPort)), output (lilv_new_uri (w, LV2_CORE__OutputPort)),
        audio (lilv_new_uri (w, LV2_CORE__AudioPort)), control (lilv_new_uri (w, LV2_CORE__ControlPort)),
        cv (lilv_new_uri (w, LV2_CORE__CVPort)), atom (lilv_new_uri (w, LV2_ATOM__AtomPort));

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // Sized once, with a slot for each port whatever its kind, so that a port's index is also its
    // index here and in `symbols`. Control ports are later connected to these very floats.
    peer->controls.assign (numPorts, 0.0f);
    peer->symbols.resize (numPorts);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        peer->symbols[i] = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        const bool isInput = lilv_port_is_a (plugin, port, input.node);
        if (lilv_port_is_a (plugin, port, control.node))
        {
            // The starting value is the port's default, else its minimum, else 0. A port with no
            // default and a minimum of 20 starts at 20.
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range (plugin, port, &def, &min, &max);
            if (def != nullptr)
                peer->controls[i] = lilv_node_as_float (def);
            else if (min != nullptr)
                peer->controls[i] = lilv_node_as_float (min);
            // lilv hands these nodes over to the caller; the ones that were not found are null,
            // which is fine to free.
            lilv_node_free (def);
            lilv_node_free (min);
            lilv_node_free (max);
        }
        else if (lilv_port_is_a (plugin, port, audio.node))
            (isInput ? peer->audioIns : peer->audioOuts).push_back ((int) i);
        else if (lilv_port_is_a (plugin, port, atom.node))
            (isInput ? peer->atomIns : peer->atomOuts).push_back ((int) i);
        else if (! lilv_port_is_a (plugin, port, cv.node))
        {
            // An unknown port would stay unconnected and the plug-in might still use it, so such
            // plug-ins are refused. CV ports pass, and get buffers of their own further down.
            error = uri + ": port " + peer->symbols[i] + " is of a kind the bench does not host";
            return {};
        }
    }

    for (const auto& [symbol, value] : settings)
    {
        const auto it = std::find (peer->symbols.begin(), peer->symbols.end(), symbol);
        if (it == peer->symbols.end())
        {
            error = uri + " has no port " + symbol;
            return {};
        }
        const auto index = (uint32_t) (it - peer->symbols.begin());
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        char* end = nullptr;
        // A number only counts when the whole text was read: "12" sets 12, while "12 dB" stops at
        // the space and is looked up as a scale-point label instead.
        const float number = std::strtof (value.c_str(), &end);
        bool found = end != value.c_str() && *end == '\0';
        if (found)
            peer->controls[index] = number;
        else if (LilvScalePoints* points = lilv_port_get_scale_points (plugin, port))
        {
            LILV_FOREACH (scale_points, p, points)
            {
                const LilvScalePoint* point = lilv_scale_points_get (points, p);
                // Labels must match exactly, capitals included. If two points share a label, the
                // later one stands.
                if (value == lilv_node_as_string (lilv_scale_point_get_label (point)))
                {
                    peer->controls[index] = lilv_node_as_float (lilv_scale_point_get_value (point));
                    found = true;
                }
            }
            lilv_scale_points_free (points);
        }
        if (! found)
        {
            error = uri + ": port " + symbol + " has no value \"" + value + "\"";
            return {};
        }
        // Kept in the order given, for describeSettings(), which prints the settings but not the
        // ports left at their defaults.
        peer->settingSymbols.push_back (symbol);
    }

    if (! fileProperty.empty())
    {
        // The plug-in's file parameters, as a host lists them for its file choosers.
        Node writable (lilv_new_uri (w, LV2_PATCH__writable)),
            range (lilv_new_uri (w, "http://www.w3.org/2000/01/rdf-schema#range")),
            label (lilv_new_uri (w, "http://www.w3.org/2000/01/rdf-schema#label")),
            pathType (lilv_new_uri (w, LV2_ATOM__Path));
        // Collects the file parameters found, so that the error for a wrong name can list what the
        // plug-in does have.
        std::string offered;
        LilvNodes* properties = lilv_world_find_nodes (w, lilv_plugin_get_uri (plugin), writable.node, nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const LilvNode* property = lilv_nodes_get (properties, i);
            Node kind (lilv_world_get (w, property, range.node, nullptr));
            // Writable parameters of other kinds, numbers for instance, are passed over; only
            // those whose range is atom:Path take a file.
            if (kind.node == nullptr || ! lilv_node_equals (kind.node, pathType.node))
                continue;
            Node name (lilv_world_get (w, property, label.node, nullptr));
            const std::string text = name.node != nullptr ? lilv_node_as_string (name.node) : "";
            const std::string propertyUri = lilv_node_as_uri (property);
            offered += (offered.empty() ? "" : ", ") + ("\"" + text + "\" <" + propertyUri + ">");
            // The parameter may be named by its label or by the end of its URI: "impulse" matches
            // a URI ending in "#impulse". The first match wins, because `fileKey` is no longer 0
            // after it.
            const bool uriEnds = propertyUri.size() >= fileProperty.size()
                              && propertyUri.compare (propertyUri.size() - fileProperty.size(), fileProperty.size(), fileProperty) == 0;
            if (peer->fileKey == 0 && (text == fileProperty || uriEnds))
            {
                peer->fileKey = world.map (fileKey.empty() ? propertyUri : fileKey);
                peer->fileLabel = text.empty() ? propertyUri : text;
            }
        }
        lilv_nodes_free (properties);
        // An atom input is needed as well, since process() sends the file as a message through the
        // first one.
        if (peer->fileKey == 0 || peer->atomIns.empty())
        {
            error = uri + " has no file parameter \"" + fileProperty + "\" (it has: " + (offered.empty() ? "none" : offered) + ")";
            return {};
        }
        peer->filePath = filePath;
        peer->world = &world;
    }

    // The world's features, and a worker of this peer's own.
    peer->schedule = { peer.get(), [] (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
                          auto* self = static_cast<Lv2Peer*> (handle);
                          // `worker` is still null while the plug-in is being instantiated, so
                          // work asked for that early is refused, as it is for a plug-in without a
                          // worker interface.
                          if (self->worker == nullptr || self->worker->work == nullptr)
                              return LV2_WORKER_ERR_UNKNOWN;
                          return self->worker->work (lilv_instance_get_handle (self->instance), respondToPeer,
                                                     &self->responses, size, data);
                      } };
    peer->scheduleFeature = { LV2_WORKER__schedule, &peer->schedule };
    // The world's list is copied up to its closing null, which must come after the feature added
    // here. The list is a member, so it lasts as long as the instance.
    for (auto* const* f = world.features (sampleRate, maxBlockSize); *f != nullptr; ++f)
        peer->featureList.push_back (*f);
    peer->featureList.push_back (&peer->scheduleFeature);
    peer->featureList.push_back (nullptr);
    peer->instance = lilv_plugin_instantiate (plugin, sampleRate, peer->featureList.data());
    if (peer->instance == nullptr)
    {
        error = uri + " did not instantiate";
        return {};
    }
    // Null when the plug-in has no worker; deliverWork() then does nothing.
    peer->worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (peer->instance, LV2_WORKER__interface));
    // The restore comes after `worker` is known, so that loading can be scheduled, and before
    // activation. A plug-in without the state interface gets the file from the message in the
    // first process() alone.
    if (peer->fileKey != 0)
        if (const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (peer->instance, LV2_STATE__interface)))
        {
            // The file parameter as a saved state holds it (the way a host
            // restores a session), answered for that key alone.
            struct Answer
            {
                Lv2Peer* peer;
                unsigned pathType;
            } answer { peer.get(), world.map (LV2_ATOM__Path) };
            const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                auto* a = static_cast<Answer*> (handle);
                if (key != a->peer->fileKey)
                    return nullptr;
                *size = a->peer->filePath.size() + 1;
                *type = a->pathType;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                // Points into the peer's own string, which outlives the restore.
                return a->peer->filePath.c_str();
            };
            // Paths are given and taken as they are (absolute), and the
            // restore may schedule its loading on the peer's worker.
            LV2_State_Map_Path mapPath { nullptr,
                                         [] (LV2_State_Map_Path_Handle, const char* path) { return strdup (path); },
                                         [] (LV2_State_Map_Path_Handle, const char* path) { return strdup (path); } };
            // Matches the strdup above, whose memory comes from malloc.
            LV2_State_Free_Path freePath { nullptr, [] (LV2_State_Free_Path_Handle, char* path) { std::free (path); } };
            const LV2_Feature mapPathFeature { LV2_STATE__mapPath, &mapPath }, freePathFeature { LV2_STATE__freePath, &freePath };
            const LV2_Feature* restoreFeatures[] = { &mapPathFeature, &freePathFeature, &peer->scheduleFeature, nullptr };
            state->restore (lilv_instance_get_handle (peer->instance), retrieve, &answer, 0, restoreFeatures);
        }
    // Loading done during the restore has left its responses in the queue; they are delivered now,
    // so that the plug-in takes them up before its first block.
    peer->deliverWork();

    // Buffers for everything but the first two audio ports each way, which the
    // caller's buffers take at every block.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        // Control ports read and write `controls` directly. Each CV port gets a zeroed buffer of
        // one maximum block; adding more buffers moves the inner vectors but not their samples, so
        // the connected addresses hold.
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, control.node))
            lilv_instance_connect_port (peer->instance, i, &peer->controls[i]);
        else if (lilv_port_is_a (plugin, port, cv.node))
        {
            peer->scratch.emplace_back ((size_t) maxBlockSize, 0.0f);
            lilv_instance_connect_port (peer->instance, i, peer->scratch.back().data());
        }
    }
    // With four audio inputs, the ports at 2 and 3 (a side-chain, say) read silence; extra outputs
    // write to buffers that nobody reads.
    const auto connectExtra = [&] (const std::vector<int>& ports) {
        for (size_t k = 2; k < ports.size(); ++k)
        {
            peer->scratch.emplace_back ((size_t) maxBlockSize, 0.0f);
            lilv_instance_connect_port (peer->instance, (uint32_t) ports[k], peer->scratch.back().data());
        }
    };
    connectExtra (peer->audioIns);
    connectExtra (peer->audioOuts);
    // All buffers are made before any is connected. Inputs come first, then outputs, and process()
    // tells them apart by that order: with one input and two outputs, buffer 0 is the input and
    // buffers 1 and 2 the outputs.
    for (size_t k = 0; k < peer->atomIns.size() + peer->atomOuts.size(); ++k)
        peer->atomBuffers.emplace_back (8192, (unsigned char) 0);
    for (size_t k = 0; k < peer->atomBuffers.size(); ++k)
    {
        const int port = k < peer->atomIns.size() ? peer->atomIns[k] : peer->atomOuts[k - peer->atomIns.size()];
        lilv_instance_connect_port (peer->instance, (uint32_t) port, peer->atomBuffers[k].data());
    }

    lilv_instance_activate (peer->instance);
    // Set only now, so that the destructor deactivates no instance that was never activated.
    peer->active = true;
    return peer;
}

Lv2Peer::~Lv2Peer()
{
    // Null when create() gave up before or at instantiation.
    if (instance != nullptr)
    {
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

// The name node is the caller's to free, whereas the URI node used when there is no name still
// belongs to the plug-in.
std::string Lv2Peer::name() const
{
    LilvNode* n = lilv_plugin_get_name (plugin);
    std::string s = n != nullptr ? lilv_node_as_string (n) : lilv_node_as_uri (lilv_plugin_get_uri (plugin));
    lilv_node_free (n);
    return s;
}

// Runs one block. `in` and `out` need two channels each, even for a mono plug-in, and `numSamples`
// must not exceed the maximum block size given to create(), the length of the scratch buffers.
void Lv2Peer::process (const float* const* in, float* const* out, int numSamples)
{
    // Inputs get an empty sequence, outputs their capacity, before every run.
    for (size_t k = 0; k < atomBuffers.size(); ++k)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers[k].data());
        if (k < atomIns.size())
        {
            // An atom's size leaves out its own header, so an empty sequence counts the 8 bytes of
            // its body (unit and padding). For the outputs below, 8192 bytes of buffer leave 8184
            // to write.
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType;
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        else
        {
            seq->atom.size = (uint32_t) (atomBuffers[k].size() - sizeof (LV2_Atom));
            seq->atom.type = chunkType;
        }
    }
    // Runs in the first block only. It comes after the reset above, because it writes its own
    // sequence over the empty one in the first atom input.
    if (fileKey != 0)
    {
        // patch:Set of the file parameter, at the first frame of the control input.
        LV2_URID_Map map { world, mapUri };
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, atomBuffers[0].data(), atomBuffers[0].size());
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        // Each event in a sequence starts with its time, so this must precede the object.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, world->map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, world->map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, fileKey);
        lv2_atom_forge_key (&forge, world->map (LV2_PATCH__value));
        lv2_atom_forge_path (&forge, filePath.c_str(), (uint32_t) filePath.size());
        // The inner frame is closed before the sequence around it, as the forge keeps them on a
        // stack.
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
        // 0 marks the file as sent; `filePath` stays for describeSettings().
        fileKey = 0;
    }
    // Connected anew for each block, as the caller's pointers may differ. A plug-in with one audio
    // input gets the left channel alone.
    for (size_t c = 0; c < std::min<size_t> (2, audioIns.size()); ++c)
        lilv_instance_connect_port (instance, (uint32_t) audioIns[c], const_cast<float*> (in[c]));
    for (size_t c = 0; c < std::min<size_t> (2, audioOuts.size()); ++c)
        lilv_instance_connect_port (instance, (uint32_t) audioOuts[c], out[c]);
    lilv_instance_run (instance, (uint32_t) numSamples);
    // After the run, where LV2 wants worker responses delivered, and before the next block can
    // depend on them.
    deliverWork();
    // A mono output is doubled to the right, so that callers can treat the result as stereo.
    if (audioOuts.size() == 1)
        std::memcpy (out[1], out[0], sizeof (float) * (size_t) numSamples);
}

// Hands the queued responses to the plug-in and ends the run. The count is read again on each
// pass, since work asked for by a response runs at once and adds its own responses to the queue.
void Lv2Peer::deliverWork()
{
    if (worker == nullptr)
        return;
    for (size_t k = 0; k < responses.size(); ++k) // a response may ask for more work
        if (worker->work_response != nullptr)
            worker->work_response (lilv_instance_get_handle (instance), (uint32_t) responses[k].size(), responses[k].data());
    responses.clear();
    // Called even when there were no responses, because it marks the end of the run rather than of
    // the work.
    if (worker->end_run != nullptr)
        worker->end_run (lilv_instance_get_handle (instance));
}

// Lists the settings as the plug-in has them: one given by a label shows the number behind it, so
// a label that stands for 2 prints as "mode=2".
std::string Lv2Peer::describeSettings() const
{
    std::ostringstream s;
    for (size_t k = 0; k < settingSymbols.size(); ++k)
    {
        // The search cannot miss, as create() refuses symbols that the plug-in does not have.
        const auto index = (size_t) (std::find (symbols.begin(), symbols.end(), settingSymbols[k]) - symbols.begin());
        s << (k > 0 ? ", " : "") << settingSymbols[k] << "=" << controls[index];
    }
    if (! filePath.empty())
        s << (settingSymbols.empty() ? "" : ", ") << "file \"" << fileLabel << "\"=" << filePath;
    return s.str();
}
} // namespace bench
