// Model archives: gzip, pax tar and config.ini, the stored archives as they
// read, and damaged archives, which are refused with an error and never crash.

#include "denoiser/ModelArchive.h"
#include "denoiser/TarReader.h"
#include "DenoiserTesting.h"
#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

using namespace denoiser;
using denoisertesting::Bytes;
using denoisertesting::LogCapture;

namespace
{
// Checks the model archive reader from the gzip stream inwards: inflating, walking the tar, then
// picking out members and reading their text. The tests take the stored archives or small ones
// built from the identity recipe, some of them damaged, and hand the bytes to ModelArchive::load.
// After an edit to a tar header its checksum has to be renewed, or the load fails there and never
// reaches the damage under test. The boundaries found in the stored tar also choose where its gzip
// stream is cut. Two further tests cover the ini parser and the post-filter setting.
Bytes storedTar (StoredArchive stored)
{
    auto tar = gunzip (stored.bytes, stored.size);
    EXPECT_TRUE (tar.ok());
    return tar.value();
}

Bytes identityMembersTar (std::vector<models::TarMember> members)
{
    return models::gzip (models::makeTar (members), "t.tar");
}

// A tar of the identity model's members; `damage` changes the tar before gzip.
Bytes damagedTar (const std::function<void (Bytes&)>& damage)
{
    auto tar = models::makeTar (models::archiveMembers (denoisertesting::identityRecipe(), "m/", false, ""));
    damage (tar);
    return models::gzip (tar, "t.tar");
}

void setOctal (Bytes& tar, std::size_t header, std::size_t offset, std::size_t width, const char* text)
{
    // The whole field is cleared first, so a text shorter than the field ends in NULs and no old
    // digit is left behind it. The text may be non-octal, as 12x4 is; the header's checksum is
    // then out of date until fixChecksum runs.
    std::memset (tar.data() + header + offset, 0, width);
    std::memcpy (tar.data() + header + offset, text, std::strlen (text));
}

// Puts a header's checksum right after it was changed.
void fixChecksum (Bytes& tar, std::size_t header)
{
    // The sum is defined with the checksum field itself read as eight blanks, so the old digits
    // must go before adding. The largest possible sum, 512 times 255, is 130560 or octal 377000,
    // so six digits always do. The copy takes them with their NUL and leaves the eighth byte a
    // blank.
    std::memset (tar.data() + header + 148, ' ', 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += tar[header + i];
    char text[8];
    std::snprintf (text, sizeof (text), "%06o", sum);
    std::memcpy (tar.data() + header + 148, text, 7);
}

// Where the tar's headers and members begin and end: each header block's
// offset, its content's end, and the end of the archive's data.
std::vector<std::size_t> tarBoundaries (const Bytes& tar)
{
    std::vector<std::size_t> offsets;
    std::size_t pos = 0;

    while (pos + 512 <= tar.size() && tar[pos] != 0)
    {
        std::size_t size = 0;
        for (std::size_t i = 124; i < 136 && tar[pos + i] >= '0' && tar[pos + i] <= '7'; ++i)
            size = size * 8 + static_cast<std::size_t> (tar[pos + i] - '0');

        offsets.push_back (pos);
        offsets.push_back (pos + 512);
        offsets.push_back (pos + 512 + size);
        // Content is padded to whole blocks: 13 bytes move pos on by 512 + 512, and an empty
        // member by 512 alone.
        pos += 512 + (size + 511) / 512 * 512;
    }

    offsets.push_back (pos);
    return offsets;
}

// The lengths to cut a gzip stream at: a stride of a five-hundredth of it
// (every 7th byte for a small one), every length in its first 64 bytes and
// last 64 bytes, and every length from 8 before to 8 after the 8-byte step of
// input in which the inflated output first reaches each tar boundary (found
// in one pass).
std::vector<std::size_t> truncationLengths (const std::uint8_t* bytes, std::size_t size,
                                            const std::vector<std::size_t>& boundaries)
{
    std::set<std::size_t> lengths;
    const auto stride = std::max<std::size_t> (7, size / 500);

    for (std::size_t length = 0; length < size; length += stride)
        lengths.insert (length);

    for (std::size_t i = 0; i < 64 && i < size; ++i)
    {
        lengths.insert (i);
        // The tail takes in cuts within the 8-byte gzip trailer, where the data is complete and
        // only the checksum or length is short.
        lengths.insert (size - 1 - i);
    }

    z_stream z {};
    // Adding 16 to the window bits makes zlib expect a gzip header instead of a zlib one. The
    // output buffer is overwritten again and again, since just total_out matters.
    inflateInit2 (&z, 16 + MAX_WBITS);
    std::vector<std::uint8_t> out (1 << 20);
    std::size_t fed = 0, next = 0;

    while (fed < size && next < boundaries.size())
    {
        const auto chunk = std::min<std::size_t> (8, size - fed);
        z.next_in = const_cast<std::uint8_t*> (bytes + fed);
        z.avail_in = static_cast<uInt> (chunk);
        fed += chunk;

        while (z.avail_in > 0)
        {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt> (out.size());

            if (inflate (&z, Z_NO_FLUSH) != Z_OK)
                break;
        }

        // One step of input can carry the output past several boundaries, and an empty member has
        // two at the same offset, so this loops.
        while (next < boundaries.size() && z.total_out >= boundaries[next])
        {
            // With fed at 1000 this adds 1008 down to 985. The test fed + 8 >= d stops the
            // unsigned difference wrapping near the start, and the bound on size keeps out the
            // full length, which must load.
            for (std::size_t d = 0; d < 8 + 16; ++d)
                if (fed + 8 >= d && fed + 8 - d < size)
                    lengths.insert (fed + 8 - d);

            ++next;
        }
    }

    inflateEnd (&z);
    return { lengths.begin(), lengths.end() };
}
} // namespace

TEST (ModelArchive, BothStoredArchivesAreTheTrainedOnes)
{
    for (const auto& [path, stored] : { std::pair { TOLVA_TRAINED_ARCHIVE, ownArchive() },
                                        std::pair { TOLVA_TRAINED_DEFAULT_ARCHIVE, defaultArchive() } })
    {
        std::ifstream in (path, std::ios::binary);
        const Bytes trained { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        ASSERT_GT (trained.size(), 500000u) << path;
        EXPECT_TRUE (Bytes (stored.bytes, stored.bytes + stored.size) == trained) << path;
    }
}

TEST (ModelArchive, TheOwnArchiveReadsFiveMembersThroughTheirPaxPaths)
{
    // The ustar name fields of three members are cut at 100 characters
    // (config.ini's path fills the field exactly).
    const auto tar = storedTar (ownArchive());
    auto entries = listTar (tar);
    ASSERT_TRUE (entries.ok()) << entries.error().message;
    std::vector<std::string> cutNames;

    for (std::size_t pos = 0; pos + 512 <= tar.size(); pos += 512)
    {
        // The scan steps over every block, content included, so a block counts as a member's
        // header only with type 0 and the ustar mark.
        if (tar[pos + 156] != '0' || std::memcmp (tar.data() + pos + 257, "ustar", 5) != 0)
            continue;

        // A name that fills its 100 bytes has no NUL after it, so the length is bounded.
        const std::string name (reinterpret_cast<const char*> (tar.data() + pos), strnlen (reinterpret_cast<const char*> (tar.data() + pos), 100));

        if (name.size() == 100)
            cutNames.push_back (name.substr (name.rfind ('/') + 1));
    }

    EXPECT_EQ (cutNames, (std::vector<std::string> { "erb_dec.on", "df_dec.onn", "config.ini", "version.tx" }));

    LogCapture log;
    const auto stored = ownArchive();
    auto archive = ModelArchive::load (stored.bytes, stored.size);
    ASSERT_TRUE (archive.ok()) << archive.error().message;
    EXPECT_FALSE (archive.value().encoderBytes.empty());
    EXPECT_FALSE (archive.value().erbDecoderBytes.empty());
    EXPECT_FALSE (archive.value().dfDecoderBytes.empty());
    EXPECT_TRUE (log.contains (LogLevel::info, "Loading model with id: QuenraRoom2_epoch_39"));
    // No warning shows that the paths came from the pax headers: under its cut name erb_dec.on the
    // member would have matched nothing and been reported.
    EXPECT_EQ (log.count (LogLevel::warning), 0);

    // CRLF line ends: the values carry no carriage return.
    const auto* df = archive.value().config.section ("df");
    ASSERT_NE (df, nullptr);
    EXPECT_EQ (df->at ("nb_df"), "240");
    EXPECT_EQ (archive.value().config.section ("train")->at ("device"), "");
}

TEST (ModelArchive, TheDefaultArchiveHasNoVersionAndNinetySixFilterBins)
{
    LogCapture log;
    const auto archive = ModelArchive::loadDefault();
    EXPECT_EQ (archive.config.section ("df")->at ("nb_df"), "96");
    EXPECT_EQ (log.count (LogLevel::info), 0);
    EXPECT_EQ (log.count (LogLevel::warning), 0);
}

TEST (ModelArchive, MembersAreKnownByTheirLastPathComponentOnly)
{
    auto members = models::archiveMembers (denoisertesting::identityRecipe(), "deep/er/folders/", false, "v1");
    // The name ends in enc.onnx, but its last component is backup_enc.onnx, so a match on the
    // ending would take the wrong member. The three bytes added under a/b/enc.onnx are the ones
    // that must be found; load stores them without asking whether they form a model.
    members[0].path = "deep/backup_enc.onnx";
    members.push_back ({ "a/b/enc.onnx", { 1, 2, 3 } });
    members.push_back ({ "notes/readme.md", { 'x' } });
    const auto bytes = identityMembersTar (members);

    LogCapture log;
    auto archive = ModelArchive::load (bytes.data(), bytes.size());
    ASSERT_TRUE (archive.ok()) << archive.error().message;
    EXPECT_EQ (archive.value().encoderBytes, (Bytes { 1, 2, 3 }));
    EXPECT_TRUE (log.contains (LogLevel::warning, "Found non-matching item in model tar file: deep/backup_enc.onnx"));
    EXPECT_TRUE (log.contains (LogLevel::warning, "Found non-matching item in model tar file: notes/readme.md"));
    EXPECT_TRUE (log.contains (LogLevel::info, "Loading model with id: v1"));
}

TEST (ModelArchive, AnArchiveWithoutConfigurationLoadsEmpty)
{
    auto members = models::archiveMembers (denoisertesting::identityRecipe(), "m/", false, "");
    // Index 3 is config.ini in the list archiveMembers returns; the damaged cases below rely on
    // that place too.
    members.erase (members.begin() + 3);
    const auto bytes = identityMembersTar (members);
    auto archive = ModelArchive::load (bytes.data(), bytes.size());
    ASSERT_TRUE (archive.ok());
    EXPECT_TRUE (archive.value().config.sections.empty());
}

TEST (ModelArchive, DamagedArchivesAreRefusedWithTheirStepsMessage)
{
    const std::string extract = "Could not extract models from tar file.";
    const std::string entry = "Could not open model tar entry.";
    const std::string config = "Could not load config from tar file.";
    const auto good = denoisertesting::archiveBytes (denoisertesting::identityRecipe());
    // The tar's first header is a pax header of one block of records; the
    // second, at 1024, the encoder's.
    struct Case { const char* what; Bytes bytes; std::string message; };
    // Each layer answers with its own message: stream damage with extract, tar damage with entry,
    // bad config text with config. A header edit is followed by fixChecksum unless the checksum is
    // the point; the pax records at 512 are content, which no tar checksum covers, so changing
    // them alone needs none.
    std::vector<Case> cases {
        { "empty", {}, extract },
        { "half the gzip stream", Bytes (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (good.size() / 2)), extract },
        { "without its trailer", Bytes (good.begin(), good.end() - 4), extract },
        { "not gzip at all", models::makeTar ({ { "enc.onnx", { 1 } } }), extract },
        { "a changed byte in the deflated data", [&] { auto b = good; b[b.size() / 2] ^= 0x40; return b; }(), extract },
        { "a header whose checksum is wrong", damagedTar ([] (Bytes& t) { t[1024 + 3] ^= 1; }), entry },
        { "a size beyond the archive", damagedTar ([] (Bytes& t) { setOctal (t, 1024, 124, 12, "77777777777"); fixChecksum (t, 1024); }), entry },
        { "a size that is not octal", damagedTar ([] (Bytes& t) { setOctal (t, 1024, 124, 12, "12x4"); fixChecksum (t, 1024); }), entry },
        { "a pax record longer than its header", damagedTar ([] (Bytes& t) { t[512] = '9'; t[513] = '9'; }), entry },
        { "a pax size of letters", damagedTar ([] (Bytes& t) {
              // The record is 13 bytes long, newline included, which both its own prefix and the
              // header's size, octal 15, state. With the framing right, the letters in the value
              // are what is refused.
              const std::string rec = "13 size=abcd\n";
              std::memcpy (t.data() + 512, rec.data(), rec.size());
              setOctal (t, 0, 124, 12, "00000000015");
              fixChecksum (t, 0); }), entry },
        { "a tar that ends inside a header", damagedTar ([] (Bytes& t) { t.resize (1024 + 300); }), entry },
        { "a path that is not UTF-8", identityMembersTar ({ { std::string ("m/\xff\xfe.onnx"), { 1 } } }), entry },
        { "config.ini that does not parse", [] {
              auto m = models::archiveMembers (denoisertesting::identityRecipe(), "m/", false, "");
              m[3].content = { 'n', 'o', ' ', 'k', 'e', 'y', '\n' };
              return identityMembersTar (m); }(), config },
        { "config.ini that is not UTF-8", [] {
              auto m = models::archiveMembers (denoisertesting::identityRecipe(), "m/", false, "");
              m[3].content = { '[', 'd', 'f', ']', '\n', 'a', '=', 0xc3, '\n' };
              return identityMembersTar (m); }(), config },
        { "version.txt that is not UTF-8", [] {
              auto m = models::archiveMembers (denoisertesting::identityRecipe(), "m/", false, "");
              m.push_back ({ "m/version.txt", { 0xed, 0xa0, 0x80 } });
              return identityMembersTar (m); }(), "Could not read version.txt" },
        { "a stream that inflates beyond its bound", models::gzip (Bytes (maxInflatedBytes + 4096, 0), "bomb"), extract },
    };

    for (const auto& c : cases)
    {
        auto archive = ModelArchive::load (c.bytes.data(), c.bytes.size());
        ASSERT_FALSE (archive.ok()) << c.what;
        // rfind from position 0 asks whether the message begins with the expected text; what
        // follows may differ by case.
        EXPECT_EQ (archive.error().message.rfind (c.message, 0), 0u) << c.what << ": " << archive.error().message;
    }
}

TEST (ModelArchive, EveryTruncationOfTheOwnArchiveIsRefused)
{
    // Loading every seventh length of a 1.2 MB archive would take some 170,000
    // loads; the lengths are spread by a stride that scales with the archive,
    // and every length is tried in the gzip header, around each point where the
    // inflated stream crosses a tar header or member boundary, and at the tail.
    const auto stored = ownArchive();
    const auto tar = storedTar (stored);
    const auto cuts = truncationLengths (stored.bytes, stored.size, tarBoundaries (tar));

    for (const auto length : cuts)
        ASSERT_FALSE (ModelArchive::load (stored.bytes, length).ok()) << length;

    // 5 members, each behind a pax header: 3 boundaries per header and the end.
    EXPECT_EQ (tarBoundaries (tar).size(), 31u);
    EXPECT_TRUE (ModelArchive::load (stored.bytes, stored.size).ok());
}

TEST (IniDocument, SectionsKeysAndLineEnds)
{
    // CRLF and LF ends are mixed, and both comment signs appear. Blanks around a key and a value
    // go, those inside a value stay, and a key with nothing after its sign gets an empty value
    // instead of an error.
    auto doc = IniDocument::parse ("; comment\r\n[a]\r\n  key =  value with blanks \r\nempty =\r\n\r\n[B]\nx=1\n# note\n");
    ASSERT_TRUE (doc.ok()) << doc.error().message;
    EXPECT_EQ (doc.value().section ("a")->at ("key"), "value with blanks");
    EXPECT_EQ (doc.value().section ("a")->at ("empty"), "");
    EXPECT_EQ (doc.value().section ("B")->at ("x"), "1");
    EXPECT_EQ (doc.value().section ("b"), nullptr);     // names compare exactly

    for (const char* bad : { "key = before any section\n", "[open\nx = 1\n", "[s]\njust words\n" })
        EXPECT_FALSE (IniDocument::parse (bad).ok()) << bad;
}

TEST (RuntimeParams, PostFilterIsSwitchedOnByAPositiveBetaAndNeverOff)
{
    RuntimeParams p;
    EXPECT_FALSE (p.withPostFilter (0.0f).postFilter);
    EXPECT_EQ (p.withPostFilter (0.0f).postFilterBeta, 0.0f);
    const auto on = p.withPostFilter (0.5f);
    EXPECT_TRUE (on.postFilter);
    EXPECT_EQ (on.postFilterBeta, 0.5f);
    // Zero lowers the beta but leaves the switch as it was; starting from p, where it is off, the
    // same call leaves it off.
    const auto stillOn = on.withPostFilter (0.0f);
    EXPECT_TRUE (stillOn.postFilter);
    EXPECT_EQ (stillOn.postFilterBeta, 0.0f);

    // NaN is neither below nor above zero, so the check has to demand beta >= 0; one that refused
    // beta < 0 would let NaN through.
    for (float bad : { -0.1f, std::nanf ("") })
    {
        try
        {
            p.withPostFilter (bad);
            ADD_FAILURE() << bad;
        }
        catch (const Fatal& e)
        {
            EXPECT_STREQ (e.what(), "assertion failed: beta >= 0.");
        }
    }
}
