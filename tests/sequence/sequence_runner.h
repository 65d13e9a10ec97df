#pragma once
// Runs the steps of a sequence on a machine and holds the machine, after every step, to what must
// always be true: each file reads back as the user last left it, or as one of its backups where the
// user asked for one; the four checkers find nothing and every diskette passes fsck.fat; no program
// fails or prints an error unless the step was made to cause that, and then it says what it must;
// nothing outside the machine and its disks changes; and no program's memory passes 32 MB.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sequence_machine.h"
#include "sequence_steps.h"
#include "tree_snapshot.h"
#include "user_files.h"

namespace sequence {

class Runner {
 public:
  Runner(Machine& machine, UserFiles files);

  // What went wrong in the step or after it; empty when all holds.
  std::string run(const Step& step);
  // At the end of a sequence: every Zolved-Out file is opened, and must come back whole.
  std::string read_back_all();

 private:
  struct Expect {
    std::vector<int> exit_codes = {0};
    std::vector<std::string> needs;   // texts the output must hold
    std::vector<std::string> allows;  // error texts that the step was made to cause
  };

  std::string file_step(const Step& step);
  std::string host_step(const Step& step, bool exists, const Version& version);
  std::string program_step(const Step& step);
  std::string kill_step(const Step& step);
  std::string judge(const std::string& what, const fuzz::ChildResult& result, const Expect& expect,
                    const User& user);
  void expect_pool(Expect& expect) const;
  bool pool_has_room() const;
  int pending_disk() const;  // the ~BACKUPS.CTL header's slot of the disk of pending copies, or 0
  std::string check();
  std::string check_files();
  std::string check_file(const std::string& path, const Version& now) const;
  // Every file and directory of the user's on the hard disks, until `visit` answers false.
  void for_each_user_entry(
      const std::function<bool(const std::string& path, const std::filesystem::path& file, bool directory)>&
          visit) const;
  std::string check_diskettes();
  // After a program that may have changed files: each change must be a version of the file's backups.
  std::string take_restored(const std::string& line);
  void remember_backups(const std::string& line);
  void note_enrolled(const std::string& output);
  bool any_user_file_under(const std::string& line) const;
  bool is_stub(const std::string& path) const;

  Machine& machine_;
  UserFiles files_;
  fuzz::TreeSnapshot outside_;
  std::vector<int> primaries_;  // label numbers of the pool disks runs write to first
  std::vector<int> inactive_;
  bool killed_ = false;  // a run has been killed in this sequence
  // A run was killed after it had filled the pool, which may have no disk with room left since.
  bool pool_may_be_full_ = false;
};

}  // namespace sequence
