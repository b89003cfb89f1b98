#pragma once

// The program's place in the desktop: its icon file, the project-file
// association and the taskbar identity.

#include <juce_gui_basics/juce_gui_basics.h>

namespace AppIcon
{
// <program data>/"TolvaIcon-4.png": written from the embedded icon unless a
// file of exactly its size is there already; older "TolvaIcon-*.png" files in
// that folder are deleted when it is written. The path is returned even when
// the write fails.
juce::File file();
} // namespace AppIcon

// The association of ".tlv" files with this program (a desktop entry and a MIME
// type for the user), rewritten only when what is there differs.
void registerProjectFileType();

namespace ShellIntegration
{
// The name windows carry as their class, which the desktop entry's
// StartupWMClass matches, so the taskbar groups them under the entry's name
// and icon (the stand-in of an explicit application id).
inline constexpr const char* appUserModelId = "Tolva.TolvaDAW";
} // namespace ShellIntegration
