#pragma once
// A machine with COMMAND.COM on C: and two small programs: CODE ends with the number in its command
// tail, SHOWENV prints the variable its tail names. The shell runs as it does at boot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/shell/shell.h"
#include "test_machine.h"

// Every start of a first program takes five entries of DOS's open-file table for its console handles,
// and they stay taken; a roomy table lets one test start the shell many times.
inline testing_support::TestMachineOptions roomy(testing_support::TestMachineOptions options = {}) {
  options.dos.files = 250;
  return options;
}

class ShellTest : public testing::Test {
 protected:
  ShellTest() : pc(roomy()) {
    pc.add_program("COMMAND",
                   [this](platform::Process& process) { return platform::shell_main(process, hooks); });
    pc.install_program("C:\\COMMAND.COM", "COMMAND");
    pc.add_program("CODE", [](platform::Process& process) { return std::stoi(process.command_tail()); });
    pc.install_program("C:\\CODE.EXE", "CODE");
    pc.add_program("SHOWENV", [](platform::Process& process) {
      const std::string name(process.command_tail().substr(1));
      process.write_line(name + " is [" + process.environment(name).value_or("none") + "]");
      return 0;
    });
    pc.install_program("C:\\SHOWENV.EXE", "SHOWENV");
  }

  int run(const std::string& line) { return pc.dos->start("C:\\COMMAND.COM", " /C " + line); }
  int boot() { return pc.dos->start("C:\\COMMAND.COM", " /P"); }

  platform::DosDateTime datetime_of(const std::string& path) {
    platform::DosDateTime found;
    pc.run_as("TEST", [&](platform::Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ);
      found = process.calls().get_datetime(handle.value()).value();
      (void)process.calls().close(*handle);
      return 0;
    });
    return found;
  }

  void set_datetime(const std::string& path, platform::DosDateTime when) {
    pc.run_as("TEST", [&](platform::Process& process) {
      const auto handle = process.calls().open(path, platform::OPEN_READ_WRITE);
      (void)process.calls().set_datetime(handle.value(), when);
      (void)process.calls().close(*handle);
      return 0;
    });
  }

  testing_support::TestMachine pc;
  platform::ShellHooks hooks;
};
