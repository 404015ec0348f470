#include "Platform/Parallel.h"

#include "Platform/Exceptions.h"

#if !defined(__SANITIZE_THREAD__)
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Lumo::Platform {

namespace {

// Iteration errors with their index, so that the aggregate lists them in loop
// order whatever the schedule was.
class ErrorCollector {
public:
    void Add(int64_t index, std::exception_ptr error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.emplace_back(index, std::move(error));
    }

    void ThrowIfAny()
    {
        if (errors_.empty()) {
            return;
        }
        std::sort(errors_.begin(), errors_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::exception_ptr> ordered;
        ordered.reserve(errors_.size());
        for (auto& entry : errors_) {
            ordered.push_back(std::move(entry.second));
        }
        throw AggregateException(std::move(ordered));
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int64_t, std::exception_ptr>> errors_;
};

void RunChunk(int64_t begin, int64_t end, const std::function<void(int64_t)>& body, ErrorCollector& errors)
{
    for (int64_t i = begin; i != end; ++i) {
        try {
            body(i);
        } catch (...) {
            errors.Add(i, std::current_exception());
        }
    }
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer sees only instrumented code: on oneTBB's workers every access
// would race with a synchronisation it cannot see. Its builds run the loop on
// threads of their own (the caller is one of them), in contiguous chunks, at
// most degree at a time.
void RunOnOwnThreads(int64_t from, int64_t to, int degree, const std::function<void(int64_t)>& body,
                     ErrorCollector& errors)
{
    const uint64_t count = static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    const uint64_t workers = std::min<uint64_t>(static_cast<uint64_t>(degree), count);
    // Several chunks per worker even out iterations of uneven cost.
    const uint64_t chunk = std::max<uint64_t>(1, count / (workers * 8));
    const uint64_t chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
    // Relaxed: taking a chunk must not order one chunk's iterations before another's, or
    // the sanitizer would miss a race between iterations that ran one after the other.
    std::atomic<uint64_t> next{0};
    const auto work = [&] {
        for (uint64_t k = next.fetch_add(1, std::memory_order_relaxed); k < chunks;
             k = next.fetch_add(1, std::memory_order_relaxed)) {
            const uint64_t offset = k * chunk;
            const uint64_t length = std::min(chunk, count - offset);
            const auto begin = static_cast<int64_t>(static_cast<uint64_t>(from) + offset);
            RunChunk(begin, static_cast<int64_t>(static_cast<uint64_t>(begin) + length), body, errors);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (uint64_t k = 1; k < workers; ++k) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads already running take the remaining chunks
        }
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
}
#endif

} // namespace

int ProcessorCount()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

void ParallelFor(int64_t from, int64_t to, int maxDegreeOfParallelism, const std::function<void(int64_t)>& body)
{
    if (maxDegreeOfParallelism < -1) {
        throw ArgumentOutOfRangeException("maxDegreeOfParallelism", static_cast<int64_t>(maxDegreeOfParallelism),
                                          "The maximum degree of parallelism must be -1, 0 or positive.");
    }
    if (from >= to) {
        return;
    }
    ErrorCollector errors;
    const int hardware = ProcessorCount();
    const int degree = maxDegreeOfParallelism <= 0 ? hardware : std::min(maxDegreeOfParallelism, hardware);
#if defined(__SANITIZE_THREAD__)
    RunOnOwnThreads(from, to, degree, body, errors);
#else
    // auto_partitioner splits the range adaptively: large loops run in chunks,
    // so the per-iteration cost is one call of body.
    const auto loop = [&] {
        tbb::parallel_for(tbb::blocked_range<int64_t>(from, to), [&](const tbb::blocked_range<int64_t>& range) {
            RunChunk(range.begin(), range.end(), body, errors);
        });
    };
    // Isolated: while the caller waits for the loop it runs only the loop's own tasks. Without
    // that, a caller holding a lock (a cache being filled) could pick up an unrelated task that
    // asks for the same lock, and wait on itself.
    const auto isolated = [&] { tbb::this_task_arena::isolate(loop); };
    if (maxDegreeOfParallelism == -1) {
        isolated();
    } else {
        tbb::task_arena arena(degree);
        arena.execute(isolated);
    }
#endif
    errors.ThrowIfAny();
}

void ParallelForFirstError(int64_t from, int64_t to, const std::function<void(int64_t)>& body)
{
    try {
        ParallelFor(from, to, -1, body);
    } catch (const AggregateException& aggregate) {
        // The aggregate lists the iterations' errors in index order.
        std::rethrow_exception(aggregate.InnerExceptions().front());
    }
}

} // namespace Lumo::Platform
