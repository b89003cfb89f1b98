#include "interchange/reaper/ReaperProject.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace ReaperProject
{
namespace
{
    bool isBlank (char c) noexcept   { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
    bool isQuote (char c) noexcept   { return c == '"' || c == '\'' || c == '`'; }
    bool isDigit (char c) noexcept   { return c >= '0' && c <= '9'; }

    // Strips NUL characters as well as blanks, at both ends only. The result is a view into the
    // caller's bytes, so those must outlive it.
    std::string_view trim (std::string_view s) noexcept
    {
        while (! s.empty() && (isBlank (s.front()) || s.front() == '\0')) s.remove_prefix (1);
        while (! s.empty() && (isBlank (s.back())  || s.back()  == '\0')) s.remove_suffix (1);
        return s;
    }

    juce::String fromUtf8 (std::string_view s)
    {
        // The length goes in as an int. It is capped because an oversized count could turn
        // negative, which JUCE takes to mean "read up to the terminator", and a view has none.
        return juce::String::fromUTF8 (s.data(), (int) std::min<size_t> (s.size(), (size_t) std::numeric_limits<int>::max()));
    }

    // Works on the UTF-8 bytes: every separator is ASCII, so a multi-byte
    // character can never be split.
    juce::StringArray tokeniseBytes (std::string_view s)
    {
        juce::StringArray tokens;
        size_t i = 0;

        while (true)
        {
            while (i < s.size() && isBlank (s[i])) ++i;
            if (i >= s.size())
                break;

            // A quote counts only at the start of a token: a"b c" splits into a"b and c". A quoted
            // empty string still adds an empty token, so the values after it keep their positions.
            if (isQuote (s[i]))
            {
                const char quote = s[i++];
                const auto close = s.find (quote, i);
                const auto end = close == std::string_view::npos ? s.size() : close;
                tokens.add (fromUtf8 (s.substr (i, end - i)));
                // The closing quote ends the token even when no blank follows, so "a"b gives a and
                // b.
                i = close == std::string_view::npos ? s.size() : close + 1;
            }
            else
            {
                const auto start = i;
                while (i < s.size() && ! isBlank (s[i])) ++i;
                tokens.add (fromUtf8 (s.substr (start, i - start)));
            }
        }

        return tokens;
    }

    // Token 0 is the key, so value n sits at n + 1. The pointer leads into the given array; the
    // getters therefore hold their copy of the line in a local while they use it.
    const juce::String* valueToken (const juce::StringArray& line, int n)
    {
        if (n < 0 || n + 1 >= line.size())
            return nullptr;
        return &line.getReference (n + 1);
    }
}

//==============================================================================
Node::~Node()
{
    // Children held only here are emptied before they go, so each destructor
    // below finds nothing nested left to free.
    std::vector<NodePtr> pending;
    for (auto& item : items)
        if (item.child != nullptr)
            pending.push_back (std::move (item.child));
    items.clear();

    while (! pending.empty())
    {
        auto node = std::move (pending.back());
        pending.pop_back();

        // A node that someone else still holds keeps its children; only this reference goes. For A
        // holding B holding C, C moves to the list before B dies, so no destructor runs inside
        // another.
        if (node.use_count() == 1)
        {
            for (auto& item : node->items)
                if (item.child != nullptr)
                    pending.push_back (std::move (item.child));
            node->items.clear();
        }
    }
}

NodePtr Node::getChild (const juce::String& blockName) const
{
    for (auto& item : items)
        if (item.child != nullptr && item.child->name == blockName)
            return item.child;
    return {};
}

std::vector<NodePtr> Node::getChildren (const juce::String& blockName) const
{
    std::vector<NodePtr> found;
    for (auto& item : items)
        if (item.child != nullptr && item.child->name == blockName)
            found.push_back (item.child);
    return found;
}

juce::StringArray Node::getLine (const juce::String& key) const
{
    // A block of the same name is not a line and is passed over here; getChild finds that one. The
    // comparison is case-sensitive.
    for (auto& item : items)
        if (item.child == nullptr && ! item.tokens.isEmpty() && item.tokens[0] == key)
            return item.tokens;
    return {};
}

bool Node::hasLine (const juce::String& key) const
{
    return ! getLine (key).isEmpty();
}

double Node::getDouble (const juce::String& key, int n, double fallback) const
{
    const auto line = getLine (key);
    if (auto* token = valueToken (line, n))
        return toDouble (*token);
    return fallback;
}

int Node::getInt (const juce::String& key, int n, int fallback) const
{
    const auto line = getLine (key);
    if (auto* token = valueToken (line, n))
        return toInt (*token);
    return fallback;
}

juce::String Node::getString (const juce::String& key, int n, const juce::String& fallback) const
{
    const auto line = getLine (key);
    if (auto* token = valueToken (line, n))
        return *token;
    return fallback;
}

//==============================================================================
double toDouble (const juce::String& token)
{
    const auto text = token.toStdString();
    size_t i = 0;
    bool negative = false;

    // The sign is taken off by hand because std::from_chars accepts no leading plus. A second
    // sign, as in "+-5", is no digit and ends in 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    const auto mantissaStart = i;
    // Counts the digits on both sides of the point, so ".5" and "5." are numbers and a lone "." is
    // not. Words such as "inf" or "nan" have no digits and also stop at the check below.
    size_t digits = 0;
    while (i < text.size() && isDigit (text[i])) { ++i; ++digits; }
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && isDigit (text[i])) { ++i; ++digits; }
    }
    if (digits == 0)
        return 0.0;

    // An exponent counts only when it has digits: "2e" reads as 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit (text[j]))
        {
            while (j < text.size() && isDigit (text[j])) ++j;
            i = j;
        }
    }

    double value = 0.0;
    const auto* first = text.data() + mantissaStart;
    // Only the part scanned above is converted, so "1.5abc" gives 1.5. from_chars ignores the
    // locale, so the decimal separator is a point on every system.
    const auto result = std::from_chars (first, text.data() + i, value);

    if (result.ec != std::errc() || ! std::isfinite (value))
        return 0.0;     // out of range: too large for a double

    return negative ? -value : value;
}

