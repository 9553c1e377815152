// The one way this program keeps a process-wide object: made on first use (thread-safe), never destroyed,
// so threads still winding down at exit may use it. A class with a private constructor befriends
// ZAVProcessWide<itself>. Standard C++ only.
#pragma once

#include <memory>
#include <mutex>

template <typename T> class ZAVProcessWide {
  public:
    static T& instance() {
        static T* const object = new T();
        return *object;
    }
};

// A process-wide object that is destroyed: at exit with the other statics (so its destructor may join
// threads of its own), or earlier when a caller drops it so that its next use makes it anew (a cache
// starting empty, a configuration read again, a client cancelling what still runs). Made on first use
// under a lock. A class with a private constructor befriends ZAVReleasableInstance<itself>.
template <typename T> class ZAVReleasableInstance {
  public:
    static T& instance() {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.object) s.object.reset(new T());
        return *s.object;
    }
    // Destroys the instance outside the lock, so its destructor may itself ask for an instance.
    static void release() {
        std::unique_ptr<T> dropped;  // destroyed after the lock is let go
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            dropped = std::move(s.object);
        }
    }

  private:
    struct State {
        std::mutex mutex;
        std::unique_ptr<T> object;
    };
    static State& state() {
        static State s;
        return s;
    }
};
