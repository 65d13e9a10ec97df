/*
 * Sets up an emulated DOS machine whose C: holds a catalogue and two control files, and runs
 * ~RESTORE on it. RestoreStory::live starts a process and builds a Live, which creates those
 * files, or reopens them when an earlier story in the same test left them there. A story enrols
 * diskettes and adds file records before it lays backups, because back_up looks up both. DOS calls
 * made while the system lives pass through Live::hook, which swaps diskettes and injects faults.
 * The maps the hook consults start empty in each new Live.
 */
#include "restore_fixture.h"

#include <random>

#include "../common/monitor_stand_in.h"
#include "common/disk_mount.h"
#include "common/open_system.h"
#include "lzhuf/lzhuf.h"
#include "platform/disk/fat_image.h"
#include "restore/restore.h"

namespace restore::testing {

using namespace formats;
using platform::DosCall;
using platform::DosFunction;
using platform::DosReply;

namespace {

std::string read_all(const platform::Process& process, const std::string& path) {
  std::string bytes;
  auto handle = process.calls().open(path, platform::OPEN_READ);
  // EXPECT rather than ASSERT, because a fatal GoogleTest assertion needs a function that returns
  // void; the next line leaves early instead.
  EXPECT_TRUE(handle) << path;
  if (!handle) return bytes;
  std::array<std::uint8_t, 4096> chunk{};
  // A count of zero is the end of the file; a failed read ends the loop as well.
  while (auto count = process.calls().read(*handle, chunk)) {
    if (*count == 0) break;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), *count);
  }
  (void)process.calls().close(*handle);
  return bytes;
}

// Creating a file drops what the path held before, so back_up can use the same scratch names for
// one file after another.
void write_all(const platform::Process& process, const std::string& path, std::string_view bytes) {
  auto handle = process.calls().create(path);
  ASSERT_TRUE(handle) << path;
  EXPECT_TRUE(process.calls().write(*handle, bytes));
  (void)process.calls().close(*handle);
}

std::uint16_t open_rw(const platform::Process& process, const std::string& path) {
  auto handle = process.calls().open(path, platform::OPEN_READ_WRITE);
  EXPECT_TRUE(handle) << path;
  return handle ? *handle : 0;
}

template <typename Record>
Record read_record(const platform::Process& process, std::uint16_t handle, std::uint32_t number) {
  // Zeroed first, so a read that delivers nothing yields an empty record. The number is an index
  // from the start of the file: record 0 is the header, and slot 3 lies three records in.
  Record record{};
  (void)process.calls().seek(handle, static_cast<std::int32_t>(number * sizeof(Record)),
                             platform::SeekFrom::start);
  (void)process.calls().read(handle, platform::bytes_of(record));
  return record;
}

template <typename Record>
void write_record(const platform::Process& process, std::uint16_t handle, std::uint32_t number,
                  const Record& record) {
  (void)process.calls().seek(handle, static_cast<std::int32_t>(number * sizeof(Record)),
                             platform::SeekFrom::start);
  (void)process.calls().write(handle, platform::bytes_of(record));
}

std::string label_of(std::uint16_t slot) {
  // The number is right-aligned in five columns, so slot 12 gives "~ZOLVE   12", the eleven
  // characters of a volume label. A 16-bit slot has at most five digits, so the padding cannot go
  // negative.
  std::string number = std::to_string(slot);
  return "~ZOLVE" + std::string(5 - number.size(), ' ') + number;
}

}  // namespace

std::string text_of_size(std::size_t size) {
  static const std::string words[] = {"ledger ",   "balance ", "march ", "carried ", "forward ",
                                      "total\r\n", "account ", "paid ",  "owing ",   "credit "};
  // The fixed seed gives the same text on every run, and a shorter text is a prefix of a longer
  // one. Tests that need to tell files apart must add something of their own.
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) text += words[random() % 10] + std::to_string(random() % 100000) + " ";
  text.resize(size);
  return text;
}

std::string noise_of_size(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string noise(size, '\0');
  // Fills the string with arbitrary byte values, zeros and control characters included, so a
  // restore that treated data as text would show up.
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  return noise;
}

std::uint32_t dos_date(int year, int month, int day, int hour, int minute) {
  return platform::DosDateTime::from_parts(year, month, day, hour, minute, 0).packed;
}

