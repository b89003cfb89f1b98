#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** A reader for REAPER's project text (.rpp): nested blocks opened by a line
    starting with "<" and closed by a line holding only ">", every other line
    a key followed by values.

    The import asks this reader for a tree and queries it by block names and
    line keys; it never looks at the text itself. The file is outside input:
    the reader accepts any block structure, never fails on content (only on a
    missing or foreign top block) and lists what it had to pass over, so the
    import can tell the user. Numbers stay text until asked for; every
    conversion gives a finite value. */
namespace ReaperProject
{
    struct Node
    {
        struct Item
        {
            juce::StringArray tokens;       // one line; empty for a child block
            std::shared_ptr<Node> child;    // null for a line

            bool isLine() const noexcept    { return child == nullptr; }
        };

        Node() = default;
        /** Frees nested blocks one after another rather than recursively, so
            a file nested thousands of levels deep cannot exhaust the stack. */
        ~Node();
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;

        juce::String name;
        juce::StringArray params;
        std::vector<Item> items;

        std::shared_ptr<Node> getChild (const juce::String& blockName) const;
        std::vector<std::shared_ptr<Node>> getChildren (const juce::String& blockName) const;

        /** The tokens of the first line with this key (the key is element 0);
            empty when there is none. Only the first line of a key counts. */
        juce::StringArray getLine (const juce::String& key) const;
        bool hasLine (const juce::String& key) const;

        /** Value n of the line (token n + 1) as a number; the fallback only
            when the line or the token is missing. Text that is no number,
            and a number too large for a double, give 0. */
        double getDouble (const juce::String& key, int n, double fallback) const;
        /** The leading integer part of value n, saturated to the int range. */
        int getInt (const juce::String& key, int n, int fallback) const;
        juce::String getString (const juce::String& key, int n, const juce::String& fallback) const;
    };

    using NodePtr = std::shared_ptr<Node>;

    /** What the reader passed over; nothing in it stops the reading. */
    struct ReadReport
    {
        int unclosedBlocks = 0;         // blocks still open at the end of the text
        int strayClosings = 0;          // ">" lines with no block open
        int linesOutsideBlocks = 0;     // value lines before or between blocks
        bool textAfterProject = false;  // a second top-level block and what follows

        bool isClean() const noexcept
        {
            return unclosedBlocks == 0 && strayClosings == 0 && linesOutsideBlocks == 0 && ! textAfterProject;
        }

        /** One sentence per kind of problem, for the import's report. */
        juce::StringArray describe() const;
    };

    inline const char* const missingFileMessage = "The file isn't there.";
    inline const char* const notAProjectMessage = "This isn't a REAPER project (.rpp).";

    /** Reads a whole file (UTF-8, or UTF-16 with a byte-order mark). */
    NodePtr loadFile (const juce::File& file, juce::String& error, ReadReport* report = nullptr);
    /** The tree of the text, or null with `error` set; `error` is untouched on success. */
    NodePtr parseText (const juce::String& text, juce::String& error, ReadReport* report = nullptr);
    /** Splits one line: white space separates, and ", ' or ` quote a token up
        to the same character (no escapes; an unclosed quote runs to the end). */
    juce::StringArray tokenise (const juce::String& line);

    /** The longest leading part that reads as a number; 0 when there is none
        or when it does not fit a double. */
    double toDouble (const juce::String& token);
    /** The leading integer part (sign and digits), saturated to the int range. */
    int toInt (const juce::String& token);
}
