#pragma once

// Marks a render loop to be compiled twice, for processors with fused multiply-add and for the
// x86-64 baseline, the right one chosen when the program loads. Both give the same samples: the
// engine is built without contraction, so only the explicit std::fma steps fuse, and those are
// exactly rounded whether the instruction or the library does them. Only the speed differs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORL_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define QUORL_FMA_CLONES
#endif
