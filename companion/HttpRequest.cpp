/*
 * Turns the bytes of an HTTP request into checked values and answers whether the request may be
 * served. findHeadEnd finds where a head stops, textFromBytes makes text of bytes, and parseHead
 * splits that text into a Request; parseQuery and parseRange read single parts further.
 * isSameSite, isOwnHost and carriesKey judge a parsed Request by its headers and query, while
 * strictInteger and strictNumber read command values. Refusals show in the return value, as an
 * empty optional, false or a flag.
 */
#include "companion/HttpRequest.h"

#include "platform/SafeXml.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace CompanionHttp
{

// Well-formed text is taken in one go. Otherwise each byte becomes one character: ASCII stays, a
// zero or a byte from 128 up turns into U+FFFD. One zero is enough to send otherwise valid UTF-8
// down this second path, so the result never holds an embedded zero.
juce::String textFromBytes (const char* bytes, size_t size)
{
    if (size == 0)
        return {};

    // Strictly: JUCE's own check passes overlong forms, and an overlong zero
    // (C0 80) ends JUCE's count of a string's characters but not its copy.
    if (platform::SafeXml::isValidUtf8 (bytes, size))
    {
        bool hasZero = false;
        for (size_t i = 0; i < size && ! hasZero; ++i)
            hasZero = bytes[i] == 0;

        if (! hasZero)
            return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));
    }

    juce::String text;
    // U+FFFD takes three bytes in UTF-8, so this reserves the worst case.
    text.preallocateBytes (size * 3);
    for (size_t i = 0; i < size; ++i)
    {
        const auto b = (unsigned char) bytes[i];
        text += b == 0 ? juce::juce_wchar (0xfffd) : b < 0x80 ? (juce::juce_wchar) b : juce::juce_wchar (0xfffd);
    }
    return text;
}

// `i` is the last byte of a possible CR LF CR LF, hence the start at 3. headLength is written only
// when the answer is complete.
HeadStatus findHeadEnd (const char* bytes, size_t size, size_t& headLength) noexcept
{
    const auto limit = std::min (size, (size_t) maxHeadBytes);

    for (size_t i = 3; i < limit; ++i)
    {
        if (bytes[i] == '\n' && bytes[i - 1] == '\r' && bytes[i - 2] == '\n' && bytes[i - 3] == '\r')
        {
            headLength = i + 1;
            return HeadStatus::complete;
        }
    }

    // A full buffer without a blank line can't be mended by reading on, so exactly maxHeadBytes
    // bytes already count as too large.
    return size >= (size_t) maxHeadBytes ? HeadStatus::tooLarge : HeadStatus::incomplete;
}

// A missing header and one with an empty value look alike here; hasHeader tells them apart.
juce::String Request::header (const juce::String& name) const
{
    for (auto& [n, v] : headers)
        if (n.equalsIgnoreCase (name))
            return v;

    return {};
}

bool Request::hasHeader (const juce::String& name) const
{
    for (auto& h : headers)
        if (h.first.equalsIgnoreCase (name))
            return true;

    return false;
}

namespace
{
    // Tabs pass. parseHead has split at LF and cut one CR from each line's end, so a CR found here
    // sat inside the line.
    bool hasControlCharacters (const juce::String& s)
    {
        for (auto c : s)
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return true;

        return false;
    }

    // Since a space is refused, "Host : x" fails as a header name.
    bool isToken (const juce::String& s)
    {
        if (s.isEmpty())
            return false;

        for (auto c : s)
            if (c <= 0x20 || c >= 0x7f || juce::String ("()<>@,;:\\\"/[]?={}").containsChar (c))
                return false;

        return true;
    }

    /** A decimal integer of at most 18 digits and nothing else; -1 otherwise. */
    std::int64_t readLength (const juce::String& s)
    {
        auto t = s.trim();

        // 18 digits stay below the 64-bit limit of about 9.2e18, so the conversion can't overflow.
        // A sign is no digit: "-5" and "+5" both give -1.
        if (t.isEmpty() || t.length() > 18 || ! t.containsOnly ("0123456789"))
            return -1;

        return t.getLargeIntValue();
    }
}

