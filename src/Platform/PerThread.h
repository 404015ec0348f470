#pragma once
// A value for each thread that asks for one, made on its first request there and
// destroyed when the thread ends: a thread_local with a destructor, except for
// what its first use costs. That use registers the destructor with glibc, which
// ends the process when it has no memory for the registration; here a lack of
// memory is a std::bad_alloc like any other allocation's.
#include <pthread.h>

#include <memory>
#include <new>
#include <system_error>

namespace Lumo::Platform {

template <class T>
class PerThread {
public:
    PerThread()
    {
        if (const int error = pthread_key_create(&key_, &Destroy); error != 0) {
            throw std::system_error(error, std::generic_category(), "Could not create a thread-specific key");
        }
    }

    // Destroys the calling thread's value. Other running threads keep theirs: a deleted key no
    // longer destroys them, so that a thread ending after this library was unloaded calls nothing of it.
    ~PerThread()
    {
        Destroy(pthread_getspecific(key_));
        pthread_key_delete(key_);
    }

    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    T& Get()
    {
        if (void* const value = pthread_getspecific(key_)) {
            return *static_cast<T*>(value);
        }
        auto made = std::make_unique<T>();
        if (pthread_setspecific(key_, made.get()) != 0) {
            throw std::bad_alloc();
        }
        return *made.release();
    }

private:
    static void Destroy(void* value)
    {
        delete static_cast<T*>(value);
    }

    pthread_key_t key_;
};

} // namespace Lumo::Platform
