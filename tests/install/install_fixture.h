#pragma once
// One machine for the installer's tests: C: with DOS's two start-up files, an installation diskette in
// A: with its list of programs, and a transcript of the console that holds the framed screen's texts
// and the lines written through DOS in the order they came, as a pipe shows them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalogue.h"
#include "install/installer_state.h"
#include "test_machine.h"

namespace install {

class Transcript : public platform::ScreenObserver {
 public:
  void teletype(std::string_view text) override { text_ += text; }
  void cells_written(int, int, std::string_view text) override {
    if (!text_.empty() && text_.back() != '\n') text_ += '\n';
    text_ += std::string(text) + "\n";
  }
  void before_key_wait() override {}
  void popup(bool) override {}

  std::string text_;
};

class InstallerMachine : public ::testing::Test {
 protected:
  explicit InstallerMachine(testing_support::TestMachineOptions options = {});

  // Runs A:\~INSTALL with the command tail; the keys are typed ahead.
  int install(std::string_view keys, std::string_view tail = "");
  // Runs the body as ~INSTALL would, with an installer of its own on the boot drive C:.
  int with_installer(const std::function<void(Installer&)>& body);
  // Every record of a drive's catalogue, in key order.
  std::vector<formats::TCatRec> catalogue(char drive);
  std::string shown() const { return transcript_.text_; }
  std::string screen_row(int row) const { return pc.pc.screen.row_text(row - 1); }

  testing_support::TestMachine pc;

 private:
  Transcript transcript_;
};

// Catalogue keys read back as "NAME.EXT".
std::string name_of(const formats::TCatKey& key);

}  // namespace install
