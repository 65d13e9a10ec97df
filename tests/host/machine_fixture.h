/*
 * Gives each test a fresh scratch folder and the path of a machine inside it, with helpers to make
 * that machine, add other folders beside it, and read and write files as raw bytes. The whole
 * scratch folder is removed after the test.
 */
#pragma once
// A scratch folder per test, with a machine made in it on demand.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/machine_folder.h"

namespace host {

class MachineFolder : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zolve-host-XXXXXX").string();
    // mkdtemp writes the unique name over the X's, so it needs a buffer it may change.
    scratch = mkdtemp(pattern.data());
    // Only named here: the folder doesn't exist until make() is called.
    root = scratch / "machine";
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  MachineConfig make(const std::vector<ExtraDisk>& disks = {}) { return make_machine(root, disks); }

  std::filesystem::path folder(const std::string& name) {
    std::filesystem::create_directories(scratch / name);
    return scratch / name;
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path scratch;
  std::filesystem::path root;
};

}  // namespace host
