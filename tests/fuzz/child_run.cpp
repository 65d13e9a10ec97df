#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fuzz {

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// In the child: its own process group, so that a kill reaches whatever it started, then the program.
[[noreturn]] void become(const std::vector<std::string>& argv, const fs::path& folder, int input,
                         int output) {
  ::setpgid(0, 0);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(output, STDERR_FILENO);
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const fs::path& folder, const std::string& input,
                      std::chrono::milliseconds limit) {
  const fs::path input_file = fs::temp_directory_path() / ("zolve-fuzz-in." + std::to_string(::getpid()));
  const fs::path output_file = fs::temp_directory_path() / ("zolve-fuzz-out." + std::to_string(::getpid()));
  std::ofstream(input_file, std::ios::binary) << input;
  const int in_fd = ::open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
  const int out_fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in_fd < 0 || out_fd < 0)
    throw std::runtime_error("cannot make the files of a child's input and output");

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) become(argv, folder, in_fd, out_fd);
  ::setpgid(pid, pid);
  ::close(in_fd);
  ::close(out_fd);

  ChildResult result;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = read_all(output_file);
  fs::remove(input_file);
  fs::remove(output_file);
  return result;
}

}  // namespace fuzz
