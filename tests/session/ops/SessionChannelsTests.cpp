// Sequencer channels: adding every kind, deleting with what named channels by
// number, ordering, on/off and solo, settings, and indices that name nothing.

#include "ChannelTesting.h"

#include "session/BuiltInPlugins.h"
#include "engine/model/Track.h"
#include "session/ops/SessionChannels.h"

using namespace channeltest;

namespace
{
    // Reads the saved elements and not the live plug-ins, so an element whose plug-in could not be
    // created is listed too. The order is that of the chain.
    juce::StringArray pluginTypesOf (const engine::AudioTrack& track)
    {
        juce::StringArray types;
        for (const auto& child : track.pluginList.state)
            if (child.hasType (engine::IDs::PLUGIN))
                types.add (child.getProperty (engine::IDs::type).toString());
        return types;
    }

    int countTracks (Session& s)    { return s.getEdit().getAllTracks().size(); }
}

// Holds no session: each test opens its own, since most of the checks count channels or address
// them by number from an empty project.
class Channels : public ChannelTest {};

TEST_F (Channels, NewChannelsTakeTheHueTableInTurnAndTheNextRackKey)
{
    auto s = newSession();
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ (s->getChannels().addSampleChannel (writeSine ("s.wav", 440.0, 0.01), "S" + juce::String (i)), "");

    const auto& channels = s->getModel().channels;
    // The table has eight hues, and the ninth channel starts it again at 40.
    const float hues[] { 40, 18, 150, 200, 280, 320, 95, 240, 40 };
    for (int i = 0; i < 9; ++i)
    {
        // Colour components are stored in eight bits, so hue and saturation come back slightly
        // rounded.
        EXPECT_NEAR (channels[(size_t) i].colour.getHue() * 360.0f, hues[i], 0.5f) << i;
        EXPECT_NEAR (channels[(size_t) i].colour.getSaturation(), 0.45f, 0.01f);
        EXPECT_EQ (channels[(size_t) i].track->getColour(), channels[(size_t) i].colour);
        EXPECT_EQ (channels[(size_t) i].rackKey, (double) i);
    }

    auto fresh = newSession();
    EXPECT_EQ (fresh->getChannels().nextRackKey(), 0.0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (fresh->getChannels().addSampleChannel ({}, "x"), "");
    fresh->editModel().channels[2].rackKey = 5.5;
    // The highest key is 5.5 and the next is the whole number 6, not 6.5, and not 3 as the number
    // of channels would suggest.
    EXPECT_EQ (fresh->getChannels().nextRackKey(), 6.0);
}

TEST_F (Channels, ABuiltInInstrumentThisBuildLacksMakesAChannelThatSaysSo)
{
    auto s = newSession();
    // An empty result means success: neither the unknown preset nor the absent instrument counts
    // as an error, and the channel is made all the same.
    ASSERT_EQ (s->getChannels().addSynthChannel ("No such preset"), "");
    ASSERT_EQ (s->getModel().channels.size(), 1u);

    const auto& c = s->getModel().channels[0];
    EXPECT_TRUE (c.instrument);
    EXPECT_EQ (c.name, "Tolva Synth");
    EXPECT_EQ (c.track->getName(), "Tolva Synth");
    EXPECT_EQ (s->getSelection().selectedChannel, 0);
    // Adding a channel leaves no undo step, although it changes the model and the selection.
    EXPECT_FALSE (s->getUndo().canUndo());

    // The chain: arpeggiator, the instrument's element (kept for a build that
    // has it), then the track's own plug-ins.
    const auto types = pluginTypesOf (*c.track);
    ASSERT_GE (types.size(), 3);
    EXPECT_EQ (types[0], "tolvaArp");
    EXPECT_EQ (types[1], "tolvaSynth");
    // The element is in the chain, yet no plug-in answers for it. This difference is what
    // getMissingInstrument reports for an instrument channel.
    EXPECT_EQ (s->findInstrumentPlugin (0), nullptr);
    EXPECT_EQ (s->getChannels().getMissingInstrument (0), "Tolva Synth is silent: this version has no Tolva Synth instrument");

    // A sample channel is never missing an instrument.
    ASSERT_EQ (s->getChannels().addSampleChannel ({}, "Kick"), "");
    EXPECT_EQ (s->getChannels().getMissingInstrument (1), "");
    // An index that names no channel gives an empty text, just as a channel with nothing missing
    // does.
    EXPECT_EQ (s->getChannels().getMissingInstrument (7), "");
}

TEST_F (Channels, EachBuiltInKindKeepsItsSettingWithinItsRange)
{
    // Given is what the caller passes and kept is what the plug-in's element then holds. Values
    // outside the range go to its nearest end: section 9 becomes 4 and piano -2 becomes 0, while
    // section 2 is kept as it is.
    struct Case { const char* type; const char* parameter; int given, kept; };
    const Case cases[] {
        { "tolvaKeys", "piano", 7, 3 },        { "tolvaKeys", "piano", -2, 0 },
        { "tolvaOrchestra", "section", 9, 4 }, { "tolvaOrchestra", "section", 2, 2 },
        { "tolvaDrums", "kit", 4, 3 },         { "tolvaGuitars", "guitar", 3, 2 },
    };

    for (const auto& c : cases)
    {
        // A new session for each case, so that the channel just added is always number 0.
        auto s = newSession();
        auto& channels = s->getChannels();
        const juce::String type (c.type);
        const auto error = type == "tolvaKeys"      ? channels.addKeysChannel (c.given)
                         : type == "tolvaOrchestra" ? channels.addOrchestraChannel (c.given)
                         : type == "tolvaDrums"     ? channels.addDrumsChannel (c.given)
                                                    : channels.addGuitarsChannel (c.given);
        ASSERT_EQ (error, "") << c.type;
        const auto element = BuiltInPlugins::findState (s->getModel().channels[0].track->pluginList, c.type);
        ASSERT_TRUE (element.isValid()) << c.type;
        EXPECT_EQ ((int) element[c.parameter], c.kept) << c.type << " " << c.given;
    }

    auto s = newSession();
    // The file does not exist, and the channel is still added, with its default name and its
    // plug-in in place.
    ASSERT_EQ (s->getChannels().addSamplerChannel (scratch.getFile().getChildFile ("none.kit")), "");
    EXPECT_EQ (s->getModel().channels[0].name, "Tolva Sampler");
    EXPECT_TRUE (BuiltInPlugins::holds (s->getModel().channels[0].track->pluginList, "tolvaPads"));
}

TEST_F (Channels, ASampleChannelIsNamedAfterItsFileAndLeavesTheSelection)
{
    auto s = newSession();
    ASSERT_EQ (s->getChannels().addDrumsChannel (0), "");
    ASSERT_EQ (s->getChannels().addDrumsChannel (1), "");
    // Each instrument added becomes the selected channel, unlike the sample channel further down.
    EXPECT_EQ (s->getSelection().selectedChannel, 1);
    EXPECT_FALSE (s->getUndo().canUndo());

    // Moves the selection off the last channel, so that the check after the sample is added can
    // tell a kept selection from a changed one.
    s->getChannels().selectChannel (0);
    const auto kick = writeSine ("Kick 01.wav", 440.0, 0.01);
    // With an empty name the channel takes the file's name without its extension.
    ASSERT_EQ (s->getChannels().addSampleChannel (kick, {}), "");
    const auto& c = s->getModel().channels[2];
    EXPECT_EQ (c.name, "Kick 01");
    EXPECT_EQ (c.sample, kick.getFullPathName());
    EXPECT_FALSE (c.instrument);
    EXPECT_EQ (pluginTypesOf (*c.track)[0], "tolvaArp");
    EXPECT_EQ (pluginTypesOf (*c.track)[1], "tolvaSampler");
    EXPECT_EQ (s->getSelection().selectedChannel, 0);
    for (const auto& seq : s->getModel().sequences)
        EXPECT_EQ (seq.notes.size(), 3u);
}

TEST_F (Channels, AnOutsideInstrumentThatDoesNotLoadLeavesNoTrackBehind)
{
    auto s = newSession();
    const auto tracks = countTracks (*s);
    juce::PluginDescription d;
    d.name = "Ghost Synth";
    d.pluginFormatName = "VST3";
    // Names a file that was never written, so loading is bound to fail.
    d.fileOrIdentifier = scratch.getFile().getChildFile ("Ghost.vst3").getFullPathName();
    d.isInstrument = true;

    const auto error = s->getChannels().addPluginChannel (d);
    EXPECT_TRUE (error.startsWith ("Could not load Ghost Synth")) << error;
    EXPECT_TRUE (s->getModel().channels.empty());
    // The number of tracks is compared as well as the channels, because a track left behind would
    // not show in the model's channel list.
    EXPECT_EQ (countTracks (*s), tracks);
}

TEST_F (Channels, IndicesThatNameNoChannelChangeNothing)
{
    auto s = newSession();
    ASSERT_EQ (s->getChannels().addSampleChannel ({}, "Only"), "");
    auto& channels = s->getChannels();
    // Adding the channel may have marked the session as modified. The mark is cleared so that the
    // last check speaks only for the calls in the loop.
    s->setModified (false);
    // A copy, not a reference, since it has to keep the values from before the calls.
    const auto before = s->getModel().channels[0];

    // One below the range, one just past its end and one far beyond; the project has a single
    // channel, number 0.
    for (int bad : { -1, 1, 1000 })
    {
        EXPECT_FALSE (channels.deleteChannel (bad));
        EXPECT_FALSE (channels.moveChannel (bad, 1));
        EXPECT_FALSE (channels.moveChannelBy (bad, -2));
        channels.setChannelEnabled (bad, false);
        channels.soloChannel (bad);
        EXPECT_FALSE (channels.isChannelSoloed (bad));
        channels.setChannelMidiIn (bad, 5);
        channels.selectChannel (bad);
        channels.setChannelColour (bad, juce::Colours::red);
        channels.setChannelSample (bad, scratch.getFile().getChildFile ("x.wav"));
        channels.setChannelVolumeDb (bad, -10.0f);
        channels.setChannelPan (bad, 0.5f);
        channels.rebuildChannelClips (bad);
        EXPECT_TRUE (channels.getLinkedChannels (bad).empty());
        EXPECT_EQ (channels.getArpPlugin (bad), nullptr);
        EXPECT_EQ (channels.getClips().getSequenceNotes (0, bad), nullptr);
        // Adding 100 turns the indices into sequence numbers 99, 101 and 1000 + 100, so here it is
        // the sequence that does not exist while channel 0 does.
        EXPECT_EQ (channels.getClips().getSequenceNotes (bad + 100, 0), nullptr);
    }

    ASSERT_EQ (s->getModel().channels.size(), 1u);
    const auto& after = s->getModel().channels[0];
    EXPECT_EQ (after.name, before.name);
    EXPECT_EQ (after.colour, before.colour);
    EXPECT_EQ (after.midiIn, before.midiIn);
    EXPECT_TRUE (after.enabled);
    EXPECT_EQ (s->getSelection().selectedChannel, 0);
    EXPECT_FALSE (s->getUndo().canUndo());
    EXPECT_FALSE (s->isModified());
}

TEST_F (Channels, DeletingAChannelKeepsWhatNamedTheOthersOnThem)
{
    auto s = newSession();
    for (int c = 0; c < 4; ++c)
        ASSERT_EQ (s->getChannels().addSampleChannel ({}, "C" + juce::String (c)), "");

    auto& model = s->editModel();
    for (auto& seq : model.sequences)
        for (int c = 0; c < 4; ++c)
        {
            // Each note and lane value carries its channel's number, 60 + c and 10 + c, so the
            // checks below can tell whose data ended up in which place.
            seq.notes[(size_t) c].push_back (note (60 + c, 0.0, 1.0));
            seq.controllerLanes[c][7].push_back ({ 0.0, 10 + c });
        }
    // The first key is the channel that owns the lane, and the text names the channel it moves. A
    // deletion has to adjust both: here one target names a later channel, one the deleted channel
    // and one its own.
    model.sequences[0].laneTargets[0][1000] = "ch:2:p:fine";
    model.sequences[0].laneTargets[2][1001] = "ch:1:vol";
    model.sequences[0].laneTargets[3][1002] = "ch:3:pan";

    // What each target reads after channel 1 goes; empty: it went with it.
    struct Case { const char* before; const char* after; };
    // Numbers above the deleted one drop by one, lower ones stay, and a target on the deleted
    // channel goes. This works on the text alone: 12 becomes 11 although there are only four
    // channels. Numbers after mix, fx and vca do not name channels and are left as they are.
    const Case cases[] {
        { "ch:0:vol", "ch:0:vol" },
        { "ch:1:vol", "" },
        { "ch:1:p:cutoff", "" },
        { "ch:2:pan", "ch:1:pan" },
        { "ch:3:p:cutoff", "ch:2:p:cutoff" },
        { "omni:ch:3:vol", "omni:ch:2:vol" },
        { "omni:ch:1:vol", "" },
        { "ch:12:vol", "ch:11:vol" },
        { "mix:2:vol", "mix:2:vol" },
        { "fx:3:1234:gain", "fx:3:1234:gain" },
        { "vca:1:vol", "vca:1:vol" },
    };
    for (const auto& c : cases)
    {
        SessionRecords::ControllerLink link;
        link.target = c.before;
        model.controllerLinks.push_back (link);
        SessionRecords::AutomationClip clip;
        clip.target = c.before;
        model.automationClips.push_back (clip);
    }
    s->getSelection().selectedChannel = 3;
    s->getSelection().lastSelectedMidiControlChannel = 2;

    ASSERT_TRUE (s->getChannels().deleteChannel (1));

    // Links and automation clips whose target went are removed altogether and the rest keep their
    // order, so both lists must equal the cases with a non-empty result.
    juce::StringArray expected;
    for (const auto& c : cases)
        if (juce::String (c.after).isNotEmpty())
            expected.add (c.after);

    juce::StringArray links, clips;
    for (const auto& l : model.controllerLinks)  links.add (l.target);
    for (const auto& a : model.automationClips)  clips.add (a.target);
    EXPECT_EQ (links, expected);
    EXPECT_EQ (clips, expected);

    ASSERT_EQ (model.channels.size(), 3u);
    EXPECT_EQ (model.channels[1].name, "C2");
    for (const auto& seq : model.sequences)
    {
        ASSERT_EQ (seq.notes.size(), 3u);
        EXPECT_EQ (seq.notes[1][0].note, 62);
        EXPECT_EQ (seq.notes[2][0].note, 63);
        // The lanes are kept in a map by channel, so they have to be moved to the new numbers
        // without leaving an entry under the old last one. The value 12 under channel 1 came from
        // channel 2.
        EXPECT_EQ (seq.controllerLanes.count (3), 0u);
        EXPECT_EQ (seq.controllerLanes.at (1).at (7)[0].value, 12);
    }
    const auto& targets = model.sequences[0].laneTargets;
    EXPECT_EQ (targets.at (0).at (1000), "ch:1:p:fine");
    // Unlike a link or an automation clip, a lane whose target went stays, with an empty target;
    // it now sits under channel 1, its owner's new number.
    EXPECT_EQ (targets.at (1).at (1001), "");
    EXPECT_EQ (targets.at (2).at (1002), "ch:2:pan");
    EXPECT_EQ (targets.count (3), 0u);

    // Both remembered channels lay above the deleted one and follow it down: 3 becomes 2 and 2
    // becomes 1.
    EXPECT_EQ (s->getSelection().selectedChannel, 2);
    EXPECT_EQ (s->getSelection().lastSelectedMidiControlChannel, 1);
    EXPECT_FALSE (s->getUndo().canUndo());

    // The selected channel itself going selects the one that takes its place.
    s->getSelection().selectedChannel = 2;
    ASSERT_TRUE (s->getChannels().deleteChannel (2));
    // Channel 2 was the last of three, so no channel moves into its place and the selection falls
    // back to the new last one, 1.
    EXPECT_EQ (s->getSelection().selectedChannel, 1);
    EXPECT_EQ (s->getSelection().lastSelectedMidiControlChannel, 1);
}

TEST_F (Channels, ChannelsMoveAmongTheirSiblingsAsOneUndoStep)
{
    auto s = newSession();
    for (int c = 0; c < 4; ++c)
        ASSERT_EQ (s->getChannels().addSampleChannel ({}, "C" + juce::String (c)), "");
    auto& channels = s->getChannels();
    // Gives channel numbers in the order they are shown. Moving changes this order and not the
    // numbers, so the calls below go on naming a channel by the same number.
    auto order = [&] { return s->getModel().getChannelDisplayOrder(); };

    // The first channel cannot go up, the last cannot go down, and a move by nothing is no move.
    // These return false and leave no undo step.
    EXPECT_FALSE (channels.moveChannel (0, -1));
    EXPECT_FALSE (channels.moveChannel (3, 1));
    EXPECT_FALSE (channels.moveChannel (1, 0));
    EXPECT_FALSE (s->getUndo().canUndo());

    EXPECT_TRUE (channels.moveChannel (0, 1));
    EXPECT_EQ (order(), (std::vector<int> { 1, 0, 2, 3 }));
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 1u);

    EXPECT_TRUE (channels.moveChannelBy (3, -3));
    EXPECT_EQ (order(), (std::vector<int> { 3, 1, 0, 2 }));
    // The move across three places is one step, so a single undo takes it back as a whole.
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 2u);

    // Further than there are places: it stops at the end.
    EXPECT_TRUE (channels.moveChannelBy (1, 10));
    // Channel 1 stood in the second place of four and asked for ten further; it takes the last
    // place and the call still returns true.
    EXPECT_EQ (order(), (std::vector<int> { 3, 0, 2, 1 }));

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (order(), (std::vector<int> { 3, 1, 0, 2 }));
}

