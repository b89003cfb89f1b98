// What the plug-ins' sources may not do, because inside a host it goes wrong
// where a test inside the workstation's own process cannot see it: an editor
// not built on the kit's editor base has no tooltip window (the host's lives
// in the host's copy of JUCE), and a menu or message box shown past the kit's
// functions is drawn in JUCE's default look (a window on the desktop has no
// parent to take the editor's look-and-feel from). Read from the source tree.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>

namespace
{
const juce::File pluginSources (TOLVA_PLUGINS_SOURCE_DIR);

/** The kit's own editor code, the one place that may make these directly. */
bool isTheKitsEditor (const juce::File& f) { return f.getParentDirectory() == pluginSources.getChildFile ("common") && f.getFileNameWithoutExtension() == "KitEditor"; }

juce::Array<juce::File> sourceFiles()
{
    auto files = pluginSources.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h");
    files.removeIf ([] (const juce::File& f) { return isTheKitsEditor (f); });
    return files;
}

/** Each line of the file that matches, as "file:line: text". */
juce::StringArray matches (const juce::File& file, const std::regex& pattern)
{
    juce::StringArray found;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].upToFirstOccurrenceOf ("//", false, false).toStdString();
        if (std::regex_search (line, pattern))
            found.add (file.getRelativePathFrom (pluginSources) + ":" + juce::String (i + 1) + ": " + lines[i].trim());
    }
    return found;
}
} // namespace

TEST (KitEditorRules, TheSourcesAreThere)
{
    ASSERT_TRUE (pluginSources.getChildFile ("common/KitEditor.h").existsAsFile()) << pluginSources.getFullPathName();
    EXPECT_GT (sourceFiles().size(), 100);
}

// Each is a way past the kit that the plug-ins once took.
TEST (KitEditorRules, NoPluginShowsAMenuOrMessageBoxOrMakesATooltipWindowOfItsOwn)
{
    const struct
    {
        const char* what;
        const char* pattern;
    } rules[] = {
        { "a menu shown past tolva::showMenu", R"(\bshowMenuAsync\b|\.showMenu\s*\(|\.showAt\s*\(|PopupMenu\b.*\.show\s*\()" },
        { "a message box past tolva::showMessage", R"(AlertWindow::show|NativeMessageBox|MessageBoxOptions|showMessageBox)" },
        { "an alert window made past the kit", R"(new\s+juce::AlertWindow|make_unique\s*<\s*juce::AlertWindow|juce::AlertWindow\s+\w+\s*[\({;])" },
        { "a tooltip window of its own", R"(juce::TooltipWindow\s+\w+|TooltipWindow\s*>|new\s+juce::TooltipWindow)" },
    };
    for (const auto& rule : rules)
    {
        SCOPED_TRACE (rule.what);
        const std::regex pattern (rule.pattern);
        juce::StringArray found;
        for (const auto& f : sourceFiles())
            found.addArray (matches (f, pattern));
        EXPECT_TRUE (found.isEmpty()) << found.joinIntoString ("\n");
    }
}

TEST (KitEditorRules, EveryEditorIsBuiltOnTheKitsEditor)
{
    const std::regex direct (R"(public\s+juce::AudioProcessorEditor\b)");
    const std::regex onTheKit (R"(class\s+\w+\s*(final\s*)?:\s*public\s+tolva::KitEditor\b)");
    juce::StringArray past, built;
    for (const auto& f : sourceFiles())
    {
        past.addArray (matches (f, direct));
        built.addArray (matches (f, onTheKit));
    }
    EXPECT_TRUE (past.isEmpty()) << past.joinIntoString ("\n");
    EXPECT_EQ (built.size(), 14) << "one editor a plug-in:\n" << built.joinIntoString ("\n");
}
