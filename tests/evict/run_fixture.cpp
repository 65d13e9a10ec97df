#include "run_fixture.h"

#include <cstdio>
#include <cstring>

#include "common/control_files.h"
#include "common/disk_mount.h"
#include "common/dos_helpers.h"
#include "common/monitor_link.h"
#include "common/open_system.h"
#include "evict/run.h"
#include "formats/monitor_block.h"
#include "keyfile/key_file.h"
#include "lzhuf/lzhuf.h"
#include "platform/disk/fat_volume.h"
#include "platform/dos/dos.h"

namespace evict::testing {

using namespace formats;
using platform::Process;

namespace {

// Pads the number to five places, giving the eleven characters of a DOS volume label: 7 becomes
// "~ZOLVE", four blanks and "7". The number may have at most five digits, as the padding length is
// unsigned.
std::string label_text(int number) {
  std::string digits = std::to_string(number);
  return "~ZOLVE" + std::string(5 - digits.size(), ' ') + digits;
}

// Collects the raw standard output of a host command, zero bytes included. A pipe that cannot be
// opened gives an empty string.
std::string run_command(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    pclose(pipe);
  }
  return output;
}

// Runs a body with the stand-in monitor's process current, as a utility would reach the control files.
template <typename Body>
void on_monitor(testing_support::TestMachine& pc, Body body) {
  // The monitor is located again on each call, so the body sees the control files as the last
  // program left them. The scope lasts until the body returns, and the references it gets must not
  // be kept after that.
  pc.run_as("TEST", [&](Process& process) {
    common::System system = common::locate_monitor(process, common::TMonitorCheck::check_optional);
    common::CatalogueCopies copies = common::copy_catalogue_blocks(system);
    const common::MonitorProcessScope scope(system);
    body(process, system, copies);
    return 0;
  });
}

// Counts matches that do not overlap. The position of the final one goes to last, which stays
// untouched when nothing matches.
std::size_t occurrences(const std::string& text, std::string_view what, std::size_t* last = nullptr) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
    ++count;
    if (last) *last = at;
  }
  return count;
}

}  // namespace

// Answers the mount prompts as the test says, and ~ENROL's as the blanks at hand allow; any other wait
// for a key gets Enter.
class RunMachine::Operator : public platform::KeySource {
 public:
  explicit Operator(RunMachine& machine) : machine_(machine) {}
  std::optional<platform::Key> wait_key() override {
    const std::string log = machine_.pc.screen_log();
    std::size_t last = std::string::npos;
    const std::size_t count = occurrences(log, "Please mount ", &last);
    // The log keeps growing, so a higher count than last time means a new mount prompt, even one
    // asking for the same diskette again. An unchanged count means the program is waiting for
    // something else.
    if (count == seen_) return enrol_answer(log);
    seen_ = count;
    const int prompt = ++machine_.prompts_;
    if (prompt > 60) return platform::key_for_character(platform::KEY_CTRL_C);  // a run that asks forever
    // Skips the 13 characters of "Please mount " and the 6 of "~ZOLVE", then reads the five-place
    // number. stoi passes over the padding blanks, so "    7" gives 7.
    const int label = std::stoi(log.substr(last + 13 + 6, 5));
    // Answers are keyed by the prompt's running number, not by label; a prompt the test did not
    // mention gets the diskette it asks for.
    const auto answer = machine_.answers.contains(prompt) ? machine_.answers[prompt] : Answer::wanted_disk;
    switch (answer) {
      case Answer::wanted_disk:
        machine_.insert(label);
        break;
      case Answer::other_disk:
        // at() throws if the test chose other_disk for this prompt without naming a label.
        machine_.insert(machine_.other_disk.at(prompt));
        break;
      case Answer::empty_drive:
        machine_.pc.eject('A');
        break;
      case Answer::ctrl_c:
        return platform::key_for_character(platform::KEY_CTRL_C);
    }
    return platform::key_for_character(platform::KEY_ENTER);
  }

