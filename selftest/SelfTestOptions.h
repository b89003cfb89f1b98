#pragma once

// How the command line and the environment choose a self-test mode: the
// exclusive modes in the order start-up tries them (the first one present wins
// and replaces the main window), the feature-test options that run together
// through the runner, and the late items that an ordinary start schedules once
// its main window exists. Only reads text: start-up decides what to do with it.
// Any thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace SelfTest
{
/** True when `option` stands on the command line as a word of its own (white
    space or the line's ends around it), anywhere on the line and among other
    words; so a project path that merely holds an option's text
    ("/x--undo-test/a.tlv") starts no mode. Case-sensitive. */
bool hasOption (const juce::String& commandLine, const juce::String& option);

/** The option's argument: the text after its first occurrence, trimmed; with
    cutAtNextOption, cut before the first " --" (how "--cpu-test" lets further
    options follow its path); then an opening double or single quote removed,
    and with it a closing one. Empty when the option is absent. */
juce::String optionArgument (const juce::String& commandLine, const juce::String& option, bool cutAtNextOption = false);

/** The option's argument split into white-space-separated tokens, a quoted
    token kept whole (without its quotes), empty tokens dropped. */
juce::StringArray optionTokens (const juce::String& commandLine, const juce::String& option);

/** The token that follows the option's token ("--companion-serve <video>"),
    unquoted; empty when none follows. */
juce::String tokenAfter (const juce::String& commandLine, const juce::String& option);

/** An environment hook's value; a variable that is unset or empty is not set. */
juce::String hookValue (const char* name);
bool isHookSet (const char* name);

/** How an exclusive mode runs once start-up has recognised it. */
enum class Launch
{
    directly,         // inside start-up, before it returns
    asynchronously,   // posted to the message thread, runs with the loop going
    backgroundThread, // a thread of its own; its result comes back as a message
    delayed           // after a fixed delay on the message thread
};

struct ExclusiveMode
{
    const char* option;
    int row;           // the row of the table; the feature-test options share one
    Launch launch;
    bool returnsVerdict; // the caller turns its bool into the exit code
};

/** The exclusive modes in the order start-up tries them; the feature-test
    options stand together in the runner's recognition order at their row. */
const std::vector<ExclusiveMode>& exclusiveModes();

/** The row at which the feature-test options stand in the table. */
constexpr int featureTestRow = 29;

/** The feature-test options as start-up recognises them. */
const juce::StringArray& featureTestOptions();

/** The first exclusive mode present on the command line, or null. */
const ExclusiveMode* findExclusiveMode (const juce::String& commandLine);

/** One item an ordinary start schedules once its main window exists. */
struct LateItem
{
    enum class Kind { option, hook, optionOrSetting };
    const char* name;
    Kind kind;
    int delayMs;       // 0: at once; -1: before the main window is made
    bool quitsWithVerdict; // a test that ends the program; otherwise a hook that leaves it running
};

/** Every late item, in the order start-up schedules them. */
const std::vector<LateItem>& lateItems();

/** The late items present on this command line and in the environment, in
    their order (the settings half of "--demo" is start-up's to read). */
std::vector<LateItem> presentLateItems (const juce::String& commandLine);
} // namespace SelfTest
