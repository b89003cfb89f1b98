#pragma once

// The mouse's side buttons (X buttons 8 and 9, back and forward), which JUCE
// 7's X11 layer drops before they reach a component. They are read from the
// X server itself: XInput 2 raw button events on a second connection of our
// own, whose socket the message loop watches, so every event is handled on
// the message thread. libX11 and libXi are loaded at run time (the program
// links no X library); without them, without XInput 2 or without a display,
// start() gives nothing and the buttons simply do nothing.
//
// A press is passed on only while one of the program's windows has the focus
// (raw events come from the whole screen); a release is always passed on, so
// that an action held by a button ends even when the focus went meanwhile.

#include <functional>
#include <memory>

namespace platform
{
class SideButtons
{
public:
    // (button 0 back / 1 forward, down) on the message thread.
    using Handler = std::function<void (int button, bool down)>;

    // Null when the buttons cannot be read here. Message thread.
    static std::unique_ptr<SideButtons> start (Handler handler);

    // Stops watching and closes the connection. Message thread.
    ~SideButtons();

    // Whether a press reaches the handler now (tests stand in for the focus).
    std::function<bool()> accepts;

    // Handles what the server has sent so far (the message loop does this by
    // itself when the socket becomes readable). Message thread.
    void drain();

    // The X button numbers as the handler counts them: 8 -> 0, 9 -> 1, else -1.
    static int buttonFor (int xButton) noexcept;

    struct Connection;

private:
    explicit SideButtons (std::unique_ptr<Connection>, Handler);
    std::unique_ptr<Connection> connection;
    Handler handler;
};
} // namespace platform
