/*
 * Builds session models in memory, writes them to project XML through ProjectFile::build, reads
 * XML back through ProjectFile::read and compares the results. Tracks are stood in for by
 * addresses inside a small buffer, which a directory of two lookups turns into ids and back. Codec
 * holds that buffer together with one window layout, so a model and the codec that writes it must
 * share the same tracks. One large fixture model feeds the round-trip, order and stored-spelling
 * tests, while the remaining tests mostly feed short hand-written documents to check defaults,
 * clamping, dropped records, older forms and unknown content. The last tests cover the loadability
 * check and the text helpers for colours and lists.
 */
#include "session/document/ProjectFile.h"
#include "session/document/ProjectEncodings.h"

#include <gtest/gtest.h>

namespace
{
    // Stand-ins for the Edit's tracks: ids "101".."164" name fake track pointers
    // that the codec only stores and compares.
    struct FakeTracks
    {
        // Each byte is one track and its offset is the track's index. The address is the identity,
        // so the object must stay where it is while a model holds pointers into it.
        char storage[64] {};

        // There is no range check here, so i must lie in 0 to 63. The pointer must not be
        // dereferenced, as no AudioTrack lives there.
        engine::AudioTrack* track (int i) { return reinterpret_cast<engine::AudioTrack*> (&storage[i]); }

        // Both lambdas capture this, so the directory must not outlive the FakeTracks it came
        // from.
        ProjectFile::TrackDirectory directory()
        {
            ProjectFile::TrackDirectory d;
            d.idOf = [this] (const engine::AudioTrack* t)
            {
                // The distance from the start of the buffer gives the id: track (20) is 20 bytes
                // in and becomes "121".
                return juce::String (101 + (int) (reinterpret_cast<const char*> (t) - storage));
            };
            d.find = [this] (const juce::String& id) -> engine::AudioTrack*
            {
                // Text without a leading number counts as 0 and gives -101, which the range check
                // below refuses. "140" gives 39, and "999" gives 898, which is also refused.
                auto i = id.getIntValue() - 101;
                // The digit check refuses text such as "101x", whose leading number alone would
                // pass. An empty id gets through the digit check but fails the range check.
                return id.containsOnly ("0123456789") && juce::isPositiveAndBelow (i, 64) ? track (i) : nullptr;
            };
            return d;
        }
    };

    juce::ValueTree editTree()
    {
        juce::ValueTree edit ("EDIT");
        edit.setProperty ("appVersion", "test", nullptr);
        edit.appendChild (juce::ValueTree ("TRACK"), nullptr);
        return edit;
    }

    // Writes the model with `layout` and reads the layout of a document into it.
    struct Codec
    {
        // Models written by this codec must take their track pointers from here, since ids are
        // worked out from this buffer's addresses.
        FakeTracks tracks;
        // Shared by write and read: what a read stores here is what the next write puts in the
        // document.
        WindowLayout layout;

        juce::String write (const SessionModel& m)
        {
            ProjectFile::WriteContext context;
            context.tracks = tracks.directory();
            context.editState = editTree();
            // Goes all the way to text, so the tests cover the XML form and not just the tree.
            return ProjectFile::build (m, layout, context).toXmlString();
        }

        bool read (SessionModel& m, const juce::String& xml)
        {
            auto tree = juce::ValueTree::fromXml (xml);
            ProjectFile::ReadContext context;
            context.tracks = tracks.directory();
            return ProjectFile::read (m, layout, tree, context);
        }

        // The check is not fatal, so after a failed read the caller still gets the model, perhaps
        // half filled. The document is printed with the failure.
        SessionModel readOk (const juce::String& xml)
        {
            SessionModel m;
            EXPECT_TRUE (read (m, xml)) << xml;
            return m;
        }
    };

    // Both arguments are pasted in as raw XML, so they must be well formed already. The EDIT child
    // is added because a root without one is not loadable, as the Loadability test shows.
    juce::String document (const juce::String& rootAttributes, const juce::String& children)
    {
        return "<TOLVA_PROJECT " + rootAttributes + ">" + children + "<EDIT/></TOLVA_PROJECT>";
    }

