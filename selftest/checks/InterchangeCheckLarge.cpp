/*
 * Builds two big timelines in memory, with no interchange file behind them, and holds their
 * import, rendering, drawing and editing against time limits. The first has many media files on
 * few Tracks and shows that clips share a channel per Track while staying separate items. The
 * second is film-sized and goes through a TracksPanel drawn into an image, then solo, unsolo and a
 * split. Correctness and speed are checked on separate lines, and some timings are just printed.
 * Panel and Session are taken down in order at the end, and the message loop is then given time to
 * empty.
 */
#include "selftest/checks/InterchangeCheckParts.h"

#include "engine/model/Edit.h"
#include "engine/model/TransportControl.h"
#include "interchange/Timeline.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/import/SessionTimelineImport.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "ui/timeline/TracksPanel.h"
#include "selftest/feature/UiDriving.h"

#include <set>

namespace FeatureTests
{
namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

// The clip already names its media file, so the timeline can go straight to importTimeline without
// resolveMedia. The source starts at 0 and isn't timecode, so the file is used from its first
// sample.
Interchange::Clip makeClip (int n, const juce::File& media, int track, double start, double length)
{
    Interchange::Clip clip;
    clip.name = "Clip " + juce::String (n);
    clip.sourceFile = media.getFileName();
    clip.file = media;
    clip.track = track;
    clip.start = start;
    clip.end = start + length;
    clip.sourceIn = 0.0;
    clip.sourceIsTimecode = false;
    return clip;
}

// Keeps a drawing in the temporary folder for someone to look at; if the file can't be opened it
// is passed over, as no check depends on it.
void writePng (const juce::Image& image, const juce::String& name)
{
    juce::FileOutputStream stream (temporaryFolder().getChildFile (name), 16384);
    if (! stream.openedOk())
        return;
    // The stream opens an existing file at its end, so it goes back to the start and cuts off the
    // previous run's image before writing.
    stream.setPosition (0);
    stream.truncate();
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Draws the panel and its children straight into the image, so no window has to be on screen.
void paint (TracksPanel& panel, juce::Image& image)
{
    juce::Graphics g (image);
    panel.paintEntireComponent (g, true);
}

double timedPaint (TracksPanel& panel, juce::Image& image)
{
    const double t0 = now();
    paint (panel, image);
    return now() - t0;
}

void zoomFromStart (TracksPanel& panel, double pixelsPerBeat)
{
    panel.setPixelsPerBeat (pixelsPerBeat);
    panel.setScrollBeats (0.0);
    panel.repaint();
}

// One short file per clip, the case where a channel per file would be costly. The checks on
// rendering and channels come before Make unique, which changes how the clips are shared out.
void manyFiles (bool& pass, engine::Engine& engine, const juce::File& checkFolder)
{
    const auto folder = checkFolder.getChildFile ("Many");
    folder.createDirectory();
    Interchange::Timeline timeline;
    timeline.fps = 25.0;
    timeline.start = 3600.0;
    timeline.trackCount = 4;
    timeline.trackNames = { "A1", "A2", "A3", "A4" };
    for (int m = 0; m < 1200; ++m)
    {
        const auto file = writeBwfTone (folder.getChildFile ("f" + juce::String (m) + ".wav"), (m % 50) + 300.0, 0.1f, 0.3, -1.0);
        // Four clips start together every 0.5 s, one on each track. The last four (m / 4 = 299)
        // start at 149.5 s and end at 149.75 s, so the whole takes 150 s with gaps between clips.
        timeline.clips.push_back (makeClip (m, file, m % 4, 3600.0 + (m / 4) * 0.5, 0.25));
    }

    Session session (engine);
    session.getInserts().setMasterVolumeDb (0.0f);
    double t0 = now();
    const auto result = session.importTimeline (timeline, 3600.0);
    const double importSeconds = (now() - t0) / 1000.0;
    check (pass, "1200 media files: every clip placed (" + juce::String (importSeconds, 1) + " s)",
           result.clips == 1200 && result.missingClips == 0,
           juce::String (result.clips) + " placed, " + juce::String (result.missingClips) + " missing, "
               + result.notes.joinIntoString ("; "));

    t0 = now();
    // This is exactly the span of the last four clips. Tones of amplitude 0.1 should stay well
    // above the limit of 0.05.
    const float lastPeak = renderImportPeak (session, 149.5, 149.75);
    const double lastSeconds = (now() - t0) / 1000.0;
    check (pass, "...the last file's clip plays (peak " + juce::String (lastPeak, 3) + ", rendered in "
                     + juce::String (lastSeconds, 1) + " s)",
           lastPeak > 0.05f);

    const auto& items = session.getModel().audioItems;
    std::set<int> channels;
    for (const auto& item : items)
        channels.insert (item.channel);
    check (pass, "...on one audio channel per Track (4), not one per file", channels.size() == 4,
           juce::String ((int) channels.size()));

    // With no items last is -1, and the guards below turn that into failed checks instead of a bad
    // index.
    const int last = (int) items.size() - 1;
    const int copies = last >= 0 ? session.getModel().countItemCopies (last) : 0;
    const int onChannel = last >= 0 ? session.getModel().countItemsOnAudioChannel (items[(size_t) last].channel) : 0;
    // 1200 clips over 4 Tracks make 300 on a channel, yet the clip counts as one copy: sharing a
    // channel must not be taken for sharing content.
    check (pass, "...a clip of one file isn't shown as a shared copy", copies == 1 && onChannel == 300);

    t0 = now();
    const float allPeak = renderImportPeak (session, 0.0, 150.0);
    const double allSeconds = (now() - t0) / 1000.0;
    check (pass, "...all 150 s render", allPeak > 0.05f, "peak " + juce::String (allPeak, 3));
    checkTime (pass, "...well faster than real time", allSeconds < 40.0,
               juce::String (allSeconds, 1) + " s; a track per file took 181 s here");

    // Timed on its own, before Make unique adds another channel.
    t0 = now();
    session.getItems().rebuildAllAudioItems();
    const double rebuildMs = now() - t0;
    checkTime (pass, "...rebuilding the 4 Track channels (1200 clips) is quick", rebuildMs < 2000.0,
               juce::String (rebuildMs, 1) + " ms");

    int alone = 0;
    if (last >= 0)
    {
        session.getItems().getEdits().makeItemUnique (last);
        // The list is looked up and its size tested again after the edit, since the item's channel
        // number should now be a different one.
        const auto& after = session.getModel().audioItems;
        if (last < (int) after.size())
            alone = session.getModel().countItemsOnAudioChannel (after[(size_t) last].channel);
    }
    check (pass, "...Make unique gives one clip its own channel", alone == 1);
}

// Takes one large project through import, drawing, solo and an edit. Session, panel and timeline
// are held by pointer so that the end of the method can choose the order in which they go.
void filmSized (bool& pass, engine::Engine& engine, const juce::File& checkFolder)
{
    const auto folder = checkFolder.getChildFile ("Big");
    folder.createDirectory();
    juce::Array<juce::File> files;
    for (int n = 0; n < 2000; ++n)
        files.add (writeBwfTone (folder.getChildFile ("m" + juce::String (n) + ".wav"), (n % 300) + 200.0, 0.1f, 1.0, -1.0));

    auto timeline = std::make_unique<Interchange::Timeline>();
    timeline->fps = 25.0;
    timeline->start = 3600.0;
    timeline->trackCount = 12;
    // 4600 clips use 2000 files, so each file serves two or three times. On a track the clips are
    // 0.8 s long and start every 0.7 s, overlapping by 0.1 s; 4600 / 12 gives each track 383 or
    // 384 of them.
    for (int n = 0; n < 4600; ++n)
        timeline->clips.push_back (makeClip (n, files[n % 2000], n % 12, 3600.0 + (n / 12) * 0.7, 0.8));

    auto session = std::make_unique<Session> (engine);
    const auto result = session->importTimeline (*timeline, 3600.0);
    check (pass, "film-sized import: 4600 clips placed", result.clips == 4600, juce::String (result.clips));
    const int lane = result.firstLane;

    auto panel = std::make_unique<TracksPanel> (*session);
    panel->setSize (1800, 900);
    juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);

    // These first drawings and the turns of the message loop let the work they set off finish, so
    // that p1 times a redraw and not the first-time cost.
    paint (*panel, image);
    zoomFromStart (*panel, 16.0);
    paint (*panel, image);
    for (int i = 0; i < 40; ++i)
        FeatureTests::pump (50);
    const double p1 = timedPaint (*panel, image);
    writePng (image, "tolva_film_paint.png");

    // Four hundred more drawings for measuring by hand; they print their times and take no part in
    // the verdict.
    if (SelfTest::isHookSet ("TOLVA_PAINT_BENCH"))
        for (int i = 0; i < 400; ++i)
            SelfTest::printLine ("paint " + juce::String (timedPaint (*panel, image)) + " ms");

    panel->zoomToProject();
    // Timed without a drawing to warm up at this zoom, and given a wider limit, 250 ms against 100
    // ms.
    const double p2 = timedPaint (*panel, image);
    SelfTest::printLine ("  film-sized: paint " + juce::String (p1) + " ms (1 min in view), " + juce::String (p2) + " ms (all)");
    checkTime (pass, "film-sized: Tracks draws in under 100 ms (" + juce::String (p1, 0) + " ms, " + juce::String (p2, 0)
                         + " ms zoomed out)",
               p1 < 100.0 && p2 < 250.0, {});

    // What finding the Edit's plug-ins and parameters and building its
    // playback costs at this size: printed for whoever tunes it, not judged.
    {
        auto& edit = session->getEdit();
        int counted = 0;
        double t0 = now();
        // Ten rounds are averaged below. The sizes are added up and printed, so the figure in
        // brackets is ten times the plug-ins plus the parameters.
        for (int i = 0; i < 10; ++i)
            counted += engine::getAllPlugins (edit, false).size();
        const double pluginsMs = (now() - t0) / 10.0;
        t0 = now();
        counted += edit.getAllAutomatableParams (true).size();
        const double paramsMs = now() - t0;
        auto& transport = edit.getTransport();
        transport.ensureContextAllocated (true);
        // Without a playback driver there is nothing to restart, and that line is left out of the
        // printout.
        if (auto* driver = transport.getPlaybackDriver())
        {
            t0 = now();
            driver->restart();
            SelfTest::printLine ("  film-sized: playback graph made in " + juce::String (now() - t0) + " ms");
        }
        SelfTest::printLine ("  film-sized: getAllPlugins " + juce::String (pluginsMs) + " ms, getAllAutomatableParams "
                             + juce::String (paramsMs) + " ms (" + juce::String (counted) + ")");
    }

    double t0 = now();
    session->getItems().rebuildAllAudioItems();
    const double rebuildMs = now() - t0;

    t0 = now();
    session->getLanes().setLaneSolo (lane, true);
    const double soloMs = now() - t0;
    // Each pair is the muted clips and all clips of a lane. The lane after the soloed one stands
    // for the rest.
    const auto [soloMuted, soloCount] = countItemClips (*session, lane);
    const auto [otherMuted, otherCount] = countItemClips (*session, lane + 1);

    zoomFromStart (*panel, 16.0);
    // An untimed drawing first, so that p3 measures a redraw in the soloed state.
    paint (*panel, image);
    const double p3 = timedPaint (*panel, image);
    writePng (image, "tolva_film_solo.png");
    checkTime (pass, "film-sized: drawing with one Track soloed (the rest faded) stays quick", p3 < 150.0,
               juce::String (p3, 0) + " ms");

    zoomFromStart (*panel, 120.0);
    paint (*panel, image);
    writePng (image, "tolva_film_names.png");

    t0 = now();
    session->getLanes().setLaneSolo (lane, false);
    const double unsoloMs = now() - t0;
    // Counted again after the solo is lifted, since clips left muted would be silent in a project
    // with no solo showing.
    const int afterMuted = countItemClips (*session, lane + 1).first;
    SelfTest::printLine ("  film-sized: solo " + juce::String (soloMs) + " ms, unsolo " + juce::String (unsoloMs) + " ms");
    // Asking for more than 300 clips on both lanes keeps the comparison from passing on empty
    // ones; 383 or 384 are expected.
    check (pass, "film-sized: solo mutes the other Tracks' clips in place",
           soloMuted == 0 && soloCount > 300 && otherMuted == otherCount && otherCount > 300 && afterMuted == 0,
           juce::String (soloMuted) + "/" + juce::String (soloCount) + " " + juce::String (otherMuted) + "/"
               + juce::String (otherCount) + " " + juce::String (afterMuted));
    checkTime (pass, "...at once", soloMs < 1000.0 && unsoloMs < 1000.0,
               juce::String (soloMs, 0) + " ms, " + juce::String (unsoloMs, 0) + " ms");

    // Starts out absurdly high, so that a split that was never made fails the time limit instead
    // of passing as instant.
    double editMs = 1.0e9;
    const auto itemsBefore = session->getModel().audioItems.size();
    if (itemsBefore > 100)
    {
        // Half way through a clip of 0.8 s, well clear of the 0.1 s overlaps at its ends.
        const double at = session->getModel().audioItems[100].start + 0.4;
        t0 = now();
        session->getItems().getEdits().splitItem (100, at, true);
        editMs = now() - t0;
    }
    SelfTest::printLine ("  film-sized: rebuild all " + juce::String (rebuildMs) + " ms, one edit " + juce::String (editMs) + " ms");
    check (pass, "film-sized: an edit (a split) is made", session->getModel().audioItems.size() == itemsBefore + 1,
           juce::String ((int) itemsBefore) + " -> " + juce::String ((int) session->getModel().audioItems.size()));
    checkTime (pass, "...quickly", editMs < 150.0 && rebuildMs < 3000.0,
               juce::String (editMs, 0) + " ms; rebuilding all " + juce::String (rebuildMs, 0) + " ms");

    // The panel was built on the session and has to go before it.
    image = {};
    panel.reset();
    session.reset();
    files.clear();
    timeline.reset();
}
} // namespace

// Runs the two in turn; manyFiles drops its own Session on return, so the film-sized timings
// aren't taken with both projects open.
void checkLargeTimelines (bool& pass, engine::Engine& engine, const juce::File& checkFolder)
{
    manyFiles (pass, engine, checkFolder);
    filmSized (pass, engine, checkFolder);
    // What the film-sized project's panel and media posted to the message
    // loop is let run out here, after they are gone: left queued behind the
    // check, it kept the program's quit from ever being taken up.
    FeatureTests::pump (1000);
}
} // namespace FeatureTests
