#include "session/import/MediaImport.h"

#include "tests/session/SessionTestEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

class MediaImportTest : public SessionTest
{
protected:
    /** A second of a quiet sine, 16-bit, in `folder`. */
    juce::File writeWav (const juce::File& folder, const juce::String& name, double seconds = 0.25, float hz = 440.0f)
    {
        folder.createDirectory();
        auto f = folder.getChildFile (name);
        f.deleteFile();
        juce::AudioBuffer<float> b (1, (int) (seconds * 44100.0));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.25f * std::sin (juce::MathConstants<float>::twoPi * hz * (float) i / 44100.0f));
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return f;
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    /** A project saved into a folder of its own, so that audio is copied. */
    std::unique_ptr<Session> ownFolderSession (const juce::String& name = "Song")
    {
        auto s = newSession();
        const auto folder = scratch.getFile().getChildFile (name);
        folder.createDirectory();
        s->setProjectFile (folder.getChildFile (name + ".tolva"));
        s->editModel().ownFolder = true;
        return s;
    }

    juce::File audioFolder (const juce::String& name = "Song") { return scratch.getFile().getChildFile (name).getChildFile ("Audio"); }

    /** Brings the files and waits (generously) for the one call of the result. */
    MediaImport::Brought bringAndWait (Session& s, const juce::Array<juce::File>& files, MediaImport::Kind kind,
                                       juce::int64 threshold = MediaImport::backgroundBytes,
                                       const std::function<void (const MediaImport::Brought&)>& alsoInside = {})
    {
        int calls = 0;
        MediaImport::Brought got;
        MediaImport::bring (s, files, kind, [&] (const MediaImport::Brought& b)
        {
            ++calls;
            got = b;
            if (alsoInside)
                alsoInside (b);
        }, threshold);
        for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (calls, 1);
        return got;
    }
};

TEST_F (MediaImportTest, AnUnsavedProjectUsesEveryFileWhereItLies)
{
    auto s = newSession();
    const auto a = writeWav (scratch.getFile().getChildFile ("one"), "kick.wav");
    const auto b = writeWav (scratch.getFile().getChildFile ("two"), "kick.wav");

    const auto got = bringAndWait (*s, { a, b }, MediaPlacement::audio);
    EXPECT_EQ (got.files, juce::Array<juce::File> ({ a, b }));
    EXPECT_TRUE (got.problems.isEmpty());
}

TEST_F (MediaImportTest, CopiesIntoTheProjectFolderUnderUniqueNamesByKindAndSetting)
{
    struct Case
    {
        MediaImport::Kind kind;
        const char* copyAudio;      // "" leaves the default
        const char* subFolder;      // "" when the files stay where they lie
    };
    const Case cases[] = {
        { MediaPlacement::audio, "", "Audio" },
        { MediaPlacement::sample, "", "Samples" },
        { MediaPlacement::audio, "off", "" },
        { MediaPlacement::sample, "off", "" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        settings.clear();
        if (juce::String (c.copyAudio) == "off")
            settings["import.copyAudio"] = false;
        const auto name = "Song" + juce::String (n++);
        auto s = ownFolderSession (name);
        const auto a = writeWav (scratch.getFile().getChildFile ("one"), "kick.wav", 0.25, 440.0f);
        const auto b = writeWav (scratch.getFile().getChildFile ("two"), "kick.wav", 0.5, 880.0f);

        const auto got = bringAndWait (*s, { a, b }, c.kind);
        ASSERT_EQ (got.files.size(), 2);
        if (juce::String (c.subFolder).isEmpty())
        {
            EXPECT_EQ (got.files, juce::Array<juce::File> ({ a, b }));
            continue;
        }
        const auto folder = scratch.getFile().getChildFile (name).getChildFile (c.subFolder);
        EXPECT_EQ (got.files[0], folder.getChildFile ("kick.wav"));
        EXPECT_EQ (got.files[1], folder.getChildFile ("kick 2.wav"));
        EXPECT_TRUE (got.files[0].hasIdenticalContentTo (a));
        EXPECT_TRUE (got.files[1].hasIdenticalContentTo (b));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);     // no part files left
    }
}

TEST_F (MediaImportTest, AFileAlreadyInTheFolderOrCopiedBeforeIsUsedAgain)
{
    auto s = ownFolderSession();
    const auto inside = writeWav (scratch.getFile().getChildFile ("Song/Loops"), "loop.wav");
    const auto outside = writeWav (scratch.getFile().getChildFile ("elsewhere"), "hat.wav");

    auto first = bringAndWait (*s, { inside, outside }, MediaPlacement::audio);
    EXPECT_EQ (first.files[0], inside);
    EXPECT_EQ (first.files[1], audioFolder().getChildFile ("hat.wav"));

    auto again = bringAndWait (*s, { outside }, MediaPlacement::audio);
    EXPECT_EQ (again.files[0], audioFolder().getChildFile ("hat.wav"));
    EXPECT_EQ (audioFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (MediaImportTest, UnreadableAndNonAudioFilesAreRefusedWithAMessageAndNothingCopied)
{
    auto s = ownFolderSession();
    const auto folder = scratch.getFile().getChildFile ("in");
    folder.createDirectory();
    const auto good = writeWav (folder, "good.wav");
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create().wasOk());
    const auto damaged = folder.getChildFile ("damaged.wav");
    ASSERT_TRUE (damaged.replaceWithText ("RIFF....WAVEjunk that is no chunk"));
    const auto gone = folder.getChildFile ("gone.wav");

    for (auto kind : { MediaPlacement::audio, MediaPlacement::sample })
    {
        SCOPED_TRACE ((int) kind);
        const auto messages = s->getChangeMessageCount();
        const auto steps = s->getUndo().getUndoEntries().size();
        const auto got = bringAndWait (*s, { text, empty, damaged, gone }, kind);
        EXPECT_EQ (got.files, juce::Array<juce::File> ({ juce::File(), juce::File(), juce::File(), juce::File() }));
        ASSERT_EQ (got.problems.size(), 4);
        EXPECT_TRUE (got.problems[0].contains ("notes.txt"));
        EXPECT_TRUE (got.problems[3].contains ("gone.wav"));
        EXPECT_FALSE (scratch.getFile().getChildFile ("Song/Audio").exists());
        EXPECT_FALSE (scratch.getFile().getChildFile ("Song/Samples").exists());
        // Nothing usable: no edit, no step, no message.
        EXPECT_EQ (s->getChangeMessageCount(), messages);
        EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps);
    }

    // A good file among bad ones still comes in, in its place in the order.
    const auto mixed = bringAndWait (*s, { text, good }, MediaPlacement::audio);
    EXPECT_EQ (mixed.files, juce::Array<juce::File> ({ juce::File(), audioFolder().getChildFile ("good.wav") }));
    EXPECT_EQ (mixed.problems.size(), 1);
}

