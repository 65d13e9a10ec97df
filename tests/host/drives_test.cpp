// The diskette drives through the real `zolve`, as a user at a second terminal changes them: beside a
// running machine, and on a machine whose hard disk is gone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_file;

const std::string ZOLVE = ZOLVE_BINARY;

// Each test gets its own folder with a machine "m" in it. zolve() plays the second terminal and
// waits for its command to end, while boot() leaves a machine running that type_until() types to.
class Drives : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing to the keyboard pipe after the machine has ended then gives an error, so
    // type_until() returns false; the signal's default action would end the whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = fs::temp_directory_path() / ("zolve_drives_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(zolve("new"), 0);
  }
  void TearDown() override {
    // This is the only writing end of the pipe, so closing it gives the machine end of input and a
    // chance to stop by itself. It gets 100 waits of 50 ms, about 5 seconds, before the kill. The
    // folder goes last, when nothing runs in it.
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // `zolve -m m ARGUMENTS`; what it wrote is in said().
  int zolve(const std::string& arguments) {
    // The shell changes folder first, so "m" and said.txt both land in the test's own folder. Each
    // call overwrites said.txt.
    const int status = std::system(
        ("cd '" + dir_.string() + "' && '" + ZOLVE + "' -m m " + arguments + " >said.txt 2>&1").c_str());
    said_ = read_file(dir_ / "said.txt");
    // A command that a signal ended has no exit code and gives -1, which no expected code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& said() const { return said_; }

  // Boots the machine with a pipe as its keyboard.
  void boot() {
    const fs::path keys = dir_ / "keys";
    // A named pipe opens only when both ends are wanted: the child waits in its open for a writer,
    // and the parent waits below for the child. The parent opens its end after the fork, so the
    // child holds no copy that would keep the input from ending.
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open(keys.c_str(), O_RDONLY);
      const int out = ::open((dir_ / "screen.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::chdir(dir_.c_str());
      ::execl(ZOLVE.c_str(), ZOLVE.c_str(), "-m", "m", "boot", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    input_ = ::open(keys.c_str(), O_WRONLY);
    ASSERT_GE(input_, 0);
  }

  // Types a line at the prompt and waits until the screen shows `expected` after it.
  bool type_until(const std::string& line, const std::string& expected) {
    // The search starts at the screen's present length, so the same text from an earlier command
    // can't satisfy the wait. The length must be taken before the line is typed.
    const std::size_t from = read_file(dir_ / "screen.txt").size();
    const std::string keys = line + "\n";
    if (::write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
    // 200 looks, 25 ms apart, give the machine about 5 seconds to answer.
    for (int i = 0; i < 200; ++i) {
      const std::string screen = read_file(dir_ / "screen.txt");
      if (screen.size() > from && screen.find(expected, from) != std::string::npos) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
  std::string screen() const { return read_file(dir_ / "screen.txt"); }

  fs::path dir_;
  std::string said_;
  pid_t pid_ = 0;
  int input_ = -1;
};

TEST_F(Drives, ADisketteTheMachineHasReadGoesBackInEitherDriveAnyNumberOfTimes) {
  boot();
  ASSERT_TRUE(type_until("DIR A:", "Volume in drive A is INSTALL")) << screen();
  for (int round = 0; round < 3; ++round) {
    // The diskette starts in A:, so B comes first: each pass empties the other drive and fills
    // this one, and a round ends with the diskette back in A:, ready for the next.
    for (const char drive : {'B', 'A'}) {
      const char other = drive == 'A' ? 'B' : 'A';
      ASSERT_EQ(zolve(std::string("eject ") + other), 0) << said();
      // The running machine must meet the empty drive before the diskette goes back in.
      ASSERT_TRUE(type_until(std::string("DIR ") + other + ":", "Drive not ready")) << screen();
      ASSERT_EQ(zolve(std::string("insert ") + drive + " install"), 0) << said();
      EXPECT_EQ(said(), std::string("install.img (INSTALL) is in ") + drive + ":\n");
      ASSERT_TRUE(type_until(std::string("DIR ") + drive + ":",
                             std::string("Volume in drive ") + drive + " is INSTALL"))
          << "round " << round << "\n"
          << screen();
    }
  }
}

TEST_F(Drives, TheShelfAndTheDrivesWorkWithTheHardDiskGone) {
  fs::remove_all(dir_ / "m/C");
  ASSERT_EQ(zolve("insert A"), 0) << said();
  EXPECT_NE(said().find("install.img   INSTALL      in A:"), std::string::npos) << said();
  ASSERT_EQ(zolve("eject A"), 0) << said();
  ASSERT_EQ(zolve("insert A blank03"), 0) << said();
  EXPECT_EQ(said(), "blank03.img is in A:\n");
  EXPECT_EQ(zolve("boot"), 125) << "the boot reports the missing folder";
  EXPECT_NE(said().find("m/C of C: is not there"), std::string::npos) << said();
}

}  // namespace
