// A thread's name reaches the kernel however long it is: cut to the 15 bytes
// Linux keeps, never at half a UTF-8 character, instead of refused.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The name the kernel shows for the calling thread.
std::string kernelName()
{
    std::ifstream comm ("/proc/self/task/" + std::to_string ((long) syscall (SYS_gettid)) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}

class NamedThread final : public juce::Thread
{
public:
    explicit NamedThread (const juce::String& name) : juce::Thread (name) {}

    void run() override { seen = kernelName(); }

    std::string seen;
};

std::string nameSeenBy (const juce::String& name)
{
    NamedThread thread (name);
    EXPECT_TRUE (thread.startThread());
    EXPECT_TRUE (thread.waitForThreadToExit (60000));
    return thread.seen;
}
} // namespace

TEST (ThreadNames, TheKernelKeepsWhatFitsOfEveryName)
{
    const struct
    {
        juce::String given;
        std::string kept;
    } cases[] = {
        { "Tolva peaks", "Tolva peaks" },
        { "Tolva test tone", "Tolva test tone" },               // exactly 15 bytes
        { "Tolva null audio device", "Tolva null audi" },
        { juce::String::fromUTF8 ("Tolva Gr\xc3\xbc\xc3\x9f" "e und K\xc3\xbc"), "Tolva Gr\xc3\xbc\xc3\x9f" "e u" },
        { juce::String::fromUTF8 ("Tolva 12345678\xc3\xa9xyz"), "Tolva 12345678" }, // bytes 15 and 16 are one character
    };

    for (const auto& c : cases)
        EXPECT_EQ (nameSeenBy (c.given), c.kept) << c.given;

    // The juce::Thread keeps its whole name for the program's own reports.
    NamedThread thread ("Tolva null audio device");
    EXPECT_EQ (thread.getThreadName(), "Tolva null audio device");
}

TEST (ThreadNames, AThreadRenamedDirectlyIsCutTheSameWay)
{
    EXPECT_EQ (pthread_setname_np (pthread_self(), "Tolva instance channel"), 0);
    EXPECT_EQ (kernelName(), "Tolva instance ");
    EXPECT_EQ (pthread_setname_np (pthread_self(), "platform_tests"), 0);
}
