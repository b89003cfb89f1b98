// The one main of builtin_bench; the processors' benchmarks are in files of their own.

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
