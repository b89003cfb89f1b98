/*
 * Writes small audio files into a scratch folder, passes them to MediaImport::bring and checks
 * which file stands for each input, in input order, with the problems listed apart. The result
 * comes in a callback, so the tests run the JUCE message loop until that callback has been
 * counted. A threshold of 1 byte sends the work to a background thread and yields a Progress
 * object that can be watched and cancelled. The second fixture builds on the first, switches rate
 * conversion on and swaps the shared device-rate hook, which it must put back. Copying and
 * converting are also called directly, where an empty text means success.
 */
#include "session/import/MediaImport.h"

#include "tests/session/SessionTestEngine.h"
#include "tests/support/Measure.h"
#include "session/ops/SessionMarkers.h"

#include <juce_audio_formats/juce_audio_formats.h>

class MediaImportTest : public SessionTest
{
protected:
    /** A second of a quiet sine, 16-bit, in `folder`. */
    juce::File writeWav (const juce::File& folder, const juce::String& name, double seconds = 0.25, float hz = 440.0f)
    {
        folder.createDirectory();
        auto f = folder.getChildFile (name);
        // A JUCE output stream opens an existing file at its end, so without this delete a second
        // write to the same path would add a new WAV behind the old one.
        f.deleteFile();
        // The default 0.25 s gives 0.25 * 44100 = 11025 samples; the cast drops a fraction of a
        // sample.
        juce::AudioBuffer<float> b (1, (int) (seconds * 44100.0));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.25f * std::sin (juce::MathConstants<float>::twoPi * hz * (float) i / 44100.0f));
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        // The writer takes over the stream only when it can be created. Until then the unique_ptr
        // keeps it, so an early return with a null writer still closes the file.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w == nullptr)
            return f;
        // From here the writer deletes the stream; without the release it would be deleted twice.
        stream.release();
        // The WAV header gets its final sizes when the writer is destroyed, which happens on
        // return, so the caller receives a finished file.
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    /** A project saved into a folder of its own, so that audio is copied. */
    std::unique_ptr<Session> ownFolderSession (const juce::String& name = "Song")
    {
        auto s = newSession();
        const auto folder = scratch.getFile().getChildFile (name);
        folder.createDirectory();
        // Copies are looked for beside the project file, so its parent decides where they land:
        // scratch/Song/Audio for the default name.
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
        // The lambda writes to locals by reference, which is why the wait below comes before the
        // return.
        MediaImport::bring (s, files, kind, [&] (const MediaImport::Brought& b)
        {
            ++calls;
            got = b;
            // Runs inside the callback of bring, while the session is still in its edit, so
            // changes made here belong to the same undo step as the import.
            if (alsoInside)
                alsoInside (b);
        }, threshold);
        // Each turn dispatches messages for 10 ms, so the limit is 6000 turns or about a minute.
        // If the callback has already run inside bring, the loop is skipped.
        for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // A count of 0 means that the wait ran out, 2 or more that the result was delivered
        // repeatedly.
        EXPECT_EQ (calls, 1);
        return got;
    }
};

TEST_F (MediaImportTest, AnUnsavedProjectUsesEveryFileWhereItLies)
{
    auto s = newSession();
    // Both files are called kick.wav on purpose: with nothing copied the names can't collide, and
    // both paths must come back unchanged.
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
    // The two kinds run first with the setting untouched, which shows that copying is on by
    // default, and then with it off.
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
        // The settings outlive a round of the loop, so an "off" from one case would otherwise
        // reach the next.
        settings.clear();
        if (juce::String (c.copyAudio) == "off")
            settings["import.copyAudio"] = false;
        // Each case gets its own project folder, Song0 to Song3, so the numbering of copies starts
        // afresh. The trace above is taken before the increment and shows the index of the case.
        const auto name = "Song" + juce::String (n++);
        auto s = ownFolderSession (name);
        // The two files differ in length and pitch (11025 samples at 440 Hz, 22050 at 880 Hz), so
        // the content checks would notice swapped copies or one file copied twice.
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
        // The first copy of this call already holds "kick.wav", so the second input of that name
        // gets the number 2.
        EXPECT_EQ (got.files[1], folder.getChildFile ("kick 2.wav"));
        EXPECT_TRUE (got.files[0].hasIdenticalContentTo (a));
        EXPECT_TRUE (got.files[1].hasIdenticalContentTo (b));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);     // no part files left
    }
}

