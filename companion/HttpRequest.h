#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/** The companion server's reading of one HTTP/1.1 request head, kept apart
    from the sockets so that it can be driven byte by byte (tests, the fuzzer).

    Everything here reads text that came from the network: every size is
    bounded before it is used, nothing is trusted to be well formed, and a
    head that breaks a bound is refused as a whole (the connection answers
    400 and closes) rather than read in part. Any thread; no state. */
namespace CompanionHttp
{
    /** Bounds of one request. A phone's requests are a few hundred bytes; these
        leave room for any browser while keeping a hostile client from making a
        connection thread hold megabytes or walk thousands of lines. */
    inline constexpr int maxHeadBytes = 16384;          // request line + header lines + blank line
    inline constexpr int maxRequestLineBytes = 8192;
    inline constexpr int maxHeaderLines = 100;
    inline constexpr int maxQueryPairs = 256;
    inline constexpr std::int64_t maxBodyBytes = 1 << 20; // read and thrown away; more is refused (413)

    /** Time-outs of a connection (milliseconds): the first byte of a request,
        a pause inside one, the whole head (a client that sends one byte every
        few seconds), and a write that the peer does not take in. */
    inline constexpr int firstByteTimeoutMs = 15000;
    inline constexpr int pauseTimeoutMs = 5000;
    inline constexpr int wholeHeadTimeoutMs = 10000;
    inline constexpr int sendTimeoutMs = 10000;

    /** Bytes from the network as text: UTF-8 when they are well-formed UTF-8
        (no overlong forms or surrogates), else every byte above 127 read as
        U+FFFD. (JUCE's own reading of broken UTF-8 can run past the end of
        the bytes, so nothing from outside goes to it unchecked.) */
    juce::String textFromBytes (const char* bytes, size_t size);

    enum class HeadStatus
    {
        incomplete,     // no blank line yet, bounds kept: read on
        complete,       // head ends at `headLength`
        tooLarge        // no blank line within maxHeadBytes
    };

    /** Where the head in `bytes` ends (just past "\r\n\r\n"), or why it does not. */
    HeadStatus findHeadEnd (const char* bytes, size_t size, size_t& headLength) noexcept;

    /** One parsed head. */
    struct Request
    {
        juce::String method, target, path, query, version;
        /** Header lines in order, as they came (value trimmed). */
        std::vector<std::pair<juce::String, juce::String>> headers;
        std::int64_t contentLength = 0;
        bool chunked = false;

        /** The value of the first header of that name (names compare without
            case); empty when missing. */
        juce::String header (const juce::String& name) const;
        bool hasHeader (const juce::String& name) const;
    };

    /** Parses a complete head (request line and header lines, without the
        blank line or with it). Empty when it is malformed: a request line that
        is not "method SP target SP HTTP/1.x", too long, a target not starting
        with "/", a header line without a name and ":", more than
        maxHeaderLines lines, control characters, an unreadable or negative
        Content-Length or two that disagree. */
    std::optional<Request> parseHead (const juce::String& head);

    /** "a=1&b=x+y%20z": pieces split at "&", key before the first "=", value
        after it, "+" read as a blank and then percent escapes decoded (a
        broken escape stays as it is); keys compare without case, a later key
        replaces an earlier one. Empty pieces are skipped; at most
        maxQueryPairs pairs are read. */
    juce::StringPairArray parseQuery (const juce::String& query);

    /** Percent-decoding of one piece after "+" became a blank; bytes are
        collected and read as UTF-8 (invalid UTF-8 gives what JUCE makes of it). */
    juce::String decodeComponent (const juce::String&);

    /** A "Range: bytes=..." header against a file of `size` bytes. */
    struct ByteRange
    {
        bool ranged = false;
        bool satisfiable = true;
        std::int64_t first = 0, last = -1;
    };

    /** The byte range the request asks for: only its first range counts;
        "a-b" (b cut to the end), "a-" and the suffix "-n"; no header gives the
        whole file, unranged. A range starting at or past the end, or ending
        before it starts, is not satisfiable. */
    ByteRange parseRange (const juce::String& rangeHeader, std::int64_t size);

    /** Whether a request from a browser page may steer the server: its
        "Origin" (when present) must be "http://" followed by one of the
        server's own addresses or names (or "localhost") and the server's
        port, and its "Sec-Fetch-Site" (when present) must say "same-origin"
        or "none". A page open elsewhere in the phone's browser would otherwise
        be able to play, stop and change the project with requests of its own. */
    bool isSameSite (const Request&, int serverPort, const juce::StringArray& ownAddresses);

    /** Whether the "Host" header names this server: "localhost", a loopback
        address (127.x.x.x) or one of the server's own addresses or names,
        followed by the server's port. A page whose name an attacker re-points
        at this machine (DNS rebinding) still sends its own name, so it is
        refused before it can read or steer anything; a head without a Host
        (or with two) is refused too. */
    bool isOwnHost (const Request&, int serverPort, const juce::StringArray& ownAddresses);

    /** The query value "key" (or the header "X-Tolva-Key") compared with the
        server's pass in constant time; false when either is empty. */
    bool carriesKey (const Request&, const juce::StringPairArray& query, const juce::String& key);

    /** Strict readings of a command value: optional sign and digits only
        (at most 9), or a finite decimal number; empty for anything else
        ("abc", "1x", "nan", "inf", "-1e309", ""). */
    std::optional<int> strictInteger (const juce::String&);
    std::optional<double> strictNumber (const juce::String&);
}