    // The model's text is compared with a stored document and its indexes are used in later
    // checks, so a changed value or order here needs the stored files and those checks changed
    // too. The layout is filled as a side effect, and tracks must belong to the codec that will
    // write the model.
    SessionModel everyRecordAtItsEdges (FakeTracks& tracks, WindowLayout& layout)
    {
        SessionModel m;
        m.scaleRoot = 11;
        // scaleRoot above sits at its upper limit: the clamping test reads 14 as 11.
        m.scaleType = 12;
        layout.masterDocked = true;
        m.masterColour = juce::Colour (0x80123456);
        m.currentSequence = 1;
        m.routeToMixer = true;
        m.ownFolder = true;
        layout.loudnessShown = false;
        layout.loudnessFloating = true;
        layout.loudnessWindow = "floating|10 20 300 400";
        m.loudnessPreset = 4;
        m.loudnessDialogue = 2;
        m.masterFormat = 8;
        m.monitorMode = 1;
        // The empty middle name must keep its place, or "Out C" would move to the second slot. The
        // text form is "Out A||Out C".
        m.monitorDevices = { "Out A", "", "Out C" };
        layout.panels = juce::ValueTree ("UI");
        layout.panels.setProperty ("browser", 1, nullptr);

        SessionRecords::Vca vca;
        vca.name = "Dialogue VCA";
        vca.colour = juce::Colour (0xff9a7ad8);
        vca.members = { 1, 2 };
        vca.link = false;
        vca.vcaDb = -100.0f;
        vca.mute = true;
        vca.bus = tracks.track (20);
        vca.busOutput = 2;
        m.vcas.push_back (vca);
        // push_back stored a copy, so the same object can be altered for the second group. That
        // one keeps the name, colour, mute and busOutput but has no bus and no members, and goes
        // from the low gain to the high one.
        vca.bus = nullptr;
        vca.members.clear();
        vca.vcaDb = 12.0f;
        m.vcas.push_back (vca);

        SessionRecords::Channel instrument;
        instrument.name = "Keys";
        instrument.instrument = true;
        // Maps one channel number to another, so this reads as 1 to 2 and 3 to 1.
        instrument.outputChannels = { { 1, 2 }, { 3, 1 } };
        instrument.midiIn = 16;
        instrument.enabled = false;
        instrument.rackKey = 2.5;
        instrument.rootNote = 127;
        instrument.mixer = 2;
        instrument.colour = juce::Colour (0xff5ac2e8);
        instrument.track = tracks.track (0);
        // The order of these three pushes matters: notes and controller lanes below refer to
        // channels by position, 0 for this one, 1 for the control channel and 2 for the sample.
        m.channels.push_back (instrument);

        SessionRecords::Channel control;
        control.name = "MIDI control 1";
        control.control = true;
        control.port = 16;
        control.controlChannel = 1;
        control.track = tracks.track (1);
        m.channels.push_back (control);

        SessionRecords::Channel sample;
        sample.name = "Kick";
        sample.sample = "/samples/Kick.wav";
        sample.rootNote = 0;
        sample.track = tracks.track (2);
        m.channels.push_back (sample);

        for (int i = 0; i < 2; ++i)
        {
            SessionRecords::Insert insert;
            insert.name = "Insert " + juce::String (i + 1);
            insert.colour = SessionModel::getInsertHueColour (i + 1);
            insert.track = tracks.track (10 + i);
            // The layout counts inserts from 1 while the loop counts from 0, so insert 1 is docked
            // and insert 2 is not.
            layout.setInsertDocked (i + 1, i == 0);
            insert.format = i == 0 ? 6 : 2;
            m.inserts.push_back (insert);
        }

        SessionRecords::Lane lane;
        lane.name = "Dialogue";
        lane.colour = SessionModel::getLaneColour (1);
        lane.mute = true;
        lane.solo = true;
        lane.mixer = 1;
        lane.monitor = 0;
        lane.height = 34;
        lane.input = 3;
        lane.inputChannel = 2;
        lane.playChannel = 0;
        lane.systemSound = "notolva";
        lane.channels = 64;
        lane.video = true;
        lane.parentSend = false;
        lane.bus = tracks.track (30);
        SessionRecords::Send send;
        send.kind = 2;
        send.dest = 1;
        send.device = "Speakers";
        send.gain = -6.5f;
        send.muted = true;
        // Each of these three is at its own upper limit. They are limited one by one, so a source
        // of 63 together with a count of 64 is kept as it is.
        send.source = 63;
        send.count = 64;
        send.destChannel = 63;
        lane.sends.push_back (send);
        // A send with nothing but default values must still come back as a record of its own; the
        // round-trip test counts two sends.
        send = {};
        lane.sends.push_back (send);
        m.lanes.push_back (lane);
        // Clears the sends, bus and flags of the first lane, which would otherwise be carried into
        // the second.
        lane = {};
        lane.name = "Track 2";
        lane.height = 300;
        lane.channels = 1;
        m.lanes.push_back (lane);

        for (int s = 0; s < 2; ++s)
        {
            SessionRecords::Sequence seq;
            seq.name = "Sequence " + juce::String (s + 1);
            // Gives one note list to each channel, so the channels must be in the model before
            // this loop. With three channels, notes[0] to notes[2] exist.
            seq.notes.resize (m.channels.size());
            m.sequences.push_back (seq);
        }
        SessionRecords::Note plain;
        plain.note = 60;
        plain.start = 0.125;
        plain.length = 0.333333;
        SessionRecords::Note shaped = plain;
        // From here on the extras that a plain note leaves at their defaults are set, so that one
        // list holds both a short and a long entry.
        shaped.pan = -1.0f;
        shaped.finePitch = -12.5f;
        shaped.release = 1.0f;
        shaped.cutoff = 0.0f;
        shaped.resonance = 1.0f;
        shaped.muted = true;
        m.sequences[1].notes[0] = { plain, shaped };
        m.sequences[1].notes[2] = { plain };
        // The first key is the channel's position and the second the controller number; each point
        // is a beat and a value. laneTargets below uses the same two keys.
        m.sequences[1].controllerLanes[0][1003] = { { 0.0, 0 }, { 1.5, 127 } };
        m.sequences[1].controllerLanes[2][128] = { { 0.25, -8192 } };
        m.sequences[1].laneTargets[0][1003] = "ch:0:p:cutoff";

        SessionRecords::Placement p;
        // An index into sequences, counted from 0. A placement whose sequence does not exist is
        // dropped when read, so this needs the two sequences made above.
        p.seq = 1;
        p.lane = 1;
        p.start = 4.0;
        p.offset = 2.0;
        p.length = 6.0;
        p.muted = true;
        m.placements.push_back (p);

        // Must be present for the items below: an item whose channel index has no audio channel is
        // dropped when read.
        SessionRecords::AudioChannel ach;
        ach.name = "Rec Dialogue";
        ach.mixer = 1;
        ach.track = tracks.track (40);
        m.audioChannels.push_back (ach);

        SessionRecords::AudioItem item;
        item.file = "/media/line 1.wav";
        item.lane = 0;
        item.channel = 0;
        item.start = 1.5;
        item.offset = 0.25;
        item.length = 3.0;
        item.fadeIn = 0.1;
        item.fadeOut = 0.2;
        item.fadeInType = 4;
        item.fadeOutType = 2;
        item.knobGain = 12.0f;
        item.muted = true;
        item.pan = -1.0f;
        item.pitch = 24.0f;
        item.speed = 4.0;
        item.stretch = 15;
        item.channelMode = 201;
        item.edgeVolume = -3.0f;
        item.waveVolume = 1.5f;
        item.invertPhase = item.reverse = item.locked = item.loop = item.followTempo = true;
        item.tempoBpm = 93.5;
        item.snapOffset = 0.01;
        item.recordedFrom = "Input 1";
        item.lowCut = 80.0f;
        item.highCut = 12000.0f;
        // The lower limit; the otherwise default item further down takes the upper one, 3.
        item.declick = -3;
        // The "!" marks an effect as bypassed and is not part of its key, so these two entries
        // belong to the states kept under "12" and "15".
        item.fx = { "12!", "15" };
        item.video = true;
        SessionRecords::Envelope env;
        env.plugin = "12";
        env.param = "mix";
        env.name = "Mix";
        env.visible = false;
        env.points = { { 0.0, 0.0f }, { 1.25, 1.0f } };
        item.envelopes.push_back (env);
        m.audioItems.push_back (item);
        item = {};
        item.declick = 3;
        m.audioItems.push_back (item);

        juce::ValueTree effect ("PLUGIN");
        effect.setProperty ("type", "vst", nullptr);
        effect.setProperty ("id", "12", nullptr);
        m.itemEffectStates["12"] = effect;
        // A ValueTree is a handle to shared data. Without the copy, setting the id to "15" would
        // also change the tree already stored under "12".
        effect = effect.createCopy();
        effect.setProperty ("id", "15", nullptr);
        m.itemEffectStates["15"] = effect;

        SessionRecords::ControllerLink link;
        link.target = "omni:mix:1:vol";
        link.type = 2;
        link.channel = 16;
        link.number = 127;
        link.device = "Keyboard";
        m.controllerLinks.push_back (link);

        SessionRecords::AutomationClip clip;
        clip.target = "mix:0:pan";
        clip.name = "Pan";
        clip.lane = 1;
        clip.start = 8.0;
        clip.length = 4.0;
        // The last point lies just short of the clip's length of 4 and needs all six decimals to
        // come back unchanged.
        clip.points = { { 0.0, 0.5 }, { 3.999999, 1.0 } };
        clip.muted = true;
        m.automationClips.push_back (clip);

        // An end of -1 makes this a point rather than a region, and the default colour is fully
        // transparent. The next marker has both an end after its start and a colour.
        m.markers.push_back ({ 0.0, -1.0, "Start", juce::Colour(), {} });
        m.markers.push_back ({ 2.0, 9.5, "Scene 2", juce::Colour (0xff00ff00), {} });

        m.video.file = "/media/picture.mov";
        m.video.fps = 23.976;
        m.video.startTimecode = 3600.0;
        m.video.offset = -2.0;
        m.video.locked = false;
        m.video.sound = true;
        m.video.pull = 2;
        m.video.overlays = { false, true, true, false };
        m.video.cuts = { 1.0, 4.5 };
        // The first shot has no name, so "Wide" must come back at index 1 and not slide to 0.
        m.video.shotNames = { "", "Wide" };
        m.video.cutsScanned = true;
        m.video.cutsFrom = "scan";
        m.video.audioChannel = 0;
        m.video.muted = true;
        m.video.duration = 600.0;
        m.video.volume = -60.0;
        m.video.soundFile = "/media/picture.wav";
        m.video.soundChannel = 0;
        return m;
    }
}

