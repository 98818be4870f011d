// The cost of one trial-student count as the launcher asks for it (open the connection,
// scan Trainee, close) on encrypted databases of 1,000, 10,000 and 100,000 generated students.
#include "bench/GeneratedSchool.h"
#include "number/TrialCount.h"

#include <benchmark/benchmark.h>

namespace {

using orvane::bench::GeneratedSchool;

GeneratedSchool &schools() {
    static GeneratedSchool s;
    return s;
}

void BM_TrialCount(benchmark::State &state) {
    const int n = int(state.range(0));
    const QString path = schools().path(n);
    if (path.isEmpty()) {
        state.SkipWithError("school database could not be built");
        return;
    }
    int counted = 0;
    for (auto _ : state) {
        const std::optional<int> c = orvane::number::countTrialStudentsToday(path, GeneratedSchool::Password);
        if (!c) {
            state.SkipWithError("count failed");
            return;
        }
        counted = *c;
        benchmark::DoNotOptimize(counted);
    }
    state.counters["students"] = n;
    state.counters["counted"] = counted;
}
BENCHMARK(BM_TrialCount)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