TEST_F (Channels, SoloSwitchesEveryOtherChannelOffAndBackOn)
{
    auto s = newSession();
    ASSERT_EQ (s->getChannels().addSampleChannel ({}, "Alone"), "");
    // A project's only channel is the only one switched on, yet that does not make it soloed.
    EXPECT_FALSE (s->getChannels().isChannelSoloed (0));

    for (int c = 1; c < 5; ++c)
        ASSERT_EQ (s->getChannels().addSampleChannel ({}, "C" + juce::String (c)), "");
    auto& channels = s->getChannels();
    const auto& model = s->getModel();

    channels.soloChannel (2);
    for (int c = 0; c < 5; ++c)
    {
        const bool on = c == 2;
        EXPECT_EQ (model.channels[(size_t) c].enabled, on) << c;
        EXPECT_EQ (model.channels[(size_t) c].track->isMuted(), ! on) << c;
        // A plug-in that cannot be disabled stays enabled on a channel that is off, so the track's
        // mute is what has to silence it.
        for (auto* p : model.channels[(size_t) c].track->pluginList)
            EXPECT_EQ (p->isEnabled(), on || ! p->canBeDisabled()) << c << " " << p->getPluginType();
    }
    EXPECT_TRUE (channels.isChannelSoloed (2));
    EXPECT_FALSE (channels.isChannelSoloed (1));

    // Soloing the channel that is already soloed ends the solo and switches the others back on.
    channels.soloChannel (2);
    for (int c = 0; c < 5; ++c)
        EXPECT_TRUE (model.channels[(size_t) c].enabled);
    EXPECT_FALSE (channels.isChannelSoloed (2));
    // Each solo is one undo step however many channels it switches, and adding the five channels
    // left none.
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 2u);

    // Undone, the tracks and their plug-ins follow the channels' switches again.
    ASSERT_TRUE (s->undo());
    // Undo takes back the second call, so channel 2 is soloed again. The loop then checks the
    // tracks and plug-ins too, as restoring the model's switches alone would leave the sound out
    // of step with them.
    EXPECT_TRUE (channels.isChannelSoloed (2));
    for (int c = 0; c < 5; ++c)
    {
        const bool on = c == 2;
        EXPECT_EQ (model.channels[(size_t) c].track->isMuted(), ! on) << c;
        for (auto* p : model.channels[(size_t) c].track->pluginList)
            EXPECT_EQ (p->isEnabled(), on || ! p->canBeDisabled()) << c << " " << p->getPluginType();
    }
}

