// The plug-in windows the engine asks the program for: a built-in editor and
// outside plug-ins' editors (the gain fixture, Tonvar) opened, moved, closed
// and reopened where they were, also after the project was saved and opened
// again; the scale of built-in editors; nothing for a plug-in with nothing to
// show; and the header's bypass, presets and parameter menus reaching the
// plug-in.
// The same windows under openbox are in PluginWindowOpenboxTests.cpp.

#include "PluginWindowTesting.h"

TEST_F (PluginWindowTest, OutsideEditorsOpenMoveCloseAndReopenWhereTheyWere)
{
    for (const auto& description : { gainFixture(), tonvar() })
    {
        SCOPED_TRACE (description.name.toStdString());
        auto* p = addEffect (description);
        ASSERT_NE (p, nullptr);

        ASSERT_TRUE (PluginWindows::open (*p));
        auto* w = windowOf (*p);
        ASSERT_NE (w, nullptr);
        EXPECT_TRUE (w->isVisible());
        EXPECT_EQ (w->getName(), p->getName());
        ASSERT_NE (w->getEditor(), nullptr);
        EXPECT_EQ (w->getEditorScale(), 1.0f);             // an outside editor is never scaled
        EXPECT_TRUE (w->getHeader().isVisible());
        EXPECT_EQ (w->getEditor()->getY(), PluginHeader::height);
        EXPECT_GE (w->getContentComponent()->getWidth(), PluginWindow::minWidthWithHeader);
        snapshot (*w->getContentComponent(), "plugin-window-" + description.name.removeCharacters (" "));

        w->setTopLeftPosition (210, 160);
        const auto moved = w->getPosition();
        w->closeButtonPressed();
        pump();
        EXPECT_EQ (windowOf (*p), nullptr);

        ASSERT_TRUE (PluginWindows::open (*p));
        ASSERT_NE (windowOf (*p), nullptr);
        EXPECT_EQ (windowOf (*p)->getPosition(), moved);
        PluginWindows::close (*p);
        EXPECT_EQ (windowOf (*p), nullptr);
    }
}

