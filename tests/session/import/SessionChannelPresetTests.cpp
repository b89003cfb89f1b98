/*
 * Checks that a mixer channel survives the trip through a preset file, and that a preset which
 * can't be used leaves the session as it was. One test saves a real channel and loads it back; the
 * others write the preset's XML by hand, to reach kinds, names and values a save would not readily
 * give. Both saving and loading answer with an error text, empty on success. A load appends its
 * channel, so the tests look for the result at the end of the channel list.
 */
#include "session/import/SessionChannelPresets.h"
#include "session/BuiltInPlugins.h"

#include "tests/session/SessionTestEngine.h"
#include "session/ops/SessionChannels.h"

class SessionChannelPresets : public SessionTest {};

TEST_F (SessionChannelPresets, ASampleChannelSavedAndLoadedComesBackTheSame)
{
    auto s = newSession();
    const auto sample = scratch.getFile().getChildFile ("snare.wav");
    ASSERT_TRUE (s->getChannels().addSampleChannel (sample, "Snare").isEmpty());
    // The name, colour, level, pan and a sampler property are each set to something chosen for
    // this test, so a field lost on the way shows up as a difference.
    s->editModel().channels[0].colour = juce::Colour (0xff336699);
    s->getChannels().setChannelVolumeDb (0, -9.0f);
    s->getChannels().setChannelPan (0, -0.5f);
    auto* sampler = s->getSamplerPlugin (0);
    ASSERT_NE (sampler, nullptr);
    // The null undo manager makes this a plain change of the state tree, without an undo step.
    sampler->state.setProperty ("rootNote", 48, nullptr);

    const auto file = scratch.getFile().getChildFile ("Snare.tolvapreset");
    ASSERT_EQ (saveChannelPreset (*s, 0, file), "");
    // With one channel, 1 is the first index past the end and -1 lies before the start. Both calls
    // name the file just saved, and the load below needs that file intact, so a refused save must
    // not touch it.
    EXPECT_EQ (saveChannelPreset (*s, 1, file), "No such channel");
    EXPECT_EQ (saveChannelPreset (*s, -1, file), "No such channel");

    ASSERT_EQ (loadChannelPreset (*s, file), "");
    ASSERT_EQ (s->getModel().channels.size(), 2u);
    // A reference into the channel vector, good only while no channel is added or removed.
    const auto& loaded = s->getModel().channels[1];
    EXPECT_EQ (loaded.name, "Snare");
    EXPECT_EQ (loaded.track->getName(), "Snare");
    EXPECT_EQ (loaded.colour, juce::Colour (0xff336699));
    EXPECT_EQ (loaded.sample, sample.getFullPathName());
    // Compared with the source channel and not with -9, so the check is that the two channels
    // agree, within what the fader's conversion rounds off.
    EXPECT_NEAR (s->getMixer().getChannelVolumeDb (1), s->getMixer().getChannelVolumeDb (0), 0.01);
    EXPECT_NEAR (s->getMixer().getChannelPan (1), -0.5f, 0.001);
    ASSERT_NE (s->getSamplerPlugin (1), nullptr);
    EXPECT_EQ ((int) s->getSamplerPlugin (1)->state["rootNote"], 48);
    EXPECT_TRUE (s->isModified());
}

TEST_F (SessionChannelPresets, AnEmptyNameTakesTheFileNameAndForeignFilesAddNothing)
{
    auto s = newSession();
    const auto file = scratch.getFile().getChildFile ("Room kit.tolvapreset");
    // Three values at the edge: an empty name, an empty sample path and a pan just off centre. The
    // name falls back to the file's name without its extension.
    ASSERT_TRUE (file.replaceWithText ("<TOLVA_PRESET name=\"\" kind=\"sample\" pan=\"0.004\"><PLUGIN type=\"tolvaSampler\" source=\"\"/></TOLVA_PRESET>"));
    ASSERT_EQ (loadChannelPreset (*s, file), "");
    ASSERT_EQ (s->getModel().channels.size(), 1u);
    EXPECT_EQ (s->getModel().channels[0].name, "Room kit");
    // An exact comparison: the preset's pan of 0.004 has to arrive as true centre, not merely
    // close to it.
    EXPECT_EQ (s->getMixer().getChannelPan (0), 0.0f);

    const auto foreign = scratch.getFile().getChildFile ("x.tolvapreset");
    // The root element has the right name but neither a kind nor a plug-in, so recognising the tag
    // alone is not enough to accept a file. The count must stay at the one channel loaded before.
    ASSERT_TRUE (foreign.replaceWithText ("<TOLVA_PRESET name=\"x\"/>"));
    EXPECT_EQ (loadChannelPreset (*s, foreign), "x.tolvapreset is not an Tolva preset");
    EXPECT_EQ (s->getModel().channels.size(), 1u);
}

TEST_F (SessionChannelPresets, KindsTheSessionCannotMakeYetAreRefusedClearlyAndAddNothing)
{
    auto s = newSession();
    struct Case { const char* file; const char* attributes; juce::String error; };
    const Case cases[] {
        { "Pad.tolvapreset", "kind=\"instrument\" plugin=\"VST3-Nowhere-1234-5678\"",
          "The plugin of this preset isn't installed (or not scanned yet): VST3-Nowhere-1234-5678" },
        { "Odd.tolvapreset", "kind=\"instrument\" plugin=\"builtin:tolvaTheremin\"", "The instrument of this preset is unknown: builtin:tolvaTheremin" },
    };
    // The cases share one session, so each refusal must leave both the channels and the undo list
    // empty, or the next case fails as well.
    for (const auto& c : cases)
    {
        const auto file = scratch.getFile().getChildFile (c.file);
        ASSERT_TRUE (file.replaceWithText ("<TOLVA_PRESET version=\"1\" name=\"x\" " + juce::String (c.attributes)
                                           + "><PLUGIN type=\"x\"/></TOLVA_PRESET>"));
        EXPECT_EQ (loadChannelPreset (*s, file), c.error);
        EXPECT_TRUE (s->getModel().channels.empty());
        EXPECT_TRUE (s->getUndo().getUndoEntries().empty());
    }
}

