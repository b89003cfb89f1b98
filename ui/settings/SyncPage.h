#pragma once

// The "Sync" page: the MIDI outputs that get MIDI timecode and clock, whether
// machine control goes with the timecode, the input whose timecode is chased,
// whether its machine control is followed and whether incoming hours are
// ignored. Every change goes to the open project at once, which sets up the
// engine's MIDI devices from these keys. The lists follow devices plugged in
// and out while the page shows. Message thread.

#include "ui/settings/SettingsForm.h"

namespace engine { class DeviceManager; }
class Session;
struct VideoLink;

class SyncPage final : public FormPage,
                       private juce::ChangeListener
{
public:
    // apply: hands the keys to the open project (nothing without one);
    // session: the open project, whose start timecode the page shows (may give null).
    SyncPage (engine::DeviceManager&, std::function<void()> apply, std::function<Session*()> session = {});

    // "The session starts at <timecode>, <rate> fps (...)" for a project's video settings.
    static juce::String sessionLine (const VideoLink&);
    // 25 -> "25", 29.97 -> "29.97", 23.976 -> "23.976".
    static juce::String rateText (double fps);
    ~SyncPage() override;

    juce::ComboBox& getMtcOut() noexcept { return mtcOut; }
    juce::ComboBox& getClockOut() noexcept { return clockOut; }
    juce::ComboBox& getMtcIn() noexcept { return mtcIn; }
    Form& getForm() noexcept { return form; }

private:
    engine::DeviceManager& devices;
    std::function<void()> apply;
    std::function<Session*()> session;
    juce::ComboBox mtcOut, clockOut, mtcIn;

    void device (juce::ComboBox&, const juce::String& label, const juce::String& hint, const juce::String& key,
                 bool input);
    void changed();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
};
