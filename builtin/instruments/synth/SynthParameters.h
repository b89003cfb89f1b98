#pragma once

// The synth's seventy automatable parameters (one table, row N is parameter N),
// the text of every value, and the tempo-division and effect-order tables that
// the voices, the LFO, the delay and the editor share. Plain data and pure
// functions: any thread once the table is built (it is built on first use).

#include "builtin/common/ParameterTable.h"

#include <array>
#include <vector>

namespace builtin::synth
{

enum class TextStyle
{
    percent, signedPercent, semitones, cents, frequency, time, decibels,
    integer, choice, onOff, division, signedInteger
};

/** One row: the shared parameter spec (id, name, range, default, interval, skew
    centre) plus how its value reads and, for a choice, the choice texts. */
struct SynthParameterSpec
{
    builtin::ParameterSpec spec;
    TextStyle style = TextStyle::percent;
    std::vector<const char*> choices;
};

/** Parameter numbers, in table order. */
enum Param
{
    o1On, o1Wave, o1Oct, o1Fine, o1Uni, o1Spread, o1Level,
    o2On, o2Wave, o2Oct, o2Fine, o2Uni, o2Spread, o2Level, o2Sync,
    nOn, nColour, nTone, nLevel,
    peOn, peAmount, peTime, peTarget,
    fType, fSlope, fCutoff, fRes, fEnv, fKey, feA, feD, feS, feR,
    aA, aD, aS, aR,
    lShape, lSync, lRate, lDiv, lDepth, lDelay, lRetrig, lTarget,
    velVol, velCut, bendRange, modTarget, voiceMode, voices, glide, volume,
    fxOrder,
    dOn, dAmount, dTone, dMix,
    cOn, cRate, cDepth, cMix,
    yOn, yTime, yFeedback, yMix,
    rOn, rSize, rDamp, rMix,
    numParams
};

/** The 70 rows, in parameter order. */
const std::vector<SynthParameterSpec>& parameterTable();

/** The row whose id equals the text exactly (case counts), or -1. */
int parameterIndex (const juce::String& id);

/** The value's text by the row's style; the index is clamped to the table. */
juce::String valueText (int index, float value);

/** Rounding of integer, choice and division values: to the nearest, ties to even. */
int roundParam (float value) noexcept;

/** Tempo divisions: 13 entries, the index clamped to 0..12. */
constexpr int numDivisions = 13;
const char* divisionText (int index) noexcept;
double divisionBeats (int index) noexcept;

/** Effect numbers in the rack and the 24 orders (permutations of 0..3 in
    lexicographic order). */
enum Effect { drive = 0, chorus = 1, delay = 2, reverb = 3 };
using FxOrder = std::array<int, 4>;
constexpr int numFxOrders = 24;

/** Order number n (clamped to 0..23). */
FxOrder fxOrderAt (int n) noexcept;
/** The number of an order, or 0 when it is no permutation of the four effects. */
int fxOrderIndex (const FxOrder&) noexcept;

} // namespace builtin::synth
