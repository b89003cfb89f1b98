// What the fuzzers of the program's readers share: one folder for the run
// (removed when the run ends), the engine's log kept quiet, and one headless
// engine with its settings and temporary files in that folder.
#pragma once

#include "engine/model/Engine.h"
#include "tests/support/EngineStorage.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace fuzzing
{
inline const juce::File& runFolder (const char* name)
{
    struct Quiet final : juce::Logger { void logMessage (const juce::String&) override {} };
    static const juce::File* folder = [name] {
        static Quiet quiet;
        juce::Logger::setCurrentLogger (&quiet);
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile (juce::String ("tolva-") + name + "-fuzz-" + juce::String ((int) getpid())));
        f->deleteRecursively();
        f->createDirectory();
        std::atexit ([] { folder->deleteRecursively(); });
        return f;
    }();
    return *folder;
}

/** The engine as the tests make it: no devices opened, its settings and
    temporary files in the run's folder (not the cache folder every run of a
    fuzzer shares, whose files each engine deletes as it ends). */
inline engine::Engine& headlessEngine (const juce::File& folder)
{
    struct Headless final : engine::EngineBehaviour
    {
        bool autoInitialiseDeviceManager() override { return false; }
        int getNumberOfCPUsToUseForAudio() override { return 1; }
    };
    static engine::Engine* const e = [&folder] {
        juce::MessageManager::getInstance();
        return new engine::Engine (testsupport::engineStorage ("TolvaFuzz", folder.getChildFile ("settings")),
                                   std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
    }();
    return *e;
}

/** The bytes as text, as the program's readers hand text on: the settings
    store and the file readers take only valid UTF-8 (JUCE's strings are not
    made for any other), so other bytes give no text. */
inline juce::String textOf (const void* data, std::size_t size)
{
    const auto n = (int) std::min<std::size_t> (size, 1 << 20);
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data), n))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data), n);
}

inline void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace fuzzing
