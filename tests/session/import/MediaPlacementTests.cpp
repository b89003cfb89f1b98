/*
 * Checks the path that MediaPlacement::place chooses for a file brought into a project, without
 * copying anything. The answer depends on the project folder, the kind of media, the copy switch,
 * the files already on disk and the set of names handed out in the same batch. The tests therefore
 * lay out files of chosen sizes first and then compare paths.
 */
#include "session/import/MediaPlacement.h"

#include <gtest/gtest.h>

namespace
{
    struct Scratch
    {
        // The order of these members matters: root takes its path from tmp, and the other two take
        // theirs from root.
        juce::TemporaryFile tmp;
        juce::File root = tmp.getFile();
        juce::File project = root.getChildFile ("Song");
        juce::File outside = root.getChildFile ("Elsewhere");

        Scratch()
        {
            project.createDirectory();
            outside.createDirectory();
        }
        // The body runs before the members are destroyed, so the tree is already gone when
        // TemporaryFile removes its own path.
        ~Scratch() { root.deleteRecursively(); }

        static juce::File write (const juce::File& f, int bytes)
        {
            f.getParentDirectory().createDirectory();
            // The bytes are all zero, as the tests tell files apart by size.
            juce::MemoryBlock m ((size_t) bytes, true);
            EXPECT_TRUE (f.replaceWithData (m.getData(), m.getSize()));
            return f;
        }
    };
}

TEST (MediaPlacement, BatchNamesCountUpAndSameSizedCopiesAreReused)
{
    Scratch s;
    const auto kick = Scratch::write (s.outside.getChildFile ("kick.wav"), 100);
    Scratch::write (s.project.getChildFile ("Audio/kick.wav"), 50);       // a different kick.wav

    std::set<juce::File> batch;
    const auto first = MediaPlacement::place (s.project, kick, MediaPlacement::audio, true, &batch);
    // The first answer exists only in the batch, not on disk. Without the set both calls would
    // return "kick 2.wav" and one copy would overwrite the other.
    const auto second = MediaPlacement::place (s.project, kick, MediaPlacement::audio, true, &batch);
    EXPECT_EQ (first, s.project.getChildFile ("Audio/kick 2.wav"));
    EXPECT_EQ (second, s.project.getChildFile ("Audio/kick 3.wav"));
    EXPECT_EQ (batch.size(), 2u);

    // "kick 2.wav" exists now with the source's size: still a new number,
    // as only the plain name is looked at for reuse.
    Scratch::write (first, 100);
    std::set<juce::File> next;
    EXPECT_EQ (MediaPlacement::place (s.project, kick, MediaPlacement::audio, true, &next), s.project.getChildFile ("Audio/kick 3.wav"));

    // A kick.wav of the same size is the earlier copy: reused, unless this batch already took it.
    Scratch::write (s.project.getChildFile ("Audio/kick.wav"), 100);
    EXPECT_EQ (MediaPlacement::place (s.project, kick, MediaPlacement::audio, true, nullptr), s.project.getChildFile ("Audio/kick.wav"));
    std::set<juce::File> taken { s.project.getChildFile ("Audio/kick.wav") };
    // The plain name is in the batch and "kick 2.wav" is on disk, so 3 is the first free number.
    // It was also the answer above, which shows that place creates no file.
    EXPECT_EQ (MediaPlacement::place (s.project, kick, MediaPlacement::audio, true, &taken), s.project.getChildFile ("Audio/kick 3.wav"));
}

TEST (MediaPlacement, WhenFilesStayWhereTheyAre)
{
    Scratch s;
    const auto clip = Scratch::write (s.outside.getChildFile ("take.mov"), 10);
    const auto inside = Scratch::write (s.project.getChildFile ("Recordings/deep/take.wav"), 10);
    const auto missing = s.outside.getChildFile ("gone.wav");

    struct Case { const char* what; juce::File folder, file; int kind; bool copy; juce::File expected; };
    const Case cases[] {
        { "no own folder",          {}, clip, MediaPlacement::audio, true, clip },
        { "copying is off",         s.project, clip, MediaPlacement::video, false, clip },
        { "already in the project", s.project, inside, MediaPlacement::audio, true, inside },
        { "missing file",           s.project, missing, MediaPlacement::audio, true, missing },
        { "video copied",           s.project, clip, MediaPlacement::video, true, s.project.getChildFile ("Video/take.mov") },
        { "sample copied",          s.project, clip, MediaPlacement::sample, true, s.project.getChildFile ("Samples/take.mov") },
    };
    // In the first four cases the input path comes back unchanged, even for a file that doesn't
    // exist. In the last two the kind picks the subfolder, whatever the extension says.
    for (auto& c : cases)
        EXPECT_EQ (MediaPlacement::place (c.folder, c.file, c.kind, c.copy, nullptr), c.expected) << c.what;

    // A folder in the way counts as taken.
    s.project.getChildFile ("Audio/take.mov").createDirectory();
    EXPECT_EQ (MediaPlacement::place (s.project, clip, MediaPlacement::audio, true, nullptr), s.project.getChildFile ("Audio/take 2.mov"));
}
