// The pad sampler as a plug-in: a new instance, its value texts and limits,
// pads copied and cleared, and every kind of file a user can hand a pad, each
// loaded or refused with a message while the pad keeps its previous sound.

#include "tests/builtin/instruments/pads/PadsTesting.h"

#include <limits>

using namespace padstest;

// Default values are checked on a new instance that has been given no kit and no saved state.
TEST_F (PadsFixture, ANewSamplerHasEmptyPadsAndTheDefaultParameters)
{
    auto p = make();
    EXPECT_EQ (p->getPluginType(), "tolvaPads");
    EXPECT_EQ (p->getName(), "Tolva Sampler");
    EXPECT_EQ (p->getShortName (10), "Sampler");
    EXPECT_EQ (p->getKitName(), "New kit");
    // Later tests compare this counter before and after a call to prove that the call changed
    // nothing, so its value on a new instance is pinned here.
    EXPECT_EQ (p->changeCount.load(), 1);
    EXPECT_FLOAT_EQ (p->getParameterValue (Plugin::volumeIndex), 0.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (Plugin::tuneIndex), 0.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (Plugin::velocityIndex), 70.0f);
    // All 64 pads are checked, the four banks of 16 that the labels A1 to D16 cover.
    for (int pad = 0; pad < 64; ++pad)
    {
        EXPECT_EQ (p->getPadSound (pad), nullptr);
        EXPECT_FALSE (p->isPadMissing (pad));
        EXPECT_FLOAT_EQ (p->getPadValue (pad, padEnd), 1.0f);
        EXPECT_FLOAT_EQ (p->getPadValue (pad, padDecay), 400.0f);
    }
    EXPECT_EQ (p->getNumOutputChannelsGivenInputs (0), 2);
    // Half way along the volume range gives -12 dB although the range reaches down to -60 dB.
    EXPECT_NEAR (Plugin::getParameterRange (0).convertFrom0to1 (0.5f), -12.0f, 0.01f);
}

// These functions are static, so no plug-in instance or fixture is needed.
TEST (PadsTexts, ValueTextsLabelsAndNotes)
{
    struct Case { int setting; float value; const char* text; };
    // The rows sit at the edges of the formatting: 1500 ms changes to seconds, a pan of 0.001
    // already reads as centre, and a choke of 0.2 rounds down to Off. Setting 15 isn't a pad
    // setting and gets a plain number with two decimals.
    for (auto c : { Case { padPan, -0.25f, "25 L" }, Case { padPan, 0.001f, "C" }, Case { padAttack, 1500.0f, "1.50 s" },
                    Case { padAttack, 12.4f, "12 ms" }, Case { padChoke, 2.0f, "Group 2" }, Case { padChoke, 0.2f, "Off" },
                    Case { padTune, 3.0f, "+3 st" }, Case { padFine, -20.0f, "-20 ct" }, Case { padStart, 0.25f, "25.0%" },
                    Case { padMode, 1.0f, "Gate" }, Case { padOutput, 1.0f, "Own" }, Case { padVolume, 3.0f, "+3.0 dB" },
                    Case { padSustain, 0.5f, "50%" }, Case { 15, 1.5f, "1.50" } })
        EXPECT_EQ (TolvaPadsPlugin::formatPadValue (c.setting, c.value), c.text) << c.setting;

    EXPECT_EQ (TolvaPadsPlugin::formatParameterValue (0, -60.0f), "-inf dB");
    EXPECT_EQ (TolvaPadsPlugin::formatParameterValue (0, 0.0f), "0.0 dB");
    EXPECT_EQ (TolvaPadsPlugin::formatParameterValue (1, 0.01f), "0 st");
    EXPECT_EQ (TolvaPadsPlugin::formatParameterValue (1, -2.5f), "-2.5 st");
    EXPECT_EQ (TolvaPadsPlugin::formatParameterValue (2, 70.0f), "70%");
    EXPECT_EQ (TolvaPadsPlugin::padLabel (0), "A1");
    // Pad numbers start at 0 and label numbers at 1: 36 / 16 = 2 gives bank C, and the remainder 4
    // gives pad 5.
    EXPECT_EQ (TolvaPadsPlugin::padLabel (36), "C5");
    EXPECT_EQ (TolvaPadsPlugin::padLabel (63), "D16");
    // Octaves are counted so that note 60 is C4: 36 / 12 - 1 = 2 gives C2, and 99 is 8 * 12 + 3,
    // so D# in octave 7.
    EXPECT_EQ (TolvaPadsPlugin::noteName (36), "C2");
    EXPECT_EQ (TolvaPadsPlugin::noteName (99), "D#7");
    // The extension decides, in upper or lower case; the test creates neither of these files.
    EXPECT_TRUE (TolvaPadsPlugin::isSoundFile (juce::File ("/x/a.AIFF")));
    EXPECT_FALSE (TolvaPadsPlugin::isSoundFile (juce::File ("/x/a.mid")));
}

