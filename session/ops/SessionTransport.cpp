// Play, Stop, Panic, the play mode, the loop and the position readout.

#include "session/ops/SessionTransport.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"

#include "engine/model/Track.h"
#include "engine/util/MidiMessageArray.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace
{
// Pads but does not cut: 125 stays "125".
juce::String twoDigits (juce::int64 n)    { return juce::String (n).paddedLeft ('0', 2); }

/** A frame rate as the readouts count at: 25 for what is no finite positive number. */
double usableFps (double fps)
{
    return std::isfinite (fps) && fps > 0.0 ? std::min (fps, SessionTransport::maxFps) : 25.0;
}

/** Seconds as the readouts show them: 0 for what is not finite, at most maxSeconds. */
double usableSeconds (double t)
{
    return std::isfinite (t) ? juce::jlimit (0.0, SessionTransport::maxSeconds, t) : 0.0;
}

/** Frames numbered per second: the rate rounded, at least 1. */
juce::int64 framesPerSecond (double fps)
{
    // 29.97 counts as 30. A rate of 0.4 would round to 0, and the callers divide by the result.
    return std::max ((juce::int64) 1, (juce::int64) std::llround (fps));
}

/** Whole frames in a time; the small allowance keeps a time computed to land on
    a frame from falling just short of it. */
juce::int64 wholeFrames (double seconds, double fps)
{
    // 0.29 s at 100 frames a second computes as 28.999..., which the allowance brings to frame 29.
    return (juce::int64) std::floor (seconds * fps + 1.0e-6);
}
} // namespace

//==============================================================================
void SessionTransport::togglePlayback()
{
    auto& transport = session.getEdit().getTransport();

    if (transport.isPlaying())
    {
        stopWhilePlaying();
        return;
    }

    // Noted before playing starts, while the position is still where the user left it;
    // stopWhilePlaying returns there.
    session.getPlayback().playbackStart = transport.getPosition();
    transport.play (false);
}

// Works in two stages. While playing, Stop ends playback and may return to where it began; pressed
// again when stopped, it goes to 0 and silences everything through panic.
void SessionTransport::stop()
{
    auto& transport = session.getEdit().getTransport();

    if (transport.isPlaying())
    {
        stopWhilePlaying();
        return;
    }

    transport.setPosition (0.0);
    panic();
}

void SessionTransport::stopWhilePlaying()
{
    auto& transport = session.getEdit().getTransport();
    auto& playback = session.getPlayback();
    transport.stop (false, false, true);

    const bool returnOnStop = (bool) SessionEnvironment::current().get ("transport.returnOnStop", true);

    // Played from 8 s and stopped at 12 s, the position goes back to 8 s, or stays at 12 s with
    // the setting off. A negative start means that none was noted.
    if (returnOnStop && playback.playbackStart >= 0.0)
        transport.setPosition (playback.playbackStart);

    // Cleared with the setting off as well, so that a later stop cannot jump to an old start.
    playback.playbackStart = -1.0;
}

void SessionTransport::panic()
{
    sendAllNotesOff();

    if (onStopAll)
        onStopAll();
}

void SessionTransport::sendAllNotesOff()
{
    // One source for every Stop and Panic of the run, so that the tracks' live
    // MIDI treats them as one keyboard.
    static const int sourceID = engine::createUniqueMPESourceID();
    const auto tracks = session.getEdit().getAudioTracks();

    // JUCE numbers MIDI channels from 1. Each track gets both messages on all sixteen, 32 in
    // total.
    for (int channel = 1; channel <= 16; ++channel)
    {
        for (auto* track : tracks)
        {
            track->injectLiveMidiMessage (juce::MidiMessage::allNotesOff (channel), sourceID);
            // A held sustain pedal can keep notes sounding after all notes off; resetting the
            // controllers lifts it.
            track->injectLiveMidiMessage (juce::MidiMessage::allControllersOff (channel), sourceID);
        }
    }
}

