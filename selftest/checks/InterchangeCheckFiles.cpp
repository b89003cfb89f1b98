/*
 * Reads the AAF and OMF files of a given folder, gets their media, imports them into a Session and
 * renders a stretch to hear that they play. The AAFs have known contents and are held against
 * exact times, names and gains, while the OMFs are judged mostly by whether their own numbers
 * agree. Embedded media is also checked as files: format, header, length, level, and what a second
 * or a cancelled copy does. Media has to be resolved before a timeline is imported, and the copy
 * folders must start empty for the byte counts to mean anything. AAF files or an OMF folder that
 * aren't there are passed over, but the check on a broken AAF runs regardless.
 */
#include "selftest/checks/InterchangeCheckParts.h"

#include "interchange/Interchange.h"
#include "interchange/MediaLookup.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "session/Session.h"
#include "session/import/SessionTimelineImport.h"
#include "session/ops/SessionInserts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace FeatureTests
{
namespace
{
bool near (double a, double b, double within = 0.001) { return std::abs (a - b) <= within; }

// Remembers the last progress report, so that a test can see after the copy whether it ran to the
// end. The callback holds a pointer to the Recorder, which therefore has to outlive the
// resolveMedia call it is passed to.
struct Recorder
{
    // Both stay 0 if no progress is reported, so equality alone would prove nothing; aafTurn also
    // asks for done above 0.
    juce::int64 done = 0, total = 0;
    Interchange::MediaProgress callback()
    {
        // True lets the copy go on; the cancel test in omfFile returns false to stop it.
        return [this] (juce::int64 d, juce::int64 t, const juce::String&) { done = d; total = t; return true; };
    }
};

Interchange::MediaProgress continuer()
{
    return [] (juce::int64, juce::int64, const juce::String&) { return true; };
}

// Null when the file can't be opened or no basic format recognises it. The reader holds its own
// stream, so it may outlive the format manager made here.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

/** The largest magnitude of the first 48000 samples of the left channel; -1 unreadable. */
float firstSecondMagnitude (const juce::File& file, int* bits = nullptr)
{
    auto reader = openReader (file);
    if (reader == nullptr)
        return -1.0f;
    // Left untouched when the file is unreadable, so the caller has to set a starting value.
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    juce::AudioBuffer<float> left (1, 48000);
    left.clear();
    reader->read (&left, 0, 48000, 0, true, false);
    return left.getMagnitude (0, 0, 48000);
}

juce::String seconds3 (double s) { return juce::String (s, 3); }

// Runs one AAF from reading to rendering. The linked and the embedded file describe the same reel,
// so they share the expected values; the embedded flag picks the copy folder and adds the checks
// on extracted media. The text n goes in front of each check line.
void aafTurn (bool& pass, engine::Engine& engine, const juce::File& file, const juce::String& n, bool embedded,
              const juce::File& given, const juce::File& checkFolder)
{
    auto timeline = Interchange::read (file, 25.0, false);
    check (pass, n + ": read", timeline.error.isEmpty() && timeline.title == "Reel 1", timeline.error);
    check (pass, n + ": 25 fps from 01:00:00:00", near (timeline.fps, 25.0, 1e-6) && near (timeline.start, 3600.0, 1e-6),
           juce::String (timeline.fps) + " fps, start " + juce::String (timeline.start));
    check (pass, n + ": tracks DX and FX, 3 clips",
           timeline.trackNames.size() == 2 && timeline.trackNames[0] == "DX" && timeline.trackNames[1] == "FX"
               && timeline.clips.size() == 3,
           timeline.trackNames.joinIntoString (",") + " " + juce::String ((int) timeline.clips.size()));

    // The three clips are looked at by index, so a wrong count, already reported above, must not
    // get this far.
    if (timeline.clips.size() == 3)
    {
        const auto& c1 = timeline.clips[0];
        // The clip lasts from 2 s to 5 s after the start. Its fade of 0.48 s is the 12-frame
        // transition at 25 fps.
        check (pass, n + ": clip 1 at 01:00:02:00, 1 s into DX take 1, fades out under the transition",
               near (c1.start, 3602.0) && near (c1.end, 3605.0) && near (c1.sourceIn, 1.0) && near (c1.fadeOut, 0.48)
                   && c1.name == "DX take 1",
               seconds3 (c1.start) + " - " + seconds3 (c1.end) + " src " + seconds3 (c1.sourceIn) + " " + c1.name);
        const auto& c2 = timeline.clips[1];
        // The transition ends at 3605.0, so this clip begins 0.48 s earlier, at 3604.52, and both
        // clips sound in between.
        check (pass, n + ": clip 2 starts under the 12-frame transition and fades in",
               near (c2.start, 3604.52) && near (c2.fadeIn, 0.48) && near (c2.sourceIn, 5.0),
               seconds3 (c2.start) + " src " + seconds3 (c2.sourceIn));
        const auto& c3 = timeline.clips[2];
        // A gain of one half is 20 * log10 (0.5) = -6.02 dB. Track numbers count from 0, so 1 is
        // FX; the clip starts before the two DX clips yet comes after them, because the list goes
        // track by track.
        check (pass, n + ": clip gain from the audio gain effect (-6 dB)",
               near (c3.gainDb, -6.02, 0.05) && near (c3.start, 3601.0) && c3.track == 1, juce::String (c3.gainDb, 2));
    }

    {
        const std::pair<double, const char*> expected[] { { 3600.0, "Shot A" }, { 3602.0, "Shot B" }, { 3603.0, "Shot C" },
                                                          { 3605.0, "Black" }, { 3606.0, "Shot D" } };
        // The count is settled first. The loop then walks all cuts found, however many, to list
        // them in the detail, and compares just those that have an expected entry.
        bool cutsOk = timeline.cuts.size() == 5;
        juce::String detail;
        for (size_t i = 0; i < timeline.cuts.size(); ++i)
        {
            const auto& cut = timeline.cuts[i];
            if (i < 5 && ! (near (cut.time, expected[i].first) && cut.name == expected[i].second))
                cutsOk = false;
            detail << Interchange::formatTimecode (cut.time, 25.0, false) << " " << cut.name << " | ";
        }
        if (timeline.cuts.empty())
            detail = " (make the AAFs again with tools/interchange/make_aaf.py --check)";
        check (pass, n + ": picture cuts from V1 (a dissolve's clip where it starts, black for a filler, none for the filler at the end)",
               cutsOk, detail);
    }

    // Each variant gets its own folder, so media copied for the linked file can't be taken for
    // media extracted from the embedded one.
    const auto copyFolder = checkFolder.getChildFile (embedded ? "Embedded media" : "Imported");
    Recorder recorder;
    const int found = Interchange::resolveMedia (timeline, { given }, copyFolder, true, recorder.callback());
    check (pass, n + (embedded ? ": embedded media written out as WAV" : ": linked media relinked by name"), found == 3,
           juce::String (found));

    // The folder must have been empty before: files already there are not copied again, and done
    // would stay at 0.
    if (embedded)
    {
        check (pass, n + ": progress counts the AAF's media and reaches the end",
               recorder.done > 0 && recorder.done == recorder.total && recorder.done == timeline.extractedBytes,
               juce::String (recorder.done) + " of " + juce::String (recorder.total));
        // The copy still carries the byte count of the first run, so a 0 afterwards shows that the
        // second call counted afresh and copied nothing. No search folder is given, which leaves
        // the copy folder as the place to find the media.
        auto again = timeline;
        Interchange::resolveMedia (again, {}, copyFolder, true, continuer());
        check (pass, n + ": again: the files already copied out are used, nothing copied", again.extractedBytes == 0,
               juce::String (again.extractedBytes));
        if (! timeline.clips.empty())
        {
            auto reader = openReader (timeline.clips[0].file);
            bool ok = false;
            if (reader != nullptr && reader->sampleRate > 0)
            {
                juce::Range<float> level;
                reader->readMaxLevels (0, reader->lengthInSamples, &level, 1);
                // Length is taken in seconds through the file's own sample rate, so the check
                // doesn't depend on which rate the media was kept at.
                ok = near ((double) reader->lengthInSamples / reader->sampleRate, 10.0, 0.01)
                     && near (std::max (-level.getStart(), level.getEnd()), 0.4, 0.01);
            }
            check (pass, n + ": the extracted file is the tone (10 s, peak 0.4)", ok);
        }
    }

    Session session (engine);
    session.getInserts().setMasterVolumeDb (0.0f);
    const auto result = session.importTimeline (timeline, timeline.start);
    check (pass, n + ": imported", result.clips == 3 && result.missingClips == 0,
           juce::String (result.clips) + " / " + juce::String (result.missingClips));

    // The FX clip's 3601 s less the timeline start of 3600 s puts it at 1 s, on the second of the
    // new lanes. Its clip gain should arrive as the item's edgeVolume.
    const SessionRecords::AudioItem* fx = nullptr;
    for (const auto& item : session.getModel().audioItems)
        if (item.lane == result.firstLane + 1 && std::abs (item.start - 1.0) <= 0.002)
        {
            fx = &item;
            break;
        }
    check (pass, n + ": FX item at 1 s with -6 dB", fx != nullptr && near (fx->edgeVolume, -6.02, 0.05));

    const float playing = renderImportPeak (session, 2.5, 3.0);
    // The window ends at 0.9 s, just before the first item at 1 s. It is rendered only when sound
    // was found above; otherwise 1.0 makes the check fail, so a wholly silent import can't pass.
    const float before = playing > 0.1f ? renderImportPeak (session, 0.0, 0.9) : 1.0f;
    check (pass, n + ": plays at 3 s, silent before 1 s", playing > 0.1f && before < 0.001f);
}

// linked.aaf stands for the pair: without it both turns are reported as skipped, with it both are
// run.
void linkedAndEmbedded (bool& pass, engine::Engine& engine, const juce::File& given, const juce::File& checkFolder)
{
    if (! given.getChildFile ("linked.aaf").existsAsFile())
    {
        SelfTest::skipped ("AAF checks", "no linked.aaf / embedded.aaf in the folder given");
        return;
    }
    aafTurn (pass, engine, given.getChildFile ("linked.aaf"), "AAF (linked)", false, given, checkFolder);
    aafTurn (pass, engine, given.getChildFile ("embedded.aaf"), "AAF (embedded)", true, given, checkFolder);
}

/** Whole WAV files copied byte for byte carry one RIFF header, not a second inside the first. */
bool oneRiffHeader (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // More than 60 bytes keeps both comparisons below inside the block, the later of which ends at
    // byte 48.
    if (! file.loadFileAsData (bytes) || bytes.getSize() <= 60)
        return false;
    const auto* b = static_cast<const char*> (bytes.getData());
    // A plain PCM WAV header takes 44 bytes: 12 for RIFF/WAVE, 24 for the format chunk and 8 for
    // the data chunk's head. A file wrapped in a new header would show its own "RIFF" right there,
    // as the first audio bytes.
    return std::memcmp (b, "RIFF", 4) == 0 && std::memcmp (b + 44, "RIFF", 4) != 0;
}

// Covers an AAF whose media are complete WAV files: they must come out unwrapped, still 16 bit, at
// a peak of 0.25 give or take 0.01. Returns without a check line when the folder has no such AAF.
void wholeWavFiles (bool& pass, const juce::File& given, const juce::File& checkFolder)
{
    const auto file = given.getChildFile ("embedded_wav.aaf");
    if (! file.existsAsFile())
        return;
    auto timeline = Interchange::read (file, 25.0, false);
    const auto folder = checkFolder.getChildFile ("Embedded WAV media");
    folder.deleteRecursively();
    const int found = Interchange::resolveMedia (timeline, {}, folder, true, {});

    // Both start out false for an empty timeline, since a loop over no clips would otherwise pass.
    bool headers = ! timeline.clips.empty(), tones = ! timeline.clips.empty();
    float magnitude = 0.0f;
    for (const auto& clip : timeline.clips)
    {
        headers = headers && oneRiffHeader (clip.file);
        int bits = 0;
        magnitude = firstSecondMagnitude (clip.file, &bits);
        tones = tones && bits == 16 && magnitude > 0.24f && magnitude < 0.26f;
    }
    check (pass, "AAF with whole WAV files inside: copied as they are (one header)",
           found == (int) timeline.clips.size() && headers, juce::String (found));
    check (pass, "...and they play the tone (peak " + juce::String (magnitude, 3) + ")", tones);
}

// The AIFF counterpart of wholeWavFiles. The extension is checked as well as the level, since the
// media has to come out as .aif and not under a WAV name.
void wholeAiffFiles (bool& pass, const juce::File& given, const juce::File& checkFolder)
{
    const auto file = given.getChildFile ("embedded_aif.aaf");
    if (! file.existsAsFile())
        return;
    auto timeline = Interchange::read (file, 25.0, false);
    const auto folder = checkFolder.getChildFile ("Embedded AIFF media");
    folder.deleteRecursively();
    const int found = Interchange::resolveMedia (timeline, {}, folder, true, {});

    bool ok = ! timeline.clips.empty();
    float magnitude = 0.0f;
    for (const auto& clip : timeline.clips)
    {
        // Measured before the combined test, so the message shows a level even when an earlier
        // clip has failed. The figure printed is that of the last clip.
        magnitude = firstSecondMagnitude (clip.file);
        ok = ok && clip.file.hasFileExtension ("aif") && magnitude > 0.24f && magnitude < 0.26f;
    }
    check (pass, "AAF with whole AIFF files inside: .aif files that play the tone (peak " + juce::String (magnitude, 3) + ")",
           found == (int) timeline.clips.size() && ok, juce::String (found));
}

// Checks whichever OMF it is given. Clip counts and times aren't known beforehand, so the counts
// found at one stage are held against those of the next. A file with linked media only ends early,
// because what can be found depends on what lies beside it.
void omfFile (bool& pass, engine::Engine& engine, const juce::File& file, const juce::File& checkFolder)
{
    const auto n = "OMF " + file.getFileName();
    auto timeline = Interchange::read (file, 25.0, false);
    const int clipCount = (int) timeline.clips.size();
    check (pass, n + ": read", timeline.error.isEmpty() && clipCount > 0 && timeline.trackCount > 0,
           timeline.error.isNotEmpty() ? timeline.error
                                       : juce::String (clipCount) + " clips on " + juce::String (timeline.trackCount)
                                             + " tracks, " + juce::String (timeline.fps, 3) + " fps from "
                                             + Interchange::formatTimecode (timeline.start, timeline.fps, timeline.dropFrame));
    // A millisecond of slack allows for rounding when edit units are turned into seconds.
    bool shaped = true;
    for (const auto& clip : timeline.clips)
        shaped = shaped && clip.end > clip.start && clip.start >= timeline.start - 0.001 && clip.sourceIn >= -0.001;
    check (pass, n + ": clips have length, start after the timeline start, sources from 0", shaped);

    // Counts clips, not media files; two clips cut from one take count as two, which matches what
    // resolveMedia returns.
    int embedded = 0;
    for (const auto& clip : timeline.clips)
        embedded += clip.embeddedSegments.empty() ? 0 : 1;

    if (embedded > 0)
    {
        const auto cancelFolder = checkFolder.getChildFile ("OMF media (cancel)");
        cancelFolder.deleteRecursively();
        juce::int64 firstTotal = 0;
        // Works on a copy, so the timeline itself stays unresolved for the resumed run and the
        // full run that follow.
        auto halfWay = timeline;
        const int cancelled = Interchange::resolveMedia (halfWay, {}, cancelFolder, true,
            [&firstTotal] (juce::int64 done, juce::int64 total, const juce::String&)
            {
                firstTotal = total;
                // Goes on while less than half is done; with 1000 bytes in total, the first report
                // of 500 or more stops the copy.
                return done < total / 2;
            });
        const int whole = cancelFolder.getNumberOfChildFiles (juce::File::findFiles);
        const int parts = cancelFolder.getNumberOfChildFiles (juce::File::findFiles, "*.part");
        // A cancelled call returns -1. At least one whole file must be left behind, or the resumed
        // run below would have nothing to keep.
        check (pass, n + ": Cancel half way: stopped, no half-copied file left",
               cancelled == -1 && parts == 0 && whole >= 1 && firstTotal >= 1,
               juce::String (whole) + " whole, " + juce::String (parts) + " .part");

        Recorder recorder;
        auto again = timeline;
        const int resumed = Interchange::resolveMedia (again, {}, cancelFolder, true, recorder.callback());
        // The total must be smaller than the first time because the files already whole no longer
        // count towards it, while the number of clips found is still the full one.
        check (pass, n + ": again: the whole files are kept, the rest copied, the bar reaches the end",
               resumed == embedded && recorder.total == recorder.done && recorder.total < firstTotal
                   && recorder.total == again.extractedBytes,
               juce::String (resumed) + " found, " + juce::String (recorder.total) + " of " + juce::String (firstTotal)
                   + " bytes this time");
        cancelFolder.deleteRecursively();
    }

    const int found = Interchange::resolveMedia (timeline, {}, checkFolder.getChildFile ("OMF media"), true, {});
    if (embedded == 0)
    {
        SelfTest::printLine (n + ": linked media, " + juce::String (found) + " of " + juce::String (clipCount)
                             + " found next to it (not checked)");
        return;
    }

    int readable = 0, longEnough = 0;
    for (const auto& clip : timeline.clips)
        if (clip.file.existsAsFile())
            if (auto reader = openReader (clip.file); reader != nullptr)
            {
                ++readable;
                // The file has to reach the last source moment the clip uses, with 0.05 s of
                // slack. A 3 s clip that begins 1 s into its source needs 4 s, so a file of 3.96 s
                // passes and one of 3.9 s doesn't.
                if (reader->sampleRate > 0
                    && (double) reader->lengthInSamples / reader->sampleRate + 0.05 >= clip.end - clip.start + clip.sourceIn)
                    ++longEnough;
            }
    check (pass, n + ": embedded media copied out and readable, long enough for each clip",
           found == embedded && readable == embedded && longEnough == embedded,
           juce::String (embedded) + " embedded, " + juce::String (found) + " found, " + juce::String (readable)
               + " readable, " + juce::String (longEnough) + " long enough");

    // Consolidated media comes out as the kind of file it was kept as (WAV,
    // or AIFC from editors on the Mac) and plays the takes' tone.
    juce::StringArray kinds;
    bool asKept = true;
    float peak = 0.0f;
    for (const auto& clip : timeline.clips)
        if (! clip.embeddedSegments.empty())
        {
            kinds.addIfNotAlreadyThere (clip.embeddedExtension);
            auto reader = openReader (clip.file);
            // The extension and the format the reader recognised must both match, so AIFF data
            // under a .wav name, or the reverse, is caught.
            asKept = asKept && reader != nullptr && clip.file.getFileExtension() == clip.embeddedExtension
                  && reader->getFormatName() == (clip.embeddedExtension == ".aif" ? "AIFF file" : "WAV file");
            if (reader != nullptr)
            {
                juce::Range<float> level;
                reader->readMaxLevels (0, reader->lengthInSamples, &level, 1);
                // The highest peak over all clips is kept: none may go above 0.41, and at least
                // one has to come close to 0.4.
                peak = std::max (peak, std::max (-level.getStart(), level.getEnd()));
            }
        }
    check (pass, n + ": the media comes out as the " + kinds.joinIntoString (", ") + " files it was kept as, the tone at peak 0.40",
           asKept && near (peak, 0.4, 0.01), "peak " + juce::String (peak, 3));

    Session session (engine);
    const auto result = session.importTimeline (timeline, timeline.start);
    // Clips whose media wasn't found are to be counted as missing, not dropped, so the two figures
    // add up to clipCount.
    check (pass, n + ": imported", result.clips == found && result.missingClips == clipCount - found,
           juce::String (result.clips) + " items, " + juce::String (result.missingClips) + " missing");
    // The import puts timeline.start at 0 s, so the earliest clip's distance from it is where
    // sound begins. The render starts 0.2 s later; a failed render gives -1 and fails too.
    const double from = Interchange::earliestClipStart (timeline) - timeline.start;
    check (pass, n + ": it plays", renderImportPeak (session, from + 0.2, from + 1.2) > 0.0f);
}
} // namespace

// The AAFs are looked for by fixed names, the OMFs by extension and directly in the folder, not in
// its subfolders.
void checkInterchangeFiles (bool& pass, engine::Engine& engine, const juce::File& given, const juce::File& checkFolder)
{
    linkedAndEmbedded (pass, engine, given, checkFolder);
    wholeWavFiles (pass, given, checkFolder);
    wholeAiffFiles (pass, given, checkFolder);

    if (given.isDirectory())
        for (const auto& file : given.findChildFiles (juce::File::findFiles, false, "*.omf"))
            omfFile (pass, engine, file, checkFolder);

    const auto bad = checkFolder.getChildFile ("bad.aaf");
    // Plain text under an .aaf name: read has to answer with an error message rather than clips.
    bad.replaceWithText ("hello", false, false, "\r\n");
    const auto broken = Interchange::read (bad, 25.0, false);
    check (pass, "a broken AAF is refused, not a crash", broken.error.isNotEmpty(), broken.error);
}
} // namespace FeatureTests
