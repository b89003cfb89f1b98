// The kit's title face, empty in the fuzz harness (see kitfonts/TolvaKitFonts.h).
#include "TolvaKitFonts.h"

namespace TolvaKitFonts
{
const unsigned char alluraRegular[1] = { 0 };
}
