/*
 * Builds the starter project of each work mode in code, renders the drum samples it plays, and
 * saves both as files a project can be opened from. A table row per mode drives it:
 * createTemplateTree writes the settings and lists, and buildEdit adds the tracks while filling
 * the channel, insert and lane lists that point at them by id. Sample paths stay as a placeholder
 * until builtInTemplateFile knows the folder; it then writes the samples, puts real paths into the
 * parsed tree and saves that. An unknown mode travels through as an invalid tree, an empty text
 * and finally an empty File.
 */
#include "session/templates/BuiltInTemplates.h"

#include "session/templates/DemoDrums.h"
#include "session/document/ProjectEncodings.h"
#include "session/templates/SessionEnvironment.h"
#include "session/model/SessionModel.h"

#include "platform/SafeFileWriter.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Edit.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "platform/SafeXml.h"

#include <cmath>

namespace
{
    using ProjectEncodings::colourToText;

    // One Sequencer channel of a mode. A null sampleFile is what makes buildEdit treat the row as
    // an instrument; the instrument flag is only copied into the project, so the two have to
    // agree.
    struct ChannelRow
    {
        const char* name;
        bool instrument;
        juce::uint32 colour;
        // Not the row's position: Beat Making lists 808_D# with 4 ahead of HiHat with 2.
        double rackKey;
        const char* plugin;       // the instrument or sampler type on its track
        const char* sampleFile;   // sample channels only
    };

    // Everything in which the modes differ by table. Two differences sit in buildEdit instead,
    // tied to exact names: the "Beat Making" master volume and the "808_D#" sampler setting.
    // Renaming either row silently drops its special case.
    struct ModeRow
    {
        const char* name;
        int lanes;
        bool lanesToInserts;      // lane n plays into insert n
        int loudnessPreset;
        bool loudnessShown;
        bool surround;
        std::vector<ChannelRow> channels;
        // Written as they stand, name and value, onto the UI element.
        std::vector<std::pair<const char*, int>> ui;
    };

    const std::vector<ModeRow>& modeRows()
    {
        // Built on the first call and kept for the life of the program, so the pointers findMode
        // hands out stay valid. Each name must also be in BuiltInTemplates::modes():
        // builtInTemplateFile refuses a mode missing there, even if it has a row here.
        static const std::vector<ModeRow> rows {
            { "Film Scoring", 8, false, 0, false, false,
              { { "Tolva Keys", true, 0xFF5AC2E8, 0, "tolvaKeys", nullptr },
                { "Tolva Orchestra", true, 0xFFE0594B, 1, "tolvaOrchestra", nullptr } },
              { { "browser", 1 }, { "sequencer", 1 }, { "mixer", 1 }, { "video", 1 }, { "pianoroll", 0 }, { "pianorollChannel", 1 } } },
            { "Beat Making", 8, false, 0, true, false,
              { { "Kick", false, 0xFFC7A96D, 0, "tolvaSampler", "Kick.wav" },
                { "Snare", false, 0xFFC7886D, 1, "tolvaSampler", "Snare.wav" },
                { "808_D#", false, 0xFFA96DC7, 4, "tolvaSampler", "808_D#.wav" },
                { "HiHat", false, 0xFFA96DC7, 2, "tolvaSampler", "HiHat.wav" } },
              { { "browser", 1 }, { "sequencer", 1 }, { "mixer", 1 }, { "video", 1 }, { "pianoroll", 0 }, { "tracksTool", 0 }, { "pianoRollTool", 1 } } },
            { "Sound Editing", 8, true, 2, true, false, {},
              { { "browser", 1 }, { "sequencer", 0 }, { "mixer", 1 }, { "video", 1 }, { "pianoroll", 0 } } },
            { "5.1 Surround", 10, true, 3, true, true, {},
              { { "browser", 0 }, { "sequencer", 0 }, { "mixer", 1 }, { "video", 1 }, { "pianoroll", 0 } } },
        };
        return rows;
    }

    // Exact, case-sensitive match; null for an unknown name, which createTemplateTree turns into
    // an invalid tree.
    const ModeRow* findMode (const juce::String& name)
    {
        for (const auto& row : modeRows())
            if (name == row.name)
                return &row;
        return nullptr;
    }

