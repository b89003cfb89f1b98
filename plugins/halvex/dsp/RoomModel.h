#pragma once

// The room model: the material table, the per-type templates, the settings
// snapshot the engine renders from, and the room's own acoustics (effective
// size, mean free path, Eyring decay in three bands). Pure functions: any thread.

#include <array>

namespace halvex
{
struct Material
{
    const char* name;
    float absorptionLow, absorptionMid, absorptionHigh, scattering;
};

inline constexpr int materialCount = 15;
extern const std::array<Material, materialCount> kMaterials;

enum Mode { modeRoom = 0, modeHall = 1, modePlate = 2, modeChamber = 3, modeOutdoor = 4 };

struct ModeTemplate
{
    float roomW, roomL, roomH;
    int walls, floor, ceiling;
    float decay, predelay, size, lowdecay, highdecay;
};

/** The template a type button applies; any value outside 0 .. 4 gets the Hall row. */
ModeTemplate modeTemplate (int type) noexcept;

/** Every parameter the engine reads, as plain values (positions as fractions).
    Trivially copyable and without padding, so the engine can compare two
    records byte by byte. */
struct ReverbSettings
{
    int mode = modeHall;
    float decay = 2.4f, lowdecay = 1.0f, highdecay = 0.6f, xlow = 250.0f, xhigh = 4000.0f;
    float predelay = 20.0f, size = 70.0f;
    float roomW = 24.0f, roomL = 36.0f, roomH = 14.0f;
    int walls = 2, floor = 4, ceiling = 2;
    float srcX = 0.5f, srcY = 0.82f, lisX = 0.5f, lisY = 0.35f;
    float diffusion = 60.0f, early = 70.0f, late = 100.0f, modulation = 30.0f;
    int freeze = 0;
    float lowcut = 120.0f, highcut = 8000.0f;
    float eqLowF = 200.0f, eqLowG = 0.0f, eqMidF = 1500.0f, eqMidG = 0.0f, eqMidQ = 0.8f, eqHighF = 6000.0f, eqHighG = 0.0f;
    float centre = 50.0f, rear = 0.0f;
};

struct RoomAcoustics
{
    double width = 0, length = 0, height = 0, volume = 0, surface = 0, meanFreePath = 0;
    double rtLow = 0, rtMid = 0, rtHigh = 0, scattering = 0;
};

RoomAcoustics roomAcoustics (const ReverbSettings&) noexcept;

/** The room decay rule: decay, lowdecay and highdecay from the room's own times. */
struct RoomDecay { double decay, lowdecay, highdecay; };
RoomDecay roomDecay (const RoomAcoustics&) noexcept;
} // namespace halvex