// Settles the line ends first, then the request line, then the headers. The first broken rule
// returns an empty optional, so no half-filled Request gets out.
std::optional<Request> parseHead (const juce::String& headText)
{
    if (headText.getNumBytesAsUTF8() > (size_t) maxHeadBytes)
        return {};

    auto lines = juce::StringArray::fromTokens (headText, "\n", {});

    // Drop the blank lines that end the head; lines end in "\r\n".
    while (! lines.isEmpty() && lines[lines.size() - 1].trimCharactersAtEnd ("\r").isEmpty())
        lines.remove (lines.size() - 1);

    if (lines.isEmpty())
        return {};

    // Splitting at "\n" leaves the "\r" in place; a line without it ended in a bare LF or was cut
    // short.
    for (auto& l : lines)
    {
        if (! l.endsWithChar ('\r'))
            return {};

        l = l.dropLastCharacters (1);
    }

    Request r;
    const auto& requestLine = lines[0];

    // A request line is ASCII (anything else in a target is percent-encoded).
    if (requestLine.getNumBytesAsUTF8() > (size_t) maxRequestLineBytes || hasControlCharacters (requestLine)
        || (size_t) requestLine.length() != requestLine.getNumBytesAsUTF8())
        return {};

    // Exactly three parts, one space apart.
    auto parts = juce::StringArray::fromTokens (requestLine, " ", {});
    // fromTokens keeps empty tokens, so a doubled space makes a fourth part and is refused.
    if (parts.size() != 3)
        return {};

    r.method = parts[0];
    r.target = parts[1];
    r.version = parts[2];

    if (! isToken (r.method) || ! r.target.startsWithChar ('/') || ! (r.version == "HTTP/1.1" || r.version == "HTTP/1.0"))
        return {};

    // The first "?" splits: "/a?x=1?2" gives path "/a" and query "x=1?2". Both stay
    // percent-encoded here, because decoding before parseQuery has split the pairs would let an
    // escaped "&" cut a value in two.
    const int q = r.target.indexOfChar ('?');
    r.path = q < 0 ? r.target : r.target.substring (0, q);
    r.query = q < 0 ? juce::String() : r.target.substring (q + 1);

    if (lines.size() - 1 > maxHeaderLines)
        return {};

    std::int64_t length = -1;

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const int colon = line.indexOfChar (':');

        // A colon at 0 means an empty name, and no colon gives -1.
        if (colon <= 0 || hasControlCharacters (line))
            return {};

        auto name = line.substring (0, colon);
        if (! isToken (name))
            return {};

        auto value = line.substring (colon + 1).trim();
        r.headers.emplace_back (name, value);

        if (name.equalsIgnoreCase ("content-length"))
        {
            auto n = readLength (value);
            // -1 in `length` means none seen yet. Lengths of 5 and 5 are accepted as 5; 5 and 7
            // refuse the head.
            if (n < 0 || (length >= 0 && n != length))
                return {};
            length = n;
        }
        else if (name.equalsIgnoreCase ("transfer-encoding"))
        {
            r.chunked = true;
        }
    }

    // A missing Content-Length becomes 0, the same as an explicit "0".
    r.contentLength = std::max<std::int64_t> (0, length);
    return r;
}

// "+" is replaced before the escapes are decoded, so an escaped plus survives: "a+b%2Bc" gives "a
// b+c".
juce::String decodeComponent (const juce::String& text)
{
    auto s = text.replaceCharacter ('+', ' ');

    if (! s.containsChar ('%'))
        return s;

    juce::MemoryOutputStream bytes;
    auto utf8 = s.toRawUTF8();
    const auto n = s.getNumBytesAsUTF8();

    auto hex = [] (char c) -> int
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };

    for (size_t i = 0; i < n; ++i)
    {
        // The bound asks for two more bytes after "%": "%41" is decoded, while "%4" at the end is
        // copied as it stands.
        if (utf8[i] == '%' && i + 2 < n && hex (utf8[i + 1]) >= 0 && hex (utf8[i + 2]) >= 0)
        {
            bytes.writeByte ((char) (hex (utf8[i + 1]) * 16 + hex (utf8[i + 2])));
            i += 2;
        }
        else
        {
            bytes.writeByte (utf8[i]);
        }
    }

    // Read as text only when all bytes are in, since one character may span several escapes:
    // "%C3%A9" is a single letter.
    return textFromBytes ((const char*) bytes.getData(), bytes.getDataSize());
}

