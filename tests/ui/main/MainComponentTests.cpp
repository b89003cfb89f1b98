/*
 * Exercises the main window over a Session: building and taking down its views, floating and
 * docking panels, resizing, and bringing a saved layout back. Each test makes a MainComponent on
 * the fixture's session, acts on it through its own methods or simulated input, and reads back
 * bounds, windows and settings. Layout travels by two routes, the settings store and the UI tree
 * held in the Session's window layout. Some work is posted to the message loop and shows only
 * after runPending.
 */
#include "tests/ui/main/MainTesting.h"

#include "settings/Settings.h"
#include "ui/kit/ParamSlider.h"
#include "ui/timeline/TracksPanel.h"

namespace
{
using juce::StringArray;

// The whole list is compared, so a step added to buildUI, or moved within it, has to be entered
// here at the same place.
const StringArray buildSteps { "views made", "splitters set up", "float buttons set", "refloats posted",
                               "listening to the session", "session bound", "hooks installed", "laid out" };
// The first entry must stay first: the test of deletion removes it by its index.
const StringArray teardownSteps { "windows remembered", "hooks cleared", "session released", "float windows dropped",
                                  "project windows deleted", "views deleted" };

// Takes its first list by value, so the constants above are not changed by the appending.
StringArray concat (StringArray a, const StringArray& b)
{
    a.addArray (b);
    return a;
}

TEST_F (MainComponentTest, BuildingAndTearingDownRunTheirStepsInOrder)
{
    StringArray steps;
    // A static hook that writes into a local array, so it must not be called once that array is
    // gone.
    MainComponent::stepRecorder = [&] (const juce::String& s) { steps.add (s); };

    auto main = makeMain (*session);
    EXPECT_EQ (steps, buildSteps);
    EXPECT_NE (ParamSlider::valueHook, nullptr);
    EXPECT_NE (ParameterMenu::createAutomationHook, nullptr);
    EXPECT_EQ (main->getSession(), session.get());
    ASSERT_NE (main->getTracksPanel(), nullptr);

    // A change of project: the old views go before the Session, new ones come.
    steps.clear();
    std::vector<Session*> bound;
    // Set after the first build, so that binding isn't recorded. The list then holds the nullptr
    // of the teardown and the next session.
    main->onSessionBound = [&] (Session* s) { bound.push_back (s); };
    main->teardownUI();
    EXPECT_EQ (steps, teardownSteps);
    EXPECT_EQ (main->getSession(), nullptr);
    EXPECT_EQ (main->getTracksPanel(), nullptr);
    EXPECT_EQ (main->getTopBar(), nullptr);
    EXPECT_EQ (ParamSlider::valueHook, nullptr);
    EXPECT_EQ (ParameterMenu::createAutomationHook, nullptr);
    main->resized(); // lays out nothing without views
    ASSERT_NE (main->getBrowser(), nullptr) << "the Browser survives a change of project";

    auto next = newSession();
    // The old session may go only now, after teardownUI has released it. No view is left that
    // refers to it.
    session.reset();
    steps.clear();
    main->buildUI (*next);
    EXPECT_EQ (steps, buildSteps);
    EXPECT_EQ (main->getSession(), next.get());
    EXPECT_EQ (bound, (std::vector<Session*> { nullptr, next.get() }));

    // Deleting the component saves the layout first, then takes the views down
    // without saving it a second time.
    steps.clear();
    main.reset();
    // A copy of the teardown steps without the first, since deletion remembers the windows before
    // the Browser goes and must not do so again.
    StringArray withoutRemembering (teardownSteps);
    withoutRemembering.remove (0);
    EXPECT_EQ (steps, concat ({ "windows remembered", "browser deleted" }, withoutRemembering));
    // Gives the fixture a live session again in place of the one reset above. By now main is gone
    // and no longer refers to either.
    session = std::move (next);
}

TEST_F (MainComponentTest, BuildingAgainTakesTheOldViewsDownFirst)
{
    auto main = makeMain (*session);
    // Becomes null when the panel is deleted, so the deletion can be checked without touching
    // freed memory.
    juce::Component::SafePointer<juce::Component> oldTracks (main->getTracksPanel());
    auto next = newSession();
    StringArray steps;
    MainComponent::stepRecorder = [&] (const juce::String& s) { steps.add (s); };
    main->buildUI (*next);
    EXPECT_EQ (steps, concat (teardownSteps, buildSteps));
    EXPECT_EQ (oldTracks.getComponent(), nullptr);
    EXPECT_EQ (main->getSession(), next.get());
    // The array is declared after main and so is destroyed before it. Without this, main's
    // destructor would record its steps into a dead array.
    MainComponent::stepRecorder = nullptr;
    // The local session is also destroyed before main, so main is moved back to the fixture's
    // session first.
    main->teardownUI();
    main->buildUI (*session);
}

TEST_F (MainComponentTest, HooksReadTheCurrentSessionAndNothingOnceItIsGone)
{
    auto main = makeMain (*session);
    ASSERT_NE (ParamSlider::valueHook, nullptr);
    // No controller link or automation drives this target.
    EXPECT_FALSE (ParamSlider::valueHook ("mix:1:volume").has_value());

    // Teardown clears the static hook but can't reach this copy, which still calls into the main
    // window's code. It has to notice that no session is bound.
    auto hook = ParamSlider::valueHook;
    main->teardownUI();
    EXPECT_FALSE (hook ("mix:1:volume").has_value()) << "a hook kept past its Session answers nothing";
    main->buildUI (*session);
}

TEST_F (MainComponentTest, APanelFloatsIntoItsOwnWindowAndDocksBack)
{
    auto main = makeMain (*session);
    main->setSize (1440, 900);
    auto* tracks = main->getTracksPanel();
    ASSERT_NE (tracks, nullptr);

    // The float button floats it.
    tracks->getFloatButton().triggerClick();
    // A triggered click is posted as a message, so nothing floats until the queue has run.
    runPending();
    ASSERT_TRUE (main->isFloated (tracks));
    auto* window = main->getFloatWindow (tracks);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Tracks");
    EXPECT_EQ (window->getContentComponent(), tracks);
    EXPECT_TRUE (window->isVisible());
    // The Sequencer takes the whole working area, without its splitter.
    EXPECT_EQ (main->getSequencerPanel()->getBounds(), juce::Rectangle<int> (256, 56, 1440 - 256, 900 - 56));
    EXPECT_FALSE (main->getSequencerSplitter().isVisible());

    // Its close button docks it on the next turn and stores where it was.
    window->closeButtonPressed();
    // The window outlives the call of its own close handler. Only the next turn docks the panel,
    // and the window pointer isn't used after that.
    EXPECT_TRUE (main->isFloated (tracks));
    runPending();
    EXPECT_FALSE (main->isFloated (tracks));
    EXPECT_EQ (tracks->getParentComponent(), main.get());
    EXPECT_TRUE (tracks->isVisible());
    EXPECT_TRUE (settings::appSettings->containsKey ("window.float.Tracks"));
    // Docked again, the panel is back at its default height with the splitter above it.
    EXPECT_EQ (main->getSequencerPanel()->getHeight(), 324);
    EXPECT_TRUE (main->getSequencerSplitter().isVisible());
}

TEST_F (MainComponentTest, DockingAHiddenFloatedSequencerShowsItAgain)
{
    auto main = makeMain (*session);
    auto* sequencer = main->getSequencerPanel();
    main->toggleFloat (*sequencer);
    // For a floated panel this hides the window but doesn't dock it, so being open and being
    // floated are separate states.
    main->toggleSequencer();
    EXPECT_FALSE (main->isSequencerOpen());
    EXPECT_FALSE (main->getFloatWindow (sequencer)->isVisible());
    EXPECT_TRUE (main->isFloated (sequencer)) << "hiding a floated panel hides its window";

    main->toggleFloat (*sequencer);
    EXPECT_FALSE (main->isFloated (sequencer));
    // Docking opens the panel again. Otherwise it would leave its hidden window and still not be
    // seen.
    EXPECT_TRUE (main->isSequencerOpen());
}

TEST_F (MainComponentTest, FloatedPanelsComeBackFloatedAfterAChangeOfProject)
{
    auto main = makeMain (*session);
    main->toggleFloat (*main->getBrowser());
    main->toggleFloat (*main->getTracksPanel());
    // Kept to compare the address later: the Browser isn't rebuilt with the project, and so its
    // window must be the same object.
    auto* browserWindow = main->getFloatWindow (main->getBrowser());
    // Set before the teardown, whose first step remembers the windows. The rebuilt Tracks panel
    // gets this place back.
    main->getFloatWindow (main->getTracksPanel())->setBounds (300, 200, 700, 500);

    main->teardownUI();
    auto next = newSession();
    session.reset();
    main->buildUI (*next);
    EXPECT_FALSE (main->isFloated (main->getTracksPanel())) << "the new Tracks floats one turn later";
    runPending();

    EXPECT_TRUE (main->isFloated (main->getTracksPanel()));
    EXPECT_FALSE (main->isFloated (main->getSequencerPanel()));
    EXPECT_EQ (main->getFloatWindow (main->getBrowser()), browserWindow) << "the Browser keeps its window";
    EXPECT_EQ (main->getFloatWindow (main->getTracksPanel())->getBounds().getPosition(), juce::Point<int> (300, 200));
    // The fixture's member outlives main, while the local variable would be destroyed before it.
    session = std::move (next);
}

TEST_F (MainComponentTest, TheLayoutSurvivesARestart)
{
    {
        // The inner scope stands for one run of the program: main's destructor stores the layout,
        // and the checks come after it.
        auto main = makeMain (*session);
        main->setSize (1440, 900);
        main->toggleFloat (*main->getTracksPanel());
        main->getFloatWindow (main->getTracksPanel())->setBounds (120, 90, 800, 520);
        main->toggleSequencer();
        // From 3 to 63 is 60 to the right, so the default width of 256 becomes 316.
        kittest::drag (main->getBrowserSplitter(), { 3.0f, 100.0f }, { 63.0f, 100.0f });
        EXPECT_EQ (main->getBrowserWidth(), 316);
        main->toggleMixer();
        main->openPianoRoll (0);
    }
    EXPECT_EQ (settings::getInt ("layout.browserWidth", 0), 316);

    // What the next start reads is the file.
    ASSERT_TRUE (store->store->reload());
    EXPECT_EQ (settings::getInt ("layout.browserWidth", 0), 316);
    // Gives the stored piano roll channel 0 something to refer to in the second run.
    session->editModel().channels.resize (1);
    auto main = makeMain (*session);
    main->setSize (1440, 900);
    EXPECT_EQ (main->getBrowserWidth(), 316);
    EXPECT_EQ (main->getBrowser()->getWidth(), 316);
    ASSERT_TRUE (main->isFloated (main->getTracksPanel()));
    EXPECT_EQ (main->getFloatWindow (main->getTracksPanel())->getBounds(), juce::Rectangle<int> (120, 90, 800, 520));
    EXPECT_FALSE (main->isSequencerOpen());
    ASSERT_NE (main->getMixerWindow(), nullptr);
    EXPECT_TRUE (main->getMixerWindow()->isVisible());
    ASSERT_NE (main->getPianoRollWindow(), nullptr);
    EXPECT_EQ (main->getPianoRollWindow()->channel, 0);
    EXPECT_FALSE (main->isFloated (main->getBrowser()));
}

TEST_F (MainComponentTest, AProjectsInterfaceStateOpensAndClosesWindows)
{
    // Three channels have the indices 0 to 2, so the 7 asked for below ends at 2.
    session->editModel().channels.resize (3);
    auto main = makeMain (*session);
    // Opened first, so that the state's false has a window to close.
    main->toggleMixer();
    ASSERT_TRUE (main->getMixerWindow()->isVisible());

    juce::ValueTree ui ("UI");
    ui.setProperty ("browser", false, nullptr);
    ui.setProperty ("mixer", false, nullptr);
    ui.setProperty ("pianoroll", true, nullptr);
    ui.setProperty ("pianorollChannel", 7, nullptr);
    ui.setProperty ("float_Sequencer", true, nullptr);
    main->applyUiState (ui);

    EXPECT_FALSE (main->getMixerWindow()->isVisible()) << "a project's state closes windows too";
    EXPECT_FALSE (main->isBrowserOpen());
    EXPECT_TRUE (main->isFloated (main->getSequencerPanel()));
    ASSERT_NE (main->getPianoRollWindow(), nullptr);
    EXPECT_EQ (main->getPianoRollWindow()->channel, 2) << "clamped to the last channel";

    // What is captured applies back to the same state on another component.
    const auto captured = main->captureUiState();
    EXPECT_FALSE ((bool) captured["browser"]);
    EXPECT_TRUE ((bool) captured["float_Sequencer"]);
    EXPECT_FALSE ((bool) captured["float_Tracks"]);
    EXPECT_EQ ((int) captured["pianorollChannel"], 2);
    main.reset();

    // Deleting main has just stored the same layout in the settings. They are emptied so that the
    // second component can have it only from the session's tree.
    store->store->clear();
    auto other = makeMain (*session);
    session->getWindowLayout().panels = captured;
    // The restore is only posted here. The windows and panels follow when the messages run.
    other->restoreInterfaceLater();
    runPending();
    EXPECT_FALSE (other->isBrowserOpen());
    EXPECT_TRUE (other->isFloated (other->getSequencerPanel()));
    EXPECT_TRUE (other->getPianoRollWindow() != nullptr && other->getPianoRollWindow()->isVisible());
}

TEST_F (MainComponentTest, CapturingKeepsWhatTheProjectBroughtThatNoViewShows)
{
    juce::ValueTree brought ("UI");
    brought.setProperty ("tracksTool", 4, nullptr);
    brought.setProperty ("tracksZoom", "2.5", nullptr);
    // Contradicts what will be on screen, since this test never asks for the project's windows to
    // be restored.
    brought.setProperty ("mixer", true, nullptr);
    session->getWindowLayout().panels = brought;

    auto main = makeMain (*session);
    // Properties without a view are carried over as they came, while those the interface knows are
    // replaced by what it shows now.
    const auto captured = main->captureUiState();
    EXPECT_EQ ((int) captured["tracksTool"], 4);
    EXPECT_EQ (captured["tracksZoom"].toString(), "2.5");
    EXPECT_FALSE ((bool) captured["mixer"]) << "what the interface shows is taken from it";
    EXPECT_TRUE ((bool) captured["browser"]);
    // A ValueTree is a shared handle, so the capture has to write into a deep copy. Setting the
    // mixer property on this tree would change the project's own.
    EXPECT_EQ ((int) brought["tracksTool"], 4) << "the project's own tree is left alone";
    EXPECT_TRUE ((bool) brought["mixer"]);
}

TEST_F (MainComponentTest, AProjectSavedBeforeItsWindowsAreBackKeepsThem)
{
    // A project from a template that is saved at once (the welcome screen's
    // "Name and save it now"): the save comes before the next message-loop
    // turn brings the project's windows back, and must not save them closed.
    juce::ValueTree brought ("UI");
    brought.setProperty ("mixer", true, nullptr);
    brought.setProperty ("video", false, nullptr);
    session->getWindowLayout().panels = brought;

    auto main = makeMain (*session);
    main->restoreInterfaceLater();
    // While the restore is still waiting, a capture gives the project's tree and not the closed
    // windows on screen.
    const auto early = main->captureUiState();
    EXPECT_TRUE ((bool) early["mixer"]) << "the project's own state, not the windows of the moment";
    EXPECT_FALSE ((bool) early["video"]);

    runPending();
    ASSERT_NE (main->getMixerWindow(), nullptr);
    EXPECT_TRUE (main->getMixerWindow()->isVisible());
    // Closes the mixer the restore has just opened. A capture that still gave the project's tree
    // would say true.
    main->toggleMixer();
    EXPECT_FALSE ((bool) main->captureUiState()["mixer"]) << "once back, what shows is captured";
}

TEST_F (MainComponentTest, DamagedSavedStateGivesTheDefaultLayout)
{
    // Each value is of the wrong kind for its key, and all are set before main is made, since it
    // reads them while it is built.
    store->set ("layout.browserWidth", "wide");
    store->set ("layout.sequencerHeight", "");
    store->set ("open.browser", "maybe");
    store->set ("float.Tracks", "2");
    store->set ("open.pianorollChannel", "x");
    store->set ("open.pianoroll", true);
    // The place can't be read but the wish to float can, and the two are handled apart: the window
    // comes up with bounds of its own.
    store->set ("window.float.Sequencer", "garbage|no numbers here");
    store->set ("float.Sequencer", true);
    session->editModel().channels.resize (2);

    auto main = makeMain (*session);
    main->setSize (1440, 900);
    // The damaged width and height fall back to the defaults of 256 and 324 and not to zero.
    EXPECT_EQ (main->getBrowserWidth(), 256);
    EXPECT_EQ (main->getSequencerHeight(), 324);
    EXPECT_EQ (main->getBrowser()->getWidth(), 256);
    EXPECT_TRUE (main->isBrowserOpen());
    EXPECT_FALSE (main->isFloated (main->getTracksPanel()));
    ASSERT_NE (main->getPianoRollWindow(), nullptr);
    EXPECT_EQ (main->getPianoRollWindow()->channel, 0);
    // The Sequencer floats as asked, at a place of its own.
    ASSERT_TRUE (main->isFloated (main->getSequencerPanel()));
    EXPECT_GT (main->getFloatWindow (main->getSequencerPanel())->getWidth(), 200);

    // Nothing stored was overwritten by reading it.
    EXPECT_EQ (store->store->getValue ("layout.browserWidth"), "wide");
}

TEST_F (MainComponentTest, ADamagedSettingsFileGivesTheDefaultLayoutAndIsKept)
{
    const auto file = store->store->getFile();
    // The text breaks off inside the second entry. The first one is complete, but its 300 must not
    // be used either, as the file can't be read as a whole.
    const juce::String damaged = "<PROPERTIES><VALUE name=\"layout.browserWidth\" val=\"300\"/><VALUE name=\"recent";
    ASSERT_TRUE (file.replaceWithText (damaged));
    ASSERT_FALSE (store->store->reload());

    {
        auto main = makeMain (*session);
        main->setSize (1440, 900);
        EXPECT_EQ (main->getBrowserWidth(), 256);
        EXPECT_TRUE (main->isBrowserOpen());
        // Changes the layout, so the new file can be told from one that holds just the defaults.
        main->toggleSequencer();
    }

    // The layout was written anew, and the file it could not read is kept.
    ASSERT_TRUE (store->store->reload());
    EXPECT_FALSE (settings::getBool ("open.sequencer", true));
    EXPECT_EQ (file.getSiblingFile ("Settings.xml.damaged").loadFileAsString(), damaged);
}

TEST_F (MainComponentTest, AWindowSavedOnADisplayThatIsGoneStaysInReach)
{
    auto main = makeMain (*session);
    auto* tracks = main->getTracksPanel();
    main->toggleFloat (*tracks);
    auto* window = main->getFloatWindow (tracks);
    window->setBounds (100, 100, 700, 500);
    // The part of the display left to windows, without task bars and the like.
    const auto inReach = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Docking stores the window's present bounds, so it has to come before the store is given the
    // far ones.
    main->toggleFloat (*tracks);

    // What a second monitor far to the right left behind.
    window = nullptr;
    juce::DocumentWindow probe ("probe", juce::Colours::black, 0, true);
    // With a right edge at 1920, for example, the window would begin at 4920, which the primary
    // display doesn't reach.
    probe.setBounds (inReach.getRight() + 3000, 100, 700, 500);
    probe.setVisible (true); // a window keeps its state text only while it shows
    // Makes sure the text really holds the far position. If the probe had been moved back, the
    // rest would prove nothing.
    ASSERT_TRUE (MainComponent::windowBoundsText (probe).startsWith (juce::String (inReach.getRight() + 3000)));
    store->set ("window.float.Tracks", MainComponent::windowBoundsText (probe));

    main->toggleFloat (*tracks);
    window = main->getFloatWindow (tracks);
    ASSERT_NE (window, nullptr);
    // An overlap is enough: the window may be partly off the screen, as long as some of it can be
    // reached.
    EXPECT_TRUE (inReach.intersects (window->getBounds())) << window->getBounds().toString();
}

TEST_F (MainComponentTest, SplittersResizeWithinLimitsAndSaveOnReleaseAndDoubleClick)
{
    auto main = makeMain (*session);
    main->setSize (1440, 900);
    auto& bar = main->getSequencerSplitter();
    ASSERT_TRUE (bar.isVisible());

    // Distances are from the drag start: the last event decides.
    kittest::drag (bar, { 100.0f, 3.0f }, { 100.0f, -2000.0f });
    EXPECT_EQ (main->getSequencerHeight(), 900 - 196);
    EXPECT_EQ (main->getSequencerPanel()->getHeight(), 900 - 196);
    EXPECT_EQ (settings::getInt ("layout.sequencerHeight", 0), 900 - 196);

    // Asks for 256 + 2997 = 3253, but 420 of the width must stay beside the Browser, which gives
    // 1020.
    kittest::drag (main->getBrowserSplitter(), { 3.0f, 100.0f }, { 3000.0f, 100.0f });
    EXPECT_EQ (main->getBrowserWidth(), 1440 - 420);

    // A double click goes back to the default size and stores it at once, without a drag.
    kittest::doubleClick (main->getBrowserSplitter(), { 3.0f, 100.0f });
    kittest::doubleClick (main->getSequencerSplitter(), { 100.0f, 3.0f });
    EXPECT_EQ (main->getBrowserWidth(), 256);
    EXPECT_EQ (main->getSequencerHeight(), 324);
    EXPECT_EQ (settings::getInt ("layout.browserWidth", 0), 256);
    EXPECT_EQ (settings::getInt ("layout.sequencerHeight", 0), 324);
}

TEST_F (MainComponentTest, HidingTheBrowserSlidesItOutUnlessMotionIsReduced)
{
    // Time in the animation passes only when the test ticks, so the slide can be stopped halfway
    // and looked at.
    kittest::HandDrivenClock clock;
    auto main = makeMain (*session);
    putOnDesktop (*main);

    main->toggleBrowser();
    clock.tick();
    EXPECT_FALSE (main->getBrowserSplitter().isVisible()) << "the splitter goes as the slide starts";
    // Six ticks in, the Browser is partly out: its left edge is past the window's and its right
    // edge still inside.
    clock.ticks (5);
    EXPECT_TRUE (main->getBrowser()->isVisible());
    EXPECT_LT (main->getBrowser()->getX(), 0);
    EXPECT_GT (main->getBrowser()->getRight(), 0);
    // Enough ticks to finish the slide. Only then is the Browser hidden and its room given to
    // Tracks.
    clock.ticks (120);
    EXPECT_FALSE (main->getBrowser()->isVisible());
    EXPECT_EQ (main->getTracksPanel()->getX(), 0);

    store->set ("ui.reduceMotion", true);
    main->toggleBrowser();
    // No tick has run since the toggle, so the Browser must be in place at once.
    EXPECT_TRUE (main->getBrowser()->isVisible());
    EXPECT_EQ (main->getBrowser()->getX(), 0);
    EXPECT_TRUE (main->getBrowserSplitter().isVisible());
}

TEST_F (MainComponentTest, TheNoticeShowsWhenNothingIsDockedBesideAFloatedTracks)
{
    auto main = makeMain (*session);
    main->setSize (1000, 700);
    // Counts the brighter pixels in a strip in the middle of the working area, which finds text
    // without knowing its words. At 1000 by 700 the strip is x 300 to 700 and y 358 to 398.
    auto textPixels = [&]
    {
        const auto image = main->createComponentSnapshot (main->getLocalBounds().withTrimmedTop (56).withSizeKeepingCentre (400, 40));
        int lit = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                lit += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return lit;
    };
    main->toggleFloat (*main->getTracksPanel());
    main->toggleFloat (*main->getSequencerPanel());
    // With both panels floated, the Browser was the last thing docked. Hiding it leaves the
    // working area empty.
    main->toggleBrowser();
    EXPECT_GT (textPixels(), 50);

    main->toggleFloat (*main->getSequencerPanel());
    EXPECT_TRUE (main->getSequencerPanel()->isVisible());
    // The only docked panel takes everything below the top bar, 700 - 56 = 644 high, and begins at
    // x 0 as the Browser is hidden.
    EXPECT_EQ (main->getSequencerPanel()->getBounds(), juce::Rectangle<int> (0, 56, 1000, 644));
}

TEST_F (MainComponentTest, KeysTypedInOtherWindowsRunTheMainWindowsActions)
{
    auto main = makeMain (*session);
    int played = 0;
    // The action is bound on main alone, so a count from another window shows that the key was
    // passed on.
    main->getKeyBindings().add ("play", "Play", "Transport", { juce::KeyPress (juce::KeyPress::spaceKey) }, [&] { ++played; });

    const juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_TRUE (main->keyPressed (space));
    EXPECT_TRUE (main->getKeyForwarder().keyPressed (space, nullptr));
    main->toggleFloat (*main->getTracksPanel());
    EXPECT_TRUE (main->getFloatWindow (main->getTracksPanel())->keyPressed (space));
    // A key with no action gives false, which tells the caller that it wasn't used.
    EXPECT_FALSE (main->keyPressed (juce::KeyPress ('q')));
    // One each from the main window, the forwarder and the floated window.
    EXPECT_EQ (played, 3);
}

} // namespace

TEST_F (MainComponentTest, TheTracksPanelIsTheSessionsAndTicksWithTheMainTimer)
{
    auto main = makeMain (*session);
    // The cast shows that the panel in this place is the real TracksPanel, whose session and
    // repaint count can then be read.
    auto* tracks = dynamic_cast<TracksPanel*> (main->getTracksPanel());
    ASSERT_NE (tracks, nullptr);
    EXPECT_EQ (&tracks->getSession(), session.get());
    EXPECT_EQ (tracks->getFullRepaintCount(), 0);
    // Called by hand, so the count doesn't depend on when a timer fires.
    main->tickTracks();
    EXPECT_EQ (tracks->getFullRepaintCount(), 1) << "the first tick sees the content as new";
    main->teardownUI();
    main->tickTracks();     // nothing to tick without views
}
