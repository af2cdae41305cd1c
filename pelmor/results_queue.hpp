#pragma once
// A bounded first-in, first-out queue: many feed tasks deliver, the entry alone receives.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace pelmor {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits while the queue is full; with one place per task it never does.
    void deliver(T value) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(std::move(value));
        notEmpty_.notify_one();
    }

    // Waits until an element is there and takes it.
    T receive() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return !items_.empty(); });
        T value = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return value;
    }

private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<T> items_;
};

} // namespace pelmor
