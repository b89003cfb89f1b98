// The Browser over folders made for each test: its roots and tabs, the search,
// the tree's drags as every drop target reads them, the plug-in and history
// lists, the loop tempo guess as a table, the stretch measured, and the
// preview heard on the engine's null device; pictures of it in <build>/snapshots.

#include "ui/panels/BrowserPanel.h"

#include "engine/devices/NullAudioDevice.h"
#include "engine/model/Engine.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/support/Measure.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/kit/DraggedFile.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "session/ops/SessionMarkers.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Writes a 16-bit WAV file of sines at half scale. Channel ch plays hz * (ch + 1), so a stereo
// file at 440 has 440 Hz on the left and 880 Hz on the right, and swapped or mixed channels show
// up as a wrong pitch. Missing folders are made on the way.
juce::File writeTone (const juce::File& file, double seconds, double hz = 440.0, int channels = 1, double rate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so an older one has to go first.
    file.deleteFile();
    // Rounded to whole frames: 0.2 s at 44100 Hz gives 8820.
    const int frames = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (ch + 1) * i / rate));
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 16, {}, 0));
    if (w != nullptr)
    {
        // The writer takes over the stream only when it could be made. Releasing it here keeps it
        // from being deleted twice; without a writer, the unique_ptr still frees it.
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, frames);
    }
    // The writer is destroyed on return, which completes the WAV header, so the caller can read
    // the file straight away.
    return file;
}

// The same signal as writeTone() makes, kept in memory for tests that need no file.
juce::AudioBuffer<float> tone (double hz, double seconds, int channels, double rate)
{
    juce::AudioBuffer<float> b (channels, (int) std::llround (seconds * rate));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (ch + 1) * i / rate));
    return b;
}