TEST_F (Channels, MidiInputColourAndSampleFollowTheirSetters)
{
    auto s = newSession();
    const auto c = addSineChannel (*s, 69);
    ASSERT_EQ (s->getChannels().addKeysChannel (0), "");
    auto& channels = s->getChannels();
    auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (s->getSamplerPlugin (c));
    ASSERT_NE (sampler, nullptr);

    // Values are held between 0 and 16, so 20 becomes 16 and -1 becomes 0. The sampler keeps its
    // own copy of the number, which has to change along with the model's.
    channels.setChannelMidiIn (c, 20);
    EXPECT_EQ (s->getModel().channels[(size_t) c].midiIn, 16);
    EXPECT_EQ (sampler->midiChannel.get(), 16);
    channels.setChannelMidiIn (c, -1);
    EXPECT_EQ (s->getModel().channels[(size_t) c].midiIn, 0);
    EXPECT_EQ (sampler->midiChannel.get(), 0);

    channels.setChannelColour (c, juce::Colour (0xff123456));
    EXPECT_EQ (s->getModel().channels[(size_t) c].colour, juce::Colour (0xff123456));
    EXPECT_EQ (s->getModel().channels[(size_t) c].track->getColour(), juce::Colour (0xff123456));
    EXPECT_TRUE (s->getUndo().canUndo());
    // Taken as a value before the second change, so undo can be checked against it in the model
    // and on the track, which holds the colour separately.
    const auto colourBefore = s->getModel().channels[(size_t) c].colour;
    channels.setChannelColour (c, juce::Colour (0xff654321));
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (s->getModel().channels[(size_t) c].colour, colourBefore);
    EXPECT_EQ (s->getModel().channels[(size_t) c].track->getColour(), colourBefore);

    const auto snare = writeSine ("Snare 2.wav", 330.0, 0.05);
    channels.setChannelSample (c, snare);
    // A new sample renames the channel after its file, and its track with it.
    EXPECT_EQ (s->getModel().channels[(size_t) c].name, "Snare 2");
    EXPECT_EQ (s->getModel().channels[(size_t) c].track->getName(), "Snare 2");
    EXPECT_EQ (sampler->source.get(), snare.getFullPathName());

    const auto keys = s->getModel().channels[1];
    // Channel 1 is an instrument channel and has no sample to replace, so the call leaves its name
    // and sample alone.
    channels.setChannelSample (1, snare);
    EXPECT_EQ (s->getModel().channels[1].name, keys.name);
    EXPECT_EQ (s->getModel().channels[1].sample, keys.sample);
}
