#pragma once

// The widget gallery: every widget family of the interface laid out in its
// states (normal, hover, pressed, disabled) under the workstation's look, one
// PNG per family in <build>/gallery/, for a person to look at. The gallery's
// test fails when a specimen cannot be made or paints nothing.
//
// A page adds a family from a file of its own, with a registration at file scope:
//
//     static const gallery::Page knobs { "knobs", []
//     {
//         gallery::Family family;
//         family.add ("rotary", { 64, 64 }, [] { return std::make_unique<Knob> (...); });
//         return family;
//     } };
//
// and lists the file in tests/ui/kit/CMakeLists.txt (ui_kit_gallery). Message
// thread throughout.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace gallery
{
enum class State { normal, hover, pressed, disabled };

inline const char* nameOf (State s)
{
    switch (s)
    {
        case State::normal:   return "normal";
        case State::hover:    return "hover";
        case State::pressed:  return "pressed";
        case State::disabled: return "disabled";
    }
    return "";
}

struct Specimen
{
    juce::String label;
    juce::Point<int> size;

    // Makes the widget, ready to be shown in `state`. By default the gallery then
    // puts it in that state itself: disabled through setEnabled (false), hover by
    // moving the mouse over its centre and pressed by holding the left button
    // there, both through the window's peer, as a user's mouse would.
    std::function<std::unique_ptr<juce::Component> (State)> make;

    // False for specimens that paint the state they were made for on their own
    // (painter helpers): the gallery then leaves mouse and enabled state alone.
    bool driveState = true;

    // When set, the gallery also checks that each state looks different from
    // normal (a widget that ignores hover, press or disabling fails).
    bool statesDiffer = false;
};

struct Family
{
    std::vector<Specimen> specimens;
    std::vector<State> states { State::normal, State::hover, State::pressed, State::disabled };

    Specimen& add (juce::String label, juce::Point<int> size, std::function<std::unique_ptr<juce::Component>()> make)
    {
        specimens.push_back ({ std::move (label), size, [make = std::move (make)] (State) { return make(); } });
        return specimens.back();
    }

    Specimen& addPainted (juce::String label, juce::Point<int> size,
                          std::function<std::unique_ptr<juce::Component> (State)> make)
    {
        specimens.push_back ({ std::move (label), size, std::move (make), false });
        return specimens.back();
    }
};

// A component that paints with a function: for painter helpers and for
// look-and-feel calls that need no widget of their own.
class Painted : public juce::Component
{
public:
    explicit Painted (std::function<void (juce::Graphics&, juce::Rectangle<int>)> paintFunction)
        : paintIt (std::move (paintFunction)) {}

    void paint (juce::Graphics& g) override { paintIt (g, getLocalBounds()); }

private:
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paintIt;
};

inline std::unique_ptr<juce::Component> painted (std::function<void (juce::Graphics&, juce::Rectangle<int>)> f)
{
    return std::make_unique<Painted> (std::move (f));
}

struct Page
{
    Page (juce::String name, std::function<Family()> build)
    {
        all().push_back ({ std::move (name), std::move (build) });
    }

    struct Entry
    {
        juce::String name;
        std::function<Family()> build;
    };

    static std::vector<Entry>& all()
    {
        static std::vector<Entry> pages;
        return pages;
    }
};
} // namespace gallery
