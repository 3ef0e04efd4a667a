#include "runner/event_channel.h"

#include <condition_variable>
#include <mutex>

namespace vexlo {

struct EventChannelState {
  explicit EventChannelState(std::size_t limit) : bound(limit) {}
  std::mutex mutex;
  // Readers wait on this while `queued` is past `bound`.
  std::condition_variable room;
  const std::size_t bound;
  std::size_t queued = 0;   // output bytes in `queue`
  std::size_t waiting = 0;  // senders waiting for room
  // Blocks in order; more events go into the last one while it has room.
  std::vector<EventBlock> queue;
  // Blocks the receiver has emptied, for senders to fill again.
  std::vector<EventBlock> spares;
  bool senders_gone = false;
  bool receiver_alive = true;
};

// Every copy of a sender shares one of these: the last copy gone is the last sender gone.
struct EventSender::Senders {
  explicit Senders(std::shared_ptr<EventChannelState> channel) : state(std::move(channel)) {}
  Senders(const Senders&) = delete;
  Senders& operator=(const Senders&) = delete;
  ~Senders() {
    std::lock_guard lock(state->mutex);
    state->senders_gone = true;
  }

  // The block that takes the next event; called with the lock held.
  EventBlock& open_block() const {
    auto& queue = state->queue;
    if (queue.empty() || queue.back().text_bytes() > EventBlock::kTextBytes) {
      if (state->spares.empty()) {
        queue.emplace_back();
      } else {
        queue.push_back(std::move(state->spares.back()));
        state->spares.pop_back();
      }
    }
    return queue.back();
  }

  const std::shared_ptr<EventChannelState> state;
};

namespace {
// A few lines are copied into the last block waiting rather than queued as a block of
// their own: a tool that writes a line at a time would leave a block per line.
constexpr std::size_t kSmallText = EventBlock::kTextBytes / 8;
}  // namespace

bool EventSender::send(RunnerEvent event) const {
  if (!senders_) return false;
  EventChannelState& state = *senders_->state;
  std::lock_guard lock(state.mutex);
  if (!state.receiver_alive) return false;
  if (const std::string* text = output_text(event)) state.queued += text->size();
  senders_->open_block().add(std::move(event));
  return true;
}

bool EventSender::send_block(EventBlock& block) const {
  bool delivered = false;
  if (senders_) {
    EventChannelState& state = *senders_->state;
    std::unique_lock lock(state.mutex);
    if (!block.empty() && state.receiver_alive && state.queued > state.bound) {
      ++state.waiting;
      state.room.wait(lock, [&] { return !state.receiver_alive || state.queued <= state.bound; });
      --state.waiting;
    }
    if (state.receiver_alive && block.empty()) {
      delivered = true;
    } else if (state.receiver_alive) {
      state.queued += block.output_bytes();
      auto& queue = state.queue;
      if (!queue.empty() && block.text_bytes() <= kSmallText &&
          queue.back().text_bytes() + block.text_bytes() <= EventBlock::kTextBytes) {
        queue.back().append(block);
      } else {
        queue.push_back(std::move(block));
        block = EventBlock();
        if (!state.spares.empty()) {
          block = std::move(state.spares.back());
          state.spares.pop_back();
        }
      }
      delivered = true;
    }
  }
  block.clear();
  return delivered;
}

struct EventReceiver::Side {
  explicit Side(std::shared_ptr<EventChannelState> channel) : state(std::move(channel)) {}
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  // Closes the channel: sends fail from now on, and what waits in it is freed here,
  // outside the lock.
  ~Side() {
    std::vector<EventBlock> queue, spares;
    {
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      state->queued = 0;
      queue.swap(state->queue);
      spares.swap(state->spares);
    }
    state->room.notify_all();  // a reader waiting for room gives up
  }

  // A job's end means its readers are gone: the pool it needed can go once drained.
  void note(const RunnerEvent& taken) {
    if (std::holds_alternative<Exited>(taken)) job_ended = true;
  }

