/*
 * Finds options as whole words in the command line, reads hooks from the environment, and holds
 * the fixed tables of modes and late items. Each command-line lookup goes through findOption;
 * optionArgument then takes the rest as one piece, while optionTokens and tokenAfter split it.
 * findExclusiveMode and presentLateItems walk their tables from the top, so the order of the rows
 * decides, not the order of the words typed. The tables are built on first use and stay for the
 * life of the process.
 */
#include "selftest/SelfTestOptions.h"

namespace SelfTest
{
namespace
{
bool isSpace (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c); }
bool isQuote (juce::juce_wchar c) { return c == '"' || c == '\''; }

// The index of the option as a word of its own, or -1.
int findOption (const juce::String& commandLine, const juce::String& option)
{
    if (option.isEmpty())
        return -1;
    // A hit inside a longer word is passed over and the search goes on. In "--cpu-test2
    // --cpu-test" the hit at 0 ends before a "2", so the result is 12. The comparison is
    // case-sensitive.
    for (int from = 0;;)
    {
        const int at = commandLine.indexOf (from, option);
        if (at < 0)
            return -1;
        const int end = at + option.length();
        const bool before = at == 0 || isSpace (commandLine[at - 1]);
        // The end of the text counts as a boundary, and testing it first keeps the index inside
        // the string.
        const bool after = end >= commandLine.length() || isSpace (commandLine[end]);
        if (before && after)
            return at;
        from = at + 1;
    }
}

// Splits text into tokens at white space; a token that opens with a quote runs
// to the same quote (or the end) and keeps its blanks.
juce::StringArray tokensOf (const juce::String& text)
{
    juce::StringArray tokens;
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        // Leading blanks are skipped first, so a quote is recognised only where a token starts;
        // one in the middle of a word is kept as an ordinary character.
        while (! p.isEmpty() && isSpace (*p))
            ++p;
        if (p.isEmpty())
            break;
        juce::String token;
        if (isQuote (*p))
        {
            // The opening character is remembered so that the other kind of quote can stand inside
            // the token: "it's here" in double quotes is one token.
            const auto quote = *p;
            ++p;
            while (! p.isEmpty() && *p != quote)
                token += *p++;
            // A missing closing quote leaves the pointer at the end of the text, where stepping on
            // would run past the terminator.
            if (! p.isEmpty())
                ++p;
        }
        else
        {
            while (! p.isEmpty() && ! isSpace (*p))
                token += *p++;
        }
        // An empty pair of quotes yields no token, so the tokens after it move up one place.
        if (token.isNotEmpty())
            tokens.add (token);
    }
    return tokens;
}
} // namespace

bool hasOption (const juce::String& commandLine, const juce::String& option)
{
    // Index 0 is a valid hit, an option at the very start, hence >= rather than >.
    return findOption (commandLine, option) >= 0;
}

juce::String optionArgument (const juce::String& commandLine, const juce::String& option, bool cutAtNextOption)
{
    const int at = findOption (commandLine, option);
    if (at < 0)
        return {};
    // Everything after the option belongs to the argument, inner blanks included, so an unquoted
    // path with blanks arrives whole.
    auto argument = commandLine.substring (at + option.length()).trim();
    // The blank before the dashes is part of the match, so "my--file.wav" is not cut, while "a.wav
    // --demo" becomes "a.wav".
    if (cutAtNextOption && argument.contains (" --"))
        argument = argument.upToFirstOccurrenceOf (" --", false, false).trimEnd();
    // One quote at the front, and one at the end after it: what a shell or a
    // desktop launcher leaves around a path with blanks.
    if (argument.isNotEmpty() && isQuote (argument[0]))
    {
        argument = argument.substring (1);
        // Checked again because an argument of a single quote is empty once the front one is gone.
        if (argument.isNotEmpty() && isQuote (argument.getLastCharacter()))
            argument = argument.dropLastCharacters (1);
    }
    return argument;
}

juce::StringArray optionTokens (const juce::String& commandLine, const juce::String& option)
{
    const int at = findOption (commandLine, option);
    if (at < 0)
        return {};
    // Later options are not cut off here and come back as tokens too, so a caller has to know how
    // many tokens are its own.
    return tokensOf (commandLine.substring (at + option.length()));
}

juce::String tokenAfter (const juce::String& commandLine, const juce::String& option)
{
    const auto tokens = optionTokens (commandLine, option);
    return tokens.isEmpty() ? juce::String() : tokens[0];
}

