// The library's lock order: the rules every lock of the library keeps, so that no two threads
// can ever wait for each other. There is nothing to call here; this header is the one place
// where the order is written down. Code that adds a lock adds it to the lists below.
//
// Why an order is needed. Any code may throw ErrorX, and constructing an ErrorX reads the error
// prefix (its lock) and writes to the log (the log lock, held while every log client runs). Any
// allocation may fail, and the MemErrorX it throws logs in the same way. So a lock held while
// code allocates, throws or calls out is held while the log lock and the prefix lock are taken;
// and a log client, which runs under the log lock, may in turn build errors and allocate. Two
// such paths on two threads deadlock unless every lock has a fixed place in one order.
//
// 1. Briefly held locks (leaves). While one of these is held, the code allocates nothing, logs
//    nothing, constructs no ErrorX, calls no virtual function, hook or client callback, and takes
//    no other lock of the library. They may therefore be taken while any other lock is held,
//    including from inside a log client. Texts and nodes are built before the lock is taken and
//    freed after it is left; shared texts are handed out as references (an atomic count) and
//    copied after the lock is left.
//      - the error prefix (core/errorx.cpp)
//      - the error-code registry and the failure-site set (core/errcodes.cpp)
//      - the thread-local-data registry's list (core/threaddata.cpp); kinds free their values
//        with the lock released
//      - the emergency reserve of SafetyPools (core/memory.cpp)
//      - the random source (core/random.cpp)
//      - the open-file dialogs' hook table (core/fileutil.cpp)
//      - the process-wide flag-bit allocators (meshes, texture infos)
//    A failure found under such a lock is thrown after the lock is left. The warnings, the hook
//    lists and the fragment factory take no lock: the warnings are per thread, and hooks and
//    factory registrations are made before other threads use them.
//
// 2. Long-held locks, held while code that is not the lock's own runs (client callbacks,
//    watchers, delayed tasks, module start-up). They are taken in this order, outermost first;
//    while holding one, code may take only locks further down the list and the leaves above,
//    never one higher up:
//      a. the DLL module manager (module start-up and shut-down run under it)
//      b. the delay server(s) (delayed tasks)
//      c. the event dispatcher (watchers; it may be re-entered on the same thread)
//      d. the registry hive (its tree and the file it is saved to)
//      e. a BytePipeMT or JpegReaderMT (its own state only: readers wait outside the lock)
//      f. the log (every log client's Log runs under it)
//    A thread never holds two locks of one kind at once (two delay servers, two pipes): one is
//    left before the other is taken. The log is innermost because every error logs: code under any
//    other lock may log. Hence a log client may only use leaves (build errors, allocate, add
//    warnings, look up error texts, draw random numbers) and must not dispatch events, post delayed
//    tasks, load modules or write into a pipe or the registry hive. An entry written from inside a
//    log client is dropped, not delivered.
//
// 3. All locks are recursive (Win32 critical sections), so taking a lock again on the thread
//    that holds it is allowed; a wait on another thread while holding a lock (joining a thread,
//    waiting for an event) is allowed only when that thread needs no lock this one holds.
#ifndef ORV_CORE_LOCKORDER_H
#define ORV_CORE_LOCKORDER_H
#endif  // ORV_CORE_LOCKORDER_H
