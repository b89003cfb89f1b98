// Any bytes as a project file: the reader refuses it, or the project model
// reads the document and writes it again into a document that reads back.
#include "platform/SafeXml.h"
#include "session/document/ProjectFile.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    // The Edit's tracks stand in as addresses the model only stores and
    // compares (engine::AudioTrack is not even defined here).
    char trackSlots[1024];
    std::map<juce::String, int> trackIds;

    engine::AudioTrack* findTrack (const juce::String& id)
    {
        auto found = trackIds.find (id);
        if (found == trackIds.end())
        {
            if (trackIds.size() >= sizeof (trackSlots))
                return nullptr;
            found = trackIds.emplace (id, (int) trackIds.size()).first;
        }
        return reinterpret_cast<engine::AudioTrack*> (trackSlots + found->second);
    }

    juce::String idOf (const engine::AudioTrack* track)
    {
        for (const auto& [id, slot] : trackIds)
            if (reinterpret_cast<const engine::AudioTrack*> (trackSlots + slot) == track)
                return id;
        return {};
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace platform::SafeXml;

    const auto read = parseTree (data, size);
    if (! read)
    {
        check (read.error.isNotEmpty());
        return 0;
    }
    if (! ProjectFile::isLoadable (read.tree))
        return 0;

    trackIds.clear();
    SessionModel model;
    WindowLayout layout;
    ProjectFile::ReadContext context;
    context.tracks.find = findTrack;
    context.tracks.idOf = idOf;
    juce::ignoreUnused (ProjectFile::read (model, layout, read.tree, context));

    ProjectFile::WriteContext writing;
    writing.tracks = context.tracks;
    writing.editState = read.tree.getChildWithName (ProjectFile::editType);
    const auto built = ProjectFile::build (model, layout, writing);
    check (ProjectFile::isLoadable (built));

    // What is written is read again: the document never grows past what the
    // reader takes (a little slack for the model's own elements and names).
    auto slack = Limits();
    slack.maxDepth += 8;
    slack.maxAttributes += 200;
    slack.maxNames += 1000;
    const auto again = parseTree (built.createXml()->toString(), slack);
    check (again.tree.isValid());
    return 0;
}
