// The Tracks panel's kept picture: after each change of a table (sideways
// scrolls by whole and by fractional pixels both ways, a jump, zoom, a lane
// height, the vertical scroll, an item moved, faded, selected or hovered, a
// marker, the loop, a tempo change), what the panel paints from its kept
// picture equals, pixel for pixel within one level, a paint that draws every
// layer anew, and the scrolls by whole pixels are served by turning the
// ring the kept picture keeps its lanes' columns in (the counts say which way
// each paint went), past its end, after a vertical scroll, a resize and a
// wider header too; the toolbar's buttons are shown from the picture and
// drawn anew into it when they change. Markers and regions scrolled past the
// view's left edge stay off the lane headers, and a thumbnail made after a
// paint is shown by the next one. The items' pictures copied straight into
// the picture's rows show what the renderer draws of them, to the bit.

#include "TracksTesting.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cstdlib>

namespace
{
class TracksKeptPictureTest : public TracksTest
{
protected:
    TracksPanel::TransportState transport;

    void SetUp() override
    {
        TracksTest::SetUp();
        panel->readTransport = [this] { return transport; };
        transport.playheadBeats = 6.0;
        auto& m = session->editModel();
        prepare (*session, 5);
        m.lanes[1].height = 96;
        const auto tone = writeTone().getFullPathName();
        // Items crossing either edge of the view at the scrolls below, some
        // with fades, one with an effect envelope, one whose file is missing.
        item (0, 2.0, 12.0).file = tone;
        item (0, 13.0, 8.0).file = tone;                        // overlaps the first: a crossfade
        item (1, 4.0, 30.0).file = tone;
        item (1, 36.0, 12.0).file = tone;
        auto& faded = item (2, 20.0, 14.0);
        faded.file = tone;
        faded.fadeIn = 1.0;
        faded.fadeOut = 2.0;
        SessionRecords::Envelope env;
        env.name = "Item filter - Cutoff";
        env.points = { { 0.5, 0.3f }, { 2.0, 0.8f }, { 5.0, 0.5f } };
        faded.envelopes = { env };
        item (3, 24.0, 10.0);                                   // missing file
        block (4, 0.0, 40.0);
        block (4, 44.0, 8.0);
        clip (3, 0.0, 20.0);
        m.automationClips.back().name = "Volume";
        m.automationClips.back().points = { { 0.0, 0.2 }, { 8.0, 0.9 }, { 16.0, 0.4 } };

        SessionRecords::Marker verse;
        verse.start = 2.0;
        verse.name = "Verse";
        verse.colour = juce::Colours::transparentBlack;
        m.markers.push_back (verse);
        SessionRecords::Marker chorus;
        chorus.start = 4.0;
        chorus.end = 20.0;
        chorus.name = "Chorus";
        chorus.colour = juce::Colours::transparentBlack;
        m.markers.push_back (chorus);
        session->getEdit().tempoSequence.insertTempo (24.0, 97.5, 0.0f);
        session->getTransport().setLoopRange (8.0, 16.0);
        session->getTransport().setLoopEnabled (true);
        session->getItems().rebuildAllAudioItems();
        panel->setSize (1100, 420);
        panel->setPixelsPerBeat (32.0);
        panel->setScrollBeats (0.0);

        // Every thumbnail made: a picture of an item still being read is not kept.
        for (int i = 0; i < 2000; ++i)
        {
            paint();
            if (panel->getWaveforms().getThumbnails().pending() == 0)
                break;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        ASSERT_EQ (panel->getWaveforms().getThumbnails().pending(), 0);
    }

    /** Eight seconds of a decaying 110 Hz tone. */
    juce::File writeTone (const juce::String& name = "tone.wav")
    {
        auto file = store.folder.getChildFile (name);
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

    /** A frame as the window paints it, at the interface scale `scale`. */
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth() * scale, panel->getHeight() * scale, true);
        juce::Graphics g (image);
        if (scale != 1)
            g.addTransform (juce::AffineTransform::scale ((float) scale));
        panel->paintEntireComponent (g, true);
        return image;
    }

