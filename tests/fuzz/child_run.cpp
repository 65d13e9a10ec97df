/*
 * Starts a program in its own process group, feeds it from a file or a pipe, and looks at it about
 * every 5 ms until it ends or is killed. Output goes to a temporary file, so a child that writes a
 * lot never blocks on a full pipe. The callbacks of ChildControl run between looks, and the time
 * they take counts towards the limit. The temporary files are named by process id alone, so one
 * process must run its children one after another.
 */
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace fuzz {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// In the child: its own process group, so that a kill reaches whatever it started, then the program.
[[noreturn]] void become(const std::vector<std::string>& argv, const fs::path& folder, int input,
                         int output) {
  ::setpgid(0, 0);
  ::dup2(input, STDIN_FILENO);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(output, STDERR_FILENO);
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  // The pointers borrow the strings of `argv`, and the null entry ends the list as execvp
  // requires. execvp returns only on failure, which then shows as exit code 127.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

fs::path own_file(const char* what) {
  return fs::temp_directory_path() / ("zolve-fuzz-" + std::string(what) + "." + std::to_string(::getpid()));
}

// Appends what the child has written since the last look.
bool read_more(int fd, std::string& output) {
  char buffer[65536];
  bool grew = false;
  for (;;) {
    // At the present end of a regular file read gives 0 without waiting, so the loop stops once it
    // has caught up; the next call goes on from the same offset.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return grew;
    output.append(buffer, static_cast<std::size_t>(got));
    grew = true;
  }
}

// Starts the child with `input_fd` as its standard input and `writer` (or -1) as the caller's end of
// it, and watches it within the limit.
ChildResult run(const std::vector<std::string>& argv, const fs::path& folder, int input_fd, int writer,
                std::chrono::milliseconds limit, const ChildControl& control) {
  const fs::path output_file = own_file("out");
  const int out_fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A second open has an offset of its own, so reading here does not move the place where the
  // child writes.
  const int watch_fd = ::open(output_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (input_fd < 0 || out_fd < 0 || watch_fd < 0)
    throw std::runtime_error("cannot make the files of a child's input and output");

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // Child and parent both set the process group, so it exists before the first kill whichever of
  // them runs first.
  if (pid == 0) become(argv, folder, input_fd, out_fd);
  ::setpgid(pid, pid);
  ::close(input_fd);
  ::close(out_fd);

  ChildResult result;
  int status = 0;
  rusage usage{};
  auto last_output = Clock::now();
  // The child's inherited copy of the write end closes at exec, so closing this one is what ends
  // its input. The -1 makes a second call do nothing.
  const auto end_input = [&] {
    if (writer >= 0) ::close(writer);
    writer = -1;
  };
  for (;;) {
    // Asked before the limit, so a child that has already ended is not reported as timed out.
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) break;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool grew = read_more(watch_fd, result.output);
    if (grew) last_output = Clock::now();
    if (Clock::now() - start > limit) result.timed_out = true;
    if (!result.timed_out && control.stop && control.stop(result.output, seconds)) result.killed = true;
    if (result.timed_out || result.killed) {
      ::kill(-pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    if (control.answer && writer >= 0) {
      const Reply reply = control.answer(result.output);
      // The keys are few, well within what a pipe holds, so the write does not wait; a child that has
      // already ended takes none.
      if (!reply.keys.empty()) (void)!::write(writer, reply.keys.data(), reply.keys.size());
      if (reply.end_of_input) end_input();
    }
    if (control.idle.count() > 0 && writer >= 0 && Clock::now() - last_output > control.idle) {
      result.idled = true;
      end_input();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end_input();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peak_kilobytes = usage.ru_maxrss;
  // The child can write between the last look and its end, so the rest is fetched before the file
  // is removed.
  read_more(watch_fd, result.output);
  ::close(watch_fd);
  fs::remove(output_file);
  return result;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const fs::path& folder, const std::string& input,
                      std::chrono::milliseconds limit) {
  const fs::path input_file = own_file("in");
  std::ofstream(input_file, std::ios::binary) << input;
  const int in_fd = ::open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
  ChildResult result = run(argv, folder, in_fd, -1, limit, {});
  fs::remove(input_file);
  return result;
}

ChildResult run_child_controlled(const std::vector<std::string>& argv, const fs::path& folder,
                                 const ChildControl& control, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  return run(argv, folder, pipe_fds[0], pipe_fds[1], limit, control);
}

ChildResult run_child_at_prompt(const std::vector<std::string>& argv, const fs::path& folder,
                                const std::string& prompt, const std::function<void()>& when_prompted,
                                const std::string& input, std::chrono::milliseconds limit) {
  ChildControl control;
  control.answer = [&](std::string_view output) -> Reply {
    // The whole output is searched, so a prompt that arrived in two parts is still found. The
    // reply ends the input, after which `answer` is not called again, so `when_prompted` runs at
    // most once.
    if (output.find(prompt) == std::string_view::npos) return {};
    when_prompted();
    return {input, true};
  };
  return run_child_controlled(argv, folder, control, limit);
}

std::string last_lines(const std::string& text, std::size_t lines) {
  std::size_t at = text.size();
  // There is one pass more than `lines`, because the first finds the newline that ends the text.
  // For "a\nb\nc\n" and 1, the passes stop at offsets 5 and 3, which leaves "c\n".
  for (std::size_t i = 0; i <= lines; ++i) {
    if (at == 0) return text;
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

// Children inherit this environment, so it is set before the sweep starts any. The sanitizer
// options keep a value the user has already set; the mtools one is overwritten.
int run_sweep(std::string_view program, const std::function<int()>& sweep) {
  try {
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0", 0);
    ::setenv("UBSAN_OPTIONS", "print_stacktrace=1", 0);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::signal(SIGPIPE, SIG_IGN);
    return sweep();
  } catch (const std::exception& error) {
    std::cerr << program << ": " << error.what() << '\n';
    return 2;
  }
}

}  // namespace fuzz
