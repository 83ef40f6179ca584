/*
 * Interposes on libc functions by defining them in the program itself, so calls that resolve
 * through the program land here first. Each replacement opens a Hook, which on an armed thread
 * passes the kind of call to record(), and then forwards to the C library. record() hashes the
 * stack into a fixed table without allocating, and report() later turns the table into names and
 * text. The thread-local flags armed and insideHook decide what counts; the second keeps the
 * watch's own work, and calls nested in a caught call, out of the figures. Locks to be tolerated
 * have to be learned with allowLocksTakenBy() before the armed code takes them.
 */
#include "AudioThreadWatch.h"

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define MORVELLA_AUDIO_THREAD_WATCH 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  // The test for __has_feature has its own #if because a preprocessor without it could not parse
  // the expression, even behind a defined() check on the same line.
  #define MORVELLA_AUDIO_THREAD_WATCH 0
 #endif
#endif
#ifndef MORVELLA_AUDIO_THREAD_WATCH
 #define MORVELLA_AUDIO_THREAD_WATCH 1
#endif

#if ! MORVELLA_AUDIO_THREAD_WATCH

// The sanitizers intercept malloc and the pthread calls themselves; a second replacement
// would hand their memory to the wrong allocator.
namespace audiothreadwatch
{
    // With these stubs a test sees zero violations whatever the code does, so a result of 0 means
    // something only when isAvailable() is true.
    bool isAvailable() noexcept { return false; }
    void arm() noexcept {}
    void disarm() noexcept {}
    // The callback is not run in this build, so callers must not depend on its side effects.
    void allowLocksTakenBy (void (*) (void*), void*) noexcept {}
    void reset() noexcept {}
    int numViolations() noexcept { return 0; }
    int numAllowed() noexcept { return 0; }
    std::string report (int) { return {}; }
}

