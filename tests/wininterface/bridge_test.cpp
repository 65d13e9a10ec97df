// ~BRIDGE on a desktop of real widgets (offscreen): it finds the monitor, registers its callback, and
// shows each prompt of the System VM as a message box whose buttons give the monitor its answer.

#include "wininterface/bridge.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "clicker.h"
#include "formats/prompts.h"
#include "platform/windows/qt_desktop.h"
#include "platform/windows/session.h"
#include "resident_fixture.h"

namespace {

using namespace platform::windows;
using formats::TMonitorBlock;

constexpr std::string_view BRIDGE_PATH = "C:\\ZOLVE\\~BRIDGE.EXE";

// Made once and never destroyed: at exit Qt's own statics go first, and an application destroyed after
// them crashes the test's end.
QApplication& application() {
  // These are static because QApplication keeps referring to argc and argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "bridge_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Two threads work in each test: the test's own thread runs the desktop and clicks the boxes,
// while a worker plays the monitor's side. Whatever touches the monitor's block during a session
// must hold the turn.
class Bridge : public resident_testing::ResidentMachine {
 protected:
  void SetUp() override {
    application();
    // The monitor is installed but not active yet; a test calls activate() itself, so that a start
    // without the monitor can be tested too.
    install();
    machine.install_program(std::string(BRIDGE_PATH), "~BRIDGE");
  }

  // Runs Windows with ~BRIDGE started by the monitor's record; `scenario` runs on a thread of its own,
  // as the mount's requests do, while the desktop answers.
  void with_windows(std::deque<QMessageBox::StandardButton> clicks, const std::function<void()>& scenario,
                    int copies = 1) {
    const auto desktop = make_qt_desktop();
    const WindowsMain main = wininterface::bridge_main;
    std::unique_lock held(turn);
    Session session(*machine.dos, turn, *desktop,
                    [&](std::string_view name) { return name == "~BRIDGE" ? &main : nullptr; });
    session_ = &session;
    Clicker clicker(std::move(clicks));
    clicker_ = &clicker;
    std::thread worker;
    {
      // The turn is held while the session is made, then given up here, or the worker could never
      // take it. The worker is joined inside this block, so the scenario is over before the turn
      // is taken back.
      const Turn::GivenUp given_up(turn);
      session.start("");
      // The monitor's record accounts for the first copy, so copies = 2 posts one start_task() and
      // copies = 1 posts none.
      for (int copy = 1; copy < copies; ++copy)
        desktop->post([&] { session.start_task(BRIDGE_PATH, "", 1); });
      // The worker is created from a posted task, so the scenario cannot begin before the desktop
      // is running. Its last act is to post session.end(), which puts the end of Windows on the
      // desktop's thread too.
      desktop->post([&] {
        worker = std::thread([&] {
          scenario();
          desktop->post([&] { session.end(); });
        });
      });
      desktop->run();
      worker.join();
    }
    // boxes is filled only here and replaced on each run; a scenario that needs the count earlier
    // goes through clicker_, which is null outside this method.
    boxes = clicker.seen();
    clicker_ = nullptr;
    session_ = nullptr;
  }

  // Waits, for up to ten seconds, until ~BRIDGE has registered its callback with the monitor.
  void wait_until_registered() {
    for (int i = 0; i < 1000; ++i) {
      {
        // The turn is released before each sleep, so that ~BRIDGE can get it and register. The
        // callback is a far address, and a segment in the high 16 bits means it has been set.
        // Running out of time fails nothing here; the test's own checks show it.
        std::lock_guard held(turn);
        if (block().WINCALLBACK.get() >> 16 != 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits, for up to ten seconds, until the desktop has shown `count` boxes, and a moment more for any
  // box that should not come.
  void wait_for_boxes(std::size_t count) {
    for (int i = 0; i < 1000 && clicker_->seen().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The clicker looks every 10 milliseconds, so this leaves it about 20 more looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // What the monitor does for a prompt of the System VM: far-calls WINCALLBACK with the turn held.
  std::uint8_t prompt(std::uint8_t number, std::uint16_t extra = 0) {
    std::lock_guard held(turn);
    platform::Registers question;
    // The prompt number goes in AX and the extra value, such as an error code, in BX; the answer
    // comes back in AL.
    question.ax = number;
    question.bx = extra;
    machine.dos->call_int2f_entry(block().WINCALLBACK, question);
    return question.al();
  }

  void set_call(std::string_view path, std::string_view volser = "~ZOLVE    7", char drive = 'A') {
    std::lock_guard held(turn);
    TMonitorBlock& shared = block();
    shared.MOUNTDISK.VOLSER.assign(volser);
    shared.MOUNTDISK.DISKDRV = drive;
    shared.FULLPATH.assign(path, '\0');
    // The length counts one more than the path: the 18 characters of C:\DATA\LEDGER.DAT give 19.
    // It is kept in one byte, so a path may have at most 254 characters.
    shared.PATHLEN = static_cast<std::uint8_t>(path.size() + 1);
  }

  Turn turn;
  Session* session_ = nullptr;
  Clicker* clicker_ = nullptr;
  std::vector<std::string> boxes;
};

TEST_F(Bridge, RegistersItsCallbackWhileWindowsRunsAndClearsItAtTheEnd) {
  ASSERT_EQ(activate(), 0);
  std::uint32_t during = 0;
  std::uint16_t vm = 0;
  with_windows({}, [&] {
    wait_until_registered();
    std::lock_guard held(turn);
    // Copied while Windows is still running, because the callback is cleared by the time
    // with_windows() returns.
    during = block().WINCALLBACK.get();
    vm = block().WINVMID.get();
  });
  EXPECT_NE(during >> 16, 0u);
  EXPECT_EQ(vm, SYSTEM_VM);
  EXPECT_EQ(block().WINCALLBACK.get(), 0u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Bridge, MountPromptsAnswerTheDriveEmptyOrFail) {
  ASSERT_EQ(activate(), 0);
  std::vector<int> answers;
  // Yes answers with the drive letter, No with ANS_EMPTY and Cancel with ANS_FAIL. The first three
  // prompts use different paths, so no earlier answer can stand in for a click.
  with_windows({QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Yes}, [&] {
    wait_until_registered();
    set_call("C:\\DATA\\LEDGER.DAT");
    answers.push_back(prompt(formats::PR_MOUNT));
    set_call("C:\\DATA\\OTHER.DAT");
    answers.push_back(prompt(formats::PR_ALTMOUNT));
    set_call("C:\\DATA\\THIRD.DAT", "~ZOLVE   12", 'B');
    answers.push_back(prompt(formats::PR_WRONGDISK));
    answers.push_back(prompt(formats::PR_MOUNT));
  });
  EXPECT_EQ(answers, (std::vector<int>{'A', formats::ANS_EMPTY, formats::ANS_FAIL, 'B'}));
  EXPECT_EQ(boxes,
            (std::vector<std::string>{"Mount ~ZOLVE    7 on A for ZolveIn of C:\\DATA\\LEDGER.DAT",
                                      "Mount ~ZOLVE    7 on A for Alternate ZolveIn of C:\\DATA\\OTHER.DAT",
                                      "Wrong disk, Mount ~ZOLVE   12 on B for ZolveIn of C:\\DATA\\THIRD.DAT",
                                      "Mount ~ZOLVE   12 on B for ZolveIn of C:\\DATA\\THIRD.DAT"}))
      << "after a wrong disk the same path is asked again";
}

TEST_F(Bridge, AnAnswerIsReusedForTheSamePathAndDiskWithin200Milliseconds) {
  ASSERT_EQ(activate(), 0);
  std::vector<int> answers;
  with_windows({QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}, [&] {
    wait_until_registered();
    set_call("C:\\DATA\\LEDGER.DAT");
    answers.push_back(prompt(formats::PR_MOUNT));
    answers.push_back(prompt(formats::PR_MOUNT));  // at once: no box
    // 300 milliseconds is past the 200 for which an answer is kept. The next prompt takes the No,
    // and the one after it comes at once but names disk 8, so it takes the Yes: four answers from
    // three boxes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    answers.push_back(prompt(formats::PR_MOUNT));  // a box again
    set_call("C:\\DATA\\LEDGER.DAT", "~ZOLVE    8");
    answers.push_back(prompt(formats::PR_MOUNT));  // another disk: a box
  });
  EXPECT_EQ(answers, (std::vector<int>{formats::ANS_FAIL, formats::ANS_FAIL, formats::ANS_EMPTY, 'A'}));
  EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(Bridge, AWrongDiskPromptIsNeverAnsweredFromMemory) {
  ASSERT_EQ(activate(), 0);
  std::vector<int> answers;
  // The three prompts share path and disk and follow without a pause, the case in which a mount
  // prompt would reuse its answer. The closing Cancel differs from the Yes before it, so a
  // remembered 'A' would show.
  with_windows({QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Cancel}, [&] {
    wait_until_registered();
    set_call("C:\\DATA\\LEDGER.DAT");
    answers.push_back(prompt(formats::PR_MOUNT));
    answers.push_back(prompt(formats::PR_WRONGDISK));
    answers.push_back(prompt(formats::PR_WRONGDISK));
  });
  EXPECT_EQ(answers, (std::vector<int>{'A', 'A', formats::ANS_FAIL}));
  EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(Bridge, TheOtherPromptsShowTheirTexts) {
  ASSERT_EQ(activate(), 0);
  std::vector<int> reentry;
  with_windows({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok,
                QMessageBox::Retry, QMessageBox::Cancel, QMessageBox::Yes},
               [&] {
                 wait_until_registered();
                 set_call("C:\\A_LONG_DIRECTORY\\ANOTHER_ONE\\AND_MORE\\FILE.DAT");
                 // Prompts 4 to 8 fill boxes[0] to boxes[4]. All five are given 10700, but only
                 // the text of number 6, in boxes[2], shows it.
                 for (std::uint8_t number = 4; number <= 8; ++number) prompt(number, 10700);
                 reentry.push_back(prompt(formats::PR_REENTRY));
                 reentry.push_back(prompt(formats::PR_REENTRY));
                 set_call("C:\\DIRECTORY\\SUBDIRECTORY\\DEEPER\\STILL\\LEDGERS.DAT");  // 50 characters
                 prompt(formats::PR_MOUNT);
               });
  EXPECT_EQ(reentry, (std::vector<int>{formats::ANS_EMPTY, formats::ANS_FAIL}));
  // This stops the test on a wrong count, since the lines below index the boxes.
  ASSERT_EQ(boxes.size(), 8u);
  EXPECT_EQ(boxes[0], "Read Error Cannot ZolveIn File");
  EXPECT_EQ(boxes[1], "Write Error Cannot ZolveIn File");
  EXPECT_EQ(boxes[2], "Internal Error, Code = 10700 , ~ZOLVE has been Disabled");
  EXPECT_EQ(boxes[3], "Maximum directory chains exceeded");
  EXPECT_EQ(boxes[4], "Disk full, ZolveIn rejected. Use ~EVICT to free space and try again.");
  EXPECT_EQ(boxes[5], "~ZOLVE re-entry TimeOut");
  // The 50-character path is cut to 38: its first 3 characters, three dots and its last 32.
  EXPECT_EQ(boxes[7], "Mount ~ZOLVE    7 on A for ZolveIn of C:\\...RECTORY\\DEEPER\\STILL\\LEDGERS.DAT");
}

TEST_F(Bridge, EndSessionWithWindowsGoingOnKeepsTheCallback) {
  ASSERT_EQ(activate(), 0);
  std::uint32_t after = 0;
  with_windows({QMessageBox::Cancel}, [&] {
    wait_until_registered();
    std::atomic<bool> sent{false};
    // The worker may not end the session from its own thread, so the call is queued to the
    // application's thread. The wait on sent keeps the captured locals alive until it has run and
    // makes sure the callback is read afterwards.
    QMetaObject::invokeMethod(QApplication::instance(), [&] {
      session_->end_session(false);
      sent = true;
    });
    while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      // The turn is given back at the end of this block because set_call() and prompt() take it
      // themselves.
      std::lock_guard held(turn);
      after = block().WINCALLBACK.get();
    }
    set_call("C:\\DATA\\LEDGER.DAT");
    EXPECT_EQ(prompt(formats::PR_MOUNT), formats::ANS_FAIL);
  });
  EXPECT_NE(after >> 16, 0u);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Bridge, TheStartUpFailuresSayWhy) {
  with_windows(
      {}, [] {}, 1);  // no monitor: nothing names ~BRIDGE, so nothing starts
  EXPECT_TRUE(boxes.empty());

  // Still without the monitor, but the second copy is started directly and so gets as far as its
  // message. The scenario waits for the box, or the session would be ended at once.
  with_windows(
      {}, [this] { wait_for_boxes(1); }, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Is not active");

  // With the monitor active its record starts the first copy, and the extra one is refused.
  ASSERT_EQ(activate(), 0);
  with_windows(
      {}, [this] { wait_for_boxes(1); }, 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "There is no point in loadingThis program more than once");

  // Comes last because the changed date stays in the monitor's block. No session is running here,
  // so the turn is not needed.
  block().GENDATE.assign("94/01/01");
  with_windows({}, [this] { wait_for_boxes(1); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "This programs Gendate 95/12/12 <> ~ZOLVE Gendate 94/01/01");
}

}  // namespace
