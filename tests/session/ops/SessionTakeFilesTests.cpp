// The take files: mono splits of two-channel takes and the Broadcast Wave time
// reference, read back from the files written; and the metronome's rendered
// sounds against their definitions.

#include "tests/support/WavFiles.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "platform/SafeFileWriter.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMetronome.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionTakeFiles.h"
#include "engine/model/Edit.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using wavfiles::openWav;
using wavfiles::readAll;

// Writes at 48 kHz, which the lengths and time references in the tests count on. The writer is
// destroyed on return, which completes the file, so callers can read it at once.
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits,
                     const juce::StringPairArray& metadata = {})
{
    juce::WavAudioFormat wav;
    // JUCE's FileOutputStream goes on at the end of a file that exists, so an old one under this
    // name must go first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0,
                                                                          (unsigned) audio.getNumChannels(), bits, metadata, 0));
    // An EXPECT and a test for null, because ASSERT can't be used in a function that returns a
    // value.
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// Metadata that makes the writer add a bext chunk. The time reference starts at 0, which gives the
// stamping something to overwrite in place.
juce::StringPairArray bext (const juce::String& description)
{
    juce::StringPairArray m;
    m.set (juce::WavAudioFormat::bwavDescription, description);
    m.set (juce::WavAudioFormat::bwavTimeReference, "0");
    return m;
}

juce::int64 timeReferenceOf (const juce::File& f)
{
    auto r = openWav (f);
    // -1 marks a file that can't be opened, a value none of the cases expects.
    return r != nullptr ? r->metadataValues[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue() : -1;
}

/** A WAVE file laid out by hand: the chunks in the order given, each padded to even length. */
juce::MemoryBlock handMadeWave (const char* form, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& chunks)
{
    juce::MemoryOutputStream out;
    out.write (form, 4);
    // The length of the whole form is left at 0. The cases that are patched all the same show that
    // the patching goes by the chunks' own lengths.
    out.writeInt (0);
    out.write ("WAVE", 4);
    for (const auto& [id, data] : chunks)
    {
        // Exactly four bytes are written, so an id has to be four characters long, as "fmt " is
        // with its space.
        out.write (id.toRawUTF8(), 4);
        // The length is written without the padding: 33 bytes of data are announced as 33 but take
        // up 34, and whoever walks the chunks has to step over the extra one.
        out.writeInt ((int) data.getSize());
        out.write (data.getData(), data.getSize());
        if (data.getSize() % 2 != 0)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock zeros (size_t n) { juce::MemoryBlock b (n, true); return b; }

// Files are written into the scratch folder, so the names and counters such as "(2)" that the
// tests expect depend on nothing outside it.
class TakeFilesTest : public SessionTest
{
protected:
    juce::File folder() const { return scratch.getFile(); }
};
} // namespace

//==============================================================================
TEST_F (TakeFilesTest, ASplitTakesLeftAndRightNullAgainstTheSourceChannels)
{
    auto source = testsignals::whiteNoise (100000, 0.5f, 2, 5);     // longer than one copy block
    const auto take = writeWav (folder().getChildFile ("Take 1.wav"), source, 24, bext ("Vocal take"));

    for (int channel : { 0, 1 })
    {
        const auto mono = SessionTakeFiles::extractChannelFile (take, channel);
        EXPECT_EQ (mono.getFileName(), channel == 0 ? "Take 1 L.wav" : "Take 1 R.wav");
        auto reader = openWav (mono);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription], "Vocal take") << "the description is kept";

        const auto split = readAll (mono);
        const auto whole = readAll (take);
        juce::AudioBuffer<float> reference (1, whole.getNumSamples());
        // The channel is taken from the take as read back, not from the generated noise, so the
        // rounding to 24 bits is the same on both sides and a true copy leaves nothing.
        reference.copyFrom (0, 0, whole, channel, 0, whole.getNumSamples());
        ASSERT_EQ (split.getNumSamples(), reference.getNumSamples());
        EXPECT_LT (measure::nullTestDb (split, reference), -140.0) << "channel " << channel;
    }

    // Channel 5 of two is the right one.
    EXPECT_EQ (SessionTakeFiles::extractChannelFile (take, 5).getFileName(), "Take 1 R (2).wav");
}

