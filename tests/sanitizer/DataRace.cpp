// Deliberate data races for the checks that a ThreadSanitizer report ends its
// process and reaches the test's log with both threads' stacks, and that the
// suppressions leave a race on memory that the host reads through Arrow reported.
#include <atomic>
#include <thread>

namespace {

int shared = 0;
int exported[16];

// Out of line, so that the reports' stacks name it.
[[gnu::noinline]] void StoreRacily(int* where, int value)
{
    *where = value;
}

// Puts the race's two accesses one after the other in time, the other thread's first, while that
// thread still runs: two accesses at the very same moment may each miss the other in the
// sanitizer's memory. Relaxed, so that nothing here orders the accesses for the sanitizer.
class Turns {
public:
    void Pass(int turn) { turn_.store(turn, std::memory_order_relaxed); }

    void AwaitTurn(int turn) const
    {
        while (turn_.load(std::memory_order_relaxed) != turn) {
            std::this_thread::yield();
        }
    }

private:
    std::atomic<int> turn_{0};
};

} // namespace

// The value that won; read, so that the compiler keeps the stores.
extern "C" [[gnu::visibility("default")]] int lumo_test_data_race()
{
    Turns turns;
    std::thread other([&turns] {
        StoreRacily(&shared, 1);
        turns.Pass(1);
        turns.AwaitTurn(2);
    });
    turns.AwaitTurn(1);
    // Nothing orders this store after the other thread's for the sanitizer: a data race.
    StoreRacily(&shared, 2);
    turns.Pass(2);
    other.join();
    return shared;
}

// Hands the host memory that another thread has written without any order the sanitizer sees, as a
// library that kept writing into a buffer it had already exported would; read gets the address and
// the size in bytes.
extern "C" [[gnu::visibility("default")]] int lumo_test_race_on_exported_memory(void (*read)(const void*, int))
{
    Turns turns;
    std::thread other([&turns] {
        StoreRacily(&exported[0], 1);
        turns.Pass(1);
        turns.AwaitTurn(2);
    });
    turns.AwaitTurn(1);
    read(exported, static_cast<int>(sizeof exported));
    turns.Pass(2);
    other.join();
    return exported[0];
}
