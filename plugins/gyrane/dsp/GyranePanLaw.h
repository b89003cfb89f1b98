#pragma once

// The panner's law, with no framework: which speakers a format has, the orders
// they reach the output channels in, and how much of a source at a point of the
// square speaker field (x and y each -1 .. 1, y = 1 at the front) each speaker
// receives.
//
// A point source is panned by constant power twice: across the row of speakers
// in front of it and the row behind it (a cos²/sin² split between the two
// nearest speakers of each row), and between those two rows by its height. The
// shares of the ten slots therefore add to 1 wherever the source is. Divergence
// below 100 % spreads the source over a disc of sub-sources (a 7 x 7 grid cut
// to the unit circle, 29 points, weighted towards the middle) and averages
// their shares, which keeps the total at 1 too; the gain of a slot is the
// square root of its share.
//
// Everything here is plain arithmetic on fixed-size arrays: safe on the audio
// thread, any thread.

#include <array>
#include <cstddef>

namespace gyrane
{
/** The ten speakers the law knows; gain arrays are indexed by slot. The
    numbers are stable: the editor and the routing table store them. */
enum SpeakerSlot : int
{
    slotL = 0,
    slotR,
    slotC,
    slotLFE,
    slotLs,
    slotRs,
    slotLss,
    slotRss,
    slotLrs,
    slotRrs,
    numSlots
};

/** The speaker formats, as the "format" choice counts them. */
enum Format : int
{
    formatLCR = 0,
    formatQuad,
    format51,
    format71,
    numFormats
};

/** The channel orders, as the "order" choice counts them. */
enum Order : int
{
    orderHost = 0,
    orderSmpte,
    orderFilm,
    orderDts,
    numOrders
};

using SlotValues = std::array<float, numSlots>;

/** A short list of slots (at most eight), with no allocation. */
struct SlotList
{
    std::array<int, 8> slots {};
    int size = 0;

    const int* begin() const noexcept { return slots.data(); }
    const int* end() const noexcept { return slots.data() + size; }
    int operator[] (int i) const noexcept { return slots[(std::size_t) i]; }
};

struct Position
{
    float x = 0.0f, y = 0.0f;
};

/** "L", "R", "C", "LFE", "Ls", "Rs", "Lss", "Rss", "Lrs", "Rrs"; empty for
    anything else. */
const char* slotName (int slot) noexcept;

/** "LCR", "Quad", "5.1", "7.1"; empty for anything else. */
const char* formatName (int format) noexcept;

/** "Host", "SMPTE / ITU", "Film (L C R)", "DTS"; empty for anything else. */
const char* orderName (int order) noexcept;

/** The slots of a format in SMPTE / ITU order; empty outside 0 .. 3. */
SlotList smpteOrderFor (int format) noexcept;

/** The slot each output channel carries, from channel 0, for a format in an
    order: Film and DTS have lists of their own, every other order gives the
    SMPTE / ITU list. */
SlotList channelOrderFor (int format, int order) noexcept;

/** The channels a format needs: 3, 4, 6, 8 (0 outside 0 .. 3). */
inline int channelsNeeded (int format) noexcept { return smpteOrderFor (format).size; }

/** Where the editor draws a speaker, and where a click on it or a snap to it
    puts the source. Not the positions the law pans between. */
Position speakerPosition (int slot, int format) noexcept;

/** Adds the power P to the two neighbours of x among `n` speakers at the
    ascending positions p (x clamped to the ends), split cos²/sin²; one
    speaker takes it all. */
void panPowerAcross (float x, const float* positions, const int* slots, int n, float power, SlotValues& shares) noexcept;

/** The ten power shares of a point source, adding to 1 (the LFE slot gets
    none). */
SlotValues pointSourcePowers (float x, float y, int format) noexcept;

/** The ten speaker gains of a source at (x, y) with the divergence as a
    fraction (1 = a point source, 0 = spread over the whole field). */
SlotValues computeSpeakerGains (float x, float y, int format, float divergence) noexcept;

/** computeSpeakerGains for a source that mostly stays where it is: the gains
    are worked out again only when the point, the format or the divergence
    moved (a disc of sub-sources costs some 120 sines and cosines). The same
    values as computeSpeakerGains, bit for bit. One thread (the audio thread). */
class SpeakerGainCache
{
public:
    const SlotValues& gains (float x, float y, int format, float divergence) noexcept
    {
        if (! valid || x != lastX || y != lastY || format != lastFormat || divergence != lastDivergence)
        {
            cached = computeSpeakerGains (x, y, format, divergence);
            lastX = x;
            lastY = y;
            lastFormat = format;
            lastDivergence = divergence;
            valid = true;
        }
        return cached;
    }

    void reset() noexcept { valid = false; }

private:
    SlotValues cached {};
    float lastX = 0.0f, lastY = 0.0f, lastDivergence = 0.0f;
    int lastFormat = -1;
    bool valid = false;
};
} // namespace gyrane
