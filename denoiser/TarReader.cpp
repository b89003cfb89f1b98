/*
 * Inflates a gzip stream in memory and lists the members of a tar archive. listTar() walks the
 * unpacked bytes header by header; pax records read from one member change the path and size of
 * the next ordinary one. The entries point into the archive's bytes instead of copying them, so
 * that vector must outlive them unchanged.
 */
#include "TarReader.h"
#include <zlib.h>
#include <algorithm>
#include <cstring>

namespace denoiser
{

Expected<std::vector<std::uint8_t>> gunzip (const std::uint8_t* bytes, std::size_t length)
{
    // A gzip header takes at least 10 bytes and the trailer 8.
    if (bytes == nullptr || length < 18)
        return Error { "not a gzip stream: too short" };

    z_stream stream {};

    if (inflateInit2 (&stream, 16 + MAX_WBITS) != Z_OK)     // gzip wrapper only
        return Error { "the inflater could not start" };

    std::vector<std::uint8_t> out;
    std::uint8_t buffer[32768];
    stream.next_in = const_cast<Bytef*> (bytes);
    stream.avail_in = static_cast<uInt> (length);
    int rc = Z_OK;

    while (rc == Z_OK)
    {
        stream.next_out = buffer;
        stream.avail_out = sizeof (buffer);
        rc = inflate (&stream, Z_NO_FLUSH);

        if (rc != Z_OK && rc != Z_STREAM_END)
            break;

        const auto produced = sizeof (buffer) - stream.avail_out;

        // Tested before the append, so out never holds more than maxInflatedBytes, however far a
        // small stream would inflate.
        if (out.size() + produced > maxInflatedBytes)
        {
            inflateEnd (&stream);
            return Error { "the gzip stream inflates beyond " + std::to_string (maxInflatedBytes) + " bytes" };
        }

        out.insert (out.end(), buffer, buffer + produced);

        // Nothing produced and nothing left to read: the stream was cut short and ends as an
        // error.
        if (rc == Z_OK && produced == 0 && stream.avail_in == 0)
            rc = Z_BUF_ERROR;
    }

    const char* why = stream.msg;
    inflateEnd (&stream);

    // zlib sets no message when the input merely stops, hence the second text.
    if (rc != Z_STREAM_END)
        return Error { std::string ("damaged gzip stream: ") + (why != nullptr ? why : "it ends early") };

    return out;
}

namespace
{
constexpr std::size_t blockSize = 512;

// A NUL-terminated field of at most `size` bytes.
std::string field (const std::uint8_t* header, std::size_t offset, std::size_t size)
{
    auto* start = reinterpret_cast<const char*> (header + offset);
    // A field filled to its full width has no NUL, so the search stops at size.
    return std::string (start, strnlen (start, size));
}

// An octal number field (leading blanks, digits, then NUL or blank).
bool octal (const std::uint8_t* header, std::size_t offset, std::size_t size, std::uint64_t& value)
{
    std::size_t i = 0;
    value = 0;

    while (i < size && header[offset + i] == ' ')
        ++i;

    bool any = false;

    for (; i < size; ++i)
    {
        const auto c = header[offset + i];

        if (c == 0 || c == ' ')
            break;

        // The limit is tested before the multiplication by 8, which would push the top three bits
        // out.
        if (c < '0' || c > '7' || value > (UINT64_MAX >> 3))
            return false;

        value = value * 8 + (c - '0');
        any = true;
    }

    // False for a field without digits, so a blank size is an error and not zero.
    return any;
}

bool isZeroBlock (const std::uint8_t* block)
{
    for (std::size_t i = 0; i < blockSize; ++i)
        if (block[i] != 0)
            return false;

    return true;
}

bool checksumMatches (const std::uint8_t* header)
{
    std::uint64_t stored = 0;

    if (! octal (header, 148, 8, stored))
        return false;

    std::uint64_t sum = 0;

    // The checksum's own eight bytes count as blanks, since the sum stored there was formed that
    // way.
    for (std::size_t i = 0; i < blockSize; ++i)
        sum += (i >= 148 && i < 156) ? std::uint64_t (' ') : header[i];

    return sum == stored;
}

// Pax records: "<length> <key>=<value>\n", the length counting the whole record.
// Only "path" and "size" matter here.
Expected<bool> readPaxRecords (const std::uint8_t* data, std::size_t size, std::string& path, bool& hasPath,
                               std::uint64_t& paxSize, bool& hasSize)
{
    std::size_t pos = 0;

    while (pos < size)
    {
        std::size_t length = 0, i = pos;

        while (i < size && data[i] >= '0' && data[i] <= '9' && i - pos < 12)
            length = length * 10 + (data[i++] - '0');

        // In "13 path=a/bc\n" the length 13 covers two digits, a blank, nine characters and the
        // newline. The order of the tests matters: the length must be known to stay within the
        // data before the record's last byte is looked at.
        if (i == pos || i >= size || data[i] != ' ' || length <= i - pos + 1 || length > size - pos
            || data[pos + length - 1] != '\n')
            return Error { "damaged pax record" };

        const std::string record (reinterpret_cast<const char*> (data + i + 1), pos + length - 1 - (i + 1));
        // Splits at the first equals sign, so a value may contain more of them.
        const auto equals = record.find ('=');

        if (equals == std::string::npos)
            return Error { "damaged pax record" };

        const auto key = record.substr (0, equals);
        const auto value = record.substr (equals + 1);

        if (key == "path")
        {
            path = value;
            hasPath = true;
        }
        else if (key == "size")
        {
            // Nineteen digits fit in 64 bits, so stoull cannot throw.
            if (value.empty() || value.size() > 19 || value.find_first_not_of ("0123456789") != std::string::npos)
                return Error { "damaged pax size record" };

            paxSize = std::stoull (value);
            hasSize = true;
        }

        pos += length;
    }

    return true;
}
} // namespace

Expected<std::vector<TarEntry>> listTar (const std::vector<std::uint8_t>& tar)
{
    std::vector<TarEntry> entries;
    std::size_t pos = 0;
    // Kept outside the loop because a pax header comes before the member it describes.
    std::string paxPath;
    bool hasPaxPath = false, hasPaxSize = false;
    std::uint64_t paxSize = 0;

    while (true)
    {
        if (pos == tar.size())
            break;      // no end blocks: taken as the end, as most readers do

        if (tar.size() - pos < blockSize)
            return Error { "the tar archive ends inside a header" };

        const auto* header = tar.data() + pos;

        if (isZeroBlock (header))
            break;

        if (! checksumMatches (header))
            return Error { "a tar header's checksum does not match" };

        std::uint64_t size = 0;

        if (! octal (header, 124, 12, size))
            return Error { "a tar header's size is not an octal number" };

        const char type = static_cast<char> (header[156]);

        // The override is for the described member; a pax header in between keeps the size from
        // its own header.
        if (hasPaxSize && type != 'x' && type != 'g')
            size = paxSize;

        const auto dataStart = pos + blockSize;

        if (size > tar.size() - dataStart)
            return Error { "a tar member runs past the end of the archive" };

        const auto* data = tar.data() + dataStart;
        // Data fills whole blocks: 700 bytes take 1024. The last member's padding may be missing,
        // so the step is limited to the archive's end.
        const auto padded = (size + blockSize - 1) / blockSize * blockSize;
        pos = dataStart + static_cast<std::size_t> (std::min<std::uint64_t> (padded, tar.size() - dataStart));

        if (type == 'x')
        {
            auto records = readPaxRecords (data, size, paxPath, hasPaxPath, paxSize, hasPaxSize);

            if (! records.ok())
                return records.error();

            continue;
        }

        if (type == 'g')
            continue;       // global records: nothing in them matters here

        TarEntry entry;

        if (hasPaxPath)
        {
            entry.path = paxPath;
        }
        else
        {
            entry.path = field (header, 0, 100);
            const auto prefix = field (header, 345, 155);

            if (std::memcmp (header + 257, "ustar", 5) == 0 && ! prefix.empty())
                entry.path = prefix + "/" + entry.path;
        }

        // Older archives mark a regular file with NUL. Links, directories and other types are
        // listed too, with isFile false.
        entry.isFile = (type == '0' || type == '\0');
        entry.data = data;
        entry.size = static_cast<std::size_t> (size);
        entries.push_back (std::move (entry));
        // The pax values are used up by one member and must not reach the next.
        hasPaxPath = hasPaxSize = false;
        paxPath.clear();
    }

    return entries;
}

// Decodes each sequence and checks the resulting code as well as the byte pattern. Empty input is
// valid.
bool isValidUtf8 (const std::uint8_t* data, std::size_t size) noexcept
{
    std::size_t i = 0;

    while (i < size)
    {
        const auto c = data[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;

        if (c < 0x80)        { ++i; continue; }
        else if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07; }
        else return false;

        if (size - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((data[i + k] & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (data[i + k] & 0x3f);
        }

        // The least code for each number of continuation bytes, which catches overlong forms: c0
        // 80 decodes to 0, below 0x80, and is refused, while e2 82 ac gives 0x20ac and passes.
        static constexpr std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };

        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

} // namespace denoiser
