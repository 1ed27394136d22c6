// Lock annotations for clang's thread-safety analysis (-Wthread-safety).
// Other compilers see nothing; the attributes never change a layout or a symbol.
#pragma once

#if defined(__clang__)
// Applies one clang thread-safety attribute; the macros below are its named uses.
#define NORB_THREAD_ANNOTATION(x) __attribute__((x))
#else
// Other compilers see nothing.
#define NORB_THREAD_ANNOTATION(x)
#endif

// The class is a lock.
#define NORB_CAPABILITY(name) NORB_THREAD_ANNOTATION(capability(name))
// The class holds a lock for its lifetime.
#define NORB_SCOPED_CAPABILITY NORB_THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the lock held.
#define NORB_GUARDED_BY(lock) NORB_THREAD_ANNOTATION(guarded_by(lock))
// What the member points to is read and written only with the lock held.
#define NORB_PT_GUARDED_BY(lock) NORB_THREAD_ANNOTATION(pt_guarded_by(lock))
// The function takes the lock (this object's when no argument is given).
#define NORB_ACQUIRE(...) NORB_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define NORB_TRY_ACQUIRE(...) NORB_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function releases the lock.
#define NORB_RELEASE(...) NORB_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The caller holds the lock.
#define NORB_REQUIRES(...) NORB_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it).
#define NORB_EXCLUDES(...) NORB_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
