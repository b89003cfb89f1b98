#pragma once

// What the settings window's tests share: a settings store of their own, a
// host with key bindings of its own, the kit's mouse helpers, and pictures
// of pages written to <build>/snapshots/settings/.

#include "settings/Settings.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/settings/KeyBindings.h"
#include "ui/settings/SettingsWindow.h"
#include "session/ops/SessionItems.h"

#include <gtest/gtest.h>

namespace settingstest
{
using kittest::click;
using kittest::runPendingMessages;

// Key bindings with a small table, behind a host that opens no folder but
// notes each one it is asked to open.
struct Host
{
    KeyBindings keys;
    SettingsHost host { keys };
    juce::Array<juce::File> opened;
    Session* session = nullptr;

    Host()
    {
        using K = juce::KeyPress;
        keys.add ("play", "Play / Stop", "Transport", { K (K::spaceKey) }, [] {});
        keys.add ("save", "Save", "File", { K ('s', juce::ModifierKeys::ctrlModifier, 0) }, [] {});
        keys.add ("split", "Split", "Edit", { K ('e') }, [] {});
        keys.add ("makeUnique", "Make unique", "Edit", {}, [] {});
        keys.add ("toolDraw", "Draw tool", "Edit", { K ('b') }, [] {});
        keys.findAction ("toolDraw")->onHold = [] { return KeyBindings::Run ([] {}); };
        host.openFolder = [this] (const juce::File& f) { opened.add (f); };
        host.session = [this] { return session; };
    }
};

inline juce::Image picture (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline juce::File writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile ("settings").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (picture (c), out);
    return file;
}

// Clicks the middle of segment i of a segmented choice.
inline void pickSegment (Segmented& s, int i)
{
    const float c = ((float) s.getWidth() - 6.0f) / (float) juce::jmax (1, s.getItems().size());
    click (s, { 3.0f + c * ((float) i + 0.5f), (float) s.getHeight() / 2.0f });
}

// A click as the button takes it (its toggling and onClick), delivered.
inline void clickButton (juce::Button& b)
{
    b.triggerClick();
    runPendingMessages();
}

// The control of the form's row with this label (null when none or of another kind).
template <typename Control>
Control* rowControl (const Form& form, const juce::String& label)
{
    for (const auto& row : form.getRows())
        if (row.label == label)
            return dynamic_cast<Control*> (row.control);
    return nullptr;
}

// The form a page holds as a child.
inline Form* formOf (juce::Component& page)
{
    for (auto* c : page.getChildren())
        if (auto* f = dynamic_cast<Form*> (c))
            return f;
    return nullptr;
}

// Types into a field as the user does: its change is told on the next turn
// of the message loop, which this runs.
inline void typeInto (juce::TextEditor& field, const juce::String& text)
{
    field.setText (text, true);
    runPendingMessages();
}

// The stored text of a key ("" when missing).
inline juce::String stored (const juce::String& key)
{
    return settings::appSettings != nullptr ? settings::appSettings->getValue (key) : juce::String();
}
} // namespace settingstest