    //==========================================================================
    /** Builds the EDIT tree from the engine's own element makers, giving each
        element a fresh id above those of the empty Edit. */
    struct EditTreeBuilder
    {
        juce::ValueTree edit = engine::Edit::createEmptyEditState();
        juce::uint64 nextId = 1;

        EditTreeBuilder()
        {
            // Starts above the ids already in the empty Edit, so new elements can't collide with
            // them. If its highest id were 1010, the first element made here would get 1011.
            nextId = highestId (edit) + 1;
        }

        static juce::uint64 highestId (const juce::ValueTree& t)
        {
            // A missing or non-numeric id reads as 0, and a negative one is raised to 0, so
            // neither can pull the result down. A tree without ids gives 0, and numbering then
            // starts at 1.
            juce::uint64 highest = (juce::uint64) juce::jmax ((juce::int64) 0, t.getProperty ("id").toString().getLargeIntValue());
            for (const auto& c : t)
                highest = std::max (highest, highestId (c));
            return highest;
        }

        // Overwrites an id the element already has. ValueTree is a shared handle, so the caller's
        // element changes too.
        juce::String giveId (juce::ValueTree& t)
        {
            const auto id = juce::String ((juce::int64) nextId++);
            t.setProperty ("id", id, nullptr);
            return id;
        }

        juce::ValueTree plugin (juce::ValueTree state)
        {
            giveId (state);
            return state;
        }

        juce::ValueTree builtIn (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties = {})
        {
            auto state = plugin (engine::Plugin::create (type));
            // Set after the engine has made the element, so a property given here wins over the
            // value it was created with.
            for (const auto& [name, value] : properties)
                state.setProperty (name, value, nullptr);
            return state;
        }

        juce::ValueTree volume() { return plugin (engine::VolumeAndPanPlugin::create()); }
        juce::ValueTree meter()  { return plugin (engine::LevelMeterPlugin::create()); }

        // The plugins go in as children in the order listed, which callers use to lay out the
        // chain. Each must be a fresh element, since a ValueTree can have only one parent. The
        // returned handle still refers to the track inside the edit, so properties set on it
        // later, such as its output, end up in the project.
        juce::ValueTree track (const juce::String& name, std::initializer_list<juce::ValueTree> plugins)
        {
            auto t = engine::Track::createState (engine::IDs::TRACK, name);
            giveId (t);
            for (const auto& p : plugins)
                t.appendChild (p, nullptr);
            edit.appendChild (t, nullptr);
            return t;
        }

        // Finds the master's plugin list or adds an empty one, so the caller can append without
        // checking. The handle is shared with the edit.
        juce::ValueTree masterPlugins()
        {
            auto list = edit.getChildWithName (engine::IDs::MASTERPLUGINS);
            if (! list.isValid())
            {
                list = juce::ValueTree (engine::IDs::MASTERPLUGINS);
                edit.appendChild (list, nullptr);
            }
            return list;
        }
    };

    // Takes the id of the destination track, not its insert number: id 1020 gives "track:1020".
    void setOutputToTrack (juce::ValueTree track, const juce::String& destinationId)
    {
        track.setProperty (engine::IDs::output, "track:" + destinationId, nullptr);
    }

