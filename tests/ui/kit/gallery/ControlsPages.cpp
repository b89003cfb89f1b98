// The gallery's pages of the shared controls: knobs, faders, icon buttons,
// number boxes, panels, tap tempo, renaming in place and the level meter in
// each of its modes.

#include "settings/Settings.h"
#include "tests/ui/kit/gallery/Gallery.h"
#include "ui/kit/IconButton.h"
#include "ui/kit/Icons.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/Panel.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/TapTempoComponent.h"

namespace
{
using gallery::State;

/** A settings store of its own, made the program's while it lives: the
    gallery shows one specimen at a time, so each may choose the keys it is
    pictured with (meter modes, motion off so hover is shown at its end). */
class OwnSettings
{
public:
    // Keeps the pointer to the store that was current before, for the destructor to put back. Two
    // of these may overlap only if the later one ends first; otherwise the pointer put back could
    // be to a store already gone.
    explicit OwnSettings (std::initializer_list<std::pair<const char*, juce::var>> values)
        : previous (settings::appSettings)
    {
        folder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), -1);
        for (auto& [key, value] : values)
            store->setValue (key, value);
        // Made current only once it holds every value, so whoever reads it through appSettings
        // finds the chosen keys already there.
        settings::appSettings = store.get();
    }

    ~OwnSettings()
    {
        // The order matters: the global pointer leaves this store before the store is destroyed,
        // and the store goes before the folder its file lies in.
        settings::appSettings = previous;
        store.reset();
        folder.deleteRecursively();
    }

private:
    settings::SettingsFile* previous;
    juce::File folder = juce::File::createTempFile ("tolva-gallery-settings");
    std::unique_ptr<settings::SettingsFile> store;
};

/** Holds one control filling it, with the settings it is pictured with. */
class Holder : public juce::Component
{
public:
    // The control arrives already built, so its constructor ran under the settings in force
    // before. What it reads from here on, while being laid out, driven and painted, comes from
    // `values`.
    Holder (std::initializer_list<std::pair<const char*, juce::var>> values, std::unique_ptr<juce::Component> c)
        : own (values), content (std::move (c))
    {
        addAndMakeVisible (*content);
    }

    ~Holder() override
    {
        // Deletes the control while its settings are still current; `own` puts the previous store
        // back only after this body has ended.
        content.reset();
    }

    void resized() override         { content->setBounds (getLocalBounds()); }

    // The control as its own type. Asking for a type it is not throws std::bad_cast, because the
    // cast is to a reference.
    template <typename T>
    T& get()                        { return dynamic_cast<T&> (*content); }

private:
    // Declared before the control so that it is set up first and destroyed last.
    OwnSettings own;
    std::unique_ptr<juce::Component> content;
};

std::unique_ptr<juce::Component> withoutMotion (std::unique_ptr<juce::Component> c)
{
    return std::make_unique<Holder> (std::initializer_list<std::pair<const char*, juce::var>> { { "ui.reduceMotion", true } },
                                     std::move (c));
}

// Turns a maker of a bare control into the function Family::add takes. The gallery calls it once
// for each state, so every picture gets a new control and a new store, and nothing carries over
// from hover to pressed.
template <typename Make>
std::function<std::unique_ptr<juce::Component>()> control (Make make)
{
    return [make] { return withoutMotion (make()); };
}

//==============================================================================
const gallery::Page knobs { "knobs", []
{
    // Runs when the test builds the page. At program start only the name and this function are
    // stored, so no control is made before the test has set up its look and window.
    gallery::Family f;
    for (auto v : { 0.0, 0.35, 1.0 })
        f.add ("value " + juce::String (v, 2), { 60, 60 }, control ([v]
        {
            auto k = std::make_unique<Knob> ("Knob", 0.0, 1.0, 0.5);
            k->setValue (v, juce::dontSendNotification);
            return k;
        }));
    f.add ("bipolar pan, centre", { 60, 60 }, control ([] { return std::make_unique<Knob> ("Pan", -1.0, 1.0, 0.0); }));
    return f;
} };

const gallery::Page faders { "faders", []
{
    gallery::Family f;
    // The first row names std::tuple so that the list has a type to deduce, and the other rows
    // convert to it. The lambda copies `top` and `value` under the same names because C++17 does
    // not allow structured bindings to be captured directly.
    for (auto [label, top, value] : { std::tuple { "0 dB, top +6", 6.0, 0.0 }, { "-12 dB, top +6", 6.0, -12.0 },
                                      { "-6 dB, top 0", 0.0, -6.0 }, { "+3 dB, top +12", 12.0, 3.0 } })
        f.add (label, { 64, 220 }, control ([top = top, value = value]
        {
            auto fader = std::make_unique<Fader> ("Volume");
            // The top is set first, so the value is placed on the final scale: the last row sets a
            // top of 12, then a value of 3.
            fader->setMaxDb (top);
            fader->setValue (value, juce::dontSendNotification);
            return fader;
        }));
    return f;
} };