juce::StringPairArray parseQuery (const juce::String& query)
{
    juce::StringPairArray result (true);
    int pairs = 0;

    for (auto& piece : juce::StringArray::fromTokens (query, "&", {}))
    {
        if (piece.isEmpty())
            continue;

        // Empty pieces have been skipped uncounted. Pairs past the limit are dropped without an
        // error.
        if (++pairs > maxQueryPairs)
            break;

        const int eq = piece.indexOfChar ('=');
        auto key = decodeComponent (eq < 0 ? piece : piece.substring (0, eq));
        // Only the first "=" splits, so "a=1=2" gives the value "1=2"; a piece without one is a
        // key with an empty value.
        auto value = eq < 0 ? juce::String() : decodeComponent (piece.substring (eq + 1));
        result.set (key, value);
    }

    return result;
}

// For a file of 1000 bytes, "bytes=0-499" gives 0 to 499, "bytes=900-" and "bytes=-100" both give
// 900 to 999, and "bytes=500-2000" is cut to 500 to 999. `last` is inclusive.
ByteRange parseRange (const juce::String& rangeHeader, std::int64_t size)
{
    ByteRange r;
    r.first = 0;
    r.last = size - 1;

    auto spec = rangeHeader.fromFirstOccurrenceOf ("bytes=", false, true);
    if (rangeHeader.isNotEmpty() && rangeHeader.containsIgnoreCase ("bytes="))
    {
        spec = spec.upToFirstOccurrenceOf (",", false, false).trim();
        auto a = spec.upToFirstOccurrenceOf ("-", false, false).trim();
        auto b = spec.fromFirstOccurrenceOf ("-", false, false).trim();

        auto number = [] (const juce::String& t) -> std::int64_t
        {
            if (t.isEmpty() || t.length() > 18 || ! t.containsOnly ("0123456789"))
                return -1;
            return t.getLargeIntValue();
        };

        if (a.isNotEmpty() || b.isEmpty())
        {
            r.first = std::max<std::int64_t> (0, number (a));
            if (b.isNotEmpty())
            {
                auto nb = number (b);
                // An unreadable end becomes -1, which the test at the end turns into not
                // satisfiable.
                r.last = nb < 0 ? -1 : std::min (nb, size - 1);
            }
        }
        else
        {
            auto n = number (b);
            // A suffix longer than the file starts at 0. "-0" and an unreadable number put `first`
            // at `size`, which isn't satisfiable.
            r.first = n < 0 ? size : std::max<std::int64_t> (0, size - n);
        }

        r.ranged = true;
    }

    // An empty file has no satisfiable range, even without a header: `first` 0 is already at
    // `size` 0.
    r.satisfiable = ! (r.first >= size || r.last < r.first);
    return r;
}

// Each of the two checks applies only when its header is there, so a request with neither passes.
bool isSameSite (const Request& request, int serverPort, const juce::StringArray& ownAddresses)
{
    // Browsers say where a request comes from: only the page itself
    // ("same-origin") and the user's own navigation ("none") may steer; a page
    // of another site or of another port on this machine may not, not even
    // with an image or a form, which carry no Origin.
    if (request.hasHeader ("sec-fetch-site"))
    {
        const auto site = request.header ("sec-fetch-site").trim().toLowerCase();
        if (site != "same-origin" && site != "none")
            return false;
    }

    if (! request.hasHeader ("origin"))
        return true;

    auto origin = request.header ("origin").trim().toLowerCase();

    if (! origin.startsWith ("http://"))
        return false;

    auto hostPort = origin.substring (7);
    if (hostPort.containsAnyOf ("/?#@"))
        return false;

    auto host = hostPort.upToLastOccurrenceOf (":", false, false);
    auto portText = hostPort.fromLastOccurrenceOf (":", false, false);

    if (! hostPort.containsChar (':'))
    {
        host = hostPort;
        portText = "80";
    }

    // Five digits at most keep getIntValue within an int.
    if (portText.isEmpty() || portText.length() > 5 || ! portText.containsOnly ("0123456789")
        || portText.getIntValue() != serverPort)
        return false;

    if (host == "localhost")
        return true;

    for (auto& a : ownAddresses)
        if (host == a.toLowerCase())
            return true;

    return false;
}

