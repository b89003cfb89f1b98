// The companion server's reading of a request from the network: the head
// found in the bytes (or refused as too large), the head parsed, its query
// split and decoded, its byte range read against a few file sizes and its
// origin, Host and pass checked and its values read strictly, as a connection thread does with whatever a client sends.

#include "companion/HttpRequest.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace CompanionHttp;
    const auto* bytes = reinterpret_cast<const char*> (data);

    size_t headLength = 0;
    const auto status = findHeadEnd (bytes, size, headLength);
    if (status == HeadStatus::complete && headLength > size)
        __builtin_trap();

    // A head as it arrived, or the whole input read as one (the parser must
    // refuse what is not a head without reading past it).
    const auto head = textFromBytes (bytes, status == HeadStatus::complete ? headLength : size);
    const auto request = parseHead (head);

    if (request.has_value())
    {
        if (! request->path.startsWithChar ('/') || request->contentLength < 0)
            __builtin_trap();

        const auto query = parseQuery (request->query);
        if (query.size() > maxQueryPairs)
            __builtin_trap();

        for (std::int64_t fileSize : { (std::int64_t) 0, (std::int64_t) 1, (std::int64_t) 1000, (std::int64_t) 1 << 40 })
        {
            const auto range = parseRange (request->header ("range"), fileSize);
            if (range.satisfiable && (range.first < 0 || range.last >= fileSize || range.last < range.first))
                __builtin_trap();
        }

        isSameSite (*request, 47830, { "192.168.1.20", "127.0.0.1" });
        isOwnHost (*request, 47830, { "192.168.1.20", "127.0.0.1" });
        if (carriesKey (*request, query, {}))
            __builtin_trap();    // an empty pass lets nobody in

        // Every value read strictly: a number it gives is finite.
        for (int i = 0; i < query.size(); ++i)
        {
            const auto& v = query.getAllValues()[i];
            strictInteger (v);
            if (const auto n = strictNumber (v); n.has_value() && ! std::isfinite (*n))
                __builtin_trap();
        }
    }

    // The query reader on raw bytes too: escapes, pluses and broken UTF-8.
    parseQuery (textFromBytes (bytes, std::min<size_t> (size, 4096)));
    return 0;
}