const gallery::Page iconButtons { "icon-buttons", []
{
    gallery::Family f;
    // Label, function making the path, and the `filled` flag handed to IconButton. The path is
    // made anew for each button, not when the table is built.
    const std::tuple<const char*, juce::Path (*)(), bool> icons[] = {
        { "folder", &Icons::folder, false }, { "swap", &Icons::swap, false }, { "magnet", &Icons::magnet, false },
        { "chevron down", &Icons::chevronDown, false }, { "mixer", &Icons::mixer, false }, { "play", &Icons::play, true },
        { "plus", &Icons::plus, false }, { "record", &Icons::record, true }, { "triangle down", &Icons::triangleDown, true },
        { "gear", &Icons::gear, true }, { "stop", &Icons::stop, true }, { "to start", &Icons::toStart, false },
        { "float out", &Icons::floatOut, false }, { "dock back", &Icons::dockBack, false }
    };
    // add returns the specimen it has just stored, and the flag is set on it at once, since the
    // next add may move the vector's contents. Only "play" gets the comparison of hover, pressed
    // and disabled with normal; the others just have to paint something.
    for (auto& [name, make, filled] : icons)
        f.add (name, { 28, 28 }, control ([make = make, filled = filled]
        {
            return std::make_unique<IconButton> ("icon", make(), filled);
        })).statesDiffer = juce::String (name) == "play";

    f.add ("play, on", { 28, 28 }, control ([]
    {
        auto b = std::make_unique<IconButton> ("Play", Icons::play(), true);
        b->setToggleState (true, juce::dontSendNotification);
        return b;
    }));
    f.add ("loop, on, own colours", { 28, 28 }, control ([]
    {
        auto b = std::make_unique<IconButton> ("Loop", Icons::swap(), false);
        b->onBackgroundColour = juce::Colour (0xffe8b84a);
        b->onIconColour = juce::Colour (0xff0b0b0d);
        b->setToggleState (true, juce::dontSendNotification);
        return b;
    }));
    return f;
} };

const gallery::Page numberBoxes { "number-boxes", []
{
    gallery::Family f;
    f.add ("tempo", { 90, 30 }, control ([]
    {
        auto b = std::make_unique<NumberBox> (20.0, 400.0, 120.0, 1.0);
        b->setValue (128.0, false);
        return b;
    }));
    f.add ("two decimals", { 110, 30 }, control ([]
    {
        auto b = std::make_unique<NumberBox> (20.0, 400.0, 120.0, 0.01);
        b->decimals = 2;
        b->setValue (120.75, false);
        return b;
    }));
    f.add ("no background, own text", { 60, 30 }, control ([]
    {
        auto b = std::make_unique<NumberBox> (1.0, 16.0, 4.0, 1.0);
        b->drawBackground = false;
        // The cast drops any fraction, so a value of 4.0 reads "4/4".
        b->textFunction = [] (double v) { return juce::String ((int) v) + "/4"; };
        return b;
    }));
    // Made without control(), because typing has to begin after the box is in its holder and has a
    // size.
    f.add ("typing", { 90, 30 }, [] () -> std::unique_ptr<juce::Component>
    {
        auto holder = withoutMotion (std::make_unique<NumberBox> (20.0, 400.0, 120.0, 1.0));
        // Gives the box its bounds through Holder::resized before typing starts. It is the
        // specimen's own size, so placing the holder on the stage later moves it without laying it
        // out again.
        holder->setSize (90, 30);
        dynamic_cast<Holder&> (*holder).get<NumberBox>().beginTyping();
        return holder;
    });
    return f;
} };

const gallery::Page panels { "panels", []
{
    gallery::Family f;
    f.add ("docked", { 260, 90 }, control ([]
    {
        auto p = std::make_unique<Panel> ("Browser");
        // The empty action makes the panel floatable while leaving nothing to happen if it is
        // called.
        p->setFloatable ([] {});
        return p;
    }));
    f.add ("floating", { 260, 90 }, control ([]
    {
        auto p = std::make_unique<Panel> ("Sequencer");
        p->setFloatable ([] {});
        p->setFloating (true);
        return p;
    }));
    f.add ("renaming its title", { 260, 36 }, [] () -> std::unique_ptr<juce::Component>
    {
        auto holder = withoutMotion (std::make_unique<Panel> ("Lead vocal"));
        holder->setSize (260, 36);
        // The size is set first here as well. The editor's area spans 6 to 206 across and 4 to 32
        // down, inside the 260 by 36 panel.
        InlineRename::show (dynamic_cast<Holder&> (*holder).get<Panel>(), { 6, 4, 200, 28 }, "Lead vocal", nullptr);
        return holder;
    });
    return f;
} };

