/*
 * Passes files to the project's import and hands the usable ones to a callback, reporting refused
 * ones on the way. Two replaceable functions can step in: bringIn takes over the whole job, while
 * refused only takes the place of the message box.
 */
#include "ui/timeline/SequencerMedia.h"

#include "session/import/MediaImport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace SequencerMedia
{
BringIn bringIn;
std::function<void (const juce::StringArray&)> refused;

void bring (Session& session, const juce::Array<juce::File>& files, int mode,
            std::function<void (const juce::Array<juce::File>&)> done)
{
    // When set, the replacement alone is responsible for calling done and reporting problems.
    if (bringIn != nullptr)
    {
        bringIn (session, files, mode, std::move (done));
        return;
    }
    // What the project refused is said once; the rest goes on to be used.
    const auto kind = (MediaImport::Kind) juce::jlimit (0, 2, mode);
    MediaImport::bring (session, files, kind, [done = std::move (done)] (const MediaImport::Brought& brought)
    {
        if (! brought.problems.isEmpty())
        {
            if (refused != nullptr)
                refused (brought.problems);
            else
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Import",
                                                        brought.problems.joinIntoString ("\n"));
        }
        // With nothing usable, done is not called at all.
        if (done != nullptr && ! brought.usable().isEmpty())
            done (brought.usable());
    });
}
} // namespace SequencerMedia
