/*
 * Wraps the Windows fiber-local storage calls for ThreadObject<T>(); one callback serves every T,
 * since it deletes through the virtual destructor of CThreadObjectBase.
 */
#include "numerics/ThreadObject.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ThreadObjects {
namespace {

void NTAPI DeleteThreadObject(void* value) { delete static_cast<CThreadObjectBase*>(value); }

}  // namespace

unsigned long NewSlot() {
    const DWORD slot = FlsAlloc(DeleteThreadObject);
    // Failure becomes kNoSlot, on which ThreadObject falls back to its thread_local object.
    return slot == FLS_OUT_OF_INDEXES ? kNoSlot : slot;
}

CThreadObjectBase* SlotValue(unsigned long slot) {
    return static_cast<CThreadObjectBase*>(FlsGetValue(slot));
}

bool SetSlotValue(unsigned long slot, CThreadObjectBase* value) {
    return FlsSetValue(slot, value) != FALSE;
}

}  // namespace ThreadObjects
#endif