// Renders the component at its own size and stores it as a PNG for looking at. It compares
// nothing, so a changed picture does not fail a test.
void snapshot (juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::File dir (TOLVA_SNAPSHOT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    // Without this, the new picture would be appended behind the old one and viewers would go on
    // showing the old.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Runs the message loop in slices of 10 ms until the condition holds. A condition that is true at
// the start dispatches nothing. After the limit, 2000 slices by default, it returns without
// failing, so callers check the condition again themselves.
void pumpUntil (const std::function<bool()>& done, int limitMs = 20000)
{
    for (int waited = 0; ! done() && waited < limitMs; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** The file names the tree lists now, folders included, one level deep. */
juce::StringArray listed (juce::DirectoryContentsList& list)
{
    juce::StringArray names;
    for (int i = 0; i < list.getNumFiles(); ++i)
        names.add (list.getFile (i).getFileName());
    // Sorted without regard to case, so the expected lists do not depend on the order in which the
    // files are found: BIGKICK, Hats, Kick.
    names.sort (true);
    return names;
}
} // namespace

// Gives a test two empty root folders in a scratch directory and settings of its own that name
// them. Panels are made by the tests themselves, because a panel reads its roots from the settings
// as it is built and stores its open folders as it is destroyed; several tests make a second panel
// to see what was remembered.
class BrowserPanelTest : public SessionTest
{
protected:
    std::unique_ptr<kittest::ScopedSettings> store;
    juce::File samples, loops;
    Theme::LookAndFeel look;

    void SetUp() override
    {
        SessionTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        store = std::make_unique<kittest::ScopedSettings>();
        samples = scratch.getFile().getChildFile ("Samples");
        loops = scratch.getFile().getChildFile ("Loops");
        samples.createDirectory();
        loops.createDirectory();
        // The roots are one string with a path on each line. It has to be in place before
        // makePanel() runs, or the panel would start with the default folders.
        store->set ("tolvaBrowserRoots", samples.getFullPathName() + "\n" + loops.getFullPathName());
    }

    void TearDown() override
    {
        // The look-and-feel is a member of the fixture, so the global default must let go of it
        // before the fixture is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        store.reset();
        SessionTest::TearDown();
    }

    std::unique_ptr<BrowserPanel> makePanel (int w = 300, int h = 640)
    {
        auto p = std::make_unique<BrowserPanel> (getEngine());
        p->setSize (w, h);
        return p;
    }

    /** Types into the search box (whose change message comes a turn later) and waits for the listing. */
    static void typeSearch (BrowserPanel& p, const juce::String& text)
    {
        p.getSearchBox().setText (text, true);
        // Until the change message has run, the old listing still counts as finished, and
        // waitForScan() would return at once with the files from before the search.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        waitForScan (p);
    }

    static void waitForScan (BrowserPanel& p)
    {
        // A panel without a directory list yet counts as still loading, so this can be called
        // straight after the panel is made.
        pumpUntil ([&] { return p.getDirectoryList() != nullptr && ! p.getDirectoryList()->isStillLoading(); });
        // The tree makes its rows on the list's change message, a turn later.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
};

//==============================================================================
TEST (BrowserLoopTempo, GuessesFromTheNameOrTheLength)
{
    struct Case
    {
        const char* name;
        // An expected tempo of 0 means no guess: the file would be played as it is.
        double seconds, projectTempo, expected;
    };
    // Without a usable number in the name, the tempo is 60 * beats / seconds for 4, 8 or 16 beats,
    // and of those in range the one closest to the project's wins. Three seconds give 80, 160 and
    // 320; with a project at 125, 160 is 35 away and 80 is 45 away, so 160 is taken. The length
    // limits come before the name: at 0.5 s and 61 s even "120bpm" is ignored, at 0.9 s it counts.
    const Case cases[] = {
        { "loop_120bpm.wav", 2.0, 128.0, 120.0 },
        { "Beat 95 BPM.wav", 4.0, 120.0, 95.0 },
        { "drums120.wav", 2.0, 125.0, 120.0 },      // digits after a letter, no "bpm": from the length
        { "drums120.wav", 3.0, 125.0, 160.0 },      // 8 beats in 3 s
        { "kick_808.wav", 2.0, 125.0, 120.0 },      // 808 is above 200: from the length
        { "take 2.wav", 2.0, 125.0, 120.0 },        // 2 is below 60
        { "groove 90 - 120bpm.wav", 2.0, 125.0, 90.0 },   // the first run that qualifies wins
        { "loop.wav", 2.0, 125.0, 120.0 },
        { "loop.wav", 1.0, 118.0, 0.0 },            // 240, 480 ... all out of range
        { "loop.wav", 4.0, 100.0, 120.0 },          // 60 is out of range, 120 (8 beats)
        { "loop.wav", 6.0, 100.0, 80.0 },           // 80 (8 beats) beats 160 (16 beats)
        { "loop.wav", 6.0, 150.0, 160.0 },
        { "loop_120bpm.wav", 0.5, 120.0, 0.0 },     // a one-shot
        { "loop_120bpm.wav", 61.0, 120.0, 0.0 },    // a song
        { "loop_120bpm.wav", 0.9, 120.0, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.seconds));
        // The file is not created here: its name and the length passed in are enough for the
        // guess.
        EXPECT_NEAR (BrowserPanel::guessLoopTempo (juce::File ("/x").getChildFile (c.name), c.seconds, c.projectTempo), c.expected, 1.0e-9);
    }
}

TEST (BrowserStretch, KeepsThePitchAndReachesTheLength)
{
    struct Case
    {
        double ratio;
        int channelsIn, channelsOut;
    };
    const double rate = 44100.0;
    // The ratio is output length over input length, so 100 / 120 shortens a 100 bpm loop to fit
    // 120. Two seconds are 88200 frames, and 1.25 stretches them to 110250. The last case also
    // checks that six channels come out as two.
    for (const auto& c : { Case { 100.0 / 120.0, 1, 1 }, Case { 1.25, 2, 2 }, Case { 0.8, 6, 2 } })
    {
        SCOPED_TRACE (c.ratio);
        const auto in = tone (440.0, 2.0, c.channelsIn, rate);
        const auto out = BrowserPanel::stretchLoop (in, rate, c.ratio);
        EXPECT_EQ (out.getNumChannels(), c.channelsOut);
        EXPECT_EQ (out.getNumSamples(), (int) std::ceil (in.getNumSamples() * c.ratio));
        for (int ch = 0; ch < c.channelsOut; ++ch)
        {
            // The middle, away from the stretcher's start and end.
            juce::AudioBuffer<float> middle (1, out.getNumSamples() / 2);
            // Takes the half between the first and the last quarter of the output.
            middle.copyFrom (0, 0, out, ch, out.getNumSamples() / 4, middle.getNumSamples());
            // The first output must still peak at 440 Hz and the second at 880 Hz, which catches
            // exchanged channels as well as a shifted pitch. Plain resampling by 1.25 would lower
            // 440 to 352.
            EXPECT_NEAR (measure::peakFrequency (middle, rate), 440.0 * (ch + 1), 4.0);
            // An untouched tone has an RMS of 0.5 / sqrt (2), about 0.354. The bound leaves the
            // stretcher some loss of level but catches a silent or mostly cancelled result.
            EXPECT_GT (measure::rms (middle), 0.2);
        }
    }
}

//==============================================================================
TEST_F (BrowserPanelTest, RootsComeFromTheSettingsOrTheFourDefaults)
{
    {
        // This panel lives in a block of its own, so it is gone before the next one is made, as
        // between two runs of the program.
        auto p = makePanel();
        EXPECT_EQ (p->getRoots().joinIntoString ("\n"), samples.getFullPathName() + "\n" + loops.getFullPathName());
        EXPECT_EQ (p->getShownFolder(), samples);
        auto& chooser = p->getRootChooser();
        // Two roots and two commands. Roots are numbered from 1 in their order, so 2 is Loops;
        // 10000 adds a folder and 10001 removes the shown one.
        EXPECT_EQ (chooser.getNumItems(), 4);
        EXPECT_EQ (chooser.getItemText (0), "Samples");
        EXPECT_EQ (chooser.getItemId (2), 10000);
        EXPECT_EQ (chooser.getItemId (3), 10001);

        // Another root is remembered; removing the shown one leaves the other.
        p->rootChosen (2);
        EXPECT_EQ (p->getShownFolder(), loops);
        EXPECT_EQ (settings::getString ("browser.root", {}), loops.getFullPathName());
        p->rootChosen (10001);
        EXPECT_EQ (p->getRoots().joinIntoString ("\n"), samples.getFullPathName());
        EXPECT_EQ (settings::getString ("tolvaBrowserRoots", {}), samples.getFullPathName());

        // Adding a folder: a cancel changes nothing, a chosen folder is added and shown.
        const auto extra = scratch.getFile().getChildFile ("Extra");
        extra.createDirectory();
        // An empty File stands for a cancelled dialog. The replacement below captures this
        // variable by reference, so assigning to it later changes what the next request answers.
        juce::File answer;
        // Replaces the folder dialog and answers at once, so the effects of rootChosen (10000) can
        // be checked on the following line.
        p->chooseFolder = [&] (std::function<void (const juce::File&)> chosen) { chosen (answer); };
        p->rootChosen (10000);
        EXPECT_EQ (p->getRoots().size(), 1);
        answer = extra;
        p->rootChosen (10000);
        EXPECT_EQ (p->getRoots().joinIntoString ("\n"), samples.getFullPathName() + "\n" + extra.getFullPathName());
        EXPECT_EQ (p->getShownFolder(), extra);

        // The last root removed: only the two commands are left.
        p->rootChosen (10001);
        // Removing applies to the shown folder, so the remaining root, Samples, is chosen before
        // it is removed in turn.
        p->rootChosen (1);
        p->rootChosen (10001);
        EXPECT_TRUE (p->getRoots().isEmpty());
        EXPECT_EQ (p->getRootChooser().getNumItems(), 2);
    }

    // The next start brings back the four defaults, and stores them.
    auto p = makePanel();
    // An emptied list was stored above, and a panel that starts with no roots falls back to these,
    // in this order.
    const juce::StringArray expected { settings::folders::projects().getFullPathName(),
                                       settings::folders::programData().getChildFile ("Samples").getFullPathName(),
                                       juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName(),
                                       juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName() };
    EXPECT_EQ (p->getRoots(), expected);
    EXPECT_EQ (settings::getString ("tolvaBrowserRoots", {}), expected.joinIntoString ("\n"));
}

TEST_F (BrowserPanelTest, TheSearchListsMatchingFilesOfTheTabsExtensionsAndAllFolders)
{
    // Empty files are enough, since the listing goes by name. The set holds a match in another
    // case, a matching name with a foreign extension, and project files that belong to the other
    // tab.
    for (auto* name : { "Kick 01.wav", "kick.mid", "BIGKICK.flac", "kick.txt", "snare.wav", "song.tlv", "kick song.tlv" })
        samples.getChildFile (name).create();
    samples.getChildFile ("Hats").createDirectory();

    auto p = makePanel();
    waitForScan (*p);
    EXPECT_EQ (listed (*p->getDirectoryList()), juce::StringArray ({ "BIGKICK.flac", "Hats", "Kick 01.wav", "kick.mid", "snare.wav" }));

    typeSearch (*p, "kick");
    // The folder stays although its name does not match, so the search does not cut off what lies
    // below it.
    EXPECT_EQ (listed (*p->getDirectoryList()), juce::StringArray ({ "BIGKICK.flac", "Hats", "Kick 01.wav", "kick.mid" }));

    // The Projects tab lists project files in the projects root (the first root when there is none).
    p->setTab (BrowserPanel::projects);
    waitForScan (*p);
    // The search text is still "kick" after the change of tab, which is why song.tlv is missing
    // here.
    EXPECT_EQ (listed (*p->getDirectoryList()), juce::StringArray ({ "Hats", "kick song.tlv" }));
    EXPECT_FALSE (p->getRootChooser().isVisible());

    // Double-clicking a project file opens it.
    juce::File opened;
    p->onOpenProject = [&] (const juce::File& f) { opened = f; };
    const auto project = samples.getChildFile ("song.tlv");
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds an event that differs only in its click count, so the two calls below tell a single
    // click from a double one.
    auto click = [&] (int count)
    {
        return juce::MouseEvent (source, {}, {}, {}, {}, {}, {}, {}, p.get(), p.get(), juce::Time::getCurrentTime(), {},
                                 juce::Time::getCurrentTime(), count, false);
    };
    p->fileClicked (project, click (1));
    EXPECT_EQ (opened, juce::File());
    p->fileClicked (project, click (2));
    EXPECT_EQ (opened, project);
}

TEST_F (BrowserPanelTest, EveryDropTargetReadsTheTreesDragAndTheExplorersDrag)
{
    const auto kick = writeTone (samples.getChildFile ("kick.wav"), 0.2);
    auto p = makePanel();
    waitForScan (*p);
    auto* tree = p->getTree();
    ASSERT_NE (tree, nullptr);
    EXPECT_EQ (tree->getDragAndDropDescription(), "tolva-browser");

    // Nothing selected: the tree's drag carries nothing.
    juce::DragAndDropTarget::SourceDetails fromTree ("tolva-browser", tree, {});
    // The description names no file. The file is looked up in the tree's selection when asked for,
    // so this same object answers differently once a file is selected below.
    EXPECT_EQ (BrowserPanel::fileFromDragDescription (fromTree), juce::File());
    tree->setSelectedFile (kick);
    EXPECT_EQ (BrowserPanel::fileFromDragDescription (fromTree), kick) << BrowserPanel::fileFromDragDescription (fromTree).getFullPathName() << " " << kick.getFullPathName();
    // JUCE starts the drag from the tree; a child of it reads the same.
    juce::DragAndDropTarget::SourceDetails fromRow ("tolva-browser", tree->getViewport()->getViewedComponent(), {});
    EXPECT_EQ (BrowserPanel::fileFromDragDescription (fromRow), kick);

    juce::Label notATree;
    EXPECT_EQ (BrowserPanel::fileFromDragDescription ({ "tolva-browser", &notATree, {} }), juce::File());
    // The other form carries the path in the text and needs no source component. The path must be
    // absolute: a relative one, another prefix and a bare path all give an empty File.
    EXPECT_EQ (BrowserPanel::fileFromDragDescription ({ "tolva-file:/a/b.wav", nullptr, {} }), juce::File ("/a/b.wav"));
    EXPECT_EQ (BrowserPanel::fileFromDragDescription ({ "tolva-file:relative.wav", nullptr, {} }), juce::File());
    EXPECT_EQ (BrowserPanel::fileFromDragDescription ({ "tolva-plugin:VST3-x", nullptr, {} }), juce::File());
    EXPECT_EQ (BrowserPanel::fileFromDragDescription ({ "/a/b.wav", nullptr, {} }), juce::File());
    EXPECT_EQ (DraggedFile::describe (kick), "tolva-file:" + kick.getFullPathName());
}

// The tree's names are set in the size of the panel's other lists (the
// plug-ins', the history's), not in a font that grows with the row's height.
TEST_F (BrowserPanelTest, TheTreeSetsItsNamesInTheSizeOfThePanelsOtherLists)
{
    writeTone (samples.getChildFile ("Kick.wav"), 0.2);
    auto p = makePanel();
    waitForScan (*p);
    auto* tree = p->getTree();
    ASSERT_NE (tree, nullptr);
    snapshot (*p, "browser-tree-font");

    // The rows holding the name's ink: pixels of the text's own colour (the
    // row's icon has others).
    const auto inkRows = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour)
    {
        // Compares the three colour channels separately. The margin of 40 lets in slightly blended
        // pixels at the edges of the letters while leaving out the background.
        const auto isText = [] (juce::Colour c)
        {
            return std::abs (c.getRed() - Theme::text.getRed()) <= 40 && std::abs (c.getGreen() - Theme::text.getGreen()) <= 40
                && std::abs (c.getBlue() - Theme::text.getBlue()) <= 40;
        };
        int first = -1, last = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (isText (image.getPixelAt (x, y)))
                {
                    first = first < 0 ? y : first;
                    last = y;
                    // One matching pixel is enough to count this line of the image, so the rest of
                    // it is skipped.
                    break;
                }
        return first < 0 ? 0 : last - first + 1;
    };
    const auto shown = tree->createComponentSnapshot (tree->getLocalBounds(), true, 1.0f);
    const int rowHeight = tree->getItemHeight();
    int treeInk = 0;
    // Goes down the picture one tree row at a time and stops at the first that shows text.
    // Measuring more than one row together would add the space between them to the height.
    for (int y = 0; y + rowHeight <= shown.getHeight() && treeInk == 0; y += rowHeight)
        treeInk = inkRows (shown, { 0, y, shown.getWidth(), rowHeight }, Theme::deep);
    ASSERT_GT (treeInk, 0) << "the tree shows Kick.wav";

    juce::Image drawn (juce::Image::ARGB, 200, rowHeight, true);
    {
        // The Graphics object is confined to this block so that drawing is complete before the
        // pixels are read.
        juce::Graphics g (drawn);
        g.fillAll (Theme::deep);
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f));
        g.drawText ("Kick.wav", drawn.getBounds(), juce::Justification::centredLeft, false);
    }
    const auto listInk = inkRows (drawn, drawn.getBounds(), Theme::deep);
    // One line of difference is allowed, as the two texts may sit differently on the pixel grid.
    EXPECT_NEAR (treeInk, listInk, 1) << "ink rows of the tree's name against the lists' 12 px text";
}

