// Gathering a project's media into a folder of its own: the plan (where each
// file goes, what is reused, counted or left), and the copy that is renamed
// into place only when whole.

#include "tests/session/SessionTestEngine.h"

#include "session/media/MediaCopy.h"

namespace
{
// Fixture whose helpers make real files below the scratch folder and write references straight
// into the session's model. The two add helpers store only a path, so a missing file is made by
// passing one that was never written.
class MediaCopyTest : public SessionTest
{
protected:
    // Makes the parent folders first, since `relative` may name several levels. The content
    // depends only on the byte's position, so two files of equal size are identical: the 2000-byte
    // Kick.wav put into the project folder is a true copy of the outer one.
    juce::File media (const juce::String& relative, int bytes)
    {
        auto f = scratch.getFile().getChildFile (relative);
        f.getParentDirectory().createDirectory();
        juce::MemoryBlock block ((size_t) bytes);
        for (int i = 0; i < bytes; ++i)
            static_cast<char*> (block.getData())[i] = (char) (i * 7);
        f.replaceWithData (block.getData(), block.getSize());
        return f;
    }

    static void addAudioItem (Session& s, const juce::File& f)
    {
        SessionRecords::AudioItem item;
        item.file = f.getFullPathName();
        s.editModel().audioItems.push_back (item);
    }

    static void addSampleChannel (Session& s, const juce::File& f)
    {
        SessionRecords::Channel c;
        c.instrument = false;
        c.sample = f.getFullPathName();
        s.editModel().channels.push_back (c);
    }
};
}

TEST_F (MediaCopyTest, ThePlanSortsTheMediaIntoSubfoldersAndNumbersWhatWouldClash)
{
    auto s = newSession();
    // Drops whatever channels a new session brings, so that the sample count comes only from the
    // two added below.
    s->editModel().channels.clear();
    const auto project = scratch.getFile().getChildFile ("Projects").getChildFile ("Show v5");
    const auto take = media ("a/Take.wav", 3000);
    const auto otherTake = media ("b/Take.wav", 5000);
    const auto kick = media ("Kick.wav", 2000);
    const auto inside = media ("Projects/Show v5/Audio/Old.wav", 100);
    addAudioItem (*s, take);
    addAudioItem (*s, take);            // used twice, copied once
    addAudioItem (*s, otherTake);       // same name, another file
    addAudioItem (*s, inside);
    addAudioItem (*s, scratch.getFile().getChildFile ("gone.wav"));
    addSampleChannel (*s, kick);
    addSampleChannel (*s, take);        // also an item's file: no sample
    const auto video = media ("film.mov", 9000);
    s->editModel().video.file = video.getFullPathName();

    // A file of the same name and size is already there: used as it is.
    media ("Projects/Show v5/Samples/Kick.wav", 2000);

    // Eight references name six different files: both takes, the one inside, the gone one, the
    // kick and the film.
    const auto plan = MediaCopy::planFor (*s, project);
    EXPECT_EQ (plan.fileCount, 5);
    EXPECT_EQ (plan.sampleCount, 1);
    EXPECT_EQ (plan.insideCount, 1);
    EXPECT_EQ (plan.missingCount, 1);
    EXPECT_TRUE (plan.hasVideo);
    ASSERT_EQ (plan.copies.size(), 3u);
    EXPECT_EQ (plan.copies[0].first, take);
    EXPECT_EQ (plan.copies[0].second, project.getChildFile ("Audio/Take.wav"));
    EXPECT_EQ (plan.copies[1].first, otherTake);
    EXPECT_EQ (plan.copies[1].second, project.getChildFile ("Audio/Take 2.wav"));
    EXPECT_EQ (plan.copies[2].second, project.getChildFile ("Video/film.mov"));
    // The kick's 2000 bytes are left out because the copy already in Samples is used. It still
    // needs relinking, which makes four relink entries for three copies.
    EXPECT_EQ (plan.bytesToCopy, 3000 + 5000 + 9000);
    EXPECT_EQ (plan.relink.size(), 4u);
    EXPECT_EQ (plan.relink.at (kick), project.getChildFile ("Samples/Kick.wav"));
    EXPECT_EQ (plan.relink.count (inside), 0u) << "a file inside stays where it is";

    // Once copied, planning again copies nothing.
    for (const auto& [from, to] : plan.copies)
        ASSERT_TRUE (MediaCopy::copyFileThroughPart (from, to, {}).isEmpty());
    // The session was not relinked in between and still names the old paths, so the plan has to
    // recognise the copies in the project folder, the renamed "Take 2.wav" among them.
    const auto again = MediaCopy::planFor (*s, project);
    EXPECT_TRUE (again.copies.empty());
    EXPECT_EQ (again.relink.size(), 4u);
}

