#include "GraphTestSupport.h"

namespace graphtest
{
const char* TestGainPlugin::xmlTypeName = "testgain";
const char* TestSynthPlugin::xmlTypeName = "testsynth";
const char* TestLevelPlugin::xmlTypeName = "testlevel";
}
