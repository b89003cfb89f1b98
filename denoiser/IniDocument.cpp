/*
 * Reads configuration text into nested maps in one pass, carrying the open section from its header
 * to the keys below it and stopping at the first bad line.
 */
#include "IniDocument.h"

namespace denoiser
{
namespace
{
std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t");

    // Without this return, substr would throw for a start at npos.
    if (first == std::string::npos)
        return {};

    return s.substr (first, s.find_last_not_of (" \t") - first + 1);
}
} // namespace

const IniDocument::Section* IniDocument::section (const std::string& name) const
{
    const auto found = sections.find (name);
    return found != sections.end() ? &found->second : nullptr;
}

Expected<IniDocument> IniDocument::parse (const std::string& text)
{
    IniDocument document;
    Section* current = nullptr;
    std::size_t start = 0, lineNumber = 0;

    // A start equal to the size still gives one last empty line, which is skipped; the step past
    // the end then stops the loop.
    while (start <= text.size())
    {
        auto end = text.find ('\n', start);

        if (end == std::string::npos)
            end = text.size();

        auto line = text.substr (start, end - start);
        start = end + 1;
        ++lineNumber;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        line = trimmed (line);

        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;

        if (line.front() == '[')
        {
            if (line.back() != ']')
                return Error { "line " + std::to_string (lineNumber) + ": a section header without ']'" };

            // A repeated header reopens its section. The pointer stays valid as sections are
            // added, because map elements do not move.
            current = &document.sections[trimmed (line.substr (1, line.size() - 2))];
            continue;
        }

        // Only the first equals sign splits: "a = b=c" gives key "a" and value "b=c". A repeated
        // key keeps its last value.
        const auto equals = line.find ('=');

        if (equals == std::string::npos || current == nullptr)
            return Error { "line " + std::to_string (lineNumber) + ": not a key of a section" };

        (*current)[trimmed (line.substr (0, equals))] = trimmed (line.substr (equals + 1));
    }

    return document;
}

} // namespace denoiser