//==============================================================================
TEST (ProjectFile, EveryRecordAtItsEdgesWritesReadsAndWritesTheSameDocument)
{
    Codec codec;
    // The argument is evaluated before write runs, so the fixture has filled codec.layout by the
    // time build uses it.
    const auto first = codec.write (everyRecordAtItsEdges (codec.tracks, codec.layout));
    auto read = codec.readOk (first);
    const auto second = codec.write (read);
    // Equal texts alone would not reveal a value that build leaves out, since it would be missing
    // from both. That is why single members are checked below.
    EXPECT_EQ (first, second);

    // The values really came back, not just the text.
    EXPECT_EQ (read.channels.size(), 3u);
    EXPECT_EQ (read.channels[1].port, 16);
    EXPECT_EQ (read.channels[0].outputChannels, (std::map<int, int> { { 1, 2 }, { 3, 1 } }));
    EXPECT_EQ (read.inserts[0].format, 6);
    EXPECT_EQ (read.lanes[0].sends.size(), 2u);
    // Pointers can be compared because the same FakeTracks served both directions: track (30) was
    // written as "131" and looked up at the same address.
    EXPECT_EQ (read.lanes[0].bus, codec.tracks.track (30));
    EXPECT_EQ (read.vcas[0].bus, codec.tracks.track (20));
    EXPECT_EQ (read.vcas[1].bus, nullptr);
    EXPECT_TRUE (read.sequences[1].notes[0][1].muted);
    EXPECT_FLOAT_EQ (read.sequences[1].notes[0][1].finePitch, -12.5f);
    EXPECT_EQ (read.sequences[1].laneTargets[0][1003], "ch:0:p:cutoff");
    EXPECT_EQ (read.audioItems[0].envelopes[0].points.size(), 2u);
    EXPECT_EQ (read.audioItems[0].fx, (juce::StringArray { "12!", "15" }));
    EXPECT_EQ (read.itemEffectStates.size(), 2u);
    EXPECT_EQ (read.monitorDevices, (juce::StringArray { "Out A", "", "Out C" }));
    EXPECT_EQ (read.video.shotName (1), "Wide");
    EXPECT_EQ (read.markers[1].colour.getARGB(), 0xff00ff00u);
    EXPECT_EQ (codec.layout.panels.getProperty ("browser").toString(), "1");
    EXPECT_TRUE (codec.layout.isInsertDocked (1));
    EXPECT_FALSE (codec.layout.isInsertDocked (2));
    EXPECT_EQ (codec.layout.loudnessWindow, "floating|10 20 300 400");
    EXPECT_EQ (read.currentSequence, 1);
}

// The document the model of every record at its edges was spelt as before its
// elements were written from tables: the spelling of the format does not change.
TEST (ProjectFile, EveryRecordAtItsEdgesIsSpeltAsItAlwaysWas)
{
    Codec codec;
    const auto expected = juce::File (TOLVA_DOCUMENT_TEST_DATA).getChildFile ("every-record-at-its-edges.tlv").loadFileAsString();
    // loadFileAsString gives an empty string when the file cannot be read, so a missing test file
    // stops here and not in a long text comparison.
    ASSERT_TRUE (expected.isNotEmpty());
    // Line endings and trailing blank space are evened out on both sides, as they can differ by
    // platform or checkout without the format having changed.
    EXPECT_EQ (codec.write (everyRecordAtItsEdges (codec.tracks, codec.layout)).replace ("\r\n", "\n").trimEnd(),
               expected.replace ("\r\n", "\n").trimEnd());
}

// Reads one model from each of two stored files that differ in how numbers are spelt, writes both
// and expects the same text.
TEST (ProjectFile, AFileOfTheOlderNumberSpellingReadsAsTheSameRecords)
{
    // Until numbers were written exactly, reals had a decimal point always
    // and the lists inside attributes fixed decimals.
    Codec codec;
    const auto older = juce::File (TOLVA_DOCUMENT_TEST_DATA).getChildFile ("every-record-at-its-edges-in-older-numbers.tlv").loadFileAsString();
    const auto current = juce::File (TOLVA_DOCUMENT_TEST_DATA).getChildFile ("every-record-at-its-edges.tlv").loadFileAsString();
    // Makes sure the older file really holds fixed decimals. The same list is "0:0;1.25:1" in
    // today's spelling.
    ASSERT_TRUE (older.contains ("points=\"0.000000:0.00000;1.250000:1.00000\""));
    // With two equal files the comparison below would prove nothing.
    ASSERT_NE (older, current);

    // A second codec gives the second read a fresh layout, so nothing left by the first can hide a
    // difference.
    Codec again;
    const auto fromOlder = codec.write (codec.readOk (older));
    const auto fromCurrent = again.write (again.readOk (current));
    EXPECT_EQ (fromOlder, fromCurrent);
    // The result also equals the current file, so an older project takes on today's spelling when
    // it is saved.
    EXPECT_EQ (fromOlder.replace ("\r\n", "\n").trimEnd(), current.replace ("\r\n", "\n").trimEnd());
}

