#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "host_files.h"

namespace fuzz {

using testing_support::read_file;

namespace {

namespace fs = std::filesystem;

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

fs::path own_file(const char* what) {
  return fs::temp_directory_path() / ("zolve-fuzz-" + std::string(what) + "." + std::to_string(::getpid()));
}

// Starts the child with `input_fd` as its standard input and waits for it within the limit; `poll` is
// called while it runs, with the output so far.
ChildResult run(const std::vector<std::string>& argv, const fs::path& folder, int input_fd,
                std::chrono::milliseconds limit, const std::function<void(const std::string&)>& poll) {
  const fs::path output_file = own_file("out");
  const int out_fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (input_fd < 0 || out_fd < 0)
    throw std::runtime_error("cannot make the files of a child's input and output");

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) become(argv, folder, input_fd, out_fd);
  ::setpgid(pid, pid);
  ::close(input_fd);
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
    if (poll) poll(read_file(output_file));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = read_file(output_file);
  fs::remove(output_file);
  return result;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const fs::path& folder, const std::string& input,
                      std::chrono::milliseconds limit) {
  const fs::path input_file = own_file("in");
  std::ofstream(input_file, std::ios::binary) << input;
  const int in_fd = ::open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
  ChildResult result = run(argv, folder, in_fd, limit, {});
  fs::remove(input_file);
  return result;
}

ChildResult run_child_at_prompt(const std::vector<std::string>& argv, const fs::path& folder,
                                const std::string& prompt, const std::function<void()>& when_prompted,
                                const std::string& input, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  int writer = pipe_fds[1];
  const auto feed = [&](const std::string& output) {
    if (writer < 0 || output.find(prompt) == std::string::npos) return;
    when_prompted();
    // The keys are few, well within what a pipe holds, so the write does not wait; a child that has
    // already ended takes none.
    (void)!::write(writer, input.data(), input.size());
    ::close(writer);
    writer = -1;
  };
  ChildResult result = run(argv, folder, pipe_fds[0], limit, feed);
  if (writer >= 0) ::close(writer);
  return result;
}

}  // namespace fuzz