 private:
  platform::Key enrol_answer(const std::string& log) {
    std::size_t last = 0;
    const std::size_t labelled = occurrences(log, "Label ~ZOLVE", &last);
    // The label is only known once it shows on the screen, after the blank went in. The image
    // inserted at an earlier wait is therefore shelved here, before the code below can replace
    // blank_ with the next one.
    if (labelled != labelled_) {
      labelled_ = labelled;
      machine_.shelf_[std::stoi(log.substr(last + 12, 5))] = blank_;
    }
    if (log.ends_with("disks to be catalogued will be mounted ")) return platform::key_for_character('A');
    const std::size_t asked = occurrences(log, "Insert empty ");
    if (asked == asked_) return platform::key_for_character(platform::KEY_ENTER);
    asked_ = asked;
    // With no blanks left the operator gives up with Ctrl-C, which lets a test play out a pool
    // that cannot grow.
    if (machine_.blanks == 0) return platform::key_for_character(platform::KEY_CTRL_C);
    --machine_.blanks;
    blank_ = machine_.pc.insert_blank_diskette('A');
    return platform::key_for_character(platform::KEY_ENTER);
  }

  RunMachine& machine_;
  std::size_t seen_ = 0;
  std::size_t labelled_ = 0, asked_ = 0;
  // Image of the blank inserted last, kept until its label is announced.
  std::filesystem::path blank_;
};

RunMachine::RunMachine(testing_support::TestMachineOptions options)
    : pc(options), operator_(std::make_unique<Operator>(*this)) {
  pc.pc.keyboard.set_source(operator_.get());
  pc.run_as("TEST", [](Process& process) {
    (void)process.calls().make_directory("C:\\~ZOLVE");
    return 0;
  });
  TDisksHeader disks{};
  // Slots, labels and pieces count from 1; restored() relies on piece number 0 meaning the end of
  // a chain.
  disks.NEXTSLOT = 1;
  disks.NEXTLABEL = 1;
  disks.POOLSER = POOL_SERIAL;
  disks.GENDATE.assign(GENDATE);
  disks.UPGDATE.assign(FIRST_UPGDATE);
  disks.DRIVES.assign("C", '\0');
  TBackupsHeader backups{};
  backups.NEXTFREE = 1;
  backups.GENDATE.assign(GENDATE);
  backups.FILLER.assign("");
  auto bytes = [](const auto& record) {
    const auto span = platform::bytes_of(record);
    return std::string(span.begin(), span.end());
  };
  pc.write("C:\\~ZOLVE\\~DISKS.CTL", bytes(disks));
  pc.write("C:\\~ZOLVE\\~BACKUPS.CTL", bytes(backups));
  pc.add_program("~EVICT", evict_main);
  pc.add_program("~BACKUP", backup_main);
  pc.install_program("C:\\~ZOLVE\\~EVICT.EXE", "~EVICT");
  pc.install_program("C:\\~ZOLVE\\~BACKUP.EXE", "~BACKUP");
  // Stands in for the enrolment program: it calls enrol() on this same machine, and /D anywhere in
  // the command tail asks for a duplex pair.
  pc.add_program("~ENROL", [this](Process& process) {
    enrol(process.command_tail().find("/D") != std::string::npos);
    return 0;
  });
  pc.install_program("C:\\~ZOLVE\\~ENROL.EXE", "~ENROL");
}

RunMachine::~RunMachine() {
  // The keyboard holds a plain pointer to the operator, so it is detached before operator_ is
  // destroyed.
  pc.pc.keyboard.set_source(nullptr);
}

// Gives a directory its catalogue number, first numbering any parents it lacks. If only C:\~ZOLVE
// is known, with number 1, then C:\A\B makes C:\A number 2 and C:\A\B number 3. With make false,
// an unknown directory is reported as a test failure.
std::uint16_t RunMachine::dirnum_of(const std::string& directory, bool make) {
  if (directory.size() <= 3) return ROOT_DIRNUM;
  if (auto found = directories_.find(directory); found != directories_.end()) return found->second;
  EXPECT_TRUE(make) << directory;
  const std::size_t slash = directory.rfind('\\');
  const std::uint16_t parent =
      dirnum_of(slash <= 2 ? directory.substr(0, 3) : directory.substr(0, slash), make);
  // Taken after the recursive call, which may have added parents and so raised the size.
  const auto dirnum = static_cast<std::uint16_t>(directories_.size() + 1);
  directories_[directory] = dirnum;
  TCatRec record{};
  record.DATKEY = make_cat_key(parent, directory.substr(slash + 1));
  record.RECIND = CAT_DIRECTORY;
  record.set_dirkey(dirnum);
  pending_records_.push_back(record);
  return dirnum;
}