TEST_F (BrowserPanelTest, PluginRowsDragTheirIdentifierAndNothingWithoutASelection)
{
    // This list belongs to the engine and not to the panel, so the two entries are taken out again
    // at the end.
    auto& known = getEngine().getPluginManager().knownPluginList;
    juce::PluginDescription synth, fx;
    synth.name = "Zeta Synth";
    synth.manufacturerName = "Acme";
    synth.isInstrument = true;
    synth.pluginFormatName = "VST3";
    synth.fileOrIdentifier = "/p/zeta.vst3";
    // The copy keeps the manufacturer, so that a search for it must find both. The names are
    // chosen so that sorting by name alone would put the effect first.
    fx = synth;
    fx.name = "Alpha Echo";
    fx.isInstrument = false;
    fx.fileOrIdentifier = "/p/alpha.vst3";
    known.addType (synth);
    known.addType (fx);

    auto p = makePanel();
    p->setTab (BrowserPanel::plugins);
    auto& list = p->getPluginList();
    ASSERT_GE (list.getRows().size(), 2);
    EXPECT_EQ (list.getRows()[0].name, "Zeta Synth") << "instruments first";
    // For a JUCE list box, a void description means that no drag starts.
    EXPECT_TRUE (list.getDragSourceDescription ({}).isVoid());
    juce::SparseSet<int> first;
    first.addRange ({ 0, 1 });
    EXPECT_EQ (list.getDragSourceDescription (first).toString(), "tolva-plugin:" + synth.createIdentifierString());
    list.selectRow (1);
    snapshot (*p, "browser-plugins");

    typeSearch (*p, "echo");
    ASSERT_EQ (list.getRows().size(), 1);
    EXPECT_EQ (list.getRows()[0].name, "Alpha Echo");
    typeSearch (*p, "acme");
    EXPECT_EQ (list.getRows().size(), 2) << "the manufacturer matches too";

    known.removeType (synth);
    known.removeType (fx);
}

