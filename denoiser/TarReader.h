#pragma once

// Reading a gzip-compressed POSIX tar archive (pax interchange format) from
// memory. The archives are outside input as far as this code knows: every size
// and offset is checked against what is there, the inflated size is bounded, and
// a damaged archive gives an error value, never a crash.

#include "Status.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace denoiser
{

/** The inflated size beyond which a gzip stream is refused. */
constexpr std::size_t maxInflatedBytes = 64u << 20;

/** Inflates one gzip stream (RFC 1952); trailing bytes after it are ignored. */
Expected<std::vector<std::uint8_t>> gunzip (const std::uint8_t* bytes, std::size_t length);

struct TarEntry
{
    std::string path;           // the pax "path" record when there is one, else the ustar name
    bool isFile = false;        // a regular file (type '0' or NUL); other types are listed but hold no content here
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/** The entries of a tar archive held in memory, in archive order (pax header
    entries are applied to the entry they precede and not listed). The entries
    point into `tar`. A header whose checksum, size or records are damaged ends
    the listing with an error value. */
Expected<std::vector<TarEntry>> listTar (const std::vector<std::uint8_t>& tar);

/** Whether the bytes are well-formed UTF-8. */
bool isValidUtf8 (const std::uint8_t* data, std::size_t size) noexcept;

} // namespace denoiser