TEST_F (PluginWindowTest, AWindowsPlaceSurvivesSavingAndOpeningTheProject)
{
    auto* p = addEffect (gainFixture());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    windowOf (*p)->setTopLeftPosition (260, 190);
    const auto moved = windowOf (*p)->getPosition();
    PluginWindows::close (*p);

    const auto file = scratch.getFile().getChildFile ("windows.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (file), "");

    PluginAutomation::attachSession (nullptr);
    s = std::make_unique<Session> (pluginWindowEngine(), file);
    PluginAutomation::attachSession (s.get());
    ASSERT_TRUE (s->getLoadError().isEmpty()) << s->getLoadError();
    auto effects = s->getMixer().getEffects (1);
    ASSERT_EQ (effects.size(), 1u);

    ASSERT_TRUE (PluginWindows::open (*effects[0]));
    ASSERT_NE (windowOf (*effects[0]), nullptr);
    EXPECT_EQ (windowOf (*effects[0])->getPosition(), moved);
    PluginWindows::close (*effects[0]);
}

TEST_F (PluginWindowTest, BuiltInEditorsFitTheDisplayNeverBelowHalfSize)
{
    struct Case { int w, h; float scale; };
    const juce::Rectangle<int> area (0, 0, 1000, 800);
    const Case cases[] = {
        { 400, 300, 1.0f },                 // fits: full size, never above
        { 1968, 300, 0.5f },                // (1000 - 16) / 1968
        { 1476, 300, 984.0f / 1476.0f },
        { 400, 2000, 0.5f },                // would be below a half
        { 400, 1452, (800.0f - 30.0f - 44.0f) / 1452.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (PluginWindow::scaleToFit (area, c.w, c.h, 30), c.scale) << c.w << " x " << c.h;

    // A built-in editor far larger than any display is shown at half size; a small
    // one at full size in a window at least the header's minimum wide.
    auto big = builtIn (*s, 9000, 7000);
    ASSERT_NE (big, nullptr);
    ASSERT_TRUE (PluginWindows::open (*big));
    EXPECT_FLOAT_EQ (windowOf (*big)->getEditorScale(), 0.5f);
    // ... and a window larger than the display is shrunk to its user area.
    const auto user = juce::Desktop::getInstance().getDisplays().getDisplayForRect (windowOf (*big)->getBounds())->userArea;
    EXPECT_TRUE (user.contains (windowOf (*big)->getBounds())) << windowOf (*big)->getBounds().toString() << " in " << user.toString();

    auto narrow = builtIn (*s, 120, 90);
    ASSERT_TRUE (PluginWindows::open (*narrow));
    auto* w = windowOf (*narrow);
    EXPECT_FLOAT_EQ (w->getEditorScale(), 1.0f);
    EXPECT_EQ (w->getContentComponent()->getWidth(), PluginWindow::minWidthWithHeader);
    EXPECT_EQ (w->getContentComponent()->getHeight(), 90 + PluginHeader::height);

    // An editor that resizes itself resizes the window.
    w->getEditor()->setSize (700, 250);
    EXPECT_EQ (w->getContentComponent()->getWidth(), 700);
    EXPECT_EQ (w->getContentComponent()->getHeight(), 250 + PluginHeader::height);
    snapshot (*w->getContentComponent(), "plugin-window-builtin");
    PluginWindows::close (*big);
    PluginWindows::close (*narrow);
}

TEST_F (PluginWindowTest, APluginWithNothingToShowGetsNoWindow)
{
    // A built-in plug-in without an editor, and an outside one that failed to load.
    auto plain = builtIn (*s, 100, 100, 1, false);
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (PluginWindows::createWindow (*plain->windowState), nullptr);

    auto missing = gainFixture();
    missing.fileOrIdentifier = scratch.getFile().getChildFile ("gone.vst3").getFullPathName();
    missing.name = "Gone";
    auto ghost = s->getEdit().getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, missing);
    ASSERT_NE (ghost, nullptr);
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (ghost.get());
    ASSERT_NE (outside, nullptr);
    EXPECT_EQ (outside->getAudioPluginInstance(), nullptr);
    EXPECT_EQ (PluginWindows::createWindow (*ghost->windowState), nullptr);
    EXPECT_FALSE (PluginWindows::recreateContent (*ghost));   // no window: the caller's fallback
}

TEST_F (PluginWindowTest, AnEditorThatFailsToOpenLeavesTheWorkstationRunningAndSaysSo)
{
    auto p = builtIn (*s, 300, 200);
    p->state.setProperty ("editorThrows", true, nullptr);
    EXPECT_EQ (PluginWindow::makeEditorFor (*p), nullptr);
    EXPECT_FALSE (PluginWindows::open (*p));
    EXPECT_EQ (windowOf (*p), nullptr);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("could not be opened")) << messages[0];
}

TEST_F (PluginWindowTest, RebuildingAnEditorTakesItAwayAndBringsANewOne)
{
    auto p = builtIn (*s, 300, 200);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    // Watched rather than compared by address: the new editor may well be
    // made where the old one was freed.
    juce::Component::SafePointer<juce::Component> first (w->getEditor());
    ASSERT_NE (first.getComponent(), nullptr);
    ASSERT_TRUE (PluginWindows::recreateContent (*p));
    EXPECT_EQ (w->getEditor(), nullptr);
    EXPECT_EQ (first.getComponent(), nullptr); // the old one is gone
    pump (200);
    ASSERT_NE (w->getEditor(), nullptr);
    PluginWindows::close (*p);
}

TEST_F (PluginWindowTest, TheHeadersBypassSwitchesTheEffectAsOneUndoStep)
{
    auto* p = addEffect (gainFixture());
    ASSERT_TRUE (PluginWindows::open (*p));
    auto& header = windowOf (*p)->getHeader();
    s->clearUndoHistory();

    header.toggleBypass();
    EXPECT_FALSE (p->isEnabled());
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), 1u);
    snapshot (header, "plugin-header-bypassed");

    // The same click from the mouse, on the button's place.
    const auto at = header.bypassButton().getCentre().toFloat();
    header.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0,
                                        &header, &header, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false));
    EXPECT_TRUE (p->isEnabled());
    ASSERT_TRUE (s->undo());
    EXPECT_FALSE (s->getMixer().getEffects (1).at (0)->isEnabled());
    PluginWindows::close (*p);
}

