/*
 * Runs saves, autosaves and reopening against real files in a scratch folder. After a call the
 * tests compare the returned error string, where empty means success, the file on disk and the
 * state of the live session. Written files are read back as plain trees, so attributes can be
 * checked apart from the loader, while reopening goes through the session itself. Failures are
 * provoked by putting a folder with something in it where a temporary file has to be written. The
 * adopt option decides whether a save also changes the session's project file, media paths and
 * modified flag.
 */
#include "tests/session/SessionTestEngine.h"

#include "platform/SafeFileWriter.h"
#include "session/ops/SessionChannels.h"

namespace
{
    // Gives an invalid tree when the file is missing or is not well-formed XML. Properties of an
    // invalid tree read as empty strings, so an expectation of "" needs a check beside it that the
    // node or property is really there.
    juce::ValueTree readDocument (const juce::File& file)
    {
        auto xml = juce::parseXML (file);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // Stores the path as given without touching the disk, so a test may use paths to files that do
    // not exist.
    SessionRecords::AudioItem itemOn (const juce::String& path)
    {
        SessionRecords::AudioItem item;
        item.file = path;
        item.length = 2.0;
        return item;
    }

    // Walks the tree depth first, a node's own value before those of its children, and keeps
    // duplicates. The result is empty when no node has the attribute, so callers that loop over it
    // must check for that first.
    std::vector<juce::String> attributeValues (const juce::ValueTree& node, const juce::Identifier& name)
    {
        std::vector<juce::String> found;
        // Without this check, a node lacking the attribute would add an empty string.
        if (node.hasProperty (name))
            found.push_back (node.getProperty (name).toString());
        for (const auto& child : node)
            for (auto& v : attributeValues (child, name))
                found.push_back (v);
        return found;
    }
}

class SavingTest : public SessionTest {};

TEST_F (SavingTest, SaveWritesTheFileAndAdoptsIt)
{
    auto s = newSession();
    // Set by hand so that the cleared flag below can only come from the save.
    s->setModified (true);
    auto target = scratch.getFile().getChildFile ("Demo.tlv");
    EXPECT_EQ (s->getDocument().saveToFile (target), "");
    EXPECT_EQ (s->getProjectFile(), target);
    EXPECT_FALSE (s->isModified());
    EXPECT_FALSE (platform::SafeFileWriter::temporaryFor (target).exists());

    auto document = readDocument (target);
    EXPECT_TRUE (ProjectFile::isLoadable (document));
    // Line endings are checked on the raw text because the parsed tree no longer shows them.
    EXPECT_TRUE (target.loadFileAsString().contains ("\r\n"));

    auto opened = open (target);
    EXPECT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    EXPECT_EQ (opened->getModel().lanes.size(), s->getModel().lanes.size());
}

TEST_F (SavingTest, AFailedSaveKeepsTheOldFileAndTheSessionAsTheyWere)
{
    auto s = newSession();
    auto target = scratch.getFile().getChildFile ("Demo.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (target), "");
    const auto savedBytes = target.loadFileAsString();

    // Edit, then save again while the temporary's place is blocked.
    s->editModel().lanes[0].name = "Changed";
    s->setModified (true);
    // Creating a file inside the temporary's path turns that path into a folder with content. It
    // can neither be opened for writing nor removed by a plain delete, so the save fails before it
    // reaches the target.
    auto obstacle = platform::SafeFileWriter::temporaryFor (target);
    ASSERT_TRUE (obstacle.getChildFile ("blocking").create().wasOk());

    EXPECT_EQ (s->getDocument().saveToFile (target), "Could not save to " + target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), savedBytes);
    // The edit exists only in memory now, so clearing the flag would let it be lost without a
    // prompt to save.
    EXPECT_TRUE (s->isModified());
    EXPECT_EQ (s->getProjectFile(), target);

    ProjectDocument::SaveOptions options;
    options.adopt = true;
    auto other = scratch.getFile().getChildFile ("Other.tlv");
    // The obstacle is still in place. Pointing the session at another file first makes adoption
    // visible: with the target still set, an adopted and a refused save would look the same.
    s->setProjectFile (other);
    EXPECT_EQ (s->getDocument().saveProject (target, options), "Could not save to " + target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), savedBytes);
    EXPECT_EQ (s->getProjectFile(), other) << "a failed Save as does not adopt the target";
    EXPECT_TRUE (s->isModified());
}