Live::Live(testing_support::TestMachine& pc, platform::Process& process) : process(process), pc_(pc) {
  platform::Dos& dos = process.dos();
  common::testing::MonitorStandIn monitor(process, "C");
  TMonitorBlock& block = monitor.get(process);
  block.POOLSER = POOL_SERIAL;
  common::testing::answer_installation_check(dos, 0xC0, monitor.block);
  // The hook captures this Live, so it must not be called once the object is gone;
  // RestoreStory::live puts the old vectors back straight after the Live is destroyed.
  common::testing::hook_int21(dos, 0x00D1'0000u,
                              [this](DosCall& call, const auto& pass) { return hook(call, pass); });

  // The key file's state lives in the emulated memory, at the segment and offset the monitor block
  // gives; Live keeps only a pointer to it.
  catalogue_ = &dos.memory().at<keyfile::TKeyFile>(block.BUFSEG, block.DBOFFS[0]);
  // The machine's disks outlast a Live, so a second story in one test finds the index and opens
  // what is there. Creating it again would lose the records and backups laid earlier.
  if (!process.calls().get_attributes("C:\\~ZOLVE.IDX")) {
    common::testing::open_monitor_catalogue(process, monitor, 1, "C:\\~ZOLVE");
    TDisksHeader disks{};
    // Numbering starts at 1 because record 0 is the header, and because 0 stands for "none" in
    // DUPLEXID, BACKPTR and NEXTPTR.
    disks.NEXTSLOT = 1;
    disks.NEXTLABEL = 1;
    disks.POOLSER = POOL_SERIAL;
    disks.GENDATE.assign(GENDATE);
    disks.UPGDATE.assign(FIRST_UPGDATE);
    disks.DRIVES.assign("C", '\0');
    write_all(process, "C:\\~DISKS.CTL",
              std::string_view(reinterpret_cast<const char*>(&disks), sizeof disks));
    TBackupsHeader backups{};
    backups.NEXTFREE = 1;
    backups.GENDATE.assign(GENDATE);
    backups.FILLER.assign("", ' ');
    write_all(process, "C:\\~BACKUPS.CTL",
              std::string_view(reinterpret_cast<const char*>(&backups), sizeof backups));
  } else {
    EXPECT_EQ(keyfile::key_open(process.calls(), *catalogue_, "C:\\~ZOLVE"), keyfile::KEY_OK);
  }
  disks_ = open_rw(process, "C:\\~DISKS.CTL");
  backups_ = open_rw(process, "C:\\~BACKUPS.CTL");
  block.DSKHANDLE = disks_;
  block.BKPHANDLE = backups_;
}

// Takes the next slot from the header and leaves the new diskette in the drive. A partner may
// share its main disk's drive, in which case it pushes the main disk out until insert brings that
// back.
std::uint16_t Live::enrol(char drive, std::uint16_t partner_of, const std::filesystem::path& image) {
  TDisksHeader header = read_record<TDisksHeader>(process, disks_, 0);
  const std::uint16_t slot = header.NEXTSLOT;
  if (image.empty()) {
    images_[slot] = pc_.insert_blank_diskette(drive, POOL_SERIAL);
  } else {
    pc_.insert(drive, image);
    images_[slot] = image;
  }
  drives_[slot] = drive;
  inserted_[drive] = images_[slot];
  common::TMediaInfo info{};
  info.SERIAL = POOL_SERIAL;
  info.LABEL.assign(label_of(slot));
  info.FSTYPE.assign("FAT12");
  // DOS counts drives from 1 here, so A is 1 and B is 2; 0 would mean the current drive.
  EXPECT_TRUE(
      process.calls().set_media_id(static_cast<std::uint8_t>(drive - 'A' + 1), platform::bytes_of(info)));
  EXPECT_TRUE(process.calls().make_directory(std::string(1, drive) + ":\\~ZOLVE"));

  TDiskRec disk{};
  disk.set_space(1'400'000);
  // A partner gets no file numbers of its own: its copies carry the number drawn from the main
  // disk.
  disk.NXTFILEN = partner_of ? 0 : 1;
  disk.DUPLEXID = partner_of;
  disk.VOLSER.assign(label_of(slot));
  disk.DISKDRV = partner_of ? ' ' : drive;
  disk.CLSIZE = 512;
  write_record(process, disks_, slot, disk);
  // The link runs both ways. With main 1 and partner 2, record 2 names 1 when it is written, and
  // record 1 is read back and changed to name 2.
  if (partner_of) {
    TDiskRec main = read_record<TDiskRec>(process, disks_, partner_of);
    main.DUPLEXID = slot;
    write_record(process, disks_, partner_of, main);
  }
  header.NEXTSLOT = static_cast<std::uint16_t>(slot + 1);
  header.NEXTLABEL = static_cast<std::uint16_t>(slot + 1);
  write_record(process, disks_, 0, header);
  return slot;
}

// Throws for a slot that this Live did not enrol itself, even if an earlier story in the test did.
void Live::insert(std::uint16_t slot) {
  const char drive = drives_.at(slot);
  pc_.insert(drive, images_.at(slot));
  inserted_[drive] = images_.at(slot);
}

