// With Windows running, a Linux program that opens a Zolved-Out file through the mount gets ~BRIDGE's
// message box, and its answer decides what the program reads. The machine runs in this process, so
// that the test can click the box; it is made and filled through the real `zolve`.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "clicker.h"
#include "host/boot.h"
#include "host/console.h"
#include "host/machine_folder.h"
#include "host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ZOLVE_BINARY is not defined here, so the build has to supply it as a quoted path. The folder of
// that path is also where SetUp looks for zolve-windows.so.
const std::string ZOLVE = ZOLVE_BINARY;

using testing_support::read_file;

// The test thread and the machine's thread share this fixture. The desktop lives on the machine's
// thread, so the helpers reach its widgets and the clicker through invokeMethod on the application
// object, which runs the lambda over there.
class WindowsMount : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both skips come before dir_ is set. TearDown runs for a skipped test too, and an empty dir_
    // tells it there is nothing to unmount or delete.
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse on this machine: the mount is not tried";
    if (!fs::exists(fs::path(ZOLVE).parent_path() / "zolve-windows.so"))
      GTEST_SKIP() << "zolve was built without Windows: the desktop is not tried";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    dir_ = fs::temp_directory_path() / ("zolve_winmount_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string z = "'" + ZOLVE + "' -m m ";
    ASSERT_EQ(sh(z + "new >/dev/null && mkdir m/C/S orig"), 0);
    // The three files get 21000, 22000 and 23000 random bytes, and orig keeps a copy of each to
    // compare with what comes back through the mount.
    ASSERT_EQ(sh("for n in 1 2 3; do head -c $((20000 + n * 1000)) /dev/urandom > orig/F$n.DAT; done; cp "
                 "orig/* m/C/S/"),
              0);
    // Four backslashes here reach the shell as two, and printf turns those into one, so the
    // machine reads A:\~INSTALL. The lines after it answer the installer's questions, and EXIT
    // ends the boot.
    ASSERT_EQ(sh("printf 'A:\\\\~INSTALL\\ny\\n\\ny\\ny\\nEXIT\\n' | " + z + "boot >install.txt 2>&1"), 0);
    ASSERT_EQ(sh(z + "insert A blank01"), 0);
    sh("printf '\\n' | " + z + "run '~ENROL A:' >enrol.txt 2>&1");
    ASSERT_EQ(sh("printf '\\n\\n' | " + z + "run '~EVICT C:\\S\\*.*' >evict.txt 2>&1"), 0);
    // A length of zero in the host folder shows that the file's contents have left the disk.
    // Without that the mount would have nothing to ask about, so a failure prints what the evict
    // run said.
    ASSERT_EQ(fs::file_size(dir_ / "m/C/S/F1.DAT"), 0u) << read_file(dir_ / "evict.txt");
  }

  void TearDown() override {
    // A test that stopped before end_windows still has the pipe open and the thread running.
    // Closing the write end first gives the console its end of input; a join before that could
    // wait for keys that nobody will type. The join itself is needed because destroying a joinable
    // std::thread terminates the process.
    if (keys_ >= 0) ::close(keys_);
    if (machine_.joinable()) machine_.join();
    if (!dir_.empty()) {
      // A mount left behind has to be detached before remove_all, which would otherwise walk into
      // it. After a normal end nothing is mounted, so the command's failure is ignored.
      sh("umount -l place 2>/dev/null");
      fs::remove_all(dir_);
    }
  }

  int sh(const std::string& command) const {
    // A command that exits gives its own status, 0 to 255; one killed by a signal gives -1.
    const int status = std::system(("cd '" + dir_.string() + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Boots with the mount on a thread of its own, types WIN, and puts `clicks` at the desktop.
  void start_windows(std::deque<QMessageBox::StandardButton> clicks) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The fixture owns the write end, and the machine's thread owns the read end and closes it
    // when the boot returns.
    keys_ = pipe_ends[1];
    const host::MachineConfig config = host::load_machine(dir_ / "m");
    machine_ = std::thread([this, config, input = pipe_ends[0]] {
      std::ofstream output(dir_ / "console.txt");
      std::ofstream errors(dir_ / "popup.txt");
      host::PipeConsole console(input, output, errors);
      host::BootOptions options;
      options.mount = dir_ / "place";
      host::boot_machine(config, options, console);
      ::close(input);
    });
    // AUTOEXEC.BAT showing up under place means that the mount answers. This waits at most 200
    // times 50 ms, ten seconds, as does the wait for the application object below.
    for (int i = 0; i < 200 && !fs::exists(dir_ / "place/C/AUTOEXEC.BAT"); ++i)
      std::this_thread::sleep_for(50ms);
    type("WIN\n");
    for (int i = 0; i < 200 && !QCoreApplication::instance(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_NE(QCoreApplication::instance(), nullptr) << "Windows did not start";
    // The clicker is made on the desktop's thread. The call is queued and start_windows does not
    // wait for it, so clicks is captured by value. The blocking calls that follow queue up behind
    // it, so clicker_ is set once the first of them returns.
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [this, clicks] { clicker_ = std::make_unique<Clicker>(clicks); });
    // ~BRIDGE registers with the monitor before it makes its window, which it keeps while it runs.
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
      std::this_thread::sleep_for(50ms);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [&shown] {
            for (const QWidget* window : QApplication::topLevelWidgets())
              shown |= window->objectName() == "~Zolve";
          },
          Qt::BlockingQueuedConnection);
    }
    ASSERT_TRUE(shown) << "~BRIDGE made no window";
  }

  void end_windows() {
    // The clicker goes while the desktop still handles events. After the first EXIT there might be
    // no event loop left to run this blocking call, and it would never return.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { clicker_.reset(); }, Qt::BlockingQueuedConnection);
    // The first EXIT ends the DOS box and with it Windows, the second ends DOS, so that
    // boot_machine returns and the join can finish.
    type("EXIT\nEXIT\n");
    ::close(keys_);
    // Tells TearDown that the descriptor is closed; its number may already belong to another file.
    keys_ = -1;
    machine_.join();
  }

  void type(std::string_view keys) const {
    ASSERT_EQ(::write(keys_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  std::vector<std::string> boxes() {
    // The list is copied on the desktop's thread while this one is blocked, so the two never touch
    // it at the same time.
    std::vector<std::string> seen;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { seen = clicker_->seen(); }, Qt::BlockingQueuedConnection);
    return seen;
  }

  fs::path dir_;
  int keys_ = -1;
  std::thread machine_;
  std::unique_ptr<Clicker> clicker_;
};

TEST_F(WindowsMount, CatOfAZolvedOutFileAsksInABoxAndYesNoAndCancelDoWhatTheySay) {
  start_windows({QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel});

  EXPECT_EQ(sh("cat place/C/S/F1.DAT > got1"), 0);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 21000 random bytes.
  EXPECT_TRUE(read_file(dir_ / "got1") == read_file(dir_ / "orig/F1.DAT")) << "Yes brings the file back";

  EXPECT_EQ(sh("cat place/C/S/F2.DAT > got2"), 0) << "No opens the empty file";
  EXPECT_EQ(fs::file_size(dir_ / "got2"), 0u);

  EXPECT_NE(sh("cat place/C/S/F3.DAT > got3 2>err3"), 0) << "Cancel fails the open";

  const std::vector<std::string> seen = boxes();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "Mount ~ZOLVE    1 on A for ZolveIn of C:\\S\\F1.DAT");
  EXPECT_EQ(seen[2], "Mount ~ZOLVE    1 on A for ZolveIn of C:\\S\\F3.DAT");
  // The machine is stopped before the host folder is checked, so the lengths and contents below
  // are final.
  end_windows();
  EXPECT_EQ(fs::file_size(dir_ / "m/C/S/F2.DAT"), 0u) << "a file opened empty stays Zolved-Out";
  EXPECT_EQ(read_file(dir_ / "m/C/S/F1.DAT"), read_file(dir_ / "orig/F1.DAT"));
}

TEST_F(WindowsMount, TypeInTheDosBoxGetsTheTextPopupWhileTheMountWaitsItsTurn) {
  // One click is enough: the DOS box's own prompt is text in popup.txt and never reaches the
  // clicker.
  start_windows({QMessageBox::Cancel});
  type("TYPE C:\\S\\F2.DAT\n");
  for (int i = 0; i < 100 && read_file(dir_ / "popup.txt").find("F2.DAT") == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(read_file(dir_ / "popup.txt").find("Please Mount ~ZOLVE    1 on A"), std::string::npos)
      << "the DOS box's prompt is the text popup";

  // sh returns -1 or 0 to 255, so -2 can only mean that cat has not finished.
  std::atomic<int> cat_status{-2};
  std::thread cat([&] { cat_status = sh("cat place/C/S/F3.DAT > got3 2>err3"); });
  // Gives cat time to reach its open, so that the unchanged status below means waiting and not a
  // slow start.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(cat_status, -2) << "the mount's caller waits while the DOS box holds the monitor";
  EXPECT_TRUE(boxes().empty());
  type("\x1b");  // Esc: the DOS box's open fails
  cat.join();
  EXPECT_NE(cat_status, 0) << "Cancel in the box that came next";
  const std::vector<std::string> seen = boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Mount ~ZOLVE    1 on A for ZolveIn of C:\\S\\F3.DAT");
  end_windows();
  EXPECT_EQ(fs::file_size(dir_ / "m/C/S/F2.DAT"), 0u);
}

}  // namespace
