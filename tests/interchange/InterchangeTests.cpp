#include "interchange/Interchange.h"

#include <gtest/gtest.h>

namespace
{
    juce::File data (const char* path)
    {
        return juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile (path);
    }

    // A copy under another name, in a folder of its own: a fixed folder in
    // /tmp would be emptied by another run of this test while this one reads.
    struct Copy
    {
        juce::File file;
        Copy (const char* from, const char* name)
            : file (juce::File::createTempFile ("tolva-interchange-read").getChildFile (name))
        {
            file.getParentDirectory().createDirectory();
            data (from).copyFileTo (file);
        }
        ~Copy() { file.getParentDirectory().deleteRecursively(); }
    };
}

TEST (InterchangeReadTest, PicksTheReaderByExtension)
{
    {
        // Any other extension is an EDL, titled by its file name when it has no title line.
        Copy c ("edl/picture_only.edl", "Reel 2.txt");
        const auto t = Interchange::read (c.file, 25.0, false);
        EXPECT_EQ (t.format, "CMX 3600 EDL");
        EXPECT_EQ (t.title, "Reel 2");
        EXPECT_EQ (t.file, c.file);
    }
    {
        Copy c ("omf/main_le.omfi", "MIX.OMFI");
        EXPECT_EQ (Interchange::read (c.file, 25.0, false).format, "OMF");
    }
    {
        // The rate of an AAF comes from the file, never the caller.
        Copy c ("aaf/main.aaf", "MIX.AAF");
        const auto t = Interchange::read (c.file, 30.0, true);
        EXPECT_EQ (t.format, "AAF");
        EXPECT_EQ (t.fps, 25.0);
        EXPECT_FALSE (t.dropFrame);
    }
    EXPECT_EQ (Interchange::read (data ("edl/sc1.edl"), 25.0, false).title, "SC1 test");
    EXPECT_EQ (Interchange::read (data ("edl/missing.edl"), 25.0, false).error, "No audio or picture events in this EDL.");
}
