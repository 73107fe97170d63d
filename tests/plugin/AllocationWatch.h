// Counts calls into the C allocator made by a thread that asked to be watched
// (operator new and JUCE's heap blocks both end there). It replaces malloc and
// its relatives for the whole program: include it in one source file only,
// after that file's other headers (its definitions must follow their
// declarations).
// Sanitizer builds bring their own allocator; there nothing is replaced and
// BREZZO_COUNTS_ALLOCATIONS is 0.
#pragma once

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define BREZZO_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  #define BREZZO_COUNTS_ALLOCATIONS 0
 #endif
#endif
#ifndef BREZZO_COUNTS_ALLOCATIONS
 #if defined(__GLIBC__)
  #define BREZZO_COUNTS_ALLOCATIONS 1
 #else
  #define BREZZO_COUNTS_ALLOCATIONS 0
 #endif
#endif

namespace allocwatch
{
inline thread_local bool watched = false;
inline std::atomic<long> allocations { 0 };
inline std::atomic<long> releases { 0 };
} // namespace allocwatch

#if BREZZO_COUNTS_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n)
{
    if (allocwatch::watched)
        ++allocwatch::allocations;
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    if (allocwatch::watched)
        ++allocwatch::allocations;
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    if (allocwatch::watched)
        ++allocwatch::allocations;
    return __libc_realloc (p, n);
}

void* memalign (size_t alignment, size_t n)
{
    if (allocwatch::watched)
        ++allocwatch::allocations;
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    if (allocwatch::watched)
        ++allocwatch::allocations;
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    if (allocwatch::watched)
        ++allocwatch::allocations;
    void* p = __libc_memalign (alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free (void* p)
{
    if (allocwatch::watched && p != nullptr)
        ++allocwatch::releases;
    __libc_free (p);
}
}
#endif
