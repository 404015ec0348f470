#pragma once
// The workers of the parallel loop's pool, started up front. oneTBB starts them
// on the first loop that wants them, and each worker it starts starts the next
// ones: a worker that cannot start one (no memory left for its stack, no thread
// left to the process) throws on its own stack, which ends the process. Started
// here, on a call that can report it, a failure reaches the caller instead.

namespace Lumo::Platform {

class ParallelWorkers {
public:
    ParallelWorkers() = delete;

    // Starts every worker the pool may use, once in the process, and keeps them
    // until it ends. Throws what starting them met (std::system_error when the
    // threads cannot be started, std::bad_alloc), and the next call tries again.
    // Returns when every worker has joined, or after a second when some do not
    // come (the host's own oneTBB work holds them). Nothing to start in a
    // ThreadSanitizer build, whose loops run on threads they start themselves (on
    // fewer when one cannot be started).
    static void Start();
};

} // namespace Lumo::Platform