//==============================================================================
void SessionTransport::setPlayMode (PlayMode mode)
{
    auto& playback = session.getPlayback();

    // A value cast from a number that is neither mode is refused, as is the mode already in use.
    if ((mode != PlayMode::pattern && mode != PlayMode::arrangement) || mode == playback.playMode)
        return;

    auto& transport = session.getEdit().getTransport();
    const bool wasPlaying = transport.isPlaying();

    if (wasPlaying)
        transport.stop (false, false, true);

    // Set first, because the loop state and the playback range below are both worked out from it.
    playback.playMode = mode;
    applyLoopState();

    // The clips follow the mode; rebuilding them is no edit of the project.
    const bool wasModified = session.isModified();
    auto& channels = channelsPart;

    for (int c = 0; c < (int) session.editModel().channels.size(); ++c)
        channels.rebuildChannelClips (c);

    itemsPart.rebuildAllAudioItems();
    updatePlaybackRange();
    // The rebuilds may mark the project as modified; the flag goes back to what it was, so unsaved
    // changes from before still count.
    session.setModified (wasModified);

    transport.setPosition (0.0);

    if (wasPlaying)
    {
        // Playing again starts from the new mode's beginning; Stop returns there.
        session.getPlayback().playbackStart = 0.0;
        transport.play (false);
    }

    session.sendChangeMessage();
}

PlayMode SessionTransport::getPlayMode() const
{
    return session.getPlayback().playMode;
}

// Limits a beat to the span from 0 to the latest beat of the tempo sequence. Callers keep NaN out,
// as jlimit would let it through.
double SessionTransport::clampBeats (double beats) const
{
    return juce::jlimit (0.0, session.getEdit().tempoSequence.getLatestBeat(), beats);
}

void SessionTransport::setPlayheadBeats (double beats)
{
    if (! std::isfinite (beats))
        return;

    setPositionSeconds (tempoPart.beatsToTime (clampBeats (beats)));
}

void SessionTransport::setPositionSeconds (double seconds)
{
    if (! std::isfinite (seconds))
        return;

    seconds = juce::jlimit (0.0, maxSeconds, seconds);
    auto& transport = session.getEdit().getTransport();
    transport.setPosition (seconds);

    if (transport.isPlaying())
    {
        // While playing, a jump also moves the point Stop returns to: started at 2 s and moved to
        // 10 s, it goes back to 10 s. When stopped nothing needs noting, since togglePlayback
        // reads the position itself.
        session.getPlayback().playbackStart = seconds;

        if (onPlayheadMovedWhilePlaying)
            onPlayheadMovedWhilePlaying();
    }
}

double SessionTransport::getPositionSeconds() const
{
    return session.getEdit().getTransport().getPosition();
}

bool SessionTransport::isPlaying() const
{
    return session.getEdit().getTransport().isPlaying();
}

bool SessionTransport::isRecording() const
{
    return session.getEdit().getTransport().isRecording();
}

bool SessionTransport::isStopping() const
{
    return session.getEdit().getTransport().isStopping();
}

bool SessionTransport::isLooping() const
{
    return session.getEdit().getTransport().looping;
}

engine::TimeRange SessionTransport::getLoopRangeSeconds() const
{
    return session.getEdit().getTransport().getLoopRange();
}

//==============================================================================
void SessionTransport::setLoopRange (double a, double b)
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return;

    auto& playback = session.getPlayback();
    playback.loopRangeSet = true;
    playback.loopEnabled = true;
    // The ends may come in either order. Two that clamp to the same beat are stored but make an
    // empty range, which updatePlaybackRange passes over in favour of the whole song.
    playback.loopRangeEnd = clampBeats (std::max (a, b));
    playback.loopRangeStart = clampBeats (std::min (a, b));
    // Both calls read the values just stored. In pattern mode the range is kept but has no effect
    // until the arrangement is chosen.
    applyLoopState();
    updatePlaybackRange();
    session.sendChangeMessage();
}

void SessionTransport::setLoopEnabled (bool on)
{
    // The stored range is left alone, so switching the loop off and on again brings back the same
    // one.
    session.getPlayback().loopEnabled = on;
    applyLoopState();
    session.sendChangeMessage();
}

