/*
 * Puts timecode arithmetic and a small hand-written EDL through the import chain, then hands over
 * to the large-timeline and AAF/OMF groups. The EDL takes the whole path: text to Timeline, clip
 * names to files, Timeline to Session items, and items to rendered sound, which is measured. Test
 * tones are generated here, so the expected offsets and levels follow from the numbers passed in.
 * The groups share one work folder, which has to be emptied before the first of them runs, and one
 * pass flag handed along by reference.
 */
#include "selftest/checks/InterchangeCheck.h"
#include "selftest/checks/InterchangeCheckParts.h"

#include "interchange/Interchange.h"
#include "interchange/MediaLookup.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/Session.h"
#include "session/import/SessionTimelineImport.h"
#include "session/ops/SessionInserts.h"

#include <cmath>

namespace FeatureTests
{
// Writes a mono 24-bit sine at 48 kHz. A stampSeconds of 0 or more becomes the BWF time reference
// in samples; a negative one leaves the file unstamped. On failure the same File comes back, so a
// caller notices it only through later checks.
juce::File writeBwfTone (const juce::File& file, double frequencyHz, float amplitude, double seconds, double stampSeconds)
{
    // FileOutputStream opens an existing file at its end, so an old tone left in place would stay
    // in front of the new one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return file;

    juce::StringPairArray metadata;
    // The time reference is a sample count: 36000 s gives 36000 * 48000 = 1728000000 samples,
    // which a reader at 48 kHz turns back into 10:00:00:00.
    if (stampSeconds >= 0.0)
        metadata = juce::WavAudioFormat::createBWAVMetadata ("test", "Tolva", {}, juce::Time::getCurrentTime(),
                                                             (juce::int64) (stampSeconds * 48000.0), {});
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, metadata, 0));
    if (writer == nullptr)
        return file;
    // The writer owns the stream once it has been created, so the unique_ptr must let go here or
    // the stream would be deleted twice. Before this point a failed writer leaves the stream with
    // the unique_ptr, which frees it.
    stream.release();

    const int frames = (int) (seconds * 48000.0);
    // The buffer keeps at least one sample even for a zero length; the write below still uses the
    // true frame count.
    juce::AudioBuffer<float> tone (1, std::max (frames, 1));
    for (int n = 0; n < frames; ++n)
        tone.setSample (0, n, (float) std::sin (n * juce::MathConstants<double>::twoPi * frequencyHz / 48000.0) * amplitude);
    writer->writeFromAudioSampleBuffer (tone, 0, frames);
    // The writer is destroyed on the way out, which completes the WAV header and closes the file,
    // so the caller can read it at once.
    return file;
}

// Renders t0 to t1, in seconds of the project, to a WAV and returns the largest magnitude in its
// first channel. A render that gives no file, or one that can't be read, returns -1, which fails
// any "louder than" test.
float renderImportPeak (Session& session, double t0, double t1)
{
    RenderOptions options;
    options.start = t0;
    options.end = t1;
    options.normaliseTargetDb = -1.0f;
    const auto files = renderAudio (session, -1, temporaryFolder().getChildFile ("tolva_import_peak.wav"), options);
    if (files.isEmpty())
        return -1.0f;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[0]));
    if (reader == nullptr)
        return -1.0f;
    juce::Range<float> level;
    reader->readMaxLevels (0, reader->lengthInSamples, &level, 1);
    // The range holds the lowest and highest sample, so the peak is the larger of the two
    // distances from zero: -0.3 to 0.2 gives 0.3.
    return std::max (-level.getStart(), level.getEnd());
}

void checkTimecode (bool& pass)
{
    constexpr double ntsc = 30000.0 / 1001.0;
    // One hour and 10 s make 3610 s, and frame 12 of 25 adds 0.48 s.
    const double t25 = Interchange::parseTimecode ("01:00:10:12", 25.0, false);
    check (pass, "timecode 25 fps", std::abs (t25 - 3610.48) < 1e-6);

    // Formatting has to undo parsing exactly. A mistake that both directions share would cancel
    // out here, which is why the hour below is held against real time.
    const auto back = Interchange::formatTimecode (Interchange::parseTimecode ("01:23:45;12", ntsc, true), ntsc, true);
    check (pass, "drop-frame timecode round trip", back == "01:23:45;12", back);

    // Drop-frame skips two frame numbers a minute except each tenth minute, 108 in an hour: 108000
    // - 108 = 107892 frames, or 3599.9964 s at 30000/1001. Counted without the drop it would be
    // 3603.6 s.
    const double hour = Interchange::parseTimecode ("01:00:00;00", ntsc, true);
    check (pass, "drop-frame: 01:00:00;00 is one real hour", std::abs (hour - 3600.0) < 0.01);
}