TEST_F (PadsFixture, SettingsAreLimitedAndNumbersOutOfRangeIgnored)
{
    auto p = make();
    p->setPadValue (16, padVolume, -100.0f);
    EXPECT_FLOAT_EQ (p->getPadValue (16, padVolume), -60.0f);
    // NaN compares false with both limits, so a plain clamp would let it through. The choke group
    // has to read 0 afterwards.
    p->setPadValue (16, padChoke, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (p->getPadValue (16, padChoke), 0.0f);
    // Taken after the valid edits, so that the two calls below must leave the counter exactly
    // here: pad 64 is one past the last pad, and 15 isn't a setting.
    const int before = p->changeCount.load();
    p->setPadValue (64, padVolume, 3.0f);
    p->setPadValue (3, 15, 3.0f);
    EXPECT_EQ (p->changeCount.load(), before);
    // Reading outside the range returns 0 instead of touching memory beyond the pads.
    EXPECT_EQ (p->getPadValue (64, 0), 0.0f);
    EXPECT_EQ (p->getPadValue (0, 15), 0.0f);
}

TEST_F (PadsFixture, CopyingAPadCopiesSoundAndSettingsAndClearingEmptiesIt)
{
    auto p = make();
    // The file lies in a subfolder, which shows that the pad's name is the bare file name, without
    // folder or extension.
    give (*p, 5, wav ("Kicks/Boom.wav", level (0.5f, 48000, 0.2)));
    p->setPadValue (5, padTune, 7.0f);
    p->copyPad (5, 40);
    // The copy's sound is only looked at once pending loads are done; a check straight after
    // copyPad could run too early.
    ASSERT_TRUE (p->waitForLoads (20000));
    EXPECT_EQ (p->getPadSoundName (40), "Boom");
    EXPECT_FLOAT_EQ (p->getPadValue (40, padTune), 7.0f);
    EXPECT_NE (p->getPadSound (40), nullptr);
    EXPECT_EQ (p->getPadSoundName (5), "Boom");

    p->clearPad (5);
    ASSERT_TRUE (p->waitForLoads (20000));
    EXPECT_EQ (p->getPadSound (5), nullptr);
    EXPECT_EQ (p->getPadFile (5), juce::File());
    // Clearing resets the settings as well as the sound: the tune of 7 set above is back at 0.
    EXPECT_FLOAT_EQ (p->getPadValue (5, padTune), 0.0f);

    // Copying a pad onto itself must do nothing at all, so it mustn't count as a change either.
    const int before = p->changeCount.load();
    p->copyPad (40, 40);
    EXPECT_EQ (p->changeCount.load(), before);
}

TEST_F (PadsFixture, TwoQuickSoundsOnOnePadEndWithTheSecondAndTheFirstIsRetiredThenFreed)
{
    auto p = make();
    const auto a = wav ("a.wav", level (0.5f, 48000, 0.1));
    const auto b = wav ("b.wav", level (0.5f, 48000, 0.1));
    give (*p, 0, a);
    // A weak pointer, because a shared one held by the test would itself keep the first sample
    // alive and the expiry check below could never succeed.
    std::weak_ptr<Plugin::Sample> first = p->getPadSound (0);
    // Three requests follow each other without a wait. Whatever order the loads finish in, the
    // last request, b, has to win, both as the sound and as the pad's file.
    p->setPadFile (0, b);
    p->setPadFile (0, a);
    p->setPadFile (0, b);
    ASSERT_TRUE (p->waitForLoads (20000));
    EXPECT_EQ (p->getPadSound (0)->file, b);
    EXPECT_EQ (p->getPadFile (0), b);

    EXPECT_FALSE (first.expired());     // waits its 1.5 s in the retire list
    // An age of 0 frees replaced samples at once, so the test needn't sit out the waiting time.
    p->retireNow (0);
    EXPECT_TRUE (first.expired());
}

TEST_F (PadsFixture, AMissingFileKeepsItsReferenceWhenAKitNamesIt)
{
    auto p = make();
    juce::ValueTree kit ("TOLVA_SAMPLER_KIT");
    juce::ValueTree pads ("PADS"), pad ("PAD");
    // The property "i" is the pad's index counted from 0, so this is the third pad, played by note
    // 36 + 2 = 38 below.
    pad.setProperty ("i", 2, nullptr);
    pad.setProperty ("file", folder.getChildFile ("gone.wav").getFullPathName(), nullptr);
    pads.appendChild (pad, nullptr);
    kit.appendChild (pads, nullptr);
    p->applyKit (kit);
    ASSERT_TRUE (p->waitForLoads (20000));
    // A kit keeps the name of a file it can't find and marks the pad as missing. A missing file
    // handed over with setPadFile is refused instead and leaves no such mark.
    EXPECT_TRUE (p->isPadMissing (2));
    EXPECT_EQ (p->getPadSoundName (2), "gone");
    EXPECT_TRUE (p->getPadMessage (2).contains ("can't be found")) << p->getPadMessage (2);
    const auto out = render (*p, 4800, { { 0, on (38) } });
    // Compared with exactly 0: a pad without a sample must add nothing to the output, not merely
    // something quiet.
    EXPECT_EQ (peakOf (out, 0, 0, 4800), 0.0f);
}

//==============================================================================
// Every kind of file handed to a pad.
namespace
{
enum class Expect { loads, refused };

// The file is made by a function, not stored, because it belongs in the fixture's temporary
// folder, which exists only while a test runs. The table itself is built earlier, when the tests
// are registered.
struct HandedFile
{
    const char* what;
    std::function<juce::File (PadsFixture&)> make;
    Expect expect;
    const char* messagePart;        // in the refusal (or the note of a load)
    double seconds = 0.0;           // the length a load should have; 0: not checked
};

juce::File writeWith (juce::AudioFormat& format, const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // An output stream on an existing file continues at its end, so an old file has to go first.
    f.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(),
                                                                              bits, {}, 0));
    if (writer == nullptr)
        return {};
    // Once the writer exists it owns the stream, so the unique_ptr must let go or the stream would
    // be deleted twice. When no writer was made, the early return above leaves the stream with the
    // unique_ptr, which deletes it.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // The writer is destroyed as the function returns, which completes the header and closes the
    // file, so the caller gets a path to a finished file.
    return f;
}