// Order is part of the format: the test lists the children in sequence, with EDIT last, and checks
// the first and last root attributes. A new attribute written after scaleType, or a new container,
// fails here.
TEST (ProjectFile, WrittenOrderOfTheRootAndItsChildren)
{
    Codec codec;
    auto tree = juce::ValueTree::fromXml (codec.write (everyRecordAtItsEdges (codec.tracks, codec.layout)));
    juce::StringArray children;
    for (const auto& c : tree)
        children.add (c.getType().toString());
    EXPECT_EQ (children.joinIntoString (" "),
               "GROUPS UI CHANNELS INSERTS LANES SEQUENCES PLACEMENTS AUDIOCHANNELS AUDIOITEMS ITEMFX "
               "CONTROLLERS AUTOMATION MARKERS VIDEO EDIT");
    EXPECT_EQ (tree.getPropertyName (0).toString(), "version");
    EXPECT_EQ (tree.getPropertyName (tree.getNumProperties() - 1).toString(), "scaleType");
    EXPECT_EQ (tree.getChildWithName ("EDIT").getProperty ("appVersion").toString(), "test");
}

// Containers are written even when they have nothing in them, while UI and loudnessWindow are left
// out when unset.
TEST (ProjectFile, AnEmptyModelWritesEveryContainer)
{
    Codec codec;
    SessionModel empty;
    auto tree = juce::ValueTree::fromXml (codec.write (empty));
    EXPECT_EQ (tree.getNumChildren(), 14); // no UI without a UI tree
    EXPECT_FALSE (tree.getChildWithName ("UI").isValid());
    EXPECT_FALSE (tree.hasProperty ("loudnessWindow"));
    // Three empty slots joined by "|" leave just the two separators.
    EXPECT_EQ (tree.getProperty ("monitorDevices").toString(), "||");
}

TEST (ProjectFile, MissingContentTakesTheDefaults)
{
    Codec codec;
    // No sequences are given, so one is made, and the index 5 that points past it falls back to 0.
    auto m = codec.readOk (document ("currentSequence=\"5\"", ""));
    ASSERT_EQ (m.sequences.size(), 1u);
    EXPECT_EQ (m.sequences[0].name, "Sequence 1");
    EXPECT_EQ (m.currentSequence, 0);
    // Eight lanes are made when the document has none. A single LANE element is enough to prevent
    // that, as the second document below shows.
    ASSERT_EQ (m.lanes.size(), 8u);
    EXPECT_EQ (m.lanes[0].name, "Track 1");
    EXPECT_EQ (m.lanes[0].colour.getARGB(), 0xFFC7A96Du);
    EXPECT_EQ (m.lanes[7].colour.getARGB(), 0xFF6D6DC7u);
    EXPECT_EQ (m.lanes[0].height, 54);
    EXPECT_EQ (m.lanes[0].monitor, 2);
    EXPECT_TRUE (codec.layout.loudnessShown);
    EXPECT_EQ (m.masterColour.getARGB(), 0xffe8b84au);
    EXPECT_EQ (m.masterFormat, 2);
    EXPECT_EQ (m.monitorDevices, (juce::StringArray { "", "", "" }));
    EXPECT_FALSE (codec.layout.panels.isValid());
    EXPECT_EQ (m.video.fps, 25.0);
    EXPECT_TRUE (m.video.locked);
    EXPECT_EQ (m.video.overlaysText(), "1100");
    EXPECT_EQ (m.video.audioChannel, -1);
    EXPECT_EQ (m.video.soundChannel, -1);

    auto oneLane = codec.readOk (document ("", "<LANES><LANE/></LANES>"));
    EXPECT_EQ (oneLane.lanes.size(), 1u);
}

