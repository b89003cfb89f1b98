/*
 * Opens the built-in project templates as real sessions and compares the resulting model, mixer
 * routing, plug-ins and window layout with fixed expectations. A mode name goes through
 * builtInTemplateFile to a file on disk, and open turns that file into a session whose load error
 * must be empty. The first test checks what the templates have in common from a table, and the
 * next two check details of single modes. The last two cover the files themselves: the media
 * placeholder, the samples, a user's file taking precedence, and a save and reopen that must
 * change nothing.
 */
#include "tests/session/SessionTestEngine.h"

#include "session/templates/BuiltInTemplates.h"

#include "engine/model/Track.h"

#include "tests/support/Measure.h"
#include "session/ops/SessionChannels.h"
#include "engine/model/Edit.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // Gives "(default)" both for a null track and for an output that leads to no other track, so
    // routing can be compared as plain text without a null check at each call.
    juce::String outputTrackName (engine::AudioTrack* track)
    {
        auto* destination = track != nullptr ? track->getOutput().getDestinationTrack() : nullptr;
        return destination != nullptr ? destination->getName() : juce::String ("(default)");
    }
}

TEST_F (SessionTest, EveryTemplateOpensWithWhatItsRowPromises)
{
    // lanesToInserts drives three checks together: the session's routeToMixer, the insert number
    // in each lane, and the track its bus ends in. For lane 10 of "5.1 Surround" that means mixer
    // 10 and a bus leading to "Insert 10"; for a "Film Scoring" lane it means mixer 0 and
    // "(default)".
    struct Row { const char* mode; int lanes; bool lanesToInserts; int channels; int preset; bool shown; int masterFormat; int vcas;
                 bool mixerOpen, videoOpen; };
    const Row rows[] {
        { "Film Scoring", 8, false, 2, 0, false, 2, 0, true, true },
        { "Beat Making", 8, false, 4, 0, true, 2, 0, true, true },
        { "Sound Editing", 8, true, 0, 2, true, 2, 0, true, true },
        { "5.1 Surround", 10, true, 0, 3, true, 6, 2, true, true },
    };
    for (const auto& row : rows)
    {
        // Names the mode in any failure below, since the same checks run for each row.
        SCOPED_TRACE (row.mode);
        auto file = builtInTemplateFile (row.mode);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getFileName(), juce::String (row.mode) + ".tlv");

        auto s = open (file);
        ASSERT_TRUE (s->getLoadError().isEmpty()) << s->getLoadError();
        EXPECT_EQ (s->getModel().routeToMixer, row.lanesToInserts);
        EXPECT_EQ (s->getModel().loudnessPreset, row.preset);
        EXPECT_EQ (s->getWindowLayout().loudnessShown, row.shown);
        EXPECT_EQ (s->getModel().masterFormat, row.masterFormat);
        EXPECT_EQ (s->getModel().video.fps, 24.0);
        EXPECT_EQ (s->getModel().sequences.size(), 20u);
        EXPECT_EQ (s->getModel().monitorDevices, (juce::StringArray { "", "", "" }));
        EXPECT_TRUE (s->getWindowLayout().panels.isValid());
        EXPECT_EQ ((bool) s->getWindowLayout().panels["mixer"], row.mixerOpen);
        EXPECT_EQ ((bool) s->getWindowLayout().panels["video"], row.videoOpen);

        // A hard assertion, because the loop below indexes 16 inserts and would read past the end
        // of a shorter list.
        ASSERT_EQ (s->getModel().inserts.size(), 16u);
        // Names and colours count from 1 while the vector counts from 0, hence the n - 1 in each
        // index. The insert's name in the model and the name of its engine track must agree.
        for (int n = 1; n <= 16; ++n)
        {
            EXPECT_EQ (s->getModel().inserts[(size_t) n - 1].name, "Insert " + juce::String (n));
            EXPECT_EQ (s->getModel().inserts[(size_t) n - 1].colour, SessionModel::getInsertHueColour (n));
            EXPECT_EQ (s->getModel().inserts[(size_t) n - 1].track->getName(), "Insert " + juce::String (n));
        }

        ASSERT_EQ ((int) s->getModel().lanes.size(), row.lanes);
        for (int n = 1; n <= row.lanes; ++n)
        {
            const auto& lane = s->getModel().lanes[(size_t) n - 1];
            EXPECT_EQ (lane.name, "Track " + juce::String (n));
            EXPECT_EQ (lane.colour, SessionModel::getLaneColour (n));
            // Insert numbers start at 1 here, so 0 is free to mean that the lane goes to no
            // insert.
            EXPECT_EQ (lane.mixer, row.lanesToInserts ? n : 0);
            ASSERT_NE (lane.bus, nullptr);
            EXPECT_EQ (lane.bus->getName(), "Tolva bus " + juce::String (n) + ": Track " + juce::String (n));
            EXPECT_EQ (outputTrackName (lane.bus), row.lanesToInserts ? "Insert " + juce::String (n) : "(default)");
        }

        ASSERT_EQ ((int) s->getModel().channels.size(), row.channels);
        for (const auto& channel : s->getModel().channels)
        {
            ASSERT_NE (channel.track, nullptr);
            EXPECT_EQ (channel.track->getName(), channel.name);
            EXPECT_EQ (outputTrackName (channel.track), "(default)");
            // The channel's index is worked out from its address within the vector. This holds
            // only while the loop variable is a reference to the stored element; a copy would give
            // a meaningless index.
            EXPECT_NE (s->getChannels().getArpPlugin ((int) (&channel - s->getModel().channels.data())), nullptr);
        }
        EXPECT_EQ ((int) s->getModel().vcas.size(), row.vcas);
        // Opening a template must not count as an edit, even after the engine tracks and plug-ins
        // have been set up.
        EXPECT_FALSE (s->isModified());
    }
}