void SessionTransport::clearLoopRange()
{
    // Looping itself stays as it was; if it is on, the arrangement now loops over its whole
    // length.
    session.getPlayback().loopRangeSet = false;
    updatePlaybackRange();
    session.sendChangeMessage();
}

void SessionTransport::applyLoopState()
{
    const auto& playback = session.getPlayback();
    auto& transport = session.getEdit().getTransport();
    // A pattern loops whatever the switch says; the arrangement loops only when it is on.
    const bool wanted = playback.playMode == PlayMode::pattern || playback.loopEnabled;

    if (transport.looping != wanted)
        transport.setLooping (wanted);
}

// Works out the transport's loop range from the mode, the stored range and the model. The
// transport takes seconds while the stored range is in beats, so it has to run again after
// anything that changes the mode, the range, the content's length or the tempo map.
void SessionTransport::updatePlaybackRange()
{
    const auto& playback = session.getPlayback();
    const auto& model = session.getModel();
    const auto& tempo = tempoPart;
    auto& transport = session.getEdit().getTransport();

    if (playback.playMode == PlayMode::arrangement && playback.loopRangeSet && playback.loopRangeStart < playback.loopRangeEnd)
    {
        transport.setLoopRange ({ tempo.beatsToTime (playback.loopRangeStart), tempo.beatsToTime (playback.loopRangeEnd) });
        return;
    }

    // The song is its placements and its audio items (an arrangement of audio
    // alone must not loop after its first bar); a pattern is its sequence.
    double end = 0.0;

    if (playback.playMode == PlayMode::arrangement)
        end = std::max (model.getSongLengthBeats(), tempo.timeToBeats (model.getLatestItemEnd()));
    else
        end = model.getSequenceLength (model.currentSequence);

    const auto beatsPerBar = std::isfinite (model.beatsPerBar) && model.beatsPerBar > 0.0 ? model.beatsPerBar : 4.0;
    // In 4/4 an end on beat 9 is 2.25 bars and rounds up to 3. The small subtraction keeps an end
    // a hair past beat 8 at two bars instead of adding an empty third.
    const auto bars = std::ceil (clampBeats (end) / beatsPerBar - 1.0e-9);
    // An empty song or pattern still gets one bar, so the range is not empty.
    const auto roundedEnd = std::max (bars * beatsPerBar, beatsPerBar);
    transport.setLoopRange ({ tempo.beatsToTime (0.0), tempo.beatsToTime (roundedEnd) });
}

//==============================================================================
juce::StringArray SessionTransport::getTimeFormatNames()
{
    // The position in this list is the format number getPositionText switches on, so the order
    // must match its cases.
    return { "Bars.Beats.Ticks", "Minutes:Seconds", "Minutes:Seconds.Milliseconds", "Minutes:Seconds:Frames",
             "Hours:Minutes:Seconds:Frames", "Timecode (with video start)", "Seconds", "Frames", "Samples" };
}

