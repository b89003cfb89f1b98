/*
 * Runs a private pulseaudio child process and plays test signals into it, working out on the
 * monotonic clock when a chosen frame is heard. The constructors redirect this process's
 * PulseAudio clients through environment variables, so one must run before a client connects.
 * start() then spawns the server on the same socket path and polls until it answers, play()
 * connects through those variables, and stop() ends and reaps the child. The process id ties these
 * together: zero means there is no child to signal or wait for.
 */
#include "tests/engine/devices/SoundServerTesting.h"
#include "engine/devices/LoopbackStream.h"

#include <pulse/simple.h>
#include <pulse/error.h>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <vector>

extern char** environ;

namespace devicetest
{

namespace
{
    // The random suffix keeps test processes running at the same time out of each other's folders.
    juce::File makePrivateFolder (const char* stem)
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile (juce::String (stem) + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        f.createDirectory();
        f.setExecutePermission (true);
        return f;
    }

    // Changes the environment of the whole process, replacing values already set. The socket name
    // "native" has to match the one start() gives the server. The empty client configuration keeps
    // the user's own settings from applying.
    void pointClientsAt (const juce::File& folder)
    {
        const auto server = "unix:" + folder.getChildFile ("native").getFullPathName();
        setenv ("PULSE_SERVER", server.toRawUTF8(), 1);
        setenv ("PULSE_COOKIE", folder.getChildFile ("cookie").getFullPathName().toRawUTF8(), 1);
        setenv ("PULSE_CLIENTCONFIG", "/dev/null", 1);
    }
}

SoundServer::SoundServer (double r) : outputRate (r)
{
    folder = makePrivateFolder ("tolva-sound-server-");
    pointClientsAt (folder);
}

SoundServer::~SoundServer()
{
    // The server goes first, because its socket, log and state lie in the folder deleted next.
    stop();
    folder.deleteRecursively();
}

bool SoundServer::start()
{
    const juce::File binary ("/usr/bin/pulseaudio");
    if (! binary.existsAsFile())
    {
        problem = "/usr/bin/pulseaudio is not installed (the package pulseaudio, listed in tools/debian-packages.txt)";
        return false;
    }

    const auto socket = folder.getChildFile ("native").getFullPathName();
    const auto log = folder.getChildFile ("server.log");

    // -n: none of the user's configuration; no daemon, no pid file, no shared
    // memory or real-time requests, which a chroot or a root login may refuse.
    std::vector<std::string> args {
        binary.getFullPathName().toStdString(), "-n", "--daemonize=no", "--system=false", "--use-pid-file=no",
        "--exit-idle-time=-1", "--disable-shm=yes", "--realtime=no", "--high-priority=no",
        "--log-target=stderr", "--log-level=warning",
        "-L", std::string ("module-null-sink sink_name=") + sinkName + " rate=" + std::to_string ((int) outputRate) + " channels=2 format=float32le"
                 + " sink_properties='device.description=\"" + sinkDescription + "\"'",
        "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket.toStdString()
    };

    // These pointers refer into the strings of args, so args must not change until the spawn is
    // done. The closing null marks the end of the list, as for envp below.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // The server's environment keeps it in the private folder (its state and runtime files).
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // rfind with position 0 matches only a prefix. Dropping these entries leaves no second
        // HOME or runtime folder beside the ones added below, and keeps the client variables set
        // by pointClientsAt away from the server.
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind ("PULSE_", 0) != 0)
            env.push_back (entry);
    }
    env.push_back ("HOME=" + folder.getFullPathName().toStdString());
    env.push_back ("XDG_RUNTIME_DIR=" + folder.getFullPathName().toStdString());
    env.push_back ("PULSE_RUNTIME_PATH=" + folder.getChildFile ("runtime").getFullPathName().toStdString());
    env.push_back ("PULSE_STATE_PATH=" + folder.getChildFile ("state").getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error joins the log only after standard output has been opened on it. The server
    // logs to standard error, and the failure messages below read that file.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    const auto failed = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0;
    posix_spawn_file_actions_destroy (&actions);

    if (failed)
    {
        // Keeps a later stop(), also the destructor's, from signalling an id that is no child of
        // this process.
        pid = 0;
        problem = "pulseaudio could not be run";
        return false;
    }

    // A loaded machine can take its time to start a server: the deadline only
    // stops a test whose server never answers.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        int status = 0;
        // Checked before the socket, so a server that dies early fails at once instead of using up
        // the deadline. This call also reaps the child, hence the id is cleared.
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = 0;
            problem = "pulseaudio ended at once (exit status " + juce::String (WEXITSTATUS (status)) + "); its log:\n"
                        + log.loadFileAsString();
            return false;
        }

        if (engine::LoopbackStream::isServerRunning())
            return true;

        juce::Thread::sleep (50);
    }

    problem = "pulseaudio did not answer on its socket within a minute; its log:\n" + log.loadFileAsString();
    stop();
    return false;
}

