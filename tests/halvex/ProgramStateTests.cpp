// Halvex's program (the factory preset chosen) through a save and a restore,
// in process and loaded from its built bundle through JUCE's VST3 hosting, as
// an outside host saves a project with a program chosen and opens it again.

#include "HalvexTestSupport.h"

#include "plugins/halvex/HalvexPresets.h"
#include "tests/support/ProgramAnnouncements.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, HALVEX_BUNDLE);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, 512);
    }
    return instance;
}

// The host's parameter changes reach the plug-in's controller from the message loop.
void letMessagesRun()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

juce::AudioProcessorParameter* programParameter (juce::AudioPluginInstance& p)
{
    for (auto* param : p.getParameters())
        if (param->getName (64) == "Program")
            return param;
    return nullptr;
}

// What the host shows for its program parameter, as its own program list names it.
juce::String shownProgram (juce::AudioPluginInstance& p)
{
    auto* param = programParameter (p);
    return param != nullptr ? param->getText (param->getValue(), 128) : juce::String();
}

// An impulse's first 0.3 s through the instance, after half a second of
// silence in which whatever a program load set in motion comes to rest.
juce::AudioBuffer<float> impulseResponse (juce::AudioPluginInstance& p)
{
    constexpr int blockSize = 512, settle = 24000, length = 14400;
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> all (channels, settle + length);
    all.clear();
    for (int ch = 0; ch < std::min (channels, p.getTotalNumInputChannels()); ++ch)
        all.setSample (ch, settle, 0.5f);
    juce::MidiBuffer midi;
    for (int start = 0; start < all.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), channels, start,
                                       std::min (blockSize, all.getNumSamples() - start));
        p.processBlock (view, midi);
    }
    juce::AudioBuffer<float> response (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        response.copyFrom (ch, 0, all, ch, settle, length);
    return response;
}

double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

/** Which of the candidate programs the instance is heard to play: the one
    whose impulse response, in a new instance the host set to that program's
    own step, matches the instance's (-1 for none). */
class ProgramEar
{
public:
    int heard (juce::AudioPluginInstance& p, std::initializer_list<int> candidates)
    {
        const auto response = impulseResponse (p);
        for (int index : candidates)
            if (largestDifference (response, reference (index)) < 1.0e-6)
                return index;
        return -1;
    }

private:
    std::map<int, juce::AudioBuffer<float>> references;

    const juce::AudioBuffer<float>& reference (int index)
    {
        auto found = references.find (index);
        if (found == references.end())
        {
            // From another program first: a new instance reports program 0,
            // and a value naming the program reported loads nothing.
            auto instance = loadBundle();
            instance->setCurrentProgram ((index + 1) % instance->getNumPrograms());
            letMessagesRun();
            instance->setCurrentProgram (index);
            letMessagesRun();
            found = references.emplace (index, impulseResponse (*instance)).first;
        }
        return found->second;
    }
};

// Neighbours with the same room type, the first and last, and ones whose
// index is no exact fraction of the program count.
const int programs[] = { 3, 4, 0, 1, 17, 27, 38, 51, 52 };

// A host's program value off the programs' own steps (a slider, a drawn
// curve, a value it kept), reached from another program or from within the
// one already playing ("from 0" is a new instance's own settings, which
// report program 0). JUCE's VST3 wrapper loads program floor(v x 53) for
// value v and names round(v x 52).
struct OffStep
{
    float value;
    int from;
};
const OffStep offSteps[] = {
    { 0.0707562f, 20 }, { 0.0707562f, 3 }, // named 4, loads 3
    { 0.015f, 10 }, { 0.0f, 10 },           // the first program
    { 17.0f / 52.0f + 1.0e-4f, 0 }, { 27.0f / 52.0f - 1.0e-4f, 0 }, // just above and below a step
    { 0.4904f, 0 }, { 0.5093f, 0 },         // either side of the middle
    { 0.70f, 0 }, { 0.72f, 0 },
    { 0.985f, 0 }, { 0.985f, 52 }, { 1.0f, 0 }, // the last program
};
constexpr int programSteps = 52;

int programLoadedBy (float value) { return std::min (programSteps, (int) (value * (programSteps + 1))); }

/** A bundle instance whose host has chosen program `from` and then set its
    program parameter to `value`, its window open or not. Open, the plug-in's
    messages run on the host's thread; closed, on Linux, on a thread of its own. */
struct HostChoice
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> window;

    HostChoice (const OffStep& step, bool windowOpen) : instance (loadBundle())
    {
        if (instance == nullptr)
            return;
        if (windowOpen)
        {
            window.reset (instance->createEditorIfNeeded());
            window->setVisible (true);
            window->addToDesktop (0);
        }
        instance->setCurrentProgram (step.from);
        letMessagesRun();
        programParameter (*instance)->setValueNotifyingHost (step.value);
        letMessagesRun();
    }
};