TEST (ProjectFile, OutOfRangeWrongTypedAndNonNumbersAreClampedOrDefaulted)
{
    Codec codec;
    // Each attribute is damaged in its own way: beyond a limit, not a number, or text where a
    // number belongs. The read must still succeed, so the tracks named here have to be ones the
    // directory knows.
    auto m = codec.readOk (document (
        "scaleRoot=\"14\" scaleType=\"-2\" masterFormat=\"4\" monitorMode=\"2\" loudnessPreset=\"9\" "
        "monitorDevices=\"Speakers\" masterColour=\"#ff-00-00-ff\" loudnessShown=\"abc\" version=\"7\"",
        "<CHANNELS><CHANNEL track=\"101\" port=\"0\" controlChannel=\"99\" rackKey=\"nan\"/>"
        "<CHANNEL track=\"102\" rackKey=\"inf\" rootNote=\"sixty\"/></CHANNELS>"
        "<LANES><LANE height=\"20\" channels=\"0\" input=\"-4\" inputChannel=\"7\"/>"
        "<LANE height=\"500\" channels=\"99\" playChannel=\"x\">"
        "<SEND kind=\"5\" source=\"-1\" count=\"65\" destChannel=\"64\" gain=\"NaN\"/></LANE></LANES>"
        "<CONTROLLERS><LINK channel=\"0\" number=\"200\" type=\"3\"/></CONTROLLERS>"
        "<AUDIOCHANNELS><ACH track=\"140\"/></AUDIOCHANNELS>"
        "<AUDIOITEMS><ITEM channel=\"0\" declick=\"7\" channelMode=\"-5\" start=\"nan\" speed=\"inf\"/>"
        "<ITEM channel=\"0\" declick=\"-9\"/></AUDIOITEMS>"
        "<MARKERS><MARKER start=\"-3\"/></MARKERS>"));

    // A single name fills the first slot and the list is padded to three.
    EXPECT_EQ (m.monitorDevices, (juce::StringArray { "Speakers", "", "" }));
    // Characters that are not hex digits are passed over, so "#ff-00-00-ff" is read as ff0000ff.
    EXPECT_EQ (m.masterColour.getARGB(), 0xff0000ffu);
    // Text that is no number reads as false, although a missing attribute reads as true.
    EXPECT_FALSE (codec.layout.loudnessShown);

    // Fatal, because the table below indexes both items.
    ASSERT_EQ (m.audioItems.size(), 2u);
    const auto& send = m.lanes[1].sends.at (0);

    // What each damaged number reads as.
    struct Read { const char* what; double value, expected; };
// The macro keeps the expression's own text for the failure message and turns ints and floats into
// doubles, so that one table can hold them all.
#define READ_AS(value, expected) Read { #value, (double) (value), expected }
    // Three rules show up here. Numbers past a limit go to the nearest one, such as scaleRoot 14
    // to 11 or a lane height of 20 to 34. Values outside a fixed set do not: masterFormat 4
    // becomes 2, its default. NaN and infinity are replaced as well, so a speed of "inf" becomes
    // 1.
    const Read numbers[] {
        // Words in place of numbers read as 0, as with rootNote "sixty" and playChannel "x". The
        // two damaged rackKey values end as 0 and 1, matching each channel's position.
        READ_AS (m.scaleRoot, 11), READ_AS (m.scaleType, 0), READ_AS (m.masterFormat, 2), READ_AS (m.monitorMode, 0),
        READ_AS (m.loudnessPreset, 4), READ_AS (m.channels[0].port, 1), READ_AS (m.channels[0].controlChannel, 16),
        READ_AS (m.channels[0].rackKey, 0), READ_AS (m.channels[1].rackKey, 1), READ_AS (m.channels[1].rootNote, 0),
        READ_AS (m.lanes[0].height, 34), READ_AS (m.lanes[0].channels, 1), READ_AS (m.lanes[0].input, 0),
        READ_AS (m.lanes[0].inputChannel, 2), READ_AS (m.lanes[1].height, 300), READ_AS (m.lanes[1].channels, 64),
        READ_AS (m.lanes[1].playChannel, 0), READ_AS (send.kind, 2), READ_AS (send.source, 0), READ_AS (send.count, 64),
        READ_AS (send.destChannel, 63), READ_AS (send.gain, 0), READ_AS (m.controllerLinks[0].channel, 1),
        READ_AS (m.controllerLinks[0].number, 127), READ_AS (m.controllerLinks[0].type, 2),
        READ_AS (m.audioItems[0].declick, 3), READ_AS (m.audioItems[1].declick, -3), READ_AS (m.audioItems[0].channelMode, 0),
        READ_AS (m.audioItems[0].start, 0), READ_AS (m.audioItems[0].speed, 1),
        READ_AS (m.audioItems[0].length, 0), // not the default item's 1 s
        READ_AS (m.markers[0].start, 0),
    };
#undef READ_AS
    // The checks are not fatal, so one run reports every wrong number by name.
    for (const auto& n : numbers)
        EXPECT_EQ (n.value, n.expected) << n.what;
}

// An unknown track is treated differently by kind of record: a channel makes the whole read fail,
// an insert or audio channel is dropped, and a group just loses its bus.
TEST (ProjectFile, TrackReferences)
{
    Codec codec;
    SessionModel failed;
    EXPECT_FALSE (codec.read (failed, document ("", "<CHANNELS><CHANNEL track=\"101\"/><CHANNEL track=\"999\"/>"
                                                    "<CHANNEL track=\"103\"/></CHANNELS>")));
    // Reading stopped at the id "999", so the third channel was not added, but the first is still
    // in the model. After a false result the model is partly filled and should not be used.
    EXPECT_EQ (failed.channels.size(), 1u);

    SessionModel noTrack;
    // A channel without a track attribute fails in the same way as one with an unknown id.
    EXPECT_FALSE (codec.read (noTrack, document ("", "<CHANNELS><CHANNEL/></CHANNELS>")));

    auto m = codec.readOk (document ("", "<INSERTS><INSERT name=\"A\" track=\"110\"/><INSERT name=\"B\" track=\"x\"/>"
                                         "<INSERT name=\"C\" track=\"112\"/></INSERTS>"
                                         "<AUDIOCHANNELS><ACH name=\"gone\" track=\"\"/><ACH name=\"kept\" track=\"140\"/></AUDIOCHANNELS>"
                                         "<AUDIOITEMS><ITEM channel=\"0\" lane=\"99\"/><ITEM channel=\"1\"/><ITEM channel=\"-1\"/></AUDIOITEMS>"
                                         "<GROUPS><GROUP bus=\"999\" members=\"1,,x,-2,3\"/></GROUPS>"));
    ASSERT_EQ (m.inserts.size(), 2u);
    EXPECT_EQ (m.inserts[1].name, "C");
    ASSERT_EQ (m.audioChannels.size(), 1u);
    EXPECT_EQ (m.audioChannels[0].name, "kept");
    // The channel index is checked against the audio channels that are left. Just one was kept, so
    // 0 passes while 1 and -1 are dropped.
    ASSERT_EQ (m.audioItems.size(), 1u);
    // The lane index is not checked against the lanes that exist, so code using it must allow for
    // 99.
    EXPECT_EQ (m.audioItems[0].lane, 99);
    EXPECT_EQ (m.vcas[0].bus, nullptr);
    // From "1,,x,-2,3" the empty, non-numeric and negative entries are left out.
    EXPECT_EQ (m.vcas[0].members, (std::vector<int> { 1, 3 }));
    EXPECT_TRUE (m.vcas[0].link);
}