void SoundServer::stop()
{
    // Makes repeated calls harmless. An id of 0 passed to kill would signal this process's own
    // group.
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    // Allows about two seconds (100 waits of 20 ms) for an orderly exit, and reaps the child as
    // soon as it ends.
    for (int i = 0; i < 100 && waitpid (pid, nullptr, WNOHANG) != pid; ++i)
        juce::Thread::sleep (20);

    // Zero means the child is still running. If the loop has already reaped it, waitpid gives -1
    // here and no kill is sent.
    if (waitpid (pid, nullptr, WNOHANG) == 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    pid = 0;
}

std::int64_t SoundServer::play (const juce::AudioBuffer<float>& stereo, int markFrame)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = (std::uint32_t) rate;
    spec.channels = 2;

    // A short buffer: writes keep the output's pace, and the server's latency
    // tells when what was written is heard.
    pa_buffer_attr attr {};
    attr.maxlength = (std::uint32_t) -1;
    // Sizes are in bytes, at 8 per frame (two 4-byte floats): 0.05 s at 48 kHz is 2400 frames, or
    // 19200 bytes.
    attr.tlength = (std::uint32_t) (0.05 * rate) * 8;
    attr.prebuf = (std::uint32_t) (0.01 * rate) * 8;
    attr.minreq = (std::uint32_t) -1;
    attr.fragsize = (std::uint32_t) -1;

    int error = 0;
    // The null server name makes the client use PULSE_SERVER.
    auto* s = pa_simple_new (nullptr, "Tolva test player", PA_STREAM_PLAYBACK, sinkName, "test", &spec, nullptr, &attr, &error);
    if (s == nullptr)
        return 0;

    const int chunk = (int) (0.005 * rate);
    std::vector<float> interleaved ((size_t) chunk * 2);
    std::int64_t markTime = 0;
    auto bestWindow = std::numeric_limits<std::int64_t>::max();

    for (int start = 0; start < stereo.getNumSamples(); start += chunk)
    {
        const int n = juce::jmin (chunk, stereo.getNumSamples() - start);
        // The modulo sends a mono buffer's one channel to both sides.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved[(size_t) (2 * i + c)] = stereo.getSample (c % stereo.getNumChannels(), start + i);

        if (pa_simple_write (s, interleaved.data(), (size_t) n * 8, &error) < 0)
        {
            pa_simple_free (s);
            return 0;
        }

        // A mark at or beyond the end of the buffer never gets here, so the result stays 0.
        if (markFrame < start + n)
        {
            // Latency: until the last frame written is heard. Asked after every
            // write from the mark on, and the answer read in the shortest window
            // of the clock kept: on a loaded machine this thread can be put
            // aside between the question and the clock, which moves the time
            // found by as long.
            const auto before = engine::LoopbackStream::clockNow();
            const auto latency = (std::int64_t) pa_simple_get_latency (s, &error);
            const auto after = engine::LoopbackStream::clockNow();
            if (after - before < bestWindow)
            {
                bestWindow = after - before;
                const auto framesAfterMark = (std::int64_t) (start + n - markFrame);
                // Latency is in microseconds, so times 10 gives 100-ns units. The last written
                // frame is heard at the window's midpoint plus latency, and the mark earlier by
                // the frames between. With mark 1000 and 1200 frames written, 200 frames take off
                // 41666 units, about 4.2 ms.
                markTime = (before + after) / 2 + latency * 10 - framesAfterMark * 10000000 / (std::int64_t) rate;
            }
        }
    }

    // Waits until everything written has been played, so the end of the signal is not cut off.
    pa_simple_drain (s, &error);
    pa_simple_free (s);
    return markTime;
}

NoSoundServer::NoSoundServer()
{
    folder = makePrivateFolder ("tolva-no-sound-server-");
    pointClientsAt (folder);
}

NoSoundServer::~NoSoundServer()
{
    folder.deleteRecursively();
}

} // namespace devicetest