    int scale = 1;

    /** Pixels differing by more than one level in a channel, and the
        rectangle around them. */
    static int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int>* where = nullptr, int* most = nullptr)
    {
        int n = 0, m = 0;
        juce::Rectangle<int> around;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                m = std::max ({ m, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
                if (std::abs (p.getRed() - q.getRed()) > 1 || std::abs (p.getGreen() - q.getGreen()) > 1
                    || std::abs (p.getBlue() - q.getBlue()) > 1 || std::abs (p.getAlpha() - q.getAlpha()) > 1)
                {
                    around = n++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : around.getUnion ({ x, y, 1, 1 });
                }
            }
        if (where != nullptr)
            *where = around;
        if (most != nullptr)
            *most = m;
        return n;
    }

    static void save (const juce::Image& image, const juce::String& name)
    {
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

enum class Way { drawn, moved, kept };

struct Change
{
    const char* name;
    Way way;
    std::function<void (TracksPanel&, Session&, TracksPanel::TransportState&)> apply;
    // Toolbar buttons drawn anew into the picture; -1: all of them on a
    // paint that draws every layer but the toolbar's row, none otherwise.
    int buttonsDrawn = -1;
    bool far = false; // moved further than farMovePixels
    // Drawn anew but for the toolbar's row, the lane headers' column and
    // the corner between them (a zoom alone): the buttons stay as drawn.
    bool headersKept = false;
};

constexpr int toolbarButtons = 11;

/** Moved far (past x = 512 or 1024), a path's edge can come out a few levels
    apart from where it is drawn anew: the renderer rounds positions to its
    sub-pixel steps at float precision, which is coarser further right. A
    picture moved by whole pixels, as the panel's rows were moved before it
    kept them as a ring, shows that at a handful of pixels; moves of up to 32
    px have shown none. */
constexpr int farMovePixels = 32, farMoveStrays = 4, farMoveLevels = 6;

/** Whether a fast paint shows what the full one shows: within a level for
    a near move, within the strays of a far one, to the bit for a paint that
    drew its layers anew (`exact`). */
void expectSame (int differing, int mostLevels, bool far, juce::Rectangle<int> where, bool exact = false)
{
    if (far)
    {
        EXPECT_LE (differing, farMoveStrays) << "within " << where.toString();
        EXPECT_LE (mostLevels, farMoveLevels) << "within " << where.toString();
    }
    else
    {
        EXPECT_EQ (differing, 0) << "within " << where.toString() << ", by up to " << mostLevels;
        if (exact)
        {
            EXPECT_EQ (mostLevels, 0) << "a pixel a level apart";
        }
    }
}
} // namespace

TEST_F (TracksKeptPictureTest, EveryChangeShowsWhatAFullPaintShows)
{
    auto scrollBy = [] (double beats)
    {
        return [beats] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setScrollBeats (p.getView().scrollBeats + beats); };
    };
    const Change changes[] = {
        { "scrolled on 8 px", Way::moved, scrollBy (0.25) },
        { "scrolled back 8 px", Way::moved, scrollBy (-0.25) },
        { "scrolled on 1 px", Way::moved, scrollBy (1.0 / 32.0) },
        { "scrolled on 3 beats", Way::moved, scrollBy (3.0) },   // the first items' names now keep to the left edge
        { "scrolled on 9 beats", Way::moved, scrollBy (9.0) },
        { "scrolled back 5 beats", Way::moved, scrollBy (-5.0) },
        { "scrolled on a third of a pixel", Way::drawn, scrollBy (0.01) },
        { "scrolled back a third of a pixel", Way::drawn, scrollBy (-0.01) },
        { "scrolled on 30 beats", Way::drawn, scrollBy (30.0) }, // further than the view is wide
        { "scrolled back 28 beats", Way::drawn, scrollBy (-28.0) },
        { "playhead moved", Way::kept, [] (TracksPanel&, Session&, TracksPanel::TransportState& t) { t.playheadBeats += 3.0; } },
        { "zoomed", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (40.0); }, -1, false, true },
        { "zoomed back", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (32.0); }, -1, false, true },
        // The loop's and the region's edges, the grid's and the markers' lines
        // between pixels.
        { "zoomed to a fraction of a pixel a beat", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (32.37); }, -1, false, true },
        { "scrolled on 8 px at it", Way::moved, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setScrollBeats (p.getView().scrollBeats + 8.0 / 32.37); } },
        { "zoomed back from it", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (32.0); }, -1, false, true },
        { "lane height", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().lanes[0].height = 70; } },
        { "scrolled down", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setVerticalScroll (30); } },
        { "scrolled up", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setVerticalScroll (0); } },
        { "item moved", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[0].start += 0.25; } },
        { "fade made longer", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[4].fadeIn = 2.5; } },
        { "fade shape", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[4].fadeInType = 3; } },
        { "envelope point", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[4].envelopes[0].points[1].value = 0.2f; } },
        { "a file no longer shared (its chain goes)", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[1].file << ".gone"; } },
        { "zoomed after it", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (33.0); }, -1, false, true },
        { "zoomed back after it", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (32.0); }, -1, false, true },
        { "item selected", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.selectedItems.insert (2); } },
        { "item hovered", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.getMouse().hoverItem = 2; } },
        { "scrolled on 8 px while hovered", Way::moved, scrollBy (0.25) },
        { "hover left", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.getMouse().hoverItem = -1; } },
        { "marker moved", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().markers[0].start += 1.0; } },
        { "marker renamed", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().markers[1].name = "Bridge"; } },
        { "loop moved", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.getTransport().setLoopRange (4.0, 10.0); } },
        { "tempo change", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.getEdit().tempoSequence.insertTempo (30.0, 140.0, 0.0f); } },
        { "scrolled on 8 px after it all", Way::moved, scrollBy (0.25) },
        // The ring turned most of its width, then past its end twice.
        { "scrolled on 700 px", Way::moved, scrollBy (700.0 / 32.0), 0, true },
        { "scrolled on 700 px again", Way::moved, scrollBy (700.0 / 32.0), 0, true },
        { "scrolled on 650 px", Way::moved, scrollBy (650.0 / 32.0), 0, true },
        { "scrolled back 870 px", Way::moved, scrollBy (-870.0 / 32.0), 0, true },
        // Drawn whole with the ring turned, then turned from there.
        { "scrolled down with the ring turned", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setVerticalScroll (20); } },
        { "scrolled on 8 px after scrolling down", Way::moved, scrollBy (0.25) },
        { "made narrower", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setSize (1000, 400); } },
        { "scrolled on 3 px at the new size", Way::moved, scrollBy (3.0 / 32.0) },
        { "scrolled back 50 px at the new size", Way::moved, scrollBy (-50.0 / 32.0) },
        { "made wider again", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setSize (1100, 420); } },
        { "header made wider", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setHeaderWidth (240); } },
        { "scrolled on 8 px with the wider header", Way::moved, scrollBy (0.25) },
        // The toolbar: a button that changes is drawn anew in the picture.
        { "magnet switched on", Way::kept, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.toggleMagnet(); }, 1 },
        { "ripple mode changed", Way::kept, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.cycleRippleMode(); }, 1 },
        { "scrolled on 8 px with the magnet on", Way::moved, scrollBy (0.25) },
        { "tool chosen", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.selectTool (3); } },
        { "a block selected (make unique enabled)", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.selectedBlocks.insert (0); } },
        { "selection cleared", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.clearSelection(); } },
        { "magnet switched off", Way::kept, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.toggleMagnet(); }, 1 },
        // The last bar in view gets a third digit: the ruler's labels take a
        // bar's step, all along the ruler.
        { "jumped to where bar 99 ends the view", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&)
          { p.setScrollBeats (396.0 - 0.25 - p.getLanesArea().getWidth() / 32.0); } },
        { "scrolled on 8 px into bar 100", Way::moved, scrollBy (0.25) },
        { "scrolled back 8 px out of bar 100", Way::moved, scrollBy (-0.25) },
        // Zoomed with the markers and regions far left of the view: their
        // tints never reach into the kept headers.
        { "zoomed in far from the start", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (90.0); }, -1, false, true },
        { "zoomed out far from the start", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (6.0); }, -1, false, true },
        { "a lane renamed (its header drawn too)", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().lanes[1].name = "Renamed"; } },
        { "zoomed after the rename", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (8.0); }, -1, false, true },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        // A kept picture of the state before the change.
        panel->setKeepsPicture (true);
        paint();
        const auto before = panel->getPaintCounts();
        paint();
        ASSERT_EQ (panel->getPaintCounts().kept, before.kept + 1);

        c.apply (*panel, *session, transport);
        const auto counts = panel->getPaintCounts();
        const auto fast = paint();
        const auto after = panel->getPaintCounts();
        EXPECT_EQ (after.moved - counts.moved, c.way == Way::moved ? 1 : 0);
        EXPECT_EQ (after.kept - counts.kept, c.way == Way::kept ? 1 : 0);
        EXPECT_EQ (after.drawn - counts.drawn, c.way == Way::drawn ? 1 : 0);
        EXPECT_EQ (after.headersKept - counts.headersKept, c.headersKept ? 1 : 0);
        // Every button shown from the picture, those that changed drawn into it.
        EXPECT_EQ (after.buttonsDrawn - counts.buttonsDrawn,
                   c.buttonsDrawn >= 0 ? c.buttonsDrawn : c.way == Way::drawn && ! c.headersKept ? toolbarButtons : 0);
        // The lanes' area drawn anew (all of it or a scroll's strips) gets its
        // rows copied from one.
        if (c.way != Way::kept)
        {
            EXPECT_GT (after.lanesRowsCopied, counts.lanesRowsCopied);
        }
        else if (c.buttonsDrawn <= 0)
        {
            EXPECT_EQ (after.lanesRowsCopied, counts.lanesRowsCopied);
        }
        EXPECT_EQ (after.buttonsKept - counts.buttonsKept, toolbarButtons);
        EXPECT_EQ (after.buttonsPainted - counts.buttonsPainted, 0);

        panel->setKeepsPicture (false);
        const auto full = paint();
        juce::Rectangle<int> where;
        int most = 0;
        const int n = differing (fast, full, &where, &most);
        expectSame (n, most, c.far, where, c.way == Way::drawn);
        if (n > (c.far ? farMoveStrays : 0))
        {
            save (fast, "tracks-kept-" + juce::String (c.name).replace (" ", "-"));
            save (full, "tracks-kept-" + juce::String (c.name).replace (" ", "-") + "-full");
        }
    }

    // The picture a person sees after scrolls through the turned ring.
    panel->setKeepsPicture (true);
    panel->setScrollBeats (2.0);
    paint();
    for (int i = 0; i < 5; ++i)
    {
        panel->setScrollBeats (panel->getView().scrollBeats + 0.5);
        paint();
    }
    const auto moved = panel->getPaintCounts().moved;
    panel->setScrollBeats (panel->getView().scrollBeats + 0.5);
    save (paint(), "tracks-kept-after-scroll");
    EXPECT_EQ (panel->getPaintCounts().moved, moved + 1);

    // And after a zoom: the lanes' rows copied, the headers and toolbar kept.
    const auto before = panel->getPaintCounts();
    panel->setPixelsPerBeat (27.5);
    save (paint(), "tracks-kept-after-zoom");
    EXPECT_EQ (panel->getPaintCounts().headersKept, before.headersKept + 1);
    EXPECT_EQ (panel->getPaintCounts().lanesRowsCopied, before.lanesRowsCopied + 1);
}

