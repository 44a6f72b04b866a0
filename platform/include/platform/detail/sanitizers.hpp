// Which sanitizers this unit is built with, whichever the compiler: PLATFORM_ASAN and
// PLATFORM_TSAN are 1 under the address and the thread sanitizer, 0 otherwise.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_ASAN 1
#endif
#endif
#ifndef PLATFORM_ASAN
#define PLATFORM_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define PLATFORM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_TSAN 1
#endif
#endif
#ifndef PLATFORM_TSAN
#define PLATFORM_TSAN 0
#endif