TEST_F (MediaCopyTest, ACopyIsRenamedIntoPlaceOnlyWhenWhole)
{
    // Three blocks of 1 MiB and 17 bytes over, so that the last block is a short one.
    const auto source = media ("big.bin", 3 * 1024 * 1024 + 17);
    const auto dest = scratch.getFile().getChildFile ("Copies/sub/big.bin");
    std::vector<juce::int64> blocks;
    // The callback gets the size of each block and returns true to go on; an empty result means
    // success. Copies/sub does not exist yet, so the copy has to make the folders too.
    EXPECT_TRUE (MediaCopy::copyFileThroughPart (source, dest, [&] (juce::int64 n) { blocks.push_back (n); return true; }).isEmpty());
    EXPECT_TRUE (dest.hasIdenticalContentTo (source));
    EXPECT_EQ (blocks, (std::vector<juce::int64> { 1048576, 1048576, 1048576, 17 }));
    EXPECT_FALSE (dest.getSiblingFile ("big.bin.part").exists());

    // Stopped after the first block: nothing under either name, an old file kept.
    const auto old = scratch.getFile().getChildFile ("Copies/old.bin");
    old.replaceWithText ("old");
    int calls = 0;
    // The first call raises `calls` to 1, and 1 < 1 is false, so the copy is told to stop there.
    EXPECT_EQ (MediaCopy::copyFileThroughPart (source, old, [&] (juce::int64) { return ++calls < 1; }), "Cancelled");
    EXPECT_EQ (old.loadFileAsString(), "old");
    EXPECT_FALSE (old.getSiblingFile ("old.bin.part").exists());

    // A folder that cannot be made (a file stands in its way): refused with the reason.
    const auto blocker = scratch.getFile().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    // The message names the folder that could not be made, not the file that was to go into it.
    EXPECT_EQ (MediaCopy::copyFileThroughPart (source, blocker.getChildFile ("big.bin"), {}),
               "Could not copy " + source.getFullPathName() + " to " + blocker.getFullPathName());
    // `dest` is still the whole copy from the first step, which lets the next check show that a
    // missing source does not touch it.
    EXPECT_EQ (MediaCopy::copyFileThroughPart (scratch.getFile().getChildFile ("none"), dest, {}).startsWith ("Could not copy"), true);
    EXPECT_TRUE (dest.hasIdenticalContentTo (source)) << "a failed copy leaves the file that was there";
}

TEST_F (MediaCopyTest, SizesReadAsKilobytesMegabytesAndGigabytes)
{
    struct Case { juce::int64 bytes; const char* text; };
    // Kilobytes round down but never below 1: 1023 bytes give "1 KB" and 1048575, one byte short
    // of a megabyte, gives "1023 KB". Megabytes round to the nearest: 350 MB and 600000 bytes are
    // about 350.57, so "351 MB". Gigabytes keep one decimal.
    const Case cases[] = {
        { 0, "1 KB" }, { 1023, "1 KB" }, { 4096, "4 KB" }, { 1048575, "1023 KB" },
        { 1048576, "1 MB" }, { 350 * 1048576LL + 600000, "351 MB" }, { 1073741824LL, "1.0 GB" },
        { 1288490189LL, "1.2 GB" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (MediaCopy::sizeText (k.bytes), juce::String (k.text)) << k.bytes;
}