TEST_F (MediaImportTest, AFileAlreadyInTheFolderOrCopiedBeforeIsUsedAgain)
{
    auto s = ownFolderSession();
    // This file lies in the project folder but not in Audio; being anywhere below the project is
    // enough for it to stay put.
    const auto inside = writeWav (scratch.getFile().getChildFile ("Song/Loops"), "loop.wav");
    const auto outside = writeWav (scratch.getFile().getChildFile ("elsewhere"), "hat.wav");

    auto first = bringAndWait (*s, { inside, outside }, MediaPlacement::audio);
    EXPECT_EQ (first.files[0], inside);
    EXPECT_EQ (first.files[1], audioFolder().getChildFile ("hat.wav"));

    // The second call has to recognise the copy made by the first; otherwise "hat 2.wav" would
    // appear and the count below would be 2.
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
    // The bad inputs fail in different ways: a text file, a WAV of zero bytes, a RIFF start
    // without a usable chunk, and a path at which nothing is ever written.
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create().wasOk());
    const auto damaged = folder.getChildFile ("damaged.wav");
    ASSERT_TRUE (damaged.replaceWithText ("RIFF....WAVEjunk that is no chunk"));
    const auto gone = folder.getChildFile ("gone.wav");

    for (auto kind : { MediaPlacement::audio, MediaPlacement::sample })
    {
        SCOPED_TRACE ((int) kind);
        // Both counts are taken anew for each kind, since the same session serves both rounds.
        const auto messages = s->getChangeMessageCount();
        const auto steps = s->getUndo().getUndoEntries().size();
        const auto got = bringAndWait (*s, { text, empty, damaged, gone }, kind);
        // A refused input keeps its slot as an empty File, so index i of the result still belongs
        // to index i of the input.
        EXPECT_EQ (got.files, juce::Array<juce::File> ({ juce::File(), juce::File(), juce::File(), juce::File() }));
        ASSERT_EQ (got.problems.size(), 4);
        // The problems follow the input order, so the first names the text file and the last the
        // missing one.
        EXPECT_TRUE (got.problems[0].contains ("notes.txt"));
        EXPECT_TRUE (got.problems[3].contains ("gone.wav"));
        // The target folder must not appear either: it may be created only once there is something
        // to put in it.
        EXPECT_FALSE (scratch.getFile().getChildFile ("Song/Audio").exists());
        EXPECT_FALSE (scratch.getFile().getChildFile ("Song/Samples").exists());
        // Nothing usable: no edit, no step, no message.
        EXPECT_EQ (s->getChangeMessageCount(), messages);
        EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps);
    }

    // A good file among bad ones still comes in, in its place in the order.
    const auto mixed = bringAndWait (*s, { text, good }, MediaPlacement::audio);
    // The refused text takes slot 0 and the good file stays in slot 1 instead of moving up.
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
    // The threshold is passed with its default value only because the callback argument comes
    // after it.
    bringAndWait (*s, { a, b }, MediaPlacement::audio, MediaImport::backgroundBytes, [&] (const MediaImport::Brought& got)
    {
        editing = s->isEditing();
        // The marker position comes from the index in the full list: a.wav gives 1.0 + 0 = 1.0 and
        // b.wav gives 1.0 + 1 = 2.0.
        for (const auto& f : got.usable())
            s->getMarkers().addMarker (1.0 + got.files.indexOf (f), f.getFileNameWithoutExtension());
    });
    EXPECT_TRUE (editing);
    EXPECT_EQ (s->getModel().markers.size(), 2u);
    // Two markers were added, yet the counters may rise by just one: the edit around the callback
    // gathers the changes into one message and one undo step.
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
    // Both files exceed the 1-byte threshold, which forces the background path. bringAndWait is
    // not used, because the test needs the returned progress and a look at the state before the
    // message loop runs.
    const auto progress = MediaImport::bring (*s, { a, b }, MediaPlacement::audio,
                                              [&] (const MediaImport::Brought& r) { ++calls; got = r; }, 1);
    ASSERT_NE (progress, nullptr);
    EXPECT_EQ (calls, 0);     // not before the message loop runs
    for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (calls, 1);
    EXPECT_EQ (got.files, juce::Array<juce::File> ({ audioFolder().getChildFile ("a.wav"), audioFolder().getChildFile ("b.wav") }));
    EXPECT_TRUE (got.files[1].hasIdenticalContentTo (b));
    // The progress is shared, so it can still be read after the import has ended, and it must then
    // stand at exactly 1.
    EXPECT_DOUBLE_EQ (progress->fraction.load(), 1.0);
}

