#pragma once

// One growing take of a recording lane, as the Tracks panel draws it while
// the transport records: its time span, the level at each tick, and the level
// client it reads its input through. Message thread, except the client's
// levels, which the input's audio thread writes.

#include "engine/devices/InputDevice.h"

#include <memory>
#include <vector>

namespace tracks
{
/** A level client registered on an input's measurer for as long as this
    lives. It shares ownership of the input, so the measurer cannot go before
    the client is taken off it: the destructor always unregisters, whether or
    not the device manager still lists the input. */
class InputLevelTap
{
public:
    explicit InputLevelTap (std::shared_ptr<engine::InputDevice> input);
    ~InputLevelTap();

    /** The larger of the first two channels' levels since the last read, as
        gain 0..1 (0 at or below -100 dB). */
    float readGain();

private:
    std::shared_ptr<engine::InputDevice> input;
    engine::LevelMeasurer::Client client;

    JUCE_DECLARE_NON_COPYABLE (InputLevelTap)
};

struct LiveTake
{
    struct Point
    {
        double time = 0.0;      // seconds of transport time
        float level = 0.0f;     // 0..1
    };

    int lane = 0;
    double start = 0.0, end = 0.0;  // seconds of transport time
    std::vector<Point> points;
    /** The input's level; none for a lane without a device (it draws level 0). */
    std::unique_ptr<InputLevelTap> tap;
    /** The lane records the system's sound output rather than an input. */
    bool systemSound = false;
};
} // namespace tracks
