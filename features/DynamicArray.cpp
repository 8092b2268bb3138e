/*
 * Keeps element pointers packed in slots 0 to count - 1 of one heap array, with null in the slots
 * behind them. Adding runs an optional duplicate search, grows the array if needed and then
 * appends; clearing deletes the elements flagged for it and restores the nulls.
 */
#include "features/DynamicArray.h"

#include "diagnostics/Diagnostics.h"

bool CDynamicArrayElement::Equivalent(const CDynamicArrayElement* /*other*/) const { return true; }

float CDynamicArrayElement::Distance(const CDynamicArrayElement* /*other*/) const { return 0.0f; }

namespace {

// How many elements ahead Clear fetches.
constexpr int kClearAhead = 16;

CDynamicArrayElement** AllocateSlots(int capacity) {
    // Value-initialised: every slot starts null.
    return new CDynamicArrayElement*[capacity]();
}

}  // namespace

// The members are initialised in declaration order, so capacity is already corrected to at least 1
// when AllocateSlots reads it.
CDynamicArray::CDynamicArray(int initialCapacity)
    : capacity(initialCapacity > 0 ? initialCapacity : 1),
      count(0),
      elements(AllocateSlots(capacity)) {}

CDynamicArray::~CDynamicArray() {
    // Must come before the slots are freed, since it finds the elements through them.
    Clear();
    delete[] elements;
}

void CDynamicArray::SetSize(int newCapacity) {
    if (newCapacity <= capacity) {
        Diagnostics::Print(
            "error: tried to set size smaller than current size in CDynamicArray::SetSize\n");
        return;
    }
    // Allocated before anything changes, so a throwing new leaves the array intact.
    CDynamicArrayElement** grown = AllocateSlots(newCapacity);
    for (int i = 0; i < count; i++) grown[i] = elements[i];
    delete[] elements;
    elements = grown;
    capacity = newCapacity;
}

bool CDynamicArray::AddElement(CDynamicArrayElement* element, bool checkDuplicate,
                               bool deleteWithArray) {
    if (element == nullptr) return false;
    if (checkDuplicate && FindElement(element) != nullptr) return false;
    // Capacity 4 gives the limit 3: a fourth element still fits, a fifth (count 4) first doubles
    // to 8. The limit is below capacity, so without growth a slot is free.
    if (count > capacity * 3 / 4) SetSize(2 * capacity);
    element->deleteWithArray = deleteWithArray;
    elements[count++] = element;
    return true;
}

CDynamicArrayElement* CDynamicArray::FindElement(const CDynamicArrayElement* element) const {
    for (int i = 0; i < count; i++) {
        if (element->Equivalent(elements[i])) return elements[i];
    }
    return nullptr;
}

void CDynamicArray::Clear() {
    for (int i = 0; i < count; i++) {
        // The elements are often in other processors' caches (made by other threads): their
        // first bytes, which the deletion reads and writes, are fetched some elements ahead.
        if (i + kClearAhead < count) __builtin_prefetch(elements[i + kClearAhead], 1);
        if (elements[i]->deleteWithArray) delete elements[i];
        elements[i] = nullptr;
    }
    count = 0;
}

CDynamicArrayElement* CDynamicArray::GetElement(int index) const {
    if (index < 0 || index >= count) return nullptr;
    return elements[index];
}