TEST_F (BrowserPanelTest, TheHistoryListsTheStepsAndAClickGoesBackToOne)
{
    auto session = newSession();
    auto p = makePanel();
    // The panel asks for its session through this callback, so it has to be set before the history
    // tab is opened.
    p->getSession = [&] { return session.get(); };
    p->setTab (BrowserPanel::history);
    auto& history = p->getHistoryList();
    EXPECT_EQ (history.getRows().size(), 1) << "the starting state only";
    EXPECT_FALSE (p->getPreviewToggle().isVisible()) << "no preview on the history tab";
    snapshot (*p, "browser-history-empty");

    session->getMarkers().addMarker (1.0, "A");
    session->getMarkers().addMarker (2.0, "B");
    history.refresh();
    // The rows are the starting state and one for each of the two markers, which makes the newest
    // step number 2.
    ASSERT_EQ (history.getRows().size(), 3);
    EXPECT_EQ (history.getCurrentStep(), 2);
    EXPECT_EQ (session->getModel().markers.size(), 2u);

    // Row 0 is the state before the first step, so going there undoes both markers in one click.
    history.listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, {}, {}, {}, {}, {},
                                                     &history, &history, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_TRUE (session->getModel().markers.empty()) << "the first row undoes everything";
    EXPECT_EQ (history.getCurrentStep(), 0);
    EXPECT_EQ (history.getRows().size(), 3) << "the undone steps stay until something changes";
    p->setBounds (0, 0, 300, 400);
    snapshot (*p, "browser-history");
}

