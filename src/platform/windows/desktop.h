#pragma once
// What the window system gives Windows: an event loop on the thread that runs WIN, loops of its own for
// each task's message loop, and message boxes that any thread may ask for. The session is written
// against this face, so the virtual machines and their INT 2Fh services need no window system.

#include <functional>
#include <memory>
#include <string_view>

namespace platform::windows {

enum class Buttons { ok, yes_no_cancel, retry_cancel };
// What a box gave back; `other` is a box that closed without one of its buttons.
enum class Answer { ok, yes, no, cancel, retry, other };

class MessageLoop {
 public:
  virtual ~MessageLoop() = default;
  virtual void run() = 0;
  // Ends the loop; before run(), run() returns at once.
  virtual void quit() = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Runs `work` on the desktop's thread, from its event loop. Any thread may post.
  virtual void post(std::function<void()> work) = 0;
  // The event loop of the desktop's thread, until quit().
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual std::unique_ptr<MessageLoop> message_loop() = 0;
  // A system-modal box, on top of everything. Any thread may ask; the box itself is on the desktop's
  // thread, and the asking thread waits for its answer.
  virtual Answer message_box(std::string_view text, std::string_view caption, Buttons buttons) = 0;
};

}  // namespace platform::windows
