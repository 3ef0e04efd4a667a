// An unbounded multi-producer, single-consumer FIFO channel.
//
// Senders are cheap to copy; each copy counts as a sender. A send never blocks and
// fails (returns false) only once the receiver is gone. try_recv never blocks and tells
// "nothing waiting" from "every sender is gone".
//
// The runner's events have a channel of their own with the same interface, made for lines
// by the million: see event_channel.h.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vexlo {

enum class TryRecv { Value, Empty, Disconnected };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  // A vector, not a deque: the receiver swaps it for its own drained one, so the two
  // buffers trade places and keep their capacity, and a busy stream allocates nothing
  // here once they have grown. The receiver drops one that a burst made large.
  std::vector<T> queue;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Returns false, and drops the value, when the receiver is gone.
  bool send(T value) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    return true;
  }

  // Sends every element of `values`, in order, under one lock, and empties `values`
  // (which keeps some capacity for the next batch). Returns false when the receiver is gone.
  bool send_all(std::vector<T>& values) const {
    bool delivered = false;
    if (state_) {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive) {
        // When the receiver has taken everything, the batch becomes the queue as it is.
        if (state_->queue.empty())
          state_->queue.swap(values);
        else
          for (T& value : values) state_->queue.push_back(std::move(value));
        delivered = true;
      }
    }
    values.clear();
    return delivered;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&& other) noexcept
      : state_(std::move(other.state_)), local_(std::move(other.local_)), next_(std::exchange(other.next_, 0)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    local_ = std::move(other.local_);
    next_ = std::exchange(other.next_, 0);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Moves the oldest waiting value into `out` and returns Value; otherwise Empty, or
  // Disconnected when nothing is waiting and no sender is left.
  TryRecv try_recv(T& out) {
    if (next_ == local_.size() && state_) {
      // Take everything waiting under one lock; the order is kept because only this
      // receiver ever takes values and it finishes `local_` before taking more.
      local_.clear();
      next_ = 0;
      // A burst leaves this buffer as large as the largest take; it would go on trading
      // places with the queue for the rest of the run. Freed here, outside the lock.
      if (local_.capacity() > kMaxKeptCapacity) std::vector<T>().swap(local_);
      bool senders_gone = false;
      {
        std::lock_guard lock(state_->mutex);
        local_.swap(state_->queue);
        senders_gone = state_->senders == 0;
      }
      if (local_.empty()) return senders_gone ? TryRecv::Disconnected : TryRecv::Empty;
    }
    if (next_ == local_.size()) return TryRecv::Disconnected;
    out = std::move(local_[next_++]);
    return TryRecv::Value;
  }

  // Queue buffers larger than this (in values) are not kept once drained.
  static constexpr std::size_t kMaxKeptCapacity = 8192;

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
  std::vector<T> local_;  // taken from the queue; values before next_ are already handed out
  std::size_t next_ = 0;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace vexlo