TEST_F (MediaImportTest, WhatTheCallerAddsIsOneEditWithOneStepAndOneMessage)
{
    auto s = newSession();
    const auto a = writeWav (scratch.getFile().getChildFile ("in"), "a.wav");
    const auto b = writeWav (scratch.getFile().getChildFile ("in"), "b.wav");
    const auto messages = s->getChangeMessageCount();
    const auto steps = s->getUndo().getUndoEntries().size();

    bool editing = false;
    bringAndWait (*s, { a, b }, MediaPlacement::audio, MediaImport::backgroundBytes, [&] (const MediaImport::Brought& got)
    {
        editing = s->isEditing();
        for (const auto& f : got.usable())
            s->getMarkers().addMarker (1.0 + got.files.indexOf (f), f.getFileNameWithoutExtension());
    });
    EXPECT_TRUE (editing);
    EXPECT_EQ (s->getModel().markers.size(), 2u);
    EXPECT_EQ (s->getChangeMessageCount(), messages + 1);
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + 1);
}

TEST_F (MediaImportTest, LargeBatchesCopyInTheBackgroundAndAnswerLater)
{
    auto s = ownFolderSession();
    const auto a = writeWav (scratch.getFile().getChildFile ("in"), "a.wav");
    const auto b = writeWav (scratch.getFile().getChildFile ("in"), "b.wav");

    int calls = 0;
    MediaImport::Brought got;
    const auto progress = MediaImport::bring (*s, { a, b }, MediaPlacement::audio,
                                              [&] (const MediaImport::Brought& r) { ++calls; got = r; }, 1);
    ASSERT_NE (progress, nullptr);
    EXPECT_EQ (calls, 0);     // not before the message loop runs
    for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (calls, 1);
    EXPECT_EQ (got.files, juce::Array<juce::File> ({ audioFolder().getChildFile ("a.wav"), audioFolder().getChildFile ("b.wav") }));
    EXPECT_TRUE (got.files[1].hasIdenticalContentTo (b));
    EXPECT_DOUBLE_EQ (progress->fraction.load(), 1.0);
}

TEST_F (MediaImportTest, ACancelledBackgroundCopyFallsBackToTheInputs)
{
    auto s = ownFolderSession();
    juce::Array<juce::File> inputs;
    for (int i = 0; i < 3; ++i)
        inputs.add (writeWav (scratch.getFile().getChildFile ("in"), "t" + juce::String (i) + ".wav", 2.0));

    int calls = 0;
    MediaImport::Brought got;
    auto progress = MediaImport::bring (*s, inputs, MediaPlacement::audio,
                                        [&] (const MediaImport::Brought& r) { ++calls; got = r; }, 1);
    ASSERT_NE (progress, nullptr);
    progress->cancel();
    for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (calls, 1);
    ASSERT_EQ (got.files.size(), 3);
    // Each input is either copied whole or used where it lies; no half copy is used or left.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        if (got.files[i] == inputs[i])
            EXPECT_FALSE (audioFolder().getChildFile (inputs[i].getFileName()).exists());
        else
            EXPECT_TRUE (got.files[i].hasIdenticalContentTo (inputs[i]));
    }
    for (const auto& f : audioFolder().findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().endsWith (".part")) << f.getFullPathName();
}

TEST_F (MediaImportTest, CopyingThroughAPartFile)
{
    const auto source = writeWav (scratch.getFile(), "src.wav", 3.0);
    const auto destination = scratch.getFile().getChildFile ("deep/er/dst.wav");

    juce::int64 reported = 0;
    EXPECT_EQ (MediaImport::copyFileThroughPart (source, destination, [&] (juce::int64 n) { reported += n; return true; }), "");
    EXPECT_TRUE (destination.hasIdenticalContentTo (source));
    EXPECT_EQ (reported, source.getSize());

    const auto stopped = scratch.getFile().getChildFile ("stopped.wav");
    EXPECT_EQ (MediaImport::copyFileThroughPart (source, stopped, [] (juce::int64) { return false; }), "Cancelled");
    EXPECT_FALSE (stopped.exists());
    EXPECT_FALSE (stopped.getSiblingFile ("stopped.wav.part").exists());

    const auto missing = scratch.getFile().getChildFile ("nothing.wav");
    EXPECT_TRUE (MediaImport::copyFileThroughPart (missing, stopped, {}).startsWith ("Could not copy " + missing.getFullPathName()));
    EXPECT_FALSE (stopped.exists());
}