// Writes the bytes as they are, without an audio writer, so a case can have contents that no
// writer would produce.
juce::File bytes (PadsFixture& t, const char* name, const juce::MemoryBlock& data)
{
    auto f = t.folder.getChildFile (name);
    f.replaceWithData (data.getData(), data.getSize());
    return f;
}

// A static inside a function is built on first use, so the table is ready when the test
// registration below asks for its size during static initialisation.
const std::vector<HandedFile>& handedFiles()
{
    // Lengths follow from rate times seconds: 1.0 / 48000 s at 48000 Hz is one frame, and the hour
    // at 2000 Hz is 7,200,000 frames, of which 600 s, or 1,200,000 frames, are to remain.
    static const std::vector<HandedFile> cases {
        { "mono WAV", [] (PadsFixture& t) { return t.wav ("mono.wav", level (0.5f, 48000, 0.5)); }, Expect::loads, "", 0.5 },
        { "eight-channel WAV", [] (PadsFixture& t) { return t.wav ("eight.wav", level (0.5f, 48000, 0.25, 8)); }, Expect::loads, "", 0.25 },
        { "AIFF", [] (PadsFixture& t) { juce::AiffAudioFormat f;
              return writeWith (f, t.folder.getChildFile ("a.aiff"), level (0.5f, 44100, 0.5, 2), 44100, 16); }, Expect::loads, "", 0.5 },
        { "FLAC", [] (PadsFixture& t) { juce::FlacAudioFormat f;
              return writeWith (f, t.folder.getChildFile ("a.flac"), level (0.5f, 48000, 0.5, 2), 48000, 24); }, Expect::loads, "", 0.5 },
        { "Ogg Vorbis", [] (PadsFixture& t) { juce::OggVorbisAudioFormat f;
              auto b = samplertest::tone (440.0, 44100, 0.5, 2);
              auto file = t.folder.getChildFile ("a.ogg");
              file.deleteFile();
              std::unique_ptr<juce::OutputStream> s = file.createOutputStream();
              // Written by hand because writeWith passes quality index 0, while this file uses 5.
              std::unique_ptr<juce::AudioFormatWriter> w (f.createWriterFor (s.get(), 44100, 2, 16, {}, 5));
              s.release();
              w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
              return file; }, Expect::loads, "", 0.0 },
        { "MP3", [] (PadsFixture&) { return juce::File (TOLVA_PLATFORM_FIXTURES).getChildFile ("sine440-mono-44k.mp3"); },
              Expect::loads, "", 0.0 },
        { "an hour, cut to ten minutes", [] (PadsFixture& t) { return t.wav ("hour.wav", level (0.1f, 2000, 3600.0), 2000); },
              Expect::loads, "first ten", 600.0 },
        { "no frames", [] (PadsFixture& t) { return t.wav ("empty.wav", juce::AudioBuffer<float> (1, 0)); }, Expect::refused, "no frames" },
        { "one frame", [] (PadsFixture& t) { return t.wav ("one.wav", level (0.5f, 48000, 1.0 / 48000)); }, Expect::refused, "single frame" },
        { "damaged header", [] (PadsFixture& t) {
              juce::MemoryBlock m;
              // The length is given explicitly because the text contains zero bytes, at which a
              // plain C string would end.
              m.append ("RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\x7f", 20);
              m.append ("garbage garbage garbage", 23);
              return bytes (t, "damaged.wav", m); }, Expect::refused, "isn't a sound" },
        { "text named as a sound", [] (PadsFixture& t) {
              juce::MemoryBlock m ("hello, not a sound at all", 25);
              // The name ends in .flac, so the refusal has to come from the contents and not from
              // the extension.
              return bytes (t, "words.flac", m); }, Expect::refused, "isn't a sound" },
        { "a folder", [] (PadsFixture& t) { auto d = t.folder.getChildFile ("Folder.wav"); d.createDirectory(); return d; },
              Expect::refused, "is a folder" },
        { "a file that is gone", [] (PadsFixture& t) { return t.folder.getChildFile ("vanished.wav"); }, Expect::refused, "can't be found" },
    };
    return cases;
}

