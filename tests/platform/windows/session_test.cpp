// Windows as DOS programs see it: the INT 2Fh services, and each virtual machine keeping its own view of
// DOS while the turn passes between their threads.

#include "platform/windows/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "test_machine.h"

namespace {

using namespace platform;
using namespace platform::windows;

// A desktop without windows: posted work runs when the test says, boxes give a set answer.
class QuietDesktop : public Desktop {
 public:
  // Posting only queues the work; nothing runs until a test calls run().
  void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
  void run() override {
    while (!queue.empty()) {
      // The work is taken out of the queue before it is called, so it may post more or even call
      // run() itself without being run twice. The loop goes on until work posted meanwhile is done
      // too.
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
  void quit() override {}
  std::unique_ptr<MessageLoop> message_loop() override { return nullptr; }
  Answer message_box(std::string_view, std::string_view, Buttons) override { return Answer::ok; }
  std::deque<std::function<void()>> queue;
};

class WindowsSession : public ::testing::Test {
 protected:
  WindowsSession() {
    // The test's thread plays the System VM, so it takes the turn before the session is built and
    // keeps it for the whole test, except where it is given up or a time slice is released.
    held_.lock();
    session_ = std::make_unique<Session>(*machine_.dos, turn_, desktop_, [](std::string_view) {
      // No Windows program is found under any name, which is enough for tests that only use the
      // INT 2Fh side.
      return static_cast<const WindowsMain*>(nullptr);
    });
  }
  ~WindowsSession() override {
    // The session is taken down while the turn is still held, mirroring the constructor.
    session_.reset();
    held_.unlock();
  }

  Registers ask(std::uint16_t ax) {
    Registers registers;
    registers.ax = ax;
    machine_.dos->int2f(registers);
    return registers;
  }

  // Runs `body` on a DOS-box thread that takes the turn for it.
  template <class Body>
  void in_dos_box(Body body) {
    // This thread holds the turn, so without giving it up the box could never lock it and join()
    // would wait forever. The object lives to the end of the function, past the join, and so
    // covers the whole life of the box.
    const Turn::GivenUp given_up(turn_);
    std::thread box([&] {
      // The thread becomes a VM before it asks for the turn, and leaves that VM while it still has
      // it.
      session_->enter_dos_box();
      std::lock_guard turn(turn_);
      body();
      session_->leave_dos_box();
    });
    box.join();
  }

  testing_support::TestMachine machine_;
  Turn turn_;
  // Deferred, so the turn is not taken during member construction but in the constructor's body;
  // it has to stand after turn_, which it refers to.
  std::unique_lock<Turn> held_{turn_, std::defer_lock};
  QuietDesktop desktop_;
  std::unique_ptr<Session> session_;
};

TEST_F(WindowsSession, DosProgramsSeeEnhancedModeWindows310) {
  // Function 1600h gives the major version in AL and the minor one in AH: 3 and 0Ah, which is 10,
  // make 3.10.
  const Registers running = ask(0x1600);
  EXPECT_EQ(running.al(), 0x03);
  EXPECT_EQ(running.ah(), 0x0A);
}

TEST_F(WindowsSession, TheSystemVmIsOneAndADosBoxHasAnIdOfItsOwn) {
  EXPECT_EQ(ask(0x1683).bx, SYSTEM_VM);
  std::uint16_t box_vm = 0;
  // Starts at a value other than 0, the sign of success, so the check below cannot pass if the
  // call never gave an answer.
  std::uint8_t focus = 0xFF;
  in_dos_box([&] {
    box_vm = ask(0x1683).bx;
    Registers to_system;
    // Function 168Bh asks for the focus to go to the VM whose id is in BX; AL comes back as 0 when
    // that is done.
    to_system.ax = 0x168B;
    to_system.bx = SYSTEM_VM;
    machine_.dos->int2f(to_system);
    focus = to_system.al();
  });
  EXPECT_GT(box_vm, SYSTEM_VM);
  EXPECT_EQ(focus, 0);
  Registers to_gone;
  to_gone.ax = 0x168B;
  to_gone.bx = 77;
  machine_.dos->int2f(to_gone);
  EXPECT_NE(to_gone.al(), 0) << "a VM that does not exist cannot have the focus";
}

TEST_F(WindowsSession, ReleasingTheTimeSliceLetsAWaitingVmRun) {
  std::atomic<bool> ran{false};
  std::thread other;
  {
    other = std::thread([&] {
      std::lock_guard turn(turn_);
      ran = true;
    });
    // The other thread can pass its lock only when 1680h lets go of the turn. One call may come
    // before that thread is waiting, hence the loop; a release that did nothing would show as a
    // test that never ends.
    while (!ran) {
      ask(0x1680);
    }
  }
  other.join();
  EXPECT_TRUE(ran);
}

TEST_F(WindowsSession, EachVmKeepsItsOwnProcessAndDriveAcrossSwitches) {
  Dos& dos = *machine_.dos;
  const std::uint16_t system_psp = dos.current_psp();
  const std::uint8_t system_drive = dos.kernel_calls().current_disk();
  in_dos_box([&] {
    // A made-up PSP and drive A: differ from the System VM's values, so a leak in either direction
    // shows after a switch.
    dos.set_current_psp(0x1234);
    (void)dos.kernel_calls().select_disk(0);  // A:
    ask(0x1680);                              // the System VM may run meanwhile
    EXPECT_EQ(dos.current_psp(), 0x1234);
  });
  EXPECT_EQ(dos.current_psp(), system_psp);
  EXPECT_EQ(dos.kernel_calls().current_disk(), system_drive);
  // The second box must not inherit the 1234h that the first one left behind.
  in_dos_box([&] { EXPECT_NE(dos.current_psp(), 0x1234) << "a new DOS box starts from Windows' own view"; });
}

TEST_F(WindowsSession, WithoutWindowsTheIdsAreFreeAgain) {
  // Ends the session early; the destructor's own reset then finds nothing to do.
  session_.reset();
  EXPECT_EQ(ask(0x1600).al(), 0x00);
  EXPECT_EQ(ask(0x1683).bx, 0);
}

}  // namespace