    // Returns the EDIT tree and fills the three lists passed in, whose entries name their tracks
    // by id. Inserts must come before lanes, because a lane's bus may be routed to an insert's
    // track. Tracks are appended in the order inserts, lane buses, channels: Film Scoring gets 16
    // + 8 + 2 = 26, Beat Making 16 + 8 + 4 = 28.
    juce::ValueTree buildEdit (const ModeRow& mode, juce::ValueTree& channelsTree, juce::ValueTree& insertsTree,
                               juce::ValueTree& lanesTree)
    {
        EditTreeBuilder b;
        b.edit.setProperty (engine::IDs::clickGain, 1.698243618011475, nullptr);
        b.edit.setProperty (engine::IDs::clickAccent, true, nullptr);

        // The master: volume at 0 dB (Beat Making keeps the engine's default),
        // its meters and the master strip; 5.1 puts a six-channel stage first.
        auto master = b.masterPlugins();
        // Reuses a master volume the empty Edit may already hold; adding one regardless could put
        // two in the chain.
        auto masterVolume = master.getChildWithProperty (engine::IDs::type, engine::VolumeAndPanPlugin::xmlTypeName);
        if (! masterVolume.isValid())
        {
            masterVolume = b.volume();
            master.appendChild (masterVolume, nullptr);
        }
        // With 0 dB stored as about 0.74, this property is no linear gain, where 0 dB would be
        // 1.0. Don't write a gain factor here.
        if (juce::String (mode.name) != "Beat Making")
            masterVolume.setProperty (engine::IDs::volume, 0.740818202495575, nullptr);

        if (mode.surround)
            master.addChild (b.builtIn ("tolvaChannels", { { "chMode", 0 }, { "chCount", 6 } }), 0, nullptr);
        master.appendChild (b.meter(), nullptr);
        master.appendChild (b.builtIn ("tolvaLoudness"), nullptr);
        master.appendChild (b.builtIn ("tolvaStrip", { { "stripMode", 4 }, { "stripIn", mode.surround ? 6 : 2 },
                                                       { "stripOut", mode.surround ? 6 : 2 }, { "foldDown", 1 } }), nullptr);

        // Sixteen inserts, each returning its aux bus.
        std::vector<juce::String> insertTrackIds;
        for (int n = 1; n <= 16; ++n)
        {
            // The name is used for both the track and the INSERT entry.
            const auto name = "Insert " + juce::String (n);
            // In surround each insert takes two channels in and gives six out, matching the
            // six-channel master. The other modes set no channel counts here and keep the strip's
            // own.
            auto strip = mode.surround ? b.builtIn ("tolvaStrip", { { "stripMode", 1 }, { "stripIn", 2 }, { "stripOut", 6 }, { "vcaMute", 0 } })
                                       : b.builtIn ("tolvaStrip", { { "vcaMute", 0 } });
            // Aux buses count from 0 and inserts from 1, so "Insert 1" returns bus 0 and "Insert
            // 16" bus 15.
            auto t = b.track (name, { b.plugin (engine::AuxReturnPlugin::create (n - 1)), b.volume(), strip, b.meter() });
            insertTrackIds.push_back (t.getProperty ("id").toString());

            juce::ValueTree insert ("INSERT");
            insert.setProperty ("name", name, nullptr);
            insert.setProperty ("colour", colourToText (SessionModel::getInsertHueColour (n)), nullptr);
            insert.setProperty ("track", insertTrackIds.back(), nullptr);
            insertsTree.appendChild (insert, nullptr);
        }

        // One bus track per lane, into its insert where the lane feeds one.
        for (int n = 1; n <= mode.lanes; ++n)
        {
            const auto laneName = "Track " + juce::String (n);
            auto bus = b.track ("Tolva bus " + juce::String (n) + ": " + laneName,
                                { b.builtIn ("tolvaChannels", { { "chMode", 0 }, { "chCount", 2 } }), b.volume(), b.meter() });
            // 0 means no insert, and the bus then gets no output property. The limit of 16 keeps
            // the index below inside insertTrackIds. In Sound Editing lane 3 gives insert 3 and so
            // insertTrackIds[2]; in Film Scoring every lane gives 0.
            const auto insert = mode.lanesToInserts && n <= 16 ? n : 0;
            if (insert > 0)
                setOutputToTrack (bus, insertTrackIds[(size_t) insert - 1]);

            juce::ValueTree lane ("LANE");
            lane.setProperty ("name", laneName, nullptr);
            lane.setProperty ("colour", colourToText (SessionModel::getLaneColour (n)), nullptr);
            lane.setProperty ("mute", false, nullptr);
            lane.setProperty ("solo", false, nullptr);
            lane.setProperty ("mixer", insert, nullptr);
            lane.setProperty ("monitor", 2, nullptr);
            lane.setProperty ("height", 54, nullptr);
            lane.setProperty ("input", 0, nullptr);
            lane.setProperty ("inputChannel", 0, nullptr);
            lane.setProperty ("playChannel", -1, nullptr);
            lane.setProperty ("channels", 2, nullptr);
            lane.setProperty ("parentSend", true, nullptr);
            // Ties the lane to its bus track; the id is the one giveId set, so it is unique within
            // this edit.
            lane.setProperty ("bus", bus.getProperty ("id"), nullptr);
            lanesTree.appendChild (lane, nullptr);
        }

        // The Sequencer channels, each on a track of its own.
        for (const auto& c : mode.channels)
        {
            juce::ValueTree instrumentOrSampler;
            juce::String sample;
            if (c.sampleFile != nullptr)
            {
                // Still a placeholder path. It goes into both the sampler's source and the
                // channel's sample, and replaceMediaToken later changes both alike.
                sample = BuiltInTemplates::mediaToken + c.sampleFile;
                instrumentOrSampler = b.builtIn (c.plugin, { { "source", sample } });
                if (juce::String (c.name) == "808_D#")
                    instrumentOrSampler.setProperty ("cutItself", 1, nullptr);
            }
            else
            {
                // Any instrument other than tolvaKeys gets the section property, so a new type in
                // the table that needs another setting needs a branch of its own.
                instrumentOrSampler = juce::String (c.plugin) == "tolvaKeys" ? b.builtIn (c.plugin, { { "piano", 0 } })
                                                                            : b.builtIn (c.plugin, { { "section", 0 } });
            }
            // tolvaArp stands ahead of the sound source, with volume and meter after it, so the
            // meter comes last in the chain.
            auto t = b.track (c.name, { b.builtIn ("tolvaArp"), instrumentOrSampler, b.volume(), b.meter() });

            juce::ValueTree channel ("CHANNEL");
            channel.setProperty ("name", c.name, nullptr);
            channel.setProperty ("instrument", c.instrument, nullptr);
            channel.setProperty ("midiIn", 0, nullptr);
            channel.setProperty ("enabled", true, nullptr);
            channel.setProperty ("rackKey", c.rackKey, nullptr);
            channel.setProperty ("sample", sample, nullptr);
            channel.setProperty ("rootNote", 60, nullptr);
            channel.setProperty ("mixer", 0, nullptr);
            channel.setProperty ("colour", colourToText (juce::Colour (c.colour)), nullptr);
            // The link from the channel entry to the track made for it above.
            channel.setProperty ("track", t.getProperty ("id"), nullptr);
            channelsTree.appendChild (channel, nullptr);
        }

        return b.edit;
    }

