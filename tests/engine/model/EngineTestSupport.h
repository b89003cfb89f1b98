/*
 * Gives each test its own engine, with a fresh settings folder and a behaviour that declines
 * automatic device start-up. GoogleTest constructs a new fixture per test, which creates the
 * folder first, then the behaviour, then the engine that takes both. Edits from the helpers are
 * tied to that engine, so a test must release them before the fixture goes; members of a derived
 * fixture do so by themselves.
 */
#pragma once

#include <gtest/gtest.h>
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Edit.h"
#include "engine/model/EditLoader.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "tests/support/EngineStorage.h"

namespace enginetest
{

/** An engine that opens no devices, with its settings in a private folder. */
struct HeadlessBehaviour : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }

    engine::EditLimits getEditLimits() override
    {
        return limits;
    }

    // Read afresh on every getEditLimits() call, so a test can change it through the fixture's
    // behaviour pointer.
    engine::EditLimits limits { 100000, 100000, 16, 128, 64 };
};

inline juce::File makeTempFolder (const juce::String& name)
{
    // The random 64-bit suffix keeps runs and fixtures with the same name apart.
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tolva-engine-tests-" + juce::SystemStats::getLogonName())
                 .getChildFile (name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

struct EngineFixture : public ::testing::Test
{
    EngineFixture()
        : settingsFolder (makeTempFolder ("settings")),
          behaviour (new HeadlessBehaviour()),
          engine (testsupport::engineStorage ("TolvaEngineTests", settingsFolder),
                  std::make_unique<engine::UIBehaviour>(),
                  std::unique_ptr<engine::EngineBehaviour> (behaviour))
    {
    }

    ~EngineFixture() override
    {
        settingsFolder.deleteRecursively();
    }

    std::unique_ptr<engine::Edit> loadEdit (const juce::ValueTree& editState)
    {
        engine::Edit::Options o { engine, editState };
        return engine::Edit::createEdit (o);
    }

    std::unique_ptr<engine::Edit> emptyEdit()
    {
        return engine::Edit::createEmptyEdit (engine);
    }

    /** The tree as the project file would hold it, after a trip through XML text. */
    static juce::String toXmlText (const juce::ValueTree& v)
    {
        return v.toXmlString();
    }

    static juce::ValueTree fromXmlText (const juce::String& text)
    {
        return juce::ValueTree::fromXml (text);
    }

    // Callbacks posted from other threads wait until messages are dispatched, so call this on the
    // message thread before checking their effects.
    static void runMessageLoop (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Keep this order: members initialise as declared, and the engine's constructor needs the two
    // above it.
    juce::File settingsFolder;
    // Owned by the engine through the unique_ptr it receives; never delete it here.
    HeadlessBehaviour* behaviour;
    engine::Engine engine;
};

} // namespace enginetest
