// A VST3 module with one fault, for testing that reading plug-in bundles
// survives it: the module's entry point aborts the process, ends it, never
// returns, or the module has no plug-in factory at all.

#include <chrono>
#include <cstdlib>
#include <thread>

#define TOLVA_EXPORT extern "C" __attribute__ ((visibility ("default")))

TOLVA_EXPORT bool ModuleEntry (void*)
{
   #if TOLVA_FAULT_CRASH
    std::abort();
   #elif TOLVA_FAULT_EXIT
    std::_Exit (2);
   #elif TOLVA_FAULT_HANG
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
   #endif
    return true;
}

TOLVA_EXPORT bool ModuleExit()
{
    return true;
}

TOLVA_EXPORT void* GetPluginFactory()
{
    return nullptr;
}
