// Ambiro's window driven as a user drives it: the room browser's categories,
// search, chips, selection and loading against the processor's room; the
// favourites and the user's rooms across a reload of the settings file; the
// match view, which never waits on the survey of all rooms on the message
// thread; the rooms menu, previous and next, the typed reverb time, drops;
// damping and EQ edits measured in the response the processor then builds;
// and pictures of every state for a person to look at.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/dsp/AmbiroAnalysis.h"
#include "plugins/ambiro/editor/AmbiroEditor.h"
#include "plugins/ambiro/editor/RoomPicture.h"
#include "tests/support/KitEditorTesting.h"
#include "tests/support/Pixels.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>

using ambiro::AmbiroEditor;
using ambiro::RoomBrowser;

namespace
{
// Puts an editor on a real processor, calls the handlers that mouse, keyboard and file drags
// reach, and checks what the processor then holds, builds or plays. Window joins the two inside a
// settings folder of its own, so stars and user rooms saved by one test do not reach the next.
// Where timing matters, the match tests hand the browser a survey that waits for the test's
// permission. Results from other threads are awaited by turning the message loop, while timer
// ticks and refreshes are often called by hand so that a check can follow at once.
constexpr double rate = 48000.0;

/** A folder of its own for the user rooms and the settings file. */
struct SettingsFolder
{
    juce::TemporaryFile folder { "ambiro-editor" };
    // The process's own folder comes back afterwards, never the user's.
    std::unique_ptr<testsupport::ScopedVariable> variable;
    // The folder has to exist and the variable has to point to it before a processor or editor is
    // constructed, so tests create this object first.
    SettingsFolder()
    {
        folder.getFile().createDirectory();
        variable = std::make_unique<testsupport::ScopedVariable> ("AMBIRO_SETTINGS_DIR", folder.getFile().getFullPathName());
    }
    ~SettingsFolder()
    {
        // Put back before the folder is deleted, so the variable never names a folder that has
        // gone.
        variable.reset();
        folder.getFile().deleteRecursively();
    }
    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
};

float value (AmbiroProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

void setParam (AmbiroProcessor& p, const char* id, float plain)
{
    // The host-facing setter takes 0 to 1, so the plain value is converted first; callers write
    // percent, dB or Hz as the parameter defines them. The id must exist, because getParameter
    // returns null for an unknown one.
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

/** A room file: a click, then decaying noise, in `channels` channels. */
juce::File writeRoomFile (const juce::File& file, int channels, double seconds = 0.6)
{
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> b (channels, frames);
    std::mt19937 random (5);
    std::normal_distribution<float> n;
    b.clear();
    // The first 100 samples stay silent. The noise falls by a factor e every 4000 samples, which
    // is 60 dB in about 27600 samples or 0.58 s, so the default 0.6 s holds nearly the whole
    // decay.
    for (int c = 0; c < channels; ++c)
        for (int i = 100; i < frames; ++i)
            b.setSample (c, i, i == 100 ? 0.9f : 0.2f * n (random) * std::exp (-(float) (i - 100) / 4000.0f));
    // An output stream opened on an existing file starts at its end, so an older file has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the released stream and completes the file when it is destroyed on
    // return, before the caller can open it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) channels, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (b, 0, frames);
    return file;
}

// An event in c's own coordinates. Its mouse-down position equals its position, so even one passed
// to mouseDrag reports no distance dragged; a handler that needs the start of a drag must have
// kept it from mouseDown.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                          int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, &c, &c, now, at,
                             now, clicks, false);
}

/** A mouse click in the middle of a button, as the user makes it. */
/** Text typed into the search field (the field tells its owner at once, as
    it does when a user types). */
void typeSearch (RoomBrowser& b, const juce::String& text)
{
    // Set silently and then reported by hand, so the callback runs once and before this returns;
    // callers read the visible rows straight afterwards.
    b.searchBox.setText (text, juce::dontSendNotification);
    b.searchBox.onTextChange();
}

void click (juce::Button& b)
{
    const auto centre = b.getLocalBounds().getCentre().toFloat();
    // Button makes its mouse handlers protected, so the calls go through Component, where they are
    // public. They are virtual and still reach the button's own versions, and the release inside
    // the bounds carries out the click before this helper returns.
    auto& c = static_cast<juce::Component&> (b);
    c.mouseDown (mouseAt (b, centre));
    c.mouseUp (mouseAt (b, centre, {}));
}

/** Runs the message loop until the condition holds (at most a generous while:
    `turns` of 5 ms or more). */
template <typename Condition>
bool dispatchUntil (Condition done, int turns = 3000)
{
    // The condition is tested before each turn, so one that already holds costs no wait. 3000
    // turns last at least 15 s; the 24000 that the library's own survey is given last at least two
    // minutes.
    for (int i = 0; i < turns && ! done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

// A processor and its editor. The order of the members carries their lifetimes: the settings
// folder is made first and removed last, and the editor goes before the processor it works on.
struct Window
{
    SettingsFolder settings;
    std::unique_ptr<AmbiroProcessor> p = std::make_unique<AmbiroProcessor>();
    std::unique_ptr<AmbiroEditor> editor;

    Window()
    {
        p->prepareToPlay (rate, 512);
        editor.reset (dynamic_cast<AmbiroEditor*> (p->createEditor()));
        EXPECT_NE (editor, nullptr);
        // One tick by hand, since no message loop is turning here to deliver the editor's timer.
        editor->timerCallback();
    }
    ~Window() { editor.reset(); }

    RoomBrowser& browser() { return editor->browser; }

    // Clicks a row of the category column as it stands on screen. An unknown name gives -1 and
    // stops at the ASSERT, which leaves only this helper and not the test that called it.
    void clickCategory (const juce::String& name)
    {
        auto& b = browser();
        // "Favourites" is not in the categories array; it is the row after the last one, so its
        // index is the array's size.
        const auto entry = name == "Favourites" ? b.categories.size() : b.categories.indexOf (name);
        ASSERT_GE (entry, 0) << name;
        b.scrollCategoryIntoView (name);
        // Row tops count from the top of the unscrolled column, so the scroll is taken off; 14 px
        // more lands inside the row. A row at 318 with the column scrolled by 100 is clicked at y
        // = 232. The scroll must be read after scrollCategoryIntoView, which may change it.
        const auto y = b.categoryRowTop (entry) - b.categoryScroll + 14.0f;
        b.mouseDown (mouseAt (b, { 100.0f, y }));
    }

    juce::StringArray rowIds()
    {
        juce::StringArray ids;
        for (const auto& r : browser().visibleRooms)
            ids.add (r.id);
        return ids;
    }

    void snapshot (const juce::String& name) { kittest::snapshot (*editor, juce::File (TOLVA_SNAPSHOT_DIR), name); }
};

/** The response the processor builds for its present settings, left channel. */
std::vector<float> builtResponse (AmbiroProcessor& p)
{
    // Built on this thread from a snapshot of the settings, so a parameter change made just before
    // is included without waiting for anything. The set has to stay in scope until the samples are
    // copied out.
    const auto set = p.buildImpulseSet (p.snapshotIrSettings());
    const auto& b = set->responseA;
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}

/** Seconds for the backward-integrated energy of the band above `lowHz` to
    fall from -5 to -25 dB, times 3: the band's reverb time. */
double bandDecay (std::vector<float> x, double lowHz)
{
    // Four passes of a second-order high-pass fall by about 48 dB an octave. With lowHz at 6000,
    // what lies at 3000 is about 50 dB down and cannot pass for the band's own decay.
    auto c = ambiro::highpassCoefficients (lowHz, rate, 0.7071);
    for (int k = 0; k < 4; ++k)
        ambiro::runBiquad (x, c);
    // One element longer than x, so the backward sum starts from a zero and energy[i + 1] exists
    // for the last sample too.
    std::vector<double> energy (x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > 0;)
        energy[i] = energy[i + 1] + (double) x[i] * x[i];
    const auto total = energy[0];
    int at5 = -1, at25 = -1;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (energy[i] / total + 1e-30);
        if (at5 < 0 && db <= -5.0)
            at5 = (int) i;
        if (at25 < 0 && db <= -25.0)
            at25 = (int) i;
    }
    // Crossing -5 dB at sample 2400 and -25 dB at 12000 gives 9600 samples, 0.2 s for 20 dB, and
    // so 0.6 s for 60 dB. A level that is never reached gives 0, and so does silence, whose 0 / 0
    // fails both comparisons.
    return at5 < 0 || at25 < 0 ? 0.0 : 3.0 * (at25 - at5) / rate;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// The browser.

TEST (AmbiroBrowser, CategorySearchAndSelectionLoadTheRoomIntoTheProcessor)
{
    Window w;
    auto& library = RoomLibrary::get();
    // Kept so that the checks below can tell selecting a room from loading it: this id must stay
    // until "Load room" is clicked.
    const auto before = w.p->getRoomId();
    click (w.editor->browseButton);
    ASSERT_TRUE (w.browser().isVisible());
    EXPECT_FALSE (w.editor->display.isVisible());
    EXPECT_EQ (w.browser().selectedId, before);
    w.snapshot ("ambiro-browser");

    // A category click lists exactly that category's rooms in index order and selects the first.
    const auto category = library.categories[library.categories.size() - 1];
    w.clickCategory (category);
    juce::StringArray expected;
    for (const auto& r : library.rooms)
        if (r.category == category)
            expected.add (r.id);
    ASSERT_FALSE (expected.isEmpty());
    EXPECT_EQ (w.rowIds(), expected);
    EXPECT_EQ (w.browser().selectedId, expected[0]);
    EXPECT_EQ (w.p->getRoomId(), before) << "selecting changes only the browser";

    // Selecting a row and "Load room" choose it and close the browser.
    w.browser().list.selectRow (expected.size() - 1);
    EXPECT_EQ (w.browser().selectedId, expected[expected.size() - 1]);
    click (w.browser().loadButton);
    EXPECT_EQ (w.p->getRoomId(), expected[expected.size() - 1]);
    EXPECT_FALSE (w.browser().isVisible());
    EXPECT_TRUE (w.editor->display.isVisible());

    // A search with blanks around it, in any case, finds the room across categories.
    click (w.editor->browseButton);
    const auto& target = library.rooms.getReference (3);
    typeSearch (w.browser(), "  " + target.name.toUpperCase() + " ");
    EXPECT_TRUE (w.rowIds().contains (target.id));
    for (const auto& r : w.browser().visibleRooms)
        EXPECT_TRUE (r.name.containsIgnoreCase (target.name) || r.category.containsIgnoreCase (target.name)
                     || r.place.containsIgnoreCase (target.name) || r.file.containsIgnoreCase (target.name));
    w.browser().selectRoom (target.id, true);
    // Return loads it like "Load room" (the click arrives through the message loop).
    EXPECT_TRUE (w.browser().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (dispatchUntil ([&] { return w.p->getRoomId() == target.id; }));
    EXPECT_FALSE (w.browser().isVisible());

    // A double click on a row chooses it at once.
    click (w.editor->browseButton);
    w.clickCategory (library.rooms.getReference (0).category);
    // Row 1 and not row 0, because the category click has already selected row 0, and a double
    // click that merely loaded the selection would then pass unnoticed.
    w.browser().listBoxItemDoubleClicked (1, mouseAt (w.browser(), {}));
    EXPECT_EQ (w.p->getRoomId(), w.rowIds()[1]);
}

TEST (AmbiroBrowser, FeelChipsFilterAndTheCategoryColumnStaysInItsRange)
{
    Window w;
    click (w.editor->browseButton);
    auto& b = w.browser();
    typeSearch (b, "e"); // most rooms
    const auto all = b.visibleRooms.size();
    ASSERT_GT (all, 20);
    // Each chip switches on and off by itself, and two chips that are on let through rooms of
    // either feel. The counts below require that some rows stay and some go, and clicking both
    // chips again must bring the whole list back.
    click (*b.feelChips[0]); // Dry
    click (*b.feelChips[2]); // Live
    int dryOrLive = 0;
    for (const auto& r : b.visibleRooms)
    {
        EXPECT_NE (r.feel, "Medium");
        ++dryOrLive;
    }
    EXPECT_GT (dryOrLive, 0);
    EXPECT_LT (dryOrLive, all);
    click (*b.feelChips[0]);
    click (*b.feelChips[2]);
    EXPECT_EQ (b.visibleRooms.size(), all);

    // The shipped index: "Cars" under the only heading, the last two entries below.
    const auto cars = b.categories.indexOf ("Cars");
    // The pixel figures hold for one particular index, so they are checked only if it has this
    // category. The last category's row starts at 512, and "Favourites" follows at 549 as the row
    // with index categories.size().
    if (cars >= 0)
    {
        EXPECT_EQ (b.categoryRowTop (cars), 318.0f);
        EXPECT_EQ (b.sectionHeaderFor (cars), "Stereo");
        EXPECT_EQ (b.categoryRowTop (b.categories.size() - 1), 512.0f);
        EXPECT_EQ (b.categoryRowTop (b.categories.size()), 549.0f);
        EXPECT_EQ (b.largestCategoryScroll(), 214.0f);
    }
    b.setCategoryScroll (-50.0f);
    EXPECT_EQ (b.categoryScroll, 0.0f);
    // A wheel movement far longer than the column must stop at the largest scroll, just as -50
    // above stops at 0.
    b.mouseWheelMove (mouseAt (b, { 50.0f, 100.0f }), { 0.0f, -10.0f, false, false, false });
    EXPECT_EQ (b.categoryScroll, b.largestCategoryScroll());
    EXPECT_TRUE (b.addOwnButton.isVisible());
    // The "+" of "Your rooms" 10 px short of fitting above the column's bottom.
    const auto bottom = (float) b.getHeight() - 14.0f;
    // The "+" sits 4 px below its row's top and is 22 px high. With the row at 512 and a browser
    // 384 px high, its lower edge is at 538 and the column's bottom at 370; a scroll of 168 would
    // just fit it, and this one is 158.
    b.setCategoryScroll (b.categoryRowTop (b.categories.size() - 1) + 4.0f + 22.0f - bottom - 10.0f);
    EXPECT_FALSE (b.addOwnButton.isVisible()) << "its row is partly out of view";
}

TEST (AmbiroBrowser, FavouritesAndUserRoomsSurviveAReloadOfTheSettingsFile)
{
    auto w = std::make_unique<Window>();
    auto& library = RoomLibrary::get();
    const auto firstRoom = library.rooms.getReference (5).id, secondRoom = library.rooms.getReference (2).id;

    // Star two rooms (the later one first) in the browser.
    click (w->editor->browseButton);
    for (const auto& id : { firstRoom, secondRoom })
    {
        w->browser().selectRoom (id, true);
        ASSERT_TRUE (w->browser().star.isVisible());
        click (w->browser().star);
    }
    // And a room of the user's own, dropped on the window.
    const auto wav = writeRoomFile (w->settings.file ("Stairwell Take.WAV"), 2);
    EXPECT_TRUE (w->editor->isInterestedInFileDrag ({ wav.getFullPathName() }));
    EXPECT_FALSE (w->editor->isInterestedInFileDrag ({ w->settings.file ("notes.txt").getFullPathName() }));
    // The text file comes first in the drop, so the handler has to look past it to find the
    // recording.
    w->editor->filesDropped ({ w->settings.file ("notes.txt").getFullPathName(), wav.getFullPathName() }, 10, 10);
    const auto userId = w->p->getRoomId();
    ASSERT_TRUE (userId.startsWith ("user:")) << userId;
    EXPECT_EQ (w->browser().category, "Your rooms");
    EXPECT_EQ (w->browser().selectedId, userId);
    click (w->browser().star);
    w->snapshot ("ambiro-user-rooms");

    // A new window in a new processor reads everything back from the files.
    const auto folder = w->settings.folder.getFile();
    // The editor has to go before its processor is replaced, since it would otherwise be left
    // working on one that no longer exists.
    w->editor.reset();
    w->p = std::make_unique<AmbiroProcessor>();
    w->p->prepareToPlay (rate, 512);
    w->editor.reset (dynamic_cast<AmbiroEditor*> (w->p->createEditor()));
    click (w->editor->browseButton);
    auto& b = w->browser();
    w->clickCategory ("Favourites");
    // Library rooms in index order, then the user's rooms; not in the order starred.
    EXPECT_EQ (w->rowIds(), juce::StringArray (secondRoom, firstRoom, userId));
    // The counts run parallel to the rows of the column, with the one for the favourites after the
    // last category.
    EXPECT_EQ (b.categoryCounts.getLast(), 3);
    w->clickCategory ("Your rooms");
    EXPECT_EQ (w->rowIds(), juce::StringArray (userId));
    EXPECT_EQ (b.categoryCounts[b.categories.indexOf ("Your rooms")], 1);

    // A removed user room is neither counted nor listed among the favourites,
    // while the processor that plays it goes on building with it.
    w->p->setRoom (userId);
    ASSERT_TRUE (library.removeUserRoom (userId));
    EXPECT_FALSE (w->settings.file ("Your rooms").getChildFile ("Stairwell Take.flac").exists());
    EXPECT_NE (w->p->buildImpulseSet (w->p->snapshotIrSettings()), nullptr);
    // The room was removed directly in the library and not through the browser, so the browser is
    // told to count again.
    b.refreshCounts();
    EXPECT_EQ (b.categoryCounts.getLast(), 2);
    w->clickCategory ("Favourites");
    EXPECT_EQ (w->rowIds(), juce::StringArray (secondRoom, firstRoom));
    EXPECT_TRUE (folder.isDirectory());
}

TEST (AmbiroBrowser, TrialListeningFollowsTheSelectionUntilTheBrowserCloses)
{
    Window w;
    click (w.editor->browseButton);
    auto& b = w.browser();
    b.selectRoom ({}, false);
    click (b.auditionButton);
    EXPECT_EQ (w.p->getAuditionRoomId(), juce::String()) << "nothing selected: nothing tried";
    EXPECT_EQ (b.auditionButton.getButtonText(), "Hearing it on the track");
    const auto id = RoomLibrary::get().rooms.getReference (7).id;
    b.selectRoom (id, true);
    EXPECT_EQ (w.p->getAuditionRoomId(), id);
    // While a trial runs, the tried room takes the chosen room's place in the settings that a
    // response is built from. After the browser closes, the last check expects the chosen room
    // there again.
    EXPECT_EQ (w.p->snapshotIrSettings().roomId, id);
    EXPECT_TRUE (w.editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (w.p->getAuditionRoomId(), juce::String());
    EXPECT_EQ (w.p->snapshotIrSettings().roomId, w.p->getRoomId());
}

// ---------------------------------------------------------------------------------------------------------------------
// The match view.

namespace
{
/** A survey that gives its figures only once the test lets it. */
struct HeldSurvey
{
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::vector<double> figures;

    // Atomic because the test reads it without the lock while the survey's thread may be setting
    // it.
    std::atomic<bool> finished { false };

    RoomBrowser::DecaySurvey source()
    {
        // The returned function works through this object, which must therefore outlive the call,
        // even when the browser that started it has gone.
        return [this] {
            std::vector<double> copy;
            {
                std::unique_lock<std::mutex> l (lock);
                // The condition also covers a release that came before the wait and wake-ups
                // without cause. The time limit keeps a test that stops early from leaving the
                // thread waiting for good; after it, the figures go out as they are.
                changed.wait_for (l, std::chrono::seconds (20), [this] { return released; });
                copy = figures;
            }
            finished = true; // the last touch of this object
            return copy;
        };
    }
    void release()
    {
        const std::lock_guard<std::mutex> l (lock);
        released = true;
        changed.notify_all();
    }
};

/** The match ranking by its definition, a failed measure counting as 0.03 s. */
juce::StringArray rankedByDefinition (const std::vector<double>& m, double target)
{
    const auto& rooms = RoomLibrary::get().rooms;
    // NaN, infinity, zero and negative values all become 0.03, so the logarithms below stay
    // finite.
    const auto use = [] (double v) { return std::isfinite (v) ? std::max (v, 0.03) : 0.03; };
    std::vector<std::pair<double, int>> d;
    // Distances are ratios on a log scale, so half and double the target count the same. For a
    // target of 0.5 s, a room measured at 1.0 s with an rt of 0.5 s scores 0.6 * 0.693 + 0.4 * 0 =
    // 0.416. The survey must hold a figure for every room, in the library's order.
    for (int i = 0; i < rooms.size(); ++i)
        d.push_back ({ 0.6 * std::abs (std::log (use (m[(size_t) i]) / target))
                           + 0.4 * std::abs (std::log (use (rooms.getReference (i).rt) / target)),
                       i });
    // Pairs compare by distance and then by index, so rooms equally far away keep the order of the
    // library.
    std::sort (d.begin(), d.end());
    juce::StringArray ids;
    for (int k = 0; k < std::min (24, (int) d.size()); ++k)
        ids.add (rooms.getReference (d[(size_t) k].second).id);
    return ids;
}
} // namespace

TEST (AmbiroMatchView, TheSurveyOfAllRoomsNeverHoldsTheMessageThread)
{
    SettingsFolder settings;
    AmbiroProcessor p;
    // Declared before the browser, so it is destroyed after it and the survey's function can still
    // reach it.
    HeldSurvey survey;
    const auto n = RoomLibrary::get().rooms.size();
    for (int i = 0; i < n; ++i)
        survey.figures.push_back (0.05 + 0.02 * (i % 50));
    RoomBrowser b (p, survey.source());
    b.setSize (824, 384);

    // The clip is chosen: the match view shows at once, while the survey is still running.
    b.startMatch ("dialogue.wav");
    EXPECT_TRUE (b.matchActive);
    EXPECT_FALSE (b.surveyReady());
    EXPECT_TRUE (b.visibleRooms.isEmpty());
    EXPECT_TRUE (b.backButton.isVisible());
    EXPECT_FALSE (b.searchBox.isVisible());

    survey.release();
    ASSERT_TRUE (dispatchUntil ([&] { return b.surveyReady(); }));
    EXPECT_EQ (b.visibleRooms.size(), std::min (24, n));
    juce::StringArray ids;
    for (const auto& r : b.visibleRooms)
        ids.add (r.id);
    // No clip has been measured yet, so the rooms are ranked around 0.5 s, the same figure a
    // failed measurement leaves.
    EXPECT_EQ (ids, rankedByDefinition (survey.figures, 0.5));

    b.showMatchResult (true, 1.7, "Rooms like dialogue.wav", "Its room decays in about 1.70 s (from 3 pauses).");
    ids.clear();
    for (const auto& r : b.visibleRooms)
        ids.add (r.id);
    // The survey is not run again for a new target; the figures already there are ranked afresh.
    EXPECT_EQ (ids, rankedByDefinition (survey.figures, 1.7));
    EXPECT_EQ (b.selectedId, ids[0]);
    kittest::snapshot (b, juce::File (TOLVA_SNAPSHOT_DIR), "ambiro-match");
    click (b.backButton);
    EXPECT_FALSE (b.matchActive);
}

TEST (AmbiroMatchView, ClosingTheBrowserDoesNotWaitForTheSurvey)
{
    SettingsFolder settings;
    AmbiroProcessor p;
    HeldSurvey survey;
    survey.figures.assign ((size_t) RoomLibrary::get().rooms.size(), 0.4);
    auto b = std::make_unique<RoomBrowser> (p, survey.source());
    b->setSize (824, 384);
    b->startMatch ("take.wav");
    b.reset();
    // The survey is still held at this point, so a destructor that waited for it would have
    // blocked until the survey's 20 s limit and found it finished.
    EXPECT_FALSE (survey.finished) << "the browser went while its survey still ran";
    survey.release();
    // This wait is needed for more than the check: the survey's function still points into this
    // stack frame, which must not end before the function does.
    ASSERT_TRUE (dispatchUntil ([&] { return survey.finished.load(); }));
}

TEST (AmbiroMatchView, AChosenClipIsMeasuredAwayFromTheMessageThreadAndRanksTheRooms)
{
    SettingsFolder settings;
    AmbiroProcessor p;
    HeldSurvey survey;
    // Set before any browser exists, so no other thread can be looking and the lock is not needed.
    // The survey then returns without waiting.
    survey.released = true;
    survey.figures.assign ((size_t) RoomLibrary::get().rooms.size(), 0.4);
    for (size_t i = 0; i < survey.figures.size(); ++i)
        survey.figures[i] = 0.1 + 0.01 * (double) (i % 120);
    RoomBrowser b (p, survey.source());
    b.setSize (824, 384);

    // A clip of noise bursts 0.2 s long every 1.2 s, each dying away with a
    // 60 dB decay of 0.6 s, over a noise floor 80 dB down.
    const int frames = (int) (30.0 * rate);
    juce::AudioBuffer<float> clip (1, frames);
    std::mt19937 random (9);
    std::normal_distribution<float> n;
    const double decay = 0.6;
    for (int i = 0; i < frames; ++i)
    {
        const auto t = std::fmod (i / rate, 1.2);
        // The exponent loses 3, which is 60 dB, per decay time: at t = 0.5 s the level is 10^-1.5,
        // or 30 dB down. The floor, 3e-5 against 0.3, takes over 0.8 s after the burst, so each
        // pause shows 80 dB of decay before the next burst.
        const auto g = t < 0.2 ? 1.0 : std::pow (10.0, -3.0 * (t - 0.2) / decay);
        clip.setSample (0, i, (float) (0.3 * g * n (random) + 3e-5 * n (random)));
    }
    const auto file = settings.file ("Take 1.wav");
    {
        // The inner block ends the writer, and with it completes the file, before the browser is
        // asked to read it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (clip, 0, frames);
    }
    b.matchClipChosen (file);
    EXPECT_EQ (b.matchTitle, "Listening to Take 1.wav...");
    EXPECT_TRUE (b.matchActive);
    // The title changes to "Listening to" within the call above, so the end of that text marks the
    // arrival of the result.
    ASSERT_TRUE (dispatchUntil ([&] { return ! b.matchTitle.startsWith ("Listening"); }));
    EXPECT_EQ (b.matchTitle, "Rooms like Take 1.wav") << b.matchDetail;
    EXPECT_NEAR (b.matchTarget, decay, 0.3) << b.matchDetail;
    juce::StringArray ids;
    for (const auto& r : b.visibleRooms)
        ids.add (r.id);
    // Ranked around the figure that was measured and not the 0.6 s the clip was made with, so a
    // deviation within the tolerance above cannot upset this check.
    EXPECT_EQ (ids, rankedByDefinition (survey.figures, b.matchTarget));
    EXPECT_EQ (b.selectedId, ids[0]);

    // A file that is not audio ends in the browser's texts, ranked around 0.5 s.
    const auto notes = settings.file ("notes.wav");
    notes.replaceWithText ("not a recording");
    b.matchClipChosen (notes);
    ASSERT_TRUE (dispatchUntil ([&] { return ! b.matchTitle.startsWith ("Listening"); }));
    EXPECT_EQ (b.matchTitle, "Couldn't measure notes.wav");
    EXPECT_FALSE (b.matchDetail.isEmpty());
    EXPECT_EQ (b.matchTarget, 0.5);
}

TEST (AmbiroMatchView, RoomsWhoseDecayCouldNotBeMeasuredRankAsTheShortest)
{
    SettingsFolder settings;
    AmbiroProcessor p;
    HeldSurvey survey;
    survey.released = true;
    const auto n = RoomLibrary::get().rooms.size();
    // Every third room has no figure and counts as 0.03 s. Against the target of 0.04 s that is a
    // log distance of 0.29, while the shortest measured figure, 0.2 s, lies 1.61 away, so by this
    // part of the score the unmeasured rooms come first.
    for (int i = 0; i < n; ++i)
        survey.figures.push_back (i % 3 == 0 ? std::nan ("") : 0.2 + 0.03 * (i % 40));
    RoomBrowser b (p, survey.source());
    b.setSize (824, 384);
    // The result is given before the wait for the survey, so the browser has to keep the target
    // and rank when the figures arrive.
    b.showMatchResult (true, 0.04, "Rooms like a booth", "A very dry place (from 4 pauses).");
    ASSERT_TRUE (dispatchUntil ([&] { return b.surveyReady(); }));
    juce::StringArray ids;
    for (const auto& r : b.visibleRooms)
        ids.add (r.id);
    EXPECT_EQ (ids, rankedByDefinition (survey.figures, 0.04));
    EXPECT_EQ (b.selectedId, ids[0]);
}

namespace
{
/** Bursts of noise 0.2 s long, one every `period` seconds, silence between. */
ambiro::Samples dryClip (double seconds, double period)
{
    std::mt19937 random (9);
    std::normal_distribution<float> n;
    ambiro::Samples x ((size_t) (seconds * rate), 0.0f);
    // 30 s with a period of 1.2 s hold 25 bursts with pauses of 1 s; a period of 5 s leaves 6
    // bursts with pauses of 4.8 s.
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fmod ((double) i / rate, period) < 0.2)
            x[i] = 0.3f * n (random);
    return x;
}

/** x convolved with h through the FFT (overlap-add). */
ambiro::Samples fftConvolve (const ambiro::Samples& x, const ambiro::Samples& h)
{
    int order = 1;
    while ((1 << order) < (int) h.size() * 2)
        ++order;
    // The longest piece of input whose convolution with h still fits into N samples without
    // wrapping round. For 48000 taps N is 131072 and step 83073, and 83073 + 48000 - 1 is N again.
    // h must not be empty.
    const int N = 1 << order, step = N - (int) h.size() + 1;
    juce::dsp::FFT fft (order);
    std::vector<std::complex<float>> h0 ((size_t) N), H ((size_t) N), x0 ((size_t) N), X ((size_t) N), Y ((size_t) N);
    for (size_t i = 0; i < h.size(); ++i)
        h0[i] = h[i];
    fft.perform (h0.data(), H.data(), false);
    ambiro::Samples y (x.size() + h.size(), 0.0f);
    for (size_t start = 0; start < x.size(); start += (size_t) step)
    {
        // Cleared for each piece, because the samples after step must be zero for the tail to have
        // room, and the last piece fills only part of it.
        std::fill (x0.begin(), x0.end(), std::complex<float>());
        for (size_t i = 0; i < (size_t) step && start + i < x.size(); ++i)
            x0[i] = x[start + i];
        fft.perform (x0.data(), X.data(), false);
        for (int i = 0; i < N; ++i)
            X[(size_t) i] *= H[(size_t) i];
        // The inverse transform of juce::dsp::FFT already divides by N, so the sums need no
        // scaling. Neighbouring results overlap by h.size() - 1 samples and are added there.
        fft.perform (X.data(), Y.data(), true);
        for (int i = 0; i < N && start + (size_t) i < y.size(); ++i)
            y[start + (size_t) i] += Y[(size_t) i].real();
    }
    return y;
}
} // namespace

TEST (AmbiroMatchView, AClipRecordedInALibraryRoomListsThatRoom)
{
    // Rooms of a medium and a live feel (a very dry room's decay lands among
    // the 77 dry rooms, which the decay alone does not tell apart). A long room
    // needs longer pauses to be heard ringing out.
    SettingsFolder settings;
    AmbiroProcessor p;
    RoomBrowser b (p);      // the library's own survey of its rooms
    b.setSize (824, 384);
    struct Case { const char* id; double period; };
    for (auto c : { Case { "mit-bedroom-1", 1.2 }, Case { "stereo-indoors-living-room-2", 1.2 },
                    Case { "stereo-concert-halls-concert-hall-1", 2.5 }, Case { "stereo-cathedrals-cathedral-2", 5.0 } })
    {
        SCOPED_TRACE (c.id);
        const auto room = RoomLibrary::get().loadRoomChannels (c.id, false);
        auto clip = fftConvolve (dryClip (30.0, c.period), room[0]);
        // A recording has its noise floor, here 60 dB under the bursts' reverb.
        std::mt19937 random (2);
        std::normal_distribution<float> hiss;
        float peak = 0.0f;
        for (auto v : clip)
            peak = std::max (peak, std::abs (v));
        juce::AudioBuffer<float> take (1, (int) clip.size());
        // Clip and hiss are divided together, so their ratio stays, and the clip's peak becomes
        // 0.5, far enough below full scale that the 24-bit file does not clip.
        for (size_t i = 0; i < clip.size(); ++i)
            take.setSample (0, (int) i, (clip[i] + 1e-4f * peak * hiss (random)) / (2.0f * peak));
        const auto file = settings.file (juce::String (c.id) + ".wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples());
        }

        // The clip chosen in the dialog; the first time, the survey of every
        // room runs until its figures arrive.
        b.matchClipChosen (file);
        ASSERT_TRUE (dispatchUntil ([&] { return ! b.matchTitle.startsWith ("Listening") && b.surveyReady(); }, 24000));
        ASSERT_EQ (b.matchTitle, "Rooms like " + file.getFileName()) << b.matchDetail;
        juce::StringArray ids;
        for (const auto& r : b.visibleRooms)
            ids.add (r.id);
        EXPECT_EQ (ids.size(), 24);
        // Being among the 24 is enough: the ranking knows only decay times, and other rooms may
        // lie closer to the measured one.
        EXPECT_TRUE (ids.contains (c.id)) << "measured " << b.matchTarget << " s; first listed " << ids[0]
                                          << "; index rt " << RoomLibrary::get().findRoom (c.id)->rt;
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// The editor.

TEST (AmbiroEditor, PreviousAndNextWrapInsideTheCategory)
{
    Window w;
    auto& library = RoomLibrary::get();
    const auto category = library.rooms.getReference (0).category;
    juce::StringArray ids;
    for (const auto& r : library.rooms)
        if (r.category == category)
            ids.add (r.id);
    ASSERT_GT (ids.size(), 1);
    w.p->setRoom (ids[0]);
    // Starts on the first room, so one step back must wrap to the category's last room and not go
    // on to another category.
    click (w.editor->previousButton);
    EXPECT_EQ (w.p->getRoomId(), ids[ids.size() - 1]);
    click (w.editor->nextButton);
    EXPECT_EQ (w.p->getRoomId(), ids[0]);
    click (w.editor->nextButton);
    EXPECT_EQ (w.p->getRoomId(), ids[1]);
    EXPECT_EQ (w.editor->nameBox.roomName, library.findRoom (ids[1])->name);
    EXPECT_TRUE (w.editor->nameBox.sourceLine.endsWith ("2 of " + juce::String (ids.size())));
}

TEST (AmbiroEditor, TheRoomsMenuChoosesTheRoomOfEachItem)
{
    Window w;
    auto& library = RoomLibrary::get();
    const auto favourite = library.rooms.getReference (4).id;
    // The library is shared by the whole process, so this star is visible to the menu without
    // going through the editor.
    library.setFavourite (favourite, true);
    juce::StringArray ids;
    const auto menu = ambiro::buildRoomMenu (w.p->getRoomId(), ids);
    // Every library room once by category, then the favourite once more.
    EXPECT_EQ (ids.size(), library.rooms.size() + 1);
    // indexOf finds the first of the two entries, the one under its category, so this fails if the
    // favourite is listed only at the end.
    EXPECT_LT (ids.indexOf (favourite), ids.size() - 1);
    EXPECT_EQ (ids[ids.size() - 1], favourite);
    // The top level: each category without a section, each section once, then
    // "Your rooms", "Favourites", a separator and the two actions.
    juce::StringArray expected;
    for (const auto& c : library.categories)
    {
        juce::String section;
        for (const auto& r : library.rooms)
            if (r.category == c)
            {
                // The first room found speaks for its category; rooms of one category are taken to
                // share their section.
                section = r.section;
                break;
            }
        const auto name = section.isEmpty() ? c : section;
        // Categories of one section collapse into a single entry, which stands where the first of
        // them would have stood.
        if (! expected.contains (name))
            expected.add (name);
    }
    expected.addArray ({ "Your rooms", "Favourites", "", "Load your own IR...", "Browse rooms..." });
    juce::StringArray top;
    // The iterator stays on the top level and does not enter submenus. A separator is entered as
    // an empty string, to match the empty one in the expected list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        top.add (it.getItem().isSeparator ? juce::String() : it.getItem().text);
    EXPECT_EQ (top, expected);

    // The name box's star keeps the chosen room among the favourites.
    w.p->setRoom (library.rooms.getReference (9).id);
    w.editor->refresh();
    // The settings folder is new and only room 4 has been starred, so room 9 must start without a
    // star.
    EXPECT_FALSE (w.editor->nameBox.star.getToggleState());
    click (w.editor->nameBox.star);
    EXPECT_TRUE (library.getFavourites().contains (library.rooms.getReference (9).id));
}

TEST (AmbiroEditor, TheTypedReverbTimeSetsTheDecay)
{
    Window w;
    struct Case { const char* typed; float seconds; bool set; };
    // A comma counts as a decimal point, "ms" divides by 1000, 20 is held at 15 s, and text
    // without a number switches back to the room's own decay. "natural" follows a typed time on
    // purpose of order: only then is there something for it to clear.
    const Case cases[] = { { "1,5", 1.5f, true }, { "800 ms", 0.8f, true }, { "20", 15.0f, true }, { " 2.25 s", 2.25f, true },
                           { "natural", 0.0f, false }, { "fast", 0.0f, false } };
    for (const auto& c : cases)
    {
        w.editor->applyTypedDecay (c.typed);
        EXPECT_EQ (value (*w.p, "decayset") > 0.5f, c.set) << c.typed;
        if (c.set)
        {
            EXPECT_NEAR (value (*w.p, "decaysec"), c.seconds, 1e-4) << c.typed;
        }
        EXPECT_EQ (w.editor->advancedPanel.naturalButton.isVisible(), c.set) << c.typed;
        EXPECT_EQ (w.editor->advancedPanel.rt60Label.getText().startsWith ("Natural  "), ! c.set) << c.typed;
    }
    click (w.editor->advancedLink);
    EXPECT_TRUE (w.editor->advancedPanel.isVisible());
    w.snapshot ("ambiro-advanced");
    // The scrim takes clicks outside the panel, and a press on it closes the panel.
    w.editor->scrim.mouseDown (mouseAt (w.editor->scrim, { 10.0f, 10.0f }));
    EXPECT_FALSE (w.editor->advancedPanel.isVisible());
}

TEST (AmbiroEditor, TheChosenViewSurvivesReopeningTheEditor)
{
    Window w;
    w.snapshot ("ambiro-room");
    click (*w.editor->display.viewButtons[1]);
    w.snapshot ("ambiro-damping");
    // The new editor is created before reset deletes the old one, so the view cannot be handed
    // over at closing time; the click must already have stored it with the processor.
    w.editor.reset (dynamic_cast<AmbiroEditor*> (w.p->createEditor()));
    EXPECT_EQ (w.editor->display.getView(), 1);
    EXPECT_TRUE (w.editor->display.dampingSliders[0].isVisible());
    EXPECT_FALSE (w.editor->display.eqGraph.isVisible());
    // The view travels as a property of the parameter tree's state, so saving and loading that
    // state has to carry it into another processor.
    juce::MemoryBlock state;
    w.p->getStateInformation (state);
    AmbiroProcessor other;
    other.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ ((int) other.apvts.state.getProperty ("view"), 1);
}

// ---------------------------------------------------------------------------------------------------------------------
// Damping and EQ edits, measured in what the processor builds and plays.

TEST (AmbiroEditor, DampingFromTheDisplayShortensTheBandsDecay)
{
    Window w;
    click (*w.editor->display.viewButtons[1]);
    const auto natural = bandDecay (builtResponse (*w.p), 6000.0);
    ASSERT_GT (natural, 0.05);
    auto& high = w.editor->display.dampingSliders[2];
    // The synchronous notification sets the parameter before the call returns, so the response
    // built next already has the new damping.
    high.setValue (-80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value (*w.p, "damphigh"), -80.0f);
    const auto damped = bandDecay (builtResponse (*w.p), 6000.0);
    EXPECT_LT (damped, 0.75 * natural) << natural << " s natural";
    w.editor->display.crossoverHighSlider.setValue (4000.0, juce::sendNotificationSync);
    EXPECT_NEAR (value (*w.p, "xhigh"), 4000.0f, 1.0f);
}

TEST (AmbiroEditor, AnEqPointDraggedUpBoostsTheReverbAtItsFrequency)
{
    Window w;
    click (*w.editor->display.viewButtons[2]);
    auto& graph = w.editor->display.eqGraph;
    ASSERT_TRUE (graph.isVisible());
    // At full mix only the reverb is heard; the dry sine would otherwise water down the difference
    // the EQ makes.
    setParam (*w.p, "mix", 100.0f);

    // Drag the first mid point to 1 kHz and +12 dB.
    const auto start = graph.bandPoint (1);
    const juce::Point<float> to (graph.frequencyToX (1000.0), graph.gainToY (12.0));
    // Press, drag and release are passed on by hand. The press has to hit the point first, as it
    // is what decides which band the drag moves.
    graph.mouseDown (mouseAt (graph, start));
    EXPECT_EQ (graph.dragBand, 1);
    graph.mouseDrag (mouseAt (graph, to));
    graph.mouseUp (mouseAt (graph, to));
    EXPECT_NEAR (value (*w.p, "m1f"), 1000.0f, 15.0f);
    EXPECT_NEAR (value (*w.p, "m1g"), 12.0f, 0.2f);
    w.snapshot ("ambiro-eq");

    // The reverb of a steady sine, EQ on against EQ off.
    const auto steady = [&] (bool on) {
        setParam (*w.p, "eq", on ? 1.0f : 0.0f);
        juce::AudioBuffer<float> sine (2, 512);
        juce::MidiBuffer midi;
        double sum = 0.0;
        int counted = 0;
        // 187 blocks are played and those from block 113 on are measured, which gives the reverb
        // 1.2 s to build up and leaves about 0.8 s to average. The sine's phase runs on across
        // blocks, so no clicks at their edges add energy at other frequencies.
        for (int blockIndex = 0; blockIndex < (int) (2.0 * rate / 512); ++blockIndex)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    sine.setSample (c, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                   * (blockIndex * 512 + i) / rate));
            w.p->processBlock (sine, midi);
            if (blockIndex * 512 > (int) (1.2 * rate))
                for (int i = 0; i < 512; ++i, ++counted)
                    sum += (double) sine.getSample (0, i) * sine.getSample (0, i);
        }
        return std::sqrt (sum / counted);
    };
    const auto on = steady (true), off = steady (false);
    ASSERT_GT (off, 1e-3);
    // The expected gain comes from the curve the graph draws for the band as it now stands, so a
    // point that landed a few Hz from 1 kHz does not matter. The room's own level at 1 kHz is the
    // same in both runs and cancels in the ratio.
    const auto expected = ambiro::EqGraph::responseDb (graph.band (1), 1000.0);
    EXPECT_NEAR (20.0 * std::log10 (on / off), expected, 0.3);

    // Double click resets the gain only; "Flat" resets every gain.
    graph.mouseDoubleClick (mouseAt (graph, graph.bandPoint (1)));
    EXPECT_NEAR (value (*w.p, "m1g"), 0.0f, 1e-4);
    EXPECT_NEAR (value (*w.p, "m1f"), 1000.0f, 15.0f);
    setParam (*w.p, "hsg", 6.0f);
    click (w.editor->display.flatButton);
    EXPECT_NEAR (value (*w.p, "hsg"), 0.0f, 1e-4);

    // The wheel widens a mid point and leaves a shelf alone.
    const auto q = value (*w.p, "m1q");
    graph.mouseWheelMove (mouseAt (graph, graph.bandPoint (1)), { 0.0f, 0.25f, false, false, false });
    // A wheel step of 0.25 multiplies Q by 1.25 with a ceiling of 8: 1.0 becomes 1.25, while 7.0
    // becomes 8 and not 8.75.
    EXPECT_NEAR (value (*w.p, "m1q"), std::min (8.0f, q * 1.25f), 0.02f);
    const auto bassFreq = value (*w.p, "lsf");
    graph.mouseWheelMove (mouseAt (graph, graph.bandPoint (0)), { 0.0f, 0.25f, false, false, false });
    EXPECT_EQ (value (*w.p, "lsf"), bassFreq);
    // Turning the wheel over the shelf must not take the selection away from the mid point.
    EXPECT_EQ (graph.selectedBand, 1);
}

TEST (AmbiroEditor, TimeLabelsAndSpansFollowTheirDefinition)
{
    // The span is the next tidy length that holds the response: 0.972 s fits into 1 s and 6.1 s
    // needs 8 s. Labels divide it into five equal steps, and only the second and the last carry
    // the unit.
    EXPECT_EQ (ambiro::pictureSpan (0.972), 1.0);
    EXPECT_EQ (ambiro::timeLabelTexts (1.0), juce::StringArray ({ "0", "0.2 s", "0.4", "0.6", "0.8", "1 s" }));
    EXPECT_EQ (ambiro::timeLabelTexts (0.1), juce::StringArray ({ "0", "20 ms", "40", "60", "80", "100 ms" }));
    EXPECT_EQ (ambiro::pictureSpan (6.1), 8.0);
    // Rounded to one decimal, with a zero after the point left out: 2960 Hz is 2.96, then 3.0,
    // then "3 kHz".
    EXPECT_EQ (ambiro::khzToText (2960.0), "3 kHz");
    EXPECT_EQ (ambiro::khzToText (2900.0), "2.9 kHz");
    EXPECT_EQ (ambiro::khzToText (44100.0), "44.1 kHz");
}

TEST (AmbiroEditor, MetersTakeEachPeakOnceAndHoldThenFall)
{
    Window w;
    auto& e = *w.editor;
    w.p->inputPeak = 0.5f; // -6.02 dB
    e.updateMeters();
    EXPECT_NEAR (e.inLevel, -6.02f, 0.01f);
    // Reading a peak also sets it back to zero, so the next tick does not show the same peak again
    // and the bar can fall.
    EXPECT_EQ (w.p->inputPeak.load(), 0.0f) << "taken by exchange";
    e.updateMeters();
    EXPECT_NEAR (e.inLevel, -6.02f - 2.4f, 0.01f) << "the bar falls 2.4 dB a tick";
    // One tick has passed since the peak was taken, and these 44 make 45, the last on which the
    // hold still stands.
    for (int i = 0; i < 44; ++i)
        e.updateMeters();
    EXPECT_NEAR (e.inHold, -6.02f, 0.01f) << "held 45 ticks";
    e.updateMeters();
    EXPECT_NEAR (e.inHold, -6.02f - 1.2f, 0.01f);
    // From -6 dB the bar needs 40 ticks to reach the floor of -100 and the falling hold 79, so 200
    // are enough for both to rest there.
    for (int i = 0; i < 200; ++i)
        e.updateMeters();
    EXPECT_EQ (e.inHold, e.inLevel) << "never below the bar";
    EXPECT_EQ (e.inLevel, -100.0f);
    w.p->outputPeak = 1.2f;
    e.updateMeters();
    EXPECT_GT (e.outHold, -0.5f);
}

TEST (AmbiroEditor, MonoDisablesWidthAndCrossTermsFollowTheRoomsChannels)
{
    Window w;
    auto& e = *w.editor;
    setParam (*w.p, "mono", 1.0f);
    e.refresh();
    EXPECT_FALSE (e.widthSlider.isEnabled());
    EXPECT_FLOAT_EQ (e.widthSlider.getAlpha(), 0.4f);
    setParam (*w.p, "mono", 0.0f);
    e.refresh();
    EXPECT_TRUE (e.widthSlider.isEnabled());

    // A two-channel room: no cross terms; a four-channel one of the user's: cross terms.
    const RoomEntry* two = nullptr;
    // Keeps the first two-channel room. The pointer leads into the library's own array, so it is
    // good only while that array is unchanged.
    for (const auto& r : RoomLibrary::get().rooms)
        if (r.channels == 2 && two == nullptr)
            two = &r;
    ASSERT_NE (two, nullptr);
    // Carries out in one go the steps that bring a new room to the editor. The set is published
    // before the counter goes up, so that a tick which notices the new count finds the new set in
    // place.
    const auto showRoom = [&] (const juce::String& id) {
        w.p->setRoom (id);
        w.p->publishImpulseSet (w.p->buildImpulseSet (w.p->snapshotIrSettings()));
        ++w.p->irGeneration;
        e.timerCallback();
    };
    showRoom (two->id);
    EXPECT_FALSE (e.advancedPanel.crossSlider.isEnabled());
    EXPECT_FLOAT_EQ (e.advancedPanel.crossSlider.getAlpha(), 0.4f);
    EXPECT_EQ (e.nameBox.tag, ambiro::khzToText (two->srcRate) + " stereo");
    // Loading a room of one's own also chooses it, which is why the next line can ask the
    // processor for its id.
    ASSERT_TRUE (e.loadOwnIr (writeRoomFile (w.settings.file ("Four.wav"), 4)));
    showRoom (w.p->getRoomId());
    EXPECT_TRUE (e.advancedPanel.crossSlider.isEnabled());
    EXPECT_EQ (e.nameBox.tag, "48 kHz true stereo");
    EXPECT_EQ (e.roomsButton.getButtonText(), "Yours");
}

TEST (AmbiroEditor, FilesHoveringOverTheWindowShowTheDropOverlay)
{
    Window w;
    auto& e = *w.editor;
    // No such file is needed, because nothing is dropped: hovering is judged from the path alone,
    // here with an upper-case extension.
    const juce::StringArray files { "/tmp/Hall.FLAC" };
    ASSERT_TRUE (e.isInterestedInFileDrag (files));
    e.fileDragEnter (files, 100, 100);
    EXPECT_TRUE (e.dragHover);
    w.snapshot ("ambiro-drop");
    e.fileDragExit (files);
    EXPECT_FALSE (e.dragHover);
}

TEST (AmbiroEditor, ARoomThatCameWithAProjectIsNamedAndKeptInYourRooms)
{
    Window w;
    ASSERT_TRUE (w.editor->loadOwnIr (writeRoomFile (w.settings.file ("Stairwell.wav"), 2)));
    juce::MemoryBlock chunk;
    w.p->getStateInformation (chunk);
    // The same project as saved on another computer, whose room no process here has held.
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    auto* copy = xml->getChildByName ("USER_IR");
    ASSERT_NE (copy, nullptr);
    // An id that no room saved by this test has, so the library can know it below only if loading
    // the state put it there.
    const juce::String travelled = "user:Travelled hall";
    copy->setAttribute ("id", travelled);
    if (copy->hasAttribute ("name"))
        copy->setAttribute ("name", "Travelled hall");
    // The chosen room and the id of the embedded recording have to be changed together, or the
    // state would name a room it does not contain.
    xml->setAttribute ("room", travelled);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    AmbiroProcessor other;
    other.setStateInformation (edited.getData(), (int) edited.getSize());
    ASSERT_EQ (other.getRoomId(), travelled);
    // "Your rooms" lacked it: the state wrote it back there.
    ASSERT_TRUE (RoomLibrary::get().describeRoom (travelled).has_value());
    EXPECT_TRUE (ambiro::userRoomsFolder().getChildFile ("Travelled hall.flac").existsAsFile());
    other.prepareToPlay (rate, 512);
    std::unique_ptr<AmbiroEditor> editor (dynamic_cast<AmbiroEditor*> (other.createEditor()));
    EXPECT_EQ (editor->roomsButton.getButtonText(), "Yours");
    EXPECT_EQ (editor->nameBox.roomName, RoomLibrary::describeUserRoom (*other.getUserRoom()).name);
    EXPECT_TRUE (editor->nameBox.sourceLine.startsWith ("Your room"));
    editor.reset();
}

// ---------------------------------------------------------------------------------------------------------------------
// Your rooms counted, and the rooms button's chevron.

TEST (AmbiroEditor, TheNameBoxSaysWhereAmongYourRoomsTheRoomIs)
{
    Window w;
    // Loaded out of order and in mixed case: sorting by character codes would put "alpha" last,
    // while the expected order ignores case.
    for (const auto* name : { "Charlie", "alpha", "Bravo" })
        ASSERT_TRUE (w.editor->loadOwnIr (writeRoomFile (w.settings.file (juce::String (name) + ".wav"), 2))) << name;
    const juce::StringArray order { "user:alpha", "user:Bravo", "user:Charlie" };
    for (int i = 0; i < order.size(); ++i)
    {
        SCOPED_TRACE (order[i]);
        w.p->setRoom (order[i]);
        w.editor->refresh();
        // The middle dot is given as its two UTF-8 bytes, so it must go through fromUTF8. The text
        // counts from 1, while indexInCategory below counts from 0.
        EXPECT_EQ (w.editor->nameBox.sourceLine, juce::String::fromUTF8 ("Your room \xc2\xb7 ") + juce::String (i + 1) + " of 3");
    }
    const auto listed = RoomLibrary::get().listUserRooms();
    ASSERT_EQ (listed.size(), 3);
    for (int i = 0; i < listed.size(); ++i)
    {
        EXPECT_EQ (listed[i].id, order[i]);
        EXPECT_EQ (listed[i].indexInCategory, i);
        EXPECT_EQ (listed[i].countInCategory, 3);
    }
}

TEST (AmbiroEditor, TheRoomsButtonsChevronIsDrawnWholeInsideIt)
{
    Window w;
    auto& button = w.editor->roomsButton;
    for (const auto& room : { RoomLibrary::get().getDefaultRoomId(), RoomLibrary::get().rooms.getLast().id })
    {
        SCOPED_TRACE (room);
        w.p->setRoom (room);
        w.editor->refresh();
        const auto picture = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        kittest::writePng (picture, juce::File (TOLVA_SNAPSHOT_DIR), "ambiro-rooms-button.png");
        // The chevron is the only gold in the button (its text and hint are not).
        int left = picture.getWidth(), right = -1, top = picture.getHeight(), bottom = -1;
        // Only the right half is searched. Each pixel is cut out as a 1 by 1 picture, so the count
        // is 0 or 1, and the tolerance of 70 also admits the softened pixels at the edge of the
        // strokes.
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = picture.getWidth() / 2; x < picture.getWidth(); ++x)
                if (pixels::countNear (picture.getClippedImage ({ x, y, 1, 1 }), ambiro::AmColours::accent, 70) == 1)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        ASSERT_GE (right, 0) << "a chevron is drawn";
        EXPECT_GE (right - left + 1, 8) << "both its arms (8 px across)";
        // The last column must stay free of the colour; a chevron cut by the edge would reach into
        // it.
        EXPECT_LE (right, picture.getWidth() - 2) << "inside the right edge, not cut by it";
        EXPECT_NEAR ((top + bottom) / 2.0, picture.getHeight() / 2.0, 2.5) << "on the button's middle";
    }
}