void RunMachine::files(const std::vector<PlannedFile>& planned) {
  (void)dirnum_of("C:\\~ZOLVE", true);
  for (const PlannedFile& file : planned) {
    const std::size_t slash = file.path.rfind('\\');
    const std::string directory = slash <= 2 ? file.path.substr(0, 3) : file.path.substr(0, slash);
    pc.run_as("TEST", [&](Process& process) {
      std::string built;
      // Starts past "C:\" and makes each prefix that ends before a backslash: C:\A\B\F.TXT yields
      // C:\A, then C:\A\B. Results are ignored because earlier files may have made the same
      // directories.
      for (std::size_t at = 3; (at = file.path.find('\\', at)) != std::string::npos; ++at)
        (void)process.calls().make_directory(file.path.substr(0, at));
      return 0;
    });
    pc.write(file.path, file.bytes);
    TCatRec record{};
    record.DATKEY = make_cat_key(dirnum_of(directory, true), file.path.substr(slash + 1));
    record.RECIND = CAT_FILE;
    record.ACCDT = file.accdt;
    record.FLAGS = file.flags;
    record.BACKMAX = file.backmax;
    pending_records_.push_back(record);
    if (file.attributes != 0) {
      pc.run_as("TEST", [&](Process& process) {
        (void)process.calls().set_attributes(file.path, file.attributes);
        return 0;
      });
    }
  }
  pc.run_as("TEST", [&](Process& process) {
    EXPECT_TRUE(common::create_catalogue(process, "C:\\~ZOLVE"));
    keyfile::TKeyFile file{};
    file.CBSIZE = KEYFILE_STRIDE;
    EXPECT_EQ(keyfile::key_open(process.calls(), file, "C:\\~ZOLVE"), keyfile::KEY_OK);
    // Carries the number the next new directory would take, one above the highest given out by
    // dirnum_of().
    const TCatRec control = make_control_record(static_cast<std::uint16_t>(directories_.size() + 1));
    (void)keyfile::key_insert(process.calls(), file, platform::bytes_of(control));
    for (const TCatRec& record : pending_records_)
      EXPECT_EQ(keyfile::key_insert(process.calls(), file, platform::bytes_of(record)), keyfile::KEY_OK);
    (void)keyfile::key_close(process.calls(), file);
    return 0;
  });

  // The stand-in monitor: it holds the files open and stays resident, as the activator leaves the real one.
  pc.run_as("~ZOLVE", [](Process& process) -> int {
    platform::Dos& dos = process.dos();
    // 0x20 paragraphs are the 0x200 bytes cleared below. They hold the monitor block and, at
    // 0x180, the bridge's path.
    const std::uint16_t segment = *dos.allocate(0x20);
    std::memset(dos.memory().span(segment, 0, 0x200).data(), 0, 0x200);
    const platform::FarPtr at{segment, MONITOR_BLOCK_OFFSET};
    TMonitorBlock& block = dos.memory().at<TMonitorBlock>(segment, MONITOR_BLOCK_OFFSET);
    block.MONSIG.assign(MONSIG);
    block.GENDATE.assign(GENDATE);
    block.DRVCOUNT = 1;
    block.DRVLETTERS.assign("C", '\0');
    // Room for five key file strides, rounded up to whole 16-byte paragraphs.
    block.BUFSEG = *dos.allocate(static_cast<std::uint16_t>((5 * KEYFILE_STRIDE + 15) / 16));
    block.DBOFFS[0] = 0;
    auto& file = dos.memory().at<keyfile::TKeyFile>(block.BUFSEG, 0);
    file.CBSIZE = KEYFILE_STRIDE;
    EXPECT_EQ(keyfile::key_open(process.calls(), file, "C:\\~ZOLVE"), keyfile::KEY_OK);
    block.BKPHANDLE = *common::open_file_rw(process, "C:\\~ZOLVE\\~BACKUPS.CTL");
    block.DSKHANDLE = *common::open_file_rw(process, "C:\\~ZOLVE\\~DISKS.CTL");
    block.POOLSER = POOL_SERIAL;
    // DOS handles belong to the process that opened them, so the three files opened here can be
    // used only with this PSP current.
    block.WINTSRINFO.OWNERPSP = process.psp();
    dos.memory().write_text(segment, 0x180, std::string("C:\\~ZOLVE\\~BRIDGE.EXE") + '\0');
    // A far pointer with the segment in the high word: segment 0x1234 gives 0x12340180.
    block.WINTSRINFO.WINCMD = (std::uint32_t(segment) << 16) | 0x180;
    const std::uint32_t previous = dos.int2f_vector();
    // Calls for other multiplex numbers go on to the previous handler, whose vector must be read
    // before it is replaced. Function 0 answers with AL = FF and the block's address in ES:DI. The
    // address is captured by value because the handler outlives this function.
    dos.register_int2f_entry(0x00D000C0, [&dos, previous, at](platform::Registers& registers) {
      if (registers.ah() != 0xC0) return dos.call_int2f_entry(previous, registers);
      if (registers.al() != 0) return;
      registers.set_al(0xFF);
      registers.es = at.segment;
      registers.di = at.offset;
    });
    dos.set_int2f_vector(0x00D000C0);
    // Ending resident keeps the memory and open files that the block refers to; an ordinary exit
    // would release them.
    throw platform::ProgramExit{0, platform::ProgramExit::Kind::resident, 16};
  });
  monitor_up_ = true;
}