TEST_F (BrowserPanelTest, ANarrowPanelShortensTheFourthTab)
{
    auto p = makePanel (300);
    p->resized();
    // At 300 and 320 pixels the full name is used, at 200 the short one. Going back up shows that
    // the text follows the current width instead of staying short.
    EXPECT_EQ (p->getTabButton (3).getButtonText(), "Undo History");
    p->setSize (200, 640);
    EXPECT_EQ (p->getTabButton (3).getButtonText(), "History");
    p->setSize (320, 640);
    EXPECT_EQ (p->getTabButton (3).getButtonText(), "Undo History");
}

//==============================================================================
class BrowserPreviewTest : public BrowserPanelTest
{
protected:
    // Belongs to the device manager and is valid only while the device is open.
    engine::graph::NullAudioDevice* device = nullptr;

    void SetUp() override
    {
        BrowserPanelTest::SetUp();
        auto& devices = getEngine().getDeviceManager();
        // The default is shared by later devices, so it is on just while this one is opened and is
        // put back below. Stepped, the device plays blocks when listen() asks for them.
        engine::graph::NullAudioDevice::setDefaultStepped (true);
        // Asking for the types makes the manager build its list of them; before that, there would
        // be no type of this name to switch to.
        devices.deviceManager.getAvailableDeviceTypes();
        devices.deviceManager.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, false);
        // No inputs and two outputs. The call returns an error text, so an empty one means
        // success.
        ASSERT_TRUE (devices.initialise (0, 2).isEmpty());
        engine::graph::NullAudioDevice::setDefaultStepped (false);
        device = dynamic_cast<engine::graph::NullAudioDevice*> (devices.deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        // At a sound card's pace: the preview streams the file through a
        // read-ahead thread, which a device running blocks back to back
        // outruns on a busy machine (a gap of silence no player hears).
        device->setRealTime (true);
    }

    void TearDown() override
    {
        // The device is closed while the engine still exists; the pointer above must not be used
        // after this.
        getEngine().getDeviceManager().closeAudioDevice();
        BrowserPanelTest::TearDown();
    }

