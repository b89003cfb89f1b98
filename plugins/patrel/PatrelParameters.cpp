/*
 * Declares Patrel's parameters, their value texts and its built-in scenes. createParameterLayout
 * fills one layout through small helpers, each of which fixes the range, label or text for one
 * kind of control. Choice values are positions in the name lists, so the lists, the defaults here,
 * the scene values and the types handed to the chain all rest on the same item order. The scene
 * table holds plain values by id, which the processor's setCurrentProgram writes over the
 * parameters' defaults.
 */
#include "plugins/patrel/PatrelParameters.h"

#include "plugins/common/KitText.h"

#include <cmath>

namespace patrel
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The interval of 0 leaves the range continuous, and the skew puts the centre at the knob's
// halfway point: the low cut's 20 to 1000 Hz reads 150 Hz at 0.5, where a linear range would read
// 510. The centre must lie strictly between start and end.
juce::NormalisableRange<float> rangeCentredOn (float start, float end, float centre)
{
    juce::NormalisableRange<float> range (start, end, 0.0f);
    range.setSkewForCentre (centre);
    return range;
}

// The int is the maximum text length JUCE passes to a value-to-text function; both formatters
// ignore it.
juce::String wholeNumber (float value, int) { return juce::String (juce::roundToInt (value)); }
juce::String oneDecimal (float value, int) { return juce::String (value, 1); }

// The stored value runs from 0 to 100 and currentSettings divides it by 100, so a default is given
// here as 30 and not 0.3.
void addPercent (Layout& layout, const char* id, const char* name, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel ("%").withStringFromValueFunction (wholeNumber)));
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue,
               const char* label, std::function<juce::String (float, int)> text)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (std::move (text))));
}

/** A frequency shown as "1.5k" from 1000 up reads back the same way: "1.5k" is
    1500, not 1.5 (which the range would hold at its lower end). */
void addFrequency (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel ("Hz")
            .withStringFromValueFunction ([] (float v, int) { return frequencyText (v); })
            .withValueFromStringFunction ([] (const juce::String& text) { return tolva::textToFrequency (text); })));
}

// A switch starts off, which is why returning the parameters to their defaults turns the modules
// off when a scene is chosen.
void addSwitch (Layout& layout, const char* id, const char* name)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false));
}

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& items, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex));
}
} // namespace

const juce::StringArray& noiseTypeNames()
{
    // The position is what a scene sets and the chain receives: noise_type 3 in Cassette picks
    // Tape. Moving an item would change what such an index selects.
    static const juce::StringArray names { "Hiss", "Vinyl", "Hum", "Tape", "Film" };
    return names;
}

const juce::StringArray& driveTypeNames()
{
    static const juce::StringArray names { "Tube", "Tape", "Transistor", "Fuzz" };
    return names;
}

const juce::StringArray& spaceTypeNames()
{
    static const juce::StringArray names { "Small", "Room", "Spring", "Plate", "Hall" };
    return names;
}

const juce::StringArray& deviceTypeNames()
{
    // Old Film 1930s uses dev_type 6, the last position, so the list must keep at least seven
    // items.
    static const juce::StringArray names { "Phone", "AM Radio", "Old TV", "Laptop", "PA Horn", "Walkie", "Optical" };
    return names;
}

juce::String frequencyText (float hz)
{
    // The comparison comes before the rounding: 999.6 prints as 1000 and 1000 itself as 1.0k.
    // Above that one decimal remains, so 1540 also shows as 1.5k.
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz));
    return juce::String (hz / 1000.0f, 1) + "k";
}