// At an interface scale of 2 the kept picture, the items' pictures and the
// lanes' rows are in the window's own pixels: scrolls still turn the ring,
// a zoom keeps the headers, and every frame shows what a full paint shows.
TEST_F (TracksKeptPictureTest, AtAnInterfaceScaleOf2EveryChangeShowsWhatAFullPaintShows)
{
    scale = 2;
    auto scrollBy = [] (double beats)
    {
        return [beats] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setScrollBeats (p.getView().scrollBeats + beats); };
    };
    const Change changes[] = {
        { "scrolled on 8 px", Way::moved, scrollBy (0.25) },
        { "scrolled back 8 px", Way::moved, scrollBy (-0.25) },
        { "scrolled on 3 beats", Way::moved, scrollBy (3.0) },
        { "scrolled on half a pixel", Way::drawn, scrollBy (1.0 / 64.0) },
        { "playhead moved", Way::kept, [] (TracksPanel&, Session&, TracksPanel::TransportState& t) { t.playheadBeats += 3.0; } },
        { "zoomed", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (40.0); }, -1, false, true },
        { "zoomed back", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.setPixelsPerBeat (32.0); }, -1, false, true },
        { "item moved", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[0].start += 0.25; } },
        { "fade made longer", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.editModel().audioItems[4].fadeIn = 2.5; } },
        { "item selected", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.selectedItems.insert (2); } },
        { "item hovered", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.getMouse().hoverItem = 2; } },
        { "hover left", Way::drawn, [] (TracksPanel& p, Session&, TracksPanel::TransportState&) { p.getMouse().hoverItem = -1; } },
        { "loop moved", Way::drawn, [] (TracksPanel&, Session& s, TracksPanel::TransportState&) { s.getTransport().setLoopRange (4.0, 10.0); } },
        { "scrolled on 300 px", Way::moved, scrollBy (300.0 / 32.0) },
        { "scrolled back 120 px", Way::moved, scrollBy (-120.0 / 32.0) },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        panel->setKeepsPicture (true);
        paint();
        paint();

        c.apply (*panel, *session, transport);
        const auto counts = panel->getPaintCounts();
        const auto fast = paint();
        const auto after = panel->getPaintCounts();
        EXPECT_EQ (after.moved - counts.moved, c.way == Way::moved ? 1 : 0);
        EXPECT_EQ (after.kept - counts.kept, c.way == Way::kept ? 1 : 0);
        EXPECT_EQ (after.drawn - counts.drawn, c.way == Way::drawn ? 1 : 0);
        EXPECT_EQ (after.headersKept - counts.headersKept, c.headersKept ? 1 : 0);
        if (c.way != Way::kept)
        {
            EXPECT_GT (after.lanesRowsCopied, counts.lanesRowsCopied);
        }

        panel->setKeepsPicture (false);
        const auto full = paint();
        juce::Rectangle<int> where;
        int most = 0;
        const int n = differing (fast, full, &where, &most);
        expectSame (n, most, c.far, where);
        if (n > (c.far ? farMoveStrays : 0))
        {
            save (fast, "tracks-kept-2x-" + juce::String (c.name).replace (" ", "-"));
            save (full, "tracks-kept-2x-" + juce::String (c.name).replace (" ", "-") + "-full");
        }
    }
    panel->setKeepsPicture (true);
    save (paint(), "tracks-kept-2x");
}

