/*
 * Measures an external audio program by running it as a child process and streaming a buffer
 * through it over JACK. start() builds the chain in order of need: display, server, the bench's
 * client, the program, then the connections. Each child's id goes into State as soon as it is
 * spawned, so a failure halfway returns null and the destructor stops whatever had started. run()
 * then hands the input to State::process on JACK's thread, with the atomic `feeding` flag passing
 * ownership of the buffers and level sums back and forth. passThrough() is the other end of such a
 * connection: the main loop of a child process, stopped by SIGTERM.
 */
#include "bench/plugins/JackPeer.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench
{
namespace
{
using namespace std::chrono_literals;

/** The bench's environment with the display and JACK server of its own. */
std::vector<std::string> childEnvironment (const std::string& display, const std::string& server)
{
    // The inherited values are dropped before new ones are added, since a name that appears twice
    // in an environment may be read from either entry. With no display given, the child gets no
    // DISPLAY at all rather than the user's own.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind ("DISPLAY=", 0) != 0 && entry.rfind ("JACK_DEFAULT_SERVER=", 0) != 0
            && entry.rfind ("JACK_NO_START_SERVER=", 0) != 0)
            env.push_back (entry);
    }
    if (! display.empty())
        env.push_back ("DISPLAY=" + display);
    if (! server.empty())
        env.push_back ("JACK_DEFAULT_SERVER=" + server);
    env.push_back ("JACK_NO_START_SERVER=1"); // never a default server of the program's own
    return env;
}

/** Starts `argv` with its output discarded; -1 when it cannot be started.
    `keepFd` stays open in the child (Xvfb's -displayfd). */
pid_t spawn (const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1)
{
    // The pointer arrays borrow the strings of `argv` and `env`, which outlive the spawn call.
    // Both arrays must end in a null pointer, as exec expects.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    (void) keepFd; // inherited: the pipe is made without close-on-exec
    // posix_spawnp searches PATH and returns its error as a number. The id counts only when that
    // number is 0, hence the explicit -1 otherwise.
    pid_t pid = -1;
    const int result = posix_spawnp (&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : -1;
}

/** Whether the child still runs; one that has ended is reaped and its id
    forgotten (so that no later signal can reach a process that took it over). */
bool alive (pid_t& pid)
{
    // With WNOHANG waitpid gives 0 while the child runs, its id once it has ended and -1 when
    // there is no such child; the last two both clear the id.
    if (pid > 0 && waitpid (pid, nullptr, WNOHANG) != 0)
        pid = -1;
    return pid > 0;
}

/** Asks a child to end, then makes it; waits for it either way. */
void stop (pid_t& pid)
{
    // This guard also covers children that were never started: kill with -1 would signal every
    // process the user may signal.
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    // 500 tries of 20 ms give the child about 10 s to clean up before SIGKILL, which it cannot
    // catch.
    for (int i = 0; i < 500; ++i) // (jackd takes a second or two to unregister)
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for (20ms);
    }
    kill (pid, SIGKILL);
    // This wait may block, but a killed child ends soon, and without it the child would stay
    // behind as a zombie.
    waitpid (pid, nullptr, 0);
    pid = -1;
}

// Reads a clock in nanoseconds; run() gives it the CPU clock of the program's process, so the time
// covers all its threads.
double cpuNs (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}

// Replaces an argument only when the whole of it is the placeholder: "{server}" becomes the name,
// while "--name={server}" stays as it is.
std::string substitute (std::string s, const std::string& server, const std::string& client)
{
    if (s == "{server}")
        return server;
    if (s == "{client}")
        return client;
    return s;
}
} // namespace

// All that one measurement holds: the children, the bench's JACK client and what it shares with
// JACK's thread. JACK keeps a pointer to this object as the callback's argument, so it must stay
// at its address until the client is closed.
struct JackPeer::State
{
    // -1 stands for "not running", which stop() and alive() both accept.
    pid_t display = -1, server = -1, program = -1;
    std::string serverName;
    jack_client_t* client = nullptr;
    // The directions are the client's own: `feed` are its output ports, wired to the program's
    // inputs, and `back` its input ports, wired to the program's outputs.
    jack_port_t* feed[2] {};
    jack_port_t* back[2] {};

