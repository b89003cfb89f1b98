#include "selftest/modes/TemplateTracks.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/ops/SessionLanes.h"

namespace SelfTest
{
bool templateTracks (engine::Engine& engine, const juce::StringArray& tokens)
{
    if (tokens.size() < 3)
        return false;
    const auto where = [] (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    };
    const auto output = where (tokens[2]);

    // A template that does not open leaves the new project it gives.
    Session session (engine, where (tokens[0]));
    const int wanted = juce::jmax (1, tokens[1].getIntValue());
    while ((int) session.getModel().lanes.size() > wanted)
        if (! session.getLanes().deleteLane ((int) session.getModel().lanes.size() - 1))
            break;

    const int lanes = (int) session.getModel().lanes.size();
    const auto error = session.getDocument().saveProject (output, {});
    printLine ("template: " + juce::String (lanes) + " Tracks -> " + output.getFullPathName()
               + (error.isNotEmpty() ? " FAILED" : ""));
    if (error.isNotEmpty())
        return false;

    // What the template's user gets is the file: it must open with the Tracks
    // the project had, or the count above says nothing.
    Session reopened (engine, output);
    const int saved = reopened.getLoadError().isEmpty() ? (int) reopened.getModel().lanes.size() : -1;
    const bool same = saved == lanes;
    printLine ("...the saved file opens with " + juce::String (saved) + " Tracks: " + (same ? "ok" : "WRONG"));
    return same;
}
} // namespace SelfTest
