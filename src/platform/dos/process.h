#pragma once
// A running program as the system's code sees it. A program is a function from a Process& to an exit
// code; it reaches DOS through its calls, which travel the INT 21h vector, and through the kernel's
// direct services (memory, processes, clock, tables). A stop with an exit code is one exception, caught
// where the program was started.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_calls.h"

namespace platform {

class Dos;
struct Pc;

// Thrown to end a program: exit (4Ch), stay resident (31h) or a break.
struct ProgramExit {
  int code = 0;
  enum class Kind : std::uint8_t { normal = 0, ctrl_c = 1, resident = 3 } kind = Kind::normal;
  std::uint16_t keep_paragraphs = 0;
};

class Process {
 public:
  Process(Dos& dos, std::uint16_t psp, std::string program_path, std::string command_tail);
  // A process whose calls take another road to the vector: a Windows task's take the machine's turn.
  Process(Dos& dos, std::uint16_t psp, std::string program_path, std::string command_tail, DosCalls calls);

  Dos& dos() const { return dos_; }
  Pc& pc() const;
  const DosCalls& calls() const { return calls_; }
  std::uint16_t psp() const { return psp_; }
  // The full path of the program file, as DOS stores it after the environment.
  const std::string& program_path() const { return program_path_; }
  // What followed the program's name on the command line, with its leading blank.
  const std::string& command_tail() const { return command_tail_; }
  std::optional<std::string> environment(std::string_view name) const;

  // Standard output and error through handles 1 and 2, as the program's writes go.
  void write(std::string_view text) const;
  void write_line(std::string_view text = {}) const { write(std::string(text) + "\r\n"); }
  void write_error(std::string_view text) const;

  [[noreturn]] void exit(int code) const { throw ProgramExit{code}; }

 private:
  Dos& dos_;
  DosCalls calls_;
  std::uint16_t psp_;
  std::string program_path_;
  std::string command_tail_;
};

// What the table of programs gives for a name found in a program file.
struct ProgramImage {
  std::function<int(Process&)> main;
  // Lays a load image into memory at a segment (load overlay); absent for programs that have none.
  std::function<void(Process& loader, std::uint16_t segment)> load_overlay;
};

using ProgramTable = std::function<const ProgramImage*(std::string_view name)>;

}  // namespace platform
