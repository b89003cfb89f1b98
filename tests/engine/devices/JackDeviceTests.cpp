#include "tests/engine/devices/DeviceTestSupport.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace engine;
using namespace devicetest;

namespace
{
    /** A JACK server with the dummy driver under a name of its own, so that tests
        running at the same time do not meet. */
    struct JackServer
    {
        JackServer()
        {
            name = "tolva-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
            setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        }

        ~JackServer()  { stop(); }

        bool start()
        {
            if (! juce::File ("/usr/bin/jackd").existsAsFile())
                return false;

            std::vector<std::string> args { "/usr/bin/jackd", "-n", name.toStdString(), "-r", "-d", "dummy",
                                            "-r", "48000", "-p", "512", "-C", "8", "-P", "8" };
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (a.data());
            argv.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
            auto failed = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0;
            posix_spawn_file_actions_destroy (&actions);

            if (failed)
            {
                pid = 0;
                return false;
            }

            // Ready when its ports are there.
            for (int i = 0; i < 100; ++i)
            {
                if (waitpid (pid, nullptr, WNOHANG) == pid)
                {
                    pid = 0;
                    return false;
                }

                juce::ChildProcess probe;
                if (probe.start (juce::StringArray { "/usr/bin/jack_lsp" }, juce::ChildProcess::wantStdOut)
                    && probe.readAllProcessOutput().contains ("system:capture_1"))
                    return true;

                juce::Thread::sleep (50);
            }

            return false;
        }

        void stop()
        {
            if (pid <= 0)
                return;

            ::kill (pid, SIGTERM);

            for (int i = 0; i < 60 && waitpid (pid, nullptr, WNOHANG) != pid; ++i)
                juce::Thread::sleep (50);

            if (::kill (pid, 0) == 0)
            {
                ::kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }

            pid = 0;
        }

        juce::String name;
        pid_t pid = 0;
    };
}

TEST_F (DeviceFixture, JackDeviceOpensWithItsPortsAndIsReopenedWhenTheServerComesBack)
{
    JackServer server;

    if (! server.start())
        GTEST_SKIP() << "jackd with the dummy driver could not be started here";

    devices.deviceManager.getAvailableDeviceTypes();
    ASSERT_TRUE (devices.getDeviceTypeNames().contains ("JACK"));
    devices.deviceManager.setCurrentAudioDeviceType ("JACK", false);
    auto error = devices.initialise (8, 8);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_TRUE (devices.setDeviceType ("JACK").isEmpty());

    EXPECT_EQ (devices.getCurrentDeviceTypeName(), "JACK");
    EXPECT_EQ (devices.getSampleRate(), 48000.0);
    EXPECT_EQ (devices.getNumWaveInputDevices(), 4);
    EXPECT_EQ (devices.getNumWaveOutputDevices(), 4);

    // The server goes away and comes back: the chosen device is opened again.
    server.stop();
    runUntil ([this] { auto* d = devices.deviceManager.getCurrentAudioDevice(); return d == nullptr || ! d->isPlaying(); }, 3000);
    ASSERT_TRUE (server.start());
    EXPECT_TRUE (runUntil ([this] { return devices.getNumReopens() > 0; }, 8000));
    EXPECT_EQ (devices.getCurrentDeviceTypeName(), "JACK");
    ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (devices.deviceManager.getCurrentAudioDevice()->isPlaying());
    devices.closeAudioDevice();
}