juce::String describe (const OffStep& step, bool windowOpen)
{
    return "value " + juce::String (step.value, 7) + " from program " + juce::String (step.from)
           + (windowOpen ? ", window open" : ", window closed");
}
} // namespace

TEST (HalvexProgramState, TheProgramSavedIsTheProgramRestoredInProcess)
{
    for (int index : programs)
    {
        SCOPED_TRACE (index);
        HalvexProcessor saved;
        saved.setCurrentProgram (index);
        juce::MemoryBlock data;
        saved.getStateInformation (data);

        HalvexProcessor restored;
        restored.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_EQ (restored.getCurrentProgram(), index);
        EXPECT_EQ (restored.getProgramName (restored.getCurrentProgram()), saved.getProgramName (index));
        EXPECT_EQ (restored.getPresetName(), halvex::factoryPresets()[(size_t) index].name);
    }
}

TEST (HalvexProgramState, TheProgramSavedIsTheProgramRestoredThroughTheBundle)
{
    for (int index : programs)
    {
        SCOPED_TRACE (index);
        auto saved = loadBundle();
        ASSERT_NE (saved, nullptr);
        ASSERT_EQ (saved->getNumPrograms(), 53);
        saved->setCurrentProgram (index);
        letMessagesRun();
        ASSERT_EQ (saved->getCurrentProgram(), index);
        juce::MemoryBlock data;
        saved->getStateInformation (data);

        auto restored = loadBundle();
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (data.getData(), (int) data.getSize());
        letMessagesRun();
        EXPECT_EQ (restored->getCurrentProgram(), index);
        EXPECT_EQ (restored->getProgramName (restored->getCurrentProgram()), saved->getProgramName (index));

        // Saved again, the restored instance's state names the same program.
        juce::MemoryBlock again;
        restored->getStateInformation (again);
        auto third = loadBundle();
        ASSERT_NE (third, nullptr);
        third->setStateInformation (again.getData(), (int) again.getSize());
        letMessagesRun();
        EXPECT_EQ (third->getCurrentProgram(), index);
    }
}

TEST (HalvexProgramState, EveryLoadOfAProgramIsToldToTheHost)
{
    HalvexProcessor p;
    hostprograms::expectEachLoadAnnounced (p, {
        { "the host's choice", [&] { p.setCurrentProgram (4); }, 4 },
        { "the editor's preset menu", [&] { halvex::loadPreset (p, halvex::factoryPresets()[7]); }, 7 },
    });
}


// Whatever the host showed, a project saved with a value between steps
// reopens playing the program that played, showing it, and with the host's
// value read back from the plug-in on that program's step.
TEST (HalvexProgramState, AHostValueBetweenStepsRestoresTheProgramThatPlayed)
{
    ProgramEar ear;
    for (const bool windowOpen : { false, true })
        for (const auto& step : offSteps)
        {
            SCOPED_TRACE (describe (step, windowOpen));
            HostChoice saved (step, windowOpen);
            ASSERT_NE (saved.instance, nullptr);
            const int plays = ear.heard (*saved.instance, { programLoadedBy (step.value) });
            ASSERT_GE (plays, 0) << "does not play program " << programLoadedBy (step.value);
            juce::MemoryBlock data;
            saved.instance->getStateInformation (data);
            saved.window.reset();

            auto restored = loadBundle();
            ASSERT_NE (restored, nullptr);
            restored->setStateInformation (data.getData(), (int) data.getSize());
            letMessagesRun();
            EXPECT_EQ (ear.heard (*restored, { plays }), plays);
            EXPECT_EQ (shownProgram (*restored), restored->getProgramName (plays));
            EXPECT_NEAR (programParameter (*restored)->getValue(), (float) plays / (float) programSteps, 1.0e-6f);
        }
}

// Told of the load while the host sets the value on the plug-in's own
// message thread (its window open), JUCE's wrapper moves the host's value to
// the loaded program's step: the host shows the program that plays. (With the
// window closed on Linux the wrapper tells the host nothing, and a value that
// stays within the program playing loads nothing to tell of: the host then
// shows the neighbour its rounding names.)
TEST (HalvexProgramState, WithTheWindowOpenAHostValueBetweenStepsShowsTheProgramItLoads)
{
    ProgramEar ear;
    for (const auto& step : offSteps)
    {
        if (programLoadedBy (step.value) == step.from)
            continue;
        SCOPED_TRACE (describe (step, true));
        HostChoice chosen (step, true);
        ASSERT_NE (chosen.instance, nullptr);
        const int loaded = programLoadedBy (step.value);
        EXPECT_EQ (ear.heard (*chosen.instance, { loaded }), loaded);
        EXPECT_EQ (shownProgram (*chosen.instance), chosen.instance->getProgramName (loaded));
        EXPECT_NEAR (programParameter (*chosen.instance)->getValue(), (float) loaded / (float) programSteps, 1.0e-6f);
    }
}