Layout createParameterLayout()
{
    Layout layout;
    auto dB = [] (float v, int) { return oneDecimal (v, 1); };

    // Magnitude multiplies the module amounts, so its default of 100 leaves them as set.
    addPercent (layout, ids::magnitude, "Magnitude", 100.0f);
    addFloat (layout, ids::input, "Input", { -24.0f, 24.0f, 0.0f, 1.0f }, 0.0f, "dB", dB);
    addFloat (layout, ids::output, "Output", { -24.0f, 24.0f, 0.0f, 1.0f }, 0.0f, "dB", dB);
    addPercent (layout, ids::mix, "Mix", 100.0f);
    addFrequency (layout, ids::lowCut, "Low cut", rangeCentredOn (20.0f, 1000.0f, 150.0f), 20.0f);
    addFrequency (layout, ids::highCut, "High cut", rangeCentredOn (1000.0f, 20000.0f, 5000.0f), 20000.0f);
    // Width is a percentage that goes above 100, so addPercent's fixed range doesn't fit; 200
    // doubles the side signal.
    addFloat (layout, ids::width, "Width", { 0.0f, 200.0f, 0.0f, 1.0f }, 100.0f, "%", wholeNumber);

    addSwitch (layout, ids::noiseOn, "Noise on");
    addPercent (layout, ids::noiseAmount, "Noise", 30.0f);
    addChoice (layout, ids::noiseType, "Noise type", noiseTypeNames(), 1);
    addPercent (layout, ids::noiseTone, "Noise tone", 50.0f);
    addPercent (layout, ids::noiseFollow, "Noise follow", 0.0f);

    addSwitch (layout, ids::wobbleOn, "Wobble on");
    addPercent (layout, ids::wobbleAmount, "Wobble", 30.0f);
    addPercent (layout, ids::wobbleBalance, "Wow/Flutter", 30.0f);
    addPercent (layout, ids::wobbleRate, "Wobble rate", 40.0f);

    addSwitch (layout, ids::driveOn, "Drive on");
    addPercent (layout, ids::driveAmount, "Drive", 30.0f);
    addChoice (layout, ids::driveType, "Drive type", driveTypeNames(), 0);
    addPercent (layout, ids::driveTone, "Drive tone", 50.0f);
    addPercent (layout, ids::driveMix, "Drive mix", 100.0f);

    addSwitch (layout, ids::tapeOn, "Tape on");
    addPercent (layout, ids::tapeAmount, "Tape age", 35.0f);
    addPercent (layout, ids::tapeDropouts, "Dropouts", 0.0f);
    addPercent (layout, ids::tapeBump, "Head bump", 40.0f);

    addSwitch (layout, ids::digitalOn, "Digital on");
    addPercent (layout, ids::digitalAmount, "Digital", 100.0f);
    // The bit depth moves in steps of 0.1, the only float range here that isn't continuous.
    addFloat (layout, ids::digitalBits, "Bits", { 2.0f, 16.0f, 0.1f, 1.0f }, 10.0f, "bit", oneDecimal);
    addFrequency (layout, ids::digitalRate, "Rate", rangeCentredOn (1000.0f, 48000.0f, 8000.0f), 16000.0f);

    addSwitch (layout, ids::spaceOn, "Space on");
    addPercent (layout, ids::spaceAmount, "Space", 25.0f);
    addChoice (layout, ids::spaceType, "Space type", spaceTypeNames(), 1);
    // Decay's centre is also its default, so the knob starts halfway. Below 1 s the text has two
    // decimals, as in 0.85, and from 1 s one, as in 1.2.
    addFloat (layout, ids::spaceDecay, "Decay", rangeCentredOn (0.1f, 8.0f, 1.2f), 1.2f, "s",
              [] (float v, int) { return juce::String (v, v < 1.0f ? 2 : 1); });
    addFloat (layout, ids::spacePredelay, "Predelay", { 0.0f, 200.0f, 0.0f, 1.0f }, 10.0f, "ms", wholeNumber);

    addSwitch (layout, ids::deviceOn, "Device on");
    addPercent (layout, ids::deviceAmount, "Device", 100.0f);
    addChoice (layout, ids::deviceType, "Device type", deviceTypeNames(), 0);
    addPercent (layout, ids::deviceBreakup, "Breakup", 20.0f);
    addPercent (layout, ids::deviceTone, "Device tone", 50.0f);

    // Bypass is absent from the values currentSettings reads, so the chain's settings never carry
    // it.
    addSwitch (layout, ids::bypass, "Bypass");
    return layout;
}