TEST_F (TakeFilesTest, AFileAlreadyHoldingTheSplitsNameIsNeverReplaced)
{
    const auto take = writeWav (folder().getChildFile ("Take 2.wav"), testsignals::whiteNoise (4800, 0.5f, 2, 9), 16);
    const auto theirs = folder().getChildFile ("Take 2 L.wav");
    // Plain text under a .wav name: the split has to step aside because the name is taken,
    // whatever the file holds.
    ASSERT_TRUE (theirs.replaceWithText ("the user's own file"));

    const auto mono = SessionTakeFiles::extractChannelFile (take, 0);
    EXPECT_EQ (theirs.loadFileAsString(), "the user's own file");
    EXPECT_NE (mono, theirs);
    EXPECT_EQ (mono.getFileName(), "Take 2 L (2).wav");
    EXPECT_EQ (readAll (mono).getNumSamples(), 4800);
    // The split is written through a temporary file, and none may be left beside the finished one.
    EXPECT_FALSE (platform::SafeFileWriter::temporaryFor (mono).exists());
}

TEST_F (TakeFilesTest, SplitsKeepTheSourcesFormAtSixteenBitsOrMore)
{
    // 8 bits are raised to 16, 16 stays, and 32 stays floating point, the form in which JUCE
    // writes 32-bit WAVE files.
    struct Case { int bits; unsigned expectedBits; bool floating; };
    for (auto c : { Case { 16, 16, false }, Case { 8, 16, false }, Case { 32, 32, true } })
    {
        const auto take = writeWav (folder().getChildFile ("Form " + juce::String (c.bits) + ".wav"),
                                    testsignals::sine (440.0, 48000.0, 4800, 0.5f, 2), c.bits);
        auto reader = openWav (SessionTakeFiles::extractChannelFile (take, 1));
        ASSERT_NE (reader, nullptr) << c.bits;
        EXPECT_EQ (reader->bitsPerSample, c.expectedBits) << c.bits;
        EXPECT_EQ (reader->usesFloatingPointData, c.floating) << c.bits;
    }

    const auto one = writeWav (folder().getChildFile ("One.wav"), testsignals::sine (440.0, 48000.0, 480, 0.5f, 1), 24);
    // The same file comes back, with no copy made, even though channel 1 of a one-channel take is
    // asked for.
    EXPECT_EQ (SessionTakeFiles::extractChannelFile (one, 1), one) << "a one-channel take is its own mono file";
    // A source that doesn't exist gives an empty File, which a caller has to check for.
    EXPECT_EQ (SessionTakeFiles::extractChannelFile (folder().getChildFile ("none.wav"), 0), juce::File());
}

TEST_F (TakeFilesTest, TheTimeReferenceIsStampedFromTheSettingAndReadBack)
{
    Session session (getEngine());
    // Setting 1 counts from the start of the timeline: 10 s * 48000 = 480000. Setting 0 adds the
    // video's start: (3600 + 10) * 48000 = 173280000. A position of -2 s would be negative, which
    // the unsigned field can't hold, so it is stamped as 0.
    struct Case { int setting; double startTimecode, position; juce::int64 expected; };
    for (auto c : { Case { 1, 3600.0, 10.0, 480000 }, Case { 0, 3600.0, 10.0, 3610 * 48000LL }, Case { 0, 0.0, -2.0, 0 } })
    {
        settings["record.bwfStamp"] = c.setting;
        session.editModel().video.startTimecode = c.startTimecode;
        // Written afresh in each pass, so the reference is 0 again and a stamp from the pass
        // before can't be mistaken for this one.
        const auto take = writeWav (folder().getChildFile ("Stamp.wav"), testsignals::sine (440.0, 48000.0, 480, 0.5f, 2), 24, bext ("x"));
        const auto bytesBefore = take.getSize();
        session.getTakeFiles().stampTakeTime (take, c.position);
        EXPECT_EQ (timeReferenceOf (take), c.expected) << c.setting << " " << c.position;
        // The stamp overwrites the field where it lies; the file must not grow or be laid out
        // anew.
        EXPECT_EQ (take.getSize(), bytesBefore);
    }
}