// The parameter is an index into handedFiles().
class HandingFiles : public PadsFixture, public ::testing::WithParamInterface<size_t> {};
} // namespace

TEST_P (HandingFiles, AFileIsLoadedOrRefusedAndARefusedOneLeavesThePadAsItWas)
{
    const auto& c = handedFiles()[GetParam()];
    auto p = make();
    const auto before = wav ("before.wav", level (0.25f, 48000, 0.1));
    give (*p, 7, before);
    // Kept only as an address to compare with; it is never dereferenced, since the old sample may
    // be freed after a successful load.
    const auto* previous = p->getPadSound (7).get();

    const auto file = c.make (*this);
    p->setPadFile (7, file);
    ASSERT_TRUE (p->waitForLoads (60000));
    // A sound is expected in both outcomes: the new one after a load, the earlier one after a
    // refusal.
    const auto sound = p->getPadSound (7);
    ASSERT_NE (sound, nullptr) << c.what;

    if (c.expect == Expect::loads)
    {
        EXPECT_NE (sound.get(), previous) << c.what << ": " << p->getPadMessage (7);
        EXPECT_EQ (sound->file, file) << c.what;
        EXPECT_EQ (p->getPadFile (7), file) << c.what;
        // Samples are held in stereo whatever the file has: one channel fills both sides, and
        // eight come down to two.
        EXPECT_EQ (sound->buffer.getNumChannels(), 2);
        // Four frames follow the sound's own length, so 24000 frames of sound take a buffer of
        // 24004.
        EXPECT_EQ (sound->buffer.getNumSamples(), sound->length + 4);
        EXPECT_EQ (sound->buffer.getMagnitude (0, sound->length, 4), 0.0f) << "the guard frames are silent";
        EXPECT_GT (sound->buffer.getMagnitude (1, 0, sound->length), 0.05f) << c.what << ": the right side plays too";
        if (c.seconds > 0.0)
        {
            EXPECT_NEAR (sound->length / sound->sampleRate, c.seconds, 0.001) << c.what;
        }
        EXPECT_TRUE (p->getPadMessage (7).contains (c.messagePart)) << c.what << ": " << p->getPadMessage (7);
    }
    else
    {
        EXPECT_EQ (sound.get(), previous) << c.what;
        EXPECT_EQ (p->getPadFile (7), before) << c.what;
        EXPECT_FALSE (p->isPadMissing (7));
        EXPECT_TRUE (p->getPadMessage (7).contains (c.messagePart)) << c.what << ": " << p->getPadMessage (7);
        // The message has to name the file that was refused, not the one the pad still holds.
        EXPECT_TRUE (p->getPadMessage (7).contains (file.getFileName())) << c.what;
        // Note 43 is 36 + 7, the pad under test. The earlier sound lasts 0.1 s, 4800 frames, so
        // sample 1200 lies well inside it and reads its level of 0.25.
        const auto out = render (*p, 2400, { { 0, on (43) } });
        EXPECT_NEAR (out.getSample (0, 1200), 0.25f, 0.01f) << c.what << ": the old sound still plays";
    }
}

