// Uninstall against its floor, in two shapes of 20,000 files, and at growing sizes.
#pragma once

#include "bench/bench_context.h"

void RunRemovalBenchmarks(const BenchPrograms& programs, Summary& summary);
