// make_denoiser_models <output folder> <own archive> <default archive>: writes
// the two stored model archives (QuenraRoom2_onnx.tar and Mervotane3_onnx.tar,
// the trained archives given as the second and third arguments, copied as they
// are, each gzip-compressed) and StoredModels.cpp, which holds their bytes for
// the denoiser library. The hand-built identity model of ModelMaker is the
// tests' own; it is not stored.

#include "ModelMaker.h"
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace
{
bool readFile (const std::string& path, denoiser::models::Bytes& content)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return false;

    content.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return ! in.bad() && ! content.empty();
}

bool writeFile (const std::string& path, const std::string& content)
{
    const auto temporary = path + ".saving";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << content;

        if (! out.good())
            return false;
    }

    return std::rename (temporary.c_str(), path.c_str()) == 0;
}

std::string array (const char* name, const denoiser::models::Bytes& bytes)
{
    std::string text = "const std::uint8_t " + std::string (name) + "[] = {";

    for (std::size_t i = 0; i < bytes.size(); ++i)
        text += (i % 24 == 0 ? "\n    " : "") + std::to_string (bytes[i]) + ",";

    return text + "\n};\n";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: make_denoiser_models <output folder> <own archive> <default archive>\n");
        return 2;
    }

    const std::string folder = argv[1];
    denoiser::models::Bytes own, fallback;

    for (auto [path, bytes] : { std::pair { argv[2], &own }, std::pair { argv[3], &fallback } })
        if (! readFile (path, *bytes))
        {
            std::fprintf (stderr, "make_denoiser_models: could not read the archive %s\n", path);
            return 1;
        }

    std::string source = "// Made by tools/denoiser/make_denoiser_models: the stored model archives.\n"
                         "#include \"denoiser/ModelArchive.h\"\n\nnamespace denoiser\n{\nnamespace\n{\n";
    source += array ("quenraRoom2", own) + array ("mervotane3", fallback);
    source += "}\n\nStoredArchive ownArchive() noexcept { return { quenraRoom2, sizeof (quenraRoom2) }; }\n"
              "StoredArchive defaultArchive() noexcept { return { mervotane3, sizeof (mervotane3) }; }\n\n}\n";

    const bool ok = writeFile (folder + "/QuenraRoom2_onnx.tar", std::string (own.begin(), own.end()))
                 && writeFile (folder + "/Mervotane3_onnx.tar", std::string (fallback.begin(), fallback.end()))
                 && writeFile (folder + "/StoredModels.cpp", source);

    if (! ok)
    {
        std::fprintf (stderr, "make_denoiser_models: could not write into %s\n", folder.c_str());
        return 1;
    }

    return 0;
}
