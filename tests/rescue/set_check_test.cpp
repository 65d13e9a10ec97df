// The control files of a recovery set, read as ~RECOVER reads them before it puts them in place: one
// small pool of two disks and five pieces, whole, and then with one thing damaged in each case.

#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rescue/set_check.h"

using formats::TBackupRec;
using formats::TBackupsHeader;
using formats::TDiskRec;
using formats::TDisksHeader;
using rescue::Bytes;
using testing::HasSubstr;

namespace {

// A pool that is sound as built. A test spoils single fields and then calls files(), which turns
// the current state into the bytes of both control files.
struct Pool {
  TDisksHeader disks{};
  std::vector<TDiskRec> disk{2};
  TBackupsHeader backups{};
  // Five zeroed records. The chains count records from 1, so record n is piece[n - 1], and a link
  // of 0 ends a chain; the same shift holds for `disk`.
  std::vector<TBackupRec> piece{5};
  std::size_t cut = 0;  // bytes cut off the end of ~BACKUPS.CTL

  Pool() {
    // The counts in both headers include the header record itself: two disks give 3 here, five
    // pieces give 6 for NEXTFREE.
    disks.NEXTSLOT = 3;
    // Both files must carry the same stamp, or they are not taken as belonging together.
    disks.GENDATE.assign("95/12/12");
    disks.DRIVES.assign("CD", '\0');
    backups.GENDATE.assign("95/12/12");
    backups.NEXTFREE = 6;
    backups.FREECHAIN = 4;  // 4 -> 5
    piece[3].NEXTPTR = 5;
    // Puts all the pieces on disk 1 first; the assignment for piece[2] at the end has to come
    // after this loop, because record 3 hangs on the delete chain of disk 2 and must lie there.
    for (TBackupRec& record : piece) record.DISKID = 1;
    piece[0].NEXTPTR = 2;  // a file's two generations, 1 -> 2
    disk[1].DCHAIN = 3;    // one released piece on disk 2
    disk[0].VOLSER.assign("~ZOLVE    1");
    disk[1].VOLSER.assign("~ZOLVE    2");
    piece[2].DISKID = 2;
  }

  // Adds the record's memory image as it is, so the struct's layout is the file's layout.
  template <typename T>
  static void append(Bytes& bytes, const T& record) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(&record);
    bytes.insert(bytes.end(), from, from + sizeof record);
  }
  // Writes each file as its header followed by its records in order. The cut is taken off the
  // finished bytes, so the header still counts the piece that is gone.
  rescue::ControlFiles files() const {
    Bytes disk_bytes, backup_bytes;
    append(disk_bytes, disks);
    for (const TDiskRec& record : disk) append(disk_bytes, record);
    append(backup_bytes, backups);
    for (const TBackupRec& record : piece) append(backup_bytes, record);
    backup_bytes.resize(backup_bytes.size() - cut);
    return {disk_bytes, backup_bytes};
  }
};

TEST(RecoverySetCheck, FindsEachDamageOfTheControlFiles) {
  // The untouched pool must pass both checks first; only then can a problem below be put down to
  // the damage of its case.
  EXPECT_EQ(Pool().files().problem(), std::nullopt);
  EXPECT_EQ(Pool().files().generations_problem(1), std::nullopt);

  // The damage is a function on the pool, so a case can change one field or several. Two examples:
  // NEXTPTR 4 in record 5 closes the free chain to 4, 5, 4, and a NEXTSLOT of 4 stands against a
  // file of one header and two disks, 3 records.
  struct Case {
    const char* damage;
    std::function<void(Pool&)> make;
    const char* says;
  } cases[] = {
      {"the last piece cut off", [](Pool& p) { p.cut = 39; },
       "~BACKUPS.CTL is damaged: it holds 5 records, its header counts 6"},
      {"a disk record missing", [](Pool& p) { p.disks.NEXTSLOT = 4; },
       "~DISKS.CTL is damaged: it holds 3 records, its header counts 4"},
      {"no build stamp", [](Pool& p) { p.disks.GENDATE.assign("\xff\xff"); },
       "its header has no build stamp"},
      {"stamps that differ", [](Pool& p) { p.backups.GENDATE.assign("94/06/01"); },
       "~BACKUPS.CTL is damaged: its build stamp is not that of ~DISKS.CTL"},
      {"a free chain past the end", [](Pool& p) { p.piece[4].NEXTPTR = 70000; },
       "the free chain runs to record 70000, beyond the 5 records of ~BACKUPS.CTL"},
      {"a free chain in a ring", [](Pool& p) { p.piece[4].NEXTPTR = 4; },
       "the free chain comes back to record 4"},
      {"a delete chain past the end", [](Pool& p) { p.disk[1].DCHAIN = 9; },
       "the delete chain of disk 2 runs to record 9"},
      {"a pending chain past the end",
       [](Pool& p) {
         // The pending chain is linked through BKPDT, not NEXTPTR: it starts at record 1 and from
         // there points to 12, past the five pieces.
         p.backups.PENDHEAD = 1;
         p.piece[0].BKPDT = 12;
       },
       "the pending chain runs to record 12"},
      {"a partner disk the pool lacks", [](Pool& p) { p.disk[0].DUPLEXID = 7; },
       "disk 1 names partner disk 7, beyond the 2 of the pool"},
      {"no monitored drive", [](Pool& p) { p.disks.DRIVES.assign("", '\0'); },
       "~DISKS.CTL is damaged: its header names no monitored drive"},
      {"a drive letter damaged", [](Pool& p) { p.disks.DRIVES.assign("C\x85", '\0'); },
       "its header names no monitored drive"},
      {"a label zeroed", [](Pool& p) { p.disk[1].VOLSER.assign("", '\0'); }, "disk 2 has lost its label"},
      {"a label's number damaged", [](Pool& p) { p.disk[0].VOLSER.assign("~ZOLVE  \xa0 1"); },
       "disk 1 has lost its label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    // A fresh pool for each case, so damages do not add up.
    Pool pool;
    c.make(pool);
    const auto problem = pool.files().problem();
    // An assertion and not an expectation, because the text is taken out of the optional in the
    // next step.
    ASSERT_TRUE(problem);
    EXPECT_THAT(*problem, HasSubstr(c.says));
  }
}

TEST(RecoverySetCheck, FollowsTheGenerationsACatalogueNames) {
  Pool pool;
  // Record 1 already points to 2, so this closes the ring 1, 2, 1.
  pool.piece[1].NEXTPTR = 1;
  // An absent problem becomes empty text, which fails the match in the ordinary way.
  EXPECT_THAT(pool.files().generations_problem(1).value_or(""),
              HasSubstr("its backup chain comes back to record 1"));
  // The ring is opened again before the next damage, as the pool is shared within this test and
  // the chain has to end for the disk number to be the only fault.
  pool.piece[1].NEXTPTR = 0;
  pool.piece[1].DISKID = 9;
  EXPECT_THAT(pool.files().generations_problem(1).value_or(""),
              HasSubstr("holds record 2, on disk 9, which the pool does not have"));
  // The start itself lies past the five pieces, so the walk has to be refused before any record is
  // read.
  EXPECT_THAT(pool.files().generations_problem(6).value_or(""), HasSubstr("runs to record 6"));
}

}  // namespace
