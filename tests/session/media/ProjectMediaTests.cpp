/*
 * Checks how a session lists its media, how lost files are looked for in other folders, and how
 * references are pointed at what was found. The steps build on each other: the search takes lost
 * files and returns a map from old path to found file, and relinking takes such a map and changes
 * items, samples and video together. Each step is tested on its own here, with the paths written
 * by hand. The files are empty ones in the scratch folder, as only their names and presence
 * matter.
 */
#include "tests/session/SessionTestEngine.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"

namespace
{
    // Only the path matters to these tests; the length gives the item something to play.
    SessionRecords::AudioItem itemOn (const juce::String& path)
    {
        SessionRecords::AudioItem item;
        item.file = path;
        item.length = 2.0;
        return item;
    }
}

class ProjectMediaTest : public SessionTest
{
protected:
    // Creates an empty file and the folders above it, so nested paths can be given in one go.
    juce::File make (const juce::String& relativePath)
    {
        auto f = scratch.getFile().getChildFile (relativePath);
        EXPECT_TRUE (f.create().wasOk());
        return f;
    }
};

TEST_F (ProjectMediaTest, MissingMediaAreReportedOnceEach)
{
    auto s = newSession();
    auto present = make ("present.wav");
    auto kick = make ("kick.wav");
    // The file has to be there while the channel is added, so it is deleted only afterwards. An
    // empty result means that the channel was added.
    ASSERT_EQ (s->getChannels().addSampleChannel (kick, "Kick"), "");
    ASSERT_EQ (s->getChannels().addSampleChannel (make ("empty.wav"), "Empty"), "");
    ASSERT_TRUE (kick.deleteFile());
    s->editModel().channels[1].sample = {};    // a channel without a sample is never missing

    s->editModel().audioItems.push_back (itemOn ("/gone/take.wav"));
    s->editModel().audioItems.push_back (itemOn (present.getFullPathName()));
    s->editModel().audioItems.push_back (itemOn ("/gone/take.wav"));
    s->editModel().audioItems.push_back (itemOn ("/gone/other.wav"));
    s->editModel().video.file = "/gone/film.mp4";

    // The text list gives samples first, then audio files, then the video. The entries further
    // down put the audio files first, so the two orders must not be mixed up.
    juce::StringArray expected;
    expected.add ("Sample of Kick: " + kick.getFullPathName());
    expected.add ("Audio file: /gone/take.wav");
    expected.add ("Audio file: /gone/other.wav");
    expected.add ("Video: /gone/film.mp4");
    EXPECT_EQ (s->getMedia().listMissingFiles(), expected);
    EXPECT_TRUE (s->getMedia().listMissingPlugins().isEmpty());

    const auto entries = s->getMedia().findMissingFiles();
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].file, juce::File ("/gone/take.wav"));
    // Two items share take.wav: one entry, with the number of its users in the label.
    EXPECT_EQ (entries[0].label, "2 items");
    EXPECT_EQ (entries[1].label, "1 item");
    EXPECT_EQ (entries[2].file, kick);
    EXPECT_EQ (entries[2].label, "Sample of Kick");
    EXPECT_EQ (entries[3].label, "Video");

    // Lists present and missing files alike, each once: take.wav is used by two items and appears
    // at its first place only. With false the list is one file shorter.
    const auto media = s->getMedia().getMediaFiles (true);
    EXPECT_EQ (media, juce::Array<juce::File> ({ juce::File ("/gone/take.wav"), present, juce::File ("/gone/other.wav"),
                                                 kick, juce::File ("/gone/film.mp4") }));
    EXPECT_EQ (s->getMedia().getMediaFiles (false).size(), 4);
}

TEST_F (ProjectMediaTest, MovedFilesAreFoundByNameIgnoringCase)
{
    // Neither the case of the name nor the folder "Er" agrees with the lost Drums/kick.wav. As the
    // only candidate it is taken all the same.
    make ("Search/Deep/Er/KICK.WAV");
    make ("Search/.hidden/snare.wav");
    const juce::Array<juce::File> missing { juce::File ("/old/Drums/kick.wav"), juce::File ("/old/snare.wav") };
    juce::StringArray reached;
    // The first folder does not exist and is passed over. The empty third argument means no stop
    // test, and the last one is told each folder the search reaches.
    auto found = ProjectMedia::findMovedFiles (missing, { scratch.getFile().getChildFile ("no such folder"),
                                                     scratch.getFile().getChildFile ("Search") },
                                          {}, [&] (const juce::File& f) { reached.add (f.getFileName()); });
    ASSERT_EQ (found.size(), 1u) << "hidden files are not searched";
    // The result is keyed by the lost path exactly as it was given, not by the name found.
    EXPECT_EQ (found["/old/Drums/kick.wav"].getFileName(), "KICK.WAV");
    EXPECT_TRUE (reached.contains ("Search"));
    EXPECT_TRUE (reached.contains ("Er"));

    // The stop test ends the search at once.
    EXPECT_TRUE (ProjectMedia::findMovedFiles (missing, { scratch.getFile() }, [] { return true; }, {}).empty());
}

