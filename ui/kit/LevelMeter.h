#pragma once

// The program's vertical level meter: the top bar's master and input meters
// and the mixer strips' meters.
//
// It reads the engine's level measurers 60 times a second on the message
// thread through its own clients (atomics the audio threads fill, so reading
// takes no lock), then applies its own ballistics: a rise of 65 % of the way
// per tick (a jump from below -90 dB), a fall of 12, 24 or 36 dB per second
// ("meter.fall") and a peak that holds for one or three seconds, or until
// clicked ("ui.peakHold"), before falling 24 dB per second. "meter.mode"
// picks sample peak, RMS or a K-20/K-14/K-12 scale. Settings are read on every
// tick and paint, so a change in the settings window shows at once.

#include "engine/util/LevelMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class LevelMeter : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    static constexpr float floorDb = -100.0f;
    static constexpr int maxChannels = 8;
    static constexpr int requeryTicks = 15;

    /** Starts the 60 Hz timer. Message thread, like everything here. */
    LevelMeter();
    ~LevelMeter() override;

    /** When set, asked on the first tick and every 15 ticks after for the
        measurers to follow (several measurers shown as one bar). */
    std::function<std::vector<engine::LevelMeasurer*>()> sourcesProvider;
    /** Whether a measurer followed before still exists; a measurer it calls gone
        is never touched again. Owners that delete measurers before the meter
        must answer false for them. */
    std::function<bool (const engine::LevelMeasurer*)> isSourceAlive;
    /** Reds instead of amber, and always the plain peak scale (the input meter). */
    bool redScheme = false;

    /** Follows one measurer (or none). */
    void setSource (engine::LevelMeasurer*);
    /** Follows several measurers; the same list again changes nothing. */
    void setSources (const std::vector<engine::LevelMeasurer*>&);
    /** Below 3: one combined bar; else min(n, 8) channel bars. */
    void setChannelCount (int n);
    /** Shows these levels (dB) as they stand, for a meter that follows no
        measurer (a picture, a reading given by its owner): the overall level
        and peak and, for at most the first eight values, each channel's level
        with its peak 3 dB above it. The timer moves nothing while no measurer
        is followed, so they stay. */
    void showLevels (float levelDb, float peakDb, const std::vector<float>& channelDb);
    int getChannelCount() const noexcept                    { return channelCount; }

    /** The displayed level after one tick towards `target` (both in dB), with the
        fall "meter.fall" asks for. */
    static float smoothLevel (float current, float target);

    /** Where a level sits on the bar, 0 (bottom) to 1 (top): the fader law
        (-60 to +6 dB, -12 dB in the middle) for scale offset 0, else a straight
        60 dB span that puts the K reference (-offset dBFS) at (60 - offset) / 60. */
    static float positionOfDb (float dB, int scaleOffset);
    /** The K offset "meter.mode" asks for (20, 14, 12; 0 for peak and RMS); 0 in
        the red scheme. */
    int getScaleOffset() const;

    // What the bars show (dB), for the owner's labels and for tests.
    float getLevelDb() const noexcept                       { return level; }
    float getPeakDb() const noexcept                        { return peak; }
    float getChannelLevelDb (int i) const noexcept          { return juce::isPositiveAndBelow (i, maxChannels) ? channelLevels[(size_t) i] : floorDb; }
    float getChannelPeakDb (int i) const noexcept           { return juce::isPositiveAndBelow (i, maxChannels) ? channelPeaks[(size_t) i] : floorDb; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** One tick: read the measurers, move the bars, repaint when they moved. */
    void timerCallback() override;

private:
    int channelCount = 0;
    std::array<float, maxChannels> channelLevels, channelPeaks;

    engine::LevelMeasurer* source = nullptr;
    engine::LevelMeasurer::Client client;

    std::vector<engine::LevelMeasurer*> followed;
    std::vector<std::unique_ptr<engine::LevelMeasurer::Client>> followedClients;

    int requeryCountdown = 0;
    float level = floorDb, peak = floorDb;
    int holdCountdown = 0;

    bool isAlive (const engine::LevelMeasurer*) const;
    void paintBar (juce::Graphics&, juce::Rectangle<float>, float levelDb, float peakDb,
                   juce::Colour bottom, juce::Colour top, int scaleOffset) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
