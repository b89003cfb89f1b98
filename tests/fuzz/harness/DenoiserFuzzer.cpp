// The denoiser's model archives and what is inside them, as outside bytes: a
// gzip-compressed tar archive read whole (its config.ini and ONNX models
// parsed), and each layer on its own (tar listing, the INI document, an ONNX
// model). Building the networks from a model is left out here.

#include "denoiser/IniDocument.h"
#include "denoiser/Log.h"
#include "denoiser/ModelArchive.h"
#include "denoiser/OnnxModel.h"
#include "denoiser/TarReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] { denoiser::setLogSink ([] (void*, denoiser::LogLevel, const char*) {}, nullptr); return true; }();
    (void) quiet;

    denoiser::ModelArchive::load (data, size);
    if (auto inflated = denoiser::gunzip (data, size); inflated.ok())
        denoiser::listTar (inflated.value());
    denoiser::listTar (std::vector<std::uint8_t> (data, data + size));
    denoiser::IniDocument::parse (std::string (reinterpret_cast<const char*> (data), size));
    denoiser::onnx::Model::parse (data, size);
    return 0;
}