namespace
{
// Expected to give eight clips: one each from events 1, 2 and 6, two from event 3 (AA), three from
// event 5 (A2 and its AUD 3 4 line), none from the video event 4. Event 2 is a pair of lines, a
// zero-length cut and then a 25-frame dissolve, 1 s at 25 fps.
const char* const edlText =
    "TITLE: SC1 test\r\n"
    "FCM: NON-DROP FRAME\r\n"
    "\r\n"
    "001  SC1DX    A     C        10:00:02:00 10:00:06:00 01:00:10:00 01:00:14:00\r\n"
    "* FROM CLIP NAME: SC1_DX.wav\r\n"
    "002  SC1DX    A     C        10:00:08:00 10:00:08:00 01:00:14:00 01:00:14:00\r\n"
    "002  SC1DX    A     D    025 10:00:12:00 10:00:15:00 01:00:14:00 01:00:17:00\r\n"
    "* FROM CLIP NAME: SC1_DX.wav\r\n"
    "003  AX       AA    C        00:00:01:00 00:00:03:00 01:00:20:00 01:00:22:00\r\n"
    "* FROM CLIP NAME: SC1_FX.wav\r\n"
    "004  AX       V     C        00:00:00:00 00:00:05:00 01:00:30:00 01:00:35:00\r\n"
    "005  AX       A2    C        00:00:00:00 00:00:02:00 01:00:40:00 01:00:42:00\r\n"
    "AUD  3    4\r\n"
    "* FROM CLIP NAME: SC1_FX.wav\r\n"
    "006  MISSING  A     C        00:00:00:00 00:00:02:00 01:00:50:00 01:00:52:00\r\n"
    "* FROM CLIP NAME: NotThere.wav\r\n";

// Finds the first item on a lane that starts within 2 ms of the given time, or null. The pointer
// goes into the model's own list, so it must not be used after an edit or undo changes that list.
const SessionRecords::AudioItem* itemAt (const Session& session, int lane, double start)
{
    for (const auto& item : session.getModel().audioItems)
        if (item.lane == lane && std::abs (item.start - start) <= 0.002)
            return &item;
    return nullptr;
}

bool near (double a, double b) { return std::abs (a - b) <= 0.001; }
} // namespace

