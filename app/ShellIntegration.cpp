/*
 * Keeps the embedded icon as a file on disk and passes its path, with the running executable's, to
 * the desktop's project-file registration.
 */
#include "app/ShellIntegration.h"

#include "settings/Settings.h"
#include "platform/DesktopIntegration.h"

#include <BinaryData.h>

namespace AppIcon
{
juce::File file()
{
    const auto folder = settings::folders::programData();
    const auto icon = folder.getChildFile ("TolvaIcon-4.png");

    // Only sizes are compared, so a changed picture of equal size is written only under a new file
    // name.
    if (icon.existsAsFile() && icon.getSize() == (juce::int64) BinaryData::TolvaIcon_pngSize)
        return icon;

    folder.createDirectory();
    // A wrong-sized file under the current name is left for the write below to replace.
    for (auto& old : folder.findChildFiles (juce::File::findFiles, false, "TolvaIcon-*.png"))
        if (old != icon)
            old.deleteFile();

    icon.replaceWithData (BinaryData::TolvaIcon_png, (size_t) BinaryData::TolvaIcon_pngSize);
    return icon;
}
} // namespace AppIcon

// Start-up runs this on its own thread, joined in shutdown, so nothing here may rely on the
// message thread.
void registerProjectFileType()
{
    platform::DesktopIntegration::ProjectFileType type;
    type.executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    type.icon = AppIcon::file();
    platform::DesktopIntegration::registerProjectFileType (type);
}