// Adds one diskette, or a duplex pair with consecutive labels, to the pool, leaves the first in
// the drive and returns its label.
int RunMachine::enrol(bool duplex, char drive, const std::filesystem::path& made_elsewhere) {
  EXPECT_TRUE(monitor_up_);
  int first = 0;
  on_monitor(pc, [&](Process& process, common::System& system, common::CatalogueCopies&) {
    TDisksHeader header = common::read_disks_header(process, system.disks_handle());
    first = header.NEXTLABEL;
    const int count = duplex ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      const int label = first + i;
      // Each pool diskette is an image of its own on the shelf.
      std::filesystem::path made = made_elsewhere;
      if (made.empty()) {
        made = pc.folder('C').parent_path() / ("pool" + std::to_string(label) + ".img");
        EXPECT_TRUE(
            platform::make_blank_image(made, platform::DisketteSize::k1440, POOL_SERIAL, label_text(label)));
      }
      shelf_[label] = made;
      pc.insert(drive, made);
      const auto drive_number = static_cast<std::uint8_t>(drive - 'A' + 1);
      (void)process.calls().make_directory(std::string(1, drive) + ":\\~ZOLVE");
      TDiskRec disk{};
      disk.VOLSER.assign(label_text(label));
      // Cluster size in bytes; a standard 1.44 MB diskette has 1 sector of 512, so 512.
      disk.CLSIZE =
          static_cast<std::uint16_t>(process.calls().drive_allocation(drive_number)->sectors_per_cluster *
                                     process.calls().drive_allocation(drive_number)->bytes_per_sector);
      disk.DISKDRV = i == 0 ? drive : ' ';
      if (i == 0) {
        // Measured after ~ZOLVE was made, so the cluster that directory takes is already deducted.
        // Only the first of a pair is recorded as mounted, with its space and next file number.
        disk.set_space(static_cast<std::int32_t>(process.calls().disk_free(drive_number)->free_bytes()));
        disk.NXTFILEN = 1;
      }
      // The two halves point at each other: for labels 3 and 4, 3 holds 4 and 4 holds 3.
      if (duplex) disk.DUPLEXID = static_cast<std::uint16_t>(i == 0 ? label + 1 : label - 1);
      // The label doubles as the slot number, which holds because both counters start at 1 and
      // advance together below.
      common::update_disks_ctl(process, system.disks_handle(), static_cast<std::uint32_t>(label), disk);
    }
    header.NEXTSLOT = static_cast<std::uint16_t>(header.NEXTSLOT + count);
    header.NEXTLABEL = static_cast<std::uint16_t>(header.NEXTLABEL + count);
    common::update_disks_header(process, system.disks_handle(), header, true);
  });
  // After a pair the second diskette is still in the drive, so the first is put back.
  pc.insert(drive, shelf_[first]);
  return first;
}

int RunMachine::run_program(const std::string& name, std::string_view tail) {
  const platform::ProgramImage image{name == "~EVICT" ? evict_main : backup_main, {}};
  // DOS command tails begin with the blank that follows the program name, so one is put in front.
  return pc.dos->start("C:\\~ZOLVE\\" + name + ".EXE", image, " " + std::string(tail));
}