TEST_F (SavingTest, MissingFoldersArePlainSaveFailuresButSaveAsMakesThem)
{
    auto s = newSession();
    s->setModified (true);
    auto target = scratch.getFile().getChildFile ("New folder").getChildFile ("Song.tlv");

    EXPECT_EQ (s->getDocument().saveToFile (target), "Could not save to " + target.getFullPathName());
    // A failed plain save must not leave a new folder behind either.
    EXPECT_FALSE (target.getParentDirectory().exists());
    EXPECT_TRUE (s->isModified());
    // An empty File stands for a project that has never been saved.
    EXPECT_EQ (s->getProjectFile(), juce::File());

    // Adopt is left at its default here, so the call writes the file, creating the folder on the
    // way, and leaves the session alone.
    ProjectDocument::SaveOptions options;
    EXPECT_EQ (s->getDocument().saveProject (target, options), "");
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_TRUE (s->isModified()) << "without adopt the Session keeps its state";
    EXPECT_EQ (s->getProjectFile(), juce::File());
}

TEST_F (SavingTest, TheOwnFolderValueThatIsWritten)
{
    // An option of -1 takes the session's own flag, 1 turns the value on, and 0 or 2 turn it off.
    // Saving without media wins over the option: the last row asks for 1 with the session flag set
    // and still gets "0".
    struct Case { bool sessionFlag; int option; bool withoutMedia; const char* written; };
    const Case cases[] {
        { true, -1, false, "1" }, { false, -1, false, "0" }, { false, 1, false, "1" },
        { true, 0, false, "0" }, { true, 2, false, "0" }, { true, 1, true, "0" },
    };
    auto s = newSession();
    auto target = scratch.getFile().getChildFile ("Own.tlv");
    for (const auto& c : cases)
    {
        // Has to be set again in each round, because the adopting save below changes it. The third
        // row, for example, starts from false and leaves the model at true.
        s->editModel().ownFolder = c.sessionFlag;
        ProjectDocument::SaveOptions options;
        options.ownFolder = c.option;
        options.withoutMedia = c.withoutMedia;
        options.adopt = true;
        ASSERT_EQ (s->getDocument().saveProject (target, options), "");
        EXPECT_EQ (readDocument (target).getProperty ("ownFolder").toString(), c.written) << c.sessionFlag << c.option;
        // With adopt the model takes the value that was written, not the one it had before the
        // save.
        EXPECT_EQ (s->getModel().ownFolder, juce::String (c.written) == "1");
    }
}

TEST_F (SavingTest, TemplatesAreWrittenWithoutMediaWhileTheSessionKeepsThem)
{
    auto s = newSession();
    s->editModel().audioItems.push_back (itemOn ("/media/take.wav"));
    s->editModel().video.file = "/media/film.mp4";
    // Turned on so that the "0" expected in the file shows the template overriding it.
    s->editModel().ownFolder = true;

    ProjectDocument::SaveOptions options;
    options.withoutMedia = true;
    auto target = scratch.getFile().getChildFile ("Template.tlv");
    ASSERT_EQ (s->getDocument().saveProject (target, options), "");

    auto document = readDocument (target);
    EXPECT_EQ (document.getChildWithName ("AUDIOITEMS").getNumChildren(), 0);
    auto videoTree = document.getChildWithName ("VIDEO");
    // The VIDEO node stays and only its file is emptied. A node that was dropped would also read
    // as "", so its presence is asserted first.
    ASSERT_TRUE (videoTree.isValid());
    EXPECT_EQ (videoTree.getProperty ("file").toString(), "");
    EXPECT_EQ (document.getProperty ("ownFolder").toString(), "0");
    // The media are left out of the written document only; the model must not be emptied to get
    // there.
    EXPECT_EQ (s->getModel().audioItems.size(), 1u);
    EXPECT_EQ (s->getModel().video.file, "/media/film.mp4");
}