    // Set by the message thread while not feeding; read by JACK's thread.
    const float* input[2] {};
    // Samples per channel; process() sends zeros past this point.
    long length = 0;
    // Shared with JACK's thread.
    std::atomic<bool> feeding { false };
    std::atomic<long> position { 0 };
    // Counts the frames of all cycles, fed or silent, and is never reset; run() takes the
    // difference of two readings.
    std::atomic<long long> frames { 0 };
    // Written by JACK's thread while feeding, read once it has stopped.
    double sumSquares = 0.0;
    float peak = 0.0f;

    /** JACK's thread: the next block of the input out, the program's output in. */
    static int process (jack_nframes_t n, void* arg)
    {
        auto& s = *static_cast<State*> (arg);
        float* out[2] = { static_cast<float*> (jack_port_get_buffer (s.feed[0], n)),
                          static_cast<float*> (jack_port_get_buffer (s.feed[1], n)) };
        const float* in[2] = { static_cast<const float*> (jack_port_get_buffer (s.back[0], n)),
                               static_cast<const float*> (jack_port_get_buffer (s.back[1], n)) };
        // The acquire pairs with the release in run(), so the input pointers, length and cleared
        // sums are visible here once the flag is.
        if (s.feeding.load (std::memory_order_acquire))
        {
            const long pos = s.position.load (std::memory_order_relaxed);
            for (int c = 0; c < 2; ++c)
                for (jack_nframes_t i = 0; i < n; ++i)
                {
                    // The last block is padded: with 1000 samples in blocks of 256, the fourth
                    // starts at 768, sends 232 samples and 24 zeros, and moves the position to
                    // 1024, which ends the feed.
                    out[c][i] = pos + (long) i < s.length ? s.input[c][pos + (long) i] : 0.0f;
                    s.sumSquares += (double) in[c][i] * in[c][i];
                    s.peak = std::max (s.peak, std::abs (in[c][i]));
                }
            s.position.store (pos + (long) n, std::memory_order_relaxed);
            // This store comes last, after the sums and the position, because it hands them to the
            // waiting thread.
            if (pos + (long) n >= s.length)
                s.feeding.store (false, std::memory_order_release);
        }
        else
            for (auto* o : out)
                std::fill (o, o + n, 0.0f);
        s.frames.fetch_add (n, std::memory_order_relaxed);
        return 0;
    }
};

