#include "plugins/common/MakerLogo.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

namespace tolva
{
namespace
{
// The maker's mark: a hopper (a lid bar, a funnel and its spout), the tolva
// the company is named after. SVG path data in tenths of a unit with y
// pointing up, as the artwork was drawn.
const char* const makerLogoPathData =
    "M200 38360 L1800 38360 C1910 38360 2000 38270 2000 38160 C2000 38050 1910 37960 1800 37960 "
    "L200 37960 C90 37960 0 38050 0 38160 C0 38270 90 38360 200 38360 Z "
    "M140 37800 L1860 37800 C1930 37800 1960 37750 1930 37690 C1700 37180 1280 36900 1210 36400 "
    "L790 36400 C720 36900 300 37180 70 37690 C40 37750 70 37800 140 37800 Z "
    "M800 36240 L1200 36240 L1200 35440 C1200 35310 1110 35220 1000 35220 C890 35220 800 35310 800 35440 Z";
} // namespace

const juce::Path& getMakerLogoPath()
{
    // Built on first use (thread-safe static) and kept until the library unloads.
    static const juce::Path path = []
    {
        auto p = juce::Drawable::parseSVGPath (makerLogoPathData);
        p.applyTransform (juce::AffineTransform::scale (0.1f, -0.1f).translated (0.0f, 3836.0f));
        return p;
    }();
    return path;
}

void drawMakerLogo (juce::Component&, juce::Graphics& g, juce::Rectangle<float> area)
{
    auto logo = getMakerLogoPath();
    logo.applyTransform (logo.getTransformToScaleToFit (area, true, juce::Justification::centred));
    drawExtrudedPath (g, logo, palette::accent, 1.0f, 0.45f);
}
} // namespace tolva