TEST_F (PluginWindowTest, APresetSavedFromTheHeaderGivesThePluginItsSettingsBack)
{
    for (const auto& description : { gainFixture(), tonvar() })
    {
        SCOPED_TRACE (description.name.toStdString());
        auto* p = addEffect (description);
        ASSERT_TRUE (PluginWindows::open (*p));
        auto& header = windowOf (*p)->getHeader();
        header.presetFolder = scratch.getFile().getChildFile ("presets-" + description.name.removeCharacters (" "));
        ASSERT_TRUE (header.presetFolder.createDirectory());

        // What the plug-in itself holds, not the workstation's copy of it.
        auto* instance = dynamic_cast<engine::ExternalPlugin*> (p)->getAudioPluginInstance();
        ASSERT_NE (instance, nullptr);
        auto* param = instance->getParameters()[0];
        // Tonvar's first parameter does not reach its saved state while nothing
        // plays it through the VST3 wrapper: for it the load itself is checked.
        const auto measured = description.name == gainFixture().name;
        param->setValueNotifyingHost (0.25f);
        const auto kept = param->getValue();
        pump (100);   // a plug-in may copy its parameters into its state on a timer
        ASSERT_EQ (PluginPresets::save (*p, header.presetFolder.getChildFile (juce::String ("Low") + PluginPresets::fileSuffix)), "");

        param->setValueNotifyingHost (0.8f);
        pump();
        if (measured)
        {
            ASSERT_GT (std::abs (param->getValue() - kept), 0.1f);
        }

        // The menu lists the saved preset; choosing it reaches the plug-in.
        auto menu = header.buildPresetMenu();
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            items.add (it.getItem().text);
        ASSERT_TRUE (items.contains ("Low")) << items.joinIntoString (", ");
        EXPECT_EQ (PluginPresets::load (*p, header.presetFolder.getChildFile (juce::String ("Low") + PluginPresets::fileSuffix)), "");
        param->setValueNotifyingHost (0.8f);
        header.applyPreset (PluginHeader::firstSavedItem);
        pump (100);
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");
        if (measured)
        {
            EXPECT_NEAR (param->getValue(), kept, 0.01f);
        }

        // A preset of another plug-in is refused and changes nothing.
        auto other = builtIn (*s, 100, 100);
        const auto foreign = header.presetFolder.getChildFile ("Other.tolvafx");
        ASSERT_EQ (PluginPresets::save (*other, foreign), "");
        param->setValueNotifyingHost (0.8f);
        EXPECT_TRUE (PluginPresets::load (*p, foreign).contains ("belongs to"));
        if (measured)
        {
            EXPECT_NEAR (param->getValue(), 0.8f, 0.01f);
        }
        PluginWindows::close (*p);
    }
}

TEST_F (PluginWindowTest, TheParameterMenuSplitsLongListsIntoBlocksOfForty)
{
    struct Case { int params; std::vector<int> blocks; };
    const Case cases[] = { { 95, { 40, 40, 15 } }, { 40, {} }, { 0, {} } };
    for (const auto& c : cases)
    {
        auto p = builtIn (*s, 200, 100, c.params);
        PluginHeader header (*p);
        auto menu = header.buildParameterMenu();
        std::vector<int> blocks;
        int plainItems = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        {
            auto& item = it.getItem();
            if (item.subMenu != nullptr)
                blocks.push_back (item.subMenu->getNumItems());
            else if (! item.isSeparator && ! item.isSectionHeader)
                ++plainItems;
        }
        EXPECT_EQ (blocks, c.blocks) << c.params;
        EXPECT_EQ (plainItems, c.params > 40 ? 0 : juce::jmax (1, c.params)) << c.params;
    }
}

TEST_F (PluginWindowTest, TheLastTouchedAreaGivesWayToTheButtons)
{
    auto p = builtIn (*s, 200, 100);
    PluginHeader header (*p);
    header.setSize (900, PluginHeader::height);
    EXPECT_EQ (header.lastTouchedArea().getWidth(), 330);       // never wider
    header.setSize (480, PluginHeader::height);
    EXPECT_EQ (header.lastTouchedArea().getRight(), header.bypassButton().getX() - 6);
    EXPECT_FALSE (header.lastTouchedArea().intersects (header.presetButton()));
    header.setSize (300, PluginHeader::height);
    EXPECT_EQ (header.lastTouchedArea().getWidth(), 0);

    // A touched control takes the middle, as long as playback is not moving it.
    EXPECT_EQ (header.getLastTouched(), nullptr);
    p->getAutomatableParameter (1)->setParameter (0.7f, juce::sendNotificationSync);
    EXPECT_EQ (header.getLastTouched(), p->getAutomatableParameter (1).get());
}