TEST_F (TakeFilesTest, OnlyABextChunkLongEnoughAndReachableIsPatched)
{
    // All zeros describe no playable format. The patching needs the chunks' ids and lengths, not a
    // file that a reader would accept.
    juce::MemoryBlock fmt (16, true);
    // The field takes 8 bytes from offset 338, so a chunk needs at least 346 and 345 is one too
    // few. In an RF64 file the real length of the data stands in a separate chunk, so what follows
    // the data can't be reached by its 32-bit length, while a bext chunk before the data can.
    struct Case { const char* name; const char* form; bool bextAfterData; size_t bextSize; bool patched; };
    for (auto c : { Case { "after data", "RIFF", true, 602, true },
                    Case { "after RF64 data", "RF64", true, 602, false },
                    Case { "before RF64 data", "RF64", false, 602, true },
                    Case { "too short", "RIFF", false, 345, false } })
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks { { "fmt ", fmt } };
        if (! c.bextAfterData)
            chunks.push_back ({ "bext", zeros (c.bextSize) });
        // With the bext chunk behind it, the padding counts: 12 bytes of header, 24 for the format
        // and 8 + 33 + 1 for the data put it at 78. Without the extra byte it would be sought at
        // 77.
        chunks.push_back ({ "data", zeros (33) });          // odd: padded
        if (c.bextAfterData)
            chunks.push_back ({ "bext", zeros (c.bextSize) });

        const auto file = folder().getChildFile (juce::String (c.name) + ".wav");
        const auto bytes = handMadeWave (c.form, chunks);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // All eight bytes differ, so swapped words or a wrong byte order would show.
        const juce::uint64 samples = 0x0123456789abcdefULL;
        EXPECT_EQ (SessionTakeFiles::writeBwfTimeReference (file, samples), c.patched) << c.name;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        ASSERT_EQ (after.getSize(), bytes.getSize()) << c.name;
        if (! c.patched)
        {
            EXPECT_EQ (after, bytes) << c.name << ": left unchanged";
            continue;
        }

        // Where the patch went: the bext chunk's data offset 338, low word first; nothing else moved.
        int bextData = -1;
        // Searches byte by byte from behind the 12-byte header, independently of the chunk walk
        // under test. The other chunks hold zeros, so the id can turn up just once; 8 more bytes
        // skip the id and the length.
        for (size_t k = 12; k + 8 <= after.getSize(); ++k)
            if (memcmp ((const char*) after.getData() + k, "bext", 4) == 0)
                bextData = (int) k + 8;
        ASSERT_GT (bextData, 0);
        const auto* p = (const juce::uint8*) after.getData() + bextData + 338;
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (p), 0x89abcdefu) << c.name;
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (p + 4), 0x01234567u) << c.name;
        // Compares everything but the 8 bytes of the field, 338 to 345 within the chunk.
        for (size_t k = 0; k < after.getSize(); ++k)
            if ((int) k < bextData + 338 || (int) k >= bextData + 346)
            {
                ASSERT_EQ (((const char*) after.getData())[k], ((const char*) bytes.getData())[k]) << c.name << " byte " << k;
            }
    }

    EXPECT_FALSE (SessionTakeFiles::writeBwfTimeReference (folder().getChildFile ("missing.wav"), 1));
}

