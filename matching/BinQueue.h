#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

struct KdCell;

// Binary min-heap of kd-tree cells keyed by their squared distance from a query: the pending
// cells of a best-bin-first search. Cell is how an entry names its cell (a KdCell pointer in
// the reference search, a 32-bit cell number in the compact search layout); the order of the
// entries depends on the keys and the order of the operations only, so both kinds of queue
// give their cells back in the same order. The array is allocated once by the constructor;
// Insert and Extract never allocate. Entries live at positions 1 ... count (position 0 is
// unused), the smallest key always at position 1.
//
// A textbook binary heap: the parent of position i is i / 2, its children 2i and 2i + 1.
// Insert sifts the new entry up past strictly greater keys only, so it stays below entries
// with an equal key; Extract moves the last entry into the root's place and sifts it down past
// strictly smaller children only, preferring the left child on a tie. The array keeps one
// spare entry past the last one whose key is +infinity during Extract, so that the choice
// between two children needs no test for a missing right child: +infinity is never strictly
// smaller, which is the choice the test would make.
template <typename Cell>
class CBinHeap {
public:
    // An empty queue that holds at most maxEntries entries (a negative number counts as 0).
    explicit CBinHeap(int maxEntries)
        : count(0),
          capacity(maxEntries > 0 ? maxEntries : 0),
          entries(new Entry[static_cast<std::size_t>(capacity) + 2]) {}
    ~CBinHeap() { delete[] entries; }

    CBinHeap(const CBinHeap&) = delete;
    CBinHeap& operator=(const CBinHeap&) = delete;

    // Adds (key, cell). A full queue drops the entry and stays unchanged. A new entry is placed
    // below entries with an equal key.
    void Insert(float key, Cell cell) {
        if (count == capacity) return;
        count++;
        int i = count;
        while (i > 1 && entries[i / 2].key > key) {
            entries[i] = entries[i / 2];
            i /= 2;
        }
        entries[i] = Entry{key, cell};
    }

    // Removes the entry with the smallest key and returns it in key and cell. An empty queue
    // returns false and leaves key and cell untouched.
    bool Extract(float& key, Cell& cell) {
        if (count < 1) return false;
        key = entries[1].key;
        cell = entries[1].cell;
        const Entry last = entries[count];
        entries[count].key = kNoEntry;
        count--;
        // Wide enough that 2 * c cannot overflow for any capacity.
        std::ptrdiff_t i = 1;
        std::ptrdiff_t c = 2;
        while (c <= count) {
            c += entries[c + 1].key < entries[c].key ? 1 : 0;
            if (!(entries[c].key < last.key)) break;
            entries[i] = entries[c];
            i = c;
            c *= 2;
        }
        entries[i] = last;
        return true;
    }

    // The cell of the entry Extract would return next; false for an empty queue.
    bool PeekCell(Cell& cell) const {
        if (count < 1) return false;
        cell = entries[1].cell;
        return true;
    }

    // Forgets every entry.
    void Clear() { count = 0; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }

private:
    struct Entry {
        float key;
        Cell cell;
    };

    // The key of the spare entry.
    static constexpr float kNoEntry = std::numeric_limits<float>::infinity();

    int count;
    int capacity;
    Entry* entries;  // capacity + 2 entries, position 0 unused, the spare one past count
};

// The queue of the reference search over KdCell pointers (16-byte entries).
class CBinQueue : public CBinHeap<KdCell*> {
public:
    using CBinHeap<KdCell*>::CBinHeap;
};

// The queue of the compact search layout: 8-byte entries naming cells by number, so twice as
// many fit in a cache line.
class CCellQueue : public CBinHeap<std::int32_t> {
public:
    using CBinHeap<std::int32_t>::CBinHeap;
};