#else

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <vector>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// The allocator is reached through these glibc entry points and not through dlsym(), because
// dlsym() may itself allocate and would then re-enter the hook that is still looking for its
// target.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace audiothreadwatch
{
namespace
{
    // The order has to match the names in callName(), and numCalls stays last. The numeric value
    // also goes into the hash that record() builds.
    enum class Call
    {
        malloc, calloc, realloc, alignedAlloc, free, operatorNew, operatorDelete,
        mutexLock, mutexTimedLock, rwLock, spinLock, conditionWait, semaphoreWait, join,
        sleep, yield, poll, write, read, stdioWrite, stdioFlush, numCalls
    };

    const char* callName (Call c)
    {
        // Indexed by the enumerator: operatorNew is 5 and gives "operator new". A new kind needs
        // its name at the same position; numCalls has none and must not be passed.
        static const char* const names[] = {
            "malloc", "calloc", "realloc", "aligned allocation", "free", "operator new", "operator delete",
            "pthread_mutex_lock", "pthread_mutex_timedlock", "rwlock", "pthread_spin_lock",
            "condition wait", "semaphore wait", "pthread_join", "sleep", "sched_yield", "poll/select",
            "write", "read", "stdio write", "fflush"
        };
        return names[(size_t) c];
    }

    // Thread-local, so arming one thread leaves the others passing straight through.
    thread_local bool armed = false;
    thread_local bool insideHook = false;   // calls made by the watch itself are not counted

    // Includes the two frames of the watch, which leaves 22 for the caller's stack.
    constexpr int maxFrames = 24;
    constexpr int maxSites = 1024;   // distinct stacks kept; more are only counted

    // One slot of the hash table. The fields other than key have meaning only while key is not 0.
    struct Record
    {
        std::atomic<uint64_t> key { 0 };   // 0: free
        int count = 0;
        Call call = Call::malloc;
        // Part of the key too, so the same stack is kept separately for a lock that was free and
        // one that was held.
        bool contended = false;
        int depth = 0;
        void* frames[maxFrames] {};
    };

    // Static storage, so that catching a call needs no memory from the allocator being watched.
    std::array<Record, maxSites> records;
    std::atomic<int> violations { 0 }, allowed { 0 };

    // Not inlined, so every recorded stack starts with the same two frames of the watch.
    // Each distinct stack is kept once, with a count.
    __attribute__ ((noinline)) void record (Call call, bool contended = false) noexcept
    {
        // Counted before the table is searched, so the total includes calls whose stack finds no
        // slot.
        violations.fetch_add (1, std::memory_order_relaxed);

        void* frames[maxFrames];
        // Stacks deeper than maxFrames lose their outermost frames; two that differ only there
        // share a record.
        const auto depth = backtrace (frames, maxFrames);   // libgcc is loaded before anything is armed

        // The kind and the contended flag are packed into one number: mutexLock is 7, so a free
        // lock contributes 14 and a contended one 15. The loop below starts at frame 2 because the
        // watch's own frames say nothing about the caller.
        uint64_t key = 1469598103934665603ull ^ ((uint64_t) call * 2 + (contended ? 1 : 0));
        for (int f = 2; f < depth; ++f)
            key = (key ^ (uint64_t) (uintptr_t) frames[f]) * 1099511628211ull;
        // Forces the key to be non-zero, since 0 marks a free slot.
        key |= 1;

        // Linear probing: the search ends at the same key or at the first free slot. When all
        // slots hold other stacks the loop runs out and the stack is dropped.
        for (size_t probe = 0; probe < maxSites; ++probe)
        {
            // Keys are odd, so a search starts at an odd index; the even slots are reached by
            // probing.
            auto& r = records[(key + probe) % maxSites];
            auto existing = r.key.load (std::memory_order_relaxed);
            if (existing == key)
            {
                ++r.count;
                return;
            }
            if (existing == 0)
            {
                r.call = call;
                r.contended = contended;
                r.depth = depth;
                std::copy (frames, frames + depth, r.frames);
                r.count = 1;
                // Stored last with release order, so that whoever loads this key also sees the
                // fields written above it.
                r.key.store (key, std::memory_order_release);
                return;
            }
        }
    }

    // Records the call when the thread is armed and the call is not the watch's own.
    struct Hook
    {
        // Kept out of line so that it takes up frame 1 of the stack, as record() and report()
        // assume. The flag is set before record() runs, because taking the stack may itself call a
        // replaced function.
        __attribute__ ((noinline)) explicit Hook (Call c, bool contended = false) noexcept
        {
            if (! armed || insideHook)
                return;
            insideHook = true;
            entered = true;
            record (c, contended);
        }

        // Runs after the forwarded call has returned, so whatever that call does inside is not
        // counted again. A nested Hook never entered and must leave the flag to the outer one.
        ~Hook() { if (entered) insideHook = false; }

        bool entered = false;
    };

    //==============================================================================
    // The framework's locks that the watch lets through (allowLocksTakenBy).
    thread_local bool learningLocks = false;
    // A ninth distinct mutex is not remembered and goes on counting as a violation.
    constexpr int maxAllowedMutexes = 8;
    std::array<std::atomic<const void*>, maxAllowedMutexes> allowedMutexes {};

    // Claims the first empty slot by compare-and-swap, so two learning threads cannot take the
    // same one. A mutex met again stops at its existing slot and uses no second one.
    void learnMutex (const void* mutex) noexcept
    {
        for (auto& slot : allowedMutexes)
        {
            // Set afresh for each slot, because a failed exchange overwrites it with the slot's
            // content.
            const void* expected = nullptr;
            if (slot.load() == mutex || slot.compare_exchange_strong (expected, mutex))
                return;
        }
    }

    // Compares addresses only: what is let through is the mutex object at that address, whoever
    // locks it.
    bool allowedMutex (const void* mutex) noexcept
    {
        for (const auto& slot : allowedMutexes)
            if (slot.load (std::memory_order_relaxed) == mutex)
                return true;
        return false;
    }


    // RTLD_NEXT searches the libraries after this program, so it finds the C library's function
    // and not the replacement of the same name, which would call itself forever.
    template <typename Function>
    Function next (const char* name) noexcept
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    // Looks a function up on first use and keeps the pointer. Threads that get here together may
    // each do the lookup, but they store the same result.
    template <typename Function>
    Function cached (std::atomic<Function>& slot, const char* name) noexcept
    {
        auto f = slot.load (std::memory_order_acquire);
        if (f == nullptr)
        {
            // dlsym() may allocate or lock, which must not count. The old value is put back
            // instead of false, because the caller may have a Hook open that still needs the flag.
            const bool wasInside = insideHook;
            insideHook = true;
            f = next<Function> (name);
            insideHook = wasInside;
            slot.store (f, std::memory_order_release);
        }
        return f;
    }

    // Resolves what the hooks forward to, and loads the unwinder, before any thread is armed.
    struct Preparation
    {
        Preparation()
        {
            void* frames[4];
            backtrace (frames, 4);
        }
    } preparation;

    // Long template names are cut to 157 characters plus "...", 160 in all.
    std::string shortened (std::string name)
    {
        return name.size() > 160 ? name.substr (0, 157) + "..." : name;
    }

    // Function names of every frame address given. The program's own functions are hidden
    // from the dynamic symbol table (the plug-in code is built with hidden visibility), so
    // addr2line reads them from the program's symbol table, one run per file.
    std::map<void*, std::string> symbolise (const std::vector<void*>& addresses)
    {
        // Every address given ends up with an entry, at worst "?", so report() can use at() on the
        // result.
        std::map<void*, std::string> names;
        std::map<std::string, std::vector<std::pair<void*, uintptr_t>>> unnamed;   // file -> (address, offset)

        for (auto* address : addresses)
        {
            if (names.count (address) != 0)
                continue;

            Dl_info info {};
            if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            {
                names[address] = "?";
                continue;
            }

            if (info.dli_sname != nullptr)
            {
                // The status is non-zero for plain C names such as "malloc", which are then used
                // as they are. The demangled buffer comes from malloc and has to be freed; freeing
                // null is harmless.
                int status = 0;
                char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
                names[address] = shortened (status == 0 && demangled != nullptr ? demangled : info.dli_sname);
                std::free (demangled);
                continue;
            }

            // A return address points after its call; one byte back lies inside it.
            const auto offset = (uintptr_t) address - (uintptr_t) info.dli_fbase - 1;
            // With the file loaded at 0x1000, a return address of 0x1250 gives the offset 0x24f.
            unnamed[info.dli_fname].push_back ({ address, offset });
            // A fallback that stays in place if addr2line is missing, fails or does not know the
            // function. The offset is written in decimal, so 0x24f appears as +591.
            names[address] = std::string (info.dli_fname) + " +" + std::to_string (offset);
        }

        for (const auto& [file, entries] : unnamed)
        {
            // With -f, addr2line prints two lines per address, the function and then the source
            // position; -C demangles the function.
            std::string command = "addr2line -f -C -e '" + file + "'";
            for (const auto& entry : entries)
            {
                char hex[32];
                std::snprintf (hex, sizeof (hex), " 0x%lx", (unsigned long) entry.second);
                command += hex;
            }

            if (FILE* pipe = popen ((command + " 2>/dev/null").c_str(), "r"))
            {
                char line[4096];
                // The answers come in the order in which the offsets were put on the command line,
                // so the same list is walked again.
                for (const auto& entry : entries)
                {
                    if (std::fgets (line, sizeof (line), pipe) == nullptr)
                        break;
                    std::string function (line);
                    function.erase (function.find_last_not_of ("\n") + 1);
                    // The source position is not used, but it has to be read to keep the pairs of
                    // lines in step.
                    if (std::fgets (line, sizeof (line), pipe) == nullptr)
                        break;
                    if (function != "??")
                        names[entry.first] = shortened (function);
                }
                pclose (pipe);
            }
        }

        return names;
    }
}

bool isAvailable() noexcept { return true; }
// A plain flag, not a counter: one disarm() ends the watch however many times arm() was called
// before, so nested ScopedArm objects end it with the innermost.
void arm() noexcept { armed = true; }
void disarm() noexcept { armed = false; }

// Clearing the key is enough to free a slot, as record() rewrites the other fields when it claims
// one. The learned mutexes are kept.
void reset() noexcept
{
    for (auto& r : records)
        r.key = 0;
    violations = 0;
    allowed = 0;
}

// The learning happens in pthread_mutex_lock() while the flag is set, so only mutexes locked
// through that function on this thread are picked up. An exception leaving the callback ends the
// program, because this function is noexcept.
void allowLocksTakenBy (void (*takeLocks) (void*), void* context) noexcept
{
    learningLocks = true;
    takeLocks (context);
    learningLocks = false;
}

int numViolations() noexcept { return violations.load(); }
int numAllowed() noexcept { return allowed.load(); }

std::string report (int maxStacks)
{
    // Building the report allocates, runs a child process and reads its output, all of which would
    // be recorded if the calling thread stayed armed.
    const bool wasArmed = armed;
    armed = false;

    // Frame 0 is record(), 1 the hook, 2 the replaced function. A site is the kind of call
    // and the five functions above the watch; each is listed once, with one of its stacks.
    std::vector<const Record*> kept;
    std::vector<void*> addresses;
    for (const auto& r : records)
    {
        if (r.key.load() == 0)
            continue;
        kept.push_back (&r);
        // The max() keeps the range valid when backtrace() returned fewer than two frames: a depth
        // of 1 then adds nothing.
        addresses.insert (addresses.end(), r.frames + 2, r.frames + std::max (2, r.depth));
    }
    const auto names = symbolise (addresses);

    std::map<std::string, std::pair<int, std::string>> sites;   // site -> (count, stack)
    for (const auto* keptRecord : kept)
    {
        const auto& r = *keptRecord;
        std::string key = std::string (callName (r.call)) + (r.contended ? " (had to wait)" : ""), stack;
        for (int f = 2; f < r.depth; ++f)
        {
            const auto& name = names.at (r.frames[f]);
            // Frames 2 to 6 form the key. They are compared by name and not by address, so several
            // calls from one function, or stacks that part further out, merge into one site.
            if (f < 7)
                key += "\n      " + name;
            stack += "      " + name + "\n";
        }

        auto& site = sites[key];
        // The sum equals r.count only if it was 0 before, which marks the first record of the
        // site. With counts 3 and 2, the first gives 3 == 3 and stores its stack; the second gives
        // 5 == 2 and only adds.
        if ((site.first += r.count) == r.count)
            site.second = std::string (callName (r.call)) + (r.contended ? " (had to wait)" : "") + "\n" + stack;
    }

    // The total can exceed the sum over the sites when the table ran full.
    std::string text = std::to_string (violations.load()) + " call(s) on the audio thread that may allocate, lock or wait, at " + std::to_string (sites.size()) + " site(s):\n";
    int shown = 0;
    for (const auto& [key, site] : sites)
    {
        // Sites appear in the order of their key text, not by count. With a limit of 2 and five
        // sites, two are printed and then "...".
        if (shown++ == maxStacks)
        {
            text += "  ...\n";
            break;
        }
        text += "  " + std::to_string (site.first) + " x " + site.second;
    }

    armed = wasArmed;
    return text;
}
}

