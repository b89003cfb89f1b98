// Pictures of the Tracks panel on a project with lanes, markers, a region,
// a loop and tempo changes, at three zooms (written to build/snapshots/), and
// what they must show, measured in their pixels: the lane headers and the playhead are where the geometry puts
// them, a paint of a strip leaves the rest of the picture alone.

#include "TracksTesting.h"

#include "ui/kit/Theme.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

namespace
{
class TracksPictureTest : public TracksTest
{
protected:
    TracksPanel::TransportState transport;

    void SetUp() override
    {
        TracksTest::SetUp();
        panel->readTransport = [this] { return transport; };
        transport.playheadBeats = 3.0;
        auto& m = session->editModel();
        prepare (*session, 4);
        m.lanes[0].name = "Drums";
        m.lanes[1].name = "Bass guitar with a long name that wraps";
        m.lanes[1].height = 96;
        m.lanes[2].name = "Vocals";
        m.lanes[2].armed = true;
        m.lanes[2].mute = true;
        m.lanes[3].name = "Keys";
        m.lanes[3].solo = true;
        block (0, 0.0, 8.0);
        block (0, 16.0, 8.0);
        item (1, 4.0, 12.0).file = writeTone().getFullPathName();
        session->getItems().rebuildAllAudioItems();
        clip (3, 8.0, 16.0);

        SessionRecords::Marker verse;
        verse.start = 2.0;              // beat 4
        verse.name = "Verse";
        verse.colour = juce::Colours::transparentBlack;
        m.markers.push_back (verse);
        SessionRecords::Marker chorus;
        chorus.start = 8.0;             // beats 16 .. 24
        chorus.end = 12.0;
        chorus.name = "Chorus";
        chorus.colour = juce::Colours::transparentBlack;
        m.markers.push_back (chorus);

        session->getEdit().tempoSequence.insertTempo (12.0, 97.5, 0.0f);
        session->getEdit().tempoSequence.insertTempo (24.0, 119.97, 0.0f);
        session->getTransport().setLoopRange (8.0, 16.0);
        session->getTransport().setLoopEnabled (true);
        panel->setSize (1100, 420);
    }

    /** Eight seconds of a decaying 110 Hz tone, one hit a beat at 120 bpm. */
    juce::File writeTone()
    {
        auto file = store.folder.getChildFile ("tone.wav");
        juce::AudioBuffer<float> b (1, 48000 * 8);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / 48000.0;
            b.setSample (0, i, (float) (0.8 * std::exp (-std::fmod (t, 0.5) * 8.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)));
        }
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file;
    }

    juce::Image picture()
    {
        return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    }

    void save (const juce::Image& image, const juce::String& name)
    {
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;
            }
        return n;
    }
};
} // namespace

TEST_F (TracksPictureTest, ThreeZoomsShowLanesMarkersLoopAndTempo)
{
    struct Zoom { const char* name; double ppb; };
    const Zoom zooms[] = { { "tracks-wide", 6.0 }, { "tracks-default", 24.0 }, { "tracks-close", 160.0 } };
    for (const auto& z : zooms)
    {
        panel->setPixelsPerBeat (z.ppb);
        panel->setScrollBeats (0.0);
        const auto image = picture();
        save (image, z.name);

        // The playhead: accent colour at its x below the marker strip.
        const int px = juce::roundToInt (panel->beatToX (3.0));
        EXPECT_GT (countNear (image, { px - 1, 300, 3, 100 }, Theme::accent, 40), 20) << z.name;

        // The loop bar: accent along the ruler's bottom between its ends.
        const int x1 = juce::roundToInt (panel->beatToX (8.0)), x2 = juce::roundToInt (panel->beatToX (16.0));
        const int loopRow = juce::jlimit (x1, x2, x1 + 2);
        if (x2 - x1 > 6 && x2 < panel->getWidth())
        {
            EXPECT_GT (countNear (image, { loopRow, 74, juce::jmin (x2, panel->getWidth()) - loopRow - 2, 4 }, Theme::accent, 60), (x2 - x1 - 6) * 2)
                << z.name;
        }

        // The tempo flags' stems: accent just right of the tempo changes' x.
        const int tx = juce::roundToInt (panel->beatToX (12.0));
        if (tx < panel->getWidth() - 2)
        {
            EXPECT_GT (countNear (image, { tx, 58, 2, 20 }, Theme::accent, 50), 10) << z.name;
        }
    }
}