// The range ends before size(), so a new row in the table becomes a test without a change here.
// Test names may hold only letters, digits and underscores, so the index is used instead of the
// descriptions, which contain spaces.
INSTANTIATE_TEST_SUITE_P (Files, HandingFiles, ::testing::Range ((size_t) 0, handedFiles().size()),
                          [] (const auto& info) { return "file" + std::to_string (info.index); });

TEST_F (PadsFixture, ASoundRefusedOnAnEmptyPadLeavesItEmpty)
{
    auto p = make();
    p->setPadFile (9, folder.getChildFile ("none.wav"));
    ASSERT_TRUE (p->waitForLoads (20000));
    EXPECT_EQ (p->getPadFile (9), juce::File());
    EXPECT_FALSE (p->isPadMissing (9));
    // The message stays on the pad although the pad has neither a file nor a sound.
    EXPECT_FALSE (p->getPadMessage (9).isEmpty());
}

// Prepared again by the playback context while it plays (another owner prepared
// it meanwhile): the voices' envelopes take the new rate outside any running block.
TEST_F (PadsFixture, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    give (*p, 0, wav ("tone.wav", samplertest::tone (440.0, 48000.0, 2.0)));
    const auto played = builtintest::playWhilePrepared (*p, 36);
    // A minimum number of blocks makes sure that playing really went on for a while; with hardly
    // any blocks the check for non-finite samples would prove little.
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