TEST_F (TracksKeptPictureTest, ScrollsOfEveryFewPixelsShowWhatAFullPaintShows)
{
    // Steps of 1 to 13 px on and back, and on again further than the view
    // is wide in all: the uncovered strip's edge meets the ruler's labels,
    // the markers, the region's name and the items' names at every phase,
    // and the ring turns past its end. Each is served by turning the ring.
    panel->setScrollBeats (1.0);
    std::vector<int> steps;
    for (int d = 1; d <= 13; ++d)
        steps.push_back (d);
    for (int d = 1; d <= 13; ++d)
        steps.push_back (-d);
    for (int d = 13; d >= 1; --d)
        steps.push_back (d * 7);
    panel->setKeepsPicture (true);
    paint();
    for (const int d : steps)
    {
        SCOPED_TRACE (d);
        panel->setKeepsPicture (true);
        paint();
        const auto counts = panel->getPaintCounts();
        panel->setScrollBeats (panel->getView().scrollBeats + d / 32.0);
        const auto fast = paint();
        EXPECT_EQ (panel->getPaintCounts().moved, counts.moved + 1);
        panel->setKeepsPicture (false);
        const auto full = paint();
        juce::Rectangle<int> where;
        int most = 0;
        const int n = differing (fast, full, &where, &most);
        const bool far = std::abs (d) > farMovePixels;
        expectSame (n, most, far, where);
        if (n > (far ? farMoveStrays : 0))
        {
            save (fast, "tracks-kept-step-" + juce::String (d));
            save (full, "tracks-kept-step-" + juce::String (d) + "-full");
        }
    }
}