// Follows the EDL from text to sound. The stages depend on each other: media is resolved on the
// Timeline before the import, and the undo check comes last because it takes away the items the
// earlier checks look at.
void checkEdlImport (bool& pass, engine::Engine& engine, const juce::File& checkFolder)
{
    const auto media = checkFolder.getChildFile ("Media");
    media.createDirectory();
    // The stamp of 36000 s makes this file begin at 10:00:00:00, so source timecode 10:00:02:00
    // lies 2 s into it. The other file carries no stamp, which tests the case where source
    // timecode counts from the file's start.
    writeBwfTone (media.getChildFile ("SC1_DX.wav"), 1000.0, 0.3f, 20.0, 36000.0);
    writeBwfTone (media.getChildFile ("SC1_FX.wav"), 500.0, 0.3f, 20.0, -1.0);
    const auto edl = checkFolder.getChildFile ("SC1.edl");
    edl.replaceWithText (edlText, false, false, "\r\n");

    auto timeline = Interchange::read (edl, 25.0, false);
    check (pass, "EDL read", timeline.error.isEmpty() && timeline.title == "SC1 test", timeline.error);
    check (pass, "EDL: 4 audio tracks, 8 clips (video-only event skipped)",
           timeline.trackCount == 4 && timeline.clips.size() == 8,
           juce::String (timeline.trackCount) + " tracks, " + juce::String ((int) timeline.clips.size()) + " clips");
    // The first event is at 01:00:10:00, yet the timeline is expected to start on the hour; the
    // item positions below are counted from there.
    check (pass, "EDL: starts at 01:00:00:00", std::abs (timeline.start - 3600.0) < 1e-6);

    // NotThere.wav is not among the files written above, so one clip of the eight has to stay
    // without media.
    const int found = Interchange::resolveMedia (timeline, { media }, checkFolder.getChildFile ("Imported"), true, {});
    check (pass, "EDL: media found by clip name (7 of 8)", found == 7, juce::String (found));

    Session session (engine);
    session.getInserts().setMasterVolumeDb (0.0f);
    // Counts are compared with what a new Session already holds, so Tracks it starts with don't
    // upset the check.
    const int lanesBefore = (int) session.getModel().lanes.size();
    const auto result = session.importTimeline (timeline, timeline.start);
    const auto& lanes = session.getModel().lanes;
    check (pass, "EDL import: 7 items, 1 missing, 4 new Tracks",
           result.clips == 7 && result.missingClips == 1 && result.lanesAdded == 4 && (int) lanes.size() == lanesBefore + 4,
           juce::String (result.clips) + " / " + juce::String (result.missingClips) + " / " + juce::String (result.lanesAdded));
    check (pass, "EDL import: Tracks named A1..A4",
           (int) lanes.size() > lanesBefore + 3 && lanes[(size_t) lanesBefore].name == "A1"
               && lanes[(size_t) lanesBefore + 3].name == "A4");

    const int lane = result.firstLane;
    const auto* first = itemAt (session, lane, 10.0);
    // The event lasts 4 s, and the 1 s dissolve that follows lengthens it to 5 s with a 1 s fade
    // at its end.
    check (pass, "event 1: at 10 s, 2 s into the file (BWF 10:00:00:00), runs on 1 s under the dissolve and fades out",
           first != nullptr && near (first->offset, 2.0) && near (first->length, 5.0) && near (first->fadeOut, 1.0),
           first == nullptr ? juce::String ("missing")
                            : "offset " + juce::String (first->offset, 3) + " length " + juce::String (first->length, 3));
    const auto* second = itemAt (session, lane, 14.0);
    check (pass, "event 2: dissolve in (1 s fade), 12 s into the file",
           second != nullptr && near (second->fadeIn, 1.0) && near (second->offset, 12.0) && near (second->length, 3.0));
    const auto* third = itemAt (session, lane + 1, 20.0);
    check (pass, "event 3 on A1 and A2, no time stamp: from the file's start + source timecode",
           third != nullptr && near (third->offset, 1.0) && itemAt (session, lane, 20.0) != nullptr);
    check (pass, "AUD 3 4: event 5 on A2, A3 and A4",
           itemAt (session, lane + 1, 40.0) != nullptr && itemAt (session, lane + 2, 40.0) != nullptr
               && itemAt (session, lane + 3, 40.0) != nullptr);
    check (pass, "items of one file share an audio channel",
           first != nullptr && second != nullptr && first->channel == second->channel);

    const float playing = renderImportPeak (session, 11.0, 11.5);
    // Silence before the first item proves something only if the item itself was heard; otherwise
    // 1.0 makes the check fail without another render.
    const float before = playing > 0.1f ? renderImportPeak (session, 8.0, 9.5) : 1.0f;
    check (pass, "it plays where the EDL says", playing > 0.1f && before < 0.001f);

    // The import is one step: one undo takes all of it away (its Tracks too,
    // the render having added no step of its own), one redo brings all back.
    const auto itemsBefore = (int) session.getModel().audioItems.size();
    session.undo();
    const int itemsUndone = (int) session.getModel().audioItems.size();
    const int lanesUndone = (int) session.getModel().lanes.size();
    session.redo();
    const int itemsRedone = (int) session.getModel().audioItems.size();
    check (pass, "undo leaves the import whole",
           itemsBefore == 7 && itemsUndone == 0 && lanesUndone == lanesBefore && itemsRedone == itemsBefore,
           juce::String (itemsBefore) + " -> " + juce::String (itemsUndone) + " -> " + juce::String (itemsRedone));
}

// Runs the groups in turn and goes on after a failed one, so a single run reports on all of them.
bool interchange (engine::Engine& engine, const juce::File& folder)
{
    bool pass = true;
    const auto checkFolder = temporaryFolder().getChildFile ("tolva_interchange");
    // Media copied out by an earlier run would be picked up again instead of copied, which would
    // upset the checks that count copied bytes.
    checkFolder.deleteRecursively();
    checkFolder.createDirectory();

    checkTimecode (pass);
    checkEdlImport (pass, engine, checkFolder);
    checkLargeTimelines (pass, engine, checkFolder);
    checkInterchangeFiles (pass, engine, folder, checkFolder);

    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