int RunMachine::evict(std::string_view tail) {
  return run_program("~EVICT", tail);
}
int RunMachine::backup(std::string_view tail) {
  return run_program("~BACKUP", tail);
}

TCatRec RunMachine::record(const std::string& path) {
  TCatRec found{};
  const std::size_t slash = path.rfind('\\');
  // The key joins the parent directory's number and the bare file name, just as files() built it.
  const TCatKey key = make_cat_key(dirnum_of(slash <= 2 ? path.substr(0, 3) : path.substr(0, slash), false),
                                   path.substr(slash + 1));
  on_monitor(pc, [&](Process&, common::System&, common::CatalogueCopies& copies) {
    EXPECT_EQ(copies[1].find(found, key), keyfile::KEY_OK) << path;
  });
  return found;
}

TBackupsHeader RunMachine::backups_header() {
  TBackupsHeader header{};
  on_monitor(pc, [&](Process& process, common::System& system, common::CatalogueCopies&) {
    header = common::read_backups_header(process, system.backups_handle());
  });
  return header;
}

TBackupRec RunMachine::piece(std::uint32_t number) {
  TBackupRec piece{};
  on_monitor(pc, [&](Process& process, common::System& system, common::CatalogueCopies&) {
    piece = common::read_backups_ctl(process, system.backups_handle(), number);
  });
  return piece;
}

TDiskRec RunMachine::disk(std::uint32_t slot) {
  TDiskRec disk{};
  on_monitor(pc, [&](Process& process, common::System& system, common::CatalogueCopies&) {
    disk = common::read_disks_ctl(process, system.disks_handle(), slot);
  });
  return disk;
}

// Reads a piece straight from the shelved image with mtools, bypassing the simulated DOS: piece
// file 12 is ::/~ZOLVE/12. A label not on the shelf throws, while a file that cannot be read gives
// an empty string.
std::string RunMachine::piece_file(int label, std::uint16_t number) {
  return run_command("mtype -i '" + shelf_.at(label).string() + "' ::/~ZOLVE/" + std::to_string(number) +
                     " 2>/dev/null");
}

// Rebuilds a file's contents from its backup by joining the pieces in chain order and
// decompressing the result if needed. A file with no backup, BACKPTR 0, gives an empty string.
std::string RunMachine::restored(const std::string& path) {
  const TCatRec catalogued = record(path);
  std::string stream;
  bool compressed = false;
  std::int32_t size = 0;
  for (std::uint32_t at = catalogued.BACKPTR; at != 0;) {
    const TBackupRec p = piece(at);
    stream += piece_file(p.DISKID, p.FILEID);
    compressed = (p.FLAGS & PIECE_COMPRESSED) != 0;
    size = p.dos_size();
    // A piece that does not continue ends the file, even if its NEXTPTR is not 0.
    if (!p.continues()) break;
    at = p.NEXTPTR;
  }
  if (!compressed) return stream;
  // The compressed stream runs on across pieces, so it is decoded as one file. Both temporary
  // files stay on C: without catalogue records and are overwritten by the next call.
  pc.write("C:\\STREAM.TMP", stream);
  pc.run_as("TEST", [&](Process& process) {
    lzhuf::TLzhufParams params;
    std::vector<std::uint8_t> work(lzhuf::DECODER_WORK_SIZE);
    params.FUNC = lzhuf::LZ_START;
    params.INHANDLE = *process.calls().open("C:\\STREAM.TMP", platform::OPEN_READ);
    params.OUTHANDLE = *process.calls().create("C:\\OUT.TMP");
    params.WORKSIZE = static_cast<std::uint16_t>(work.size());
    params.ORIGSIZE = static_cast<std::uint32_t>(size);
    lzhuf::lzhuf_decode(params, work, process.calls());
    // All the input was in the one file, so each resume brings no new piece; the loop ends on any
    // other result.
    while (params.RESULT == lzhuf::LZ_INPUT_ENDED) {
      params.FUNC = lzhuf::LZ_RESUME;
      params.INHANDLE = 0;
      lzhuf::lzhuf_decode(params, work, process.calls());
    }
    (void)process.calls().close(params.INHANDLE);
    (void)process.calls().close(params.OUTHANDLE);
    return 0;
  });
  return pc.read("C:\\OUT.TMP");
}

}  // namespace evict::testing
