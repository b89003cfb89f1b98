/*
 * Turns beats and lanes into pixels and hands ready-made mouse events straight to the panel, so no
 * window or real pointer is involved. A gesture has to run as press, moves, release: the press
 * stores its position, and the later events report it as the place where the button went down. The
 * set-up fixes the scroll at beat 0, the scale at 16 pixels a beat and the magnet off, and the
 * pixel sums in the tests rest on that. Sound files are written into the test's own folder where a
 * gesture depends on a file's true length.
 */
#pragma once

// The Tracks panel's mouse tests' set-up: synthetic mouse events sent through
// the component's own callbacks (presses, drags, clicks with modifiers), items
// and files to drive them on, and the texts of a menu as it was built.

#include "TracksTesting.h"

#include "ui/kit/Anim.h"
#include "ui/kit/ParamSlider.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "engine/model/Track.h"

#include <cmath>

inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys altLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier };

class TracksMouseTest : public TracksTest
{
protected:
    juce::Point<float> downAt;
    // Stays true once the pointer has left the place of the press, even if it comes back there.
    bool moved = false;

    void SetUp() override
    {
        TracksTest::SetUp();
        // The ticker is one object shared by the whole process, so TearDown has to switch this
        // back or the next test would inherit it.
        Anim::Ticker::instance().setDrivenByHand (true);
        panel->setScrollBeats (0.0);
        panel->setPixelsPerBeat (16.0);
        // toggleMagnet flips the state, so it must be called only when the magnet is on.
        if (panel->isMagnetOn())
            panel->toggleMagnet();
    }

    void TearDown() override
    {
        Anim::Ticker::instance().setDrivenByHand (false);
        TracksTest::TearDown();
    }

    juce::MouseEvent event (juce::Point<float> pos, juce::ModifierKeys mods, juce::Point<float> down, int clicks, bool dragged)
    {
        // One time serves as both the event's and the press's time, so a press has no duration
        // however long the test takes.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 panel.get(), panel.get(), now, down, now, clicks, dragged);
    }

    float xOf (double beat) const               { return (float) panel->beatToX (beat); }
    // 40 pixels down is inside a lane of the usual 54 and well below its upper edge, where tests
    // aim separately at fade handles.
    float yOf (int lane, float fromTop = 40.0f) const { return (float) panel->getLaneTop (lane) + fromTop; }
    juce::Point<float> at (double beat, int lane) const { return { xOf (beat), yOf (lane) }; }

    void press (juce::Point<float> p, juce::ModifierKeys mods = left, int clicks = 1)
    {
        downAt = p;
        moved = false;
        panel->mouseDown (event (p, mods, p, clicks, false));
    }
    void moveTo (juce::Point<float> p, juce::ModifierKeys mods = left)
    {
        // Going nowhere leaves this false, so a drag between two equal points reaches the panel as
        // a click with some jitter.
        moved = moved || p.getDistanceFrom (downAt) > 0.0f;
        panel->mouseDrag (event (p, mods, downAt, 1, moved));
    }
    void release (juce::Point<float> p, juce::ModifierKeys mods = left)
    {
        panel->mouseUp (event (p, mods, downAt, 1, moved));
    }
    /** A press, six drag events on the straight line to `to`, a release. */
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
    {
        press (from, mods);
        // The sixth step lands exactly on the end point, so the release adds no movement of its
        // own.
        for (int i = 1; i <= 6; ++i)
            moveTo (from + (to - from) * ((float) i / 6.0f), mods);
        release (to, mods);
    }
    void click (juce::Point<float> p, juce::ModifierKeys mods = left, int clicks = 1)
    {
        // The click count goes with the press alone. The release reports one click, and no drag
        // event is sent between them.
        press (p, mods, clicks);
        release (p, mods);
    }

    size_t undoSteps() const    { return session->getUndo().getUndoEntries().size(); }

    juce::File writeWav (const juce::String& name, double seconds)
    {
        auto file = store.folder.getChildFile (name);
        // 48000 samples a second in one channel, so 2 s make 96000 samples.
        juce::AudioBuffer<float> b (1, (int) (48000 * seconds));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        // The writer owns the stream once it has been created, so the pointer lets go here to
        // avoid a second delete. The writer finishes the file when it goes out of scope at the
        // return.
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file;
    }

    /** An audio item of a real 8-second file, placed in beats. */
    SessionRecords::AudioItem& toneItem (int lane, double startBeats, double lengthBeats)
    {
        // Numbers the files across all tests in the run, so no two tones share a file.
        static int n = 0;
        auto& i = item (lane, startBeats, lengthBeats);
        i.file = writeWav ("tone" + juce::String (++n) + ".wav", 8.0).getFullPathName();
        return i;
    }

    void save (const juce::String& name)
    {
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        // The stream would otherwise write on at the end of an older picture.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    static std::vector<Placed> sorted (std::vector<Placed> v)
    {
        // Orders by lane, then by start, so a comparison does not depend on the order of the
        // records.
        std::sort (v.begin(), v.end(), [] (const Placed& a, const Placed& b) { return std::tie (a.lane, a.start) < std::tie (b.lane, b.start); });
        return v;
    }
};

inline juce::StringArray menuTexts (const juce::PopupMenu& menu, std::map<int, bool>* enabled = nullptr)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
        // Headings and separators have id 0 and would overwrite one another, so they are left out.
        // Entries from an earlier menu stay in the map.
        if (enabled != nullptr && item.itemID != 0)
            (*enabled)[item.itemID] = item.isEnabled;
    }
    return texts;
}
