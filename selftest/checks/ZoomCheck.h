#pragma once

// `--zoom-test`: the time zoom of the Tracks panel and the Piano Roll. A zoom
// keeps the playhead where it is on screen (or brings it into the middle);
// the wheel zooms over the ruler and the marker lane, over the tracks only as
// the "wheel.zooms" setting and Ctrl say, never over the track headers; the
// zoom ends at 1e-5 and 1e7 pixels a beat with the magnet's step following;
// and every drawing, at any zoom, at sample level, of a loud item and of the
// Piano Roll at any slider value, takes under 500 ms. Prints a check line
// each and no verdict line; pictures go to /tmp/zoom_*.png. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool zoom (engine::Engine&);
} // namespace FeatureTests
