/*
 * Turns a source's place on the speaker field into one gain per slot, and holds the tables of
 * names and channel orders. computeSpeakerGains calls pointSourcePowers once for a point or once
 * per sub-source of a disc; that picks the two rows around y and lets panPowerAcross add each
 * row's part into one shares array. Values stay powers until the last step, because powers can be
 * averaged and still add to 1, and only then become gains by square root. No function keeps state
 * between calls.
 */
#include "plugins/gyrane/dsp/GyranePanLaw.h"

#include <algorithm>
#include <cmath>

namespace gyrane
{
namespace
{
constexpr float quarterTurn = 1.5707963f;

// A rear pair; panAcrossRow places its left and right speakers at x -1 and 1.
struct SpeakerRow
{
    float y;
    int left, right;
};

struct Rows
{
    std::array<SpeakerRow, 2> rows {};
    int size = 0;
};

/** The rows behind the front one (which is always at y 1), front to back. */
Rows rowsFor (int format) noexcept
{
    switch (format)
    {
        case formatQuad:
        case format51: return { { { { -1.0f, slotLs, slotRs } } }, 1 };
        case format71: return { { { { 0.0f, slotLss, slotRss }, { -1.0f, slotLrs, slotRrs } } }, 2 };
        // LCR and unknown formats have no rear row; size 0 makes pointSourcePowers ignore y.
        default: return {};
    }
}

// Takes at most eight slots, the array's length, which the 7.1 lists fill. Entries past size stay
// 0, which is also slotL, so readers must stop at size.
SlotList list (std::initializer_list<int> slots) noexcept
{
    SlotList l;
    for (auto s : slots)
        l.slots[(size_t) l.size++] = s;
    return l;
}

void panFrontRow (float x, int format, float power, SlotValues& shares) noexcept
{
    if (format == formatQuad)
    {
        static constexpr float p[] = { -1.0f, 1.0f };
        static constexpr int s[] = { slotL, slotR };
        panPowerAcross (x, p, s, 2, power, shares);
        return;
    }
    // With a centre speaker, x = 0 goes to C alone; in Quad the same x splits evenly between L and
    // R. Unknown formats also land here.
    static constexpr float p[] = { -1.0f, 0.0f, 1.0f };
    static constexpr int s[] = { slotL, slotC, slotR };
    panPowerAcross (x, p, s, 3, power, shares);
}

void panAcrossRow (float x, const SpeakerRow& row, float power, SlotValues& shares) noexcept
{
    const float p[] = { -1.0f, 1.0f };
    const int s[] = { row.left, row.right };
    panPowerAcross (x, p, s, 2, power, shares);
}
} // namespace

const char* slotName (int slot) noexcept
{
    // Indexed by SpeakerSlot, so the names must stay in the enum's order.
    static const char* const names[] = { "L", "R", "C", "LFE", "Ls", "Rs", "Lss", "Rss", "Lrs", "Rrs" };
    return slot >= 0 && slot < numSlots ? names[slot] : "";
}

const char* formatName (int format) noexcept
{
    static const char* const names[] = { "LCR", "Quad", "5.1", "7.1" };
    return format >= 0 && format < numFormats ? names[format] : "";
}

const char* orderName (int order) noexcept
{
    static const char* const names[] = { "Host", "SMPTE / ITU", "Film (L C R)", "DTS" };
    return order >= 0 && order < numOrders ? names[order] : "";
}

// channelsNeeded takes its count from these lists, so a slot added here also raises the channels
// the format asks for.
SlotList smpteOrderFor (int format) noexcept
{
    switch (format)
    {
        case formatLCR: return list ({ slotL, slotR, slotC });
        case formatQuad: return list ({ slotL, slotR, slotLs, slotRs });
        case format51: return list ({ slotL, slotR, slotC, slotLFE, slotLs, slotRs });
        case format71: return list ({ slotL, slotR, slotC, slotLFE, slotLss, slotRss, slotLrs, slotRrs });
        default: return {};
    }
}

// Each Film or DTS list holds the same slots as the format's SMPTE list, so the channel count does
// not depend on the order. In 5.1, for example, C is on channel 2 in SMPTE, 1 in Film and 4 in
// DTS.
SlotList channelOrderFor (int format, int order) noexcept
{
    if (order == orderFilm)
    {
        switch (format)
        {
            case formatLCR: return list ({ slotL, slotC, slotR });
            case formatQuad: return list ({ slotL, slotR, slotLs, slotRs });
            case format51: return list ({ slotL, slotC, slotR, slotLs, slotRs, slotLFE });
            case format71: return list ({ slotL, slotC, slotR, slotLss, slotRss, slotLrs, slotRrs, slotLFE });
            default: return {};
        }
    }
    if (order == orderDts)
    {
        switch (format)
        {
            case formatLCR: return list ({ slotL, slotR, slotC });
            case formatQuad: return list ({ slotL, slotR, slotLs, slotRs });
            case format51: return list ({ slotL, slotR, slotLs, slotRs, slotC, slotLFE });
            case format71: return list ({ slotL, slotR, slotLss, slotRss, slotC, slotLFE, slotLrs, slotRrs });
            default: return {};
        }
    }
    return smpteOrderFor (format);
}

Position speakerPosition (int slot, int format) noexcept
{
    const bool quad = format == formatQuad;
    switch (slot)
    {
        case slotL: return { -1.0f, 1.0f };
        case slotR: return { 1.0f, 1.0f };
        case slotC: return { 0.0f, 1.0f };
        // The law pans the 5.1 surrounds at y -1, so a source placed on this point is not in Ls
        // alone: t = 1.55 / 2 = 0.775, which gives Ls about 88 % of the power and L the rest.
        case slotLs: return { -1.0f, quad ? -1.0f : -0.55f };
        case slotRs: return { 1.0f, quad ? -1.0f : -0.55f };
        case slotLss: return { -1.0f, 0.0f };
        case slotRss: return { 1.0f, 0.0f };
        case slotLrs: return { -0.55f, -1.0f };
        case slotRrs: return { 0.55f, -1.0f };
        default: return {};
    }
}

// Adds to shares rather than overwriting, so that two rows can build up one result; the caller
// starts from zeros. Neighbouring positions must differ, as their distance is a divisor.
void panPowerAcross (float x, const float* p, const int* s, int n, float power, SlotValues& shares) noexcept
{
    if (n <= 0)
        return;
    if (n == 1)
    {
        shares[(size_t) s[0]] += power;
        return;
    }
    x = std::clamp (x, p[0], p[n - 1]);
    int k = 0;
    // Stopping at n - 2 keeps k + 1 a valid speaker. For L C R and x = 0.5, k becomes 1 and t 0.5,
    // so C and R get half the power each.
    while (k < n - 2 && x > p[k + 1])
        ++k;
    const float t = (x - p[k]) / (p[k + 1] - p[k]);
    const float a = t * quarterTurn;
    const float c = std::cos (a), sn = std::sin (a);
    shares[(size_t) s[k]] += power * c * c;
    shares[(size_t) s[k + 1]] += power * sn * sn;
}

SlotValues pointSourcePowers (float x, float y, int format) noexcept
{
    SlotValues shares {};
    const auto rows = rowsFor (format);
    if (rows.size == 0)
    {
        panFrontRow (x, format, 1.0f, shares);
        return shares;
    }

    // k is the row at or behind the source, the last one unless an earlier row qualifies. In 7.1,
    // y = 0.5 gives the side row (k = 0) and y = -0.25 the rear row (k = 1).
    int k = rows.size - 1;
    for (int i = 0; i < rows.size - 1; ++i)
        if (rows.rows[(size_t) i].y <= y)
        {
            k = i;
            break;
        }
    // The row ahead is the front at y 1, or the rear row before k. In 5.1 a source at (0, 0) has t
    // = 0.5: C gets 0.5, Ls and Rs 0.25 each. The clamp catches sub-sources beyond the front or
    // back.
    const float y0 = k == 0 ? 1.0f : rows.rows[(size_t) k - 1].y;
    const float t = std::clamp ((y0 - y) / (y0 - rows.rows[(size_t) k].y), 0.0f, 1.0f);
    const float a = t * quarterTurn;
    const float front = std::cos (a) * std::cos (a), back = std::sin (a) * std::sin (a);

    if (k == 0)
        panFrontRow (x, format, front, shares);
    else
        panAcrossRow (x, rows.rows[(size_t) k - 1], front, shares);
    panAcrossRow (x, rows.rows[(size_t) k], back, shares);
    return shares;
}

SlotValues computeSpeakerGains (float x, float y, int format, float divergence) noexcept
{
    x = std::clamp (x, -1.0f, 1.0f);
    y = std::clamp (y, -1.0f, 1.0f);
    const float spread = 1.0f - std::clamp (divergence, 0.0f, 1.0f);

    SlotValues powers {};
    // Close to full divergence the disc shrinks to a point, so one evaluation replaces the 29.
    if (spread < 0.001f)
    {
        powers = pointSourcePowers (x, y, format);
    }
    else
    {
        // Sub-sources are not clamped: the front-row pan clamps x and the row
        // interpolation clamps its fraction, so a disc reaching past the field's
        // edge piles its outer part onto the edge speakers.
        float total = 0.0f;
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j)
            {
                // Steps of 1/3 from -1 to 1. The margin in the test on r2 keeps the four points
                // lying exactly on the circle from being lost to rounding.
                const float u = 2.0f * (float) i / 6.0f - 1.0f, v = 2.0f * (float) j / 6.0f - 1.0f;
                const float r2 = u * u + v * v;
                if (r2 > 1.0001f)
                    continue;
                // Weight falls from 1 in the middle to 0.5 at the rim. The middle point (i = j =
                // 3) is always included, so total cannot be 0.
                const float weight = 1.0f - 0.5f * std::sqrt (r2);
                // The disc's radius is 2 * spread: 1 at a divergence of 0.5, and 2, the field's
                // full width, at 0.
                const auto sub = pointSourcePowers (x + 2.0f * u * spread, y + 2.0f * v * spread, format);
                for (int s = 0; s < numSlots; ++s)
                    powers[(size_t) s] += weight * sub[(size_t) s];
                total += weight;
            }
        for (auto& p : powers)
            p /= total;
    }

    SlotValues gains {};
    for (int s = 0; s < numSlots; ++s)
        gains[(size_t) s] = std::sqrt (std::max (powers[(size_t) s], 0.0f));
    // The squares of the gains add to 1, up to rounding; the maximum keeps the root's argument
    // from going negative.
    return gains;
}
} // namespace gyrane