//==============================================================================
TEST_F (TakeFilesTest, TheRenderedClicksFollowTheirDefinitionAndAreWrittenOnce)
{
    // Sends the rendered files to the scratch folder, where none exist yet, so the first request
    // has to write them.
    SessionEnvironment::current().metronomeFolder = folder().getChildFile ("Metronome");
    // In samples at 48 kHz: 5760 is 120 ms and 4320 is 90 ms. Sounds count from 1, hence the index
    // less one below.
    const int expectedLengths[] = { 5760, 4320, 2880, 12000, 7200 };

    for (int sound = 1; sound <= 5; ++sound)
        for (bool accent : { false, true })
        {
            const auto click = SessionMetronome::synthesizeClick (sound, accent, 48000.0);
            ASSERT_EQ (click.getNumSamples(), expectedLengths[sound - 1]) << sound;
            EXPECT_FLOAT_EQ (click.getMagnitude (0, 0, click.getNumSamples()), 0.89f) << sound;
            const auto again = SessionMetronome::synthesizeClick (sound, accent, 48000.0);
            ASSERT_EQ (again.getNumSamples(), click.getNumSamples());
            // Compared bit for bit, so a sound with any randomness in it has to start from the
            // same state each time.
            EXPECT_EQ (memcmp (again.getReadPointer (0), click.getReadPointer (0), sizeof (float) * (size_t) click.getNumSamples()), 0)
                << "the same every time";
            const auto n = click.getNumSamples();
            // The peak is 0.89 and the fade ends at 1/96, so the last sample can't be larger than
            // 0.89 / 96, about 0.0093.
            EXPECT_NEAR (click.getSample (0, n - 1), 0.0f, 0.89f / 96.0f + 1.0e-6f) << "the last sample is scaled by 1/96";
        }

    // Beep from its formula, sample by sample, through the normalising and the 2 ms fade.
    const auto beep = SessionMetronome::synthesizeClick (2, true, 48000.0);
    std::vector<double> y (4320);
    double peak = 0.0;
    for (int k = 0; k < 4320; ++k)
    {
        const double t = k / 48000.0;
        // A 1600 Hz sine that rises over 2 ms, decays with a time constant of 40 ms and is drawn
        // to zero between 80 and 90 ms, the end of the 4320 samples.
        y[(size_t) k] = std::sin (juce::MathConstants<double>::twoPi * 1600.0 * t) * std::min (t / 0.002, 1.0)
                        * std::exp (-t / 0.04) * juce::jlimit (0.0, 1.0, (0.09 - t) / 0.01);
        // The peak is taken before the end fade, since the sound is brought to 0.89 first and
        // faded afterwards. That is why there are two loops.
        peak = std::max (peak, std::abs (y[(size_t) k]));
    }
    for (int k = 0; k < 4320; ++k)
    {
        // The fade covers the last 96 samples, 2 ms: it is 1 at sample 4224 and 1/96 at sample
        // 4319, so it never quite reaches zero.
        const double fade = k >= 4320 - 96 ? 1.0 - (k - (4320 - 96)) / 96.0 : 1.0;
        ASSERT_NEAR (beep.getSample (0, k), y[(size_t) k] * 0.89 / peak * fade, 1.0e-6) << k;
    }
    EXPECT_NEAR (measure::peakFrequency (SessionMetronome::synthesizeClick (2, false, 48000.0), 48000.0), 1000.0, 20.0);

    // Rendered once: a file that exists is not written again; a deleted one is.
    auto [accent, normal] = SessionMetronome::getMetronomeSoundFiles (3);
    ASSERT_TRUE (accent.existsAsFile());
    ASSERT_TRUE (normal.existsAsFile());
    EXPECT_EQ (accent.getFileName(), "Stick accent v1.wav");
    EXPECT_EQ (normal.getFileName(), "Stick v1.wav");
    const auto stamp = juce::Time (2001, 0, 1, 0, 0);
    // A date long past shows a rewrite at once, where two writes within the same moment might
    // carry the same time.
    accent.setLastModificationTime (stamp);
    // Just one of the pair is deleted, so each file has to be judged by itself: the accent stays
    // as it was while the normal click is made again.
    normal.deleteFile();
    SessionMetronome::getMetronomeSoundFiles (3);
    EXPECT_EQ (accent.getLastModificationTime(), stamp);
    ASSERT_TRUE (normal.existsAsFile());
    auto reader = openWav (normal);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    const auto written = readAll (normal);
    const auto stick = SessionMetronome::synthesizeClick (3, false, 48000.0);
    double worst = 0.0;
    for (int k = 0; k < stick.getNumSamples(); ++k)
        worst = std::max (worst, (double) std::abs (written.getSample (0, k) - stick.getSample (0, k)));
    // One step at 24 bits is about 1.2e-7, well inside this limit; rounding to 16 bits, with steps
    // of about 3e-5, would exceed it.
    EXPECT_LT (worst, 1.0e-6) << "24 bits of the definition";

    // There are five rendered sounds, so 6 gives a pair of empty files and writes nothing in their
    // place.
    EXPECT_EQ (SessionMetronome::getMetronomeSoundFiles (6), (std::pair<juce::File, juce::File> {}));
}

