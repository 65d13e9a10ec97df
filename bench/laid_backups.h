/*
 * Walks an open catalogue and gives its file records made-up backup pieces, so that catalogue,
 * piece records and disk records agree with one another. Each piece is written as its file is
 * found, while the disk records gather their counts in memory and are written after the walk. The
 * header of the backups file comes last, since it depends on how many pieces were laid. The caller
 * opens the catalogue beforehand and closes it afterwards. No file data is stored: only the
 * records are made.
 */
#pragma once
// Backups laid straight into the control files for the checkers' benchmarks: one piece for each of the
// first `pieces` files of a catalogue, on `disk_count` pool disks in turn, each file's record naming its
// piece.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/control_files.h"
#include "common/dos_helpers.h"
#include "formats/catalogue.h"
#include "formats/control_files.h"
#include "keyfile/key_file.h"
#include "platform/dos/process.h"

// The number of pieces laid; 0 when the control files cannot be made or a record not updated.
inline int lay_backups(platform::Process& process, keyfile::TKeyFile& catalogue,
                       const std::string& control_folder, std::uint32_t pieces, std::uint16_t disk_count) {
  const auto disks = common::create_file(process, control_folder + "~DISKS.CTL");
  const auto backups = common::create_file(process, control_folder + "~BACKUPS.CTL");
  if (!disks || !backups) return 0;
  formats::TDisksHeader disks_header{};
  // Slots run from 1 to disk_count, so with 100 disks the next slot and label are both 101.
  disks_header.NEXTSLOT = disks_header.NEXTLABEL = static_cast<std::uint16_t>(disk_count + 1);
  disks_header.GENDATE.assign(formats::GENDATE);
  disks_header.DRIVES.assign("C", '\0');
  common::update_disks_header(process, *disks, disks_header);
  // The extra element lets a slot number serve directly as the index; element 0 is never written
  // out.
  std::vector<formats::TDiskRec> pool(disk_count + 1);
  for (int slot = 1; slot <= disk_count; ++slot) {
    char label[12];
    // The number is padded to five places, so the label has 11 characters and just fits with its
    // closing zero.
    std::snprintf(label, sizeof label, "~ZOLVE%5d", slot);
    formats::TDiskRec& disk = pool[static_cast<std::size_t>(slot)];
    disk.VOLSER.assign(label);
    disk.DISKDRV = 'A';
    disk.CLSIZE = 512;
    disk.set_space(1'000'000);
  }

  formats::TCatRec record{};
  const std::array<std::uint8_t, 2> root = {0, 0};
  // This only sets the starting position: the loop steps on before it looks at a record. If the
  // search fails, no pieces are laid and the headers are still written.
  keyfile::TKeyStatus status =
      keyfile::key_find(process.calls(), catalogue, platform::bytes_of(record), root);
  std::uint32_t number = 0;
  while (status == keyfile::KEY_OK && number < pieces) {
    status = keyfile::key_next(process.calls(), catalogue, platform::bytes_of(record));
    // A failed step goes back to the loop's condition and ends the walk; a record that is not a
    // file is passed over without being counted.
    if (status != keyfile::KEY_OK || record.RECIND != formats::CAT_FILE) continue;
    ++number;
    // With 100 disks, piece 1 goes to slot 2, piece 99 to slot 100 and piece 100 to slot 1.
    const auto slot = static_cast<std::uint16_t>(1 + number % disk_count);
    formats::TDiskRec& disk = pool[slot];
    formats::TBackupRec piece{};
    piece.DISKID = slot;
    // File numbers count separately on each disk, and NXTFILEN keeps the last one given.
    piece.FILEID = disk.NXTFILEN = static_cast<std::uint16_t>(disk.NXTFILEN + 1);
    // Four bytes is the length of the word "data" that compact_bench.cpp writes into each file;
    // the catalogue record gets the same size below.
    piece.DOSSIZE = 4;
    piece.SIZE = 4;
    piece.BKPDT = record.ACCDT;
    piece.BASEDRV = 'C';
    piece.BASEKEY = record.DATKEY;
    disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES + 1);
    common::write_backups_ctl(process, *backups, number, piece);
    // The link runs both ways: the piece holds the file's key in BASEKEY, and the file holds the
    // piece's number here.
    record.BACKPTR = number;
    record.BACKCUR = 1;
    record.DOSSIZE = 4;
    if (keyfile::key_update(process.calls(), catalogue, platform::bytes_of(record)) != keyfile::KEY_OK)
      return 0;
  }
  for (int slot = 1; slot <= disk_count; ++slot)
    common::update_disks_ctl(process, *disks, static_cast<std::uint32_t>(slot),
                             pool[static_cast<std::size_t>(slot)]);
  formats::TBackupsHeader header{};
  // Pieces are numbered from 1, so after 20,000 of them the next free one is 20,001.
  header.NEXTFREE = number + 1;
  header.GENDATE.assign(formats::GENDATE);
  header.FILLER.assign("", ' ');
  common::write_backups_header(process, *backups, header, true);
  (void)process.calls().close(*disks);
  (void)process.calls().close(*backups);
  return static_cast<int>(number);
}