TEST (ProjectFile, SequencesNotesAndControllerEvents)
{
    Codec codec;
    auto m = codec.readOk (document ("currentSequence=\"2\"",
        "<CHANNELS><CHANNEL track=\"101\"/><CHANNEL track=\"102\"/><CHANNEL track=\"103\"/></CHANNELS>"
        "<SEQUENCES><SEQUENCE name=\"A\">"
        "<NOTES channel=\"0\" data=\"60,0,1,100\"/>"
        "<NOTES channel=\"0\" data=\"62,0.5,0.25,90;61,1\"/>"
        "<NOTES channel=\"9\" data=\"64,0,1,100\"/>"
        "<NOTES channel=\"1\" data=\"64,0,1,100,0.25,-3,0.6,0.9,0.1,1\"/>"
        "<EVENTS channel=\"5\" controller=\"1000\" data=\"2:10;0.5:3;7\" target=\"ch:5:p:x\"/>"
        "</SEQUENCE><SEQUENCE name=\"B\"/><SEQUENCE name=\"C\"/></SEQUENCES>"
        "<PLACEMENTS><P seq=\"5\" lane=\"0\"/><P seq=\"0\" lane=\"-1\"/><P seq=\"2\" lane=\"7\" length=\"4\"/></PLACEMENTS>"));

    ASSERT_EQ (m.sequences.size(), 3u);
    EXPECT_EQ (m.currentSequence, 2);
    const auto& notes = m.sequences[0].notes;
    // One list for each of the three channels; the NOTES element for channel 9 adds none.
    ASSERT_EQ (notes.size(), 3u);
    ASSERT_EQ (notes[0].size(), 1u); // the second NOTES wins; the three-field entry is skipped
    EXPECT_EQ (notes[0][0].note, 62);
    // An entry of four fields takes its extras from the defaults, here 0.5 for release and 1 for
    // cutoff.
    EXPECT_EQ (notes[0][0].release, 0.5f);
    EXPECT_EQ (notes[0][0].cutoff, 1.0f);
    // Release is the seventh field. 0.6 has no exact float form, hence the tolerance.
    EXPECT_NEAR (notes[1][0].release, 0.6f, 1e-6);
    EXPECT_TRUE (notes[1][0].muted);
    // A sequence without any NOTES still gets a list for each channel, so it can be indexed by
    // channel.
    EXPECT_EQ (m.sequences[2].notes.size(), 3u);

    // Channel 5 does not exist here, yet its events and target are kept, unlike notes for a
    // missing channel.
    const auto& lane = m.sequences[0].controllerLanes[5][1000];
    ASSERT_EQ (lane.size(), 3u);
    // Points are sorted by beat while reading: 2, 0.5 and 7 come back as 0.5, 2 and 7. The entry
    // "7" has no value part and gets 0.
    EXPECT_EQ (lane[0].beat, 0.5);
    EXPECT_EQ (lane[1].beat, 2.0);
    EXPECT_EQ (lane[2].beat, 7.0);
    EXPECT_EQ (lane[2].value, 0);
    EXPECT_EQ (m.sequences[0].laneTargets[5][1000], "ch:5:p:x");

    // The first placement names sequence 5 of three and the second has lane -1, so both are
    // dropped.
    ASSERT_EQ (m.placements.size(), 1u);
    EXPECT_EQ (m.placements[0].seq, 2);
}

TEST (ProjectFile, NoteListsWriteExtrasOnlyWhenOneDiffers)
{
    SessionRecords::Note n;
    n.note = 61;
    n.start = 1.0 / 3.0;
    n.length = 0.25;
    n.velocity = 90;
    EXPECT_EQ (encodeNoteList ({ n }), "61,0.3333333333333333,0.25,90");
    n.release = 0.50005f;    // however near its default, an extra that differs is kept
    // One extra that differs brings all six with it, because fields are recognised by their
    // position.
    EXPECT_EQ (encodeNoteList ({ n }), "61,0.3333333333333333,0.25,90,0,0,0.50005,1,0,0");
    n.release = 0.6f;
    EXPECT_EQ (encodeNoteList ({ n, n }),
               "61,0.3333333333333333,0.25,90,0,0,0.6,1,0,0;61,0.3333333333333333,0.25,90,0,0,0.6,1,0,0");
    EXPECT_TRUE (decodeNoteList ("").empty());
    // Empty entries are passed over, and so is "60,0,1", which lacks the fourth field, the
    // velocity.
    EXPECT_EQ (decodeNoteList (";;60,0,1").size(), 0u);
}

TEST (ProjectFile, ChannelOutputRoutesLaterEntriesWin)
{
    Codec codec;
    // "junk" has no colon and adds no route, and the second entry for 2 replaces 3 with 4.
    auto m = codec.readOk (document ("", "<CHANNELS><CHANNEL track=\"101\" outputChannels=\"2:3;5:7;junk;2:4\"/></CHANNELS>"));
    EXPECT_EQ (m.channels[0].outputChannels, (std::map<int, int> { { 2, 4 }, { 5, 7 } }));
}

// Covers the older "gain" form of an item, tolerant reading of effect and envelope lists, and
// which effect states are written again.
TEST (ProjectFile, AudioItemForms)
{
    Codec codec;
    auto m = codec.readOk (document ("",
        "<AUDIOCHANNELS><ACH track=\"140\"/></AUDIOCHANNELS>"
        "<AUDIOITEMS><ITEM channel=\"0\" gain=\"-4.5\" waveVolume=\"3\" knobGain=\"2\" fx=\"12!,, ,15\">"
        "<ENVELOPE points=\"2:1.7;1:-0.2;bad;0.5:0.5\"/><OTHER/></ITEM>"
        "<ITEM channel=\"0\" edgeVolume=\"-1\" gain=\"-9\" waveVolume=\"3\"/></AUDIOITEMS>"
        "<ITEMFX><PLUGIN id=\"12\" v=\"1\"/><PLUGIN id=\"12\" v=\"2\"/><PLUGIN id=\"15\"/><PLUGIN id=\"77\"/></ITEMFX>"));

    // This item has gain but no edgeVolume. Gain is then taken as the edge volume, and waveVolume
    // 3 and knobGain 2 are set to 0 and not added on top.
    const auto& old = m.audioItems[0];
    EXPECT_FLOAT_EQ (old.edgeVolume, -4.5f);
    EXPECT_EQ (old.waveVolume, 0.0f);
    EXPECT_EQ (old.knobGain, 0.0f);
    // The empty and the blank entry in "12!,, ,15" are removed.
    EXPECT_EQ (old.fx, (juce::StringArray { "12!", "15" }));
    EXPECT_TRUE (isItemEffectBypassed (old.fx[0]));
    EXPECT_EQ (itemEffectKey (old.fx[0]), "12");
    ASSERT_EQ (old.envelopes.size(), 1u);
    const auto& points = old.envelopes[0].points;
    // "bad" is left out, the rest are sorted by time and values are held within 0 to 1, so 2:1.7
    // ends last with value 1 and 1:-0.2 gets 0.
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[0].time, 0.5);
    EXPECT_EQ (points[1].value, 0.0f);
    EXPECT_EQ (points[2].value, 1.0f);
    EXPECT_TRUE (old.envelopes[0].visible);

    // With edgeVolume present, gain is ignored and waveVolume keeps its 3.
    EXPECT_FLOAT_EQ (m.audioItems[1].edgeVolume, -1.0f);
    EXPECT_FLOAT_EQ (m.audioItems[1].waveVolume, 3.0f);
    // Of two states with the same id the later one is kept.
    EXPECT_EQ (m.itemEffectStates["12"].getProperty ("v").toString(), "2");

    auto written = juce::ValueTree::fromXml (codec.write (m));
    auto item = written.getChildWithName ("AUDIOITEMS").getChild (0);
    // Saving moves the item to the newer attribute: the -4.5 is written as edgeVolume, and
    // waveVolume, now 0, is left out.
    EXPECT_TRUE (item.hasProperty ("edgeVolume"));
    EXPECT_FALSE (item.hasProperty ("gain"));
    EXPECT_FALSE (item.hasProperty ("waveVolume"));
    auto fx = written.getChildWithName ("ITEMFX");
    // No item uses effect 77, so its state does not reach the new document.
    ASSERT_EQ (fx.getNumChildren(), 2);
    EXPECT_EQ (fx.getChild (0).getProperty ("id").toString(), "12");
    EXPECT_EQ (fx.getChild (1).getProperty ("id").toString(), "15");
}

