#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

struct KdCell;

// Keys stored and compared as floats.
struct FloatKeys {
    using Key = float;
    static Key Of(float key) { return key; }
    static float Value(Key key) { return key; }
    // Every float key is ordered as a float.
    static bool Ordered(Key) { return true; }
    static constexpr Key kLeast = -std::numeric_limits<float>::infinity();
    static constexpr Key kNone = std::numeric_limits<float>::infinity();
};

// Keys stored and compared as the bit patterns of the floats, as unsigned 32-bit integers. For
// the keys from +0 to +infinity the integers are in the order of the floats, and equal integers
// are equal floats, so every comparison gives the float comparison's answer; an integer compare
// is one step shorter than a float compare in the heap's chains of dependent loads. Any other
// key (negative, -0 or NaN) is not Ordered: the queue then reports Unordered().
struct BitKeys {
    using Key = std::uint32_t;
    static Key Of(float key) {
        Key bits;
        std::memcpy(&bits, &key, sizeof(bits));
        return bits;
    }
    static float Value(Key bits) {
        float key;
        std::memcpy(&key, &bits, sizeof(key));
        return key;
    }
    static constexpr Key kNone = 0x7f800000u;  // +infinity
    static bool Ordered(Key bits) { return bits <= kNone; }
    static constexpr Key kLeast = 0;
};

// Binary min-heap of kd-tree cells keyed by their squared distance from a query: the pending
// cells of a best-bin-first search. Cell is how an entry names its cell (a KdCell pointer in
// the reference search, a 32-bit cell number in the compact search layout); the order of the
// entries depends on the keys and the order of the operations only, so both kinds of queue
// give their cells back in the same order. The array is allocated once by the constructor;
// Insert and Extract never allocate. Entries live at positions 1 ... count, the smallest key
// always at position 1; position 0 holds a key that is greater than no key, so that a climbing
// entry stops at the root without a test of its position.
//
// A textbook binary heap: the parent of position i is i / 2, its children 2i and 2i + 1.
// Insert sifts the new entry up past strictly greater keys only, so it stays below entries
// with an equal key; Extract moves the last entry into the root's place and sifts it down past
// strictly smaller children only, preferring the left child on a tie. The array keeps one
// spare entry past the last one whose key is +infinity during Extract, so that the choice
// between two children needs no test for a missing right child: +infinity is never strictly
// smaller, which is the choice the test would make.
//
// Keys says how keys are stored and compared: FloatKeys as floats, BitKeys as the bit patterns
// of the floats (see there).
template <typename Cell, typename Keys = FloatKeys>
class CBinHeap {
public:
    // An empty queue that holds at most maxEntries entries (a negative number counts as 0).
    explicit CBinHeap(int maxEntries)
        : count(0),
          capacity(maxEntries > 0 ? maxEntries : 0),
          unordered(false),
          entries(new Entry[static_cast<std::size_t>(capacity) + 2]) {
        entries[0] = Entry{Keys::kLeast, Cell()};
    }
    ~CBinHeap() { delete[] entries; }

    CBinHeap(const CBinHeap&) = delete;
    CBinHeap& operator=(const CBinHeap&) = delete;

    // Adds (key, cell). A full queue drops the entry and stays unchanged. A new entry is placed
    // below entries with an equal key.
    void Insert(float value, Cell cell) {
        if (count == capacity) return;
        const Key key = Keys::Of(value);
        unordered |= !Keys::Ordered(key);
        count++;
        // Local copies: the compiler cannot tell that the entries do not overlap the members.
        Entry* const e = entries;
        std::size_t i = static_cast<std::size_t>(count);
        while (e[i / 2].key > key) {
            e[i] = e[i / 2];
            i /= 2;
        }
        e[i] = Entry{key, cell};
    }

    // Removes the entry with the smallest key and returns it in key and cell. An empty queue
    // returns false and leaves key and cell untouched.
    bool Extract(float& value, Cell& cell) {
        if (count < 1) return false;
        Entry* const e = entries;
        value = Keys::Value(e[1].key);
        cell = e[1].cell;
        const std::size_t n = static_cast<std::size_t>(count) - 1;
        count--;
        const Entry last = e[n + 1];
        e[n + 1].key = Keys::kNone;
        // Wide enough that 2 * c cannot overflow for any capacity.
        std::size_t i = 1;
        std::size_t c = 2;
        while (c <= n) {
            const Key left = e[c].key;
            const Key right = e[c + 1].key;
            const bool takeRight = right < left;
            c += takeRight ? 1 : 0;
            if (!((takeRight ? right : left) < last.key)) break;
            e[i] = e[c];
            i = c;
            c *= 2;
        }
        e[i] = last;
        return true;
    }

    // Extract for a search that needs no further entry: returns the same entry and forgets the
    // others instead of putting them in order (Unordered() stays as it was).
    bool ExtractLast(float& value, Cell& cell) {
        if (count < 1) return false;
        value = Keys::Value(entries[1].key);
        cell = entries[1].cell;
        count = 0;
        return true;
    }

    // The cell of the entry Extract would return next; false for an empty queue.
    bool PeekCell(Cell& cell) const {
        if (count < 1) return false;
        cell = entries[1].cell;
        return true;
    }

    // Forgets every entry.
    void Clear() {
        count = 0;
        unordered = false;
    }

    // True when a key that Keys does not order was inserted since the last Clear (never for
    // FloatKeys); the order of the entries is then not the order of their float keys.
    bool Unordered() const { return unordered; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }

private:
    using Key = typename Keys::Key;
    struct Entry {
        Key key;
        Cell cell;
    };

    int count;
    int capacity;
    bool unordered;
    Entry* entries;  // capacity + 2 entries: the least key at position 0, the spare one past count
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

// CCellQueue comparing the keys' bit patterns (see BitKeys): for searches whose keys are
// distances from +0 to +infinity, it gives the same entries in the same order.
class CCellBitsQueue : public CBinHeap<std::int32_t, BitKeys> {
public:
    using CBinHeap<std::int32_t, BitKeys>::CBinHeap;
};