    //==========================================================================
    // The template samples: the demo beat's kick, snare and hat, and a long
    // 808-style bass drum tuned to D#1.
    juce::AudioBuffer<float> render808 (double hz)
    {
        const auto rate = DemoDrums::sampleRate;
        juce::AudioBuffer<float> buffer (1, (int) (1.4 * rate));
        auto* out = buffer.getWritePointer (0);
        double phase = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            // A quick drop from an octave above gives the attack its punch.
            const auto frequency = hz * (1.0 + std::exp (-60.0 * t));
            // The phase is summed sample by sample because the pitch moves; computing sin (2 pi f
            // t) from the current frequency would bend the sweep. For 38.89 Hz it starts at 77.78
            // Hz and is down to about 40.8 Hz after 50 ms.
            phase += juce::MathConstants<double>::twoPi * frequency / rate;
            // The second factor rises from 0 to 1 over the first millisecond, so the drum starts
            // from silence without a click; the first is the slow decay.
            const auto envelope = std::exp (-2.2 * t) * std::min (1.0, 1000.0 * t);
            // tanh rounds off the loud start more than the quiet tail, and bounds the level: the
            // sine times envelope never exceeds 1, so the peak stays under 0.9 * tanh (1.6), about
            // 0.83.
            out[i] = (float) (0.9 * std::tanh (1.6 * envelope * std::sin (phase)));
        }
        return buffer;
    }
}

//==============================================================================
const juce::StringArray& BuiltInTemplates::modes()
{
    // Must hold the same names as modeRows(), spelled alike. A name found only here passes the
    // check in builtInTemplateFile but yields no template.
    static const juce::StringArray names { "Film Scoring", "Beat Making", "Sound Editing", "5.1 Surround" };
    return names;
}

