#pragma once
// The library's only parallel-loop entry point. It runs on oneTBB's pool and
// starts no thread of its own, except in a ThreadSanitizer build, which runs
// the loop on instrumented threads that it starts and joins in each call.
#include <cstdint>
#include <functional>

namespace Lumo::Platform {

int ProcessorCount();

// Runs body(i) for every i in [from, to). maxDegreeOfParallelism: -1 for the
// pool's default, 0 for the processor count, otherwise at most that many
// workers (clamped to the hardware). Every iteration runs even when others
// fail; the errors are thrown after the loop as one AggregateException.
void ParallelFor(int64_t from, int64_t to, int maxDegreeOfParallelism, const std::function<void(int64_t)>& body);

// ParallelFor on the pool's default degree for iterations that stand in for a serial loop: the
// error thrown is the one that loop would meet first (the lowest failing index), as it was raised.
void ParallelForFirstError(int64_t from, int64_t to, const std::function<void(int64_t)>& body);

} // namespace Lumo::Platform
