#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <cstdint>
#include <functional>

namespace engine
{

/** The identity of a track, clip or plug-in within its Edit. Saved as decimal
    text in the "id" attribute; zero means "no id". */
class EditItemID
{
public:
    EditItemID() = default;

    static EditItemID fromRawID (std::uint64_t raw) noexcept    { EditItemID i; i.rawID = raw; return i; }
    /** Parses decimal text; anything that is not a positive whole number gives an invalid id. */
    static EditItemID fromString (const juce::String&);
    static EditItemID fromVar (const juce::var&);
    static EditItemID fromID (const juce::ValueTree&);   // reads the "id" attribute
    static EditItemID fromProperty (const juce::ValueTree&, const juce::Identifier&);

    bool isValid() const noexcept                               { return rawID != 0; }
    bool isInvalid() const noexcept                             { return rawID == 0; }
    std::uint64_t getRawID() const noexcept                     { return rawID; }

    juce::String toString() const;
    juce::var toVar() const                                     { return toString(); }

    void writeID (juce::ValueTree&, juce::UndoManager*) const;   // writes the "id" attribute

    bool operator== (const EditItemID& o) const noexcept        { return rawID == o.rawID; }
    bool operator!= (const EditItemID& o) const noexcept        { return rawID != o.rawID; }
    bool operator<  (const EditItemID& o) const noexcept        { return rawID < o.rawID; }

private:
    std::uint64_t rawID = 0;
};

/** Identity of an Edit within the program's projects: a project number and an item
    number, written as "project_item". */
struct ProjectItemID
{
    ProjectItemID() = default;
    ProjectItemID (int projectID, int itemID) : project (projectID), item (itemID) {}
    explicit ProjectItemID (const juce::String& text);

    static ProjectItemID createNewID (int projectID);

    bool isValid() const noexcept       { return item != 0; }
    juce::String toString() const;
    bool operator== (const ProjectItemID& o) const noexcept { return project == o.project && item == o.item; }
    bool operator!= (const ProjectItemID& o) const noexcept { return ! operator== (o); }

    int project = 0, item = 0;
};

} // namespace engine

template <>
struct std::hash<engine::EditItemID>
{
    std::size_t operator() (const engine::EditItemID& id) const noexcept { return std::hash<std::uint64_t>() (id.getRawID()); }
};
