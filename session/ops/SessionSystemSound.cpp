/*
 * Records system sound beside the engine's own recording and turns the results into audio items.
 * The recording part's hooks start one recorder per armed system-sound lane, and ticks then
 * compare the transport with each recorder's clock until the transport stops recording. Finishing
 * stops the recorders, works out where each file's first sample belongs, trims what precedes the
 * recording's start and adds the item. The list of running takes is the state shared by all these
 * steps, and finishing empties it before the results are handled.
 */
#include "session/ops/SessionSystemSound.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionTakeFiles.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"
#include "session/templates/SessionEnvironment.h"
#include "engine/devices/LoopbackRecorder.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>

SessionSystemSound::SessionSystemSound (Session& s, SessionItems& items, SessionRecording& recording,
                                        TrackRouting& routing, SessionTakeFiles& takeFiles)
    : session (s), itemsPart (items), recordingPart (recording), routingPart (routing), takeFilesPart (takeFiles)
{
    // Recording starts and ends in the recording part; the system-sound lanes
    // follow it from there (it is made before this part).
    recordingPart.startSystemSound = [this] (double position) { startSystemSoundRecording (position); };
    recordingPart.finishSystemSound = [this] { finishSystemSoundRecordings(); };
    recordingPart.describeSystemSound = [] (const juce::String& source) { return engine::SystemSound::describeSource (source); };

    // New takes are stamped with their place and take the take mode, as engine takes do.
    onTakesAdded = [this] (const std::vector<std::pair<juce::File, double>>& added)
    {
        std::vector<std::pair<juce::String, double>> takes;
        for (const auto& [file, start] : added)
            takes.emplace_back (file.getFullPathName(), start);
        // The take mode is given full path names, so the files are converted first. This is only
        // the default handler, as the member can be replaced.
        recordingPart.applyTakeMode (takes);
    };
}

SessionSystemSound::~SessionSystemSound()
{
    // Recorders still running at the end (the project closes while recording)
    // finish their files; the Session that would adopt them is going.
    for (auto& t : takes)
        t.recorder->stop();
}

SessionSystemSound::TransportReading SessionSystemSound::read() const
{
    // A supplied reading replaces the Edit's transport entirely.
    if (readTransport)
        return readTransport();

    auto& transport = session.getEdit().getTransport();
    return { transport.isRecording(), transport.isPlaying(), transport.getPosition() };
}

void SessionSystemSound::startSystemSoundRecording (double position)
{
    // Taken once, so takes started together carry the same time in their names.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    juce::StringArray problems, notes;
    const int bitDepth = SessionRecording::getRecordBitDepth();
    const auto& lanes = session.getModel().lanes;

    for (int i = 0; i < (int) lanes.size(); ++i)
    {
        const auto& lane = lanes[(size_t) i];
        if (! lane.armed || lane.systemSound.isEmpty())
            continue;

        // Without the "~"s at the start of the lane's name, which JUCE takes
        // for a home folder (the take would land outside the recordings folder).
        const auto base = juce::File::createLegalFileName (lane.name + " - " + engine::SystemSound::describeSource (lane.systemSound) + " " + stamp)
                              .trimCharactersAtStart ("~");
        const auto file = session.getRecordingFolder().getNonexistentChildFile (base, ".wav", false);

        Take take;
        take.lane = i;
        take.startPosition = position;
        take.recorder = std::make_unique<engine::SystemSound::Recorder> (lane.systemSound, file, bitDepth);

        const auto error = take.recorder->start();
        if (error.isNotEmpty())
        {
            problems.add (lane.name + ": " + error);
            // Dropping the take here leaves the other lanes recording; the failure is reported
            // once all have been tried.
            continue;
        }

        if (take.recorder->hasFallenBack())
            notes.addIfNotAlreadyThere (cantLeaveOutNote);

        // Only a started recorder enters the list, so a non-empty list means that something is
        // recording.
        takes.push_back (std::move (take));
    }

    if (! onMessage || (problems.isEmpty() && notes.isEmpty()))
        return;

    juce::String message;
    if (! problems.isEmpty())
        message = "Couldn't record desktop audio:\n" + problems.joinIntoString ("\n");
    if (! notes.isEmpty())
        message << (message.isNotEmpty() ? "\n\n" : "") << notes.joinIntoString ("\n");

    onMessage (message);
}

float SessionSystemSound::takeLanePeak (int lane) noexcept
{
    for (auto& t : takes)
        if (t.lane == lane && t.recorder != nullptr)
            return t.recorder->takePeak();
    return 0.0f;
}

