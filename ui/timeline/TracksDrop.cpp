// Drops on the Tracks panel: audio files from the Browser or the desktop are
// placed end to end on the lane under the pointer from the drop position,
// through the project media import (copied into the project's own folder when
// it has one and the setting asks for it); MIDI files go into the current
// Sequencer channel at the drop beat; a project file is opened. Anything else
// is named in a message and left alone. The lane under a hovering drag is
// highlighted, fading in anew on each lane. Message thread.

#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"

#include "ui/kit/Anim.h"
#include "ui/kit/DraggedFile.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionVideoLane.h"
#include "session/import/MediaImport.h"
#include "session/import/MidiImport.h"

namespace tracks
{
bool TracksMouse::isAudioFile (const juce::File& f)     { return f.hasFileExtension ("wav;aif;aiff;flac;ogg;mp3;bwf"); }
bool TracksMouse::isMidiFile (const juce::File& f)      { return f.hasFileExtension ("mid;midi"); }
bool TracksMouse::isProjectFile (const juce::File& f)   { return f.hasFileExtension ("tlv"); }

bool TracksMouse::isInterestedInFiles (const juce::StringArray& files) const
{
    // Every file drag is taken, so that files the panel cannot place get a
    // message instead of a silent refusal; only placeable ones light a lane.
    return ! files.isEmpty();
}

bool TracksMouse::isInterestedInDrag (const juce::DragAndDropTarget::SourceDetails& details) const
{
    const auto f = DraggedFile::of (details);
    return f != juce::File() && (isAudioFile (f) || isMidiFile (f));
}

void TracksMouse::setDropLane (int lane)
{
    if (lane == dropLane)
        return;
    dropLane = lane;
    dropLaneFade = 0.0f;
    if (lane < 0 || ! Anim::motionAllowed())
    {
        dropLaneFade = lane < 0 ? 0.0f : 1.0f;
    }
    else
    {
        auto fade = std::make_shared<Anim::Smoothed>();
        fade->target = 1.0f;
        juce::Component::SafePointer<TracksPanel> safe (&panel);
        Anim::Ticker::instance().add (&panel, [safe, fade, lane]
        {
            if (safe == nullptr)
                return false;
            auto& m = safe->getMouse();
            if (m.dropLane != lane)
                return false;
            const bool moving = fade->step (120.0f);
            m.dropLaneFade = fade->current;
            safe->repaint();
            return moving;
        });
    }
    panel.repaint();
}

void TracksMouse::addFilesAt (const juce::StringArray& files, juce::Point<int> position)
{
    auto& session = panel.getSession();
    const int lane = laneAtY (position.y);
    double beat = panel.xToBeat (position.x);
    if (isSnapping())
        beat = std::round (beat / getSnapLength()) * getSnapLength();
    beat = juce::jmax (0.0, beat);
    double time = session.getTempo().beatsToTime (beat);

    juce::Array<juce::File> audio, midi, projects;
    juce::StringArray others;
    for (const auto& path : files)
    {
        const juce::File f (path);
        if (isAudioFile (f))
            audio.add (f);
        else if (isMidiFile (f))
            midi.add (f);
        else if (isProjectFile (f))
            projects.add (f);
        else
            others.add (f.getFileName());
    }
    auto tell = [this] (const juce::String& title, const juce::String& message)
    {
        if (showMessage != nullptr)
            showMessage (title, message);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message, {}, &panel);
    };
    juce::StringArray problems;
    if (! others.isEmpty())
        problems.add ("Only audio files, MIDI files and Tolva projects can be dropped here; left out: " + others.joinIntoString (", "));

    if (lane == getVideoLane() && (! audio.isEmpty() || ! midi.isEmpty()))
    {
        problems.add ("Nothing can be dropped on the video track.");
        audio.clear();
        midi.clear();
    }

    // Audio: through the project media import, end to end from the drop. The
    // import answers at once for small copies (its problems join this drop's
    // one message) or later for large ones (then with a message of its own).
    auto answeredNow = std::make_shared<bool> (true);
    if (! audio.isEmpty())
    {
        juce::Component::SafePointer<TracksPanel> safe (&panel);
        MediaImport::bring (session, audio, MediaPlacement::audio,
                            [safe, lane, time, answeredNow, &problems] (const MediaImport::Brought& brought)
        {
            if (safe == nullptr)
                return;
            juce::StringArray found = brought.problems;
            auto& s = safe->getSession();
            // Every file of one drop is one undo step.
            const auto files = brought.usable();
            const auto indices = s.getItems().getAudio().addAudioItems (files, lane, time);
            for (int i = 0; i < files.size() && i < (int) indices.size(); ++i)
            {
                if (indices[(size_t) i] < 0)
                {
                    found.add ("\"" + files[i].getFileName() + "\" could not be read as audio.");
                    continue;
                }
                const auto& item = s.getModel().audioItems[(size_t) indices[(size_t) i]];
                safe->flashItem (0, true, lane, item.start, {});
            }
            if (*answeredNow)
                problems.addArray (found);
            else if (! found.isEmpty())
            {
                if (auto& show = safe->getMouse().showMessage; show != nullptr)
                    show ("Drop", found.joinIntoString ("\n"));
                else
                    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Drop",
                                                            found.joinIntoString ("\n"), {}, safe.getComponent());
            }
        });
    }
    *answeredNow = false;

    // MIDI: into the current Sequencer channel at the drop beat.
    for (const auto& f : midi)
    {
        const auto& model = session.getModel();
        const auto result = importMidiFile (session, f, session.getSelection().selectedChannel, model.currentSequence, beat);
        if (result.error.isNotEmpty())
            problems.add ("\"" + f.getFileName() + "\": " + result.error);
    }

    if (! projects.isEmpty())
    {
        if (onOpenProject != nullptr)
            onOpenProject (projects.getFirst());
        else
            problems.add ("\"" + projects.getFirst().getFileName() + "\" is a project: open it from the menu.");
    }

    if (! problems.isEmpty())
        tell ("Drop", problems.joinIntoString ("\n"));
    panel.repaint();
}
} // namespace tracks