// The middle's text follows the touched parameter wherever its value next
// comes from: the same control moved again, the value the plug-in reports from
// its audio thread (a host's automation, a program it loads), a move made with
// no notification at once. It kept the value of the first touch before.
TEST_F (PluginWindowTest, TheLastTouchedTextFollowsEveryLaterMoveOfItsParameter)
{
    auto p = builtIn (*s, 200, 100);
    PluginHeader header (*p);
    header.setSize (900, PluginHeader::height);
    auto param = p->getAutomatableParameter (1);
    param->setParameter (0.25f, juce::sendNotificationSync);
    pump();
    ASSERT_EQ (header.getLastTouched(), param.get());
    EXPECT_EQ (header.getLastTouchedText(), "Param 2  " + valueTextWithLabel (*param));

    struct Case { const char* how; float value; std::function<void (float)> move; };
    const Case cases[] = {
        { "moved again", 0.5f, [&] (float v) { param->setParameter (v, juce::sendNotificationSync); } },
        { "moved again, told later", 0.625f, [&] (float v) { param->setParameter (v, juce::sendNotificationAsync); } },
        { "reported from the audio thread", 0.75f, [&] (float v) { std::thread ([&param, v] { param->setCurrentValueFromAudioThread (v); }).join(); } },
        { "the first value again", 0.25f, [&] (float v) { param->setParameter (v, juce::sendNotificationSync); } },
    };
    for (const auto& c : cases)
    {
        const auto before = header.getLastTouchedText();
        c.move (c.value);
        pump();
        EXPECT_FLOAT_EQ (param->getCurrentValue(), c.value) << c.how;
        EXPECT_EQ (header.getLastTouchedText(), "Param 2  " + valueTextWithLabel (*param)) << c.how;
        EXPECT_NE (header.getLastTouchedText(), before) << c.how;
    }
    EXPECT_EQ (header.getLastTouched(), param.get());
}

TEST_F (PluginWindowTest, AParametersMenuOffersWhatItsPlaceInTheProjectAllows)
{
    auto itemsOf = [] (juce::PopupMenu menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (! it.getItem().isSectionHeader && ! it.getItem().isSeparator)
                items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        return items;
    };

    // An effect of insert 1 is automated by a clip and linked to a controller.
    auto* effect = addEffect (gainFixture());
    ASSERT_NE (effect, nullptr);
    PluginHeader header (*effect);
    auto* gain = effect->getAutomatableParameter (0).get();
    EXPECT_TRUE (PluginAutomation::parameterTargetHook (*effect, gain->paramID).startsWith ("fx:1:"));
    EXPECT_EQ (itemsOf (header.buildActionMenu (*gain)), juce::StringArray ("Create automation clip", "Link to controller..."));

    // A plug-in the project cannot automate offers nothing to choose.
    auto loose = builtIn (*s, 100, 100);
    PluginHeader looseHeader (*loose);
    EXPECT_EQ (itemsOf (looseHeader.buildActionMenu (*loose->getAutomatableParameter (0))),
               juce::StringArray ("Can't be automated here (off)"));

    // Without a project the hooks are empty and the same holds.
    PluginAutomation::attachSession (nullptr);
    EXPECT_EQ (itemsOf (header.buildActionMenu (*gain)), juce::StringArray ("Can't be automated here (off)"));
    PluginAutomation::attachSession (s.get());
}

namespace
{
// Counts the keys the workstation's bindings would be given.
struct KeysHeard : juce::KeyListener
{
    juce::Array<juce::KeyPress> heard;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        heard.add (key);
        return true;
    }
};
} // namespace

