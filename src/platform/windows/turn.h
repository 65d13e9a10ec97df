#pragma once
// The machine's turn: one DOS caller at a time. Whoever makes DOS calls holds it: the console's thread,
// the mount's requests, and with Windows running each virtual machine's thread. It is fair, so a caller
// that gives it up (between DOS calls, at a key wait, for a message box, when it releases its time
// slice) lets every waiting caller in before it gets it back. A thread may take it again while it
// holds it, as a DOS call made from inside another does.
//
// Whatever DOS keeps for one caller (the current process, the DTA, the current drive) is put in place
// when the turn passes to another thread: Windows gives that hook a virtual machine's view of DOS.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::windows {

class Turn {
 public:
  // Runs with the turn taken, when its holder differs from the one before.
  using Switch = std::function<void(std::thread::id from, std::thread::id to)>;

  void lock();
  void unlock();
  bool held_here() const;

  // Set and cleared by the session, while nobody but the caller runs DOS code.
  void set_switch(Switch on_switch);
  // Whether callers of several virtual machines share it now.
  bool switching() const;

  // Gives the turn up entirely for a scope (a key wait, a message box, a time slice released), and
  // takes it back, as deep as it was, at the scope's end. Nothing happens when it was not held here.
  class GivenUp {
   public:
    explicit GivenUp(Turn& turn);
    ~GivenUp();
    GivenUp(const GivenUp&) = delete;
    GivenUp& operator=(const GivenUp&) = delete;

   private:
    Turn& turn_;
    int depth_ = 0;
  };

  // Gives the turn up for a moment, so that every caller that waits for it runs first.
  void yield();

 private:
  void take(int depth);
  int release_all();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id holder_;
  std::thread::id last_holder_;
  int depth_ = 0;
  Switch on_switch_;
};

}  // namespace platform::windows