TEST_F (SessionChannelPresets, AMidiControlPresetMakesAMidiControlChannelOnItsPortAndChannel)
{
    auto s = newSession();
    const auto file = scratch.getFile().getChildFile ("Ctl.tolvapreset");
    // The channel is given twice with different numbers, 3 on the preset and 9 in the plug-in's
    // state, so the checks below can tell which one was used.
    ASSERT_TRUE (file.replaceWithText ("<TOLVA_PRESET version=\"1\" name=\"Strings ctl\" kind=\"control\" port=\"2\" controlChannel=\"3\">"
                                       "<PLUGIN type=\"tolvaMidiControl\" cc_dynamics=\"21\" controlMidiChannel=\"9\"/></TOLVA_PRESET>"));
    ASSERT_EQ (loadChannelPreset (*s, file), "");
    ASSERT_EQ (s->getModel().channels.size(), 1u);

    const auto& c = s->getModel().channels[0];
    EXPECT_TRUE (c.control);
    EXPECT_EQ (c.port, 2);
    EXPECT_EQ (c.controlChannel, 3);
    EXPECT_EQ (c.name, "Strings ctl");
    auto* plugin = s->findMidiControlPlugin (0);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ ((int) plugin->state["cc_dynamics"], 21);
    EXPECT_EQ ((int) plugin->state["controlMidiChannel"], 3) << "the record's channel wins over the state's";
}

TEST_F (SessionChannelPresets, InstrumentPresetsMakeTheirChannelThroughTheAddingCallOfTheirKind)
{
    auto s = newSession();
    struct Case { const char* file; const char* plugin; const char* setting; int value; };
    const Case cases[] {
        { "Grand.tolvapreset", "builtin:tolvaKeys", "piano", 2 },      // a type the engine makes
        { "Kit.tolvapreset", "builtin:tolvaDrums", "kit", 3 },         // one this build lacks: kept in its element
    };

    // Both channels go into the same session, so each pass looks at the last channel, and the
    // total after the loop must be 2.
    for (const auto& c : cases)
    {
        const auto file = scratch.getFile().getChildFile (c.file);
        // For the first case this gives the name "My piano", plugin "builtin:tolvaKeys" and a
        // PLUGIN element of type "tolvaKeys" with piano="2". The element's type is the identifier
        // after its colon.
        ASSERT_TRUE (file.replaceWithText ("<TOLVA_PRESET version=\"1\" name=\"My " + juce::String (c.setting) + "\" kind=\"instrument\" plugin=\""
                                           + c.plugin + "\" colour=\"ff204060\" volume=\"-6\"><PLUGIN type=\""
                                           + juce::String (c.plugin).fromFirstOccurrenceOf (":", false, false) + "\" "
                                           + c.setting + "=\"" + juce::String (c.value) + "\" tone=\"0.25\"/></TOLVA_PRESET>"));
        ASSERT_EQ (loadChannelPreset (*s, file), "") << c.file;

        const auto& channel = s->getModel().channels.back();
        EXPECT_TRUE (channel.instrument);
        EXPECT_EQ (channel.name, "My " + juce::String (c.setting));
        EXPECT_EQ (channel.colour, juce::Colour (0xff204060));
        EXPECT_NEAR (s->getMixer().getChannelVolumeDb ((int) s->getModel().channels.size() - 1), -6.0, 0.01);
        // The settings are read from the saved element in the track's plug-in list and not from a
        // live plug-in, so one check serves both the type the engine can make and the one it
        // can't.
        const auto element = BuiltInPlugins::findState (channel.track->pluginList, juce::String (c.plugin).fromFirstOccurrenceOf (":", false, false));
        ASSERT_TRUE (element.isValid()) << c.file;
        EXPECT_EQ ((int) element[c.setting], c.value) << c.file;
        EXPECT_EQ ((double) element["tone"], 0.25) << c.file;
    }
    EXPECT_EQ (s->getModel().channels.size(), 2u);
}

TEST_F (SessionChannelPresets, AnOutsideInstrumentThatCannotLoadAddsNoChannel)
{
    auto s = newSession();
    // The description is made known to the engine although no Ghost.vst3 was written. The preset's
    // identifier is therefore found, and the failure comes from loading the plug-in, a later step
    // than the "isn't installed" refusal tested above.
    juce::PluginDescription d;
    d.name = "Ghost";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = scratch.getFile().getChildFile ("Ghost.vst3").getFullPathName();
    d.uniqueId = 1234;
    d.isInstrument = true;
    auto& known = s->engine.getPluginManager().knownPluginList;
    known.addType (d);

    const auto file = scratch.getFile().getChildFile ("Ghost.tolvapreset");
    ASSERT_TRUE (file.replaceWithText ("<TOLVA_PRESET version=\"1\" name=\"Ghost\" kind=\"instrument\" plugin=\""
                                       + d.createIdentifierString() + "\"><PLUGIN type=\"tolvaVST\"/></TOLVA_PRESET>"));
    const auto error = loadChannelPreset (*s, file);
    // The error is kept first, so the made-up type can leave the engine's list before the checks
    // run.
    known.removeType (d);
    // Only the start is compared, as the rest of the text is whatever reason the load gave.
    EXPECT_TRUE (error.startsWith ("Could not load Ghost")) << error;
    EXPECT_TRUE (s->getModel().channels.empty());
}
