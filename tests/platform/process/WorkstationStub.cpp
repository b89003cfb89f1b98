// A stand-in for the workstation in the process-control tests: starts the
// program it is given (with the rest of its arguments) the way the engine
// manager starts the service, prints the child's pid on a line of its own and
// then waits to be killed. The test kills it with SIGKILL and looks for the
// child.
//   WorkstationStub <program> [arguments...]

#include "platform/process/EngineProcess.h"

#include <cstdio>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;
    platform::process::Launch launch;
    launch.executable = juce::File (juce::String::fromUTF8 (argv[1]));
    for (int i = 2; i < argc; ++i)
        launch.arguments.add (juce::String::fromUTF8 (argv[i]));
    launch.workingFolder = juce::File::getCurrentWorkingDirectory();

    auto child = platform::process::EngineProcess::start (launch);
    if (child == nullptr)
        return 3;
    std::printf ("%d\n", child->getPid());
    std::fflush (stdout);
    for (;;)
        ::pause();
}
