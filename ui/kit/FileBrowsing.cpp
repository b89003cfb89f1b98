#include "ui/kit/FileBrowsing.h"

namespace FileBrowsing
{
juce::File startingFolder (const juce::File& asked)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (asked == juce::File())
        return home;
    for (auto f = asked.isDirectory() ? asked : asked.getParentDirectory();; f = f.getParentDirectory())
    {
        // The root is where a path that exists nowhere ends: it says nothing
        // of where the user meant to be.
        if (f.isDirectory() && ! f.isRoot())
            return f;
        if (f.isRoot() || f == f.getParentDirectory())
            return home;
    }
}

void adopt (juce::FileBrowserComponent& browser, juce::TextEditor& filenameBox)
{
    static const juce::Identifier adopted ("tolvaFileBrowsing");
    if (browser.getProperties().contains (adopted))
        return;
    browser.getProperties().set (adopted, true);

    // JUCE's browser has no start of its own when the chooser was given none:
    // it shows the working folder, which the user never chose. A root that
    // does not exist (a file's folder that has gone) shows nothing at all.
    // (A start given as a file names it in the box: that one was chosen.)
    const auto root = browser.getRoot();
    const bool noStart = root == juce::File::getCurrentWorkingDirectory() && filenameBox.isEmpty();
    if (noStart || ! root.isDirectory())
        browser.setRoot (startingFolder (noStart ? juce::File() : root));

    // JUCE's Return goes to the typed path's folder and names the file in the
    // box; with a full path the user meant that file, so it is then chosen,
    // where the chooser takes a file of that kind.
    auto goThere = filenameBox.onReturnKey;
    juce::Component::SafePointer<juce::FileBrowserComponent> safe (&browser);
    juce::Component::SafePointer<juce::TextEditor> box (&filenameBox);
    filenameBox.onReturnKey = [safe, box, goThere]
    {
        const auto typed = box != nullptr ? box->getText().trim() : juce::String();
        const bool fullPath = juce::File::isAbsolutePath (typed);
        if (goThere)
            goThere();
        auto* b = safe.getComponent();
        if (b == nullptr || ! fullPath)
            return;
        const juce::File target (typed);
        if (target.isDirectory() || ! target.getParentDirectory().isDirectory())
            return;
        // A file the chooser takes: of its kind (its filter), an existing one
        // unless it saves.
        if (b->isFileSuitable (target) && b->currentFileIsValid() && b->getSelectedFile (0) == target)
            b->fileDoubleClicked (target);
    };
}
} // namespace FileBrowsing
