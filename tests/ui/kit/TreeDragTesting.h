#pragma once

// A file tree like the Browser's over a folder, with one file selected, so
// that a drop target can be handed the drag the Browser starts
// ("tolva-browser" from the tree) and read the file from it.

#include "ui/kit/DraggedFile.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kittest
{
struct TreeDrag
{
    explicit TreeDrag (const juce::File& selected)
    {
        thread.startThread();
        list.setDirectory (selected.getParentDirectory(), true, true);
        for (int waited = 0; list.isStillLoading() && waited < 20000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The tree was made before the list had its folder; its rows come on
        // the list's change message.
        tree.refresh();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        tree.setDragAndDropDescription (DraggedFile::browserTree);
        tree.setSelectedFile (selected);
        EXPECT_EQ (tree.getSelectedFile (0), selected);
    }

    ~TreeDrag() { thread.stopThread (2000); }

    /** The drag as it lands at `position` of the target. */
    juce::DragAndDropTarget::SourceDetails at (juce::Point<int> position = {})
    {
        return { DraggedFile::browserTree, &tree, position };
    }

    juce::TimeSliceThread thread { "Tree drag" };
    juce::WildcardFileFilter filter { "*", "*", "All" };
    juce::DirectoryContentsList list { &filter, thread };
    juce::FileTreeComponent tree { list };
};
} // namespace kittest