    /** The next `blocks` blocks the device plays. */
    juce::AudioBuffer<float> listen (int blocks)
    {
        const int n = device->getCurrentBufferSizeSamples() * blocks;
        // Capturing starts before the blocks run, otherwise the first of them would be lost. The
        // length is the block size times the number of blocks, so the capture completes with the
        // last one.
        device->captureOutput (n);
        EXPECT_TRUE (device->runBlocks (blocks));
        pumpUntil ([&] { return device->isCaptureComplete(); });
        return device->getCapturedOutput();
    }

    /** Starts the preview and runs the message loop until a loop's stretched sound plays. */
    void preview (BrowserPanel& p, const juce::File& file)
    {
        p.startPreview (file);
        pumpUntil ([&] { return ! p.isPreviewPreparing(); });
        // pumpUntil() gives up quietly at its limit, so the state is checked again here.
        EXPECT_FALSE (p.isPreviewPreparing());
    }
};

TEST_F (BrowserPreviewTest, AClickedFilePlaysBesideTheEngineAndStopsWhenAsked)
{
    // Written at the device's own rate, so the pitch can be measured without a conversion in
    // between.
    const auto file = writeTone (samples.getChildFile ("tone.wav"), 3.0, 440.0, 1, device->getCurrentSampleRate());
    auto p = makePanel();
    waitForScan (*p);
    EXPECT_LT (listen (4).getMagnitude (0, 0, device->getCurrentBufferSizeSamples() * 4), 1.0e-6f) << "silent before";

    p->startPreview (file);
    ASSERT_TRUE (p->isPreviewPlaying());
    EXPECT_EQ (p->getShownFile(), file);
    EXPECT_TRUE (p->getTempoText().isEmpty()) << "no project tempo: played as it is";
    auto heard = listen (32);
    const double rate = device->getCurrentSampleRate();
    EXPECT_NEAR (measure::peakFrequency (heard, rate, 0), 440.0, 3.0);
    // A sine with a peak of 0.5 has an RMS of about 0.354.
    EXPECT_NEAR (measure::rms (heard, 0), 0.5 / std::sqrt (2.0), 0.05);
    EXPECT_NEAR (measure::rms (heard, 1), 0.5 / std::sqrt (2.0), 0.05) << "a mono file on both outputs";

    // The volume knob: -6 dB halves the level, -60 dB silences it and says "off".
    p->getVolumeKnob().setValue (-6.0, juce::sendNotificationSync);
    // -6 dB is a factor of 10^(-6/20), about 0.501, which takes the level from 0.354 to 0.177.
    EXPECT_NEAR (measure::rms (listen (16), 0), 0.5 / std::sqrt (2.0) * 0.501, 0.03);
    EXPECT_DOUBLE_EQ (settings::getDouble ("browser.previewDb", 0.0), -6.0);
    p->getVolumeKnob().setValue (-60.0, juce::sendNotificationSync);
    // The bottom of the knob is a true zero. -60 dB taken literally would be 0.001 and leave a
    // faint signal, well above the limit checked below.
    EXPECT_EQ (p->getPreviewGain(), 0.0f);
    EXPECT_TRUE (p->getVolumeKnob().getTooltip().startsWith ("Preview volume: off"));
    listen (1);     // the transport ramps to a new gain over one block
    EXPECT_LT (listen (8).getMagnitude (0, 0, device->getCurrentBufferSizeSamples() * 8), 1.0e-6f);
    p->getVolumeKnob().setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (p->getVolumeKnob().getTooltip(), "Preview volume: 0.0 dB (double-click: 0 dB)");

    p->resized();
    snapshot (*p, "browser-preview-playing");

    // Dragging a folder out of the tree leaves it playing; dragging the sound stops it.
    auto drag = [&] (juce::Component* on)
    {
        p->getDragWatcher().mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, {}, {}, {}, {}, {},
                                                         on, on, juce::Time(), {}, juce::Time(), 1, true));
    };
    auto* tree = p->getTree();
    ASSERT_NE (tree, nullptr);
    samples.getChildFile ("Folder").createDirectory();
    // The folder was made after the tree had read its directory, so the listing has to be read
    // again before it can be selected.
    p->getDirectoryList()->refresh();
    waitForScan (*p);
    // What the drag carries is decided by the tree's selection; the two drags are otherwise the
    // same.
    tree->setSelectedFile (samples.getChildFile ("Folder"));
    drag (tree);
    EXPECT_TRUE (p->isPreviewPlaying());
    tree->setSelectedFile (file);
    drag (tree);
    EXPECT_FALSE (p->isPreviewPlaying());

    p->startPreview (file);
    ASSERT_TRUE (p->isPreviewPlaying());
    p->stopPreview();
    EXPECT_FALSE (p->isPreviewPlaying());
    const auto after = listen (8);
    EXPECT_LT (after.getMagnitude (0, 0, after.getNumSamples()), 1.0e-6f) << "silent once stopped";
}