TEST_F (MediaImportTest, ACancelledBackgroundCopyFallsBackToTheInputs)
{
    auto s = ownFolderSession();
    // The inputs hold 2 s each, or 88200 samples and 176400 bytes of audio, to give the background
    // thread some work.
    juce::Array<juce::File> inputs;
    for (int i = 0; i < 3; ++i)
        inputs.add (writeWav (scratch.getFile().getChildFile ("in"), "t" + juce::String (i) + ".wav", 2.0));

    int calls = 0;
    MediaImport::Brought got;
    auto progress = MediaImport::bring (*s, inputs, MediaPlacement::audio,
                                        [&] (const MediaImport::Brought& r) { ++calls; got = r; }, 1);
    ASSERT_NE (progress, nullptr);
    // The cancel comes straight after the start. How many copies are finished by then depends on
    // timing, so the checks below accept both outcomes for each file.
    progress->cancel();
    for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (calls, 1);
    ASSERT_EQ (got.files.size(), 3);
    // Each input is either copied whole or used where it lies; no half copy is used or left.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // If the input itself was returned, no copy of that name may remain in Audio; otherwise
        // the returned copy has to match the input byte for byte.
        if (got.files[i] == inputs[i])
            EXPECT_FALSE (audioFolder().getChildFile (inputs[i].getFileName()).exists());
        else
            EXPECT_TRUE (got.files[i].hasIdenticalContentTo (inputs[i]));
    }
    // If nothing was copied the folder may not exist; the search then finds nothing and the loop
    // doesn't run.
    for (const auto& f : audioFolder().findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().endsWith (".part")) << f.getFullPathName();
}

TEST_F (MediaImportTest, CopyingThroughAPartFile)
{
    const auto source = writeWav (scratch.getFile(), "src.wav", 3.0);
    // Neither "deep" nor "er" exists yet, so the copy has to create the parent folders.
    const auto destination = scratch.getFile().getChildFile ("deep/er/dst.wav");

    juce::int64 reported = 0;
    // The callback receives the bytes added since its last call, not a running total, which is why
    // the sum must equal the size of the file. Returning true lets the copy go on.
    EXPECT_EQ (MediaImport::copyFileThroughPart (source, destination, [&] (juce::int64 n) { reported += n; return true; }), "");
    EXPECT_TRUE (destination.hasIdenticalContentTo (source));
    EXPECT_EQ (reported, source.getSize());

    const auto stopped = scratch.getFile().getChildFile ("stopped.wav");
    // Returning false stops the copy: the text is "Cancelled", and neither the destination nor its
    // ".part" neighbour may remain.
    EXPECT_EQ (MediaImport::copyFileThroughPart (source, stopped, [] (juce::int64) { return false; }), "Cancelled");
    EXPECT_FALSE (stopped.exists());
    EXPECT_FALSE (stopped.getSiblingFile ("stopped.wav.part").exists());

    const auto missing = scratch.getFile().getChildFile ("nothing.wav");
    // An empty callback is allowed. The message names the source by its full path, as that is the
    // file that could not be read.
    EXPECT_TRUE (MediaImport::copyFileThroughPart (missing, stopped, {}).startsWith ("Could not copy " + missing.getFullPathName()));
    EXPECT_FALSE (stopped.exists());
}

