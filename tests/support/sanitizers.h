// Whether this build runs under a sanitizer that takes the allocator over. AddressSanitizer
// reserves terabytes of shadow memory and ThreadSanitizer stops the process when an allocation
// fails, so neither can run a test that caps the address space to see memory refused.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_ALLOCATING_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UNDER_ALLOCATING_SANITIZER = true;
#else
constexpr bool UNDER_ALLOCATING_SANITIZER = false;
#endif
#else
constexpr bool UNDER_ALLOCATING_SANITIZER = false;
#endif
