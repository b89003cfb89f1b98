// The single-instance channel: a later start's message reaches the running
// instance on its message thread; hostile, oversized or malformed input is
// refused and does not stop the channel; the folder and socket are private.

#include "platform/SingleInstance.h"

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using platform::SingleInstance;

void pumpUntil (const std::function<bool()>& done, int limitMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

juce::MemoryBlock frame (const void* payload, uint32_t declaredLength, size_t actualLength, const char* magic = "TLVI")
{
    juce::MemoryBlock b (magic, 4);
    const unsigned char size[4] = { (unsigned char) (declaredLength >> 24), (unsigned char) (declaredLength >> 16),
                                    (unsigned char) (declaredLength >> 8), (unsigned char) declaredLength };
    b.append (size, 4);
    b.append (payload, actualLength);
    return b;
}

// A private runtime folder for each test, so tests never meet a real instance.
class InstanceChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runtime = juce::File::createTempFile ("tolva-runtime");
        runtime.createDirectory();
        runtimeVariable = std::make_unique<testsupport::ScopedVariable> ("XDG_RUNTIME_DIR", runtime.getFullPathName());
    }

    void TearDown() override
    {
        runtimeVariable.reset();
        runtime.deleteRecursively();
    }

    std::unique_ptr<SingleInstance> claimPrimary (juce::StringArray& received)
    {
        auto outcome = SingleInstance::Outcome::standalone;
        auto channel = SingleInstance::claim (appId, "first start", outcome);
        EXPECT_EQ (outcome, SingleInstance::Outcome::primary);
        if (channel != nullptr)
            channel->setHandler ([&received] (const juce::String& m)
            {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                received.add (m);
            });
        return channel;
    }

    const juce::String appId = "TolvaTest";
    juce::File runtime;
    std::unique_ptr<testsupport::ScopedVariable> runtimeVariable;
};
} // namespace

TEST_F (InstanceChannel, ASecondStartHandsItsCommandLineToTheRunningInstance)
{
    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    const juce::String commandLine = "/home/someone/My Songs/Ünder Pressure.tlv";
    auto outcome = SingleInstance::Outcome::standalone;
    auto second = SingleInstance::claim (appId, commandLine, outcome);

    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (outcome, SingleInstance::Outcome::handedOver);
    pumpUntil ([&] { return received.size() > 0; });
    EXPECT_EQ (received, juce::StringArray (commandLine));
}

TEST_F (InstanceChannel, AStartThatMustRunOnItsOwnLeavesTheRunningInstanceAlone)
{
    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    auto outcome = SingleInstance::Outcome::primary;
    auto own = SingleInstance::claimUnlessRunning (appId, outcome);
    EXPECT_EQ (own, nullptr);
    EXPECT_EQ (outcome, SingleInstance::Outcome::standalone);
    pumpUntil ([] { return false; }, 300);
    EXPECT_TRUE (received.isEmpty()) << received.joinIntoString ("|");

    // With none running it becomes the running instance, and hears later starts.
    primary.reset();
    own = SingleInstance::claimUnlessRunning (appId, outcome);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (outcome, SingleInstance::Outcome::primary);
    juce::StringArray heard;
    own->setHandler ([&heard] (const juce::String& m) { heard.add (m); });
    EXPECT_TRUE (SingleInstance::send (appId, "later"));
    pumpUntil ([&] { return heard.size() > 0; });
    EXPECT_EQ (heard, juce::StringArray ("later"));
}

TEST_F (InstanceChannel, MessagesThatArriveBeforeTheHandlerIsSetWaitForIt)
{
    auto outcome = SingleInstance::Outcome::standalone;
    auto primary = SingleInstance::claim (appId, {}, outcome);
    ASSERT_EQ (outcome, SingleInstance::Outcome::primary);

    EXPECT_TRUE (SingleInstance::send (appId, "early one"));
    EXPECT_TRUE (SingleInstance::send (appId, "early two"));

    juce::StringArray received;
    primary->setHandler ([&] (const juce::String& m) { received.add (m); });
    pumpUntil ([&] { return received.size() == 2; });
    EXPECT_EQ (received.joinIntoString ("|"), "early one|early two");
}

