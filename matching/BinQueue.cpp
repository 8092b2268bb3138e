#include "matching/BinQueue.h"

#include <cstddef>

// A textbook binary heap over positions 1 ... count: the parent of position i is i / 2, its
// children 2i and 2i + 1. Insert sifts the new entry up past strictly greater keys only, so it
// stays below entries with an equal key; Extract moves the last entry into the root's place and
// sifts it down past strictly smaller children only, preferring the left child on a tie.

CBinQueue::CBinQueue(int maxEntries)
    : count(0),
      capacity(maxEntries > 0 ? maxEntries : 0),
      entries(new Entry[static_cast<std::size_t>(this->capacity) + 1]) {}

CBinQueue::~CBinQueue() { delete[] entries; }

void CBinQueue::Insert(float key, KdCell* cell) {
    if (count == capacity) return;
    count++;
    int i = count;
    while (i > 1 && entries[i / 2].key > key) {
        entries[i] = entries[i / 2];
        i /= 2;
    }
    entries[i] = Entry{key, cell};
}

bool CBinQueue::Extract(float& key, KdCell*& cell) {
    if (count < 1) return false;
    key = entries[1].key;
    cell = entries[1].cell;
    const Entry last = entries[count];
    count--;
    // Wide enough that 2 * c cannot overflow for any capacity.
    std::ptrdiff_t i = 1;
    std::ptrdiff_t c = 2;
    while (c <= count) {
        if (c < count && entries[c + 1].key < entries[c].key) c++;
        if (!(entries[c].key < last.key)) break;
        entries[i] = entries[c];
        i = c;
        c *= 2;
    }
    entries[i] = last;
    return true;
}