TEST_F (TakeFilesTest, TheMetronomeSettingsReachTheEditAndTheStore)
{
    Session session (getEngine());
    SessionEnvironment::current().metronomeFolder = folder().getChildFile ("Metronome");
    std::map<juce::String, juce::var> stored;
    // Catches what is stored, by key. A later value replaces the earlier one, so each check sees
    // the latest.
    SessionEnvironment::current().storeSetting = [&stored] (const juce::String& k, const juce::var& v) { stored[k] = v; };
    auto& metronome = session.getMetronome();
    auto& storage = getEngine().getPropertyStorage();

    // The choice is stored as it was given, but with no files for sound 6 the engine's sample path
    // stays empty.
    metronome.setMetronomeSound (6, {});
    EXPECT_EQ ((int) stored["metronome.sound"], 6);
    EXPECT_TRUE (storage.getProperty (engine::SettingIDs::clickTrackSampleBig).toString().isEmpty());

    metronome.setMetronomeSound (-1, folder().getChildFile ("missing.wav"));
    EXPECT_EQ ((int) stored["metronome.sound"], 0) << "a missing own file is the engine's click";

    const auto own = writeWav (folder().getChildFile ("own.wav"), testsignals::sine (800.0, 48000.0, 480, 0.5f, 1), 24);
    metronome.setMetronomeSound (-1, own);
    // -1 stands for the user's own file. The one file serves for accented and normal beats alike,
    // so both sample paths name it.
    EXPECT_EQ ((int) stored["metronome.sound"], -1);
    EXPECT_EQ (stored["metronome.ownFile"].toString(), own.getFullPathName());
    EXPECT_EQ (storage.getProperty (engine::SettingIDs::clickTrackSampleBig).toString(), own.getFullPathName());
    EXPECT_EQ (storage.getProperty (engine::SettingIDs::clickTrackSampleSmall).toString(), own.getFullPathName());

    // The lowest levels are silence: -59.9 dB gives 0 and not the 0.001 of the formula. The top is
    // a gain of 2, though 10 dB would be about 3.16. Between them it is 10^(dB / 20), so -6 gives
    // 0.501187. The gain is what is stored, not the decibels.
    struct Case { float dB; float gain; };
    for (auto c : { Case { -59.9f, 0.0f }, Case { -80.0f, 0.0f }, Case { 10.0f, 2.0f }, Case { -6.0f, 0.501187f } })
    {
        metronome.setMetronomeGainDb (c.dB);
        EXPECT_NEAR (session.getEdit().getClickTrackVolume(), c.gain, 1.0e-5f) << c.dB;
        EXPECT_NEAR ((double) stored["metronome.gain"], c.gain, 1.0e-5) << c.dB;
    }

    metronome.setMetronomeAccent (false);
    metronome.setMetronomeRecordingOnly (true);
    EXPECT_FALSE (session.getEdit().clickTrackEmphasiseBars.get());
    EXPECT_TRUE (session.getEdit().clickTrackRecordingOnly.get());
    EXPECT_FALSE ((bool) stored["metronome.accent"]);
    EXPECT_TRUE ((bool) stored["metronome.recordingOnly"]);
    // The property storage belongs to the engine and not to this session, so it would go on naming
    // own.wav after the test.
    storage.setProperty (engine::SettingIDs::clickTrackSampleBig, juce::String());
    storage.setProperty (engine::SettingIDs::clickTrackSampleSmall, juce::String());
}

//==============================================================================
TEST_F (TakeFilesTest, TheRecordSettingsReadAsTheirRanges)
{
    // The engine's numbers don't follow the length of the count-in, hence a table and not a sum:
    // length 1 is mode 3 and length 2 is mode 1. Lengths outside 0..4 are read as the nearest end,
    // -3 as 0 and 7 as 4.
    struct CountIn { int length, mode; };
    // The engine's modes: 4 one beat, 3 two beats, 1 one bar, 2 two bars, 5 four bars.
    for (auto c : { CountIn { -3, 4 }, CountIn { 0, 4 }, CountIn { 1, 3 }, CountIn { 2, 1 }, CountIn { 3, 2 }, CountIn { 4, 5 }, CountIn { 7, 5 } })
        EXPECT_EQ (SessionRecording::countInModeForLength (c.length), c.mode) << c.length;

    // A depth that isn't offered, 20, is read as 24; the three that are offered come back as they
    // are.
    for (auto [bits, read] : { std::pair { 16, 16 }, std::pair { 20, 24 }, std::pair { 24, 24 }, std::pair { 32, 32 } })
    {
        settings["record.bitDepth"] = bits;
        EXPECT_EQ (SessionRecording::getRecordBitDepth(), read) << bits;
    }
    // The offset is held to half a second either way, and a value inside the range is kept with
    // its fraction.
    for (auto [ms, read] : { std::pair { 900.0, 500.0 }, std::pair { -900.0, -500.0 }, std::pair { 12.5, 12.5 } })
    {
        settings["record.offsetMs"] = ms;
        EXPECT_EQ (SessionRecording::getRecordOffsetMs(), read) << ms;
    }
}

