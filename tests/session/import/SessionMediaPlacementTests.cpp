/*
 * Walks one session through the conditions that decide whether an imported file stays where it is
 * or goes into the project's folder. Each step builds on the one before: no project file, then a
 * project file, then the own-folder mark, then changed copy settings. Moving a step changes what
 * the later ones expect.
 */
#include "session/import/MediaPlacement.h"

#include "tests/session/SessionTestEngine.h"

class SessionMediaPlacement : public SessionTest {};

TEST_F (SessionMediaPlacement, FollowsTheOwnFolderAndTheCopySettings)
{
    auto s = newSession();
    const auto video = scratch.getFile().getChildFile ("clip.mov");
    const auto audio = scratch.getFile().getChildFile ("loop.wav");
    ASSERT_TRUE (video.replaceWithText ("v"));
    ASSERT_TRUE (audio.replaceWithText ("a"));

    EXPECT_EQ (placeForImport (*s, audio, MediaPlacement::audio, nullptr), audio);     // no project file yet

    const auto folder = scratch.getFile().getChildFile ("Song");
    s->setProjectFile (folder.getChildFile ("Song.tolva"));
    EXPECT_EQ (placeForImport (*s, audio, MediaPlacement::audio, nullptr), audio);     // not an own-folder project

    s->editModel().ownFolder = true;
    EXPECT_EQ (placeForImport (*s, audio, MediaPlacement::audio, nullptr), folder.getChildFile ("Audio/loop.wav"));
    EXPECT_EQ (placeForImport (*s, video, MediaPlacement::video, nullptr), video);     // video stays by default

    // The two switches are turned round from what the checks above saw. Copying audio is tested
    // with the sample purpose this time, which shows that samples follow the audio setting.
    settings["import.copyVideo"] = true;
    settings["import.copyAudio"] = false;
    EXPECT_EQ (placeForImport (*s, video, MediaPlacement::video, nullptr), folder.getChildFile ("Video/clip.mov"));
    EXPECT_EQ (placeForImport (*s, audio, MediaPlacement::sample, nullptr), audio);
}
