/*
 * Pins down the companion server's HTTP parsing by calling its functions directly on bytes and
 * strings, with no socket involved. The tests go from finding the end of a head and parsing it to
 * queries, byte ranges, the check on a request's origin and the decoding of raw bytes. Most are
 * tables of input and expected result, with the input printed on failure so that the broken row
 * can be told. Bounds are taken from the parser's own constants, so the tests follow when those
 * change.
 */
#include "companion/HttpRequest.h"

#include <gtest/gtest.h>

using namespace CompanionHttp;

TEST (CompanionHttpHead, TheHeadEndsAtTheFirstBlankLineAndATooLongOneIsRefused)
{
    struct Case { std::string bytes; HeadStatus status; size_t length; };
    // The length counts the blank line but not what follows: "GET / HTTP/1.1" is 14 bytes, plus 4
    // makes 18; with "A: b" and its line end it is 24, and BODY is left out. Bare line feeds do
    // not end a head, and a full maxHeadBytes without a blank line is already too large.
    const Case cases[] = {
        { "GET / HTTP/1.1\r\n\r\n", HeadStatus::complete, 18 },
        { "GET / HTTP/1.1\r\nA: b\r\n\r\nBODY", HeadStatus::complete, 24 },
        { "GET / HTTP/1.1\r\n", HeadStatus::incomplete, 0 },
        { "GET / HTTP/1.1\n\n", HeadStatus::incomplete, 0 },
        { "", HeadStatus::incomplete, 0 },
        { std::string ((size_t) maxHeadBytes, 'a'), HeadStatus::tooLarge, 0 },
        // The blank line just past the bound is past it.
        { std::string ((size_t) maxHeadBytes - 2, 'a') + "\r\n\r\n", HeadStatus::tooLarge, 0 },
    };

    for (const auto& c : cases)
    {
        size_t length = 0;
        // Only the first 40 characters go into the message, as some rows are as long as the whole
        // bound.
        EXPECT_EQ (findHeadEnd (c.bytes.data(), c.bytes.size(), length), c.status) << c.bytes.substr (0, 40);
        // The zeros in the other rows are fillers and are not compared.
        if (c.status == HeadStatus::complete)
            EXPECT_EQ (length, c.length);
    }
}

TEST (CompanionHttpHead, WellFormedHeadsParseAndMalformedOnesAreRefused)
{
    // The blanks around the gzip value must be trimmed but the one inside it kept, and the path
    // must end before the question mark.
    const auto ok = parseHead ("GET /cmd?do=play&x=1 HTTP/1.1\r\nHost: 10.0.0.5:47830\r\nAccept-Encoding:  gzip, br \r\n"
                               "Content-Length: 12\r\n\r\n");
    ASSERT_TRUE (ok.has_value());
    EXPECT_EQ (ok->method, "GET");
    EXPECT_EQ (ok->path, "/cmd");
    EXPECT_EQ (ok->query, "do=play&x=1");
    EXPECT_EQ (ok->header ("accept-encoding"), "gzip, br");
    EXPECT_EQ (ok->header ("HOST"), "10.0.0.5:47830");
    EXPECT_EQ (ok->contentLength, 12);
    EXPECT_FALSE (ok->hasHeader ("origin"));

    // A Content-Length must be digits throughout, fit its integer type and not be contradicted by
    // a second one. The last entry exceeds the request line bound by the 14 characters around its
    // run of letters.
    const juce::String refused[] = {
        "",
        "\r\n\r\n",
        "GET\r\n\r\n",                                          // one part
        "GET /\r\n\r\n",                                        // no version
        "GET  / HTTP/1.1\r\n\r\n",                              // two blanks
        "GET / HTTP/1.1 extra\r\n\r\n",
        "GET x HTTP/1.1\r\n\r\n",                               // target not a path
        "GET / HTTP/2.0\r\n\r\n",
        "GET / FTP/1.1\r\n\r\n",
        "G(T / HTTP/1.1\r\n\r\n",                               // method not a token
        "GET /\x01 HTTP/1.1\r\n\r\n",                           // control character
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n",
        "GET / HTTP/1.1\r\n: empty name\r\n\r\n",
        "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
        "GET / HTTP/1.1\nHost: x\n\n",                          // bare line feeds
        "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
        "GET /" + juce::String::repeatedString ("a", maxRequestLineBytes) + " HTTP/1.1\r\n\r\n",
    };

    // Line ends are shown as "|" to keep each message on one line.
    for (const auto& head : refused)
        EXPECT_FALSE (parseHead (head).has_value()) << head.substring (0, 60).replace ("\r\n", "|");

    juce::String many ("GET / HTTP/1.1\r\n");
    for (int i = 0; i < maxHeaderLines; ++i)
        many << "X-" << i << ": y\r\n";
    // Each header already ends its own line, so one more "\r\n" makes the blank line. Adding to
    // many yields a new string, so the next check starts from the same full set.
    EXPECT_TRUE (parseHead (many + "\r\n").has_value()) << "exactly the bound";
    EXPECT_FALSE (parseHead (many + "X-last: y\r\n\r\n").has_value()) << "one line past it";
}

