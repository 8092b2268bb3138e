#pragma once

struct KdCell;

// Binary min-heap of kd-tree cells keyed by their squared distance from a query: the pending
// cells of a best-bin-first search. Its array is allocated once by the constructor; Insert and
// Extract never allocate. Entries live at positions 1 ... count (position 0 is unused), the
// smallest key always at position 1.
class CBinQueue {
public:
    // An empty queue that holds at most maxEntries entries (a negative number counts as 0).
    explicit CBinQueue(int maxEntries);
    ~CBinQueue();

    CBinQueue(const CBinQueue&) = delete;
    CBinQueue& operator=(const CBinQueue&) = delete;

    // Adds (key, cell). A full queue drops the entry and stays unchanged. A new entry is placed
    // below entries with an equal key.
    void Insert(float key, KdCell* cell);
    // Removes the entry with the smallest key and returns it in key and cell. An empty queue
    // returns false and leaves key and cell untouched.
    bool Extract(float& key, KdCell*& cell);
    // Forgets every entry.
    void Clear() { count = 0; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }

private:
    struct Entry {
        float key;
        KdCell* cell;
    };

    int count;
    int capacity;
    Entry* entries;  // capacity + 1 entries, position 0 unused
};