TEST_F (PluginWindowTest, KeysTypedInAPluginWindowReachTheWorkstationAndItOpensOverTheMixer)
{
    KeysHeard keys;
    const juce::Rectangle<int> mixer (300, 150, 1000, 640);
    PluginAutomation::keyListener = &keys;
    PluginAutomation::windowAnchorHook = [mixer] (engine::Plugin&) { return mixer; };

    for (const auto& description : { gainFixture(), tonvar() })
    {
        SCOPED_TRACE (description.name.toStdString());
        auto* p = addEffect (description);
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (PluginWindows::open (*p));
        auto* w = windowOf (*p);
        ASSERT_NE (w, nullptr);
        pump();

        // Centred on the mixer.
        EXPECT_NEAR (w->getBounds().getCentreX(), mixer.getCentreX(), 1);
        EXPECT_NEAR (w->getBounds().getCentreY(), mixer.getCentreY(), 1);

        // Space and F9 typed with the editor (or anything in it) focused.
        keys.heard.clear();
        auto* peer = w->getPeer();
        ASSERT_NE (peer, nullptr);
        if (auto* editor = w->getEditor(); editor != nullptr && editor->getWantsKeyboardFocus())
            editor->grabKeyboardFocus();
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F9Key));
        ASSERT_EQ (keys.heard.size(), 2);
        EXPECT_EQ (keys.heard[0], juce::KeyPress (juce::KeyPress::spaceKey));
        EXPECT_EQ (keys.heard[1], juce::KeyPress (juce::KeyPress::F9Key));
        PluginWindows::close (*p);
    }

    // Without a mixer on screen the window keeps its own place.
    PluginAutomation::windowAnchorHook = [] (engine::Plugin&) { return juce::Rectangle<int>(); };
    auto* p = addEffect (gainFixture());
    ASSERT_TRUE (PluginWindows::open (*p));
    EXPECT_FALSE (windowOf (*p)->getBounds().getCentre() == mixer.getCentre());
    PluginWindows::close (*p);

    PluginAutomation::keyListener = nullptr;
    PluginAutomation::windowAnchorHook = nullptr;
}

