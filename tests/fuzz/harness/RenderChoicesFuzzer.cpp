// Any text as the stored render choices (the setting "render.settings") and,
// on the lines after it, a project's name and a part: every choice read is in
// its range (the tail finite, never -0, in half seconds), the choices written
// read back the same, and every file name made from the pattern, the name and
// the part names one file directly in the render folder, as do its "_n"
// siblings and the split parts.

#include "render/RenderChoices.h"
#include "render/RenderNames.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The settings file holds valid UTF-8 only (its reader refuses other bytes).
    const auto n = (int) std::min<std::size_t> (size, 1 << 16);
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), n))
        return 0;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), n);
    const auto lines = juce::StringArray::fromLines (text);

    RenderChoices c;
    c.readSettingsText (lines[0], (size & 1) != 0, (size & 2) != 0);
    check (c.what >= 0 && c.what <= 1 && c.range >= 0 && c.range <= 1 && c.format >= 0 && c.format <= 4);
    check (c.sampleRateId >= 1 && c.sampleRateId <= 3 && c.bitDepthId >= 1 && c.bitDepthId <= 3);
    check (c.resamplingId >= 1 && c.resamplingId <= 4 && c.ditherId >= 1 && c.ditherId <= 2);
    check (c.channels >= 0 && c.channels <= 2 && c.loudness >= 0 && c.loudness <= 5);
    check (c.container >= 0 && c.container <= 1 && c.pictureId >= 1 && c.pictureId <= 3);
    check (std::isfinite (c.tailSeconds) && c.tailSeconds >= 0.0 && c.tailSeconds <= 30.0 && ! std::signbit (c.tailSeconds));
    check (std::fmod (c.tailSeconds, 0.5) == 0.0);

    const auto stored = c.toSettingsText();
    RenderChoices again;
    again.readSettingsText (stored, true, true);
    check (again.toSettingsText() == stored || c.pattern.containsChar ('|'));

    static const juce::File folder ("/tmp/tolva-render-folder");
    const auto inFolder = [] (const juce::File& f) { return f.getParentDirectory() == folder; };
    const auto project = lines[1], part = lines[2];
    for (const auto* suffix : { "", "_2" })
    {
        const auto name = RenderNames::fileName (c.pattern, project, part, suffix, juce::Time (2026, 2, 7, 12, 0));
        check (name.isNotEmpty() && name != "." && name != ".." && ! name.startsWithChar ('~') && ! name.containsChar ('/'));
        for (const auto* ending : { ".wav", ".L.flac", ".tmp-video.wav", ".mov" })
        {
            const auto file = RenderNames::fileIn (folder, name + ending);
            check (inFolder (file));
            check (inFolder (file.getSiblingFile (file.getFileNameWithoutExtension() + "_3" + file.getFileExtension())));
        }
    }
    check (inFolder (RenderNames::fileIn (folder, lines[3])));
    return 0;
}