void SessionSystemSound::updateSystemSoundRecorders()
{
    if (takes.empty())
        return;

    const auto transport = read();
    if (! transport.recording)
    {
        finishSystemSoundRecordings();
        return;
    }

    // While the transport isn't playing, its position says nothing about the recorder's clock, so
    // no sample is taken.
    if (! transport.playing)
        return;

    const double a = transport.position;
    for (auto& t : takes)
    {
        // The 0.05 s margin keeps small backward jitter from passing for a loop. After a real
        // jump, position less elapsed time no longer points to the take's start, so sampling ends
        // for good and the earlier samples stand. If there are none yet, the comparison starts
        // afresh.
        if (t.lastPosition >= 0 && a < t.lastPosition - 0.05)      // jumped back (a loop's end)
        {
            if (t.drift.empty())
                t.lastPosition = -1.0;
            else
                t.looped = true;
        }

        // Needs an earlier reading that the position has moved past, so the first tick only sets
        // the reference. At position 12.5 with 2.5 s elapsed, the sample is 10.0: the timeline
        // place of the file's first sample.
        if (! t.looped && t.lastPosition >= 0 && a > t.lastPosition && (int) t.drift.size() < maxDriftSamples)
            t.drift.push_back (a - t.recorder->getElapsedSeconds());

        t.lastPosition = a;
    }
}

double SessionSystemSound::estimateStart (double startPosition, std::vector<double> drift)
{
    if (drift.empty())
        return startPosition;

    std::sort (drift.begin(), drift.end());
    const int n = (int) drift.size();
    // Rounds down to an existing sample: with 5 samples, 4 * 0.9 = 3.6 gives index 3, the fourth
    // smallest. A single sample gives index 0.
    const int index = juce::jlimit (0, n - 1, (int) std::floor ((n - 1) * 0.9));
    return drift[(size_t) index];
}

void SessionSystemSound::finishSystemSoundRecordings()
{
    // Moved out first, so isRecording() is already false when the callbacks below run, and a
    // nested call finds nothing to finish twice.
    auto finishing = std::move (takes);
    takes.clear();

    const auto offsetMs = SessionRecording::getRecordOffsetMs();
    std::vector<std::pair<juce::File, double>> added;
    juce::StringArray problems;

    for (auto& t : finishing)
    {
        // A take that could not be finished stays beside its name; the user hears where.
        if (const auto problem = t.recorder->stop(); problem.isNotEmpty())
            problems.add (problem);

        const auto file = t.recorder->getTakeFile();
        // The lower bound of 1.0 avoids a division by zero when the recorder has no sample rate.
        const double secs = (double) t.recorder->getFramesWritten() / juce::jmax (t.recorder->getSampleRate(), 1.0);

        // Less than 0.05 s of sound isn't worth a take, so its file is removed.
        if (secs < 0.05)
        {
            file.deleteFile();
            continue;
        }

        if (! file.existsAsFile())
            continue;

        // e is where the file's first sample belongs, start is where the item begins. With a start
        // position of 10, an estimate of 9.8 and a 50 ms offset, e is 9.75, start 10 and skip
        // 0.25, so a 5 s file gives an item 4.75 s long. When e is later than the start position,
        // nothing is skipped.
        const double e = estimateStart (t.startPosition, t.drift) - offsetMs / 1000.0;
        const double start = std::max ({ t.startPosition, e, 0.0 });
        const double skip = std::max (start - e, 0.0);

        if (skip >= secs - 0.01)
            continue;       // wholly before the recording's start: left on disk, not added

        auto& model = session.editModel();
        // The lane was noted by index when recording began, and the list may have become shorter
        // since.
        if (! juce::isPositiveAndBelow (t.lane, (int) model.lanes.size()))
            continue;

        const int index = itemsPart.getAudio().addAudioItem (file, t.lane, start);
        if (index < 0)
            continue;

        // Fetched by index after the item was added, as growing the list can move its elements.
        // Offset and length must be set before the rebuild below so that it sees the trimmed item.
        auto& item = model.audioItems[(size_t) index];
        item.offset = skip;
        item.length = secs - skip;
        item.recordedFrom = engine::SystemSound::describeSource (model.lanes[(size_t) t.lane].systemSound);
        itemsPart.getAudio().rebuildAudioChannel (item.channel);
        // The stamp gets e rather than start, because it describes the whole file including the
        // trimmed part.
        takeFilesPart.stampTakeTime (file, e);
        added.emplace_back (file, start);
    }

    if (onMessage && ! problems.isEmpty())
        onMessage ("Couldn't finish a desktop audio take:\n" + problems.joinIntoString ("\n"));

    if (onTakesAdded && ! added.empty())
        onTakesAdded (added);

    if (! added.empty())
    {
        // Routing and the change notice run once after the whole batch, and only when a take was
        // really added.
        routingPart.routeAudioChannels();
        session.applyChange (Session::UndoRule::noStep);
    }
}
