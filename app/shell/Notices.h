#pragma once

// The third-party notices built into the program: composed at build time from
// the Debian copyright files of exactly the components this build uses.

#include <juce_core/juce_core.h>

namespace Notices
{
// The embedded text as stored (CR LF line ends); empty when it is missing.
juce::String text();

// The component names of the "Components:" list, in order (the name before the
// run of dots on each entry).
juce::StringArray componentNames();
} // namespace Notices