juce::String SessionTransport::getPositionText (int format) const
{
    auto& edit = session.getEdit();
    const auto& video = session.getModel().video;
    const auto raw = edit.getTransport().getPosition();
    // Despite its name this is limited to maxSeconds either way; what it keeps is a position below
    // 0, for the bar count and the video timecode. The other formats use p, which stops at 0.
    const auto unclamped = std::isfinite (raw) ? juce::jlimit (-maxSeconds, maxSeconds, raw) : 0.0;
    const auto p = usableSeconds (unclamped);
    const auto fps = usableFps (video.fps);
    const auto s = (juce::int64) std::floor (p + 1.0e-9);
    const auto m = s / 60, ss = s % 60;

    switch (format)
    {
        case 0:
        {
            const auto bb = edit.tempoSequence.toBarsAndBeats (unclamped);
            // A beat has 960 ticks, so half a beat shows 480. The limit keeps rounding from
            // producing a 961st.
            const auto ticks = juce::jlimit (0, 959, (int) std::floor (bb.getFractionalBeats() * 960.0));
            return juce::String (bb.bars + 1) + "." + juce::String (bb.getWholeBeats() + 1) + "."
                 + juce::String (ticks).paddedLeft ('0', 3);
        }
        case 1:
            // Minutes do not roll over into hours: 3725 s reads "62:05".
            return twoDigits (m) + ":" + twoDigits (ss);
        case 2:
        {
            // The allowance in s can put it a hair above p, leaving a difference just below 0; the
            // limits keep it within three digits.
            const auto ms = juce::jlimit ((juce::int64) 0, (juce::int64) 999, (juce::int64) ((p - (double) s) * 1000.0));
            return twoDigits (m) + ":" + twoDigits (ss) + "." + juce::String (ms).paddedLeft ('0', 3);
        }
        case 3:
        {
            // Frames are counted at the true rate but numbered at the rounded one, so at 29.97 a
            // full minute holds 1798 whole frames and reads "00:59:28".
            const auto n = wholeFrames (p, fps);
            const auto r = framesPerSecond (fps);
            const auto secondsPart = n / r;
            return twoDigits (secondsPart / 60) + ":" + twoDigits (secondsPart % 60) + ":" + twoDigits (n % r);
        }
        case 4:
            return formatTimecode (p, fps);
        case 5:
            // The start is added before anything is cut off at 0: with a start of 3600 s, a
            // position of -2 s reads "00:59:58:00". formatTimecode replaces an unusable rate
            // itself.
            return formatTimecode (video.startTimecode + unclamped, video.fps);
        case 6:
            return juce::String (p, 3) + " s";
        case 7:
            return juce::String (wholeFrames (p, fps)) + " fr";
        case 8:
        {
            auto rate = edit.engine.getDeviceManager().getSampleRate();
            // Without a usable device rate the samples are counted at 48 kHz.
            rate = std::isfinite (rate) && rate > 0.0 ? rate : 48000.0;
            return juce::String ((juce::int64) std::floor (p * rate));
        }
        default:
            return {};
    }
}

juce::String SessionTransport::formatTimecode (double seconds, double fps)
{
    const auto rate = usableFps (fps);
    // 3661.5 s at 25 frames a second is frame 91537, which is 3661 s and 12 frames: "01:01:01:12".
    // Hours are not wrapped at 24.
    const auto n = wholeFrames (usableSeconds (seconds), rate);
    const auto r = framesPerSecond (rate);
    const auto ff = n % r;
    const auto total = n / r;
    const auto hh = total / 3600;
    const auto mm = total / 60 - hh * 60;
    const auto ss = total % 60;
    return twoDigits (hh) + ":" + twoDigits (mm) + ":" + twoDigits (ss) + ":" + twoDigits (ff);
}

double SessionTransport::parseTimecode (const juce::String& text, double fps)
{
    // Unlike formatTimecode, which falls back to a usable rate, parsing refuses a bad one; -1
    // cannot be mistaken for a time, as valid results are not negative.
    if (! std::isfinite (fps) || fps <= 0.0 || fps > maxFps)
        return -1.0;

    juce::StringArray fields;
    juce::String field;

    for (auto c : text.trim())
    {
        // The three separators are equal and may be mixed.
        if (c == ':' || c == ';' || c == '.')
        {
            fields.add (field);
            field.clear();
        }
        else
        {
            field += juce::String::charToString (c);
        }
    }

    // The last field has no separator after it. A trailing colon therefore adds an empty fifth
    // field, and the count below refuses the text.
    fields.add (field);

    if (fields.size() != 4)
        return -1.0;

    juce::int64 values[4] {};

    for (int i = 0; i < 4; ++i)
    {
        const auto f = fields[i].trim();

        // Whole numbers only: a field that is no number must not read as 0.
        if (f.isEmpty() || f.length() > 9 || ! f.containsOnly ("0123456789"))
            return -1.0;

        values[i] = f.getLargeIntValue();
    }

    // Minutes, seconds and frames may exceed their usual range: "0:90:0:0" is 5400 s at 25 frames
    // a second.
    const auto frames = (double) ((values[0] * 3600 + values[1] * 60 + values[2]) * framesPerSecond (fps) + values[3]);
    // Numbered at the rounded rate and divided by the true one, the reverse of formatTimecode:
    // "00:01:00:00" at 29.97 is frame 1800, or about 60.06 s.
    return frames / fps;
}