// Choosing a parameter in "Automate parameter" opens that parameter's menu of
// actions in front of the always-on-top window, not nothing.
TEST_F (PluginWindowTest, AParameterChosenFromTheListOpensItsActionMenu)
{
    auto* effect = addEffect (gainFixture());
    ASSERT_NE (effect, nullptr);
    ASSERT_TRUE (PluginWindows::open (*effect));
    auto* w = windowOf (*effect);
    ASSERT_NE (w, nullptr);
    pump();

    auto& header = w->getHeader();
    header.showParameterMenu();
    pump();
    juce::Component::SafePointer<juce::Component> list (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (list, nullptr) << "the parameter list is open";
    list->exitModalState (100); // the first parameter

    // The action menu opens once the list has gone (its window deleted: the
    // next menu's window may be given the same address) and the program holds
    // the focus again; on a loaded machine that can take more than one pump.
    juce::Component* actions = nullptr;
    for (int waited = 0; waited < 3000 && (actions == nullptr || list != nullptr); waited += 20)
    {
        pump (20);
        actions = juce::Component::getCurrentlyModalComponent();
    }
    // A menu that opened only to close itself again (the program not in front)
    // would be gone after its first timer ticks.
    pump (200);
    actions = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (actions, nullptr) << "the parameter's action menu opened";
    EXPECT_TRUE (actions->isShowing());
    EXPECT_TRUE (actions->isAlwaysOnTop()) << "it stands in front of the plug-in window";
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    PluginWindows::close (*effect);
}

// An action menu that the window system closes at once (the program out of
// front for a moment) opens again; one the user closes after a while stays shut.
TEST_F (PluginWindowTest, AnActionMenuClosedAtOnceOpensAgain)
{
    auto* effect = addEffect (gainFixture());
    ASSERT_NE (effect, nullptr);
    ASSERT_TRUE (PluginWindows::open (*effect));
    auto* w = windowOf (*effect);
    ASSERT_NE (w, nullptr);
    pump();
    auto params = effect->getAutomatableParameters();
    ASSERT_FALSE (params.isEmpty());

    const auto menuAfter = [this] (int ms)
    {
        juce::Component* menu = nullptr;
        for (int waited = 0; waited < ms && menu == nullptr; waited += 20)
        {
            pump (20);
            menu = juce::Component::getCurrentlyModalComponent();
        }
        return menu;
    };

    w->getHeader().showActionMenu (*params.getFirst());
    juce::Component::SafePointer<juce::Component> first (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (first, nullptr) << "the action menu opened";
    juce::PopupMenu::dismissAllActiveMenus(); // as the window system would, 10 ms in
    auto* again = menuAfter (3000);
    ASSERT_NE (again, nullptr) << "it opened again";
    EXPECT_TRUE (again->isShowing());

    // Closed after half a second it is the user's doing: it stays shut.
    pump (500);
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (menuAfter (600), nullptr);
    PluginWindows::close (*effect);
}

// With the interface scaled (the Appearance page's ui.scale sets JUCE's global
// scale), plug-in windows and the header around them scale with it.
TEST_F (PluginWindowTest, PluginWindowsScaleWithTheInterface)
{
    auto p = builtIn (*s, 300, 200);
    ASSERT_NE (p, nullptr);
    auto& desktop = juce::Desktop::getInstance();
    const auto before = desktop.getGlobalScaleFactor();
    desktop.setGlobalScaleFactor (2.0f);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    EXPECT_FLOAT_EQ (w->getDesktopScaleFactor(), 2.0f);
    ASSERT_NE (w->getPeer(), nullptr);
    EXPECT_FLOAT_EQ ((float) w->getPeer()->getPlatformScaleFactor() * w->getDesktopScaleFactor(), 2.0f);
    PluginWindows::close (*p);
    desktop.setGlobalScaleFactor (before);
}

// An outside VST3 editor (Tonvar's bundle, run as any other plug-in) at the
// interface scale of 2: the window and the plug-in's own drawing both scale,
// so the editor keeps its size and looks as it does at 1, with twice the
// pixels, as the X server's pictures of the two windows show.
TEST_F (PluginWindowTest, AnOutsideEditorScalesWithTheInterface)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto before = desktop.getGlobalScaleFactor();
    struct Seen
    {
        juce::Rectangle<int> editor;
        juce::Image shot;
    };
    const auto look = [&] (float scale)
    {
        desktop.setGlobalScaleFactor (scale);
        Seen seen;
        auto* p = addEffect (tonvar());
        if (p == nullptr || ! PluginWindows::open (*p))
            return seen;
        auto* w = windowOf (*p);
        if (w != nullptr)
            w->setTopLeftPosition (0, 0);
        pump (800);
        if (w != nullptr && w->getEditor() != nullptr)
        {
            seen.editor = w->getEditor()->getBounds();
            seen.shot = xwindows::grab (*w);
            xwindows::savePng (seen.shot, juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("plugin-window-Tonvar-scale" + juce::String ((int) scale) + ".png"));
        }
        PluginWindows::close (*p);
        return seen;
    };

    const auto one = look (1.0f);
    const auto two = look (2.0f);
    desktop.setGlobalScaleFactor (before);
    ASSERT_TRUE (one.shot.isValid() && two.shot.isValid());
    EXPECT_NEAR (two.editor.getWidth(), one.editor.getWidth(), 2) << "the editor keeps its size in the interface's units";
    EXPECT_NEAR (two.editor.getHeight(), one.editor.getHeight(), 2);
    EXPECT_NEAR (two.shot.getWidth(), 2 * one.shot.getWidth(), 4) << "twice the pixels on the screen";

    // The editor at 2, every second pixel, against the editor at 1.
    double difference = 0.0, spread = 0.0, mean = 0.0;
    int n = 0;
    // (At 2 only what lies on the 1920 x 1080 screen can be seen.)
    const auto area = one.editor.reduced (4).getIntersection ({ 0, 0, 960, 540 });
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto a = one.shot.getPixelAt (x, y).getBrightness();
            const auto b = two.shot.getPixelAt (2 * x, 2 * y).getBrightness();
            difference += std::abs (a - b);
            mean += a;
            spread += a * a;
            ++n;
        }
    ASSERT_GT (n, 100);
    mean /= n;
    spread = std::sqrt (juce::jmax (0.0, spread / n - mean * mean));
    EXPECT_GT (spread, 0.03) << "the editor at 1 has something to compare";
    EXPECT_LT (difference / n, 0.35 * spread) << "the editor at 2 looks as it does at 1";
}

// An outside editor (Tonvar's bundle) is a native window inside ours and
// keeps the keyboard once clicked. The header's menus take it back to our own
// window, where the menus and the workstation's keys are handled, each time.
TEST_F (PluginWindowTest, TheHeadersMenusTakeTheKeyboardBackFromAClickedOutsideEditor)
{
    NativeKeys::takeFromInside = [] (juce::Component& w) { return WindowOwner::takeKeys (w); };
    auto* p = addEffect (tonvar());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    w->setTopLeftPosition (100, 100);
    pump (600);

    const auto host = WindowOwner::nativeId (*w);
    const auto editorWindow = xwindows::deepestChild (host);
    ASSERT_NE (editorWindow, host) << "the plug-in draws in a native window of its own";

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        // As a click into the editor leaves it: the plug-in has the keyboard.
        xwindows::setFocus (editorWindow);
        pump (100);
        ASSERT_EQ (xwindows::focusWindow(), editorWindow);
        EXPECT_EQ (WindowOwner::keyboardWindow(), editorWindow);

        w->getHeader().showParameterMenu();
        pump (200);
        ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the parameter list is open";
        EXPECT_EQ (xwindows::focusWindow(), host) << "our window has the keyboard while the menu is open";
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
    }

    // Held by our own window already, there is nothing to take.
    EXPECT_FALSE (WindowOwner::takeKeys (*w));
    PluginWindows::close (*p);
    NativeKeys::takeFromInside = nullptr;
}

