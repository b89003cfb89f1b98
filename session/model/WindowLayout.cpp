/*
 * Keeps one docked flag per mixer strip in a list that grows on demand: setting insert 3 on an
 * empty list makes entries 1 to 3.
 */
#include "session/model/WindowLayout.h"

bool WindowLayout::isInsertDocked (int insert) const
{
    if (insert <= 0)
        return masterDocked;
    return insert <= (int) dockedInserts.size() && dockedInserts[(size_t) insert - 1];
}

void WindowLayout::setInsertDocked (int insert, bool docked)
{
    if (insert <= 0)
    {
        masterDocked = docked;
        return;
    }
    if ((int) dockedInserts.size() < insert)
        dockedInserts.resize ((size_t) insert, false);
    dockedInserts[(size_t) insert - 1] = docked;
}