TEST_F (InstanceChannel, AStaleSocketOfADeadInstanceDoesNotStopANewOne)
{
    {
        juce::StringArray ignored;
        auto first = claimPrimary (ignored);
        ASSERT_NE (first, nullptr);
    }
    // Leave a socket file behind as a crashed instance would.
    SingleInstance::folderFor (appId).getChildFile ("instance.sock").replaceWithText ("left over");

    juce::StringArray received;
    auto again = claimPrimary (received);
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (SingleInstance::send (appId, "hello"));
    pumpUntil ([&] { return received.size() > 0; });
    EXPECT_EQ (received, juce::StringArray ("hello"));
}

TEST_F (InstanceChannel, TheFolderAndSocketAreForTheUserOnly)
{
    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    struct stat folderInfo {}, socketInfo {};
    const auto folder = SingleInstance::folderFor (appId);
    ASSERT_EQ (stat (folder.getFullPathName().toRawUTF8(), &folderInfo), 0);
    ASSERT_EQ (stat (folder.getChildFile ("instance.sock").getFullPathName().toRawUTF8(), &socketInfo), 0);
    EXPECT_EQ (folderInfo.st_mode & 0777, 0700u);
    EXPECT_EQ (socketInfo.st_mode & 0077, 0u);
    EXPECT_EQ (folderInfo.st_uid, geteuid());
}

TEST_F (InstanceChannel, AFolderOpenToOthersIsMadePrivateBeforeUse)
{
    const auto folder = SingleInstance::folderFor (appId);
    folder.createDirectory();
    chmod (folder.getFullPathName().toRawUTF8(), 0777);

    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    struct stat info {};
    ASSERT_EQ (stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

struct HostileInput
{
    const char* what;
    juce::MemoryBlock bytes;
};

TEST_F (InstanceChannel, MalformedOrOversizedInputIsRefusedAndTheChannelKeepsWorking)
{
    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    const char invalidUtf8[] = { 'a', (char) 0xc3, (char) 0x28, 'b' };
    const char withNul[] = { 'a', 0, 'b' };
    juce::MemoryBlock huge ((size_t) SingleInstance::maxMessageBytes + 1);
    huge.fillWith ('x');

    const std::vector<HostileInput> inputs {
        { "wrong magic", frame ("ok", 2, 2, "EVIL") },
        { "length above the limit", frame (huge.getData(), (uint32_t) huge.getSize(), huge.getSize()) },
        { "length of 4 GB", frame ("ok", 0xffffffffu, 2) },
        { "invalid UTF-8", frame (invalidUtf8, 4, 4) },
        { "a NUL byte", frame (withNul, 3, 3) },
        { "a header cut short", juce::MemoryBlock ("TLV", 3) },
    };

    for (auto& input : inputs)
        EXPECT_FALSE (SingleInstance::sendRawForTesting (appId, input.bytes.getData(), input.bytes.getSize()))
            << input.what << " was accepted";

    EXPECT_FALSE (SingleInstance::send (appId, juce::String::repeatedString ("y", SingleInstance::maxMessageBytes + 1)))
        << "the client itself refuses a message above the limit";

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (received.isEmpty()) << "refused input reached the handler: " << received.joinIntoString ("|");

    const auto limitSized = juce::String::repeatedString ("z", SingleInstance::maxMessageBytes);
    EXPECT_TRUE (SingleInstance::send (appId, limitSized));
    pumpUntil ([&] { return received.size() > 0; });
    ASSERT_EQ (received.size(), 1);
    EXPECT_EQ (received[0], limitSized);
}

TEST_F (InstanceChannel, APeerThatStopsShortOfItsDeclaredLengthIsRefused)
{
    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    // A declared length longer than what follows, then the end of the stream.
    const auto truncated = frame ("abc", 100, 3);
    EXPECT_FALSE (SingleInstance::sendRawForTesting (appId, truncated.getData(), truncated.getSize()));
    EXPECT_TRUE (SingleInstance::send (appId, "after the silent one"));
    pumpUntil ([&] { return received.size() > 0; });
    EXPECT_EQ (received, juce::StringArray ("after the silent one"));
}