TEST_F (TracksKeptPictureTest, TheToolbarIsDrawnAgainWhereThePanelNowLiesInTheTarget)
{
    // A path's edges come out a little apart at another place of the
    // target: kept while the panel lay at the target's corner, the buttons
    // are drawn again once it lies elsewhere, and then kept there.
    const auto paintAt = [&] (juce::Point<int> origin)
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth() + 50, panel->getHeight() + 30, true);
        juce::Graphics g (image);
        g.setOrigin (origin);
        panel->paintEntireComponent (g, true);
        return image;
    };
    juce::Point<int> keptAt;
    for (const auto origin : { juce::Point<int> (37, 21), juce::Point<int> (3, 0) })
    {
        SCOPED_TRACE (origin.toString());
        panel->setKeepsPicture (true);
        paintAt (keptAt); // drawn whole: setKeepsPicture let the picture go
        paintAt (keptAt);
        const auto counts = panel->getPaintCounts();
        const auto fast = paintAt (origin);
        const auto after = panel->getPaintCounts();
        EXPECT_EQ (after.kept, counts.kept + 1);
        EXPECT_EQ (after.buttonsDrawn - counts.buttonsDrawn, toolbarButtons);
        EXPECT_EQ (after.buttonsKept - counts.buttonsKept, toolbarButtons);
        paintAt (origin);
        EXPECT_EQ (panel->getPaintCounts().buttonsDrawn, after.buttonsDrawn); // kept where they now are
        panel->setKeepsPicture (false);
        const auto full = paintAt (origin);
        juce::Rectangle<int> where;
        EXPECT_EQ (differing (fast, full, &where), 0) << "within " << where.toString();
        keptAt = origin;
    }
}

