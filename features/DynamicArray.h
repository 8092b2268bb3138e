#pragma once

// Growable array of pointers to polymorphic elements (feature entries). Each element decides
// by its deleteWithArray flag whether the array deletes it; the flag is set when the element
// is added.

// Base of everything stored in a CDynamicArray.
class CDynamicArrayElement {
public:
    CDynamicArrayElement() : deleteWithArray(true) {}
    virtual ~CDynamicArrayElement() = default;

    // Whether this element counts as a duplicate of other; always true here and in every
    // derived class, so a duplicate check finds the first stored element.
    virtual bool Equivalent(const CDynamicArrayElement* other) const;
    // Dissimilarity to other; 0 in the base.
    virtual float Distance(const CDynamicArrayElement* other) const;

    bool
        deleteWithArray;  // the array that holds this element deletes it in Clear or on destruction

protected:
    CDynamicArrayElement(const CDynamicArrayElement&) = default;
    CDynamicArrayElement& operator=(const CDynamicArrayElement&) = default;
};

class CDynamicArray {
public:
    // Room for initialCapacity elements (at least 1), none stored.
    explicit CDynamicArray(int initialCapacity);
    // Deletes the stored elements whose deleteWithArray flag is set.
    ~CDynamicArray();

    CDynamicArray(const CDynamicArray&) = delete;
    CDynamicArray& operator=(const CDynamicArray&) = delete;

    // Grows the slot array to newCapacity, keeping the stored pointers. A capacity that is not
    // larger than the current one prints
    // "error: tried to set size smaller than current size in CDynamicArray::SetSize\n"
    // and changes nothing.
    void SetSize(int newCapacity);

    // Appends element with the given deleteWithArray flag and returns true. The capacity
    // doubles first when more than three quarters of it are in use. With checkDuplicate, an
    // array that already holds an equivalent element (see Equivalent) stores nothing and
    // returns false. A null element is refused (false).
    bool AddElement(CDynamicArrayElement* element, bool checkDuplicate, bool deleteWithArray);

    // First stored element x for which element->Equivalent(x) holds, or null.
    CDynamicArrayElement* FindElement(const CDynamicArrayElement* element) const;

    // Deletes the stored elements whose deleteWithArray flag is set and empties the array;
    // the capacity stays.
    void Clear();

    // Element at index, or null when index is outside 0 .. GetSize() - 1. The array keeps it.
    CDynamicArrayElement* GetElement(int index) const;

    // Number of stored elements.
    int GetSize() const { return count; }

    int capacity;                     // slots allocated
    int count;                        // slots in use, from index 0
    CDynamicArrayElement** elements;  // capacity slots; those at or past count are null
};
