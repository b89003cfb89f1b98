/*
 * Crash reporting here runs in two phases that share the static buffers below. While the process
 * is healthy, prepare fills in the paths, system name, clock offset and backtrace descriptor;
 * later reportUnhandled or reportFatal goes through writeBlock, which reads them. writeBlock
 * rebuilds the text from the start of the block with the append helpers, which drop what doesn't
 * fit, then passes the result to appendToFile once per log. Without prepare the paths are empty
 * and no file is written.
 */
#include "app/diagnostics/CrashLog.h"

#include "settings/Settings.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CrashLog
{
namespace
{
constexpr size_t pathBytes = 4096;
char besidePath[pathBytes];
char userFolderPath[pathBytes];
char userPath[pathBytes];
char systemName[256];
long localOffsetSeconds = 0;

// The backtrace is written by glibc into this in-memory file (without
// allocating), read back and re-shaped into the block.
int backtraceFd = -1;

// The extra 32 KB over the symbols buffer takes the heading, the frame indexes and the added
// carriage returns.
constexpr size_t blockBytes = 96 * 1024;
char block[blockBytes];
size_t blockLength = 0;

constexpr size_t symbolBytes = 64 * 1024;
char symbols[symbolBytes];

void copyPath (char* target, const juce::String& text)
{
    std::strncpy (target, text.toRawUTF8(), pathBytes - 1);
    // strncpy leaves no terminator when the text fills the buffer, so a path is cut at 4095 bytes
    // and closed here.
    target[pathBytes - 1] = 0;
}

void append (const char* text) noexcept
{
    // A full block cuts the text silently. Nothing terminates the block: blockLength alone marks
    // its end.
    while (*text != 0 && blockLength < blockBytes - 1)
        block[blockLength++] = *text++;
}

void appendChar (char c) noexcept
{
    if (blockLength < blockBytes - 1)
        block[blockLength++] = c;
}

void appendNumber (long value, int minimumDigits = 1) noexcept
{
    char digits[24];
    int n = 0;
    auto v = value < 0 ? -value : value;

    // Digits come out lowest first and are printed backwards below; do-while gives zero its one
    // digit. With value 5 and a minimum of 2, the array holds '5', '0' and prints "05".
    do { digits[n++] = (char) ('0' + v % 10); v /= 10; } while (v > 0 && n < 20);
    while (n < minimumDigits)
        digits[n++] = '0';
    if (value < 0)
        appendChar ('-');
    while (n > 0)
        appendChar (digits[--n]);
}

void appendLineBreak() noexcept { append ("\r\n"); }

// Local date and time as JUCE writes them ("17 Dec 2026 14:03:22"), from the
// clock and the offset taken at start-up (the time-zone database is not
// async-signal-safe).
void appendTime() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    const long long local = (long long) now.tv_sec + localOffsetSeconds;
    long long days = local / 86400;
    long long secondsOfDay = local % 86400;
    if (secondsOfDay < 0) { secondsOfDay += 86400; --days; }

    // Civil date from a day count (proleptic Gregorian calendar).
    days += 719468;
    // An era is 400 years or 146097 days, and years here begin on 1 March, so a leap day falls at
    // the end. For 17 Dec 2026 the shifted count is 740272: era 5, day 9787 of it, year 26, day
    // 291 of that year, mp 9, which gives day 17, month 12.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    appendNumber ((long) day);
    appendChar (' ');
    append (months[month - 1]);
    appendChar (' ');
    appendNumber ((long) year);
    appendChar (' ');
    appendNumber ((long) (secondsOfDay / 3600), 2);
    appendChar (':');
    appendNumber ((long) (secondsOfDay / 60 % 60), 2);
    appendChar (':');
    appendNumber ((long) (secondsOfDay % 60), 2);
}

// One line per frame: "index: module(symbol+offset) [address]", innermost first.
void appendBacktrace() noexcept
{
    void* frames[128];
    const auto count = backtrace (frames, 128);

    // Emptying the in-memory file first keeps the tail of a longer, earlier backtrace out of this
    // one. A descriptor of -1 means prepare hasn't run or couldn't create the file.
    if (backtraceFd < 0 || ftruncate (backtraceFd, 0) != 0 || lseek (backtraceFd, 0, SEEK_SET) != 0)
    {
        append ("(no backtrace)");
        appendLineBreak();
        return;
    }

    backtrace_symbols_fd (frames, count, backtraceFd);

    // Writing left the file offset at the end, so it must go back to 0 before reading. If that or
    // the read fails, got isn't positive and the loop adds no frames.
    ssize_t got = 0;
    if (lseek (backtraceFd, 0, SEEK_SET) == 0)
        got = read (backtraceFd, symbols, symbolBytes - 1);

    long index = 0;
    bool atLineStart = true;

    for (ssize_t i = 0; i < got; ++i)
    {
        if (atLineStart)
        {
            appendNumber (index++);
            append (": ");
            atLineStart = false;
        }

        if (symbols[i] == '\n')
        {
            appendLineBreak();
            atLineStart = true;
        }
        else
        {
            appendChar (symbols[i]);
        }
    }

    // Closes a last line that was cut off before its newline, as when the symbols buffer fills up.
    if (! atLineStart)
        appendLineBreak();
}

void appendToFile (const char* path) noexcept
{
    if (path[0] == 0)
        return;

    const auto fd = open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // a write-protected program folder: the other log is still tried

    size_t written = 0;
    // A write may take only part of the block or be interrupted by a signal, so the loop carries
    // on from the bytes already written.
    while (written < blockLength)
    {
        const auto n = write (fd, block + written, blockLength - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Other errors, or no progress, end the attempt so that a dying process can't spin here.
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    close (fd);
}

void writeBlock (const char* reason, bool onMessageThread) noexcept
{
    // Each report starts from an empty block, otherwise a second one would repeat the first.
    blockLength = 0;
    append ("Tolva DAW crashed ");
    appendTime();
    append ("  (");
    append (systemName);
    append (")");

    if (reason != nullptr)
    {
        append (": ");
        append (reason);
        append (onMessageThread ? "  [UI thread]" : "  [another thread]");
    }

    appendLineBreak();
    appendBacktrace();
    appendLineBreak();
    appendLineBreak();

    appendToFile (besidePath);

    if (userFolderPath[0] != 0)
    {
        // The folder's parent may be missing too (a fresh account).
        for (size_t i = 1; userFolderPath[i] != 0; ++i)
        {
            if (userFolderPath[i] == '/')
            {
                // Cuts the path at each slash to create one parent at a time: "/a/b/c" makes "/a",
                // then "/a/b", and the call after the loop makes the folder itself. Results are
                // ignored, since existing folders fail too; appendToFile simply gives up if the
                // folder isn't there.
                userFolderPath[i] = 0;
                mkdir (userFolderPath, 0755);
                userFolderPath[i] = '/';
            }
        }
        mkdir (userFolderPath, 0755);
    }

    appendToFile (userPath);
}
} // namespace

void prepare (const juce::File& besideProgramFolder, const juce::File& userFolder)
{
    const auto beside = besideProgramFolder != juce::File()
        ? besideProgramFolder
        : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto user = userFolder != juce::File() ? userFolder : settings::folders::programData();

    copyPath (besidePath, beside.getChildFile (fileName).getFullPathName());
    copyPath (userFolderPath, user.getFullPathName());
    copyPath (userPath, user.getChildFile (fileName).getFullPathName());
    // The last byte is never written and stays zero from static initialisation, so a cut name is
    // still terminated.
    std::strncpy (systemName, juce::SystemStats::getOperatingSystemName().toRawUTF8(), sizeof (systemName) - 1);

    const auto now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    localOffsetSeconds = local.tm_gmtoff;

    // Kept across repeated calls, so preparing again opens no second descriptor.
    if (backtraceFd < 0)
        backtraceFd = memfd_create ("tolva-backtrace", MFD_CLOEXEC);

    // The first backtrace loads the unwinder (which allocates); do it now.
    void* warmUp[4];
    backtrace (warmUp, 4);
}

void reportUnhandled (void*)
{
    // With no reason the thread tag is left out as well, so the false is never printed.
    writeBlock (nullptr, false);
}

void reportFatal (const char* reason, bool onMessageThread) noexcept
{
    writeBlock (reason, onMessageThread);
}
} // namespace CrashLog