TEST_F (TracksKeptPictureTest, MarkersScrolledPastTheLeftEdgeLeaveTheLaneHeadersAlone)
{
    // The marker at beat 4 and the region from beat 8 lie left of the view.
    panel->setScrollBeats (12.0);
    panel->setKeepsPicture (false);
    const auto with = paint();
    session->editModel().markers.clear();
    const auto without = paint();

    const auto lanes = panel->getLanesArea();
    int changed = 0;
    for (int y = tracks::markerStripTop; y < panel->getHeight(); ++y)
        for (int x = 0; x < lanes.getX(); ++x)
            if (with.getPixelAt (x, y) != without.getPixelAt (x, y))
                ++changed;
    EXPECT_EQ (changed, 0);
}

TEST_F (TracksKeptPictureTest, AThumbnailMadeAfterAPaintIsShownByTheNextOne)
{
    // A file nothing has asked about yet: the first paint asks for its
    // thumbnail and draws the item without peaks; the thumbnail is made
    // before the next paint, which must show it even before the panel has
    // heard that it was made.
    item (2, 1.0, 12.0).file = writeTone ("fresh.wav").getFullPathName();
    session->getItems().rebuildAllAudioItems();
    auto& thumbnails = panel->getWaveforms().getThumbnails();
    // The making thread is held after its first step until the paint is done.
    auto painted = std::make_shared<juce::WaitableEvent> (true);
    thumbnails.setAfterStep ([painted] (juce::int64) { painted->wait (10000); });
    panel->setKeepsPicture (true);
    paint();
    EXPECT_GT (thumbnails.pending(), 0);
    painted->signal();
    // Waited for without the message loop: the thumbnail's own change
    // messages, which would also have the picture drawn again, are not read.
    for (int i = 0; i < 4000 && thumbnails.pending() > 0; ++i)
        juce::Thread::sleep (5);
    ASSERT_EQ (thumbnails.pending(), 0);
    thumbnails.setAfterStep (nullptr);

    const auto fast = paint();
    panel->setKeepsPicture (false);
    const auto full = paint();
    EXPECT_EQ (differing (fast, full), 0);
}