std::unique_ptr<JackPeer> JackPeer::start (const JackProgram& wanted, double sampleRate, int blockSize, std::string& error)
{
    std::unique_ptr<JackPeer> peer (new JackPeer());
    peer->state = std::make_unique<State>();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is kept
    // whole.
    peer->programName = wanted.program.substr (wanted.program.find_last_of ('/') + 1);
    auto& s = *peer->state;
    const std::string clientName = "peer";

    std::string display;
    if (wanted.needsDisplay)
    {
        // Xvfb picks a free display number itself and writes it to the pipe as text with a
        // newline.
        int fds[2];
        if (pipe (fds) != 0)
        {
            error = "no pipe for the display's number";
            return {};
        }
        s.display = spawn ({ "Xvfb", "-displayfd", std::to_string (fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24" },
                           childEnvironment ("", ""), fds[1]);
        // The parent's copy of the write end must go: with it open, the read end would not report
        // a hang-up if Xvfb died, and the poll below would sit out its 10 s.
        close (fds[1]);
        char text[16] {};
        pollfd wait { fds[0], POLLIN, 0 };
        if (s.display > 0 && poll (&wait, 1, 10000) == 1)
            (void) ! read (fds[0], text, sizeof text - 1);
        close (fds[0]);
        // A timeout or an Xvfb that ended without writing leaves `text` all zero bytes, which the
        // digit check catches.
        if (s.display <= 0 || text[0] < '0' || text[0] > '9')
        {
            error = "Xvfb did not start (Debian's xvfb)";
            return {};
        }
        // "99\n" becomes ":99".
        display = ":" + std::string (text, std::strcspn (text, "\n"));
    }

    // JACK keeps a machine-wide registry of a few servers, and a server that
    // was killed keeps its entry until one of the same name starts: so the
    // bench's servers take one of four fixed names (one in use by another
    // bench is refused, and the next is tried), never a new name each run.
    // Until a server is up the client library reports every try: kept quiet.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    std::string server;
    for (int n = 1; n <= 4 && s.client == nullptr; ++n)
    {
        server = "tolva-bench-" + std::to_string (n);
        s.server = spawn ({ "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", std::to_string ((int) sampleRate), "-p",
                            std::to_string (blockSize) },
                          childEnvironment (display, server));
        if (s.server <= 0)
        {
            error = "jackd did not start (Debian's jackd2)";
            return {};
        }
        // Up to 100 tries 50 ms apart, about 5 s for a name. The wait ends early when jackd exits,
        // as it does when it refuses a name.
        for (int tries = 0; tries < 100 && s.client == nullptr && alive (s.server); ++tries)
        {
            jack_status_t status {};
            s.client = jack_client_open ("tolva-bench", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.c_str());
            if (s.client == nullptr)
                std::this_thread::sleep_for (50ms);
        }
        // The child is stopped before its id is overwritten by the next attempt; otherwise it
        // could no longer be ended or reaped.
        if (s.client == nullptr)
            stop (s.server);
    }
    if (s.client == nullptr)
    {
        error = "no JACK server of the bench's own came up (tolva-bench-1 to 4 in use, or JACK's registry of servers full)";
        return {};
    }
    // Recorded only once a client is connected; while it is empty the destructor leaves /dev/shm
    // alone.
    s.serverName = server;
    // The peer's figure is comparable only at the block size and rate asked for, so a server that
    // settled on others is refused.
    if ((int) jack_get_buffer_size (s.client) != blockSize || (int) jack_get_sample_rate (s.client) != (int) sampleRate)
    {
        error = "the JACK server runs another block size or rate";
        return {};
    }
    const char* names[4] { "feed_L", "feed_R", "return_L", "return_R" };
    for (int c = 0; c < 2; ++c)
    {
        s.feed[c] = jack_port_register (s.client, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        s.back[c] = jack_port_register (s.client, names[2 + c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    // The ports and the callback must be in place before jack_activate, because process() may run
    // from that moment and uses all four ports.
    if (s.feed[0] == nullptr || s.feed[1] == nullptr || s.back[0] == nullptr || s.back[1] == nullptr
        || jack_set_process_callback (s.client, &State::process, &s) != 0 || jack_activate (s.client) != 0)
    {
        error = "the bench's JACK client could not be set up";
        return {};
    }

    // The program registers under `clientName` only if its arguments pass "{client}" on; its ports
    // are looked up by that name below.
    std::vector<std::string> argv { wanted.program };
    for (const auto& a : wanted.arguments)
        argv.push_back (substitute (a, server, clientName));
    s.program = spawn (argv, childEnvironment (display, server));
    if (s.program <= 0)
    {
        error = wanted.program + " is not installed";
        return {};
    }

    // The program's two inputs and two outputs, once it has made them.
    const std::string pattern = "^" + clientName + ":";
    std::vector<std::string> ins, outs;
    // Up to 200 tries 50 ms apart, about 10 s. Both lists are emptied on each try, or the same
    // port found twice would count as two.
    for (int tries = 0; tries < 200 && (ins.size() < 2 || outs.size() < 2) && alive (s.program); ++tries)
    {
        std::this_thread::sleep_for (50ms);
        ins.clear();
        outs.clear();
        for (auto [list, flags] : { std::pair { &ins, JackPortIsInput }, std::pair { &outs, JackPortIsOutput } })
            if (const char** ports = jack_get_ports (s.client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags))
            {
                for (const char** p = ports; *p != nullptr; ++p)
                    list->push_back (*p);
                jack_free (ports);
            }
    }
    if (ins.size() < 2 || outs.size() < 2)
    {
        error = wanted.program + " did not come up with two inputs and two outputs";
        return {};
    }
    // The first two ports of each direction, in the order JACK lists them, are taken as left and
    // right; further ports stay unconnected.
    for (int c = 0; c < 2; ++c)
        if (jack_connect (s.client, jack_port_name (s.feed[c]), ins[(size_t) c].c_str()) != 0
            || jack_connect (s.client, outs[(size_t) c].c_str(), jack_port_name (s.back[c])) != 0)
        {
            error = "could not connect " + wanted.program;
            return {};
        }
    return peer;
}

// Takes things down in the reverse order of their use: the client first, so that JACK's thread no
// longer touches State, then the program, the server it is connected to, and last the display.
JackPeer::~JackPeer()
{
    if (state == nullptr)
        return;
    if (state->client != nullptr)
    {
        jack_deactivate (state->client);
        jack_client_close (state->client);
    }
    stop (state->program);
    stop (state->server);
    stop (state->display);
    // What a server that had to be stopped hard leaves in shared memory
    // (every name holds this server's between underscores).
    if (DIR* shm = state->serverName.empty() ? nullptr : opendir ("/dev/shm"))
    {
        const std::string mark = "_" + state->serverName + "_";
        while (const dirent* entry = readdir (shm))
            if (std::string (entry->d_name).find (mark) != std::string::npos)
                unlink (("/dev/shm/" + std::string (entry->d_name)).c_str());
        closedir (shm);
    }
}

// The length comes from the left channel, so the right one must hold at least as many samples. The
// result is NAN when the measurement fails, and the two levels are then left unwritten.
double JackPeer::run (const std::array<std::vector<float>, 2>& input, double& rmsDb, double& peakDb)
{
    auto& s = *state;
    s.input[0] = input[0].data();
    s.input[1] = input[1].data();
    s.length = (long) input[0].size();
    s.sumSquares = 0.0;
    s.peak = 0.0f;
    s.position.store (0);
    clockid_t clock {};
    if (clock_getcpuclockid (s.program, &clock) != 0)
        return NAN;

    const double cpuBefore = cpuNs (clock);
    const long long framesBefore = s.frames.load();
    s.feeding.store (true, std::memory_order_release);
    jack_set_freewheel (s.client, 1);
    // The limit grows with the input: 480000 samples allow 60 s plus 120 s. It only has to catch a
    // program that hangs, so it is generous.
    const auto deadline = std::chrono::steady_clock::now() + 60s + std::chrono::seconds (s.length / 4000);
    while (s.feeding.load (std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline && alive (s.program))
        std::this_thread::sleep_for (1ms);
    jack_set_freewheel (s.client, 0);
    const double cpuAfter = cpuNs (clock);
    // Includes the padding and any silent cycles around the feed, because the CPU time was spent
    // on those as well.
    const long long frames = s.frames.load() - framesBefore;
    // The exchange tells whether the feed was still going, meaning the deadline passed or the
    // program ended, and switches it off in the same step.
    if (s.feeding.exchange (false) || frames <= 0)
        return NAN;
    // The mean is over both channels. The floors keep the logarithm finite: a silent output reads
    // -200 dB for both levels.
    rmsDb = 10.0 * std::log10 (std::max (1.0e-20, s.sumSquares / (2.0 * (double) s.length)));
    peakDb = 20.0 * std::log10 (std::max (1.0e-10f, s.peak));
    return (cpuAfter - cpuBefore) / (double) frames;
}

namespace
{
// Globals, because a signal handler has no argument to carry a pointer; passThrough() runs one
// client in its process, so one set is enough.
std::atomic<bool> passThroughEnds { false };
jack_port_t* passIn[2] {};
jack_port_t* passOut[2] {};

int passProcess (jack_nframes_t n, void*)
{
    for (int c = 0; c < 2; ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (passIn[c], n));
        auto* out = static_cast<float*> (jack_port_get_buffer (passOut[c], n));
        std::copy (in, in + n, out);
    }
    return 0;
}
} // namespace

int JackPeer::passThrough (const char* server, const char* client)
{
    // Set before the client opens, so that an early SIGTERM from stop() is remembered and the loop
    // below ends at once. The handler does no more than set the flag; the JACK calls are left to
    // the main thread.
    std::signal (SIGTERM, [] (int) { passThroughEnds.store (true); });
    jack_status_t status {};
    jack_client_t* c = jack_client_open (client, (jack_options_t) (JackNoStartServer | JackServerName), &status, server);
    if (c == nullptr)
        return 1;
    const char* names[4] { "in.L", "in.R", "out.L", "out.R" };
    for (int k = 0; k < 2; ++k)
    {
        passIn[k] = jack_port_register (c, names[k], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        passOut[k] = jack_port_register (c, names[2 + k], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    jack_set_process_callback (c, &passProcess, nullptr);
    if (jack_activate (c) != 0)
        return 1;
    // The copying happens on JACK's thread; this one only waits, waking every 20 ms so as to add
    // little to the measured CPU time.
    while (! passThroughEnds.load())
        std::this_thread::sleep_for (20ms);
    jack_deactivate (c);
    jack_client_close (c);
    return 0;
}
} // namespace bench
