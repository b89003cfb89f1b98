#pragma once

// The panel at the foot of the MIDI page: the velocity curve every note from
// a MIDI keyboard goes through (the session applies it), the fixed velocity of
// the "Fixed" curve, and the piano roll's rules for new notes. Its pad draws
// the curve and, live, the last note played and what it became. Message thread.

#include "ui/settings/SettingsForm.h"

#include <functional>
#include <utility>

class VelocityPad final : public juce::Component,
                          private juce::Timer
{
public:
    // Where the last played velocity and the one it became come from ({0, 0} before any).
    explicit VelocityPad (std::function<std::pair<int, int>()> lastNote);

    std::pair<int, int> getShown() const noexcept { return { played, result }; }
    void paint (juce::Graphics&) override;
    // Reads the last note now (the timer does this twelve times a second).
    void poll();
    void start() { startTimerHz (12); }

private:
    std::function<std::pair<int, int>()> lastNote;
    int played = 0, result = 0;

    void timerCallback() override { poll(); }
};

class MidiExtra final : public Form
{
public:
    // lastNote: as for the pad; applyVelocity: hands the stored curve to the session.
    MidiExtra (std::function<std::pair<int, int>()> lastNote, std::function<void()> applyVelocity);

    // The velocity a note played at v (1..127) gets through a stored curve
    // (below 0: Soft, above 2: Fixed) and fixed velocity (limited to 1..127).
    static int curveVelocity (int v, int curve, int fixedVelocity);
    // The same with the curve and fixed velocity of the settings store.
    static int storedCurveVelocity (int v);

    VelocityPad& getPad() noexcept { return pad; }

private:
    VelocityPad pad;
};
