/*
 * Unpacks a gzipped tar in memory into the bytes of three networks and a parsed configuration, and
 * derives post-filter settings from existing parameters. load returns its errors, so a caller can
 * turn to another archive; loadDefault has none left to try and ends in fail.
 */
#include "ModelArchive.h"
#include "Log.h"
#include "TarReader.h"

namespace denoiser
{
namespace
{
// Folders are ignored when matching: "models/enc.onnx" gives "enc.onnx", and a path ending in a
// slash gives an empty name.
std::string lastComponent (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}
} // namespace

Expected<ModelArchive> ModelArchive::load (const std::uint8_t* bytes, std::size_t length)
{
    auto tar = gunzip (bytes, length);

    if (! tar.ok())
        return Error::because ("Could not extract models from tar file.", tar.error());

    // A damaged header is an entry that cannot be read; the members before it
    // would have been read, but no partial archive survives either way.
    auto entries = listTar (tar.value());

    if (! entries.ok())
        return Error::because ("Could not open model tar entry.", entries.error());

    ModelArchive archive;

    // Each match replaces the one before, so of two entries named enc.onnx the later wins. A
    // member that never turns up is no error here; its field just stays as constructed.
    for (const auto& entry : entries.value())
    {
        // A path that is not text cannot name a member: the archive is damaged,
        // which sends the caller to the other archive rather than ending it.
        if (! isValidUtf8 (reinterpret_cast<const std::uint8_t*> (entry.path.data()), entry.path.size()))
            return Error { "Could not open model tar entry." };

        const auto name = lastComponent (entry.path);
        // The bytes are copied, so the archive does not depend on the unpacked tar, which ends
        // with this function.
        const std::vector<std::uint8_t> content (entry.data, entry.data + entry.size);

        if (entry.isFile && name == "enc.onnx")
            archive.encoderBytes = content;
        else if (entry.isFile && name == "erb_dec.onnx")
            archive.erbDecoderBytes = content;
        else if (entry.isFile && name == "df_dec.onnx")
            archive.dfDecoderBytes = content;
        else if (entry.isFile && name == "config.ini")
        {
            if (! isValidUtf8 (content.data(), content.size()))
                return Error::because ("Could not load config from tar file.", Error { "not UTF-8 text" });

            auto parsed = IniDocument::parse (std::string (content.begin(), content.end()));

            if (! parsed.ok())
                return Error::because ("Could not load config from tar file.", parsed.error());

            archive.config = std::move (parsed.value());
        }
        else if (entry.isFile && name == "version.txt")
        {
            // The text is only logged, yet a version.txt that is not UTF-8 still rejects the whole
            // archive.
            if (! isValidUtf8 (content.data(), content.size()))
                return Error { "Could not read version.txt" };

            logLine (LogLevel::info, "Loading model with id: " + std::string (content.begin(), content.end()));
        }
        else
        {
            // An entry that is not a regular file also lands here, whatever its name, and does not
            // stop the loading.
            logLine (LogLevel::warning, "Found non-matching item in model tar file: " + entry.path);
        }
    }

    return archive;
}

ModelArchive ModelArchive::loadDefault()
{
    const auto stored = defaultArchive();
    auto archive = load (stored.bytes, stored.size);

    if (! archive.ok())
        fail ("Could not load model config");

    return std::move (archive.value());
}

RuntimeParams RuntimeParams::withPostFilter (float beta) const
{
    // Written as a negation so that NaN is refused too: every comparison with NaN is false.
    if (! (beta >= 0.0f))
        fail ("assertion failed: beta >= 0.");

    auto copy = *this;
    copy.postFilterBeta = beta;

    // This only switches the filter on: 0.02 sets postFilter, while 0 keeps whatever the copied
    // parameters had, even true.
    if (beta > 0.0f)
        copy.postFilter = true;

    return copy;
}

} // namespace denoiser