TEST_F (ProjectMediaTest, ACopyInAFolderNamedLikeTheOriginalOneWins)
{
    // A second missing file found only under B keeps the search going into B;
    // without it the search ends once A gave a candidate for everything.
    struct Case { const char* first; const char* second; bool keepSearching; const char* chosen; };
    // In the first case A/Other gives a candidate, but the snare keeps the search going, and
    // B/Drums replaces it because its folder is named like the lost one's. The last case has the
    // same two files and no snare, so the search ends after A and the lesser candidate stays.
    // Where both folders match or neither does, the first one found is kept; the fourth case shows
    // that folder names are compared ignoring case.
    const Case cases[] {
        { "A/Other/kick.wav", "B/Drums/kick.wav", true, "B/Drums/kick.wav" },
        { "A/Drums/kick.wav", "B/Other/kick.wav", true, "A/Drums/kick.wav" },
        { "A/Other/kick.wav", "B/Else/kick.wav", true, "A/Other/kick.wav" },
        { "A/drums/kick.wav", "B/DRUMS/kick.wav", true, "A/drums/kick.wav" },
        { "A/Other/kick.wav", "B/Drums/kick.wav", false, "A/Other/kick.wav" },
    };
    for (const auto& c : cases)
    {
        auto root = scratch.getFile().getChildFile ("case");
        // Every case uses the same folder, so files left from the case before would be found as
        // candidates.
        root.deleteRecursively();
        make (juce::String ("case/") + c.first);
        make (juce::String ("case/") + c.second);
        juce::Array<juce::File> missing { juce::File ("/old/Drums/kick.wav") };
        if (c.keepSearching)
        {
            // Lies in B only, so A cannot satisfy the search and B has to be gone through as well.
            make ("case/B/snare.wav");
            missing.add (juce::File ("/old/snare.wav"));
        }
        auto found = ProjectMedia::findMovedFiles (missing, { root.getChildFile ("A"), root.getChildFile ("B") }, {}, {});
        EXPECT_EQ (found["/old/Drums/kick.wav"].getFullPathName(), root.getChildFile (c.chosen).getFullPathName())
            << c.first << " / " << c.second;
    }
}

TEST_F (ProjectMediaTest, RelinkingPointsEveryReferenceAtTheFoundFile)
{
    auto s = newSession();
    auto kick = make ("kick.wav");
    ASSERT_EQ (s->getChannels().addSampleChannel (kick, "Kick"), "");
    // The channel is made with a real file and only then given a lost path, since adding it needs
    // the file.
    s->editModel().channels[0].sample = "/gone/kick.wav";
    // The items play on a track of their own, so the rebuilds look for their files.
    const int audioChannel = s->getItems().getAudio().addAudioChannel ("Takes", 0, false);
    ASSERT_GE (audioChannel, 0);
    for (auto* path : { "/gone/take.wav", "/gone/take.wav", "/gone/lost.wav" })
    {
        s->editModel().audioItems.push_back (itemOn (path));
        s->editModel().audioItems.back().channel = audioChannel;
    }
    s->editModel().video.file = "/gone/film.mp4";
    // Clears the flag set by the preparation, so that the later check shows the relink itself
    // marks the session as modified.
    s->setModified (false);

    auto take = make ("Found/take.wav");
    auto film = make ("Found/film.mp4");
    // Four entries, the last of which leads to a file that was never made.
    const ProjectMedia::RelinkMap relink { { "/gone/take.wav", take }, { "/gone/kick.wav", kick }, { "/gone/film.mp4", film },
                                      { "/gone/lost.wav", scratch.getFile().getChildFile ("vanished.wav") } };
    // Counts files, not references: take, kick and film make 3, although four references change
    // because two items use the take.
    EXPECT_EQ (s->getMedia().relinkFiles (relink), 3);
    EXPECT_EQ (s->getModel().audioItems[0].file, take.getFullPathName());
    EXPECT_EQ (s->getModel().audioItems[1].file, take.getFullPathName());
    EXPECT_EQ (s->getModel().audioItems[2].file, "/gone/lost.wav") << "a found file that vanished is ignored";
    EXPECT_EQ (s->getModel().channels[0].sample, kick.getFullPathName());
    // The sampler holds the path in its own state besides the model, and both have to name the
    // same file, or the channel would play from somewhere else.
    EXPECT_EQ (s->getSamplerPlugin (0)->state.getProperty ("source").toString(), kick.getFullPathName());
    EXPECT_EQ (s->getModel().video.file, film.getFullPathName());
    EXPECT_EQ (s->getItems().getAudio().getMissingItemFiles(), std::set<juce::String> ({ "/gone/lost.wav" }))
        << "the rebuild after the relink finds the rest";
    EXPECT_TRUE (s->isModified());
    EXPECT_TRUE (s->getMedia().findMissingFiles().size() == 1u);

    // With only a vanished file in the map nothing changes, so the count is 0 and the cleared flag
    // has to stay clear.
    s->setModified (false);
    EXPECT_EQ (s->getMedia().relinkFiles ({ { "/gone/lost.wav", scratch.getFile().getChildFile ("vanished.wav") } }), 0);
    EXPECT_FALSE (s->isModified());
}