TEST_F (SavingTest, RelocatedMediaAreWrittenEverywhereAndAdoptedOnlyWhenAsked)
{
    auto oldSample = scratch.getFile().getChildFile ("Library").getChildFile ("kick.wav");
    ASSERT_TRUE (oldSample.create().wasOk());
    auto projectFolder = scratch.getFile().getChildFile ("Song");
    auto newSample = projectFolder.getChildFile ("Audio").getChildFile ("kick.wav");
    ASSERT_TRUE (newSample.create().wasOk());
    // The take files are never created, in contrast to the kick files. Rewriting the path of an
    // audio item must therefore work from the list of pairs, without looking for the file.
    auto oldTake = scratch.getFile().getChildFile ("Library").getChildFile ("take.wav");
    auto newTake = projectFolder.getChildFile ("Audio").getChildFile ("take.wav");

    // Each round starts with a fresh session, since an adopting save changes the paths in the
    // model. The second round overwrites the file of the first.
    for (const bool adopt : { false, true })
    {
        auto s = newSession();
        ASSERT_EQ (s->getChannels().addSampleChannel (oldSample, "Kick"), "");
        s->editModel().audioItems.push_back (itemOn (oldTake.getFullPathName()));
        // Has no entry in the relocation list, so its path must come through unchanged.
        s->editModel().audioItems.push_back (itemOn ("/elsewhere/other.wav"));

        ProjectDocument::SaveOptions options;
        options.adopt = adopt;
        // Pairs of old and new location. The document gets the new one in both rounds, the session
        // only when adopting.
        options.relocated = { { oldSample, newSample }, { oldTake, newTake } };
        auto target = projectFolder.getChildFile ("Song.tlv");
        ASSERT_EQ (s->getDocument().saveProject (target, options), "");

        auto document = readDocument (target);
        EXPECT_EQ (document.getChildWithName ("CHANNELS").getChild (0).getProperty ("sample").toString(),
                   newSample.getFullPathName());
        // Relative to the folder of the project file: Song/Audio/kick.wav seen from Song/Song.tlv
        // gives Audio/kick.wav.
        EXPECT_EQ (document.getChildWithName ("CHANNELS").getChild (0).getProperty ("sampleRel").toString(), "Audio/kick.wav");
        auto sources = attributeValues (document.getChildWithName ("EDIT"), "source");
        // The sample path is also stored inside the EDIT tree, at a depth the test does not fix.
        // An empty list would let the loop below pass without comparing anything.
        ASSERT_FALSE (sources.empty());
        for (const auto& v : sources)
            EXPECT_EQ (v, newSample.getFullPathName());
        auto items = document.getChildWithName ("AUDIOITEMS");
        EXPECT_EQ (items.getChild (0).getProperty ("file").toString(), newTake.getFullPathName());
        EXPECT_EQ (items.getChild (0).getProperty ("fileRel").toString(), "Audio/take.wav");
        EXPECT_EQ (items.getChild (1).getProperty ("file").toString(), "/elsewhere/other.wav");
        // A file outside the project folder is stored by its full path alone.
        EXPECT_FALSE (items.getChild (1).hasProperty ("fileRel"));

        const auto expectedSample = adopt ? newSample : oldSample;
        EXPECT_EQ (s->getModel().channels[0].sample, expectedSample.getFullPathName()) << adopt;
        ASSERT_NE (s->getSamplerPlugin (0), nullptr);
        // The model and the sampler plugin each hold the sample path, and the two must change
        // together or not at all.
        EXPECT_EQ (s->getSamplerPlugin (0)->state.getProperty ("source").toString(), expectedSample.getFullPathName());
        EXPECT_EQ (s->getModel().audioItems[0].file, (adopt ? newTake : oldTake).getFullPathName());
        EXPECT_EQ (s->getProjectFile(), adopt ? target : juce::File());
    }
}

