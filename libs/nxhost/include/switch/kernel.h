#pragma once

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Time. The system tick runs at 19.2 MHz. */
u64 armGetSystemTick(void);
u64 armGetSystemTickFreq(void);
u64 armTicksToNs(u64 tick);
u64 armNsToTicks(u64 ns);

/** Sleeps the calling thread; 0 or less only yields. */
void svcSleepThread(s64 nano);

/* Threads. */
typedef void (*ThreadFunc)(void* arg);

/** A thread: its handle and, where the caller gave one, its stack. */
typedef struct Thread {
    Handle handle;
    void* stack_mem;
    size_t stack_sz;
} Thread;

Result threadCreate(Thread* t, ThreadFunc entry, void* arg, void* stack_mem, size_t stack_sz, int prio, int cpuid);
Result threadStart(Thread* t);
Result threadWaitForExit(Thread* t);
Result threadClose(Thread* t);

/* Events: a readable and a writable end; an auto-clearing event resets when a wait consumes it. */
typedef struct {
    Handle revent;
    Handle wevent;
    bool autoclear;
} Event;

Result eventCreate(Event* t, bool autoclear);
Result eventWait(Event* t, u64 timeout);
Result eventFire(Event* t);
Result eventClear(Event* t);
void eventClose(Event* t);

/* Waiting on several objects at once. */
typedef enum {
    WaiterType_Handle = 0,
    WaiterType_HandleWithClear = 1,
} WaiterType;

/** A synchronisation object the library implements itself; none is waited on here. */
typedef struct Waitable Waitable;

typedef struct {
    WaiterType type;
    union {
        Handle handle;
        Waitable* waitable;
    };
} Waiter;

Waiter waiterForEvent(Event* e);
Waiter waiterForHandle(Handle h);

/**
 * Waits until one of the objects is signalled (*idx_out = its index) or the
 * time-out in nanoseconds passes (KERNELRESULT(TimedOut), 0xEA01).
 */
Result waitObjects(s32* idx_out, const Waiter* objects, s32 num_objects, u64 timeout);

/* A mutex word: 0 while free. Zero-filled memory is an unlocked mutex. */
typedef s32 Mutex;

void mutexInit(Mutex* m);
void mutexLock(Mutex* m);
bool mutexTryLock(Mutex* m);
void mutexUnlock(Mutex* m);

#ifdef __cplusplus
}
#endif