using namespace audiothreadwatch;

//==============================================================================
// The malloc family and operator new/delete: glibc's own allocator underneath.
extern "C"
{
    void* malloc (size_t size)
    {
        Hook hook (Call::malloc);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        Hook hook (Call::calloc);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        Hook hook (Call::realloc);
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        // Freeing null does no work in the allocator, so it is not counted.
        if (pointer != nullptr)
        {
            Hook hook (Call::free);
            __libc_free (pointer);
        }
    }

    void* memalign (size_t alignment, size_t size)
    {
        Hook hook (Call::alignedAlloc);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        Hook hook (Call::alignedAlloc);
        // Shares the entry point of memalign(); a block from either can go to __libc_free().
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        Hook hook (Call::alignedAlloc);
        // The alignment must be a power of two no smaller than a pointer: 16 & 15 is 0 and passes,
        // 24 & 23 is 16 and is refused. *result is left untouched then, though the call has
        // already been recorded.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22;   // EINVAL
        *result = __libc_memalign (alignment, size);
        // A null result for size 0 counts as success, not as lack of memory.
        return *result != nullptr || size == 0 ? 0 : 12;   // ENOMEM
    }
}

namespace
{
    // Goes directly to glibc and not through malloc() above, so the call is listed as operator
    // new. A size of 0 becomes 1, because operator new has to return a non-null pointer.
    void* allocateForNew (size_t size)
    {
        Hook hook (Call::operatorNew);
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        // The Hook is still open here, so memory taken for the exception object is not counted as
        // another call.
        throw std::bad_alloc();
    }

