// Writes one line through the harness's console, then waits until it is
// killed (at most a minute): a test reading its standard output through a
// pipe must see the line while the program still runs, which only a flush
// at the end of the line gives (stdio buffers a pipe block by block).

#include "selftest/SelfTestConsole.h"

#include <thread>

int main()
{
    SelfTest::printLine ("  ok    the line is out before the program ends");
    std::this_thread::sleep_for (std::chrono::seconds (60));
    return 0;
}
