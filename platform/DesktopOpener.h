#pragma once

// Opens folders, documents and web addresses with the program the desktop has
// chosen for them, through xdg-open.
//
// JUCE 7's launcher on Linux (File::startAsProcess, URL::launchInDefaultBrowser)
// hands the path to /bin/sh as one command line, so a folder whose name holds
// "$(...)", back-quotes or quotes would run as a command. Here xdg-open is
// started with an argument list (fork and exec, no shell), so a name is only
// ever a name.
//
// juce_core only, so the workstation and the plug-ins (each against its own
// JUCE build) can both use it.

#include <juce_core/juce_core.h>

namespace platform::DesktopOpener
{
// xdg-open is found on $PATH, as execvp finds it.

// Opens an existing file or folder by its full path. False when it does not
// exist or xdg-open could not be started. Any thread; returns once xdg-open is
// running (it is never waited for, and never left as a zombie).
bool openFile (const juce::File& fileOrFolder);

// Opens an http, https or mailto address in the desktop's browser or mail
// program; any other scheme (file:, javascript:, a bare word) is refused.
bool openUrl (const juce::URL& address);

} // namespace platform::DesktopOpener
