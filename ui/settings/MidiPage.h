#pragma once

// The "MIDI" page: the MIDI inputs and outputs the engine knows (the system's
// ALSA ports, the program's virtual inputs and "All MIDI Ins"), each switched
// on or off, a rescan, and "Test" on an input, which listens to it and shows
// the next message it sends; the open project's controller links, each with
// a Remove; the default curves of the MIDI controls' two faders, which a
// button can hand to every MIDI control of the project; below, the velocity
// and piano-roll panel.
// Message thread, except the listener, which runs on the MIDI input's thread
// and only posts what it heard.

#include "ui/editors/MidiControlWindow.h"
#include "ui/settings/MidiExtra.h"
#include "ui/settings/SettingsForm.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <map>

namespace engine
{
class DeviceManager;
class MidiInputDevice;
} // namespace engine

class Session;

class MidiPage final : public Page,
                       private juce::ChangeListener
{
public:
    // lastNote and applyVelocity: as for the velocity panel; project: the
    // project open now (null: none), whose links and MIDI controls it shows.
    MidiPage (engine::DeviceManager&, std::function<std::pair<int, int>()> lastNote,
              std::function<void()> applyVelocity, std::function<Session*()> project = {});
    ~MidiPage() override;

    struct Device
    {
        juce::String name;
        bool enabled = false, isInput = true, canTest = false;
        std::unique_ptr<Switch> toggle;
        std::unique_ptr<juce::TextButton> test;
        juce::Rectangle<int> bounds;
    };

    int getPreferredHeight() override;
    void refresh() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // What "Test" shows for a message, or empty for one that ends no listen
    // (clock, active sense and other system bytes).
    static juce::String describe (const juce::MidiMessage&);
    // The text of the "Test" button of the input being listened to.
    static juce::String listeningText();
    // "Heard ..." of a row, or the state it reads.
    juce::String stateText (const Device&) const;

    // A controller link as listed: its target, how it is linked, the device.
    struct Link
    {
        juce::String target, text, device;
        std::unique_ptr<juce::TextButton> remove;
    };

    // The MIDI controls of the project whose Dynamics or Expression fader has
    // a curve of its own (0 without a project).
    int countOwnCurves() const;
    // "Every MIDI control in this project uses these", or how many have their own.
    juce::String ownCurvesText() const;

    const std::vector<std::unique_ptr<Device>>& getInputs() const noexcept { return inputs; }
    const std::vector<std::unique_ptr<Link>>& getLinks() const noexcept { return links; }
    juce::ComboBox& getCurveBox (int kind) noexcept { return curveBoxes[kind == 0 ? 0 : 1]; }
    FaderCurveEditor& getCurveEditor (int kind) noexcept { return curveEditors[kind == 0 ? 0 : 1]; }
    juce::TextButton& getApplyCurvesButton() noexcept { return applyCurves; }
    const std::vector<std::unique_ptr<Device>>& getOutputs() const noexcept { return outputs; }
    const juce::String& getListeningTo() const noexcept { return listeningTo; }
    MidiExtra& getExtra() noexcept { return extra; }

private:
    struct Listener;

    engine::DeviceManager& devices;
    std::function<Session*()> project;
    std::array<juce::ComboBox, 2> curveBoxes;
    std::array<FaderCurveEditor, 2> curveEditors;
    juce::TextButton applyCurves { "Use these for every MIDI control in this project" };
    std::vector<std::unique_ptr<Link>> links;
    std::unique_ptr<Listener> listener;
    std::shared_ptr<engine::MidiInputDevice> listenedDevice;
    std::vector<std::unique_ptr<Device>> inputs, outputs;
    juce::TextButton rescan { "Look for devices again" };
    juce::String listeningTo;
    std::map<juce::String, juce::String> heard;
    MidiExtra extra;

    void toggleDevice (const juce::String& name, bool isInput);
    void testInput (const juce::String& name);
    void stopListening();
    void heardMessage (const juce::String& device, const juce::String& text);
    int inputsTop() const { return 62; }
    int outputsTop() const;
    Session* currentProject() const { return project != nullptr ? project() : nullptr; }
    void rebuildLinks();
    void chooseCurvePreset (int kind);
    void updateCurves();
    void applyCurvesToProject();
    // The device rows' height (each list at least one row) and the links' (at least one).
    int devicesHeight() const;
    int linksHeight() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPage)
};