int toInt (const juce::String& token)
{
    const auto text = token.toStdString();
    size_t i = 0;
    bool negative = false;

    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // One more than the largest int, 2147483648, so that the smallest int can still be reached
    // once the sign is applied.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    while (i < text.size() && isDigit (text[i]))
    {
        // Capping at each step keeps the product far inside 64 bits however many digits follow.
        // "9999999999" stops at 2147483648 and comes out as 2147483647, or as -2147483648 with a
        // minus. Reading ends at the first other character: "-12.7" gives -12 and "1e3" gives 1.
        value = std::min (limit, value * 10 + (text[i++] - '0'));
    }

    if (negative)
        return (int) std::max<juce::int64> (-value, std::numeric_limits<int>::min());
    return (int) std::min<juce::int64> (value, std::numeric_limits<int>::max());
}

juce::StringArray tokenise (const juce::String& line)
{
    const auto text = line.toStdString();
    return tokeniseBytes (trim (text));
}

//==============================================================================
juce::StringArray ReadReport::describe() const
{
    juce::StringArray lines;
    if (unclosedBlocks > 0)
        lines.add (juce::String (unclosedBlocks) + (unclosedBlocks == 1 ? " block was" : " blocks were")
                   + " never closed; the file may be cut off.");
    if (strayClosings > 0)
        lines.add (juce::String (strayClosings) + " closing " + (strayClosings == 1 ? "line" : "lines")
                   + " without an open block " + (strayClosings == 1 ? "was" : "were") + " skipped.");
    if (linesOutsideBlocks > 0)
        lines.add (juce::String (linesOutsideBlocks) + (linesOutsideBlocks == 1 ? " line" : " lines")
                   + " outside the project block " + (linesOutsideBlocks == 1 ? "was" : "were") + " skipped.");
    if (textAfterProject)
        lines.add ("Text after the end of the project was skipped.");
    return lines;
}

NodePtr parseText (const juce::String& text, juce::String& error, ReadReport* report)
{
    ReadReport local;
    auto& rep = report != nullptr ? *report : local;
    // A report used for an earlier read starts again from zero.
    rep = {};

    const auto bytes = text.toStdString();
    const std::string_view all (bytes);

    NodePtr root;
    // The innermost open block is last. The raw pointers stay valid because each node is owned by
    // root or by its parent's item, and growing an item list moves the shared pointers, not the
    // nodes.
    std::vector<Node*> open;
    size_t pos = 0;

    while (pos < all.size())
    {
        auto end = all.find_first_of ("\r\n", pos);
        if (end == std::string_view::npos)
            end = all.size();

        const auto line = trim (all.substr (pos, end - pos));
        pos = end + 1;
        if (end < all.size() && all[end] == '\r' && pos < all.size() && all[pos] == '\n')
            ++pos;      // CR LF is one line break

        if (line.empty())
            continue;

        if (line.front() == '<')
        {
            // The first top-level block has been closed and another begins: reading ends here.
            // Plain lines or stray closings after the first block don't end it; they are only
            // counted.
            if (open.empty() && root != nullptr)
            {
                rep.textAfterProject = true;
                break;
            }

            // "<TRACK 1 2" becomes the name TRACK with the params 1 and 2. A lone "<" still opens
            // a block without a name, so that its closing line doesn't close the parent.
            auto tokens = tokeniseBytes (line.substr (1));
            auto node = std::make_shared<Node>();
            if (! tokens.isEmpty())
            {
                node->name = tokens[0];
                tokens.remove (0);
                node->params = std::move (tokens);
            }

            if (open.empty())
                root = node;
            else
                open.back()->items.push_back ({ {}, node });

            open.push_back (node.get());
        }
        else if (line == ">")
        {
            // Only a line that is exactly ">" after trimming comes here; one with more text behind
            // it is stored as an ordinary line.
            if (open.empty())
                ++rep.strayClosings;
            else
                open.pop_back();
        }
        else if (open.empty())
        {
            ++rep.linesOutsideBlocks;
        }
        else
        {
            open.back()->items.push_back ({ tokeniseBytes (line), nullptr });
        }
    }

    // Open blocks don't make the read fail: the tree built so far is returned. Text that stops
    // inside a track of the project counts 2.
    rep.unclosedBlocks = (int) open.size();

    // The first top-level block decides; a project block behind a foreign one is not looked for.
    // The report is filled in on this path too.
    if (root == nullptr || root->name != "REAPER_PROJECT")
    {
        error = notAProjectMessage;
        return {};
    }

    return root;
}

NodePtr loadFile (const juce::File& file, juce::String& error, ReadReport* report)
{
    if (! file.existsAsFile())
    {
        error = missingFileMessage;
        return {};
    }

    // loadFileAsString reads UTF-8 and turns UTF-16 with a byte-order mark into text.
    return parseText (file.loadFileAsString(), error, report);
}
}
