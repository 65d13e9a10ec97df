#pragma once
// A fault of the host side: no machine, a bad machine.ini, a refused folder, a machine that is
// running already. Scripts tell it from a DOS program's exit code by 125, and a person reads one line
// that says what to do, so the message is that line and nothing else.

#include <stdexcept>
#include <string>

namespace host {

constexpr int EXIT_HOST_FAULT = 125;

class HostFault : public std::runtime_error {
 public:
  explicit HostFault(const std::string& line) : std::runtime_error(line) {}
};

}  // namespace host
