#pragma once

// The workstation's place in the Linux desktop: the project-file association
// and the program's identity, as a desktop entry and a MIME type in the user's
// own XDG data folder (the stand-in of the per-user registry classes).
//
// Files are compared with what is there and written only when they differ, each
// through a ".saving" sibling; the desktop's caches are refreshed by running the
// refresh tools directly (never through a shell) only after a change.

#include <juce_core/juce_core.h>

namespace platform::DesktopIntegration
{
struct ProjectFileType
{
    juce::String desktopId = "tolva-daw";                     // names the .desktop and MIME package files
    juce::String appName = "Tolva DAW";                       // Name=, and the windows' class (taskbar identity)
    juce::String comment = "Record, edit, mix and render music and sound";
    juce::String mimeType = "application/x-tolva-project";
    juce::String extension = "tlv";
    juce::String rootElement = "TOLVA_PROJECT";
    juce::String typeDescription = "Tolva DAW Project";
    juce::File executable;                                    // the program to open projects with
    juce::File icon;                                          // PNG file named by Icon=
};

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
juce::File dataHome();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config (mimeapps.list).
juce::File configHome();

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache: files that can be
// made again, kept per user (a shared /tmp folder would belong to its first user).
juce::File cacheHome();

// The text of the desktop entry and of the MIME package, as written.
juce::String desktopEntryText (const ProjectFileType& type);
juce::String mimePackageText (const ProjectFileType& type);

// Quotes a path for a desktop entry's Exec key (the entry's own escaping rules).
juce::String quoteForExec (const juce::String& path);

// Writes the desktop entry, the MIME package and the default-application line
// when they differ from what is there; true when anything was written. Refreshes
// the desktop's caches after a change when its tools are installed.
bool registerProjectFileType (const ProjectFileType& type, bool refreshCaches = true);
} // namespace platform::DesktopIntegration