TEST_F (TracksKeptPictureTest, TheKeptPictureReachesEveryKindOfTargetAsADrawnOneDoes)
{
    // The kept picture goes into an ARGB target's rows straight, and through
    // the renderer into any other: each target below, painted at an offset
    // through a clip of two rectangles, gets what a paint drawing every
    // layer anew gives it.
    struct Target
    {
        const char* name;
        juce::Image::PixelFormat format;
        bool pathClip;
        float opacity;
    };
    const Target targets[] = {
        { "ARGB", juce::Image::ARGB, false, 1.0f },
        { "RGB", juce::Image::RGB, false, 1.0f },
        { "ARGB through a round clip", juce::Image::ARGB, true, 1.0f },
        { "ARGB at half opacity", juce::Image::ARGB, false, 0.5f },
    };
    panel->setScrollBeats (3.0);
    for (const auto& t : targets)
    {
        SCOPED_TRACE (t.name);
        const auto paintInto = [&]
        {
            juce::Image image (t.format, panel->getWidth() + 50, panel->getHeight() + 30, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colours::darkred);
            g.setOrigin ({ 37, 21 });
            juce::RectangleList<int> clip ({ 10, 5, 300, 200 });
            clip.add ({ 500, 100, 700, 400 });
            g.reduceClipRegion (clip);
            if (t.pathClip)
            {
                juce::Path round;
                round.addEllipse (0.0f, 0.0f, 900.0f, 380.0f);
                g.reduceClipRegion (round);
            }
            g.setOpacity (t.opacity);
            panel->paintEntireComponent (g, true);
            return image;
        };
        panel->setKeepsPicture (true);
        paintInto();
        const auto before = panel->getPaintCounts();
        const auto fast = paintInto();
        ASSERT_EQ (panel->getPaintCounts().kept, before.kept + 1);
        // The toolbar comes from the picture only where its rows are copied
        // out: elsewhere the buttons paint themselves.
        const bool copied = t.format == juce::Image::ARGB && ! t.pathClip && t.opacity == 1.0f;
        const auto kept = panel->getPaintCounts().buttonsKept - before.buttonsKept;
        const auto painted = panel->getPaintCounts().buttonsPainted - before.buttonsPainted;
        EXPECT_EQ (kept, copied ? 7 : 0); // the seven tool buttons meet the clip
        if (copied)
            EXPECT_EQ (painted, 0);
        else
            EXPECT_GT (painted, 0);
        panel->setKeepsPicture (false);
        const auto full = paintInto();
        const int n = differing (fast, full);
        EXPECT_EQ (n, 0);
        if (n != 0)
        {
            save (fast, "tracks-kept-target-" + juce::String (t.name).replace (" ", "-"));
            save (full, "tracks-kept-target-" + juce::String (t.name).replace (" ", "-") + "-full");
        }
    }
}

