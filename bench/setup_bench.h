// Silent setup with every option against importing the same registrations with regedit.
#pragma once

#include "bench/bench_context.h"

void RunSetupBenchmark(const BenchPrograms& programs, Summary& summary);
