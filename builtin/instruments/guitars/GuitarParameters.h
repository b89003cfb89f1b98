#pragma once

// The guitars instrument's parameter rows, in table order, and the values of one
// block as the audio thread reads them (each parameter's current value, read
// once at the block's start).

#include <array>
#include <cmath>

namespace builtin::guitars
{

enum Row
{
    guitarRow, volumeRow, articulationRow, modeRow, legatoRow, slideTimeRow, strumSpeedRow, strumDirRow,
    muteDepthRow, releaseNoiseRow, widthRow,
    compOnRow, compAmountRow,
    ampOnRow, ampTypeRow, ampGainRow, cabOnRow,
    eqOnRow, eqLowRow, eqMidRow, eqHighRow,
    chorusOnRow, chorusRateRow, chorusDepthRow, chorusMixRow,
    phaserOnRow, phaserRateRow, phaserDepthRow, phaserMixRow,
    tremOnRow, tremRateRow, tremDepthRow,
    delayOnRow, delayTimeRow, delayFeedbackRow, delayMixRow,
    reverbOnRow, reverbSizeRow, reverbMixRow,
    numRows
};

enum Mode { notesMode, strumMode, powerChordMode };
enum Legato { legatoOff, legatoAuto, legatoHammer, legatoSlide };
enum StrumDirection { strumAlternate, strumDown, strumUpwards };
enum Articulation { sustainArticulation, palmMuteArticulation, deadNoteArticulation };

struct ParameterValues
{
    std::array<float, numRows> values {};

    float operator[] (int row) const noexcept       { return values[(size_t) row]; }
    float& operator[] (int row) noexcept            { return values[(size_t) row]; }
    int choice (int row) const noexcept             { return (int) std::lround (values[(size_t) row]); }
    bool on (int row) const noexcept                { return values[(size_t) row] >= 0.5f; }
};

/** The table's defaults (the same numbers as the plug-in's parameter table). */
inline ParameterValues defaultParameterValues() noexcept
{
    ParameterValues p;
    p.values = { 0, -6, 0, 0, 0, 110, 12, 0, 70, 60, 40,
                 0, 50,
                 1, 0, 35, 1,
                 0, 0, 0, 0,
                 0, 0.8f, 40, 50,
                 0, 0.4f, 60, 50,
                 0, 5, 50,
                 0, 5, 35, 25,
                 1, 45, 20 };
    return p;
}

} // namespace builtin::guitars
