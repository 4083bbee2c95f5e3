#pragma once
// QZ_CPU_CLONES marks a hot loop to be built twice, for AVX2 and plain, the
// processor choosing one at load time. Under ThreadSanitizer the choosing
// runs before the sanitizer's runtime is ready and crashes the program, so
// that build keeps the plain code alone.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QZ_CPU_PLAIN 1
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(QZ_CPU_PLAIN)
#define QZ_CPU_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QZ_CPU_CLONES
#endif
