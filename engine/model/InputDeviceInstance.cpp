/*
 * Ties input devices to the tracks of an Edit: it passes live audio and MIDI on for monitoring,
 * records takes and turns them into clips. EditInputDevices holds an InputDeviceInstance per
 * device and hands each audio block to them twice, at its start to fill the live buffers and at
 * its end to feed the recording. A take goes through prepareToRecord, startRecording and
 * stopRecording, in that order. Audio callbacks only try audioLock, which guards the list of
 * instances, while midiLock guards the live targets and the recorded events. MIDI gets its
 * timeline position from an anchor that the audio callback renews while playing.
 */
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/Edit.h"
#include "engine/devices/RecordingWriter.h"

namespace engine
{

//==============================================================================
void WithheldControllers::set (const std::vector<Controller>& controllers) noexcept
{
    // Filled aside and then copied entry by entry, so a controller that stays withheld is not
    // released for a moment in between. Each channel has a row of the table: channel 2, controller
    // 7 sits at columns + 7. Entries out of range are skipped and duplicates do no harm.
    std::array<bool, 16 * columns> wanted {};

    for (auto& c : controllers)
        if (c.midiChannel >= 1 && c.midiChannel <= 16 && c.number >= 0 && c.number < columns)
            wanted[(size_t) ((c.midiChannel - 1) * columns + c.number)] = true;

    // Relaxed order is enough as each entry stands for itself; a reader may briefly see some new
    // entries beside old ones.
    for (size_t i = 0; i < table.size(); ++i)
        table[i].store (wanted[i], std::memory_order_relaxed);
}

bool WithheldControllers::isWithheld (int midiChannel, int number) const noexcept
{
    if (midiChannel < 1 || midiChannel > 16 || number < 0 || number >= columns)
        return false;

    return table[(size_t) ((midiChannel - 1) * columns + number)].load (std::memory_order_relaxed);
}

bool WithheldControllers::withholds (const juce::MidiMessage& m) const noexcept
{
    if (m.isController())
        return isWithheld (m.getChannel(), m.getControllerNumber());

    // Pitch bend has no controller number, so it uses a column of its own, pitchBend.
    if (m.isPitchWheel())
        return isWithheld (m.getChannel(), pitchBend);

    return false;
}

//==============================================================================
void LiveMidiQueue::push (const juce::MidiMessage& m, int source, double clockSeconds) noexcept
{
    if (m.getRawDataSize() > 3 || m.getRawDataSize() < 1)
        return;     // live play carries channel messages only

    used.store (true);
    // The fifo takes one writer at a time, so threads that push at once have to queue here.
    const juce::SpinLock::ScopedLockType sl (writeLock);
    // When the fifo is full both blocks have size 0 and put drops the message. Otherwise one of
    // them has size 1, and the slot is handed to the reader when scope ends, after the item is
    // filled.
    auto scope = fifo.write (1);

    auto put = [&] (int index, int size)
    {
        if (size <= 0)
            return;

        auto& item = items[(size_t) index];
        item.size = m.getRawDataSize();
        item.source = source;
        item.time = clockSeconds;
        std::memcpy (item.bytes, m.getRawData(), (size_t) item.size);
    };

    put (scope.startIndex1, scope.blockSize1);
    put (scope.startIndex2, scope.blockSize2);
}

//==============================================================================
InputDeviceInstance::InputDeviceInstance (EditInputDevices& o, std::shared_ptr<InputDevice> d)
    : edit (o.edit), owner (o), device (std::move (d)), wave (dynamic_cast<WaveInputDevice*> (device.get()))
{
    if (wave != nullptr)
        liveAudio = std::make_shared<LiveAudioBuffer> (wave->getNumChannels());

    if (auto* m = dynamic_cast<MidiInputDevice*> (device.get()))
        m->addConsumer (this);
}

InputDeviceInstance::~InputDeviceInstance()
{
    // Taken off the device's list before anything else, as handleLiveMidi uses members that are
    // about to be destroyed.
    if (auto* m = dynamic_cast<MidiInputDevice*> (device.get()))
        m->removeConsumer (this);

    recordingActive = false;

    // A take that was not finished through stopRecording is thrown away.
    if (writer != nullptr)
        writer->discard();
}

// Adds the track as a target, unarmed if it is new; one that is a target already keeps its
// recording state. With moveToTrack the other targets go. If the ID is not an audio track, the
// targets stay as they were.
juce::Result InputDeviceInstance::setTarget (EditItemID trackID, bool moveToTrack)
{
    auto* track = dynamic_cast<AudioTrack*> (edit.findTrackForID (trackID));

    if (track == nullptr)
        return juce::Result::fail ("Only audio tracks can take input from \"" + device->getAlias() + "\"");

    if (moveToTrack)
        targets.removeIf ([trackID] (const Target& t) { return t.trackID != trackID; });

    if (! isTarget (trackID))
        targets.add ({ trackID, false });

    targetsChanged();
    return juce::Result::ok();
}

bool InputDeviceInstance::removeTarget (EditItemID trackID)
{
    auto removed = targets.removeIf ([trackID] (const Target& t) { return t.trackID == trackID; });

    if (removed > 0)
        targetsChanged();

    return removed > 0;
}

juce::Array<EditItemID> InputDeviceInstance::getTargets() const
{
    juce::Array<EditItemID> ids;

    for (auto& t : targets)
        ids.add (t.trackID);

    return ids;
}

bool InputDeviceInstance::isTarget (EditItemID id) const
{
    for (auto& t : targets)
        if (t.trackID == id)
            return true;

    return false;
}

void InputDeviceInstance::setRecordingEnabled (EditItemID id, bool shouldRecord)
{
    for (auto& t : targets)
    {
        // Acts on a real change only, because targetsChanged restarts playback.
        if (t.trackID == id && t.recording != shouldRecord)
        {
            t.recording = shouldRecord;
            targetsChanged();
        }
    }
}

bool InputDeviceInstance::isRecordingEnabled (EditItemID id) const
{
    for (auto& t : targets)
        if (t.trackID == id)
            return t.recording;

    return false;
}

bool InputDeviceInstance::isArmed() const
{
    for (auto& t : targets)
        if (t.recording)
            return true;

    return false;
}

// Has to follow each change to targets: it publishes them for the other threads. The armed state
// becomes an atomic flag, and the tracks are looked up once into liveTargets, so that incoming
// MIDI needs no search of the Edit. A target whose track isn't found stays in targets but gets no
// live input.
void InputDeviceInstance::targetsChanged()
{
    armedFlag.store (isArmed());

    {
        const juce::ScopedLock sl (midiLock);
        liveTargets.clear();

        for (auto& t : targets)
            if (auto* track = dynamic_cast<AudioTrack*> (edit.findTrackForID (t.trackID)))
                liveTargets.add (track);
    }

    // The graph gives targets their live input nodes.
    edit.restartPlayback();
}

//==============================================================================
void InputDeviceInstance::handleLiveMidi (const juce::MidiMessage& m, double time, int source)
{
    const juce::ScopedLock sl (midiLock);

    auto mode = device->getMonitorMode();
    bool armed = armedFlag.load();

    // Withheld controllers are kept from the tracks' live play but are still recorded below. With
    // automatic monitoring a device is heard only while one of its targets is armed.
    if (device->isEnabled() && (mode == MonitorMode::on || (mode == MonitorMode::automatic && armed))
          && ! withheldControllers.withholds (m) && ! owner.getWithheldControllers().withholds (m))
        for (auto* track : liveTargets)
            track->injectLiveMidiMessage (m, source, time);

    // The time is converted on arrival because the anchor moves on with the playing blocks, and a
    // later conversion would use a different one. Events past 100,000 are dropped, which bounds
    // the memory of a long take.
    if (recordingActive.load() && recordedMidi.size() < 100000)
        recordedMidi.push_back ({ m, owner.timelineAtTime (time) });
}

//==============================================================================
juce::File InputDeviceInstance::makeTakeFile (AudioTrack& track)
{
    auto& behaviour = edit.engine.getEngineBehaviour();
    auto folder = behaviour.getDefaultFolderForAudioRecordings (edit);
    auto editName = edit.state.getProperty ("name").toString();
    auto legal = [] (const juce::String& s, const char* fallback)
    {
        auto l = juce::File::createLegalFileName (s.trim());
        return l.isNotEmpty() ? l : juce::String (fallback);
    };

    // With the default pattern, an Edit "Song" and a track "Bass", this tries Song_Bass_Take_1.wav
    // in the recordings folder, then Take_2 and so on until a name is free.
    for (int take = 1; take < 100000; ++take)
    {
        auto name = behaviour.getTakeFileNamePattern()
                        .replace ("%edit%", legal (editName, "Edit"))
                        .replace ("%track%", legal (track.getName(), "Track"))
                        .replace ("%take%", juce::String (take));
        // The folder goes in after the names and without legal(), which would strip its path
        // separators. A pattern that gives no absolute path is taken relative to the same folder.
        auto path = name.replace ("%projectdir%", folder.getFullPathName());
        auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : folder.getChildFile (path);
        file = file.withFileExtension (".wav");

        // A file of the same name with ".saving" added also makes the name taken.
        if (! file.exists() && ! file.getSiblingFile (file.getFileName() + ".saving").exists())
            return file;
    }

    // An empty File tells prepareToRecord that all 99,999 numbers are in use.
    return {};
}

juce::Result InputDeviceInstance::prepareToRecord (double punchInSeconds, double sampleRate)
{
    // Having nothing to record is not an error: the result is ok, and startRecording then leaves
    // this instance idle.
    if (! device->isEnabled() || ! isArmed())
        return juce::Result::ok();

    punchIn = punchInSeconds;
    recordRate = sampleRate > 0 ? sampleRate : 44100.0;
    // The audio callback compares whole samples: a punch-in at 2 s and 48,000 Hz is sample 96,000.
    punchInSample = (juce::int64) std::llround (punchIn * recordRate);
    // Minus one means that no audio has been taken yet; audioBlockFinished sets the real position
    // with the first block it writes.
    firstRecordedSample = -1;

    // A loop the punch-in lies before the end of: the take is one clip per pass.
    auto& transport = edit.getTransport();
    const auto loop = transport.getLoopRange();
    // For a loop from 4 to 8 s, a punch-in at 2 s keeps the loop and one at 9 s gives an empty
    // range, which getTakePasses treats as no loop.
    loopWhileRecording = transport.looping && loop.getLength() > 0.0 && punchIn < loop.getEnd() ? loop : TimeRange();

    if (isMidi())
    {
        // MIDI needs no file, as its events gather in memory. The list is emptied here so that
        // nothing from an earlier run gets into this take.
        const juce::ScopedLock sl (midiLock);
        recordedMidi.clear();
        recordedMidi.reserve (4096);
        return juce::Result::ok();
    }

    AudioTrack* firstTrack = nullptr;

    // A device records one file however many targets are armed. The first armed track that is
    // found gives it its name, and stopRecording puts clips of it on the others too.
    for (auto& t : targets)
        if (t.recording && firstTrack == nullptr)
            firstTrack = dynamic_cast<AudioTrack*> (edit.findTrackForID (t.trackID));

    if (firstTrack == nullptr || wave == nullptr)
        return juce::Result::fail ("The track to record into has gone");

    auto file = makeTakeFile (*firstTrack);

    if (file == juce::File())
        return juce::Result::fail ("No free take name for track \"" + firstTrack->getName() + "\"");

    juce::String error;
    auto w = RecordingWriter::create (file, recordRate, wave->getNumChannels(), wave->getRecordingBitDepth(),
                                      punchInSample.load(), owner.getWriterThread(), error);

    if (w == nullptr)
        return juce::Result::fail (error);

    // Set only once the file could be created; startRecording takes a writer as the sign that an
    // audio take is ready.
    writer = std::move (w);
    return juce::Result::ok();
}

void InputDeviceInstance::startRecording()
{
    if (writer != nullptr || (isMidi() && isArmed() && device->isEnabled()))
        recordingActive = true;
}

void InputDeviceInstance::stopTakingInput() noexcept
{
    // Only a call that really ends a recording sets stopPending. stopRecording picks the flag up,
    // so input can be cut off first and the take finished later.
    if (recordingActive.exchange (false))
        stopPending = true;
}

juce::Array<Clip*> InputDeviceInstance::stopRecording (double stopSeconds, bool discard)
{
    stopTakingInput();
    juce::Array<Clip*> clips;

    // Clears the flag as it reads it, so a second stop returns no clips.
    if (! std::exchange (stopPending, false))
        return clips;

    if (isMidi())
        return discard ? clips : makeMidiClips (stopSeconds);

    auto w = std::move (writer);

    if (w == nullptr)
        return clips;

    if (discard)
    {
        w->discard();
        return clips;
    }

    auto result = w->finish();
    // Noted before the result is checked, so it names the file of a failed take too.
    lastTake = w->take;

    if (result.failed())
    {
        edit.engine.getUIBehaviour().showWarningMessage (result.getErrorMessage());
        return clips;
    }

    auto length = (double) w->getNumSamplesWritten() / recordRate;
    auto first = firstRecordedSample.load();

    if (length <= 0.0 || first < 0)
    {
        w->take.deleteFile();      // nothing was heard: no empty take
        return clips;
    }

    // Each armed target gets its own clips, one per loop pass, all reading the same file at
    // different offsets.
    for (auto& t : targets)
        if (t.recording)
            if (auto* track = dynamic_cast<AudioTrack*> (edit.findTrackForID (t.trackID)))
                for (auto& pass : getTakePasses (first, w->getNumSamplesWritten(), recordRate, loopWhileRecording))
                    if (auto clip = track->insertWaveClip (w->take.getFileNameWithoutExtension(), w->take, pass, false))
                        clips.add (clip.get());

    return clips;
}

// Splits a take into clip positions, each with its offset into the file. At a rate of 100, with a
// loop from 4 to 8 s, a start at sample 600 and 700 samples, firstPass is 200. The passes are then
// 6 to 8 s at offset 0, 4 to 8 s at offset 2, and 4 to 5 s at offset 6.
std::vector<ClipPosition> InputDeviceInstance::getTakePasses (juce::int64 firstSample, juce::int64 numSamples,
                                                              double rate, TimeRange loop)
{
    std::vector<ClipPosition> passes;
    if (numSamples <= 0 || rate <= 0.0)
        return passes;

    auto seconds = [rate] (juce::int64 samples) { return (double) samples / rate; };
    const auto loopStart = (juce::int64) std::llround (loop.getStart() * rate);
    const auto loopEnd = (juce::int64) std::llround (loop.getEnd() * rate);
    const auto firstPass = loopEnd - firstSample;

    // One clip is enough when there is no loop, when the take starts at or after the loop's end,
    // or when it stops before going round.
    if (loopEnd <= loopStart || firstPass <= 0 || numSamples <= firstPass)
    {
        passes.push_back ({ { seconds (firstSample), seconds (firstSample + numSamples) }, 0.0 });
        return passes;
    }

    // The file holds the passes one after the other: the first from the punch-in
    // to the loop's end, then each whole loop, the last as far as it went.
    passes.push_back ({ { seconds (firstSample), seconds (loopEnd) }, 0.0 });
    // The step is above zero because the test above has ruled out an empty loop, so this ends.
    for (auto offset = firstPass; offset < numSamples; offset += loopEnd - loopStart)
    {
        const auto length = std::min (loopEnd - loopStart, numSamples - offset);
        passes.push_back ({ { seconds (loopStart), seconds (loopStart + length) }, seconds (offset) });
    }
    return passes;
}

juce::Array<Clip*> InputDeviceInstance::makeMidiClips (double stopSeconds)
{
    std::vector<MidiEvent> events;

    {
        const juce::ScopedLock sl (midiLock);
        // Swapping keeps the lock short: the notes are paired up below without holding back
        // incoming MIDI, and recordedMidi is left empty.
        std::swap (events, recordedMidi);
    }

    juce::Array<Clip*> clips;

    // Stopped during the count-in: there is no time span for a clip.
    if (stopSeconds <= punchIn)
        return clips;

    struct Note { int channel, note, velocity; double start, end; };
    std::vector<Note> notes, open;

    for (auto& e : events)
    {
        auto& m = e.message;

        // JUCE reports a note-on of velocity 0 as a note-off, so keyboards that release keys that
        // way are covered by the second branch.
        if (m.isNoteOn())
        {
            open.push_back ({ m.getChannel(), m.getNoteNumber(), (int) m.getVelocity(), e.time, -1.0 });
        }
        else if (m.isNoteOff())
        {
            // Closes the oldest open note of that channel and pitch, so repeated notes are ended
            // in the order they began. A note-off without a match, as from a key held since before
            // recording, is ignored.
            auto it = std::find_if (open.begin(), open.end(), [&] (const Note& n) { return n.channel == m.getChannel() && n.note == m.getNoteNumber(); });

            if (it != open.end())
            {
                it->end = e.time;
                notes.push_back (*it);
                open.erase (it);
            }
        }
    }

    for (auto& n : open)
    {
        // Keys still down at the end are cut off at the stop position.
        n.end = stopSeconds;
        notes.push_back (n);
    }

    auto& tempo = edit.getTempoSequence();
    auto startBeat = tempo.toBeats (punchIn);

    for (auto& t : targets)
    {
        if (! t.recording)
            continue;

        auto* track = dynamic_cast<AudioTrack*> (edit.findTrackForID (t.trackID));

        if (track == nullptr)
            continue;

        auto clip = track->insertMIDIClip (device->getAlias(), { punchIn, stopSeconds });

        if (clip == nullptr)
            continue;

        auto& sequence = clip->getSequence();

        for (auto& n : notes)
        {
            // Notes played during the count-in are not part of the take.
            if (n.start < punchIn || n.start >= stopSeconds)
                continue;

            // Positions in the clip are beats from its start. At a steady 120 bpm, with a punch-in
            // at 2 s (beat 4), a note at 3 s (beat 6) lands on beat 2. Both ends go through the
            // tempo map separately, so a tempo change within the note is respected. The length is
            // at least 1/960 beat, so that on and off at the same moment still make a note.
            auto on = tempo.toBeats (n.start) - startBeat;
            auto off = tempo.toBeats (std::min (n.end, stopSeconds)) - startBeat;
            sequence.addNote (n.note, on, std::max (off - on, 1.0 / 960.0), n.velocity, 0, nullptr);
        }

        clips.add (clip.get());
    }

    return clips;
}

//==============================================================================
void InputDeviceInstance::audioBlockStarting (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    if (wave == nullptr || liveAudio == nullptr)
        return;

    auto mode = wave->getMonitorMode();
    bool armed = armedFlag.load();
    bool monitoring = wave->isEnabled() && (mode == MonitorMode::on || (mode == MonitorMode::automatic && armed));
    // A block longer than the live buffer is cut to what fits.
    auto n = std::min (numSamples, liveAudio->audio.getNumSamples());

    for (int ch = 0; ch < liveAudio->audio.getNumChannels(); ++ch)
    {
        auto source = ch == 0 ? wave->getLeftChannel() : wave->getRightChannel();

        // A channel that isn't monitored or has no input is cleared, or else the previous block
        // would still be in the buffer.
        if (monitoring && source >= 0 && source < numInputs && inputs[source] != nullptr)
            juce::FloatVectorOperations::copy (liveAudio->audio.getWritePointer (ch), inputs[source], n);
        else
            juce::FloatVectorOperations::clear (liveAudio->audio.getWritePointer (ch), n);
    }

    liveAudio->numSamples.store (n);
    liveAudio->monitoring.store (monitoring);
    // Raised last, with release order, so that a reader that acquires the new index also sees the
    // samples and flags stored before it.
    liveAudio->blockIndex.fetch_add (1, std::memory_order_release);
}

void InputDeviceInstance::audioBlockFinished (const float* const* inputs, int numInputs, int numSamples,
                                              juce::int64 heardStart, bool playing) noexcept
{
    // Nothing is taken while the transport stands still, even though the recording is active.
    if (! recordingActive.load() || ! playing || writer == nullptr || wave == nullptr)
        return;

    // The adjustment moves the take earlier by that many milliseconds: 10 ms at 48,000 Hz takes
    // 480 samples off the position.
    heardStart -= (juce::int64) std::llround (wave->getRecordAdjustmentMs() * 0.001 * recordRate);
    // Only the start waits for the punch-in: once the take runs, a jump back (the
    // loop wrapping) is recorded on, each pass after the last.
    auto skip = firstRecordedSample.load() >= 0
                    ? 0 : (int) juce::jlimit<juce::int64> (0, numSamples, punchInSample.load() - heardStart);

    // The whole block lies before the punch-in. With a punch-in at 96,000 and a block of 512 heard
    // from 95,800, skip is 200: the last 312 samples are written and the take begins exactly at
    // 96,000.
    if (skip >= numSamples)
        return;

    // Room for two channels, so a wave device must not report more.
    const float* chans[2] = {};

    for (int ch = 0; ch < wave->getNumChannels(); ++ch)
    {
        auto source = ch == 0 ? wave->getLeftChannel() : wave->getRightChannel();

        // If one channel is missing the block is left out entirely, before firstRecordedSample is
        // set, so the take cannot begin on it.
        if (source < 0 || source >= numInputs || inputs[source] == nullptr)
            return;

        chans[ch] = inputs[source] + skip;
    }

    if (firstRecordedSample.load() < 0)
        firstRecordedSample.store (heardStart + skip);

    writer->push (chans, numSamples - skip, heardStart + skip);
}

//==============================================================================
EditInputDevices::EditInputDevices (Edit& e) : edit (e)
{
    ensureInitialised();
}

// Connects to the device manager on the message thread only. An Edit built on a loader thread
// passes through here without effect, and the first call from the message thread, such as a query
// for its inputs, makes up for it.
void EditInputDevices::ensureInitialised() const
{
    if (listening || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto& self = const_cast<EditInputDevices&> (*this);
    // Set before update(), which would otherwise call back here without end.
    self.listening = true;
    edit.engine.getDeviceManager().addChangeListener (&self);
    self.update();
}

EditInputDevices::~EditInputDevices()
{
    if (listening)
        edit.engine.getDeviceManager().removeChangeListener (this);

    {
        // Under the lock, so that an audio callback is not walking the list while its instances
        // are deleted.
        const juce::ScopedLock sl (audioLock);
        instances.clear();
    }

    parked.clear();
    // Stopped after the instances have gone, since discarding their writers may still involve this
    // thread.
    writerThread.stopThread (2000);
}

// Matches the instances to the devices that exist now. An instance whose device has gone is
// parked, not deleted, so its targets and armed state return if the same device object does.
void EditInputDevices::update()
{
    if (! listening)
        return ensureInitialised();

    auto devices = edit.engine.getDeviceManager().getAllInputDevices();
    bool changed = false;

    {
        const juce::ScopedLock sl (audioLock);

        // Runs backwards, because parking an instance shifts those after it.
        for (int i = instances.size(); --i >= 0;)
        {
            bool stillThere = false;

            for (auto& d : devices)
                stillThere = stillThere || d == instances[i]->getSharedInputDevice();

            // One that is recording finishes its take before it goes.
            if (! stillThere && ! instances[i]->isRecording())
            {
                parked.add (instances.removeAndReturn (i));
                changed = true;
            }
        }
    }

    for (auto& d : devices)
    {
        if (getInstanceFor (*d) != nullptr)
            continue;

        std::unique_ptr<InputDeviceInstance> instance;

        for (int i = parked.size(); --i >= 0;)
            if (parked[i]->getSharedInputDevice() == d)
                instance.reset (parked.removeAndReturn (i));

        // Only a returning instance asks for a playback restart, as a newly made one has no
        // targets yet.
        changed = changed || instance != nullptr;

        if (instance == nullptr)
            instance = std::make_unique<InputDeviceInstance> (*this, d);

        // Locked just for the insertion: while it is held, audio callbacks skip all instances, so
        // building one takes place outside it.
        const juce::ScopedLock sl (audioLock);
        instances.add (instance.release());
    }

    // Targets that came back get their live input nodes again.
    if (changed)
        edit.restartPlayback();
}

juce::Array<InputDeviceInstance*> EditInputDevices::getAllInputDevices() const
{
    ensureInitialised();
    juce::Array<InputDeviceInstance*> all;

    for (auto* i : instances)
        all.add (i);

    return all;
}

InputDeviceInstance* EditInputDevices::getInstanceFor (const InputDevice& d) const
{
    ensureInitialised();

    for (auto* i : instances)
        if (&i->getInputDevice() == &d)
            return i;

    return nullptr;
}

juce::Array<InputDeviceInstance*> EditInputDevices::getInstancesTargeting (EditItemID id) const
{
    ensureInitialised();
    juce::Array<InputDeviceInstance*> found;

    for (auto* i : instances)
        if (i->isTarget (id))
            found.add (i);

    return found;
}

void EditInputDevices::audioBlockStarting (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    // Taken before the lock is tried, so the block's clock is published even when the instances
    // are skipped. audioBlockFinished uses the same value for the anchor.
    blockClock = LiveMidiClock::now();
    liveBlockClock->startSeconds.store (blockClock);
    liveBlockClock->numSamples.store (numSamples);
    liveBlockClock->blockIndex.fetch_add (1, std::memory_order_release);
    // The audio thread must not wait for the message thread; if the list is being changed, the
    // instances miss this block.
    const juce::ScopedTryLock sl (audioLock);

    if (sl.isLocked())
        for (auto* i : instances)
            i->audioBlockStarting (inputs, numInputs, numSamples);
}

void EditInputDevices::audioBlockFinished (const float* const* inputs, int numInputs, int numSamples,
                                           juce::int64 timelineStart, bool playing, int graphLatency, double sampleRate) noexcept
{
    auto& dm = edit.engine.getDeviceManager();
    auto outputLatency = dm.getRunningOutputLatency();

    // What the player hears at the start of this block left the timeline the graph's
    // and the output's latency ago; what the inputs bring was played the input's
    // latency before that.
    if (playing && sampleRate > 0)
    {
        // Pairs a timeline position with the clock at the block's start. With timelineStart
        // 48,000, graph and output latencies of 480 each and 48,000 Hz, the anchor is 47,040
        // samples, or 0.98 s.
        anchorTimeline.store ((double) (timelineStart - graphLatency - outputLatency) / sampleRate);
        anchorClock.store (blockClock);
    }

    // Recorded audio also goes back by the input's latency: with 480 more samples in the example
    // above, it belongs at 46,560.
    auto heardStart = timelineStart - graphLatency - outputLatency - dm.getRunningInputLatency();

    {
        const juce::ScopedTryLock sl (audioLock);

        if (sl.isLocked())
            for (auto* i : instances)
                i->audioBlockFinished (inputs, numInputs, numSamples, heardStart, playing);
    }

    // Counts each block, including those where the lock was missed or nothing was playing.
    blocksFinished.fetch_add (1, std::memory_order_release);
}

// Runs on from the last anchor at normal speed: with 0.98 s anchored at clock 100.00, a message
// stamped 100.01 is at 0.99 s. A stamp before the anchor gives an earlier position.
double EditInputDevices::timelineAtTime (double clockSeconds) const noexcept
{
    return anchorTimeline.load() + (clockSeconds - anchorClock.load());
}

} // namespace engine

//==============================================================================
namespace engine
{

void AudioTrack::injectLiveMidiMessage (const juce::MidiMessage& m, int mpeSourceID, double clockSeconds)
{
    // Read before push, which sets the flag itself; afterwards the first use could no longer be
    // told from the rest.
    bool firstUse = ! liveMidi->used.load();
    liveMidi->push (m, mpeSourceID, clockSeconds);

    // The graph gives a track its live MIDI node once something plays on it.
    if (firstUse)
        edit.markChanged();
}

} // namespace engine
