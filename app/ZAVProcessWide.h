// The one way this program keeps a process-wide object: made on first use (thread-safe), never destroyed,
// so threads still winding down at exit may use it. A class with a private constructor befriends
// ZAVProcessWide<itself>. Standard C++ only.
#pragma once

template <typename T> class ZAVProcessWide {
  public:
    static T& instance() {
        static T* const object = new T();
        return *object;
    }
};
