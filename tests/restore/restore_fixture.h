#pragma once
// A live system for ~RESTORE's stories: C:'s catalogue and both control files, a stand-in monitor that
// answers the installation check, pool diskettes labelled and numbered as enrolment leaves them, and
// generations laid on them piece by piece as the backup run writes them (compressed or plain, split
// over disks, copied to a duplex partner). Diskettes can be swapped at the next disk check, and a
// diskette can be made to fail reads of its pieces from a byte on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"
#include "test_machine.h"

namespace restore::testing {

inline constexpr std::uint32_t POOL_SERIAL = 0x5A4F4C56;

struct PieceSpec {
  std::uint16_t slot = 1;
  std::size_t bytes = 0;  // of the stream or the file; 0 = the rest
};

class Live {
 public:
  Live(testing_support::TestMachine& pc, platform::Process& process);

  // A pool disk in slot order: a blank diskette labelled "~ZOLVE    n" with the pool serial, in `drive`.
  // An image of the caller's, such as a big FAT16 one, may stand in for the blank diskette.
  std::uint16_t enrol(char drive, std::uint16_t partner_of = 0, const std::filesystem::path& image = {});
  std::filesystem::path image(std::uint16_t slot) const { return images_.at(slot); }
  void insert(std::uint16_t slot);

  // A file record of the root; returns it as stored.
  formats::TCatRec add_file(const std::string& name, std::uint8_t flags = 0, std::uint32_t zlvdt = 0);
  // Lays a new newest generation of the file on the pool and links it to its record.
  void back_up(const std::string& name, std::string_view bytes, std::uint32_t datetime, bool compressed,
               std::vector<PieceSpec> pieces = {{}});
  formats::TCatRec record(const std::string& name);
  void update(const formats::TCatRec& record);
  // A record of ~BACKUPS.CTL as stored, and one written over it, so that a story can damage a chain.
  formats::TBackupRec piece(std::uint32_t number);
  void update_piece(std::uint32_t number, const formats::TBackupRec& piece);

  // ~RESTORE with the command tail; its exit code.
  int restore(const std::string& tail);

  // At each disk check on the drive, the next of these diskettes is put in first.
  void swap_at_checks(char drive, std::vector<std::uint16_t> slots);
  void fail_reads_from(std::uint16_t slot, std::uint32_t offset) { bad_[images_.at(slot)] = offset; }
  // DOS's flush of its buffers fails from now on, as on a disk that cannot write back.
  void fail_flushes() { fail_flushes_ = true; }

  platform::Process& process;

 private:
  platform::DosReply hook(platform::DosCall& call,
                          const std::function<platform::DosReply(platform::DosCall&)>& pass);
  std::uint16_t next_record();

  testing_support::TestMachine& pc_;
  keyfile::TKeyFile* catalogue_ = nullptr;
  std::uint16_t disks_ = 0;
  std::uint16_t backups_ = 0;
  std::map<std::uint16_t, std::filesystem::path> images_;
  std::map<std::uint16_t, char> drives_;
  std::map<char, std::filesystem::path> inserted_;
  std::map<char, std::deque<std::uint16_t>> swaps_;
  std::map<std::filesystem::path, std::uint32_t> bad_;
  bool fail_flushes_ = false;
  std::map<std::uint16_t, std::filesystem::path> piece_handles_;
};

class RestoreStory : public ::testing::Test {
 protected:
  explicit RestoreStory(testing_support::TestMachineOptions options = {});
  // Tells a story to a live system; the system lives for the story.
  void live(const std::function<void(Live&)>& story);
  std::string read(const std::string& path) { return pc.read(path); }

  testing_support::TestMachine pc;
};

std::string text_of_size(std::size_t size);
std::string noise_of_size(std::size_t size, unsigned seed = 1);
std::uint32_t dos_date(int year, int month, int day, int hour = 0, int minute = 0);

}  // namespace restore::testing
