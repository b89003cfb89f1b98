/*
 * Turns reverb settings into figures for the simulated room. roomAcoustics() scales the three
 * dimensions, averages the surface materials by area and derives one decay time per band;
 * roomDecay() then recasts those times as a mid decay and two ratios. modeTemplate() stands apart
 * and supplies the starting values for a room type.
 */
#include "plugins/halvex/dsp/RoomModel.h"

#include <algorithm>
#include <cmath>

namespace halvex
{
// The row number is the value held in walls, floor and ceiling, so reordering rows changes
// existing rooms: modeOutdoor, for one, relies on 13 being grass and 14 open air.
const std::array<Material, materialCount> kMaterials { {
    { "Concrete", 0.01f, 0.02f, 0.03f, 0.10f },
    { "Brick", 0.03f, 0.04f, 0.06f, 0.35f },
    { "Plaster", 0.02f, 0.04f, 0.05f, 0.10f },
    { "Plasterboard", 0.20f, 0.06f, 0.05f, 0.12f },
    { "Wood", 0.22f, 0.10f, 0.08f, 0.25f },
    { "Glass", 0.25f, 0.10f, 0.04f, 0.05f },
    { "Tile / marble", 0.01f, 0.01f, 0.02f, 0.05f },
    { "Metal", 0.06f, 0.04f, 0.04f, 0.15f },
    { "Carpet", 0.10f, 0.40f, 0.65f, 0.30f },
    { "Curtains", 0.12f, 0.50f, 0.65f, 0.45f },
    { "Acoustic panels", 0.35f, 0.85f, 0.90f, 0.50f },
    { "Audience / seats", 0.45f, 0.80f, 0.85f, 0.70f },
    { "Upholstery", 0.30f, 0.60f, 0.70f, 0.55f },
    { "Earth / grass", 0.15f, 0.35f, 0.55f, 0.60f },
    { "Open air", 1.00f, 1.00f, 1.00f, 0.00f },
} };

ModeTemplate modeTemplate (int type) noexcept
{
    switch (type)
    {
        case modeRoom:    return { 7, 9, 3.2f, 2, 4, 3, 0.8f, 8, 70, 1.0f, 0.6f };
        case modePlate:   return { 24, 36, 14, 2, 4, 2, 1.8f, 10, 55, 1.0f, 0.8f };
        case modeChamber: return { 9, 13, 6, 6, 0, 2, 1.3f, 14, 70, 1.0f, 0.65f };
        case modeOutdoor: return { 30, 40, 15, 1, 13, 14, 0.9f, 10, 70, 1.0f, 0.5f };
        default:          return { 24, 36, 14, 2, 4, 2, 2.4f, 20, 70, 1.0f, 0.6f };
    }
}

RoomAcoustics roomAcoustics (const ReverbSettings& s) noexcept
{
    RoomAcoustics a;
    const double size = std::clamp ((double) s.size, 0.0, 100.0);
    // Normalised so that size 70 leaves the dimensions as set (factor 1); size 0 gives about 0.28
    // and size 100 about 1.31.
    const double k = (size * 1.3 / 100.0 + 0.35) / (0.7 * 1.3 + 0.35);
    a.width = std::max (s.roomW * k, 0.8);
    a.length = std::max (s.roomL * k, 0.8);
    a.height = std::max (s.roomH * k, 0.8);
    const double floorArea = a.width * a.length;
    const double wallArea = 2.0 * (a.height * a.length + a.height * a.width);
    a.volume = floorArea * a.height;
    a.surface = 2.0 * floorArea + wallArea;
    a.meanFreePath = 4.0 * a.volume / a.surface;

    const auto& w = kMaterials[(size_t) std::clamp (s.walls, 0, 14)];
    const auto& f = kMaterials[(size_t) std::clamp (s.floor, 0, 14)];
    const auto& c = kMaterials[(size_t) std::clamp (s.ceiling, 0, 14)];
    const double wallA[3] { w.absorptionLow, w.absorptionMid, w.absorptionHigh };
    const double floorA[3] { f.absorptionLow, f.absorptionMid, f.absorptionHigh };
    const double ceilA[3] { c.absorptionLow, c.absorptionMid, c.absorptionHigh };
    const double extra[3] { 0.04, 0.05, 0.05 };
    const double air[3] { 0.0, 0.0048, 0.026 };
    double rt[3];
    for (int b = 0; b < 3; ++b)
    {
        // Open air plus the extra absorption exceeds 1, where the logarithm below has no finite
        // value, hence the upper limit. The lower one keeps the divisor above zero even for band
        // 0, which has no air loss.
        const double alpha = std::clamp ((wallA[b] * wallArea + floorA[b] * floorArea + ceilA[b] * floorArea) / a.surface + extra[b],
                                         0.001, 0.99);
        rt[b] = std::clamp (0.161 * a.volume / (air[b] * a.volume - a.surface * std::log (1.0 - alpha)), 0.05, 30.0);
    }
    a.rtLow = rt[0];
    a.rtMid = rt[1];
    a.rtHigh = rt[2];
    a.scattering = ((double) w.scattering * wallArea + (double) f.scattering * floorArea + (double) c.scattering * floorArea)
                   / a.surface;
    return a;
}

RoomDecay roomDecay (const RoomAcoustics& a) noexcept
{
    // Both ratios divide by the unclamped rtMid, which roomAcoustics() keeps at 0.05 or more.
    return { std::clamp (a.rtMid, 0.1, 20.0), std::clamp (a.rtLow / a.rtMid, 0.25, 4.0),
             std::clamp (a.rtHigh / a.rtMid, 0.1, 2.0) };
}
} // namespace halvex
