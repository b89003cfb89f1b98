// The fuzz harness builds the archive reader without the stored archives
// (they are made by the main build): here there are none.
#include "denoiser/ModelArchive.h"

namespace denoiser
{
StoredArchive ownArchive() noexcept        { return { nullptr, 0 }; }
StoredArchive defaultArchive() noexcept    { return { nullptr, 0 }; }
}