// Builds a new tree on each call, with sample paths still holding the media token, so it isn't
// ready to open until builtInTemplateFile has replaced them.
juce::ValueTree BuiltInTemplates::createTemplateTree (const juce::String& modeName)
{
    const auto* mode = findMode (modeName);
    if (mode == nullptr)
        return {};

    juce::ValueTree root ("TOLVA_PROJECT");
    root.setProperty ("version", 1, nullptr);
    root.setProperty ("currentSequence", 0, nullptr);
    root.setProperty ("routeToMixer", mode->lanesToInserts, nullptr);
    root.setProperty ("scaleRoot", 0, nullptr);
    root.setProperty ("masterDocked", false, nullptr);
    root.setProperty ("masterColour", "FFE8B84A", nullptr);
    root.setProperty ("loudnessPreset", mode->loudnessPreset, nullptr);
    root.setProperty ("loudnessDialogue", 0, nullptr);
    root.setProperty ("loudnessShown", mode->loudnessShown, nullptr);
    root.setProperty ("ownFolder", false, nullptr);
    root.setProperty ("loudnessFloating", mode->surround, nullptr);
    if (mode->surround)
        root.setProperty ("loudnessWindow", "1|80 80 420 560", nullptr);
    root.setProperty ("masterFormat", mode->surround ? 6 : 2, nullptr);
    root.setProperty ("monitorMode", 0, nullptr);
    root.setProperty ("monitorDevices", "||", nullptr);

    // The element is appended in every mode, but only surround puts VCAs in it. buildEdit makes no
    // bus tracks for them.
    juce::ValueTree groups ("GROUPS");
    if (mode->surround)
    {
        const std::pair<juce::uint32, const char*> vcas[] { { 0xFFD9863A, "" }, { 0xFF9A7AD8, "6" } };
        for (int v = 0; v < 2; ++v)
        {
            juce::ValueTree g ("GROUP");
            g.setProperty ("name", "VCA " + juce::String (v + 1), nullptr);
            g.setProperty ("colour", colourToText (juce::Colour (vcas[v].first)), nullptr);
            g.setProperty ("members", vcas[v].second, nullptr);
            g.setProperty ("link", true, nullptr);
            g.setProperty ("vcaDb", 0.0, nullptr);
            g.setProperty ("mute", false, nullptr);
            g.setProperty ("bus", "", nullptr);
            g.setProperty ("busOutput", 0, nullptr);
            groups.appendChild (g, nullptr);
        }
    }
    root.appendChild (groups, nullptr);

    juce::ValueTree ui ("UI");
    for (const auto& [name, value] : mode->ui)
        ui.setProperty (name, value, nullptr);
    root.appendChild (ui, nullptr);
    root.setProperty ("scaleType", 0, nullptr);

    juce::ValueTree channels ("CHANNELS"), inserts ("INSERTS"), lanes ("LANES");
    // Fills channels, inserts and lanes as a side effect, so it must run before they are of any
    // use; the edit itself is appended last, after the session's own lists.
    auto edit = buildEdit (*mode, channels, inserts, lanes);
    root.appendChild (channels, nullptr);
    root.appendChild (inserts, nullptr);
    root.appendChild (lanes, nullptr);

    juce::ValueTree sequences ("SEQUENCES");
    for (int n = 1; n <= 20; ++n)
        sequences.appendChild (juce::ValueTree ("SEQUENCE").setProperty ("name", "Sequence " + juce::String (n), nullptr), nullptr);
    root.appendChild (sequences, nullptr);

    for (auto* empty : { "PLACEMENTS", "AUDIOCHANNELS", "AUDIOITEMS", "ITEMFX", "CONTROLLERS", "AUTOMATION", "MARKERS" })
        root.appendChild (juce::ValueTree (empty), nullptr);

    juce::ValueTree video ("VIDEO");
    video.setProperty ("file", "", nullptr);
    video.setProperty ("fps", 24.0, nullptr);
    video.setProperty ("startTimecode", 0.0, nullptr);
    video.setProperty ("offset", 0.0, nullptr);
    video.setProperty ("locked", true, nullptr);
    video.setProperty ("sound", false, nullptr);
    video.setProperty ("pull", 0, nullptr);
    video.setProperty ("overlays", "1100", nullptr);
    video.setProperty ("audioChannel", -1, nullptr);
    video.setProperty ("volume", 0.0, nullptr);
    video.setProperty ("cutsScanned", false, nullptr);
    root.appendChild (video, nullptr);

    root.appendChild (edit, nullptr);
    return root;
}

juce::String BuiltInTemplates::templateText (const juce::String& mode)
{
    auto tree = createTemplateTree (mode);
    return tree.isValid() ? tree.toXmlString() : juce::String();
}

