// Any bytes as a REAPER project: the reader must give a tree or a refusal,
// every query a finite value, and plug-in settings only when decoded whole.
#include "interchange/reaper/ReaperPluginState.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void visit (const ReaperProject::Node& root)
    {
        // Iterative: a file may nest blocks far deeper than the stack allows.
        std::vector<const ReaperProject::Node*> open { &root };
        while (! open.empty())
        {
            const auto* node = open.back();
            open.pop_back();

            for (auto* key : { "NAME", "TEMPO", "VOLPAN", "POSITION", "ISBUS", "PT", "MARKER" })
                for (int n = 0; n < 4; ++n)
                {
                    check (std::isfinite (node->getDouble (key, n, 1.0)));
                    juce::ignoreUnused (node->getInt (key, n, 1), node->getString (key, n, {}));
                }

            if (node->name == "VST")
                for (auto* kind : { "VST", "VST3" })
                {
                    const auto state = ReaperProject::readPluginState (*node, kind);
                    check (state.isEmpty() || state.problem.isEmpty() || state.problem.startsWith ("part of"));
                    check (state.component.getSize() < ((size_t) 1 << 32));
                }

            for (const auto& item : node->items)
            {
                if (item.child != nullptr)
                    open.push_back (item.child.get());
                for (const auto& token : item.tokens)
                    check (std::isfinite (ReaperProject::toDouble (token)));
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // As the file reader does: UTF-8, or UTF-16 with a byte-order mark.
    const auto text = juce::String::createStringFromData (data, (int) size);
    juce::String error;
    ReaperProject::ReadReport report;
    if (auto root = ReaperProject::parseText (text, error, &report))
    {
        visit (*root);
        juce::ignoreUnused (report.describe());
    }
    else
    {
        check (error == ReaperProject::notAProjectMessage);
    }

    for (const auto& line : juce::StringArray::fromLines (text))
        juce::ignoreUnused (ReaperProject::tokenise (line));
    return 0;
}
