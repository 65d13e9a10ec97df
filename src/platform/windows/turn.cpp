/*
 * Keeps a re-entrant ticket lock: take() draws a number and sleeps until serving_ reaches it, and
 * the outermost unlock() or release_all() moves serving_ on by one.
 */
#include "platform/windows/turn.h"

namespace platform::windows {

void Turn::lock() {
  take(1);
}

void Turn::take(int depth) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  if (holder_ == self) {
    depth_ += depth;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(guard, [&] { return serving_ == ticket; });
  holder_ = self;
  depth_ = depth;
  // last_holder_ outlives a release, so a thread that retakes the turn with nobody in between
  // skips the switch.
  const std::thread::id previous = last_holder_;
  last_holder_ = self;
  const Switch on_switch = on_switch_;
  guard.unlock();
  // Only the holder touches DOS, so the switch runs outside the mutex: it may itself be slow.
  if (on_switch && previous != self) on_switch(previous, self);
}

void Turn::unlock() {
  std::lock_guard guard(mutex_);
  if (--depth_ > 0) return;
  holder_ = {};
  ++serving_;
  // Each waiter wants its own ticket; waking only one could leave the next in line asleep.
  changed_.notify_all();
}

int Turn::release_all() {
  std::lock_guard guard(mutex_);
  if (holder_ != std::this_thread::get_id()) return 0;
  const int depth = depth_;
  depth_ = 0;
  holder_ = {};
  ++serving_;
  changed_.notify_all();
  return depth;
}

bool Turn::held_here() const {
  std::lock_guard guard(mutex_);
  return holder_ == std::this_thread::get_id();
}

void Turn::set_switch(Switch on_switch) {
  std::lock_guard guard(mutex_);
  on_switch_ = std::move(on_switch);
}

bool Turn::switching() const {
  std::lock_guard guard(mutex_);
  return static_cast<bool>(on_switch_);
}

void Turn::yield() {
  // The scope's end draws a fresh ticket: with 5 served and 6 and 7 waiting, this thread gets 8.
  const GivenUp given_up(*this);
}

Turn::GivenUp::GivenUp(Turn& turn) : turn_(turn), depth_(turn.release_all()) {}

Turn::GivenUp::~GivenUp() {
  // Depth 0 means the turn was not held here, so there is none to take back.
  if (depth_ > 0) turn_.take(depth_);
}

}  // namespace platform::windows
