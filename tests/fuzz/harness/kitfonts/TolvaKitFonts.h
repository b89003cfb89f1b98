// The kit's embedded title face as the fuzz harness has it: none (the main
// build downloads and embeds it; no fuzzer draws an editor).
#pragma once
#include <cstddef>

namespace TolvaKitFonts
{
extern const unsigned char alluraRegular[];
constexpr std::size_t alluraRegularSize = 0;
}
