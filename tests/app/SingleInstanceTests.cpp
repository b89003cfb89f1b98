// The single-instance channel: a later start's message reaches the running
// instance on its message thread; hostile, oversized or malformed input is
// refused and does not stop the channel; the folder and socket are private,
// and a name in /tmp that is not the user's own folder is never used.

#include "platform/SingleInstance.h"

#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using platform::SingleInstance;

// Runs the message loop in slices of 5 ms until the condition holds or the limit passes. The tests
// run on the message thread, so a handler gets its turn while this loop runs. Running out of time
// is not a failure here; the caller's own expectations have to notice it.
void pumpUntil (const std::function<bool()>& done, int limitMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Builds one message as it travels: four bytes of magic, the payload's length in four bytes with
// the highest first, then the payload. The declared and the actual length are separate so that a
// test can make the header lie.
juce::MemoryBlock frame (const void* payload, uint32_t declaredLength, size_t actualLength, const char* magic = "TLVI")
{
    juce::MemoryBlock b (magic, 4);
    // Each cast keeps the low eight bits of the shifted value: a length of 258 becomes 0, 0, 1, 2.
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

    // Claims the channel as a first start and collects its messages. The handler keeps a reference
    // to the array, so the array must outlive the channel; the tests declare it first for that
    // reason. The result can be null, which the callers check before going on.
    std::unique_ptr<SingleInstance> claimPrimary (juce::StringArray& received)
    {
        // Starts at a value other than the expected one, so the check below proves that claim set
        // it.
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

    // Blanks and a letter outside ASCII show that the text arrives whole and with its encoding
    // intact.
    const juce::String commandLine = "/home/someone/My Songs/Ünder Pressure.tlv";
    auto outcome = SingleInstance::Outcome::standalone;
    auto second = SingleInstance::claim (appId, commandLine, outcome);

    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (outcome, SingleInstance::Outcome::handedOver);
    // Delivery happens on the message thread, which is the one running this test, so the loop has
    // to run before the array can be read.
    pumpUntil ([&] { return received.size() > 0; });
    // Comparing with an array of one element also catches a message delivered twice.
    EXPECT_EQ (received, juce::StringArray (commandLine));
}

TEST_F (InstanceChannel, AStartThatMustRunOnItsOwnLeavesTheRunningInstanceAlone)
{
    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    // Starts as primary, so the expected standalone has to come from the call.
    auto outcome = SingleInstance::Outcome::primary;
    auto own = SingleInstance::claimUnlessRunning (appId, outcome);
    EXPECT_EQ (own, nullptr);
    EXPECT_EQ (outcome, SingleInstance::Outcome::standalone);
    // The condition is never true, so this waits the full 300 ms, time enough for a message sent
    // by mistake to show up.
    pumpUntil ([] { return false; }, 300);
    EXPECT_TRUE (received.isEmpty()) << received.joinIntoString ("|");

    // With none running it becomes the running instance, and hears later starts.
    primary.reset();
    // The same call now succeeds because the earlier owner has been destroyed and the name is
    // free.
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
    // Claims directly instead of through claimPrimary, which would set a handler at once and leave
    // no gap to test.
    auto primary = SingleInstance::claim (appId, {}, outcome);
    ASSERT_EQ (outcome, SingleInstance::Outcome::primary);

    // A true result here means that a message is accepted while there is no handler yet.
    EXPECT_TRUE (SingleInstance::send (appId, "early one"));
    EXPECT_TRUE (SingleInstance::send (appId, "early two"));

    juce::StringArray received;
    primary->setHandler ([&] (const juce::String& m) { received.add (m); });
    pumpUntil ([&] { return received.size() == 2; });
    // Both messages are kept, and in the order in which they were sent.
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
    // A socket cannot be bound to a path that already exists, whatever is there, so the leftover
    // has to be out of the way before this instance can listen.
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
    // The folder's mode must be exactly 0700. For the socket only the bits of group and others are
    // tested, so the owner's bits may differ: 0700 & 0077 is 0, while 0755 & 0077 is 0055 and
    // would fail.
    EXPECT_EQ (folderInfo.st_mode & 0777, 0700u);
    EXPECT_EQ (socketInfo.st_mode & 0077, 0u);
    EXPECT_EQ (folderInfo.st_uid, geteuid());
}

TEST_F (InstanceChannel, AFolderOpenToOthersIsMadePrivateBeforeUse)
{
    const auto folder = SingleInstance::folderFor (appId);
    folder.createDirectory();
    // chmod sets the mode outright, whereas the mode given at creation is reduced by the process's
    // umask.
    chmod (folder.getFullPathName().toRawUTF8(), 0777);

    juce::StringArray received;
    auto primary = claimPrimary (received);
    ASSERT_NE (primary, nullptr);

    struct stat info {};
    ASSERT_EQ (stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    // The open folder is taken over and tightened, not refused: the claim above succeeded as
    // primary.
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

    // 0xc3 opens a two-byte sequence and must be followed by a byte from 0x80 to 0xbf; 0x28 is not
    // one.
    const char invalidUtf8[] = { 'a', (char) 0xc3, (char) 0x28, 'b' };
    const char withNul[] = { 'a', 0, 'b' };
    // 0xc0 0x80 spells the character zero in two bytes. Strict UTF-8 forbids this longer form, and
    // a lenient decoder would turn it into the NUL refused in the case before.
    const char overlongZero[] = { 'a', (char) 0xc0, (char) 0x80, 'b' };
    // One byte above the limit is the smallest size that must be refused; the limit itself is
    // tried at the end of the test.
    juce::MemoryBlock huge ((size_t) SingleInstance::maxMessageBytes + 1);
    huge.fillWith ('x');

    // The cases mostly break one rule each: the wrong magic comes with a valid length and text,
    // and the invalid texts come with a correct header. In the 4 GB case two bytes follow a header
    // that announces 4294967295.
    const std::vector<HostileInput> inputs {
        { "wrong magic", frame ("ok", 2, 2, "EVIL") },
        { "length above the limit", frame (huge.getData(), (uint32_t) huge.getSize(), huge.getSize()) },
        { "length of 4 GB", frame ("ok", 0xffffffffu, 2) },
        { "invalid UTF-8", frame (invalidUtf8, 4, 4) },
        { "a NUL byte", frame (withNul, 3, 3) },
        { "an overlong zero", frame (overlongZero, 4, 4) },
        { "a header cut short", juce::MemoryBlock ("TLV", 3) },
    };

    // The inputs go one after another to the same channel, which is still expected to deliver a
    // message afterwards.
    for (auto& input : inputs)
        EXPECT_FALSE (SingleInstance::sendRawForTesting (appId, input.bytes.getData(), input.bytes.getSize()))
            << input.what << " was accepted";

    // The letter takes one byte in UTF-8, so the number of characters is also the number of bytes.
    EXPECT_FALSE (SingleInstance::send (appId, juce::String::repeatedString ("y", SingleInstance::maxMessageBytes + 1)))
        << "the client itself refuses a message above the limit";

    // There is no event to wait for when nothing should arrive, so the loop simply runs for a
    // fixed time.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (received.isEmpty()) << "refused input reached the handler: " << received.joinIntoString ("|");

    // The limit is inclusive: a message of exactly maxMessageBytes passes. Its arrival also shows
    // that the channel outlived the refused inputs.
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
    // The three bytes of the cut message must not reach the handler, neither alone nor in front of
    // this one.
    EXPECT_EQ (received, juce::StringArray ("after the silent one"));
}

namespace
{
// Without a runtime folder the channel is under a fixed name in /tmp, which
// anyone may have made first. A name of this test's own, so that tests
// running at once never meet.
class InstanceChannelInTmp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runtimeVariable = std::make_unique<testsupport::ScopedVariable> ("XDG_RUNTIME_DIR", "");
        // Comes after the guard is built, because building the guard sets the variable again.
        unsetenv ("XDG_RUNTIME_DIR");
        // Asked for once the variable is gone; before that the answer would lie in the runtime
        // folder instead of /tmp.
        folder = SingleInstance::folderFor (appId);
        elsewhere = juce::File::createTempFile ("tolva-elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    }

    void TearDown() override
    {
        ::unlink (folder.getFullPathName().toRawUTF8());    // a link or a file
        // The unlink above has already removed a link, so this cannot follow one into its target.
        // On a real folder unlink fails and leaves the work to this call.
        folder.deleteRecursively();
        elsewhere.deleteRecursively();
        runtimeVariable.reset();
    }

    // Makes a claim and passes the channel to the caller, who owns it. The outcome starts as
    // primary, so standalone or handedOver can only have been set by claim.
    SingleInstance::Outcome claimOutcome (std::unique_ptr<SingleInstance>& channel)
    {
        auto outcome = SingleInstance::Outcome::primary;
        channel = SingleInstance::claim (appId, "a start", outcome);
        return outcome;
    }

    // A new fixture object is built for each test, so each one gets its own random name.
    const juce::String appId = "TolvaTmpTest" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    juce::File folder, elsewhere;
    std::unique_ptr<testsupport::ScopedVariable> runtimeVariable;
};
} // namespace

TEST_F (InstanceChannelInTmp, TheFolderIsMadeForTheUserOnlyUnderTheUsersNumber)
{
    // For user number 1000 the folder is /tmp, then the identifier, a hyphen and 1000.
    EXPECT_EQ (folder, juce::File ("/tmp").getChildFile (appId + "-" + juce::String ((int) geteuid())));

    std::unique_ptr<SingleInstance> primary;
    ASSERT_EQ (claimOutcome (primary), SingleInstance::Outcome::primary);
    // As claimOutcome starts from primary, it is the channel itself that confirms the claim.
    ASSERT_NE (primary, nullptr);

    struct stat info {};
    // lstat looks at the name itself; stat would follow a link and report its target as a folder.
    ASSERT_EQ (lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, geteuid());

    juce::StringArray received;
    primary->setHandler ([&] (const juce::String& m) { received.add (m); });
    std::unique_ptr<SingleInstance> second;
    EXPECT_EQ (claimOutcome (second), SingleInstance::Outcome::handedOver);
    pumpUntil ([&] { return received.size() > 0; });
    EXPECT_EQ (received, juce::StringArray ("a start"));
}

// Whatever is found at the name and is not this user's own folder: the start
// runs on its own, makes nothing through it, changes nothing of it, and sends
// nothing into it.
TEST_F (InstanceChannelInTmp, ALinkAFileOrAFolderOfAnotherUserAtTheNameIsRefused)
{
    struct Case
    {
        const char* what;
        // Puts the obstacle at the channel's name and tells whether that worked; target is the
        // folder the links lead to or into.
        std::function<bool (const juce::File& at, const juce::File& target)> make;
    };
    const Case cases[] = {
        { "a link to a folder of this user's", [] (const juce::File& at, const juce::File& target)
          { return symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; } },
        { "a link to nowhere", [] (const juce::File& at, const juce::File& target)
          { return symlink (target.getChildFile ("missing").getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0; } },
        { "a file", [] (const juce::File& at, const juce::File&) { return at.replaceWithText ("not a folder"); } },
        { "another user's folder", [] (const juce::File& at, const juce::File&)
          { return at.createDirectory().wasOk() && chmod (at.getFullPathName().toRawUTF8(), 0777) == 0
                && chown (at.getFullPathName().toRawUTF8(), 65534, 65534) == 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (folder.getFullPathName().toRawUTF8());
        // Clears what the round before left at the name, including a folder whose chown failed.
        folder.deleteRecursively();

        // Without superuser rights chown fails and the case is skipped. For the superuser a
        // failure to set up is an error, so the assertion ends the test.
        if (! c.make (folder, elsewhere))
        {
            // Only the superuser can give a folder to another user.
            ASSERT_NE (geteuid(), 0u) << "could not make " << c.what;
            continue;
        }

        // Taken with lstat, so for a link it records the link's own mode and owner, to be compared
        // at the end of the round.
        struct stat before {};
        ASSERT_EQ (lstat (folder.getFullPathName().toRawUTF8(), &before), 0);

        // Where the name leads to a folder, someone listens there as a running
        // instance would: a start must not hand its command line to them.
        const auto socketFile = folder.getChildFile ("instance.sock");
        int listener = -1;
        // isDirectory follows links, so the listener is set up for the link to a folder and for
        // the other user's folder, but not for the dead link or the plain file.
        if (folder.isDirectory())
        {
            // Non-blocking, so that the accept below returns at once when nobody has connected.
            listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // Copying one byte less than the array holds keeps the closing zero from the
            // initialisation.
            std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
            ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
            ASSERT_EQ (::listen (listener, 8), 0);
        }

        std::unique_ptr<SingleInstance> channel;
        EXPECT_EQ (claimOutcome (channel), SingleInstance::Outcome::standalone);
        EXPECT_EQ (channel, nullptr);
        EXPECT_FALSE (SingleInstance::send (appId, "my command line"));

        if (listener >= 0)
        {
            // A negative result is the wanted one: no connection is waiting, so neither claim nor
            // send reached this socket.
            const auto connection = ::accept (listener, nullptr, nullptr);
            EXPECT_LT (connection, 0) << "a start connected to the socket in " << c.what;
            if (connection >= 0)
                ::close (connection);
            ::close (listener);
            ::unlink (socketFile.getFullPathName().toRawUTF8());
        }

        struct stat after {};
        ASSERT_EQ (lstat (folder.getFullPathName().toRawUTF8(), &after), 0);
        // st_mode holds the kind of file as well as its permissions, so this catches a link
        // replaced by a folder as well as a changed mode.
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_uid, before.st_uid);
        // Through a link, the listener's socket was itself made in this folder; it was unlinked
        // above, so whatever is counted here was left by the start.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // Counts inside the name only when it is a real folder; behind a link, the line above has
        // already counted.
        if (! S_ISLNK (after.st_mode) && S_ISDIR (after.st_mode))
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