TEST (CompanionHttpQuery, PiecesSplitDecodeAndCompareWithoutCase)
{
    // Covers a repeated key, an empty value, a key without "=", an empty piece between two
    // ampersands, an escaped key and two broken escapes.
    auto q = parseQuery ("do=seek&t=12.5&DO=log&msg=a+b%20c%2Bd&empty=&flag&&%E2%82%AC=%zz&x=%4");
    EXPECT_EQ (q["do"], "log") << "a later key replaces an earlier one, whatever its case";
    EXPECT_EQ (q["Do"], "log");
    EXPECT_EQ (q["t"], "12.5");
    // "a+b%20c%2Bd" first becomes "a b%20c%2Bd" and then "a b c+d". In the other order the escaped
    // plus would end up as a blank.
    EXPECT_EQ (q["msg"], "a b c+d") << "plus first, then escapes";
    EXPECT_EQ (q["empty"], "");
    // Looking up a missing key also gives an empty string, so only containsKey can show that the
    // flag was seen.
    EXPECT_TRUE (q.containsKey ("flag"));
    EXPECT_EQ (q[juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac"))], "%zz") << "a broken escape stays as it is";
    EXPECT_EQ (q["x"], "%4");
    EXPECT_EQ (q["missing"], "");

    juce::String lots;
    // The keys all differ, so none replaces another and the size shows the bound itself.
    for (int i = 0; i < maxQueryPairs + 50; ++i)
        lots << "k" << i << "=v&";
    EXPECT_EQ (parseQuery (lots).size(), maxQueryPairs);
}

TEST (CompanionHttpRange, RangesOfAThousandByteFile)
{
    struct Case { const char* header; bool ranged, ok; std::int64_t first, last; };
    // Both ends are inclusive, so a file of 1000 bytes ends at 999. "-100" means the last 100
    // bytes, 900 to 999, and an end or suffix beyond the file is cut to fit. Of several ranges the
    // first is taken. A unit other than bytes counts as no range at all, while a start at 1000 is
    // a range that cannot be met.
    const Case cases[] = {
        { "",                   false, true, 0, 999 },
        { "bytes=0-",           true,  true, 0, 999 },
        { "bytes=-100",         true,  true, 900, 999 },
        { "bytes=-5000",        true,  true, 0, 999 },
        { "bytes=0-5000",       true,  true, 0, 999 },
        { "bytes=10-19, 40-49", true,  true, 10, 19 },
        { "Bytes= 5 - 6 ",      true,  true, 5, 6 },
        { "bytes=500-200",      true,  false, 500, 200 },
        { "bytes=1000-",        true,  false, 1000, 999 },
        { "bytes=-",            true,  true, 0, 999 },
        { "bytes=x-9",          true,  true, 0, 9 },
        { "bytes=5-y",          true,  false, 5, -1 },
        { "items=0-5",          false, true, 0, 999 },
    };

    for (const auto& c : cases)
    {
        const auto r = parseRange (c.header, 1000);
        EXPECT_EQ (r.ranged, c.ranged) << c.header;
        EXPECT_EQ (r.satisfiable, c.ok) << c.header;
        // For a range that cannot be met, first and last are not compared; those columns only show
        // how the row fails.
        if (c.ok)
        {
            EXPECT_EQ (r.first, c.first) << c.header;
            EXPECT_EQ (r.last, c.last) << c.header;
        }
    }
}

TEST (CompanionHttpOrigin, OnlyTheServersOwnAddressMaySteerIt)
{
    // Names without a port, since the port is passed separately. "localhost" is not listed, yet
    // the table expects it to be allowed.
    const juce::StringArray own { "192.168.1.20", "127.0.0.1", "studio", "studio.local" };
    struct Case { const char* headers; bool allowed; };
    // Scheme, host and port must all match, with the scheme in either case. A missing header is
    // allowed but an empty one is refused, so the check has to tell absence from an empty value.
    const Case cases[] = {
        { "",                                               true },     // curl, the page's own navigation
        { "Origin: http://192.168.1.20:47830\r\n",          true },
        { "Origin: HTTP://192.168.1.20:47830\r\n",          true },
        { "Origin: http://localhost:47830\r\n",             true },
        { "Origin: http://127.0.0.1:47830\r\n",             true },
        { "Origin: http://192.168.1.20:8080\r\n",           false },    // another port is another site
        { "Origin: http://192.168.1.20\r\n",                false },
        { "Origin: https://192.168.1.20:47830\r\n",         false },
        { "Origin: http://evil.example:47830\r\n",          false },
        { "Origin: http://192.168.1.21:47830\r\n",          false },
        { "Origin: null\r\n",                               false },
        { "Origin: \r\n",                                   false },
        { "Origin: http://192.168.1.20:47830/x\r\n",        false },
        { "Origin: http://user@192.168.1.20:47830\r\n",     false },
        { "Sec-Fetch-Site: cross-site\r\n",                 false },    // an image or form from another page
        { "Sec-Fetch-Site: same-origin\r\n",                true },
        { "Sec-Fetch-Site: none\r\n",                       true },
        { "Sec-Fetch-Site: same-site\r\n",                  false },    // another port of this machine
        { "Sec-Fetch-Site: \r\n",                           false },
        { "Origin: http://studio.local:47830\r\n",          true },     // the machine's own name
    };

    for (const auto& c : cases)
    {
        // Host is the same good address in every row, so the outcome depends on the added header
        // alone.
        const auto r = parseHead (juce::String ("GET /cmd?do=play HTTP/1.1\r\nHost: 192.168.1.20:47830\r\n") + c.headers + "\r\n");
        // Has to stop the test here, because the next line dereferences r.
        ASSERT_TRUE (r.has_value()) << c.headers;
        EXPECT_EQ (isSameSite (*r, 47830, own), c.allowed) << c.headers;
    }
}

TEST (CompanionHttpText, BytesFromTheNetworkBecomeTextWithoutReadingPastThem)
{
    struct Case { std::string bytes; juce::String text; };
    // Each byte that cannot be decoded becomes its own U+FFFD: a three-byte character cut after
    // two gives two of them, a surrogate's three bytes give three. A zero byte is replaced as
    // well, so it cannot end the text early. That row passes its length of 3 because std::string
    // would otherwise stop at the zero.
    const Case cases[] = {
        { "GET / HTTP/1.1", "GET / HTTP/1.1" },
        { "\xe2\x82\xac", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")) },
        { "a\xe2\x82", juce::String ("a") + juce::juce_wchar (0xfffd) + juce::juce_wchar (0xfffd) },   // cut short
        { "\xff\xfe", juce::String() + juce::juce_wchar (0xfffd) + juce::juce_wchar (0xfffd) },
        { std::string ("a\0b", 3), juce::String ("a") + juce::juce_wchar (0xfffd) + "b" },
        { "=\xc0\x80s", juce::String ("=") + juce::juce_wchar (0xfffd) + juce::juce_wchar (0xfffd) + "s" },   // an overlong zero
        { "\xed\xa0\x80", juce::String() + juce::juce_wchar (0xfffd) + juce::juce_wchar (0xfffd) + juce::juce_wchar (0xfffd) },   // a surrogate
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFromBytes (c.bytes.data(), c.bytes.size()), c.text) << c.bytes.size();

    // An overlong zero escaped in a query is one more broken byte pair.
    EXPECT_EQ (parseQuery ("a=%C0%80s")["a"], juce::String() + juce::juce_wchar (0xfffd) + juce::juce_wchar (0xfffd) + "s");

    // A head of broken UTF-8 is refused, not read past.
    const std::string broken = "GET /\xf0\x9f HTTP/1.1\r\n\r\n";
    // The byte f0 announces four bytes, but only 9f follows before the blank. A decoder that went
    // by the first byte alone would swallow the blank and the "H" after it.
    EXPECT_FALSE (parseHead (textFromBytes (broken.data(), broken.size())).has_value());
}