TEST_F (BrowserPreviewTest, ALoopPlaysAtTheProjectTempoWithItsPitchKept)
{
    const double rate = device->getCurrentSampleRate();
    const auto atTempo = writeTone (loops.getChildFile ("loop_120bpm.wav"), 2.0, 440.0, 1, rate);
    const auto slower = writeTone (loops.getChildFile ("loop_100bpm.wav"), 2.0, 440.0, 2, rate);
    const auto oneShot = writeTone (loops.getChildFile ("hit_100bpm.wav"), 0.5, 440.0, 1, rate);
    auto p = makePanel();
    p->getTempo = [] { return 120.0; };

    p->startPreview (atTempo);
    EXPECT_EQ (p->getStretchedLength(), 0) << "a loop at the project's tempo plays as it is";
    EXPECT_TRUE (p->getTempoText().isEmpty());

    preview (*p, slower);
    // Same beats, faster tempo, shorter sound: at 48000 Hz, 2 s are 96000 frames, and 100 / 120 of
    // that is 80000.
    const auto expectedLength = (juce::int64) std::ceil (2.0 * rate * 100.0 / 120.0);
    EXPECT_EQ (p->getStretchedLength(), expectedLength);
    EXPECT_EQ (p->getTempoText(), juce::String (juce::CharPointer_UTF8 ("100 \xe2\x86\x92 120 bpm")));
    const auto heard = listen (48);
    EXPECT_NEAR (measure::peakFrequency (heard, rate, 0), 440.0, 4.0);
    // The second channel of the file carries twice the frequency, so this shows that the stretch
    // kept the channels apart.
    EXPECT_NEAR (measure::peakFrequency (heard, rate, 1), 880.0, 6.0);
    p->resized();
    snapshot (*p, "browser-preview-in-tempo");

    // Off: the same loop restarts as it is.
    p->getInTempoToggle().setToggleState (false, juce::sendNotificationSync);
    p->getInTempoToggle().onClick();
    EXPECT_TRUE (p->isPreviewPlaying());
    EXPECT_EQ (p->getStretchedLength(), 0);
    p->getInTempoToggle().setToggleState (true, juce::sendNotificationSync);

    p->startPreview (oneShot);
    // The name says 100 bpm, but half a second is too short to count as a loop, so the name is not
    // used.
    EXPECT_EQ (p->getStretchedLength(), 0) << "a one-shot plays as it is";

    // Without a tempo nothing is stretched; an unreadable file changes nothing.
    p->getTempo = nullptr;
    p->startPreview (slower);
    EXPECT_EQ (p->getStretchedLength(), 0);
    const auto junk = loops.getChildFile ("junk.wav");
    junk.replaceWithText ("no audio");
    p->startPreview (junk);
    EXPECT_FALSE (p->isPreviewPlaying());
    EXPECT_EQ (p->getShownFile(), slower);
}

// A long loop's stretch is done away from the message thread: the window goes
// on answering while the stretched sound is made, and a click on another file
// meanwhile is what plays, the stretch that was on its way dropped.
TEST_F (BrowserPreviewTest, ALoopsStretchLeavesTheWindowAnsweringAndALaterClickWins)
{
    const double rate = device->getCurrentSampleRate();
    // Long enough that the stretch is still under way when startPreview() returns, which the next
    // assertion depends on.
    const auto longLoop = writeTone (loops.getChildFile ("long_100bpm.wav"), 20.0, 440.0, 2, rate);
    const auto other = writeTone (loops.getChildFile ("other_90bpm.wav"), 2.0, 330.0, 1, rate);
    auto p = makePanel();
    p->getTempo = [] { return 120.0; };

    p->startPreview (longLoop);
    ASSERT_TRUE (p->isPreviewPreparing());
    EXPECT_EQ (p->getShownFile(), longLoop) << "the strip shows the clicked file at once";
    bool answeredWhilePreparing = false;
    // The posted call runs only when the message loop gets a turn. If the stretch were done on the
    // message thread, the loop would be ready by then and the flag would stay false.
    juce::MessageManager::callAsync ([&] { answeredWhilePreparing = p->isPreviewPreparing(); });
    pumpUntil ([&] { return ! p->isPreviewPreparing(); });
    ASSERT_FALSE (p->isPreviewPreparing());
    EXPECT_TRUE (answeredWhilePreparing) << "the message thread ran while the loop was stretched";
    EXPECT_TRUE (p->isPreviewPlaying());
    // 20 s at 100 / 120 come to about 16.7 s of sound.
    EXPECT_EQ (p->getStretchedLength(), (juce::int64) std::ceil (20.0 * rate * 100.0 / 120.0));

    // Clicked again, then at once another file: the long stretch never plays.
    p->startPreview (longLoop);
    preview (*p, other);
    // The second file lasts 1.5 s at the new tempo, so its length cannot be mistaken for that of
    // the long loop.
    EXPECT_EQ (p->getStretchedLength(), (juce::int64) std::ceil (2.0 * rate * 90.0 / 120.0));
    EXPECT_EQ (p->getTempoText(), juce::String (juce::CharPointer_UTF8 ("90 \xe2\x86\x92 120 bpm")));
    // Leaves the dropped stretch time to arrive after all. If it were still accepted, the length
    // would now be that of the long loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (p->getStretchedLength(), (juce::int64) std::ceil (2.0 * rate * 90.0 / 120.0)) << "the dropped stretch came in late";
    const auto heard = listen (48);
    // The files have different tones, 330 and 440 Hz, so the pitch tells which of them is playing.
    EXPECT_NEAR (measure::peakFrequency (heard, rate, 0), 330.0, 4.0);

    p->stopPreview();
    EXPECT_FALSE (p->isPreviewPreparing());
}