// BACKPTR and BACKCUR stay zero, so the first generation laid for the file ends its chain at 0.
TCatRec Live::add_file(const std::string& name, std::uint8_t flags, std::uint32_t zlvdt) {
  TCatRec record{};
  record.DATKEY = make_cat_key(ROOT_DIRNUM, name);
  record.RECIND = CAT_FILE;
  record.FLAGS = flags;
  record.ZLVDT = zlvdt;
  record.BACKMAX = BACKMAX_UNLIMITED;
  EXPECT_EQ(keyfile::key_insert(process.calls(), *catalogue_, platform::bytes_of(record)), keyfile::KEY_OK);
  return record;
}

TCatRec Live::record(const std::string& name) {
  TCatRec record{};
  TCatKey key = make_cat_key(ROOT_DIRNUM, name);
  EXPECT_EQ(
      keyfile::key_find(process.calls(), *catalogue_, platform::bytes_of(record), platform::bytes_of(key)),
      keyfile::KEY_OK);
  return record;
}

void Live::update(const TCatRec& record) {
  EXPECT_EQ(keyfile::key_update(process.calls(), *catalogue_, platform::bytes_of(record)), keyfile::KEY_OK);
}

TBackupRec Live::piece(std::uint32_t number) {
  return read_record<TBackupRec>(process, backups_, number);
}

void Live::update_piece(std::uint32_t number, const TBackupRec& piece) {
  write_record(process, backups_, number, piece);
}

std::uint16_t Live::next_record() {
  TBackupsHeader header = read_record<TBackupsHeader>(process, backups_, 0);
  const auto number = static_cast<std::uint16_t>(header.NEXTFREE.get());
  header.NEXTFREE = number + 1u;
  write_record(process, backups_, 0, header);
  return number;
}

void Live::back_up(const std::string& name, std::string_view bytes, std::uint32_t datetime, bool compressed,
                   std::vector<PieceSpec> pieces) {
  std::string data(bytes);
  // The stream is made by the real encoder, from a scratch file on C: to another one. Both stay
  // there afterwards and take up space, which matters to a test with a small disk.
  if (compressed) {
    write_all(process, "C:\\SOURCE.$$$", bytes);
    auto input = process.calls().open("C:\\SOURCE.$$$", platform::OPEN_READ);
    auto output = process.calls().create("C:\\STREAM.$$$");
    ASSERT_TRUE(input && output);
    std::vector<std::uint8_t> work(41984);
    lzhuf::TLzhufParams params;
    params.FUNC = lzhuf::LZ_START;
    params.INHANDLE = *input;
    params.OUTHANDLE = *output;
    params.WORKSIZE = static_cast<std::uint16_t>(work.size());
    params.INSIZE = static_cast<std::uint32_t>(bytes.size());
    lzhuf::lzhuf_encode(params, work, process.calls());
    ASSERT_EQ(params.RESULT.get(), lzhuf::LZ_DONE);
    (void)process.calls().close(*input);
    (void)process.calls().close(*output);
    data = read_all(process, "C:\\STREAM.$$$");
  }
  TCatRec file = record(name);
  std::vector<std::uint16_t> records;
  // All the numbers are drawn before any piece is written, since each piece has to name the record
  // of the one after it.
  for (std::size_t i = 0; i < pieces.size(); ++i) records.push_back(next_record());
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    // The last piece takes what is left whatever size it asks for. With {4096, 0} and a stream of
    // 10,000 bytes, the pieces hold 4,096 and 5,904.
    const std::size_t size = last || pieces[i].bytes == 0 ? data.size() - at : pieces[i].bytes;
    const std::string_view part = std::string_view(data).substr(at, size);
    at += size;
    const std::uint16_t slot = pieces[i].slot;
    TDiskRec disk = read_record<TDiskRec>(process, disks_, slot);
    const std::uint16_t file_id = disk.NXTFILEN;
    disk.NXTFILEN = static_cast<std::uint16_t>(file_id + 1);
    disk.NUMFILES = static_cast<std::uint16_t>(disk.NUMFILES.get() + 1);
    write_record(process, disks_, slot, disk);
    // The partner receives the same bytes under the same file number. It is written second, so a
    // duplexed backup leaves the partner in the drive when they share one.
    for (const std::uint16_t copy : {slot, disk.DUPLEXID.get()}) {
      if (copy == 0) continue;
      insert(copy);
      write_all(process, std::string(1, drives_.at(copy)) + ":\\~ZOLVE\\" + std::to_string(file_id), part);
    }
    TBackupRec piece{};
    piece.DISKID = slot;
    piece.FILEID = file_id;
    piece.DOSSIZE = static_cast<std::uint32_t>(bytes.size());
    piece.DOSDT = datetime;
    // The last piece points at the generation that was newest until now, or at 0. Two backups of
    // one piece each give 2 -> 1 -> 0.
    piece.NEXTPTR = last ? file.BACKPTR.get() : records[i + 1];
    // Rounded up to whole 512-byte clusters: 3 bytes count as 512 and 4,096 stay 4,096. DOSSIZE
    // above holds the exact size of the whole file before compression, the same in every piece.
    piece.SIZE = static_cast<std::uint32_t>((part.size() + 511) / 512 * 512);
    piece.BKPDT = datetime;
    piece.BASEDRV = 'C';
    piece.BASEKEY = file.DATKEY;
    piece.FLAGS =
        static_cast<std::uint8_t>((last ? 0 : PIECE_CONTINUES) | (compressed ? PIECE_COMPRESSED : 0));
    write_record(process, backups_, records[i], piece);
  }
  file.BACKPTR = records[0];
  file.BACKCUR = static_cast<std::uint8_t>(file.BACKCUR + 1);
  file.DOSDT = datetime;
  file.DOSSIZE = static_cast<std::uint32_t>(bytes.size());
  update(file);
}