const std::vector<Scene>& scenes()
{
    // A scene need not list a setting that stays at its default, because setCurrentProgram resets
    // the parameters first: Clean is empty, and Next-room TV names no breakup and so gets 20.
    // Magnitude, input and output are not reset, so a scene without them keeps the user's levels.
    // The ids are spelled out here and must match the strings in patrel::ids, since an id with no
    // parameter is skipped without a message.
    static const std::vector<Scene> list {
        { "Clean", {} },
        { "Warm Vinyl",
          { { "noise_on", 1 }, { "noise_type", 1 }, { "noise_amt", 38 }, { "noise_tone", 40 }, { "wob_on", 1 },
            { "wob_amt", 22 }, { "wob_bal", 20 }, { "drv_on", 1 }, { "drv_type", 0 }, { "drv_amt", 25 }, { "tape_on", 1 },
            { "tape_amt", 28 }, { "tape_bump", 45 } } },
        { "Cassette",
          { { "noise_on", 1 }, { "noise_type", 3 }, { "noise_amt", 30 }, { "wob_on", 1 }, { "wob_amt", 38 }, { "wob_bal", 55 },
            { "wob_rate", 45 }, { "drv_on", 1 }, { "drv_type", 1 }, { "drv_amt", 22 }, { "tape_on", 1 }, { "tape_amt", 48 },
            { "tape_drop", 12 }, { "tape_bump", 35 } } },
        { "VHS",
          { { "noise_on", 1 }, { "noise_type", 0 }, { "noise_amt", 28 }, { "noise_tone", 35 }, { "wob_on", 1 }, { "wob_amt", 32 },
            { "wob_bal", 70 }, { "tape_on", 1 }, { "tape_amt", 60 }, { "tape_drop", 30 }, { "width", 70 } } },
        { "Lo-fi Beat",
          { { "noise_on", 1 }, { "noise_type", 1 }, { "noise_amt", 34 }, { "wob_on", 1 }, { "wob_amt", 30 }, { "drv_on", 1 },
            { "drv_type", 1 }, { "drv_amt", 32 }, { "tape_on", 1 }, { "tape_amt", 42 }, { "dig_on", 1 }, { "dig_amt", 45 },
            { "dig_bits", 10 }, { "dig_rate", 22000 } } },
        { "Old Film 1930s",
          { { "dev_on", 1 }, { "dev_type", 6 }, { "dev_amt", 100 }, { "dev_breakup", 15 }, { "noise_on", 1 }, { "noise_type", 4 },
            { "noise_amt", 45 }, { "wob_on", 1 }, { "wob_amt", 22 }, { "wob_bal", 65 }, { "tape_on", 1 }, { "tape_amt", 45 },
            { "sp_on", 1 }, { "sp_type", 0 }, { "sp_amt", 14 }, { "sp_decay", 0.5f } } },
        { "Phone Call",
          { { "dev_on", 1 }, { "dev_type", 0 }, { "dev_amt", 100 }, { "dev_breakup", 20 }, { "dig_on", 1 }, { "dig_amt", 55 },
            { "dig_bits", 12 }, { "dig_rate", 8000 } } },
        { "AM Radio",
          { { "dev_on", 1 }, { "dev_type", 1 }, { "dev_amt", 100 }, { "dev_breakup", 25 }, { "noise_on", 1 }, { "noise_type", 0 },
            { "noise_amt", 26 }, { "noise_tone", 30 }, { "wob_on", 1 }, { "wob_amt", 10 }, { "wob_bal", 80 } } },
        { "Next-room TV",
          { { "dev_on", 1 }, { "dev_type", 2 }, { "dev_amt", 100 }, { "sp_on", 1 }, { "sp_type", 1 }, { "sp_amt", 42 },
            { "sp_decay", 0.9f }, { "highcut", 2800 }, { "lowcut", 160 } } },
        { "Stadium PA",
          { { "dev_on", 1 }, { "dev_type", 4 }, { "dev_amt", 100 }, { "dev_breakup", 35 }, { "sp_on", 1 }, { "sp_type", 4 },
            { "sp_amt", 48 }, { "sp_decay", 3.2f }, { "sp_pre", 90 } } },
        { "Walkie-talkie",
          { { "dev_on", 1 }, { "dev_type", 5 }, { "dev_amt", 100 }, { "dev_breakup", 55 }, { "noise_on", 1 }, { "noise_type", 0 },
            { "noise_amt", 22 }, { "noise_tone", 55 }, { "dig_on", 1 }, { "dig_amt", 40 }, { "dig_bits", 8 }, { "dig_rate", 11000 } } },
        { "Laptop Speaker", { { "dev_on", 1 }, { "dev_type", 3 }, { "dev_amt", 100 }, { "dev_breakup", 10 } } },
        { "Spring Tank",
          { { "sp_on", 1 }, { "sp_type", 2 }, { "sp_amt", 40 }, { "sp_decay", 2.2f }, { "drv_on", 1 }, { "drv_type", 0 },
            { "drv_amt", 18 } } },
    };
    return list;
}
} // namespace patrel
