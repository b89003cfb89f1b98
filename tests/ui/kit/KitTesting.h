#pragma once

// Driving the interface kit's controls in tests: a settings store of the
// test's own, the animation clock moved by hand, and mouse events made for a
// component as JUCE would deliver them.

#include "settings/Settings.h"
#include "ui/kit/Anim.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kittest
{
/** An open settings store in a folder of its own, as settings::appSettings. */
struct ScopedSettings
{
    ScopedSettings()
    {
        folder = juce::File::createTempFile ("tolva-ui-kit");
        folder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), -1);
        settings::appSettings = store.get();
    }

    ~ScopedSettings()
    {
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }

    void set (const juce::String& key, const juce::var& value)  { store->setValue (key, value); }

    juce::File folder;
    std::unique_ptr<settings::SettingsFile> store;
};

/** The animation clock driven by hand: time stands still until advanced, and
    the ticker runs only when told to. Leaves the ticker idle. */
struct HandDrivenClock
{
    HandDrivenClock()                   { Anim::Ticker::instance().setDrivenByHand (true); }
    ~HandDrivenClock()
    {
        // Let every step finish so that the next test starts with an idle clock.
        for (int i = 0; i < 1000 && Anim::Ticker::instance().isRunning(); ++i)
            tick();
        Anim::Ticker::instance().setDrivenByHand (false);
    }

    /** One tick of the 60 Hz clock, time moving on by one sixtieth of a second. */
    void tick()
    {
        clock.advance (1000.0 / 60.0);
        Anim::Ticker::instance().tick();
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    Anim::ManualClock clock;
};

/** Runs the messages already posted (asynchronous calls, modal callbacks). */
inline void runPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

/** A mouse event on `c` at `pos`, pressed at `downPos`. */
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {}, int clicks = 1,
                               std::optional<juce::Point<float>> downPos = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos.value_or (pos), now, clicks, dragged);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** A press at `from`, moves to `to` in `steps` steps, and a release: a drag as
    the component receives it. */
inline void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8,
                  juce::ModifierKeys button = leftButton)
{
    c.mouseDown (mouse (c, from, button));
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * ((float) i / (float) steps);
        c.mouseDrag (mouse (c, p, button, 1, from, true));
    }
    c.mouseUp (mouse (c, to, {}, 1, from, true));
}

/** A single click that does not move. */
inline void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys button = leftButton)
{
    c.mouseDown (mouse (c, at, button));
    c.mouseUp (mouse (c, at, {}, 1, at, false));
}

/** The second press of a double-click as JUCE delivers it: down, up, then the
    double-click itself. */
inline void doubleClick (juce::Component& c, juce::Point<float> at)
{
    click (c, at);
    c.mouseDown (mouse (c, at, leftButton, 2));
    c.mouseUp (mouse (c, at, {}, 2, at, false));
    c.mouseDoubleClick (mouse (c, at, {}, 2, at, false));
}

/** Writes the component as it paints itself to <build>/gallery/<name>.png. */
inline juce::File writeGalleryPicture (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (TOLVA_GALLERY_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace kittest
