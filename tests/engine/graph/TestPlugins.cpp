#include "GraphTestSupport.h"
#include "engine/graph/WorkerPool.h"

namespace graphtest
{
const char* TestGainPlugin::xmlTypeName = "testgain";
const char* TestSynthPlugin::xmlTypeName = "testsynth";
const char* TestLevelPlugin::xmlTypeName = "testlevel";

// A live graph's helpers run their jobs marked as audio threads, as the thread that
// plays the context is: the guard fails a test whose helper allocates, locks or
// opens a file.
static const bool helpersGuarded = []
{
    engine::graph::WorkerPool::setHelperObserver (audiothreadguard::audioBlockObserver);
    return true;
}();
}