juce::String hookValue (const char* name)
{
    // The default is empty text, so an unset variable and one set to nothing look the same.
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

bool isHookSet (const char* name)
{
    // Any text counts as set, even "0"; to switch a hook off, the variable must be unset or empty.
    return hookValue (name).isNotEmpty();
}

const juce::StringArray& featureTestOptions()
{
    static const juce::StringArray options {
        "--loudness-test", "--surround-test", "--vca-test", "--interchange-test", "--undo-test", "--resampling-test",
        "--itemfx-test", "--actions-test", "--zoom-test", "--saveas-test", "--keys-test", "--orchestra-test",
        "--drums-test", "--pads-test", "--stress-test", "--peaks-test", "--systemsound-test", "--mono-item-test",
        "--settings-test", "--guitars-test", "--media-test", "--consolidate-test", "--render-video-test", "--cuts-test",
        "--instvolume-test", "--midiimport-test", "--stacked-test"
    };
    return options;
}

const std::vector<ExclusiveMode>& exclusiveModes()
{
    // A lambda called once fills the static table, because the feature tests' rows are inserted
    // from their own list between the fixed ones.
    static const std::vector<ExclusiveMode> modes = []
    {
        using L = Launch;
        std::vector<ExclusiveMode> m {
            { "--tolva-test", 1, L::directly, false },
            { "--plugin-bypass-check", 2, L::directly, false },
            { "--plugin-png", 3, L::directly, false },
            { "--device-guard-test", 4, L::asynchronously, false },
            { "--multiout-cpu", 5, L::asynchronously, false },
            { "--cpu-test", 6, L::asynchronously, false },
            { "--play-test", 7, L::delayed, false },
            { "--pianoroll-ui", 8, L::directly, false },
            { "--stretch-test", 9, L::directly, false },
            { "--perf-report", 10, L::directly, false },
            { "--rpp-report", 11, L::directly, false },
            { "--widgets-png", 12, L::directly, false },
            { "--synth-png", 13, L::directly, false },
            { "--playhead-png", 14, L::directly, false },
            { "--drums-png", 15, L::directly, false },
            { "--orchestra-png", 16, L::directly, false },
            { "--cursor-png", 17, L::directly, false },
            { "--item-ui", 18, L::directly, false },
            { "--render-ui", 19, L::directly, false },
            { "--import-ui", 20, L::directly, false },
            { "--mixer-ui", 21, L::directly, false },
            { "--video-ui", 22, L::directly, false },
            { "--video-test", 23, L::backgroundThread, true },
            { "--controller-test", 24, L::asynchronously, false },
            { "--kontakt-layout-test", 25, L::asynchronously, true },
            { "--surround-fx-test", 26, L::asynchronously, true },
            { "--multiout-test", 27, L::asynchronously, true },
            { "--timeline-dump", 28, L::asynchronously, false },
        };
        // All feature options share one row number, and runFeatureTestTable can run several of
        // them from one command line. toRawUTF8 points into the strings of the static option list,
        // so that list must not change while these pointers are in use.
        for (const auto& option : featureTestOptions())
            m.push_back ({ option.toRawUTF8(), featureTestRow, L::asynchronously, false });
        m.push_back ({ "--midicontrol-test", 30, L::asynchronously, true });
        m.push_back ({ "--routing-test", 31, L::asynchronously, true });
        m.push_back ({ "--template-tracks", 32, L::asynchronously, false });
        m.push_back ({ "--roundtrip-test", 33, L::asynchronously, true });
        return m;
    }();
    return modes;
}

const ExclusiveMode* findExclusiveMode (const juce::String& commandLine)
{
    // The first matching row wins: with "--cpu-test --plugin-png" on the command line,
    // --plugin-png is returned because its row stands higher. The pointer leads into the static
    // table, so it stays valid and the caller must not delete it.
    for (const auto& mode : exclusiveModes())
        if (hasOption (commandLine, mode.option))
            return &mode;
    return nullptr;
}

const std::vector<LateItem>& lateItems()
{
    using K = LateItem::Kind;
    // Rows of kind hook hold the name of an environment variable; the others hold a command-line
    // word. presentLateItems picks its lookup by that kind, so a row with the wrong kind would be
    // searched for in the wrong place.
    static const std::vector<LateItem> items {
        { "--demo", K::optionOrSetting, -1, false },
        { "TOLVA_NO_WELCOME", K::hook, 0, false },
        { "TOLVA_FREEZE_TEST", K::hook, 6000, false },
        { "TOLVA_ADD_FX", K::hook, 3000, false },
        { "TOLVA_JACK", K::hook, 0, false },
        { "TOLVA_AUTOPLAY", K::hook, 4000, false },
        { "TOLVA_IMPORT_RPP", K::hook, 1200, false },
        { "TOLVA_BIG_SESSION", K::hook, 1500, false },
        { "TOLVA_SHOW_KEYS", K::hook, 1500, false },
        { "TOLVA_SHOW_ORCHESTRA", K::hook, 1500, false },
        { "TOLVA_SHOW_DRUMS", K::hook, 1500, false },
        { "TOLVA_SHOW_GUITARS", K::hook, 1500, false },
        { "TOLVA_SHOW_SYNTH", K::hook, 1500, false },
        { "TOLVA_SHOW_PLUGIN", K::hook, 1500, false },
        { "--welcome-test", K::option, 1500, true },
        { "--missing-test", K::option, 1500, true },
        { "--toolkeys-test", K::option, 1500, true },
        { "--about-test", K::option, 1500, true },
        { "--anim-test", K::option, 1500, true },
        { "--drag-preview-test", K::option, 1500, true },
        { "--companion-test", K::option, 1500, true },
        { "--companion-serve", K::option, 1200, false },
        { "--guitars-live-test", K::option, 1500, true },
        { "--minimise-test", K::option, 1500, true },
        { "TOLVA_SCAN_CHECK", K::hook, 1500, true },
        { "TOLVA_SETTINGS_PAGE", K::hook, 1500, false },
        { "TOLVA_STARTUP_GAPS", K::hook, 0, true },
    };
    return items;
}

std::vector<LateItem> presentLateItems (const juce::String& commandLine)
{
    std::vector<LateItem> present;
    for (const auto& item : lateItems())
    {
        // An optionOrSetting row is matched by its command-line word alone; no setting is read at
        // this point.
        const bool there = item.kind == LateItem::Kind::hook ? isHookSet (item.name) : hasOption (commandLine, item.name);
        if (there)
            present.push_back (item);
    }
    // The result holds copies in table order and is empty when nothing is present.
    return present;
}
} // namespace SelfTest
