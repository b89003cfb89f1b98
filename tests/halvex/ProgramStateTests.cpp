// Halvex's program (the factory preset chosen) through a save and a restore,
// in process and loaded from its built bundle through JUCE's VST3 hosting, as
// an outside host saves a project with a program chosen and opens it again.

#include "HalvexTestSupport.h"

#include "plugins/halvex/HalvexPresets.h"
#include "tests/support/ProgramAnnouncements.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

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

// Neighbours with the same room type, the first and last, and ones whose
// index is no exact fraction of the program count.
const int programs[] = { 3, 4, 0, 1, 17, 27, 38, 51, 52 };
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