TEST_F (BrowserPanelTest, OpenFoldersAreRememberedAndOpenedAgain)
{
    const auto inner = samples.getChildFile ("Drums/Kicks");
    inner.createDirectory();
    writeTone (inner.getChildFile ("k.wav"), 0.2);
    {
        // The panel is destroyed at the end of this block, and that is when the open folders are
        // written to the settings.
        auto p = makePanel();
        waitForScan (*p);
        auto* root = p->getTree()->getRootItem();
        ASSERT_NE (root, nullptr);
        ASSERT_EQ (root->getNumSubItems(), 1);
        // Only Drums is opened. Kicks inside it stays closed, so the stored text is a single path.
        root->getSubItem (0)->setOpen (true);
    }
    EXPECT_EQ (settings::getString ("browser.openFolders", {}), samples.getChildFile ("Drums").getFullPathName())
        << "saved when the panel goes";

    // A folder of another root stays remembered while this one is shown.
    store->set ("browser.openFolders", samples.getChildFile ("Drums").getFullPathName() + "\n" + loops.getChildFile ("Gone").getFullPathName());
    auto p = makePanel();
    // Serves as the condition to wait for and as the check afterwards. The tree, its root and the
    // entry appear one after the other while the folder is read, so the earlier ones are tested
    // first.
    auto isOpen = [&]
    {
        auto* root = p->getTree() != nullptr ? p->getTree()->getRootItem() : nullptr;
        return root != nullptr && root->getNumSubItems() == 1 && root->getSubItem (0)->isOpen();
    };
    pumpUntil (isOpen);
    EXPECT_TRUE (isOpen()) << "opened again once the tree lists it";
    // Destroying the panel writes the setting again. Gone was not created on disk and belongs to
    // the root that is not shown, yet its path has to survive the rewrite.
    p.reset();
    EXPECT_TRUE (settings::getString ("browser.openFolders", {}).contains (loops.getChildFile ("Gone").getFullPathName()));
}

TEST_F (BrowserPanelTest, RevealingAFileShowsItsFolderAndSelectsIt)
{
    // Lies outside both roots, so the panel has to show a folder its list does not contain.
    const auto elsewhere = scratch.getFile().getChildFile ("Elsewhere");
    const auto file = writeTone (elsewhere.getChildFile ("take.wav"), 0.5);
    const auto inRoot = writeTone (loops.getChildFile ("loop.wav"), 0.5);
    auto p = makePanel();
    // Starts from another tab, so that revealing has to switch to the samples by itself.
    p->setTab (BrowserPanel::plugins);

    p->revealFile (file);
    EXPECT_EQ (p->getTab(), BrowserPanel::samples);
    EXPECT_EQ (p->getShownFolder(), elsewhere);
    EXPECT_EQ (p->getRootChooser().getText(), "Elsewhere");
    EXPECT_EQ (p->getRoots().size(), 2) << "not added to the roots";
    // The file can be selected only once its folder has been read, so the selection comes some
    // turns after revealFile() returns.
    pumpUntil ([&] { return p->getShownFile() == file; });
    EXPECT_EQ (p->getShownFile(), file);
    EXPECT_EQ (p->getTree()->getSelectedFile (0), file);
    EXPECT_FALSE (p->isPreviewPlaying());

    p->revealFile (inRoot);
    EXPECT_EQ (p->getShownFolder(), loops);
    // For a file below a known root, the chooser goes to that root's own entry, the second one,
    // instead of showing a bare folder name.
    EXPECT_EQ (p->getRootChooser().getSelectedId(), 2);
    pumpUntil ([&] { return p->getShownFile() == inRoot; });
    EXPECT_EQ (p->getTree()->getSelectedFile (0), inRoot);

    // With "Preview" off a click only shows the file.
    p->getPreviewToggle().setToggleState (false, juce::dontSendNotification);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    p->fileClicked (file, juce::MouseEvent (source, {}, {}, {}, {}, {}, {}, {}, p.get(), p.get(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (p->getShownFile(), file);
    EXPECT_FALSE (p->isPreviewPlaying());
    p->getPreviewToggle().setToggleState (true, juce::dontSendNotification);
    // The same click with the toggle on does play, which shows that the silence above came from
    // the toggle and not from the file.
    p->fileClicked (file, juce::MouseEvent (source, {}, {}, {}, {}, {}, {}, {}, p.get(), p.get(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_TRUE (p->isPreviewPlaying());
    p->stopPreview();
}
