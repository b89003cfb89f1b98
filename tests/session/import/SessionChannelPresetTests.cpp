#include "session/import/SessionChannelPresets.h"

#include "tests/session/SessionTestEngine.h"

class SessionChannelPresets : public SessionTest {};

TEST_F (SessionChannelPresets, ASampleChannelSavedAndLoadedComesBackTheSame)
{
    auto s = newSession();
    const auto sample = scratch.getFile().getChildFile ("snare.wav");
    ASSERT_TRUE (s->getChannels().addSampleChannel (sample, "Snare").isEmpty());
    s->getModel().channels[0].colour = juce::Colour (0xff336699);
    s->getChannels().setChannelVolumeDb (0, -9.0f);
    s->getChannels().setChannelPan (0, -0.5f);
    auto* sampler = s->getSamplerPlugin (0);
    ASSERT_NE (sampler, nullptr);
    sampler->state.setProperty ("rootNote", 48, nullptr);

    const auto file = scratch.getFile().getChildFile ("Snare.tolvapreset");
    ASSERT_EQ (saveChannelPreset (*s, 0, file), "");
    EXPECT_EQ (saveChannelPreset (*s, 1, file), "No such channel");
    EXPECT_EQ (saveChannelPreset (*s, -1, file), "No such channel");

    ASSERT_EQ (loadChannelPreset (*s, file), "");
    ASSERT_EQ (s->getModel().channels.size(), 2u);
    const auto& loaded = s->getModel().channels[1];
    EXPECT_EQ (loaded.name, "Snare");
    EXPECT_EQ (loaded.track->getName(), "Snare");
    EXPECT_EQ (loaded.colour, juce::Colour (0xff336699));
    EXPECT_EQ (loaded.sample, sample.getFullPathName());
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
    ASSERT_TRUE (file.replaceWithText ("<TOLVA_PRESET name=\"\" kind=\"sample\" pan=\"0.004\"><PLUGIN type=\"tolvaSampler\" source=\"\"/></TOLVA_PRESET>"));
    ASSERT_EQ (loadChannelPreset (*s, file), "");
    ASSERT_EQ (s->getModel().channels.size(), 1u);
    EXPECT_EQ (s->getModel().channels[0].name, "Room kit");
    EXPECT_EQ (s->getMixer().getChannelPan (0), 0.0f);

    const auto foreign = scratch.getFile().getChildFile ("x.tolvapreset");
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
        { "Ctl.tolvapreset", "kind=\"control\" port=\"2\" controlChannel=\"3\"", "Ctl.tolvapreset holds a kind of channel that can't be made yet" },
    };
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
