/*
 * Sets values in the settings store and then runs the project code that has to honour them,
 * comparing the outcome in the model, in the engine or in audio files read back from disk. The
 * parts run in a fixed order on one project and one temporary folder: the stamping part writes the
 * take file that the Replace part places, and the fades part writes the six-second file that the
 * real recording is made over. Settings that the engine holds on to, such as input format and
 * velocity mapping, need their apply call after each change. Results collect in one pass flag, and
 * the kept keys are put back at the end.
 */
#include "selftest/checks/SettingsCheck.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/devices/WaveInputDevice.h"
#include "engine/model/Edit.h"
#include "engine/model/TransportControl.h"
#include "media/PeakCache.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/KeptSettings.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/import/MediaImport.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionSyncSettings.h"
#include "session/ops/SessionTakeFiles.h"
#include "session/ops/SessionTempo.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/editors/PianoRoll.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace FeatureTests
{
namespace
{
bool near (double a, double b, double tolerance)   { return std::abs (a - b) <= tolerance; }

// Every key the check sets (and two it only keeps), to be put back as they were.
const char* const keptKeys[] = {
    "record.bitDepth", "record.offsetMs", "record.bwfStamp", "record.precount", "record.precountLength",
    "record.mode", "edit.fadeInMs", "edit.fadeOutMs", "edit.fadeShape", "edit.crossfadeShape",
    "edit.splitCrossfadeMs", "undo.maxSteps", "project.loudness", "midi.velocityCurve", "midi.fixedVelocity",
    "import.convertRate", "import.copyAudio", "cache.folder", "pianoroll.velocityMode", "pianoroll.velocity",
    "pianoroll.lengthMode"
};

// Writes to the settings store only. The inputs, the sync settings and the velocity mapping take a
// new value over when their apply call follows; for the other keys the checks expect the next
// operation to read it.
void set (const juce::String& key, const juce::var& value)     { ::settings::set (key, value); }

// Returns the Broadcast Wave time reference, counted in samples from the time origin. The result
// is -1 both for a file that can't be read as WAV and for one without a stamp, so neither can
// match an expected position. In the unreadable case the two optional outputs are left as the
// caller set them.
juce::int64 timeReference (const juce::File& file, double* seconds = nullptr, juce::int64* frames = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return -1;
    if (seconds != nullptr)
        *seconds = reader->sampleRate > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    if (frames != nullptr)
        *frames = reader->lengthInSamples;
    return reader->metadataValues.getValue ("bwav time reference", "-1").getLargeIntValue();
}

// Returns copies sorted by start, because the model's list is not taken to be in time order and
// the Replace check indexes the pieces from left to right. As copies they stay valid when the
// model is edited afterwards.
std::vector<SessionRecords::AudioItem> itemsOnLane (const Session& s, int lane)
{
    std::vector<SessionRecords::AudioItem> result;
    for (const auto& item : s.getModel().audioItems)
        if (item.lane == lane)
            result.push_back (item);
    std::sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    return result;
}

// The rebuild comes after the model is emptied, so that it works from the empty list.
void deleteAllItems (Session& s)
{
    s.applyEdit ({}, [] (SessionModel& m) { m.audioItems.clear(); });
    s.getItems().getAudio().rebuildAllAudioItems();
}

// Changes the model only; a frame rate of 0 or less keeps the present one. The engine's timecode
// is brought in line by applySyncSettings or applyVideoTimecode.
void setVideo (Session& s, double startTimecode, double fps)
{
    s.applyEdit ({}, [=] (SessionModel& m)
    {
        m.video.startTimecode = startTimecode;
        if (fps > 0)
            m.video.fps = fps;
    });
}

// Turns the transport's count-in range from seconds into beats, so the expected numbers don't
// depend on the tempo: 8 s at 120 BPM is 8 * 120 / 60 = 16 beats. It is read between record() and
// stopRecording().
double countInBeats (Session& s)
{
    const auto range = s.getEdit().getTransport().getCountInRange();
    return range.getLength() * s.getTempo().getBpm() / 60.0;
}

/** The path of the file the project is to use for `file`, once the import has answered (100 ms steps, 50 at most). */
juce::String bringIn (Session& s, const juce::File& file)
{
    juce::String answer;
    bool answered = false;
    MediaImport::bring (s, juce::Array<juce::File> { file }, (MediaImport::Kind) 0,
                        [&] (const MediaImport::Brought& brought)
                        {
                            answered = true;
                            answer = brought.files.isEmpty() || brought.files[0] == juce::File() ? juce::String()
                                                                                                : brought.files[0].getFullPathName();
                        });
    // Pumping keeps the message loop running while the import works, and the wait ends as soon as
    // the answer is in. If none comes, the result is empty, just as when the import brings no
    // file.
    for (int i = 0; i < 50 && ! answered; ++i)
        FeatureTests::pump (100);
    return answer;
}

// Sends one note-on through the curve now in force and returns the velocity that comes out.
// Callers pass 1 to 127, since a note-on with velocity 0 means a note-off in MIDI.
int mapVelocity (int velocity)
{
    return SessionSyncSettings::applyVelocityCurve (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity)).getVelocity();
}

// --- the parts ---------------------------------------------------------------------------

void inputsAndStamps (bool& pass, Session& p, const juce::File& w)
{
    auto& recording = p.getRecording();
    auto& devices = p.engine.getDeviceManager();

    set ("record.bitDepth", 32);
    set ("record.offsetMs", 7.5);
    recording.applyRecordSettingsToInputs();
    // The count guards against an empty success: without any audio input the flag would stay true
    // although nothing was compared.
    int count = 0;
    bool all = true;
    for (int i = 0; i < devices.getNumWaveInputDevices(); ++i)
        if (auto* d = devices.getWaveInputDevice (i))
        {
            ++count;
            all = all && d->getRecordingBitDepth() == 32 && near (d->getRecordAdjustmentMs(), 7.5, 0.001);
        }
    check (pass, "bit depth 32 and offset 7.5 ms on every audio input", count > 0 && all, juce::String (count) + " inputs");
    set ("record.offsetMs", 0);
    set ("record.bitDepth", 24);
    recording.applyRecordSettingsToInputs();

    // One hour of start timecode separates the two stamp modes. Mode 0 adds it to the position,
    // (3600 + 2.5) * 48000 = 172920000, while mode 1 uses the timeline position alone, 2.5 * 48000
    // = 120000.
    setVideo (p, 3600.0, 0);
    const auto take = w.getChildFile ("take.wav");
    writeBwfTestWav (take, 48000.0, 1.0, 24, 0);
    set ("record.bwfStamp", 0);
    p.getTakeFiles().stampTakeTime (take, 2.5);
    const auto stamp = timeReference (take);
    check (pass, "BWF: session timecode (01:00:02.5 at 48 kHz)", stamp == 172920000, juce::String (stamp));
    set ("record.bwfStamp", 1);
    p.getTakeFiles().stampTakeTime (take, 2.5);
    juce::int64 frames = 0;
    check (pass, "BWF: timeline position", timeReference (take, nullptr, &frames) == 120000);
    // One second at 48 kHz is 48000 frames, and that length has to survive both stampings.
    check (pass, "the samples are untouched", frames == 48000);
    set ("record.bwfStamp", 0);
}

// Starts recording just to read the count-in range, with audio recording switched off so that no
// take is made of it. The length setting is a choice and not a number of bars: 4 is expected to
// give four bars, 1 to give two beats. The setting is read when recording starts, hence the stop
// and restart between the two.
void precount (bool& pass, Session& p)
{
    auto& recording = p.getRecording();
    set ("record.precount", true);
    set ("record.precountLength", 4);
    recording.recordAudio = false;
    recording.record();
    const auto fourBars = countInBeats (p);
    check (pass, "pre-count of four bars = 16 beats in 4/4", near (fourBars, 16.0, 1.0e-6), juce::String (fourBars));
    recording.stopRecording();
    set ("record.precountLength", 1);
    recording.record();
    check (pass, "two beats", near (countInBeats (p), 2.0, 1.0e-6));
    recording.stopRecording();
    set ("record.precount", false);
}

// Checks three things in turn on lane 0: the default fades of a new item, the overlap made by a
// split, and Replace. The fade settings are in milliseconds and the model's values in seconds, so
// 10 and 250 become 0.01 and 0.25.
void fadesAndReplace (bool& pass, Session& p, const juce::File& w)
{
    auto& audio = p.getItems().getAudio();
    set ("edit.fadeInMs", 10);
    set ("edit.fadeOutMs", 250);
    set ("edit.fadeShape", 3);
    const auto six = w.getChildFile ("six.wav");
    writeBwfTestWav (six, 48000.0, 6.0, 24, -1);
    const int added = audio.addAudioItem (six, 0, 0.0);
    {
        // The references into the item list live in a block of their own, because the split that
        // follows changes that list and could leave them dangling.
        const auto& items = p.getModel().audioItems;
        const bool ok = added >= 0 && juce::isPositiveAndBelow (added, (int) items.size())
                        && near (items[(size_t) added].fadeIn, 0.01, 1.0e-9) && near (items[(size_t) added].fadeOut, 0.25, 1.0e-9)
                        && items[(size_t) added].fadeInType == 3;
        check (pass, "a new item gets the fades (10 ms in, 250 ms out, concave)", ok);
    }

    // The default fades go back to zero before the split, so that the fades measured afterwards
    // come from the crossfade alone.
    set ("edit.fadeInMs", 0);
    set ("edit.fadeOutMs", 0);
    set ("edit.fadeShape", 1);
    set ("edit.splitCrossfadeMs", 20);
    p.getItems().getEdits().splitItem (std::max (0, added), 3.0, true);
    {
        const auto& items = p.getModel().audioItems;
        const bool two = items.size() >= 2;
        const auto& first = items.front();
        const auto& last = items.back();
        // The 20 ms are shared evenly around the cut at 3.0: the first part runs on to 3.01 and
        // the second starts at 2.99. Its offset moves to 2.99 as well, so both parts play the same
        // audio in the overlap.
        check (pass, "split with a 20 ms crossfade: the parts overlap 2.99 .. 3.01",
               two && near (first.end(), 3.01, 1.0e-9) && near (last.start, 2.99, 1.0e-9)
                   && near (last.offset, 2.99, 1.0e-9) && near (last.end(), 6.0, 1.0e-9));
        // There is one pair of fade-in and fade-out for each item. The first part must fade out
        // and the last fade in over the full 20 ms of overlap.
        const auto fades = p.getModel().computeItemFades();
        check (pass, "and it plays as a crossfade",
               two && fades.size() == items.size() && near (fades.front().second, 0.02, 1.0e-6) && near (fades.back().first, 0.02, 1.0e-6));
    }

    set ("edit.splitCrossfadeMs", 0);
    deleteAllItems (p);
    const auto take = w.getChildFile ("take.wav");
    // The long item covers 0 to 6 s and the one-second take lies on it from 2 to 3 s. Replace has
    // to cut the long one into 0-2 and 3-6 and leave the take between them, which makes three
    // items.
    audio.addAudioItem (six, 0, 0.0);
    const int t = audio.addAudioItem (take, 0, 2.0);
    set ("record.mode", 1);
    // The take mode is given the take by file path and start, so the start is read back from the
    // model; 2.0 stands in if the item was not added.
    const double takeStart = juce::isPositiveAndBelow (t, (int) p.getModel().audioItems.size()) ? p.getModel().audioItems[(size_t) t].start : 2.0;
    p.getRecording().applyTakeMode ({ { take.getFullPathName(), takeStart } });
    const auto lane = itemsOnLane (p, 0);
    check (pass, "Replace: 0-2, the take 2-3, 3-6",
           lane.size() == 3 && near (lane[0].end(), 2.0, 1.0e-9) && near (lane[1].start, 2.0, 1.0e-9) && near (lane[1].end(), 3.0, 1.0e-9)
               && near (lane[2].start, 3.0, 1.0e-9) && near (lane[2].end(), 6.0, 1.0e-9),
           juce::String ((int) lane.size()) + " items");
    // The start alone doesn't prove the cut right: a piece placed at 3 s with offset 0 would play
    // the file from its beginning. Start and offset both have to be 3.
    const bool playsOn = std::any_of (lane.begin(), lane.end(), [] (const auto& i) { return near (i.start, 3.0, 1.0e-9) && near (i.offset, 3.0, 1.0e-9); });
    check (pass, "the part after the take plays on from 3 s of its file", playsOn);
    set ("record.mode", 0);
}

// Records about two seconds from a real input over an existing item, then checks the file's
// format, its time stamp and the cut made by Replace. Without an input device it returns without
// adding a check, so the result then says nothing about recording.
void realRecording (bool& pass, Session& p, const juce::File& w)
{
    auto& recording = p.getRecording();
    if (recording.getInputDeviceNames().isEmpty())
        return;

    deleteAllItems (p);
    const auto six = w.getChildFile ("six.wav");
    while (p.getModel().lanes.size() < 2)
        p.getLanes().addLane();
    p.getItems().getAudio().addAudioItem (six, 1, 0.0);
    set ("record.bitDepth", 32);
    set ("record.mode", 1);
    set ("record.bwfStamp", 0);
    setVideo (p, 3600.0, 0);

    recording.setLaneInput (1, 0, 0);
    // An empty string means the lane was armed. A refusal is printed and the part goes on, so that
    // the reason stands in the output ahead of the failed take check.
    const auto refused = recording.setLaneArmed (1, true);
    if (refused.isNotEmpty())
        SelfTest::printLine ("arming: " + refused);
    recording.recordAudio = true;
    p.getEdit().getTransport().setPosition (1.0);
    FeatureTests::pump (300);
    recording.record();
    FeatureTests::pump (2000);
    recording.stopRecording();

    std::optional<SessionRecords::AudioItem> take;
    // The take may reach the model some time after the stop, so adoption is tried every 100 ms for
    // up to 6 s. Lane 1 also holds the item that was recorded over, perhaps in pieces by now, so
    // the take is known by its different file.
    for (int i = 0; i < 60 && ! take.has_value(); ++i)
    {
        FeatureTests::pump (100);
        recording.adoptRecordedClips();
        for (const auto& item : p.getModel().audioItems)
            if (item.lane == 1 && juce::File (item.file) != six)
                take = item;
    }
    check (pass, "recorded: a take on the Track", take.has_value());

    if (take.has_value())
    {
        const juce::File file (take->file);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        check (pass, "32-bit float", reader != nullptr && reader->usesFloatingPointData && reader->bitsPerSample == 32);
        if (reader != nullptr)
        {
            const auto read = reader->metadataValues.getValue ("bwav time reference", "-1").getLargeIntValue();
            // Start minus offset is where the file's first sample lies on the timeline, which
            // differs from the item's start when its front is trimmed. A take shown from 1.0 s
            // with offset 0.25 begins at 0.75 s, so at 48 kHz the stamp is 3600.75 * 48000 =
            // 172836000.
            const auto expected = (juce::int64) std::llround ((3600.0 + take->start - take->offset) * reader->sampleRate);
            check (pass, "its BWF time stamp is the session's timecode where it starts", read == expected,
                   juce::String (read) + " / " + juce::String (expected));
        }
        // Counts the pieces of the old item that end by the take's start or begin at its end, with
        // 20 ms of leeway. An uncut item from 0 to 6 s around a take from 1 to 3 s meets neither
        // condition and counts as 0; a proper cut gives 2.
        int outside = 0;
        for (const auto& item : p.getModel().audioItems)
            if (item.lane == 1 && juce::File (item.file) == six
                && (item.end() <= take->start + 0.02 || item.start >= take->end() - 0.02))
                ++outside;
        check (pass, "Replace: the item under it is cut around the take", outside == 2, juce::String (outside));
    }

    recording.setLaneArmed (1, false);
    set ("record.bitDepth", 24);
    set ("record.mode", 0);
    deleteAllItems (p);
}

void undoDepthAndTimecode (bool& pass, Session& p)
{
    set ("undo.maxSteps", 100);
    // Each snapshot is followed by a new tempo, from 100.0 to 114.9 BPM, so that every step has a
    // change to undo. The 150 steps exceed the limit of 100, and the list may hold at most one
    // entry more than the limit.
    for (int i = 0; i < 150; ++i)
    {
        p.takeUndoSnapshot ("t" + juce::String (i));
        p.getTempo().setTempo (100.0 + 0.1 * i);
    }
    int current = 0;
    const auto entries = p.getUndo().getEntries (current);
    check (pass, "100 undo steps kept", entries.size() <= 101, juce::String ((int) entries.size()));
    set ("undo.maxSteps", 300);

    // The start timecode is in seconds, so 36000 is ten hours. The offset and the frame format are
    // set in the engine by the apply calls, and have to be read after them.
    setVideo (p, 36000.0, 29.97);
    p.getSyncSettings().applySyncSettings();
    check (pass, "MTC: timecode offset = the video's start timecode (10:00:00:00)", near (p.getEdit().getTimecodeOffset(), 36000.0, 1.0e-9));
    check (pass, "MTC: 29.97 goes out as 30", p.getEdit().getTimecodeFormat() == engine::Edit::TimecodeType::fps30);
    setVideo (p, 36000.0, 25.0);
    p.applyVideoTimecode();
    check (pass, "25 fps", p.getEdit().getTimecodeFormat() == engine::Edit::TimecodeType::fps25);
}

void cacheAndConversion (bool& pass, Session& p, const juce::File& w)
{
    const auto cache = w.getChildFile ("cache");
    // The cache folder is moved into the test folder before anything is imported, so converted
    // files land there and go when the folder is deleted.
    set ("cache.folder", cache.getFullPathName());
    check (pass, "the cache folder moves the waveform overviews too", media::PeakCache::cacheFolder() == cache.getChildFile ("Peaks"));

    set ("import.convertRate", true);
    const auto tone = w.getChildFile ("tone 44k.wav");
    writeBwfTestWav (tone, 44100.0, 2.0, 24, 44100);
    const double rate = MediaImport::deviceRate (p);
    const auto answer = bringIn (p, tone);

    // Conversion can only be seen when the device runs at another rate than the 44.1 kHz file.
    // Within 1 Hz of it, the import is expected to hand back the original file instead.
    if (std::abs (rate - 44100.0) > 1.0)
    {
        const juce::File converted (answer);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (answer.isEmpty() ? nullptr
                                                         : wav.createReaderFor (converted.createInputStream().release(), true));
        check (pass, "converted to " + juce::String (rate) + " Hz, into the caches",
               reader != nullptr && near (reader->sampleRate, rate, 0.5) && converted.isAChildOf (cache), answer);
        if (reader != nullptr)
        {
            const auto seconds = (double) reader->lengthInSamples / reader->sampleRate;
            check (pass, "as long as before", near (seconds, 2.0, 0.002), juce::String (seconds, 4));
            const int count = (int) reader->sampleRate;
            juce::AudioBuffer<float> b ((int) reader->numChannels, count);
            // Reads one second from the middle of the two-second tone, keeping clear of both ends,
            // where resampling could disturb the level. A sine with a peak of 0.5 has an RMS of
            // 0.5 / sqrt(2) = 0.3536.
            reader->read (&b, 0, count, (juce::int64) (reader->sampleRate / 2), true, true);
            const auto rms = b.getRMSLevel (0, 0, count);
            check (pass, "the tone is there at its level (0.354 RMS)", near (rms, 0.3536, 0.005), juce::String (rms, 4));
            const auto ref = reader->metadataValues.getValue ("bwav time reference", "-1").getLargeIntValue();
            // The source was stamped 44100 samples at 44.1 kHz, which is one second. The same
            // moment at the new rate is as many samples as the rate itself, for example 48000 at
            // 48 kHz.
            check (pass, "its BWF time stamp scaled to the new rate", ref == (juce::int64) std::llround (rate), juce::String (ref));
        }
        check (pass, "brought in again: the same converted file", answer.isNotEmpty() && bringIn (p, tone) == answer);
    }
    else
    {
        check (pass, "(the sound card runs at 44.1 kHz: nothing to convert)", juce::File (answer) == tone);
    }
    set ("import.convertRate", false);
}

// Each change of curve is followed by the apply call, because the mapping works with the values
// last applied. The linear curve comes last, and its 64 must be the latest note mapped when the
// last velocities are read.
void velocities (bool& pass)
{
    set ("midi.velocityCurve", 2);
    SessionSyncSettings::applyMidiVelocitySettings();
    const auto hard = mapVelocity (64);
    check (pass, "Hard: 64 -> 40", hard == 40, juce::String (hard));
    set ("midi.velocityCurve", 0);
    SessionSyncSettings::applyMidiVelocitySettings();
    const auto soft = mapVelocity (64);
    check (pass, "Soft: 64 -> 84", soft == 84, juce::String (soft));
    set ("midi.velocityCurve", 3);
    set ("midi.fixedVelocity", 90);
    SessionSyncSettings::applyMidiVelocitySettings();
    check (pass, "Fixed 90", mapVelocity (20) == 90 && mapVelocity (127) == 90);
    set ("midi.velocityCurve", 1);
    SessionSyncSettings::applyMidiVelocitySettings();
    const auto linear = mapVelocity (64);
    const auto last = engine::MidiVelocityMapping::getLastVelocities();
    check (pass, "Linear: as played", linear == 64 && last.raw == 64 && last.mapped == 64);
}

// Clicks in a piano roll and checks that the new note takes its velocity and length from the
// settings. They are set before the roll is created, and the roll sits in an inner block so that
// it is gone before they are changed back and before its project ends.
void newNotes (bool& pass, engine::Engine& engine, const juce::File& w)
{
    const auto kick = w.getChildFile ("kick.wav");
    writeBwfTestWav (kick, 48000.0, 0.3, 24, -1);
    Session project (engine);
    const auto problem = project.getChannels().addSampleChannel (kick, "Kick");
    if (problem.isNotEmpty())
        SelfTest::printLine ("sample channel: " + problem);

    set ("pianoroll.velocityMode", 1);
    set ("pianoroll.velocity", 77);
    set ("pianoroll.lengthMode", 4);
    {
        // The sample channel's index among the project's channels (a new project may have some already).
        int channel = 0;
        const auto& channels = project.getModel().channels;
        for (int i = 0; i < (int) channels.size(); ++i)
            if (channels[(size_t) i].name == "Kick")
                channel = i;
        PianoRoll roll (project, channel);
        // Tall enough that the row of middle C lies inside the note area.
        roll.setSize (1000, 1200);
        const auto before = roll.getNotes().size();
        // A few pixels are added so that the click falls inside the cell at beat 0 and pitch 60,
        // not on its edge.
        const juce::Point<float> at ((float) roll.beatToX (0.0) + 2.0f, (float) roll.pitchToY (60) + 3.0f);
        clickAt (roll, at, 0);
        const auto& notes = roll.getNotes();
        const bool made = notes.size() == before + 1;
        const int velocity = made ? notes.back().velocity : 0;
        const double length = made ? notes.back().length : 0.0;
        check (pass, "new notes: velocity 77, a quarter note long", made && velocity == 77 && near (length, 1.0, 1.0e-9),
               juce::String (velocity) + " " + juce::String (length));
    }
    set ("pianoroll.velocityMode", 0);
    set ("pianoroll.lengthMode", 0);
}
} // namespace

