#pragma once

// Patrel's parameters (ids, ranges, defaults, value texts) and its built-in
// scenes. The ids, their order and the scene table are what hosts and saved
// projects hold on to: they never change.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace patrel
{
namespace ids
{
inline constexpr const char* magnitude = "magnitude";
inline constexpr const char* input = "input";
inline constexpr const char* output = "output";
inline constexpr const char* mix = "mix";
inline constexpr const char* lowCut = "lowcut";
inline constexpr const char* highCut = "highcut";
inline constexpr const char* width = "width";
inline constexpr const char* noiseOn = "noise_on";
inline constexpr const char* noiseAmount = "noise_amt";
inline constexpr const char* noiseType = "noise_type";
inline constexpr const char* noiseTone = "noise_tone";
inline constexpr const char* noiseFollow = "noise_follow";
inline constexpr const char* wobbleOn = "wob_on";
inline constexpr const char* wobbleAmount = "wob_amt";
inline constexpr const char* wobbleBalance = "wob_bal";
inline constexpr const char* wobbleRate = "wob_rate";
inline constexpr const char* driveOn = "drv_on";
inline constexpr const char* driveAmount = "drv_amt";
inline constexpr const char* driveType = "drv_type";
inline constexpr const char* driveTone = "drv_tone";
inline constexpr const char* driveMix = "drv_mix";
inline constexpr const char* tapeOn = "tape_on";
inline constexpr const char* tapeAmount = "tape_amt";
inline constexpr const char* tapeDropouts = "tape_drop";
inline constexpr const char* tapeBump = "tape_bump";
inline constexpr const char* digitalOn = "dig_on";
inline constexpr const char* digitalAmount = "dig_amt";
inline constexpr const char* digitalBits = "dig_bits";
inline constexpr const char* digitalRate = "dig_rate";
inline constexpr const char* spaceOn = "sp_on";
inline constexpr const char* spaceAmount = "sp_amt";
inline constexpr const char* spaceType = "sp_type";
inline constexpr const char* spaceDecay = "sp_decay";
inline constexpr const char* spacePredelay = "sp_pre";
inline constexpr const char* deviceOn = "dev_on";
inline constexpr const char* deviceAmount = "dev_amt";
inline constexpr const char* deviceType = "dev_type";
inline constexpr const char* deviceBreakup = "dev_breakup";
inline constexpr const char* deviceTone = "dev_tone";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** The choices' item names. */
const juce::StringArray& noiseTypeNames();
const juce::StringArray& driveTypeNames();
const juce::StringArray& spaceTypeNames();
const juce::StringArray& deviceTypeNames();

/** "1.5k" from 1000 up, else the rounded whole number (the label says Hz). */
juce::String frequencyText (float hz);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A built-in scene: a name and settings applied in order, each a parameter
    id and a plain value in the parameter's own units (choices as indices,
    switches as 1). */
struct Scene
{
    struct Setting
    {
        const char* id;
        float value;
    };

    juce::String name;
    std::vector<Setting> settings;
};

/** The thirteen scenes, built on first use and shared by every instance in
    the library. Any thread (the first call builds under a static's guard). */
const std::vector<Scene>& scenes();
} // namespace patrel