TEST_F (TracksPictureTest, LaneHeadersShowTheirStates)
{
    const auto image = picture();
    save (image, "tracks-headers");
    auto& lanes = session->editModel().lanes;
    // A muted lane's mute button is lit (accent letter), a plain lane's is not.
    const auto muteOf = [&] (int lane) { return panel->getLaneButtonBounds (lane, 2); };
    EXPECT_GT (countNear (image, muteOf (2), Theme::accent, 40), 4);
    EXPECT_EQ (countNear (image, muteOf (0), Theme::accent, 40), 0);
    // The armed lane's record dot is red; an unarmed one's is not.
    EXPECT_GT (countNear (image, panel->getArmButtonBounds (2).reduced (5), Theme::red, 40), 20);
    EXPECT_EQ (countNear (image, panel->getArmButtonBounds (0).reduced (5), Theme::red, 40), 0);
    // The tall lane wraps its name on more than one line.
    EXPECT_GT (panel->getLaneNameLineCount (1), 1);
    EXPECT_EQ (panel->getLaneNameLineCount (0), 1);
    ASSERT_TRUE (lanes[2].armed);
}

TEST_F (TracksPictureTest, APaintOfAStripLeavesTheRestOfThePictureAlone)
{
    juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    {
        juce::Graphics g (image);
        panel->paintEntireComponent (g, true);
    }
    const auto before = image.createCopy();
    transport.playheadBeats = 30.0;     // the strip would show the playhead elsewhere
    {
        juce::Graphics g (image);
        g.reduceClipRegion (500, 0, 1, panel->getHeight());
        panel->paintEntireComponent (g, true);
    }
    int changedOutside = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (x != 500 && image.getPixelAt (x, y) != before.getPixelAt (x, y))
                ++changedOutside;
    EXPECT_EQ (changedOutside, 0);
}

TEST_F (TracksPictureTest, ALaneWithoutAMixerTrackDoesNotShowASecondM)
{
    // With Route to Mixer on, the insert button sits beside the mute button:
    // a lane with no Mixer track must not read "M" there too.
    auto& m = session->editModel();
    m.routeToMixer = true;
    m.lanes[0].mixer = 0;
    m.lanes[0].mute = false;
    const auto image = picture();
    save (image, "tracks-headers-route-to-mixer");

    // The rows of a button that hold its letter (pixels well above the dark face).
    const auto letterRows = [&] (juce::Rectangle<int> r)
    {
        int rows = 0;
        for (int y = r.getY() + 2; y < r.getBottom() - 2; ++y)
        {
            bool lit = false;
            for (int x = r.getX() + 3; x < r.getRight() - 3; ++x)
                lit = lit || image.getPixelAt (x, y).getBrightness() > 0.3f;
            rows += lit ? 1 : 0;
        }
        return rows;
    };
    const auto mute = letterRows (panel->getLaneButtonBounds (0, 2));
    const auto insert = letterRows (panel->getLaneButtonBounds (0, 3));
    EXPECT_GE (mute, 6) << "the mute button's M spans the letter's height";
    EXPECT_GE (insert, 1) << "the insert button shows something";
    EXPECT_LE (insert, 2) << "a dash, not a letter";
}

// The marker strip: its well a dark gradient ending in a black row, over the
// header column too, where "MARKERS" and the add-marker sign stand.
TEST_F (TracksPictureTest, TheMarkerStripShowsItsLabelAndTheAddSign)
{
    panel->setScrollBeats (0.0);
    const auto image = picture();
    const int header = panel->getHeaderWidth();
    constexpr int top = 36, height = 18;

    // The well: 0xff100f0e at the top, 0xff09090a near the bottom, the last row black
    // (sampled where no marker or label stands: between the label and the sign).
    const int x = header - 30;
    EXPECT_EQ (countNear (image, { x, top, 1, 1 }, juce::Colour (0xff100f0e), 2), 1);
    EXPECT_LE (image.getPixelAt (x, top + height - 2).getBrightness(), juce::Colour (0xff0b0b0c).getBrightness());
    EXPECT_EQ (image.getPixelAt (x, top + height - 1).getARGB(), juce::Colours::black.getARGB());

    // The sign: a plus in the accent colour, its bars crossing at the strip's middle.
    const int X = header - 24, Y = top + height / 2 - 6;
    auto lit = [&] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getRed() > 0x70 && image.getPixelAt (x, y).getBlue() < 0x50 ? 1 : 0;
        return n;
    };
    EXPECT_GE (lit ({ X + 1, Y + 5, 10, 2 }), 16) << "the plus's bar across";
    EXPECT_GE (lit ({ X + 5, Y + 1, 2, 10 }), 16) << "the plus's bar down";
    EXPECT_EQ (lit ({ X - 6, Y - 2, 5, 16 }) + lit ({ X + 13, Y - 2, 5, 16 }), 0) << "nothing lit beside it";

    // The label: light text over the well at the strip's left.
    EXPECT_GT (countNear (image, { 12, top + 4, 60, height - 8 }, juce::Colour (0xff6e6e7c), 30), 15) << "MARKERS";
    save (image.getClippedImage ({ 0, 0, header + 200, 90 }), "tracks-marker-strip");
}
