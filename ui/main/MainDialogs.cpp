/*
 * Builds two kinds of one-line text. loadsOf reads the plug-ins' loads out of the Edit, and text
 * words such a list without needing the Edit, so it works just as well on made-up loads.
 */
#include "ui/main/MainDialogs.h"

#include "engine/hosting/Plugin.h"
#include "session/Session.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/Track.h"

#include <algorithm>
#include <cmath>

namespace CpuReport
{
juce::String text (const std::vector<Load>& loads, int audioThreads)
{
    double sum = 0.0;
    std::vector<Load> busy;
    for (const auto& l : loads)
    {
        // The total takes in the small loads that the busiest list leaves out, and it is not
        // capped: three plug-ins at 0.5 read "150 %".
        sum += l.load;
        if (l.load > 0.05f)
            busy.push_back (l);
    }
    // Stable, so plug-ins with equal loads keep their incoming order and the same input gives the
    // same text.
    std::stable_sort (busy.begin(), busy.end(), [] (const Load& a, const Load& b) { return a.load > b.load; });

    juce::String busiest;
    if (! busy.empty())
    {
        juce::StringArray entries;
        for (size_t i = 0; i < std::min<size_t> (6, busy.size()); ++i)
            entries.add (busy[i].name + " " + juce::String (juce::roundToInt (busy[i].load * 100.0f)) + " %");
        busiest = "; busiest: " + entries.joinIntoString (", ");
    }

    return "plugins: " + juce::String ((int) loads.size()) + " together " + juce::String (juce::roundToInt (sum * 100.0))
         + " % of a buffer, " + juce::String (audioThreads) + " audio threads" + busiest;
}

std::vector<Load> loadsOf (const engine::Edit& edit)
{
    std::vector<Load> loads;
    for (auto* plugin : engine::getAllPlugins (edit, false))
    {
        Load l;
        l.name = plugin->getName();
        if (auto* track = engine::getTrackOf (*plugin))
            l.name << " (" << track->getName() << ")";
        // Keeps each load within the 0..1 that Load promises, whatever the plug-in reports.
        l.load = juce::jlimit (0.0f, 1.0f, plugin->getCpuUsage());
        loads.push_back (l);
    }
    return loads;
}
} // namespace CpuReport

namespace MainTestAids
{
juce::String checkLineText (const juce::String& check, bool passed, const juce::String& detail)
{
    auto line = check + ": " + (passed ? "ok" : "WRONG");
    if (! passed && detail.isNotEmpty())
        line << "  (" << detail << ")";
    return line;
}
} // namespace MainTestAids