// Runs the parts and returns whether all checks passed, leaving the verdict line to the caller. A
// key that a new part sets must also be added to keptKeys, or the user's own value is lost.
bool settings (engine::Engine& engine)
{
    bool pass = true;
    const auto w = temporaryFolder().getChildFile ("tolva-settings-test");
    // Leftovers of an earlier run are removed first, since old takes or cached conversions could
    // answer for new ones.
    w.deleteRecursively();
    w.createDirectory();
    KeptSettings kept (keptKeys);

    {
        Session p (engine);
        inputsAndStamps (pass, p, w);
        precount (pass, p);
        fadesAndReplace (pass, p, w);
        realRecording (pass, p, w);
        undoDepthAndTimecode (pass, p);
        cacheAndConversion (pass, p, w);
    }

    // Set before the project is created, because the target is expected in the model as soon as
    // the constructor is done.
    set ("project.loudness", 2);
    {
        Session fresh (engine);
        const auto preset = fresh.getModel().loudnessPreset;
        check (pass, "a new project gets the loudness target (Netflix)", preset == 2, juce::String (preset));
    }

    velocities (pass);
    newNotes (pass, engine, w);

    kept.putBack();
    // Putting the keys back changes only the store, so the velocity mapping is applied once more
    // to match the restored values.
    SessionSyncSettings::applyMidiVelocitySettings();
    w.deleteRecursively();
    return pass;
}
} // namespace FeatureTests
