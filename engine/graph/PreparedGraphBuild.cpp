#include "engine/graph/PreparedGraphBuild.h"
#include "engine/graph/PluginNode.h"

namespace engine::graph
{

std::unique_ptr<PlaybackGraph> buildGraphForPreparedPlugins (Edit& edit, const GraphBuildOptions& options,
                                                            const std::function<void (PlaybackGraph&)>& preparePlugins)
{
    auto g = buildPlaybackGraph (edit, options);
    preparePlugins (*g);

    // Once is enough: prepared at the graph's rate, a plug-in reports the latency
    // it keeps while it runs there.
    if (! nodesMatchTheirPlugins (*g))
    {
        g = buildPlaybackGraph (edit, options);
        preparePlugins (*g);
    }

    return g;
}

bool nodesMatchTheirPlugins (const PlaybackGraph& g)
{
    for (auto& n : g.getNodes())
        if (auto* pn = dynamic_cast<PluginNode*> (n.get()))
            if (! pn->stillMatchesPlugin())
                return false;

    return true;
}

} // namespace engine::graph