// The samples builtInTemplateFile can write. A file named in a ChannelRow but missing here would
// never be rendered, and a name listed here needs its case in renderSample.
const juce::StringArray& BuiltInTemplates::sampleNames()
{
    static const juce::StringArray names { "Kick.wav", "Snare.wav", "808_D#.wav", "HiHat.wav" };
    return names;
}

juce::AudioBuffer<float> BuiltInTemplates::renderSample (const juce::String& fileName)
{
    if (fileName == "Kick.wav")   return DemoDrums::render (0);
    if (fileName == "Snare.wav")  return DemoDrums::render (1);
    if (fileName == "HiHat.wav")  return DemoDrums::render (2);
    if (fileName == "808_D#.wav") return render808 (38.8909); // D#1
    // An unknown name gives a buffer with no channels and no samples.
    return {};
}

// Only forms the path; builtInTemplateFile creates the folder when it needs it.
juce::File BuiltInTemplates::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva").getChildFile ("TolvaDAW").getChildFile ("Built-in templates");
}

//==============================================================================
namespace
{
    // The media token is replaced in attribute values, not in the XML text, so
    // a folder name holding "&" or quotes cannot break the document. Recursive:
    // the template is our own tree, read back through the nesting-bounded reader.
    void replaceMediaToken (juce::ValueTree node, const juce::String& folderPrefix)
    {
        // Replacing the value of an existing property neither adds nor moves one, so going by
        // index stays valid during the edits.
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            const auto value = node.getProperty (name).toString();
            // Only values holding the token are written back, so numbers and flags aren't turned
            // into text. The prefix ends in a separator, so the token followed by Kick.wav becomes
            // a full path to Kick.wav. The node is a shared handle, so the caller's tree changes.
            if (value.contains (BuiltInTemplates::mediaToken))
                node.setProperty (name, value.replace (BuiltInTemplates::mediaToken, folderPrefix), nullptr);
        }
        for (auto child : node)
            replaceMediaToken (child, folderPrefix);
    }

    // CR LF line ends, as juce::File::replaceWithText wrote them before.
    bool writeThroughSavingFile (const juce::File& target, const juce::String& text)
    {
        return platform::SafeFileWriter::writeText (target, text, "\r\n");
    }
}

// Gives the file to open for a mode, or an empty File if the mode is unknown or the template can't
// be built or saved. Unless the user has a template of their own, the file is made anew on each
// call, overwriting the last one; its absolute sample paths therefore follow the current folder.
juce::File builtInTemplateFile (const juce::String& mode)
{
    if (! BuiltInTemplates::modes().contains (mode))
        return {};

    const auto& env = SessionEnvironment::current();
    // The user's template of the same name wins and is returned untouched. With no folder set, or
    // no such file in it, the built-in one is made.
    if (env.userTemplatesFolder != juce::File())
        if (auto own = env.userTemplatesFolder.getChildFile (mode + ".tlv"); own.existsAsFile())
            return own;

    const auto text = BuiltInTemplates::templateText (mode);
    // Read back with the reader every document goes through, so the template
    // written is what opening it will read.
    auto tree = platform::SafeXml::parseTree (text).tree;
    if (! tree.isValid())
        return {};

    const auto folder = env.builtInTemplatesFolder != juce::File() ? env.builtInTemplatesFolder : BuiltInTemplates::defaultFolder();
    if (! folder.createDirectory())
        return {};

    // Only Beat Making has sample channels, so the other modes skip this and get no media folder.
    // The literal must stay in step with mediaToken.
    if (text.contains ("%TEMPLATE_MEDIA%"))
    {
        const auto mediaFolder = folder.getChildFile (mode);
        mediaFolder.createDirectory();
        // The search runs on XML text, so a sample name must hold no character that XML escapes,
        // such as "&", or it wouldn't be found and its file not written.
        for (const auto& name : BuiltInTemplates::sampleNames())
            if (text.contains (BuiltInTemplates::mediaToken + name))
                writeMonoWav (mediaFolder.getChildFile (name), BuiltInTemplates::renderSample (name));
        // Changes the parsed tree and not the text, which keeps its tokens; that is why the tree
        // is what gets saved below.
        replaceMediaToken (tree, mediaFolder.getFullPathName() + juce::File::getSeparatorString());
    }

    auto target = folder.getChildFile (mode + ".tlv");
    if (! writeThroughSavingFile (target, tree.toXmlString()))
        return {};
    return target;
}
