#pragma once

// The reader for XML documents from outside the program, under the name the
// engine's code and the layers above it have always called it by. The reader
// itself lives in platform/SafeXml.h (library tolva_safe_xml), below the
// settings store, which reads its file with it.

#include "platform/SafeXml.h"

namespace engine
{
namespace SafeXml = platform::SafeXml;
}