  // Takes everything waiting, handing back the blocks drained. Value when something
  // came, else Empty, or Disconnected when every sender is gone.
  TryRecv refill() {
    for (EventBlock& drained : local) {
      if (returned.size() == kMaxSpares) break;
      drained.clear();
      if (drained.capacity_bytes() <= kMaxPooledBlockBytes) returned.push_back(std::move(drained));
    }
    local.clear();
    block = 0;
    cursor = {};
    if (local.capacity() > kMaxKeptCapacity) std::vector<EventBlock>().swap(local);
    bool senders_gone = false;
    std::vector<EventBlock> unkept;
    {
      std::lock_guard lock(state->mutex);
      local.swap(state->queue);
      if (!local.empty()) {
        state->queued = 0;
        state->room.notify_all();
      }
      senders_gone = state->senders_gone;
      auto& spares = state->spares;
      // A frame ends with a take that finds nothing; output has paused when the next
      // frame's first take finds nothing either.
      const bool paused = local.empty() && (found_nothing || job_ended);
      found_nothing = local.empty();
      if (paused) job_ended = false;
      const std::size_t keep = paused ? kIdleSpares : kMaxSpares;
      while (!returned.empty() && spares.size() < keep) {
        spares.push_back(std::move(returned.back()));
        returned.pop_back();
      }
      if (spares.size() > keep) {
        unkept.swap(spares);
        for (std::size_t i = 0; i < keep; ++i) spares.push_back(std::move(unkept[unkept.size() - 1 - i]));
      }
    }
    returned.clear();  // what did not fit is freed here, outside the lock
    if (!local.empty()) return TryRecv::Value;
    return senders_gone ? TryRecv::Disconnected : TryRecv::Empty;
  }

  const std::shared_ptr<EventChannelState> state;
  std::vector<EventBlock> local;  // taken from the queue; read up to `block` and `cursor`
  std::size_t block = 0;
  EventBlock::Cursor cursor;
  std::vector<EventBlock> returned;  // drained, on their way back to the senders
  bool found_nothing = false;        // the last take found nothing waiting
  bool job_ended = false;            // an Exited was taken since the pool was last cut
};

EventReceiver::EventReceiver() = default;
EventReceiver::EventReceiver(std::unique_ptr<Side> side) : side_(std::move(side)) {}
EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;
EventReceiver& EventReceiver::operator=(EventReceiver&&) noexcept = default;
EventReceiver::~EventReceiver() = default;

TryRecv EventReceiver::try_recv(RunnerEvent& out) {
  if (!side_) return TryRecv::Disconnected;
  Side& side = *side_;
  for (;;) {
    if (side.block < side.local.size()) {
      if (side.local[side.block].take(side.cursor, out)) {
        side.note(out);
        return TryRecv::Value;
      }
      ++side.block;
      side.cursor = {};
      continue;
    }
    if (const TryRecv got = side.refill(); got != TryRecv::Value) return got;
  }
}

TryRecv EventReceiver::try_recv_run(RunnerEvent& out, LineRun& run) {
  if (!side_) return TryRecv::Disconnected;
  Side& side = *side_;
  for (;;) {
    if (side.block < side.local.size()) {
      if (side.local[side.block].take_run(side.cursor, out, run)) {
        if (run.text.empty()) side.note(out);
        return TryRecv::Value;
      }
      ++side.block;
      side.cursor = {};
      continue;
    }
    if (const TryRecv got = side.refill(); got != TryRecv::Value) return got;
  }
}

void EventReceiver::release_spares() {
  if (!side_) return;
  Side& side = *side_;
  std::vector<EventBlock> spares, queue;
  {
    std::lock_guard lock(side.state->mutex);
    spares.swap(side.state->spares);
    if (side.state->queue.empty()) queue.swap(side.state->queue);
  }
  std::vector<EventBlock>().swap(side.returned);
  if (side.block == side.local.size()) {
    std::vector<EventBlock>().swap(side.local);
    side.block = 0;
    side.cursor = {};
  }
}  // the blocks and buffers taken out are freed here, outside the lock

std::size_t EventReceiver::waiting_senders() const {
  if (!side_) return 0;
  std::lock_guard lock(side_->state->mutex);
  return side_->state->waiting;
}

EventReceiver::PoolSize EventReceiver::pool_size() const {
  if (!side_) return {};
  PoolSize size{side_->returned.size(), side_->local.capacity()};
  std::lock_guard lock(side_->state->mutex);
  size.spares += side_->state->spares.size();
  size.buffer_capacity += side_->state->queue.capacity();
  return size;
}

std::pair<EventSender, EventReceiver> make_event_channel(std::size_t bound) {
  auto state = std::make_shared<EventChannelState>(bound);
  return {EventSender(std::make_shared<EventSender::Senders>(state)),
          EventReceiver(std::make_unique<EventReceiver::Side>(state))};
}

}  // namespace vexlo