TEST_F (SessionTest, FilmScoringAndBeatMakingChannels)
{
    auto film = open (builtInTemplateFile ("Film Scoring"));
    ASSERT_EQ (film->getModel().channels.size(), 2u);
    EXPECT_EQ (film->getModel().channels[0].name, "Tolva Keys");
    EXPECT_TRUE (film->getModel().channels[0].instrument);
    EXPECT_EQ (film->getModel().channels[0].colour.getARGB(), 0xFF5AC2E8u);
    EXPECT_EQ (film->getModel().channels[1].name, "Tolva Orchestra");
    EXPECT_EQ (film->getModel().channels[1].colour.getARGB(), 0xFFE0594Bu);
    EXPECT_NE (film->getKeysPlugin (0), nullptr);
    EXPECT_NE (film->getOrchestraPlugin (1), nullptr);

    auto beat = open (builtInTemplateFile ("Beat Making"));
    const auto mediaFolder = SessionEnvironment::current().builtInTemplatesFolder.getChildFile ("Beat Making");
    // The second value is the channel's rackKey, which is not its position: "808_D#" is stored
    // third with key 4, and "HiHat" fourth with key 2.
    const std::pair<const char*, double> expected[] { { "Kick", 0 }, { "Snare", 1 }, { "808_D#", 4 }, { "HiHat", 2 } };
    ASSERT_EQ (beat->getModel().channels.size(), 4u);
    for (size_t c = 0; c < 4; ++c)
    {
        const auto& channel = beat->getModel().channels[c];
        EXPECT_EQ (channel.name, expected[c].first);
        EXPECT_EQ (channel.rackKey, expected[c].second);
        EXPECT_FALSE (channel.instrument);
        const auto sample = mediaFolder.getChildFile (juce::String (expected[c].first) + ".wav");
        // The model and the sampler plug-in must both hold the full path of the sample next to the
        // template, so the placeholder from the template text may survive in neither.
        EXPECT_EQ (channel.sample, sample.getFullPathName());
        EXPECT_TRUE (sample.existsAsFile());
        auto* sampler = beat->getSamplerPlugin ((int) c);
        ASSERT_NE (sampler, nullptr);
        EXPECT_EQ (sampler->state.getProperty ("source").toString(), sample.getFullPathName());
    }
    // Display order follows rackKey. The stored keys are 0, 1, 4, 2, so channel 3 comes before
    // channel 2.
    EXPECT_EQ (beat->getModel().getChannelDisplayOrder(), (std::vector<int> { 0, 1, 3, 2 }));
}