TEST (ProjectFile, DesktopAudioTakesOfOlderProjectsShowTodaysName)
{
    // The source of a take is stored as the user reads it; projects saved when
    // desktop audio was named for Windows' sound read in today's words.
    const struct { const char* stored; const char* shown; } cases[] = {
        { "Windows sound", "Desktop audio, without Tolva's own" },
        { "All Windows sound", "All desktop audio" },
        { "All desktop audio", "All desktop audio" },
        { "All sound on Windows sound", "All sound on Windows sound" },     // an output's own name stays
        { "Input 1", "Input 1" },
    };
    // The stored text is compared as a whole. "All sound on Windows sound" contains an older name
    // but is left alone, while "Windows sound" by itself is replaced. The new words are also what
    // gets saved.
    for (const auto& c : cases)
    {
        Codec codec;
        auto m = codec.readOk (document ("", "<AUDIOCHANNELS><ACH track=\"140\"/></AUDIOCHANNELS>"
                                             "<AUDIOITEMS><ITEM channel=\"0\" recordedFrom=\"" + juce::String (c.stored) + "\"/></AUDIOITEMS>"));
        ASSERT_EQ (m.audioItems.size(), 1u) << c.stored;
        EXPECT_EQ (m.audioItems[0].recordedFrom, c.shown) << c.stored;
        const auto written = juce::ValueTree::fromXml (codec.write (m));
        EXPECT_EQ (written.getChildWithName ("AUDIOITEMS").getChild (0).getProperty ("recordedFrom").toString(), c.shown) << c.stored;
    }
}

// Calls build directly, because Codec::write sets no liveItemEffectState.
TEST (ProjectFile, LiveItemEffectsWriteTheirCurrentState)
{
    Codec codec;
    SessionModel m;
    m.audioChannels.push_back ({ "a", 0, codec.tracks.track (40), {} });
    SessionRecords::AudioItem item;
    item.fx = { "3", "4!" };
    m.audioItems.push_back (item);
    m.itemEffectStates["3"] = juce::ValueTree ("PLUGIN").setProperty ("id", "3", nullptr).setProperty ("old", 1, nullptr);

    ProjectFile::WriteContext context;
    context.tracks = codec.tracks.directory();
    // Knows just effect "3" and answers with an invalid tree for other keys, which means there is
    // no live state.
    context.liveItemEffectState = [] (const juce::String& key)
    {
        return key == "3" ? juce::ValueTree ("PLUGIN").setProperty ("id", "3", nullptr).setProperty ("live", 1, nullptr)
                          : juce::ValueTree();
    };
    auto fx = ProjectFile::build (m, {}, context).getChildWithName ("ITEMFX");
    // Effect 4 has neither a live nor a stored state, so nothing is written for it.
    ASSERT_EQ (fx.getNumChildren(), 1);
    // For effect 3 both exist, and the live state wins over the stored one marked "old".
    EXPECT_TRUE (fx.getChild (0).hasProperty ("live"));
}

TEST (ProjectFile, MarkersAndVideo)
{
    Codec codec;
    auto m = codec.readOk (document ("",
        "<MARKERS><MARKER start=\"5\" name=\"b\"/><MARKER start=\"1\" end=\"1\" name=\"a\" colour=\"ff00ff\"/>"
        "<MARKER start=\"5\" name=\"c\" colour=\"0\"/></MARKERS>"
        "<VIDEO overlays=\"1\" fps=\"nan\"><CUT time=\"5\"/><CUT time=\"2\"/><CUT time=\"9\"/>"
        "<SHOT index=\"12000\" name=\"far\"/><SHOT index=\"1\" name=\"x\"/><SHOT index=\"1\" name=\"y\"/></VIDEO>"));

    ASSERT_EQ (m.markers.size(), 3u);
    // Markers are sorted by start. "b" and "c" both start at 5 and keep their order from the
    // document.
    EXPECT_EQ (m.markers[0].name, "a");
    EXPECT_EQ (m.markers[1].name, "b");
    EXPECT_EQ (m.markers[2].name, "c");
    // An end equal to the start does not make a region, and such an end is not written again
    // either.
    EXPECT_FALSE (m.markers[0].isRegion());
    // Six digits leave the alpha at 0, so "ff00ff" is a fully transparent colour.
    EXPECT_EQ (m.markers[0].colour.getARGB(), 0x00ff00ffu);
    EXPECT_EQ (m.markers[1].colour.getARGB(), 0u);

    // A short overlay text is filled up with zeros and not from the default "1100".
    EXPECT_EQ (m.video.overlaysText(), "1000");
    EXPECT_EQ (m.video.fps, 25.0);
    EXPECT_EQ (m.video.cuts, (std::vector<double> { 2, 5, 9 }));
    // The index 12000 is brought down to 9999, which bounds the list at 10000 names however large
    // a number the file holds.
    EXPECT_EQ (m.video.shotNames.size(), 10000);
    EXPECT_EQ (m.video.shotNames[9999], "far");
    // Index 1 is named twice and the later name stays.
    EXPECT_EQ (m.video.shotNames[1], "y");

    auto markers = juce::ValueTree::fromXml (codec.write (m)).getChildWithName ("MARKERS");
    EXPECT_FALSE (markers.getChild (0).hasProperty ("end"));
    EXPECT_FALSE (markers.getChild (0).hasProperty ("colour")); // alpha 0
    m.markers[0].colour = juce::Colour (0x0fabcdefu);
    markers = juce::ValueTree::fromXml (codec.write (m)).getChildWithName ("MARKERS");
    // With an alpha of 0x0f the colour is written, without its leading zero. Seven digits still
    // read back as the same value.
    EXPECT_EQ (markers.getChild (0).getProperty ("colour").toString(), "fabcdef");
}

