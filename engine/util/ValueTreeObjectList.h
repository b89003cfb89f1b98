/*
 * Mirrors the suitable children of one ValueTree as an array of objects. A derived class supplies
 * the suitability test and the factory, calls rebuildObjects() once it can answer those virtual
 * calls, and calls freeObjects() in its own destructor. In between, tree callbacks update the
 * array first and then call the matching hook. Objects are matched to children through their
 * `state` member, which ObjectType must have.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

/** Keeps a list of reference-counted objects in step with some children of a
    parent tree: one object per suitable child, in child order. The objects follow
    the tree, whoever changes it (program code, undo, a paste). */
template <typename ObjectType>
class ValueTreeObjectList : protected juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ObjectType>;

    explicit ValueTreeObjectList (const juce::ValueTree& parentTree) : parent (parentTree) {}

    ~ValueTreeObjectList() override
    {
        jassert (objects.isEmpty());   // derived classes call freeObjects() in their destructors
    }

    /** Builds the objects for the present children and starts listening. */
    void rebuildObjects()
    {
        jassert (objects.isEmpty());
        objects.ensureStorageAllocated (parent.getNumChildren());

        for (auto child : parent)
            if (isSuitableType (child))
                if (auto o = createNewObject (child))
                    objects.add (o);

        // The pass above does not call newObjectAdded; that hook is for children arriving from
        // here on.
        parent.addListener (this);
    }

    // Must run while the derived class still exists: from the base destructor, deleteObject would
    // no longer reach the override. Goes last to first, without calling objectRemoved.
    void freeObjects()
    {
        parent.removeListener (this);

        while (! objects.isEmpty())
            deleteObject (objects.removeAndReturn (objects.size() - 1));
    }

    virtual bool isSuitableType (const juce::ValueTree&) const = 0;
    virtual Ptr createNewObject (const juce::ValueTree&) = 0;
    virtual void deleteObject (Ptr) {}
    virtual void newObjectAdded (ObjectType*) {}
    virtual void objectRemoved (ObjectType*) {}
    virtual void objectOrderChanged() {}

    int size() const noexcept                       { return objects.size(); }
    ObjectType* operator[] (int i) const noexcept   { return objects[i].get(); }
    const juce::ReferenceCountedArray<ObjectType>& getObjects() const noexcept { return objects; }

    int indexOf (const juce::ValueTree& v) const noexcept
    {
        for (int i = 0; i < objects.size(); ++i)
            if (objects.getUnchecked (i)->state == v)
                return i;

        return -1;
    }

    juce::ValueTree parent;

protected:
    juce::ReferenceCountedArray<ObjectType> objects;

    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree& child) override
    {
        // Changes deeper in the tree arrive here too, hence the parent test. A child that already
        // has an object doesn't get a second one.
        if (p != parent || ! isSuitableType (child) || indexOf (child) >= 0)
            return;

        if (auto o = createNewObject (child))
        {
            // Insert before the object of the next suitable sibling, so order follows the tree.
            int insertAt = objects.size();

            // With objects A and C and a new child B between them, the scan meets C at index 1 and
            // B goes in there.
            for (int i = parent.indexOf (child) + 1; i < parent.getNumChildren(); ++i)
            {
                auto idx = indexOf (parent.getChild (i));

                if (idx >= 0)
                {
                    insertAt = idx;
                    break;
                }
            }

            objects.insert (insertAt, o);
            newObjectAdded (o.get());
        }
    }

    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree& child, int) override
    {
        if (p != parent)
            return;

        auto idx = indexOf (child);

        if (idx >= 0)
        {
            // The local reference keeps the object alive through both hooks, though it has already
            // left the list.
            auto o = objects.removeAndReturn (idx);
            objectRemoved (o.get());
            deleteObject (o);
        }
    }

    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override
    {
        if (p != parent)
            return;

        // Sorts the raw pointers in place, which leaves the reference counts unchanged.
        std::stable_sort (objects.begin(), objects.end(), [this] (ObjectType* a, ObjectType* b)
                          { return parent.indexOf (a->state) < parent.indexOf (b->state); });
        objectOrderChanged();
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    JUCE_DECLARE_NON_COPYABLE (ValueTreeObjectList)
};

} // namespace engine
