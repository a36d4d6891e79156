#pragma once

// Marks a render loop to be compiled twice, for processors with fused multiply-add (or 256-bit
// vectors) and for the x86-64 baseline, the right one chosen when the program loads. Both give
// the same samples: the engine is built without contraction, so only the explicit std::fma steps
// fuse, and those are exactly rounded whether the instruction or the library does them. Only the
// speed differs.
//
// The choice is made by a resolver that the dynamic loader calls while it relocates the program,
// before any sanitizer's runtime is set up; an instrumented resolver then crashes at start-up. The
// sanitizer builds therefore take the baseline alone. GCC names those builds with its macros;
// clang answers through __has_feature.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define QUORL_FMA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORL_FMA_SANITIZED 1
#endif
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QUORL_FMA_SANITIZED)
#define QUORL_FMA_CLONES __attribute__((target_clones("fma", "default")))
#define QUORL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORL_FMA_CLONES
#define QUORL_AVX2_CLONES
#endif