//==============================================================================
// Converting to the device's rate: a tone written at one rate and read back
// from the converted file, measured.
namespace
{
// The defaults describe one second of 1 kHz, mono, 16-bit at 44.1 kHz; a test changes just the
// fields it is about.
struct Tone
{
    double rate = 44100.0;
    int bits = 16;
    int channels = 1;
    double seconds = 1.0;
    double hz = 1000.0;
    juce::StringPairArray metadata;
};

juce::File writeTone (const juce::File& file, const Tone& t)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    // Rounded instead of cut, so that a product landing just below a whole number doesn't lose a
    // frame. One second at 44100 gives 44100 frames.
    const int frames = (int) std::llround (t.seconds * t.rate);
    juce::AudioBuffer<float> b (t.channels, frames);
    // Channel ch carries hz * (ch + 1), so stereo holds 1000 and 2000 Hz and swapped or mixed
    // channels show. The phase is worked out in double because a 20 s tone runs to 882000 frames,
    // where float would blur it.
    for (int ch = 0; ch < t.channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * t.hz * (ch + 1) * i / t.rate));
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), t.rate, (unsigned int) t.channels, t.bits, t.metadata, 0));
    if (w != nullptr)
    {
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, frames);
    }
    return file;
}

// Returns null when no basic format can read the file. The format manager may end with the
// function, since the reader owns its stream.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& f)
{
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (f));
}

// Loads the whole file into memory as float; the length is cast to int, which is ample for tones
// of this size.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& r)
{
    juce::AudioBuffer<float> b ((int) r.numChannels, (int) r.lengthInSamples);
    r.read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}
} // namespace

class MediaImportConversionTest : public MediaImportTest
{
protected:
    void SetUp() override
    {
        // The base goes first, because the lines after it use the settings and the scratch folder
        // it prepares.
        MediaImportTest::SetUp();
        settings["import.convertRate"] = true;
        // Keeps the converted files in the scratch folder and out of a real cache.
        settings["cache.folder"] = scratch.getFile().getChildFile ("cache").getFullPathName();
        // The hook reads the member at each call, so a test changes the device's rate just by
        // assigning to deviceRate.
        MediaImport::deviceRate = [this] (Session&) { return deviceRate; };
    }
    void TearDown() override
    {
        // The hook is shared by the whole program and the lambda holds this fixture's pointer, so
        // it must be gone before the fixture is destroyed.
        MediaImport::deviceRate = savedRate;
        MediaImportTest::TearDown();
    }
    double deviceRate = 48000.0;
    // Initialised when the fixture is constructed, before SetUp replaces the hook, and so it holds
    // the earlier function.
    std::function<double (Session&)> savedRate = MediaImport::deviceRate;
};

