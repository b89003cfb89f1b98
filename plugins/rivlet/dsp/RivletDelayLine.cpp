/*
 * Sizes and silences a line, keeping its filter coefficients.
 */
#include "plugins/rivlet/dsp/RivletDelayLine.h"

#include <algorithm>
#include <cmath>

namespace rivlet
{
void DelayLine::prepare (int length)
{
    // At least four, so a cubic read's neighbours stay distinct.
    buffer.assign ((size_t) std::max (4, length), 0.0f);
    writePos = 0;
    filters.states.fill (0.0f);
}

} // namespace rivlet
