/*
 * Zooms the Tracks panel and the Piano Roll and checks where the playhead lands, how far the zoom
 * goes and how long the timed drawings take. Three sessions are built in turn. The first does most
 * of the work with one panel, whose zoom, scroll and playhead carry over between steps, so their
 * order matters. Wheel steps compare the zoom before and after a simulated turn; drawing steps
 * share a helper that renders, saves a picture and checks the time. The stored "wheel.zooms"
 * setting is changed on the way and put back.
 */
#include "selftest/checks/ZoomCheck.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/editors/PianoRoll.h"
#include "ui/timeline/TracksPanel.h"
#include "ui/timeline/WaveformPainter.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
constexpr double drawingLimitMs = 500.0;

// Four seconds of plucked notes, one every 0.25 s climbing in fourths, with
// a short noise burst on each attack: a loud, busy waveform.
bool writePluck (const juce::File& file)
{
    // createOutputStream appends to a file that already exists, so a leftover from an earlier run
    // has to go first.
    file.deleteFile();
    // At 48 kHz, 192,000 frames are 4 s and 12,000 are 0.25 s, which makes 16 notes.
    constexpr int frames = 192000, noteFrames = 12000;
    juce::AudioBuffer<float> pluck (2, frames);
    // A fixed seed gives the same noise, and so the same waveform to draw, on each run.
    juce::Random random (7);
    for (int k = 0; k < frames; ++k)
    {
        const int note = k / noteFrames;
        const double t = (double) (k % noteFrames) / 48000.0;
        // Five semitones a note, wrapped within two octaves: note 4 is 20 semitones up, about 349
        // Hz, and note 5 wraps from 25 to 1, about 117 Hz.
        const double frequency = 110.0 * std::pow (2.0, (double) ((5 * note) % 24) / 12.0);
        const double noise = ((double) random.nextFloat() - 0.5) * 0.1 * std::exp (-30.0 * t);
        const auto left = (float) (std::sin (juce::MathConstants<double>::twoPi * frequency * t) * std::exp (-5.0 * t) * 0.45 + noise);
        pluck.setSample (0, k, left);
        pluck.setSample (1, k, left * 0.8f);
    }
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it exists. Releasing before the null test would leak
    // the stream when no writer came back; not releasing here would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (pluck, 0, frames);
}

double playheadX (const TracksPanel& panel)
{
    // Pixels from the left edge of the lanes, negative when the playhead is before the view. With
    // the playhead at beat 10, the view from beat 2 and 16 px a beat: (10 - 2) * 16 = 128.
    const auto& view = panel.getView();
    return (panel.getSession().getPlayheadBeats() - view.scrollBeats) * view.pixelsPerBeat;
}

void setZoom (TracksPanel& panel, double pixelsPerBeat, double viewStart)
{
    // Sets the view directly, without zoomBy's move around the playhead. The limits are the two
    // zoom ends checked further down.
    panel.setPixelsPerBeat (juce::jlimit (1.0e-5, 1.0e7, pixelsPerBeat));
    panel.setScrollBeats (viewStart);
    panel.repaint();
}

double zoomOf (const TracksPanel& panel)
{
    return panel.getView().pixelsPerBeat;
}

// A drawing that has its time checked, its picture kept for a person.
juce::Image timedDrawing (bool& pass, juce::Component& component, const juce::String& pictureName,
                          const juce::String& label)
{
    double ms = 0.0;
    auto image = snapshotToPng (component, pictureName, ms);
    checkTime (pass, label, ms < drawingLimitMs, juce::String (ms, 1) + " ms");
    return image;
}

void waitForWaveform (TracksPanel& panel, const juce::File& file)
{
    // Pumps because the thumbnail fills in while the test waits. It gives up after 300 rounds
    // without failing anything, and the drawing then shows what has loaded.
    auto& thumbnail = panel.getWaveforms().getThumbnailFor (file);
    for (int n = 0; n < 300 && ! thumbnail.isFullyLoaded(); ++n)
        pump (10);
}

// Lets the message loop take what one step posted. JUCE's queue on Linux
// wakes the loop once for each of at most 128 waiting messages: a tight loop
// of steps that each post something would strand the rest (the runner's quit
// among them) until the next post.
void settle()
{
    pump (1);
}

void setPlayhead (Session& session, double beats)
{
    session.getTransport().setPlayheadBeats (beats);
}
} // namespace

