// A deliberate data race for the checks that a ThreadSanitizer report ends its
// process and reaches the test's log with both threads' stacks.
#include <atomic>
#include <thread>

namespace {

int shared = 0;

// Out of line, so that the report's stacks name it.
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
