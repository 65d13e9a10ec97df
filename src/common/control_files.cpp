/*
 * Moves single records between memory and the two control files. The typed readers and writers at
 * the end only choose the record type, the file name and the verb for the error line; read_record
 * and write_record turn the record into bytes, and transfer does the seek, the move and the
 * optional commit. Record 0 is the header in both files, so the records proper are numbered from
 * 1.
 */
#include "common/control_files.h"

#include <string>

#include "common/messages.h"

namespace common {

using namespace formats;
using platform::bytes_of;

namespace {

// One seek and one whole record; any failure is the program's end.
void transfer(const platform::Process& process, std::uint16_t handle, std::uint32_t record,
              std::span<std::uint8_t> in, std::span<const std::uint8_t> out, bool commit,
              std::string_view object, std::string_view operation) {
  // The empty span tells the direction: read_record passes no output and write_record no input.
  // The length of the other span is also the record length that the position is built from, so a
  // 29-byte record number 3 starts at byte 87.
  const std::size_t length = in.empty() ? out.size() : in.size();
  // DOS takes the position as 32 bits, as the record numbers are.
  const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(record * length));
  const auto& calls = process.calls();
  // Each failing branch below fills this in, with a DOS error number or with the moved and
  // expected lengths; the one branch that succeeds returns before the halt.
  std::string code;
  if (auto sought = calls.seek(handle, offset, platform::SeekFrom::start); !sought) {
    code = std::to_string(platform::code(sought.error()));
  } else {
    auto moved = in.empty() ? calls.write(handle, out) : calls.read(handle, in);
    if (!moved) {
      code = std::to_string(platform::code(moved.error()));
    } else if (*moved != length) {
      // DOS reports a short transfer as a success with a smaller count, so the count has to be
      // compared too. A write cut short by a full disk is caught here.
      code = std::to_string(*moved) + "<>" + std::to_string(length);
    } else if (auto committed = commit ? calls.commit(handle) : platform::DosResult<void>{}; !committed) {
      // A record that did not reach the disk is as lost as one that was never written.
      code = std::to_string(platform::code(committed.error()));
    } else {
      return;
    }
  }
  halt(process, error_line(code, operation, object), EXIT_FILE_ERROR);
}

template <typename Record>
Record read_record(const platform::Process& process, std::uint16_t handle, std::uint32_t number,
                   std::string_view object) {
  // Handed back only after a full read, so a caller never sees a partly filled record.
  Record record{};
  transfer(process, handle, number, bytes_of(record), {}, false, object, OP_READING);
  return record;
}

template <typename Record>
void write_record(const platform::Process& process, std::uint16_t handle, std::uint32_t number,
                  const Record& record, bool commit, std::string_view object, std::string_view operation) {
  transfer(process, handle, number, {}, bytes_of(record), commit, object, operation);
}

}  // namespace

TDisksHeader read_disks_header(const platform::Process& process, std::uint16_t handle) {
  return read_record<TDisksHeader>(process, handle, 0, DISKS_CTL);
}

TDiskRec read_disks_ctl(const platform::Process& process, std::uint16_t handle, std::uint32_t record) {
  return read_record<TDiskRec>(process, handle, record, DISKS_CTL);
}

void update_disks_header(const platform::Process& process, std::uint16_t handle, const TDisksHeader& header,
                         bool commit) {
  // The verb only changes the error line: changes to ~DISKS.CTL are reported as updating, those to
  // ~BACKUPS.CTL as writing.
  write_record(process, handle, 0, header, commit, DISKS_CTL, OP_UPDATING);
}

// Replaces the whole record, so a caller that changes one field must pass the others as they were
// read.
void update_disks_ctl(const platform::Process& process, std::uint16_t handle, std::uint32_t record,
                      const TDiskRec& disk, bool commit) {
  write_record(process, handle, record, disk, commit, DISKS_CTL, OP_UPDATING);
}

TBackupsHeader read_backups_header(const platform::Process& process, std::uint16_t handle) {
  return read_record<TBackupsHeader>(process, handle, 0, BACKUPS_CTL);
}

TBackupRec read_backups_ctl(const platform::Process& process, std::uint16_t handle, std::uint32_t record) {
  return read_record<TBackupRec>(process, handle, record, BACKUPS_CTL);
}

void write_backups_header(const platform::Process& process, std::uint16_t handle,
                          const TBackupsHeader& header, bool commit) {
  write_record(process, handle, 0, header, commit, BACKUPS_CTL, OP_WRITING);
}

// With commit false a success means only that DOS took the bytes; they may still be in its
// buffers.
void write_backups_ctl(const platform::Process& process, std::uint16_t handle, std::uint32_t record,
                       const TBackupRec& piece, bool commit) {
  write_record(process, handle, record, piece, commit, BACKUPS_CTL, OP_WRITING);
}

}  // namespace common