namespace
{
/** The text of the row an open menu highlights (empty when none). */
juce::String highlightedRow (juce::Component& menu)
{
    for (auto* c : menu.getChildren())
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isSelected())
            return handler->getTitle();
    return {};
}
} // namespace

// Keys typed through the X server, as the keyboard types them, after a click
// into an outside editor gave it the keyboard: with the header's list open
// they move through the list and close it, and the plug-in hears none of them.
TEST_F (PluginWindowTest, KeysTypedOverAClickedOutsideEditorReachTheHeadersMenu)
{
    NativeKeys::takeFromInside = [] (juce::Component& w) { return WindowOwner::takeKeys (w); };
    auto* p = addEffect (tonvar());
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    w->setTopLeftPosition (100, 100);
    pump (600);
    const auto host = WindowOwner::nativeId (*w);
    const auto editorWindow = xwindows::deepestChild (host);
    ASSERT_NE (editorWindow, host) << "the plug-in draws in a native window of its own";

    std::vector<float> before;
    for (auto* param : p->getAutomatableParameters())
        before.push_back (param->getCurrentValue());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        xwindows::setFocus (editorWindow);
        pump (100);
        ASSERT_EQ (xwindows::focusWindow(), editorWindow);

        // The pointer where the user clicked to open the list: on the
        // header (ours), not over the editor's window, which would take
        // the keys from under the pointer as X gives them.
        auto& header = w->getHeader();
        xwindows::movePointer (xwindows::realBounds (*w).getPosition()
                               + w->getLocalPoint (&header, header.getLocalBounds().getCentre()));
        header.showParameterMenu();
        pump (200);
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr) << "the parameter list is open";
        const auto first = highlightedRow (*menu);

        // Down twice moves the highlight to another row of the list.
        xwindows::pressKey (XK_Down);
        xwindows::pressKey (XK_Down);
        juce::String now;
        for (int i = 0; i < 40 && ((now = highlightedRow (*menu)).isEmpty() || now == first); ++i)
            pump (50);
        EXPECT_TRUE (now.isNotEmpty() && now != first) << "the keys reached the list (highlighted: '" << now << "')";

        // Escape closes it.
        xwindows::pressKey (XK_Escape);
        for (int i = 0; i < 40 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            pump (50);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "Escape reached the list and closed it";
        juce::PopupMenu::dismissAllActiveMenus();
        pump (100);
    }

    std::vector<float> after;
    for (auto* param : p->getAutomatableParameters())
        after.push_back (param->getCurrentValue());
    EXPECT_EQ (after, before) << "the plug-in heard none of the keys";
    PluginWindows::close (*p);
    NativeKeys::takeFromInside = nullptr;
}

// A parameter's menu opened from the header goes with the window it was
// opened from: it never stays on the screen over nothing.
TEST_F (PluginWindowTest, AHeaderMenuGoesWithItsWindow)
{
    auto p = builtIn (*s, 420, 260, 3);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (PluginWindows::open (*p));
    auto* w = windowOf (*p);
    ASSERT_NE (w, nullptr);
    pump();
    const auto menusShowing = [w]
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != w && c->isShowing() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                ++n;
        return n;
    };
    const auto params = p->getAutomatableParameters();
    ASSERT_FALSE (params.isEmpty());
    w->toFront (true);
    pump (100);
    w->getHeader().showActionMenu (*params[0]);
    for (int i = 0; i < 20 && menusShowing() == 0; ++i)
        pump (20);
    ASSERT_EQ (menusShowing(), 1) << "the menu is open";
    PluginWindows::close (*p);
    ASSERT_EQ (windowOf (*p), nullptr);
    pump (300);
    EXPECT_EQ (menusShowing(), 0) << "the menu went with its window";
}