bool zoom (engine::Engine& engine)
{
    bool pass = true;
    const auto tone = writeTone ("tolva_zoom_tone.wav", 2, 2.0, 0.5f);
    const auto pluckFile = temporaryFolder().getChildFile ("tolva_zoom_pluck.wav");
    writePluck (pluckFile);

    Session a (engine);
    a.getLanes().addLane();
    a.getItems().getAudio().addAudioItem (tone, 0, 0.0);
    const int reversed = a.getItems().getAudio().addAudioItem (tone, 1, 0.0);
    // The edit writes straight to the model, so the refresh and rebuild after it are needed to
    // bring channels and items in line. Lane 1 gets a reversed item and a sequence placement, so
    // the drawings cover both.
    a.applyEdit ({}, [reversed] (SessionModel& m)
    {
        if (reversed >= 0 && reversed < (int) m.audioItems.size())
            m.audioItems[(size_t) reversed].reverse = true;
        SessionRecords::Placement placement;
        placement.seq = 0;
        placement.lane = 1;
        placement.start = 0.0;
        placement.length = 4.0;
        m.placements.push_back (placement);
    });
    a.getChannels().refreshAllChannels();
    a.getItems().rebuildAllAudioItems();

    {
        TracksPanel panel (a);
        panel.setSize (1400, 420);
        panel.toggleMagnet();
        waitForWaveform (panel, tone);

        // 1: in and back out around the playhead.
        setZoom (panel, 16.0, 2.0);
        setPlayhead (a, 10.0);
        const double x1 = playheadX (panel);
        panel.zoomBy (1.2);
        const double x2 = playheadX (panel);
        // 0.69444 is 1 / (1.2 * 1.2), so this goes two steps out after one in: 16 to 19.2 to 13.33
        // px a beat. Holding the playhead at 128 px moves the view start from 2 to 3.33 and then
        // to 0.4, still not below 0.
        panel.zoomBy (0.6944444444444445);
        const double x3 = playheadX (panel);
        check (pass, "Zoom in / out: the playhead stays put on screen",
               std::abs (x2 - x1) < 0.5 && std::abs (x3 - x1) < 0.5,
               juce::String (x1, 1) + " -> " + juce::String (x2, 1) + " -> " + juce::String (x3, 1));

        // 2: the playhead far left of the view.
        setPlayhead (a, 100.0);
        // The playhead is now at (100 - 300) * 16 = -3200 px, so it has no place on screen to
        // keep.
        setZoom (panel, 16.0, 300.0);
        panel.zoomBy (1.2);
        const double x = playheadX (panel);
        const int lanesWidth = panel.getLanesArea().getWidth();
        check (pass, "...out of view: zooming brings it to the middle", std::abs (x - lanesWidth / 2.0) < 1.0,
               juce::String (x, 1) + " of " + juce::String (lanesWidth));

        // 3, 4: the wheel over the ruler, the marker lane and the tracks.
        setPlayhead (a, 0.0);
        setZoom (panel, 16.0, 0.0);
        setPlayhead (a, 8.0);
        const auto lanes = panel.getLanesArea();
        const float X = (float) lanes.getX(), Y = (float) lanes.getY();
        const juce::Point<float> ruler { X + 200, Y - 8 }, markerLane { X + 200, Y - 30 }, tracks { X + 200, Y + 20 },
            headers { X - 60, Y + 20 };
        const double L = zoomOf (panel);
        wheelAt (panel, ruler, 0.1f, 0);
        const double za = zoomOf (panel);
        wheelAt (panel, ruler, -0.1f, 0);
        // The first notch down answers the notch up; this second one takes the zoom below the
        // starting value L, which zb is compared with.
        wheelAt (panel, ruler, -0.1f, 0);
        const double zb = zoomOf (panel);
        wheelAt (panel, markerLane, 0.1f, 0);
        const double zc = zoomOf (panel);
        wheelAt (panel, tracks, -0.1f, 0);
        const double zd = zoomOf (panel);
        check (pass, "Wheel over the ruler zooms (up = in, down = out), over the marker lane too; over the Tracks it doesn't",
               za > 1.1 * L && zb < 0.9 * L && zc > 1.1 * zb && juce::approximatelyEqual (zd, zc),
               juce::String (L, 2) + " " + juce::String (za, 2) + " " + juce::String (zb, 2) + " " + juce::String (zc, 2) + " "
                   + juce::String (zd, 2));

        const double beforeShift = zoomOf (panel);
        wheelAt (panel, ruler, 0.1f, shift);
        check (pass, "...Shift + wheel over the ruler still scrolls in time", zoomOf (panel) == beforeShift);

        // 5: the wheel over the tracks, with the setting as stored and then set to Zoom.
        const bool keptWheelZooms = settings::getBool ("wheel.zooms", false);
        std::vector<int> addedLanes;
        // The extra lanes give the 420 px panel something to scroll vertically. A failed addLane
        // has to end the loop, which would otherwise never reach 30.
        while ((int) a.getModel().lanes.size() < 30)
        {
            const int lane = a.getLanes().addLane();
            if (lane < 0)
                break;
            addedLanes.push_back (lane);
            settle();
        }
        panel.resized();
        const double p0 = zoomOf (panel);
        wheelAt (panel, tracks, 0.1f, ctrl);
        settings::set ("wheel.zooms", true);
        // The turn this reads was made before the setting changed, so p1 shows Ctrl + wheel
        // zooming with the stored setting, and p2 the plain wheel with Zoom on.
        const double p1 = zoomOf (panel);
        wheelAt (panel, tracks, 0.1f, 0);
        const double p2 = zoomOf (panel);
        panel.setVerticalScroll (0);
        wheelAt (panel, tracks, -0.3f, ctrl);
        const int s = panel.getView().verticalScroll;
        const double p3 = zoomOf (panel);
        wheelAt (panel, tracks, 0.1f, shift);
        const double p4 = zoomOf (panel);
        check (pass, "Mouse wheel set to Zoom: the wheel zooms the Tracks, Ctrl + wheel scrolls them, Shift + wheel still scrolls in time",
               p1 > 1.1 * p0 && p2 > 1.1 * p1 && s > 0 && juce::approximatelyEqual (p3, p2) && juce::approximatelyEqual (p4, p3),
               juce::String (p1, 2) + " " + juce::String (p2, 2) + " scroll " + juce::String (s));

        // 6: the wheel over the track headers only ever scrolls them.
        panel.setVerticalScroll (0);
        const double q = zoomOf (panel);
        wheelAt (panel, headers, -0.3f, 0);
        const int s1 = panel.getView().verticalScroll;
        wheelAt (panel, headers, -0.3f, ctrl);
        const int s2 = panel.getView().verticalScroll;
        wheelAt (panel, headers, 0.3f, 0);
        const int s3 = panel.getView().verticalScroll;
        check (pass, "Wheel over the Track headers scrolls them (down " + juce::String (s1) + ", " + juce::String (s2)
                         + ", back up " + juce::String (s3) + ") and never zooms, with the wheel set to Zoom and with Ctrl",
               s1 > 0 && s1 < s2 && s3 < s2 && juce::approximatelyEqual (zoomOf (panel), q));

        settings::set ("wheel.zooms", keptWheelZooms);
        // Last added first: deleting a lane moves the ones after it down by one, so going forward
        // would leave the remaining indices pointing at the wrong lanes.
        for (auto it = addedLanes.rbegin(); it != addedLanes.rend(); ++it)
        {
            a.getLanes().deleteLane (*it);
            settle();
        }
        panel.resized();
        setPlayhead (a, 0.0);
        {
            // An untimed drawing, so that first-time work doesn't count against the limit of the
            // next ones. The pumping after it gives background loading time to finish.
            double ms = 0.0;
            snapshotToPng (panel, "warmup", ms);
        }
        for (int n = 0; n < 20; ++n)
            pump (100);

        // 7-12: the ends of the zoom and the magnet's step there.
        for (int n = 0; n < 400; ++n)
        {
            // The range from 1e7 to 1e-5 is 12 decades, about 152 steps of 1.2, so 400 steps reach
            // the end from any zoom and the rest must leave it there. The exact comparison below
            // works because the end is a fixed limit, not a product.
            panel.zoomBy (0.8333333333333334);
            settle();
        }
        check (pass, "zoom out has an end only at 1e-5 px a beat", zoomOf (panel) == 1.0e-5, juce::String (zoomOf (panel)));
        timedDrawing (pass, panel, "out_max", "...draws quickly");
        const double wideSnap = panel.getMouse().getSnapLength();
        check (pass, "...Magnet snaps to many bars", wideSnap > 1000.0, juce::String (wideSnap));

        for (int n = 0; n < 800; ++n)
        {
            panel.zoomBy (1.2);
            settle();
        }
        check (pass, "zoom in has an end only at 1e7 px a beat", zoomOf (panel) == 1.0e7, juce::String (zoomOf (panel)));
        setZoom (panel, 1.0e7, 0.5);
        timedDrawing (pass, panel, "in_max", "...draws quickly");
        const double tinySnap = panel.getMouse().getSnapLength();
        check (pass, "...Magnet snaps to a tiny step", tinySnap < 1.0e-4, juce::String (tinySnap));

        // 13, 14: ten pixels a sample.
        setZoom (panel, 2.4e5, 0.25);
        const auto samples = timedDrawing (pass, panel, "samples", "sample-level draws quickly");
        int columns = 0;
        {
            const juce::Image::BitmapData pixels (samples, juce::Image::BitmapData::readOnly);
            // A column counts once, at its first bright pixel. In a 1400 px picture, columns 200
            // to 1399 make 1,200, or 120 samples at ten pixels each, and more than half must show
            // something.
            for (int cx = 200; cx < samples.getWidth(); ++cx)
                for (int cy = 40; cy <= 139 && cy < samples.getHeight(); ++cy)
                    if (pixels.getPixelColour (cx, cy).getBrightness() > 0.35f)
                    {
                        ++columns;
                        break;
                    }
        }
        check (pass, "...the waveform is drawn at sample level", columns > 600, juce::String (columns) + " columns");

        // 15: a spread of zooms.
        for (const double z : { 0.02, 1.0, 16.0, 300.0, 6000.0, 60000.0 })
        {
            setZoom (panel, z, 0.0);
            timedDrawing (pass, panel, juce::String (z), "zoom " + juce::String (z) + " draws quickly");
        }

        panel.toggleMagnet();
    }

    // 16: the Piano Roll at any slider value.
    {
        // A bar of sixteenths on the first channel gives the roll notes to draw.
        auto b = std::make_unique<Session> (engine);
        b->applyEdit ({}, [] (SessionModel& m)
        {
            if (m.sequences.empty() || m.channels.empty())
                return;
            auto& notes = m.sequences[0].notes;
            // One list of notes per channel. The max only lets the outer list grow, so existing
            // notes stay, and the test for no channels above means that notes[0] exists.
            notes.resize (std::max (notes.size(), m.channels.size()));
            for (int step = 0; step < 16; ++step)
            {
                SessionRecords::Note note;
                // Pitches climb by 5 and wrap inside 36 to 59: step 4 gives 56, step 5 gives 37.
                note.note = 36 + (step * 5) % 24;
                note.start = step * 0.25;
                note.length = 0.25;
                note.velocity = 100;
                notes[0].push_back (note);
            }
        });
        b->getChannels().refreshAllChannels();

        PianoRoll roll (*b, 0);
        roll.setSize (1400, 700);
        for (const double v : { 0.0, 0.5, 6.0, 110.0, 3000.0, 1.0e9 })
        {
            // Sent synchronously, so the roll has taken the value before it is drawn and before
            // its pixelsPerBeat goes into the label.
            roll.zoomSlider.setValue (v, juce::sendNotificationSync);
            timedDrawing (pass, roll, "roll_" + juce::String (v),
                          "Piano Roll zoom " + juce::String (v) + " -> " + juce::String (roll.pixelsPerBeat) + " draws quickly");
        }
    }

    // 17: a loud item in a tall lane, zoomed towards sample level.
    {
        Session c (engine);
        c.getLanes().setLaneHeight (0, 160);
        const int item = c.getItems().getAudio().addAudioItem (pluckFile, 0, 0.0);
        c.applyEdit ({}, [item] (SessionModel& m)
        {
            if (item >= 0 && item < (int) m.audioItems.size())
            {
                m.audioItems[(size_t) item].edgeVolume = 12.0f;
                m.audioItems[(size_t) item].waveVolume = 6.0f;
            }
        });
        c.getItems().rebuildAllAudioItems();

        TracksPanel panel (c);
        panel.setSize (1400, 420);
        for (const int n : { 200, 60 })
        {
            // With 24,000 samples to a beat, 200 samples a pixel make 120 px a beat and 60 make
            // 400.
            setZoom (panel, 24000.0 / n, 0.0);
            waitForWaveform (panel, pluckFile);
            timedDrawing (pass, panel, "loud_" + juce::String (n),
                          "loud item at " + juce::String (n) + " samples a pixel draws quickly");
        }
    }

    pluckFile.deleteFile();
    return pass;
}
} // namespace FeatureTests