TEST_F (SessionTest, SurroundTemplateHasItsVcasAndSixChannelMaster)
{
    auto s = open (builtInTemplateFile ("5.1 Surround"));
    ASSERT_EQ (s->getModel().vcas.size(), 2u);
    EXPECT_EQ (s->getModel().vcas[0].name, "VCA 1");
    EXPECT_EQ (s->getModel().vcas[0].colour.getARGB(), 0xFFD9863Au);
    EXPECT_TRUE (s->getModel().vcas[0].members.empty());
    EXPECT_EQ (s->getModel().vcas[1].name, "VCA 2");
    EXPECT_EQ (s->getModel().vcas[1].colour.getARGB(), 0xFF9A7AD8u);
    EXPECT_EQ (s->getModel().vcas[1].members, (std::vector<int> { 6 }));
    EXPECT_TRUE (s->getModel().vcas[1].link);
    EXPECT_TRUE (s->getWindowLayout().loudnessFloating);
    EXPECT_TRUE (s->getWindowLayout().loudnessWindow.isNotEmpty());

    auto* strip = s->getMixer().getInsertStripPlugin (0);
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ ((int) strip->state.getProperty ("stripIn"), 6);
    EXPECT_EQ ((int) strip->state.getProperty ("stripOut"), 6);
    EXPECT_EQ (s->getEdit().getMasterPluginList()[0]->getPluginType(), "tolvaChannels");
    auto* insertStrip = s->getMixer().getInsertStripPlugin (3);
    ASSERT_NE (insertStrip, nullptr);
    EXPECT_EQ ((int) insertStrip->state.getProperty ("stripMode"), 1);
    EXPECT_EQ ((int) insertStrip->state.getProperty ("stripOut"), 6);
}

TEST_F (SessionTest, TemplateFilesAndTheirSamples)
{
    // A mode without a template gives an empty File, not a path to something that does not exist.
    EXPECT_EQ (builtInTemplateFile ("Podcast"), juce::File());

    auto text = BuiltInTemplates::templateText ("Beat Making");
    // The raw template text still carries the placeholder in front of each sample name; the file
    // made from it, checked below, must have it replaced.
    for (const auto& name : BuiltInTemplates::sampleNames())
        EXPECT_TRUE (text.contains ("%TEMPLATE_MEDIA%\\" + name)) << name;
    EXPECT_FALSE (BuiltInTemplates::templateText ("Sound Editing").contains ("%TEMPLATE_MEDIA%"));

    auto file = builtInTemplateFile ("Beat Making");
    EXPECT_FALSE (file.loadFileAsString().contains ("%TEMPLATE_MEDIA%"));
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true argument has the stream deleted if
    // no reader can be made, so it does not leak on either path.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        file.getSiblingFile ("Beat Making").getChildFile ("808_D#.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    juce::AudioBuffer<float> boom (1, (int) reader->lengthInSamples);
    reader->read (&boom, 0, boom.getNumSamples(), 0, true, false);
    juce::AudioBuffer<float> body (1, 48000);
    // Skips the first 4800 samples, 0.1 s at 48 kHz, so the attack does not disturb the pitch
    // measurement, then takes one second. The file must therefore hold at least 52800 samples.
    // 38.9 Hz is the low D# of the file's name.
    body.copyFrom (0, 0, boom, 0, 4800, 48000);
    EXPECT_NEAR (measure::peakFrequency (body, 48000.0), 38.9, 1.5);

    // A template of the user's own with the mode's name wins.
    auto own = scratch.getFile().getChildFile ("Templates");
    own.createDirectory();
    own.getChildFile ("Sound Editing.tlv").replaceWithText ("mine");
    // Set only after the built-in files have been checked, because from here on the lookup finds
    // the user's folder first.
    SessionEnvironment::current().userTemplatesFolder = own;
    EXPECT_EQ (builtInTemplateFile ("Sound Editing"), own.getChildFile ("Sound Editing.tlv"));
}

TEST_F (SessionTest, TemplatesSurviveSavingAndOpeningAgain)
{
    for (const auto& mode : BuiltInTemplates::modes())
    {
        SCOPED_TRACE (mode);
        auto first = open (builtInTemplateFile (mode));
        // Taken before the save, so anything lost or altered by writing the file or by reading it
        // back shows as a difference in the text.
        const auto saved = first->getDocument().buildProjectTree (true).toXmlString();
        auto again = open (saveToScratch (*first, "again.tlv"));
        EXPECT_TRUE (again->getLoadError().isEmpty());
        EXPECT_EQ (again->getDocument().buildProjectTree (true).toXmlString(), saved);
    }
}