TEST_F (TakeFilesTest, ReplaceModeCutsWhatANewTakeCoversOutOfTheOlderItemsOfItsLane)
{
    Session session (getEngine());
    auto& model = session.editModel();
    // Two lanes are needed at least: lane 1 takes the recording, and lane 0 shows that other lanes
    // are left alone.
    while (model.lanes.size() < 2)
        session.getLanes().addLane();
    // 12 s long, so the longest item, 10 s, fits into the file.
    const auto file = writeWav (folder().getChildFile ("Long.wav"), testsignals::sine (220.0, 48000.0, 48000 * 12, 0.3f, 1), 16);
    auto add = [&] (double start, double length, int lane)
    {
        // The item is reached by its index and not by a kept reference, because adding another may
        // move the items in memory.
        const auto index = session.getItems().getAudio().addAudioItem (file, lane, start);
        EXPECT_GE (index, 0);
        model.audioItems[(size_t) index].length = length;
        return index;
    };

    struct Span { double start, end; };
    auto spans = [&] (int lane)
    {
        std::vector<std::pair<double, double>> found;
        for (const auto& item : model.audioItems)
            if (item.lane == lane)
                found.emplace_back (std::round (item.start * 1000.0) / 1000.0, std::round (item.end() * 1000.0) / 1000.0);
        // Sorted because the test is about which spans remain, not about the order in which
        // splitting leaves them in the model.
        std::sort (found.begin(), found.end());
        return found;
    };

    for (int mode : { 0, 1 })
    {
        settings["record.mode"] = mode;
        model.audioItems.clear();
        // The take will cover 2.0 to 4.0. In mode 1 this item is split into 0 to 2 and 4 to 10.
        add (0.0, 10.0, 1);
        // Runs from 1.995 to 4.005, just 5 ms beyond the take at either end. Such slivers aren't
        // kept as items: in mode 1 it goes altogether.
        add (1.995, 2.01, 1);
        // Starts at 3.995, so the take covers only its first 5 ms, too little to cut it for.
        add (3.995, 2.005, 1);
        add (1.0, 4.0, 1);              // a second older item under the whole take
        add (0.0, 10.0, 0);             // another lane
        const auto take = session.getItems().getAudio().addAudioItem (folder().getChildFile ("Long.wav"), 1, 2.0);
        model.audioItems[(size_t) take].length = 2.0;
        // The take gets a file name of its own because the older items share Long.wav: the name
        // and the start are what applyTakeMode() is given to find it by. No such file is written.
        model.audioItems[(size_t) take].file = folder().getChildFile ("Take.wav").getFullPathName();
        session.getRecording().applyTakeMode ({ { model.audioItems[(size_t) take].file, 2.0 } });

        using Spans = std::vector<std::pair<double, double>>;
        if (mode == 0)
            EXPECT_EQ (spans (1), (Spans { { 0.0, 10.0 }, { 1.0, 5.0 }, { 1.995, 4.005 }, { 2.0, 4.0 }, { 3.995, 6.0 } })) << "kept layered";
        else
            EXPECT_EQ (spans (1), (Spans { { 0.0, 2.0 }, { 1.0, 2.0 }, { 2.0, 4.0 }, { 3.995, 6.0 }, { 4.0, 5.0 }, { 4.0, 10.0 } }))
                << "split around the take, the covered one gone, the one 5 ms inside left";
        EXPECT_EQ (spans (0), (Spans { { 0.0, 10.0 } }));
    }
}