TEST_F (MediaImportConversionTest, AToneConvertedKeepsItsPitchAndItsLength)
{
    struct Case
    {
        double from, to;
        int channels;
    };
    // One step up in rate and two down, with mono and stereo both covered.
    const Case cases[] = { { 44100.0, 48000.0, 1 }, { 96000.0, 48000.0, 2 }, { 48000.0, 44100.0, 2 } };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        deviceRate = c.to;
        auto s = ownFolderSession ("Song" + juce::String (n));
        Tone t;
        t.rate = c.from;
        t.channels = c.channels;
        const auto source = writeTone (scratch.getFile().getChildFile ("in" + juce::String (n++)).getChildFile ("tone.wav"), t);

        const auto got = bringAndWait (*s, { source }, MediaPlacement::audio);
        ASSERT_EQ (got.files.size(), 1);
        EXPECT_TRUE (got.problems.isEmpty()) << got.problems.joinIntoString ("\n");
        // The tag stands between name and extension: "tone 48k.wav" for the first two cases, "tone
        // 44.1k.wav" for the third.
        EXPECT_EQ (got.files[0].getFileName(), "tone" + MediaImport::rateTag (c.to) + ".wav");
        EXPECT_EQ (got.files[0].getParentDirectory().getFileName(), "Audio");

        auto reader = readerFor (got.files[0]);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.to);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_NEAR ((double) reader->lengthInSamples, c.to, 2.0);     // one second at the new rate
        const auto audio = readAll (*reader);
        // A file merely relabelled from 44100 to 48000 would play 1000 Hz as about 1088 Hz, far
        // outside the 2 Hz allowed.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR (measure::peakFrequency (audio, c.to, ch), 1000.0 * (ch + 1), 2.0);
        // A sine of amplitude 0.5 has an RMS of about 0.354, so this shows that the conversion
        // keeps the level.
        EXPECT_NEAR (measure::rms (audio, 0), 0.5 / std::sqrt (2.0), 0.01);
        // A count of 1 also shows that the unconverted source was not copied next to the result.
        EXPECT_EQ (got.files[0].getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);   // no part file
    }
}

TEST_F (MediaImportConversionTest, AFileUsedWhereItLiesGetsItsConvertedTwinInTheCache)
{
    auto s = newSession();
    const auto source = writeTone (scratch.getFile().getChildFile ("in/kick.wav"), {});
    // Already at the 48000 Hz of the fixture, so it needs no conversion.
    const auto same = writeTone (scratch.getFile().getChildFile ("in/hat.wav"), [] { Tone t; t.rate = 48000.0; return t; }());

    const auto got = bringAndWait (*s, { source, same }, MediaPlacement::sample);
    ASSERT_EQ (got.files.size(), 2);
    // The cache is one folder for sources from many places, so the name carries a key of the
    // source besides the rate tag.
    const auto twin = scratch.getFile().getChildFile ("cache/Converted")
                          .getChildFile ("kick_" + DerivedFiles::getSourceKey (source) + " 48k.wav");
    EXPECT_EQ (got.files[0], twin);
    EXPECT_EQ (MediaImport::readSampleRate (twin), 48000.0);
    EXPECT_EQ (got.files[1], same) << "a file at the device's rate stays where it lies";

    // Video is never converted.
    const auto video = bringAndWait (*s, { source }, MediaPlacement::video);
    // The same 44.1 kHz file that was converted a moment ago comes back untouched when brought in
    // as video.
    EXPECT_EQ (video.files[0], source);
}

