/*
 * Collects the file records that have a backup chain from a raw data file, then lets the drive
 * letters in those backups vote on whose records they are. refuse_catalogues_on_the_wrong_drive
 * runs both steps for each monitored drive in turn and ends the program at the first mismatch, so
 * it has to run before anything that changes a catalogue.
 */
#include "checks/catalogue_owner.h"

#include <array>
#include <cstring>
#include <map>

#include "checks/backups_in_use.h"
#include "common/messages.h"

namespace checks {

namespace {

constexpr std::size_t DATA_BLOCK = formats::CAT_BLOCKSIZE;
constexpr std::size_t RECORDS_PER_BLOCK = 42;
constexpr int EXIT_WRONG_DRIVE = 5;

}  // namespace

std::vector<formats::TCatRec> records_with_backups(const platform::Process& process, std::uint16_t handle) {
  std::vector<formats::TCatRec> records;
  std::array<std::uint8_t, DATA_BLOCK> block{};
  for (std::int32_t at = 0;; at += static_cast<std::int32_t>(DATA_BLOCK)) {
    // The seek is absolute, so a block passed over with continue does not shift the ones after it;
    // a short block ends the reading.
    if (!process.calls().seek(handle, at, platform::SeekFrom::start)) break;
    const auto read = process.calls().read(handle, block);
    if (!read || *read != DATA_BLOCK) break;
    const std::size_t used = static_cast<std::size_t>(block[0] | (block[1] << 8));
    if (used % formats::CAT_RECLEN != 0 || used / formats::CAT_RECLEN > RECORDS_PER_BLOCK) continue;
    for (std::size_t j = 0; j < used / formats::CAT_RECLEN; ++j) {
      formats::TCatRec record{};
      std::memcpy(&record, block.data() + 2 + formats::CAT_RECLEN * j, sizeof record);
      if (record.RECIND == formats::CAT_FILE && record.BACKPTR.get() != 0) records.push_back(record);
    }
  }
  return records;
}

std::optional<char> records_belong_to(const common::System& system,
                                      const std::vector<formats::TCatRec>& records, char own) {
  const platform::Process& process = system.process();
  const std::uint32_t readable = BackupsInUse::readable_records(process, system.backups_handle());
  std::map<char, int> votes;
  for (const formats::TCatRec& record : records)
    if (const std::optional<char> drive =
            BackupsInUse::drive_of_backup(process, system.backups_handle(), readable, record))
      ++votes[*drive];
  // One vote for own outweighs the rest: with own C, one vote for C and fifty for D still give C.
  if (votes.contains(own)) return own;
  std::optional<char> other;
  int most = 0;
  // Letters come in ascending order and a later one needs strictly more votes, so three each for C
  // and D give C. Drives that are not monitored are left out.
  for (const auto& [drive, count] : votes)
    if (system.drive_index(drive) != 0 && count > most) other = drive, most = count;
  return other;
}

void refuse_catalogues_on_the_wrong_drive(common::System& system) {
  for (int drive = 1; drive <= static_cast<int>(system.drive_letters().size()); ++drive) {
    const char letter = system.drive_letter(drive);
    const std::vector<formats::TCatRec> records =
        records_with_backups(system.process(), system.monitor_control_block(drive).DATHANDLE);
    const std::optional<char> owner = records_belong_to(system, records, letter);
    // No owner means that no monitored drive got a vote, which proves nothing against this
    // catalogue.
    if (!owner || *owner == letter) continue;
    {
      const common::OwnProcessScope own(system.process());
      system.process().write_line("~ZOLVE database on drive " + std::string(1, letter) +
                                  " holds the records of drive " + std::string(1, *owner));
    }
    common::halt(system.process(), "Use ~COMPACT /F to put each database back on its drive",
                 EXIT_WRONG_DRIVE);
  }
}

}  // namespace checks