const gallery::Page tapTempo { "tap-tempo", []
{
    gallery::Family f;
    f.add ("before the first tap", { 250, 196 }, control ([] { return std::make_unique<TapTempoComponent> (98.0); }));
    f.add ("four taps", { 250, 196 }, control ([]
    {
        auto t = std::make_unique<TapTempoComponent> (98.0);
        // Times are passed in rather than read from a clock, so each run gives the same picture.
        // The gaps are 500, 500 and 480 ms; 500 ms between beats is 120 BPM and 480 ms is 125.
        for (double ms : { 0.0, 500.0, 1000.0, 1480.0 })
            t->tapAt (ms);
        // Keeps later timer callbacks from changing what the four taps left on show.
        t->stopTimer();
        return t;
    }));
    return f;
} };

//==============================================================================
/** A meter showing a steady level with a held peak above it, pictured with its
    mode; it measures nothing live (its timer is stopped). */
class MeterSpecimen : public juce::Component
{
public:
    MeterSpecimen (int mode, float levelDb, int channels, bool red)
        : own ({ { "meter.mode", mode }, { "ui.peakHold", 3 } })
    {
        // From here the meter advances only through the calls in the loop below, so the picture
        // does not depend on how long the test takes.
        meter.stopTimer();
        meter.redScheme = red;
        meter.setChannelCount (channels);
        meter.setSource (&measurer);
        // A channel count of 0 still feeds two channels; 6 feeds six.
        const auto n = juce::jmax (2, channels);
        for (int t = 0; t < 40; ++t)
        {
            juce::AudioBuffer<float> block (n, 64);
            for (int ch = 0; ch < n; ++ch)
            {
                // The first block is 4 dB louder, which leaves the peak above the steady level.
                // Above two channels, each is 4 dB below the one before, so the bars differ: for
                // -3 dB and six channels the first block runs from +1 down to -19 dB, later ones
                // from -3 down to -23.
                const auto dB = (t == 0 ? levelDb + 4.0f : levelDb) - (channels > 2 ? 4.0f * (float) ch : 0.0f);
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), juce::Decibels::decibelsToGain (dB), 64);
            }
            measurer.processBuffer (block, 0, 64);
            // Called after each block so that the meter takes in the loud first one before quieter
            // ones follow.
            meter.timerCallback();
        }
        addAndMakeVisible (meter);
    }

    // Detaches the meter from the measurer while both still exist.
    ~MeterSpecimen() override   { meter.setSource (nullptr); }

    void resized() override
    {
        // With a channel count of 0 the meter is 14 wide and centred, at x = 13 in a 40 wide
        // specimen; otherwise it takes the full width.
        const auto w = meter.getChannelCount() > 0 ? getWidth() : 14;
        meter.setBounds (getLocalBounds().withSizeKeepingCentre (w, getHeight()));
    }

private:
    // Comes first so that the mode and peak hold are current when the meter is constructed.
    OwnSettings own;
    engine::LevelMeasurer measurer;
    LevelMeter meter;
};

const gallery::Page meters { "level-meters", []
{
    gallery::Family f;
    // One state is enough: specimens from addPainted are not driven by the gallery, and these
    // ignore the state they are given.
    f.states = { State::normal };
    const char* modes[] = { "sample peak", "RMS", "K-20", "K-14", "K-12" };
    // The index into `modes` is also the value stored as "meter.mode", so the order of the names
    // must follow the meter's numbering.
    for (int mode = 0; mode < 5; ++mode)
        for (auto level : { -30.0f, -12.0f, -1.0f })
            f.addPainted (juce::String (modes[mode]) + ", " + juce::String ((int) level) + " dBFS", { 40, 120 },
                          [mode, level] (State) { return std::make_unique<MeterSpecimen> (mode, level, 0, false); });
    f.addPainted ("5.1, six bars", { 80, 120 }, [] (State) { return std::make_unique<MeterSpecimen> (0, -3.0f, 6, false); });
    f.addPainted ("input (red), -6 dBFS", { 40, 120 }, [] (State) { return std::make_unique<MeterSpecimen> (0, -6.0f, 0, true); });
    f.addPainted ("input (red), +1 dBFS", { 40, 120 }, [] (State) { return std::make_unique<MeterSpecimen> (0, 1.0f, 0, true); });
    return f;
} };
} // namespace
