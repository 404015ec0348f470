#include "Platform/ParallelWorkers.h"

#if !defined(__SANITIZE_THREAD__)
#include "Platform/StackRoom.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <latch>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace Lumo::Platform {

#if defined(__SANITIZE_THREAD__)
void ParallelWorkers::Start()
{
}
#else
namespace {

void* WaitAtGate(void* gate)
{
    static_cast<std::latch*>(gate)->wait();
    return nullptr;
}

// Threads with the workers' stack size, alive at once, then ended: the process can hold that many
// more threads now, and glibc keeps the ended threads' stacks (up to 40 MiB of them) for the next
// threads started with that size, the workers. oneTBB would meet a failure on a worker; here the
// caller meets it.
void ReserveThreads(int count, std::size_t stackSize)
{
    std::latch gate(1);
    std::vector<pthread_t> threads;
    threads.reserve(static_cast<std::size_t>(count));
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, stackSize);
        while (error == 0 && threads.size() < static_cast<std::size_t>(count)) {
            pthread_t thread;
            error = pthread_create(&thread, &attributes, WaitAtGate, &gate);
            if (error == 0) {
                threads.push_back(thread);
            }
        }
        pthread_attr_destroy(&attributes);
    }
    gate.count_down();
    for (const pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "Could not start the parallel loop's workers");
    }
}

// Sets up what glibc gives a thread on its first use, with malloc, ending the process when malloc
// fails: the thread's copy of this library's thread-local variables (taken by the measure of its
// stack, which one of them caches) and of the C++ runtime's exception state. A block freed just
// before leaves room for them; false, with nothing set up, when even that block cannot be had.
bool SetUpThread()
{
    constexpr std::size_t Room = 16 * 1024;
    void* const room = std::malloc(Room);
    if (room == nullptr) {
        return false;
    }
    std::free(room);
    static_cast<void>(StackRoom::Has(0));
    static_cast<void>(std::current_exception());
    return true;
}

// One iteration per thread, each waiting until all have begun: when they all run at once, every
// worker has started. Throws std::bad_alloc when a thread could not be set up.
void JoinAll(int threads)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::atomic<int> begun{0};
    std::atomic<bool> failed{false};
    tbb::parallel_for(
        0, threads,
        [&](int) {
            if (!SetUpThread()) {
                failed.store(true, std::memory_order_relaxed);
            }
            begun.fetch_add(1, std::memory_order_relaxed);
            while (begun.load(std::memory_order_relaxed) < threads && !tbb::is_current_task_group_canceling()
                   && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        },
        tbb::simple_partitioner());
    if (failed.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
}

// Holds oneTBB's pool: while an arena exists the pool is not torn down, so its workers are started
// once (the host thread that last used the pool would otherwise take it along when it ends).
class WorkerPool {
public:
    static WorkerPool& Instance()
    {
        // Never destroyed: a host thread calling in during process exit still finds the workers.
        static WorkerPool* const pool = new WorkerPool();
        return *pool;
    }

    void Start()
    {
        std::call_once(started_, [this] {
            const int threads = std::min(
                tbb::info::default_concurrency(),
                static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
            ReserveThreads(threads - 1, tbb::global_control::active_value(tbb::global_control::thread_stack_size));
            // Not initialize(): after a failure it would leave the arena waiting for that attempt forever.
            if (!arena_.is_active()) {
                arena_.initialize(tbb::task_arena::automatic, 1);
            }
            arena_.execute([threads] { JoinAll(threads); });
        });
    }

private:
    tbb::task_arena arena_;
    std::once_flag started_;
};

} // namespace

void ParallelWorkers::Start()
{
    WorkerPool::Instance().Start();
}
#endif

} // namespace Lumo::Platform