TEST_F (MediaImportConversionTest, AConversionIsMadeOnceAndMadeAgainAtAnotherRate)
{
    auto s = ownFolderSession();
    const auto source = writeTone (scratch.getFile().getChildFile ("in/kick.wav"), {});

    const auto first = bringAndWait (*s, { source }, MediaPlacement::audio);
    const auto converted = audioFolder().getChildFile ("kick 48k.wav");
    ASSERT_EQ (first.files[0], converted);
    // Stamped in the past, so that a second conversion would show as a new time.
    const juce::Time past (2020, 0, 1, 0, 0);
    ASSERT_TRUE (converted.setLastModificationTime (past));

    const auto again = bringAndWait (*s, { source }, MediaPlacement::audio);
    EXPECT_EQ (again.files[0], converted);
    // A new conversion would have rewritten the file and with it the time.
    EXPECT_EQ (converted.getLastModificationTime(), past) << "used again without a job";
    EXPECT_EQ (audioFolder().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A file at the planned name but at another rate is made again.
    writeTone (converted, [] { Tone t; t.rate = 22050.0; return t; }());
    // The name "kick 48k.wav" is now held by a file at 22050 Hz. It must be replaced in place, not
    // passed over for a numbered name.
    const auto remade = bringAndWait (*s, { source }, MediaPlacement::audio);
    EXPECT_EQ (remade.files[0], converted);
    EXPECT_EQ (MediaImport::readSampleRate (converted), 48000.0);
}

TEST_F (MediaImportConversionTest, DepthMetadataAndTheRateTag)
{
    struct Case
    {
        int bitsIn, bitsOut;
        bool floatOut;
    };
    // 24-bit stays 24-bit, 32-bit float stays float, and 8-bit is raised to 16. JUCE writes WAV
    // files of 32 bits as floating point.
    for (const auto& c : { Case { 24, 24, false }, Case { 32, 32, true }, Case { 8, 16, false } })
    {
        SCOPED_TRACE (c.bitsIn);
        Tone t;
        t.rate = 96000.0;
        t.bits = c.bitsIn;
        const auto source = writeTone (scratch.getFile().getChildFile ("depth/in.wav"), t);
        const auto out = scratch.getFile().getChildFile ("depth/out.wav");
        // The rounds share both paths, so from the second round on the conversion also has to
        // replace an existing output.
        ASSERT_EQ (MediaImport::convertSampleRate (source, out, 48000.0, {}), "");
        auto reader = readerFor (out);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bitsOut);
        EXPECT_EQ (reader->usesFloatingPointData, c.floatOut);
    }

    // The broadcast-wave time stamp keeps its time: 10 s at 44.1 kHz is 10 s at 48 kHz.
    Tone t;
    t.metadata = juce::WavAudioFormat::createBWAVMetadata ("d", "o", "r", juce::Time(), 441000, "");
    const auto stamped = writeTone (scratch.getFile().getChildFile ("bwav/in.wav"), t);
    const auto out = scratch.getFile().getChildFile ("bwav/out.wav");
    juce::int64 reported = 0;
    ASSERT_EQ (MediaImport::convertSampleRate (stamped, out, 48000.0, [&] (juce::int64 b) { reported += b; return true; }), "");
    auto reader = readerFor (out);
    ASSERT_NE (reader, nullptr);
    // The stamp counts samples, so it has to scale with the rate: 441000 * 48000 / 44100 = 480000.
    // Copied unchanged it would mean 9.1875 s.
    EXPECT_EQ (reader->metadataValues["bwav time reference"], "480000");

    // Nothing readable: a text and no file left behind.
    const auto junk = scratch.getFile().getChildFile ("bwav/junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("no audio"));
    const auto nowhere = scratch.getFile().getChildFile ("bwav/nowhere.wav");
    // This message holds only the file name, not the path.
    EXPECT_EQ (MediaImport::convertSampleRate (junk, nowhere, 48000.0, {}), "Can't read junk.wav");
    EXPECT_FALSE (nowhere.exists());
    EXPECT_FALSE (nowhere.getSiblingFile ("nowhere.wav.part").exists());

    for (auto [rate, tag] : { std::pair { 48000.0, " 48k" }, { 44100.0, " 44.1k" }, { 96000.0, " 96k" }, { 88200.0, " 88.2k" } })
        EXPECT_EQ (MediaImport::rateTag (rate), tag);
}

TEST_F (MediaImportConversionTest, ALongConversionShowsItsProgressAndCanBeCancelled)
{
    auto s = ownFolderSession();
    juce::Array<juce::File> inputs;
    for (int i = 0; i < 3; ++i)
        inputs.add (writeTone (scratch.getFile().getChildFile ("in/t" + juce::String (i) + ".wav"), [] { Tone t; t.seconds = 20.0; return t; }()));

    std::shared_ptr<MediaImport::Progress> shown;
    // The hook captures a local by reference, so it is cleared right after bring, before an
    // assertion can leave the test.
    MediaImport::showProgress = [&] (std::shared_ptr<MediaImport::Progress> p) { shown = p; };
    int calls = 0;
    MediaImport::Brought got;
    auto progress = MediaImport::bring (*s, inputs, MediaPlacement::audio, [&] (const MediaImport::Brought& r) { ++calls; got = r; }, 1);
    MediaImport::showProgress = nullptr;
    ASSERT_NE (progress, nullptr);
    EXPECT_EQ (shown, progress);
    EXPECT_EQ (progress->title, "Bringing in the files");
    // The names are planned before the work ends and already carry the rate tag.
    EXPECT_EQ (progress->destinationNames, juce::StringArray ({ "t0 48k.wav", "t1 48k.wav", "t2 48k.wav" }));

    // Cancelled once a job has begun (which one depends on how the machine runs the thread).
    for (int waited = 0; progress->currentJob.load() == 0 && waited < 60000; waited += 5)
        juce::Thread::sleep (5);
    // The wait above sleeps and dispatches nothing, so the result can't be delivered yet. The text
    // is read once, so number and name come from the same moment even if the thread moves on.
    const auto status = progress->statusText();
    // getIntValue takes the leading digits: "2 of 3:  t1 48k.wav" gives 2. Jobs count from 1 and
    // file names from 0, hence the job - 1 below.
    const int job = status.getIntValue();
    EXPECT_TRUE (job >= 1 && job <= 3) << status;
    EXPECT_EQ (status, juce::String (job) + " of 3:  t" + juce::String (job - 1) + " 48k.wav");
    progress->cancel();
    for (int waited = 0; calls == 0 && waited < 60000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (calls, 1);
    ASSERT_EQ (got.files.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // An output that differs from its input has to be a finished conversion, readable and at
        // the new rate.
        if (got.files[i] != inputs[i])
            EXPECT_EQ (MediaImport::readSampleRate (got.files[i]), 48000.0);
    }
    // What was cancelled falls back to the input; no job runs after the one cancelled.
    for (int i = 1; i < 3; ++i)
        if (got.files[i - 1] == inputs[i - 1])
            EXPECT_EQ (got.files[i], inputs[i]) << i;
    for (const auto& f : audioFolder().findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().endsWith (".part")) << f.getFullPathName();
}

TEST_F (MediaImportConversionTest, AnotherFileOfTheSameNameGetsAConversionOfItsOwn)
{
    auto s = ownFolderSession();
    const auto first = writeTone (scratch.getFile().getChildFile ("one/kick.wav"), {});
    const auto second = writeTone (scratch.getFile().getChildFile ("two/kick.wav"), [] { Tone t; t.seconds = 0.5; return t; }());
    // A different extension but the same stem, so its converted name would also be "kick 48k.wav".
    juce::File aiff = scratch.getFile().getChildFile ("three/kick.aif");
    {
        aiff.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> b (1, 33075);     // 0.75 s: its conversion's shape is no other's here
        b.clear();
        juce::AiffAudioFormat format;
        auto stream = aiff.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        stream.release();
        // The writer ends with this block, which completes the AIFF before it is imported below.
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    const auto a = bringAndWait (*s, { first }, MediaPlacement::audio);
    EXPECT_EQ (a.files[0], audioFolder().getChildFile ("kick 48k.wav"));
    // Brought in later: the same name, other audio.
    const auto b = bringAndWait (*s, { second }, MediaPlacement::audio);
    // The number goes before the rate tag, as part of the stem.
    EXPECT_EQ (b.files[0], audioFolder().getChildFile ("kick 2 48k.wav"));
    EXPECT_NEAR ((double) readerFor (b.files[0])->lengthInSamples, 24000.0, 2.0);
    EXPECT_NEAR ((double) readerFor (a.files[0])->lengthInSamples, 48000.0, 2.0) << "the first one's conversion is left alone";
    // The first again reuses its own; two inputs of one call that would share a converted name do not.
    const auto c = bringAndWait (*s, { first, aiff }, MediaPlacement::audio);
    EXPECT_EQ (c.files[0], audioFolder().getChildFile ("kick 48k.wav"));
    ASSERT_EQ (c.files.size(), 2);
    EXPECT_NE (c.files[1], c.files[0]);
    EXPECT_NE (c.files[1], b.files[0]);
    EXPECT_EQ (MediaImport::readSampleRate (c.files[1]), 48000.0);
}