TEST (ProjectFile, ContentFromNewerVersionsSurvivesLoadAndSave)
{
    Codec codec;
    // Places unknown attributes and elements at many levels: on the root, on containers, on
    // records and inside nested records. Each must be carried by the record it was found on.
    const auto newer = document ("version=\"3\" futureRoot=\"yes\"",
        "<CHANNELS sortMode=\"2\"><CHANNEL track=\"101\" futureChannel=\"7\"><AUTOMATE a=\"1\"/></CHANNEL><WIDGET/></CHANNELS>"
        "<LANES><LANE name=\"L\" futureLane=\"x\"><SEND kind=\"1\" futureSend=\"1\"/><LANEFX q=\"2\"/></LANE></LANES>"
        "<SEQUENCES><SEQUENCE name=\"S\" swing=\"0.2\"><GROOVE/></SEQUENCE></SEQUENCES>"
        "<AUDIOCHANNELS><ACH track=\"140\" futureAch=\"1\"/></AUDIOCHANNELS>"
        "<AUDIOITEMS><ITEM channel=\"0\" warp=\"on\"><ENVELOPE shape=\"3\"/><WARPMARKERS n=\"2\"/></ITEM></AUDIOITEMS>"
        "<MARKERS><MARKER start=\"1\" futureMarker=\"1\"/></MARKERS>"
        "<VIDEO futureVideo=\"1\"><LUT/></VIDEO>"
        "<SURROUNDMAP speakers=\"7\"/>");

    const auto saved = codec.write (codec.readOk (newer));
    auto tree = juce::ValueTree::fromXml (saved);

    EXPECT_EQ (tree.getProperty ("futureRoot").toString(), "yes");
    EXPECT_TRUE (tree.getChildWithName ("SURROUNDMAP").isValid());
    // Unknown elements are put in before EDIT, which has to stay the last child.
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType().toString(), "EDIT");
    auto channels = tree.getChildWithName ("CHANNELS");
    EXPECT_EQ (channels.getProperty ("sortMode").toString(), "2");
    EXPECT_EQ (channels.getChild (0).getType().toString(), "CHANNEL");
    EXPECT_TRUE (channels.getChildWithName ("WIDGET").isValid());
    EXPECT_EQ (channels.getChild (0).getProperty ("futureChannel").toString(), "7");
    EXPECT_TRUE (channels.getChild (0).getChildWithName ("AUTOMATE").isValid());
    auto lane = tree.getChildWithName ("LANES").getChild (0);
    EXPECT_EQ (lane.getProperty ("futureLane").toString(), "x");
    EXPECT_EQ (lane.getChildWithName ("SEND").getProperty ("futureSend").toString(), "1");
    EXPECT_TRUE (lane.getChildWithName ("LANEFX").isValid());
    auto sequence = tree.getChildWithName ("SEQUENCES").getChild (0);
    EXPECT_EQ (sequence.getProperty ("swing").toString(), "0.2");
    EXPECT_TRUE (sequence.getChildWithName ("GROOVE").isValid());
    auto item = tree.getChildWithName ("AUDIOITEMS").getChild (0);
    EXPECT_EQ (item.getProperty ("warp").toString(), "on");
    EXPECT_TRUE (item.getChildWithName ("WARPMARKERS").isValid());
    // This envelope has no points and no plugin, yet it is kept along with its unknown attribute.
    EXPECT_EQ (item.getChildWithName ("ENVELOPE").getProperty ("shape").toString(), "3");
    EXPECT_EQ (tree.getChildWithName ("AUDIOCHANNELS").getChild (0).getProperty ("futureAch").toString(), "1");
    EXPECT_EQ (tree.getChildWithName ("MARKERS").getChild (0).getProperty ("futureMarker").toString(), "1");
    EXPECT_EQ (tree.getChildWithName ("VIDEO").getProperty ("futureVideo").toString(), "1");
    EXPECT_TRUE (tree.getChildWithName ("VIDEO").getChildWithName ("LUT").isValid());

    // And a second round changes nothing more.
    EXPECT_EQ (codec.write (codec.readOk (saved)), saved);
}

// A document needs both the right root name and an EDIT child. An invalid tree, which is what
// fromXml gives for text it cannot parse, is refused too.
TEST (ProjectFile, Loadability)
{
    EXPECT_TRUE (ProjectFile::isLoadable (juce::ValueTree::fromXml (document ("", ""))));
    EXPECT_FALSE (ProjectFile::isLoadable (juce::ValueTree::fromXml ("<TOLVA_PROJECT/>")));
    EXPECT_FALSE (ProjectFile::isLoadable (juce::ValueTree::fromXml ("<OTHER><EDIT/></OTHER>")));
    EXPECT_FALSE (ProjectFile::isLoadable ({}));
}

TEST (ProjectEncodings, ColoursAndLists)
{
    using namespace ProjectEncodings;
    // Padded to eight digits and in capitals, unlike a marker's colour, which loses its leading
    // zeros.
    EXPECT_EQ (colourToText (juce::Colour (0x0000ff0au)), "0000FF0A");
    EXPECT_EQ (colourFromText ("ffe8b84a").getARGB(), 0xffe8b84au);
    EXPECT_EQ (colourFromText ("12FFE8B84A").getARGB(), 0xffe8b84au); // only the last eight digits count
    EXPECT_EQ (colourFromText ("").getARGB(), 0u);
    EXPECT_EQ (colourFromText ("zz").getARGB(), 0u);
    // Empty text gives no entries at all, not one empty entry.
    EXPECT_EQ (split ("", ';').size(), 0);
    // Empty entries are kept, including the one after the last separator, so positions in a list
    // are not shifted.
    EXPECT_EQ (split ("a;;b;", ';'), (juce::StringArray { "a", "", "b", "" }));
}
