// `zolve boot --mount` with real Linux programs against a real mount: a machine with the monitor
// installed, a diskette enrolled and files moved out onto it, and the hard disk at PLACE/C.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string ZOLVE = ZOLVE_BINARY;

using testing_support::read_file;

class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse on this machine: the mount is not tried";
    std::signal(SIGPIPE, SIG_IGN);  // keys typed at a machine that has ended
    dir_ = fs::temp_directory_path() / ("zolve_mount_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  int sh(const std::string& command) const {
    const int status = std::system(("cd '" + dir_.string() + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A machine with the monitor, an enrolled diskette, and C:\S\F1.DAT to F8.DAT moved out onto it
  // (their data kept in ./orig).
  void make_machine(bool with_monitor = true, int files = 8) {
    const std::string z = "'" + ZOLVE + "' -m m ";
    ASSERT_EQ(sh(z + "new >/dev/null && mkdir m/C/S orig"), 0);
    ASSERT_EQ(sh("for n in $(seq 1 " + std::to_string(files) +
                 "); do head -c $((20000 + n * 1000)) /dev/urandom > orig/F$n.DAT; done; cp orig/* m/C/S/"),
              0);
    if (!with_monitor) return;
    ASSERT_EQ(sh("printf 'A:\\\\~INSTALL\\ny\\n\\ny\\ny\\nEXIT\\n' | " + z + "boot >install.txt 2>&1"), 0);
    ASSERT_EQ(sh(z + "insert A blank01"), 0);
    sh("printf '\\n' | " + z + "run '~ENROL A:' >enrol.txt 2>&1");
  }

  void evict() {
    ASSERT_EQ(sh("printf '\\n\\n' | '" + ZOLVE + "' -m m run '~EVICT C:\\S\\*.*' >evict.txt 2>&1"), 0);
    ASSERT_EQ(fs::file_size(dir_ / "m/C/S/F1.DAT"), 0u);
  }

  // Boots with the mount; the console's input is a pipe that the test writes keys into.
  void boot() {
    ASSERT_EQ(sh("rm -f in && mkfifo in && ('" + ZOLVE +
                 "' -m m boot --mount place <in >out.txt 2>err.txt & echo $! >pid)"),
              0);
    input_ = ::open((dir_ / "in").c_str(), O_WRONLY);
    ASSERT_GE(input_, 0);
    pid_ = std::stoi(read_file(dir_ / "pid"));
    for (int i = 0; i < 100 && !fs::exists(dir_ / "place/C/AUTOEXEC.BAT"); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(dir_ / "place/C/AUTOEXEC.BAT")) << read_file(dir_ / "err.txt");
  }

  void type(std::string_view keys) const {
    ASSERT_EQ(::write(input_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  // Runs a shell command while `key` answers every popup that comes.
  int answering(const std::string& command, char key = '\n') {
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      while (!done) {
        (void)::write(input_, &key, 1);
        std::this_thread::sleep_for(50ms);
      }
    });
    const int status = sh(command);
    done = true;
    feeder.join();
    return status;
  }

  bool mounted() const {
    return read_file("/proc/mounts").find((dir_ / "place").string()) != std::string::npos;
  }

  // Waits for the machine to end; its exit status, or -1 when it did not end.
  int wait_end() {
    for (int i = 0; i < 100; ++i) {
      // The machine is not the test's child: once ended it is gone, or a zombie nobody reaps. Its main
      // thread is a zombie while its other threads still end, and its files close with the last one.
      const std::string proc = "/proc/" + std::to_string(pid_);
      const std::string stat = read_file(proc + "/stat");
      std::error_code gone;
      const auto threads =
          std::distance(fs::directory_iterator(proc + "/task", gone), fs::directory_iterator());
      if (stat.empty() || (stat.find(") Z ") != std::string::npos && threads <= 1)) {
        pid_ = 0;
        return 0;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  void stop() {
    if (input_ >= 0) {
      (void)::write(input_, "EXIT\n", 5);
      ::close(input_);
      input_ = -1;
    }
    if (pid_ > 0 && wait_end() == -1) ::kill(pid_, SIGKILL);
    if (!dir_.empty() && mounted()) sh("umount -l place");
  }

  fs::path dir_;
  int input_ = -1;
  pid_t pid_ = 0;
};

TEST_F(MountTest, LinuxProgramsWorkOnTheDiskAndBringZolvedOutFilesBack) {
  make_machine();
  evict();
  ASSERT_EQ(sh("printf 'one\\r\\ntwo\\r\\n' > m/C/TEXT.TXT"), 0);
  boot();

  // Listing and stat bring nothing back.
  EXPECT_EQ(sh("ls -l place/C/S >/dev/null && stat place/C/S/F1.DAT >/dev/null"), 0);
  EXPECT_EQ(fs::file_size(dir_ / "m/C/S/F1.DAT"), 0u);
  EXPECT_EQ(sh("grep -c two place/C/TEXT.TXT >/dev/null && cat place/C/text.txt | cmp - m/C/TEXT.TXT"), 0);

  // Each program reads the whole file that its open brought back.
  EXPECT_EQ(answering("cat place/C/S/F1.DAT | cmp - orig/F1.DAT"), 0);
  EXPECT_EQ(answering("cmp place/C/S/F2.DAT orig/F2.DAT"), 0);
  EXPECT_EQ(answering("cp place/C/S/F3.DAT copy && cmp copy orig/F3.DAT"), 0);
  EXPECT_EQ(answering("gzip -c place/C/S/F4.DAT | gzip -dc | cmp - orig/F4.DAT"), 0);
  EXPECT_EQ(answering("python3 -c \"import sys; sys.exit(open('place/C/S/F5.DAT','rb').read() != "
                      "open('orig/F5.DAT','rb').read())\""),
            0);
  EXPECT_EQ(read_file(dir_ / "m/C/S/F1.DAT"), read_file(dir_ / "orig/F1.DAT"));
  EXPECT_NE(read_file(dir_ / "err.txt").find("C:\\S\\F1.DAT"), std::string::npos);

  // Opening with O_TRUNC is a create: nothing comes back. Appending brings the file back first.
  EXPECT_EQ(sh(": > place/C/S/F6.DAT"), 0);
  EXPECT_EQ(fs::file_size(dir_ / "m/C/S/F6.DAT"), 0u);
  EXPECT_EQ(answering("echo tail >> place/C/S/F7.DAT"), 0);
  EXPECT_EQ(read_file(dir_ / "m/C/S/F7.DAT"), read_file(dir_ / "orig/F7.DAT") + "tail\n");
  EXPECT_EQ(read_file(dir_ / "err.txt").find("F6.DAT"), std::string::npos);

  // Files, directories, renames, times and the write bit.
  EXPECT_EQ(sh("mkdir place/C/NEW && echo a > place/C/NEW/A.TXT && echo b > place/C/NEW/B.TXT"), 0);
  EXPECT_EQ(sh("mv place/C/NEW/A.TXT place/C/NEW/B.TXT && cat place/C/NEW/B.TXT | grep -qx a"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "m/C/NEW/A.TXT"));
  EXPECT_EQ(sh("touch -d '2001-02-03 04:05:06' place/C/NEW/B.TXT && "
               "test \"$(date -r m/C/NEW/B.TXT +%F' '%T)\" = '2001-02-03 04:05:06'"),
            0);
  EXPECT_EQ(sh("chmod a-w place/C/NEW/B.TXT && stat -c %A m/C/NEW/B.TXT | grep -q '^-r-'"), 0);
  EXPECT_NE(sh("echo c 2>/dev/null > place/C/NEW/B.TXT"), 0);
  EXPECT_EQ(sh("chmod u+w place/C/NEW/B.TXT && echo c > place/C/NEW/B.TXT && grep -qx c m/C/NEW/B.TXT"), 0);
  EXPECT_EQ(sh("rm place/C/NEW/B.TXT && rmdir place/C/NEW && test ! -e m/C/NEW"), 0);

  // A file of a name DOS cannot hold is the folder's own, made there as it is and never shortened, and
  // DOS does not see it; such a directory is refused.
  EXPECT_EQ(sh("echo x > place/C/LONGFILENAME.TXT && grep -qx x m/C/LONGFILENAME.TXT"), 0);
  EXPECT_EQ(sh("ls place/C | grep -qi long"), 1);
  EXPECT_EQ(sh("rm place/C/LONGFILENAME.TXT && test ! -e m/C/LONGFILENAME.TXT"), 0);
  EXPECT_NE(sh("mkdir place/C/a.b.c 2>errno.txt"), 0);
  EXPECT_NE(read_file(dir_ / "errno.txt").find("Invalid argument"), std::string::npos);

  // EXIT unmounts.
  type("EXIT\n");
  EXPECT_EQ(wait_end(), 0);
  EXPECT_FALSE(mounted());
}

TEST_F(MountTest, EightReadersAtOnceEachGetTheirOwnBytes) {
  make_machine();
  evict();
  boot();
  EXPECT_EQ(answering("for n in 1 2 3 4 5 6 7 8; do (cat place/C/S/F$n.DAT > got$n) & done; wait; "
                      "for n in 1 2 3 4 5 6 7 8; do cmp got$n orig/F$n.DAT || exit 1; done"),
            0);
}

TEST_F(MountTest, FailOpenGivesNoSuchFileAndAKilledCallerHarmsNothing) {
  make_machine();
  evict();
  boot();
  // Esc at the popup: the open fails, and the file stays moved out.
  EXPECT_NE(answering("cat place/C/S/F1.DAT 2>errno.txt >/dev/null", '\x1b'), 0);
  EXPECT_NE(read_file(dir_ / "errno.txt").find("No such file"), std::string::npos);
  EXPECT_EQ(fs::file_size(dir_ / "m/C/S/F1.DAT"), 0u);

  // A reader killed while the popup asks: the popup is answered later, and all goes on.
  ASSERT_EQ(sh("(cat place/C/S/F2.DAT >/dev/null & echo $! > reader)"), 0);
  for (int i = 0; i < 100 && read_file(dir_ / "err.txt").find("F2.DAT") == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(read_file(dir_ / "err.txt").find("F2.DAT"), std::string::npos);
  ASSERT_EQ(sh("kill -9 $(cat reader)"), 0);
  type("\n");
  EXPECT_EQ(answering("cmp place/C/S/F2.DAT orig/F2.DAT && cat place/C/S/F3.DAT | cmp - orig/F3.DAT"), 0);
  EXPECT_EQ(read_file(dir_ / "m/C/S/F2.DAT"), read_file(dir_ / "orig/F2.DAT"));
}

TEST_F(MountTest, TheEndOfInputAndSigtermUnmount) {
  make_machine(false, 1);
  boot();
  ::close(input_);
  input_ = -1;
  EXPECT_EQ(wait_end(), 0);
  EXPECT_FALSE(mounted());

  boot();
  ::kill(pid_, SIGTERM);
  EXPECT_NE(wait_end(), -1);
  EXPECT_FALSE(mounted());
  // The machine's lock went with it: the machine boots again.
  EXPECT_EQ(sh("'" + ZOLVE + "' -m m run 'DIR C:\\S' >/dev/null"), 0);
}

// A date that DOS cannot hold is the nearest that it can, through the mount as in the folder: never
// date-time 0, which would make the file look like a stub.
TEST_F(MountTest, ADateBefore1980SetThroughTheMountIsTheFirstDayOf1980) {
  make_machine(false, 1);
  boot();
  ASSERT_EQ(sh("touch -d '1975-06-01 12:00' place/C/S/F1.DAT"), 0);
  ASSERT_EQ(sh("test \"$(stat -c %Y m/C/S/F1.DAT)\" = \"$(date -d '1980-01-01 00:00' +%s)\""), 0);
  ASSERT_EQ(sh("test \"$(stat -c %Y place/C/S/F1.DAT)\" = \"$(date -d '1980-01-01 00:00' +%s)\""), 0);
}

// sed -i and editors save through a temporary file of a name DOS cannot hold, then rename it over the
// file: the temporary file lives in the folder itself, and the rename writes its bytes over the file
// through DOS, which keeps the host file's name and mode.
TEST_F(MountTest, ProgramsThatSaveThroughATemporaryFileSaveThroughTheMount) {
  make_machine(false, 1);
  ASSERT_EQ(sh("mkdir m/C/notes && printf 'alpha\\r\\nbeta\\r\\n' > m/C/notes/README.TXT && "
               "chmod 640 m/C/notes/README.TXT && ln -s README.TXT m/C/notes/link.to.it"),
            0);
  boot();
  ASSERT_EQ(sh("sed -i 's/alpha/ALPHA/' place/C/NOTES/README.TXT 2>sed.txt"), 0)
      << read_file(dir_ / "sed.txt");
  EXPECT_EQ(read_file(dir_ / "m/C/notes/README.TXT"), "ALPHA\r\nbeta\r\n");
  ASSERT_EQ(sh("printf 'new bytes' > place/C/S/F1.DAT.new && mv place/C/S/F1.DAT.new place/C/S/F1.DAT"), 0);
  EXPECT_EQ(read_file(dir_ / "m/C/S/F1.DAT"), "new bytes");
  ASSERT_EQ(sh("echo draft > place/C/S/draft.txt~ && cat place/C/S/draft.txt~ >/dev/null && rm "
               "place/C/S/draft.txt~"),
            0);

  EXPECT_EQ(sh("ls -A m/C/notes m/C/S | tr '\\n' ' ' > left.txt"), 0);
  EXPECT_EQ(read_file(dir_ / "left.txt"), "m/C/S: F1.DAT  m/C/notes: README.TXT link.to.it ");
  EXPECT_EQ(sh("stat -c %a m/C/notes/README.TXT | grep -qx 640"), 0) << "the file keeps its mode";
  EXPECT_NE(sh("stat place/C/NOTES/link.to.it >/dev/null 2>&1"), 0) << "a link stays the folder's own";
}

// A folder file named as a DOS device (con.txt, aux.c) is the folder's own, as a long name is: DOS
// would open the device, so the mount reads, lists and writes the file in the folder itself.
TEST_F(MountTest, AFileNamedAsADosDeviceIsTheFoldersOwn) {
  make_machine(false, 1);
  ASSERT_EQ(sh("printf 'notes' > m/C/S/con.txt && printf 'int main;' > m/C/S/aux.c"), 0);
  boot();
  EXPECT_EQ(sh("ls -l place/C/S/con.txt place/C/S/aux.c >/dev/null 2>ls.txt"), 0)
      << read_file(dir_ / "ls.txt");
  EXPECT_EQ(sh("cat place/C/S/con.txt place/C/S/aux.c > both.txt"), 0);
  EXPECT_EQ(read_file(dir_ / "both.txt"), "notesint main;");
  EXPECT_EQ(sh("echo kept > place/C/S/NUL.DAT && grep -qx kept m/C/S/NUL.DAT"), 0)
      << "written to the null device";
  EXPECT_EQ(sh("rm place/C/S/NUL.DAT && test ! -e m/C/S/NUL.DAT"), 0);
}

TEST_F(MountTest, APlaceInsideAHardDiskIsRefused) {
  make_machine(false, 1);
  EXPECT_EQ(sh("'" + ZOLVE + "' -m m boot --mount m/C/SUB </dev/null >/dev/null 2>err.txt"), 125);
  EXPECT_NE(read_file(dir_ / "err.txt").find("inside the folder of drive C:"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "m/C/SUB"));
}

// `cat` of 1,000 present files through the mount against the same in the plain folder, and the
// monitor's share: the same through a mount of a machine without it. The files are made through the
// mount, so that the monitor has catalogued them as it does every file made while it runs. Each figure
// is the best of three runs, so that a busy machine's noise does not decide it.
TEST_F(MountTest, BenchmarkCatOfAThousandFiles) {
  const auto best_time_of = [this](const std::string& command) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(sh(command), 0);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const std::string cat_all = "for n in $(seq 1 1000); do cat place/C/B/F$n.TXT; done >/dev/null";
  const auto measure = [&](bool with_monitor) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    make_machine(with_monitor, 1);
    boot();
    EXPECT_EQ(sh("mkdir place/C/B && for n in $(seq 1 1000); do echo \"file $n\" > place/C/B/F$n.TXT; done"),
              0);
    const double mounted_time = best_time_of(cat_all);
    stop();
    return mounted_time;
  };
  const double with_monitor = measure(true);
  const double plain = best_time_of("for n in $(seq 1 1000); do cat m/C/B/F$n.TXT; done >/dev/null");
  const double without_monitor = measure(false);
  const double share = (with_monitor - without_monitor) / with_monitor;
  std::cout << "cat of 1,000 files: plain folder " << plain << " s, through the mount " << with_monitor
            << " s (without the monitor " << without_monitor << " s); the monitor's share " << share * 100
            << "%\n";
  EXPECT_LE(share, 0.2);
}

}  // namespace
