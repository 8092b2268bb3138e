#pragma once

// ThreadObject<T>() is the calling thread's own T: made (value-initialised) on the thread's
// first call and destroyed when the thread ends. T must be a type of the caller's own (a
// struct of its file, say), since every use of one T shares the object.
//
// It stands for a function-local thread_local T, which is what it is on Linux. Windows builds
// made with mingw-w64 emulate thread-local storage, and a thread that ends with several such
// objects that have destructors can run a destructor on storage the emulation has already
// freed (a crash at thread exit). There the objects live on the heap instead, held by a
// fiber-local slot whose callback deletes them when the thread ends; the destructor of such an
// object must therefore not use other thread-local variables, whose storage may be gone by then.

#ifdef _WIN32
namespace ThreadObjects {

class CThreadObjectBase {
public:
    virtual ~CThreadObjectBase() = default;
};

template <typename T>
class CThreadObjectOf final : public CThreadObjectBase {
public:
    T value{};
};

// A fiber-local slot whose value, when a thread ends, is deleted as a CThreadObjectBase;
// kNoSlot when the system has none left. SetSlotValue tells whether the value was stored.
constexpr unsigned long kNoSlot = 0xffffffffUL;
unsigned long NewSlot();
CThreadObjectBase* SlotValue(unsigned long slot);
bool SetSlotValue(unsigned long slot, CThreadObjectBase* value);

}  // namespace ThreadObjects
#endif

template <typename T>
T& ThreadObject() {
#ifdef _WIN32
    static const unsigned long slot = ThreadObjects::NewSlot();
    if (slot != ThreadObjects::kNoSlot) {
        auto* object =
            static_cast<ThreadObjects::CThreadObjectOf<T>*>(ThreadObjects::SlotValue(slot));
        if (object == nullptr) {
            object = new ThreadObjects::CThreadObjectOf<T>();
            if (!ThreadObjects::SetSlotValue(slot, object)) {
                delete object;
                object = nullptr;
            }
        }
        if (object != nullptr) return object->value;
    }
    // No slot to be had: the thread-local object after all.
#endif
    thread_local T object{};
    return object;
}