TEST_F (SavingTest, AnAutosaveOfANeverSavedProjectLeavesItModified)
{
    auto s = newSession();
    s->setModified (true);
    auto autosave = scratch.getFile().getChildFile ("Autosave.tlv");
    ASSERT_EQ (s->getDocument().writeAutosaveCopy (autosave), "");
    auto document = readDocument (autosave);
    // Presence is asserted separately because a missing property would read as "" too. The empty
    // value marks an autosave of a project that has no file yet.
    ASSERT_TRUE (document.hasProperty ("originalFile"));
    EXPECT_EQ (document.getProperty ("originalFile").toString(), "");
    // The attribute is appended after the document's own, so it has to come last.
    EXPECT_EQ (document.getPropertyName (document.getNumProperties() - 1).toString(), "originalFile");
    EXPECT_TRUE (s->isModified());
    EXPECT_EQ (s->getProjectFile(), juce::File());

    auto saved = scratch.getFile().getChildFile ("Saved.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (saved), "");
    // The save above cleared the flag, so it is set again to show that an autosave leaves it
    // alone.
    s->setModified (true);
    ASSERT_EQ (s->getDocument().writeAutosaveCopy (autosave), "");
    EXPECT_EQ (readDocument (autosave).getProperty ("originalFile").toString(), saved.getFullPathName());
    EXPECT_TRUE (s->isModified());
    EXPECT_EQ (s->getProjectFile(), saved);

    // A failing autosave says which file, and the earlier copy stays.
    const auto earlier = autosave.loadFileAsString();
    ASSERT_TRUE (platform::SafeFileWriter::temporaryFor (autosave).getChildFile ("blocking").create().wasOk());
    EXPECT_EQ (s->getDocument().writeAutosaveCopy (autosave), "Could not write " + autosave.getFullPathName());
    EXPECT_EQ (autosave.loadFileAsString(), earlier);
}

TEST_F (SavingTest, SaveAsIntoAFolderOfItsOwnTakesTheMediaAlong)
{
    auto s = newSession();
    auto outside = scratch.getFile().getChildFile ("Recorded");
    // Two files with the same name but different contents, which cannot both keep that name in one
    // Audio folder.
    auto take = outside.getChildFile ("take.wav"), otherTake = outside.getChildFile ("Other").getChildFile ("take.wav");
    ASSERT_TRUE (outside.createDirectory() && otherTake.getParentDirectory().createDirectory());
    ASSERT_TRUE (take.replaceWithText ("first take") && otherTake.replaceWithText ("the other, longer take"));
    s->editModel().audioChannels.push_back ({ "Rec", 0, s->editModel().inserts[5].track, {} });
    // The first take is used twice on purpose: it must be copied once, with both items pointing at
    // that copy, while the other take becomes "take 2.wav".
    s->editModel().audioItems = { itemOn (take.getFullPathName()), itemOn (take.getFullPathName()), itemOn (otherTake.getFullPathName()) };

    ProjectDocument::SaveOptions options;
    options.adopt = true;
    // Makes the save copy the media into an Audio folder beside the project file.
    options.ownFolder = 1;
    auto target = scratch.getFile().getChildFile ("Song").getChildFile ("Song.tlv");
    ASSERT_EQ (s->getDocument().saveProject (target, options), "");

    const auto audio = target.getParentDirectory().getChildFile ("Audio");
    EXPECT_EQ (audio.getChildFile ("take.wav").loadFileAsString(), "first take");
    EXPECT_EQ (audio.getChildFile ("take 2.wav").loadFileAsString(), "the other, longer take") << "a name taken gets a number";
    EXPECT_TRUE (take.existsAsFile()) << "copied, not moved";
    EXPECT_EQ (s->getModel().audioItems[0].file, audio.getChildFile ("take.wav").getFullPathName());
    EXPECT_EQ (s->getModel().audioItems[1].file, s->getModel().audioItems[0].file);
    EXPECT_TRUE (s->isOwnFolderProject());

    // The folder moves as a whole (and the originals go): the copy still finds its media.
    auto moved = scratch.getFile().getChildFile ("Moved Song");
    // After the move, the full paths written in the file lead nowhere, so the media can be found
    // only relative to the project file.
    ASSERT_TRUE (target.getParentDirectory().moveFileTo (moved));
    // Removing the originals rules out that the reopened session falls back on them.
    ASSERT_TRUE (outside.deleteRecursively());
    auto reopened = open (moved.getChildFile ("Song.tlv"));
    ASSERT_TRUE (reopened->getLoadError().isEmpty()) << reopened->getLoadError();
    ASSERT_EQ (reopened->getModel().audioItems.size(), 3u);
    for (const auto& item : reopened->getModel().audioItems)
        EXPECT_TRUE (juce::File (item.file).isAChildOf (moved) && juce::File (item.file).existsAsFile()) << item.file;
}

TEST_F (SavingTest, AMediaCopyThatFailsWritesNoProjectAndChangesNothing)
{
    auto s = newSession();
    auto take = scratch.getFile().getChildFile ("take.wav");
    ASSERT_TRUE (take.replaceWithText ("take"));
    s->editModel().audioItems = { itemOn (take.getFullPathName()) };
    s->setModified (true);

    auto target = scratch.getFile().getChildFile ("Song").getChildFile ("Song.tlv");
    // Something in the way of the copy.
    const auto obstacle = target.getParentDirectory().getChildFile ("Audio").getChildFile ("take.wav.part");
    // The copy is first written under the name with ".part" added. A folder with content at that
    // place blocks it; creating the folder also makes Song and Audio, so a missing folder is not
    // the cause of the failure.
    ASSERT_TRUE (obstacle.createDirectory() && obstacle.getChildFile ("busy").replaceWithText ("x"));

    ProjectDocument::SaveOptions options;
    options.adopt = true;
    options.ownFolder = 1;
    const auto error = s->getDocument().saveProject (target, options);
    // Only the start is compared, which leaves room for a reason after the path.
    EXPECT_TRUE (error.startsWith ("Could not copy " + take.getFullPathName())) << error;
    // Media are copied before the project is written, so a failed copy must leave no project file
    // that refers to missing media.
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (s->getProjectFile(), juce::File());
    EXPECT_EQ (s->getModel().audioItems[0].file, take.getFullPathName());
    EXPECT_TRUE (s->isModified());
    EXPECT_FALSE (target.getParentDirectory().getChildFile ("Audio").getChildFile ("take.wav").exists());
}

TEST_F (SavingTest, MediaCopiesNeverOverwriteAnotherFileOfTheSameName)
{
    auto s = newSession();
    auto take = scratch.getFile().getChildFile ("take.wav"), same = scratch.getFile().getChildFile ("same.wav");
    ASSERT_TRUE (take.replaceWithText ("mine") && same.replaceWithText ("identical"));
    s->editModel().audioChannels.push_back ({ "Rec", 0, s->editModel().inserts[5].track, {} });
    s->editModel().audioItems = { itemOn (take.getFullPathName()), itemOn (same.getFullPathName()) };

    auto target = scratch.getFile().getChildFile ("Song").getChildFile ("Song.tlv");
    const auto audio = target.getParentDirectory().getChildFile ("Audio");
    // The Audio folder is filled before the save: take.wav holds other contents than the session's
    // take, same.wav holds identical ones.
    ASSERT_TRUE (audio.createDirectory());
    ASSERT_TRUE (audio.getChildFile ("take.wav").replaceWithText ("some else"));   // same size, other bytes
    ASSERT_TRUE (audio.getChildFile ("same.wav").replaceWithText ("identical"));

    ProjectDocument::SaveOptions options;
    options.adopt = true;
    options.ownFolder = 1;
    ASSERT_EQ (s->getDocument().saveProject (target, options), "");
    // The file already there stays as it was, and the session's take goes to the next free name.
    EXPECT_EQ (audio.getChildFile ("take.wav").loadFileAsString(), "some else");
    EXPECT_EQ (s->getModel().audioItems[0].file, audio.getChildFile ("take 2.wav").getFullPathName());
    EXPECT_EQ (audio.getChildFile ("take 2.wav").loadFileAsString(), "mine");
    EXPECT_EQ (s->getModel().audioItems[1].file, audio.getChildFile ("same.wav").getFullPathName()) << "an identical copy is used again";
    EXPECT_FALSE (audio.getChildFile ("same 2.wav").exists());
}
