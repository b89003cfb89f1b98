#pragma once

#include <algorithm>

namespace engine
{

/** A span of Edit time in seconds, start <= end. */
struct TimeRange
{
    TimeRange() = default;
    TimeRange (double s, double e) : start (std::min (s, e)), end (std::max (s, e)) {}

    static TimeRange withLength (double s, double length)     { return { s, s + length }; }

    double getStart() const noexcept        { return start; }
    double getEnd() const noexcept          { return end; }
    double getLength() const noexcept       { return end - start; }
    bool isEmpty() const noexcept           { return end <= start; }
    bool contains (double t) const noexcept { return t >= start && t < end; }
    bool overlaps (TimeRange o) const noexcept { return start < o.end && o.start < end; }

    bool operator== (const TimeRange& o) const noexcept { return start == o.start && end == o.end; }
    bool operator!= (const TimeRange& o) const noexcept { return ! operator== (o); }

    double start = 0.0, end = 0.0;
};

/** Where a clip sits: its time on the timeline and the offset into its source. */
struct ClipPosition
{
    TimeRange time;
    double offset = 0.0;

    double getStart() const noexcept    { return time.start; }
    double getEnd() const noexcept      { return time.end; }
    double getLength() const noexcept   { return time.getLength(); }
    double getOffset() const noexcept   { return offset; }
};

} // namespace engine