TEST (TracksKeptPictureItems, CopiedStraightIntoTheRowsTheyShowWhatTheRendererDraws)
{
    // The panel's picture gets its items' pictures copied straight into its
    // rows: an opaque core with its alpha set, the edges blended four pixels
    // at a time. Each case copies one picture both ways over the same
    // translucent background, through a clip of rectangles starting and
    // ending at odd columns, and the two must agree to the bit. The direct
    // copy is given a context on another image, so that what reaches the
    // target went the direct way.
    // The item over its whole area, whichever tile is made.
    const juce::Rectangle<int> area (13, 7, 301, 60);
    const auto render = [area] (juce::Graphics& g, juce::Rectangle<int>)
    {
        const auto r = area.toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a7bd5), r.getX(), r.getY(), juce::Colour (0xff00d2a0), r.getRight(), r.getBottom(), false));
        g.fillRoundedRectangle (r.reduced (3.3f, 4.6f), 7.0f);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.fillEllipse (r.getX() + 40.5f, r.getY() + 1.2f, 90.0f, 30.0f);
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (r.reduced (3.3f, 4.6f), 7.0f, 1.3f);
        // Nearly opaque (alpha 251) inside the core: shown opaque either way.
        g.setColour (juce::Colour (0xfb5a6f80));
        g.fillRect (juce::Rectangle<int> (150, 22, 41, 20) + area.getPosition());
    };
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        juce::Rectangle<int> core; // within the picture's area
        bool wholeClip;
        bool opaqueCore; // the core is found opaque: its copy is kept too
    };
    const Case cases[] = {
        { "ARGB, opaque core", juce::Image::ARGB, area.reduced (12, 10), false, true },
        { "ARGB, opaque core, whole clip", juce::Image::ARGB, area.reduced (12, 10), true, true },
        { "ARGB, no core", juce::Image::ARGB, {}, false, false },
        { "ARGB, a core that is not opaque", juce::Image::ARGB, area, false, false },
        { "RGB, opaque core", juce::Image::RGB, area.reduced (12, 10), false, true },
        { "RGB, no core", juce::Image::RGB, {}, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto background = [&]
        {
            juce::Image image (c.format, 340, 80, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x80ff2000), 0.0f, 0.0f, juce::Colour (0xf0102030), 340.0f, 80.0f, false));
            g.fillAll();
            return image;
        };
        juce::RectangleList<int> clip;
        if (c.wholeClip)
            clip.add ({ 0, 0, 340, 80 });
        else
        {
            clip.add ({ 5, 3, 131, 40 });
            clip.add ({ 141, 9, 157, 66 });
            clip.add ({ 303, 30, 7, 50 });
        }

        auto drawn = background();
        {
            tracks::ItemPictures pictures ({ 128, 1 << 22 });
            juce::Graphics g (drawn);
            g.reduceClipRegion (clip);
            pictures.draw (g, "item", area, area, c.core, render);
        }

        // Made and copied, then copied again from the kept tiles.
        tracks::ItemPictures pictures ({ 128, 1 << 22 });
        const auto untouched = background();
        for (const char* pass : { "made", "kept" })
        {
            SCOPED_TRACE (pass);
            auto copied = background();
            tracks::ItemPictures::DirectTarget direct { copied, clip };
            pictures.setDirectTarget (&direct);
            {
                juce::Image elsewhere (juce::Image::ARGB, 340, 80, true);
                juce::Graphics g (elsewhere);
                pictures.draw (g, "item", area, area, c.core, render);
            }
            pictures.setDirectTarget (nullptr);

            int differing = 0, changed = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 340; ++x)
                {
                    differing += copied.getPixelAt (x, y) != drawn.getPixelAt (x, y) ? 1 : 0;
                    changed += copied.getPixelAt (x, y) != untouched.getPixelAt (x, y) ? 1 : 0;
                }
            EXPECT_EQ (differing, 0);
            EXPECT_GT (changed, 10000);
        }
        EXPECT_EQ (pictures.tilesMade(), 3);
        // Into ARGB the core goes from the tile itself: no RGB copy is made
        // until a copy through the renderer (or into RGB) wants one.
        const auto argbBytes = (juce::int64) area.getWidth() * area.getHeight() * 4;
        if (c.opaqueCore && c.format == juce::Image::RGB)
        {
            EXPECT_GT (pictures.bytesKept(), argbBytes);
        }
        else
        {
            EXPECT_EQ (pictures.bytesKept(), argbBytes);
        }

        // The kept tiles then copied through the renderer: their RGB cores
        // made now, from the tiles as kept.
        auto throughRenderer = background();
        {
            juce::Graphics g (throughRenderer);
            g.reduceClipRegion (clip);
            pictures.draw (g, "item", area, area, c.core, render);
        }
        int differing = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 340; ++x)
                differing += throughRenderer.getPixelAt (x, y) != drawn.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
        EXPECT_EQ (pictures.tilesMade(), 3);
        EXPECT_EQ (pictures.bytesKept() > argbBytes, c.opaqueCore);
    }
}