int Live::restore(const std::string& tail) {
  // The tail starts with a space, as COMMAND.COM passes it; an empty tail stays empty.
  const bool ran =
      static_cast<bool>(process.calls().exec("C:\\~RESTORE.EXE", tail.empty() ? "" : " " + tail));
  EXPECT_TRUE(ran);
  return process.dos().last_exit_code();
}

void Live::swap_at_checks(char drive, std::vector<std::uint16_t> slots) {
  swaps_[drive] = std::deque<std::uint16_t>(slots.begin(), slots.end());
}

DosReply Live::hook(DosCall& call, const std::function<DosReply(DosCall&)>& pass) {
  // Only a query that names its drive uses up a queued diskette. The swap comes before the call is
  // passed on, so the answer already describes the new diskette.
  if (call.function == DosFunction::media_id && call.subfunction == 0 && call.drive != 0) {
    auto& queue = swaps_[static_cast<char>('A' + call.drive - 1)];
    if (!queue.empty()) {
      insert(queue.front());
      queue.pop_front();
    }
  }
  if (call.function == DosFunction::flush_buffers && fail_flushes_)
    return DosReply{platform::DosError::write_fault, 0};
  if (call.function == DosFunction::read) {
    const auto piece = piece_handles_.find(call.handle);
    if (piece != piece_handles_.end()) {
      const auto bad = bad_.find(piece->second);
      if (bad != bad_.end()) {
        // Moving by zero from the current position reports the position without changing it. It
        // goes to pass directly, so it does not come back through this hook.
        DosCall where{};
        where.function = DosFunction::seek;
        where.subfunction = 1;
        where.handle = call.handle;
        // A read fails whole if any of it lies past the limit. With a limit of 1,024, 512 bytes at
        // 512 still succeed, while 512 bytes at 1,024 fail.
        const DosReply position = pass(where);
        if (position.value + call.buffer.size() > bad->second)
          return DosReply{platform::DosError::read_fault, platform::code(platform::DosError::read_fault)};
      }
    }
  }
  // Copied first, because pass gets the call by reference and may change it.
  const std::string path = call.path;
  const DosFunction function = call.function;
  const std::uint16_t handle = call.handle;
  DosReply reply = pass(call);
  // A handle is tied to the diskette that was in the drive when the file was opened. The length
  // test keeps substr in range for short paths.
  if ((function == DosFunction::open || function == DosFunction::extended_open) && !reply.carry() &&
      path.size() > 3 && path.substr(1, 9) == ":\\~ZOLVE\\") {
    piece_handles_[static_cast<std::uint16_t>(reply.value)] = inserted_[path[0]];
  }
  // DOS hands out handle numbers again, so a stale entry would make reads of some other file fail.
  if (function == DosFunction::close) piece_handles_.erase(handle);
  return reply;
}

RestoreStory::RestoreStory(testing_support::TestMachineOptions options) : pc(std::move(options)) {
  pc.add_program("~RESTORE", restore_main);
  pc.install_program("C:\\~RESTORE.EXE", "~RESTORE");
}

void RestoreStory::live(const std::function<void(Live&)>& story) {
  pc.run_as("TEST", [&](platform::Process& process) {
    platform::Dos& dos = process.dos();
    // Both vectors are saved before Live hooks them. The inner block ends its life before they are
    // put back, and the next story starts from unhooked ones.
    const std::uint32_t int21 = dos.int21_vector();
    const std::uint32_t int2f = dos.int2f_vector();
    {
      Live system(pc, process);
      story(system);
    }
    dos.set_int21_vector(int21);
    dos.set_int2f_vector(int2f);
    return 0;
  });
}

}  // namespace restore::testing