    void* allocateAlignedForNew (size_t size, std::align_val_t alignment)
    {
        Hook hook (Call::operatorNew);
        if (auto* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void releaseForDelete (void* pointer) noexcept
    {
        if (pointer == nullptr)
            return;
        Hook hook (Call::operatorDelete);
        __libc_free (pointer);
    }
}

void* operator new (size_t size) { return allocateForNew (size); }
void* operator new[] (size_t size) { return allocateForNew (size); }
// The nothrow forms reuse the throwing helper and turn its exception into null.
void* operator new (size_t size, const std::nothrow_t&) noexcept { try { return allocateForNew (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { try { return allocateForNew (size); } catch (...) { return nullptr; } }
void* operator new (size_t size, std::align_val_t a) { return allocateAlignedForNew (size, a); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateAlignedForNew (size, a); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAlignedForNew (size, a); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAlignedForNew (size, a); } catch (...) { return nullptr; } }
// Sized, aligned and plain forms can all end in one helper, since every block comes from the same
// glibc heap and needs neither size nor alignment to be freed.
void operator delete (void* p) noexcept { releaseForDelete (p); }
void operator delete[] (void* p) noexcept { releaseForDelete (p); }
void operator delete (void* p, size_t) noexcept { releaseForDelete (p); }
void operator delete[] (void* p, size_t) noexcept { releaseForDelete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { releaseForDelete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { releaseForDelete (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseForDelete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseForDelete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { releaseForDelete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { releaseForDelete (p); }

//==============================================================================
// Locks, waits, sleeps and writes: passed on to the C library's own functions.
#define MORVELLA_FORWARD(name) \
    static std::atomic<decltype (&::name)> slot { nullptr }; \
    const auto real = cached (slot, #name)

// In most of these functions the Hook comes first, so that it is open during both the lookup and
// the real call. Each has its own static slot, hence dlsym() runs on its first use and later calls
// only load a pointer.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static std::atomic<int (*) (pthread_mutex_t*)> lockSlot { nullptr }, tryLockSlot { nullptr };
        const auto realLock = cached (lockSlot, "pthread_mutex_lock");

        // Learning does not depend on being armed, and the lock itself is then taken as usual.
        if (learningLocks && ! insideHook)
            learnMutex (mutex);

        // Checked before the recording branch, so a learned mutex adds to allowed and not to
        // violations, and its stack is not kept.
        if (armed && ! insideHook && allowedMutex (mutex))
        {
            allowed.fetch_add (1, std::memory_order_relaxed);
            return realLock (mutex);
        }

        if (armed && ! insideHook)
        {
            // A lock that is free is taken without waiting, but it is a lock all the same;
            // say which kind it was.
            const auto realTryLock = cached (tryLockSlot, "pthread_mutex_trylock");
            const auto result = realTryLock (mutex);
            Hook hook (Call::mutexLock, result != 0);
            // A result of 0 means the try already took the mutex, and locking again could
            // deadlock. Otherwise the real lock does the waiting, after the call has been recorded
            // as contended.
            return result == 0 ? 0 : realLock (mutex);
        }

        return realLock (mutex);
    }

    // Does not look at the learned mutexes: a timed lock on one of them still counts.
    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* t)
    {
        Hook hook (Call::mutexTimedLock);
        MORVELLA_FORWARD (pthread_mutex_timedlock);
        return real (mutex, t);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        Hook hook (Call::rwLock);
        MORVELLA_FORWARD (pthread_rwlock_rdlock);
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        Hook hook (Call::rwLock);
        MORVELLA_FORWARD (pthread_rwlock_wrlock);
        return real (lock);
    }

    int pthread_spin_lock (pthread_spinlock_t* lock)
    {
        Hook hook (Call::spinLock);
        MORVELLA_FORWARD (pthread_spin_lock);
        return real (lock);
    }

    // Waiting releases the mutex and takes it again inside the C library; that is covered by this
    // one record.
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        Hook hook (Call::conditionWait);
        MORVELLA_FORWARD (pthread_cond_wait);
        return real (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
    {
        Hook hook (Call::conditionWait);
        MORVELLA_FORWARD (pthread_cond_timedwait);
        return real (c, m, t);
    }

    int sem_wait (sem_t* s)
    {
        Hook hook (Call::semaphoreWait);
        MORVELLA_FORWARD (sem_wait);
        return real (s);
    }

    int sem_timedwait (sem_t* s, const struct timespec* t)
    {
        Hook hook (Call::semaphoreWait);
        MORVELLA_FORWARD (sem_timedwait);
        return real (s, t);
    }

    int pthread_join (pthread_t thread, void** result)
    {
        Hook hook (Call::join);
        MORVELLA_FORWARD (pthread_join);
        return real (thread, result);
    }

    int nanosleep (const struct timespec* request, struct timespec* remaining)
    {
        Hook hook (Call::sleep);
        MORVELLA_FORWARD (nanosleep);
        return real (request, remaining);
    }

    int clock_nanosleep (clockid_t clock, int flags, const struct timespec* request, struct timespec* remaining)
    {
        Hook hook (Call::sleep);
        MORVELLA_FORWARD (clock_nanosleep);
        return real (clock, flags, request, remaining);
    }

    // Replaced in its own right, since the C library need not reach nanosleep() through the
    // replacement above. If it does, the open Hook keeps it to one count.
    int usleep (useconds_t microseconds)
    {
        Hook hook (Call::sleep);
        MORVELLA_FORWARD (usleep);
        return real (microseconds);
    }

    unsigned int sleep (unsigned int seconds)
    {
        Hook hook (Call::sleep);
        MORVELLA_FORWARD (sleep);
        return real (seconds);
    }

    int sched_yield()
    {
        Hook hook (Call::yield);
        MORVELLA_FORWARD (sched_yield);
        return real();
    }

    // Counted whatever the timeout, even 0, which returns at once.
    int poll (struct pollfd* fds, nfds_t n, int timeout)
    {
        Hook hook (Call::poll);
        MORVELLA_FORWARD (poll);
        return real (fds, n, timeout);
    }

    int select (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t)
    {
        Hook hook (Call::poll);
        MORVELLA_FORWARD (select);
        return real (n, r, w, e, t);
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        Hook hook (Call::write);
        MORVELLA_FORWARD (write);
        return real (fd, data, size);
    }

    ssize_t writev (int fd, const struct iovec* parts, int count)
    {
        Hook hook (Call::write);
        MORVELLA_FORWARD (writev);
        return real (fd, parts, count);
    }

    ssize_t pwrite (int fd, const void* data, size_t size, off_t offset)
    {
        Hook hook (Call::write);
        MORVELLA_FORWARD (pwrite);
        return real (fd, data, size, offset);
    }

    ssize_t read (int fd, void* data, size_t size)
    {
        Hook hook (Call::read);
        MORVELLA_FORWARD (read);
        return real (fd, data, size);
    }

    // The C library's stream functions write through its internal calls, which no replacement
    // of write() can see; they are watched at their entry points instead.
    int vfprintf (FILE* stream, const char* format, va_list args)
    {
        Hook hook (Call::stdioWrite);
        MORVELLA_FORWARD (vfprintf);
        return real (stream, format, args);
    }

    // Programs built with _FORTIFY_SOURCE call the _chk variants in place of the plain names, so
    // both are covered.
    int __vfprintf_chk (FILE* stream, int flag, const char* format, va_list args)
    {
        Hook hook (Call::stdioWrite);
        static std::atomic<int (*) (FILE*, int, const char*, va_list)> slot { nullptr };
        return cached (slot, "__vfprintf_chk") (stream, flag, format, args);
    }

    int fprintf (FILE* stream, const char* format, ...)
    {
        Hook hook (Call::stdioWrite);

        static std::atomic<int (*) (FILE*, const char*, va_list)> slot { nullptr };
        va_list args;
        va_start (args, format);
        // Variable arguments cannot be passed on to another variadic function, so the call goes to
        // the va_list form. The lookup finds the C library's vfprintf, not the replacement above.
        const auto result = cached (slot, "vfprintf") (stream, format, args);
        va_end (args);
        return result;
    }

    int __fprintf_chk (FILE* stream, int flag, const char* format, ...)
    {
        Hook hook (Call::stdioWrite);

        static std::atomic<int (*) (FILE*, int, const char*, va_list)> slot { nullptr };
        va_list args;
        va_start (args, format);
        const auto result = cached (slot, "__vfprintf_chk") (stream, flag, format, args);
        va_end (args);
        return result;
    }

    int printf (const char* format, ...)
    {
        Hook hook (Call::stdioWrite);
        static std::atomic<int (*) (FILE*, const char*, va_list)> slot { nullptr };
        va_list args;
        va_start (args, format);
        // printf() has no stream argument, so stdout is supplied for the same va_list function.
        const auto result = cached (slot, "vfprintf") (stdout, format, args);
        va_end (args);
        return result;
    }

    int fputs (const char* text, FILE* stream)
    {
        Hook hook (Call::stdioWrite);
        MORVELLA_FORWARD (fputs);
        return real (text, stream);
    }

    int puts (const char* text)
    {
        Hook hook (Call::stdioWrite);
        MORVELLA_FORWARD (puts);
        return real (text);
    }

    size_t fwrite (const void* data, size_t size, size_t count, FILE* stream)
    {
        Hook hook (Call::stdioWrite);
        MORVELLA_FORWARD (fwrite);
        return real (data, size, count, stream);
    }

    // Has a kind of its own, so a report tells an explicit flush from a stream write.
    int fflush (FILE* stream)
    {
        Hook hook (Call::stdioFlush);

        MORVELLA_FORWARD (fflush);
        return real (stream);
    }
}

#endif