namespace
{
    // Digits are required in all four parts, so a host name that merely begins with "127." doesn't
    // pass for an address; the short form "127.1" fails too.
    bool isLoopbackQuad (const juce::String& host)
    {
        auto parts = juce::StringArray::fromTokens (host, ".", {});
        if (parts.size() != 4 || parts[0] != "127")
            return false;

        for (auto& p : parts)
            if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
                return false;

        return true;
    }
}

bool isOwnHost (const Request& request, int serverPort, const juce::StringArray& ownAddresses)
{
    // Counted by hand because Request::header gives the first match and would hide a second Host.
    int hosts = 0;
    juce::String value;
    for (auto& [name, v] : request.headers)
        if (name.equalsIgnoreCase ("host"))
        {
            ++hosts;
            value = v;
        }

    if (hosts != 1)
        return false;

    auto hostPort = value.trim().toLowerCase();
    const int colon = hostPort.lastIndexOfChar (':');

    // Our port is never 80, so a browser always writes it.
    if (colon <= 0)
        return false;

    auto host = hostPort.substring (0, colon);
    auto portText = hostPort.substring (colon + 1);

    if (portText.isEmpty() || portText.length() > 5 || ! portText.containsOnly ("0123456789")
        || portText.getIntValue() != serverPort)
        return false;

    // A name with a trailing dot is the same name to the resolver.
    if (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);

    if (host == "localhost" || isLoopbackQuad (host))
        return true;

    for (auto& a : ownAddresses)
        if (host == a.toLowerCase())
            return true;

    return false;
}

bool carriesKey (const Request& request, const juce::StringPairArray& query, const juce::String& key)
{
    if (key.isEmpty())
        return false;

    // The query wins as soon as it has "key", even with an empty value; the header is read only
    // when the query has none.
    auto given = query.containsKey ("key") ? query["key"] : request.header ("x-tolva-key");

    const auto* a = key.toRawUTF8();
    const auto* b = given.toRawUTF8();
    const auto la = key.getNumBytesAsUTF8(), lb = given.getNumBytesAsUTF8();

    // Every byte of the pass is looked at whatever the guess, so the time an
    // answer takes says nothing about how much of a guess was right.
    unsigned difference = la == lb ? 0u : 1u;
    // Runs over the length of the server's key and takes 0 for bytes past the end of a shorter
    // guess, so `b` isn't read beyond its end.
    for (size_t i = 0; i < la; ++i)
        difference |= (unsigned) (unsigned char) a[i] ^ (unsigned) (unsigned char) (i < lb ? b[i] : 0);

    return difference == 0;
}

std::optional<int> strictInteger (const juce::String& text)
{
    auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    // Nine digits reach 999999999, which fits an int with either sign. Only one sign was cut off,
    // so "+-5" is refused.
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return {};

    const int value = digits.getIntValue();
    return text.startsWithChar ('-') ? -value : value;
}

std::optional<double> strictNumber (const juce::String& text)
{
    // strtod also reads "inf", "nan" and hexadecimal; the letters these need are kept out here.
    if (text.isEmpty() || text.length() > 64 || ! text.containsOnly ("0123456789+-.eE"))
        return {};

    const auto bytes = text.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would be taken for
    // this one.
    errno = 0;
    // "1e400" gives infinity with ERANGE and is refused; "1e-400" may set ERANGE too, but is
    // finite and reads as 0.
    const double value = std::strtod (bytes.c_str(), &end);

    // All of it must be the number, and the number must be one (an overflow
    // is infinity, which no control has).
    if (end != bytes.c_str() + bytes.size() || end == bytes.c_str() || errno == ERANGE || ! std::isfinite (value))
    {
        // Underflow to a tiny number or zero is still a finite reading.
        if (errno == ERANGE && std::isfinite (value) && end == bytes.c_str() + bytes.size())
            return 0.0;
        return {};
    }

    return value;
}

} // namespace CompanionHttp
