#pragma once

#include "diagnostics/Diagnostics.h"

// Growable array of plain values (point pairs, angles), stored back to back by value.
// Before an insertion the capacity doubles when more than three quarters of it are in use:
// with capacity 10 the 9th insertion grows it to 20. The storage never shrinks.
template <typename T>
class CValueArray {
public:
    // initialCapacity uninitialised values; the capacity must be at least 1.
    explicit CValueArray(int initialCapacity)
        : capacity(initialCapacity),
          count(0),
          data(new T[initialCapacity > 0 ? initialCapacity : 1]) {
        if (capacity < 1) capacity = 1;
    }
    ~CValueArray() { delete[] data; }

    CValueArray(const CValueArray&) = delete;
    CValueArray& operator=(const CValueArray&) = delete;

    // Grows the storage to newCapacity values, keeping the used ones. A capacity that is not
    // larger than the current one prints a message and changes nothing.
    void SetCurrentSize(int newCapacity) {
        if (newCapacity <= capacity) {
            Diagnostics::Print(
                "error: tried to set size smaller than current size in "
                "CDynamicArray::SetCurrentSize\n");
            return;
        }
        T* grown = new T[newCapacity];
        for (int i = 0; i < count; i++) grown[i] = data[i];
        delete[] data;
        data = grown;
        capacity = newCapacity;
    }

    void AddElement(const T& value) {
        if (count > capacity * 3 / 4) SetCurrentSize(2 * capacity);
        data[count++] = value;
    }

    // Forgets the values; the storage stays allocated.
    void Clear() { count = 0; }

    int GetSize() const { return count; }

    // No bounds check: callers stay below GetSize().
    T& operator[](int index) { return data[index]; }
    const T& operator[](int index) const { return data[index]; }

    int capacity;
    int count;
    T* data;
};
