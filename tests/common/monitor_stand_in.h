#pragma once
// A monitor as the utilities meet it, without the monitor: its shared block at offset 31h of a memory
// block, control blocks for the catalogues in a buffer segment, an answer to the installation check, and
// the test program's own process standing in for the monitor's.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/open_system.h"
#include "formats/monitor_block.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"

namespace common::testing {

struct MonitorStandIn {
  platform::FarPtr block;

  // Lays the block in memory owned by the running program.
  MonitorStandIn(platform::Process& process, std::string_view drives) {
    platform::Dos& dos = process.dos();
    const std::uint16_t segment = *dos.allocate(0x20);
    std::memset(dos.memory().span(segment, 0, 0x200).data(), 0, 0x200);
    block = {segment, formats::MONITOR_BLOCK_OFFSET};
    formats::TMonitorBlock& b = get(process);
    b.MONSIG.assign(formats::MONSIG);
    b.GENDATE.assign(formats::GENDATE);
    b.DRVCOUNT = static_cast<std::uint8_t>(drives.size());
    b.DRVLETTERS.assign(drives, '\0');
    b.BUFSEG = *dos.allocate(static_cast<std::uint16_t>((5 * formats::KEYFILE_STRIDE + 15) / 16));
    for (std::size_t i = 0; i < drives.size(); ++i) {
      b.DBOFFS[i] = static_cast<std::uint16_t>(i * formats::KEYFILE_STRIDE);
      dos.memory().at<keyfile::TKeyFile>(b.BUFSEG, b.DBOFFS[i]).CBSIZE = formats::KEYFILE_STRIDE;
    }
    b.WINTSRINFO.OWNERPSP = process.psp();
  }

  formats::TMonitorBlock& get(platform::Process& process) const {
    return process.dos().memory().at<formats::TMonitorBlock>(block.segment, block.offset);
  }
};

// Puts a handler in front of the INT 2Fh chain; it passes a call on by calling the handler it was given.
inline void hook_int2f(
    platform::Dos& dos, std::uint32_t address,
    std::function<void(platform::Registers&, const std::function<void(platform::Registers&)>&)> handler) {
  const std::uint32_t previous = dos.int2f_vector();
  dos.register_int2f_entry(address, [&dos, previous, handler](platform::Registers& registers) {
    handler(registers,
            [&dos, previous](platform::Registers& passed) { dos.call_int2f_entry(previous, passed); });
  });
  dos.set_int2f_vector(address);
}

// The same for INT 21h.
inline void hook_int21(platform::Dos& dos, std::uint32_t address,
                       std::function<platform::DosReply(
                           platform::DosCall&, const std::function<platform::DosReply(platform::DosCall&)>&)>
                           handler) {
  const std::uint32_t previous = dos.int21_vector();
  dos.register_int21_entry(address, [&dos, previous, handler](platform::DosCall& call) {
    return handler(
        call, [&dos, previous](platform::DosCall& passed) { return dos.call_int21_entry(previous, passed); });
  });
  dos.set_int21_vector(address);
}

// Answers the installation check on one multiplex id with ES:DI = the given address.
inline void answer_installation_check(platform::Dos& dos, std::uint8_t id, platform::FarPtr at) {
  hook_int2f(dos, 0x00D0'0000u + id, [id, at](platform::Registers& registers, const auto& pass_on) {
    if (registers.ah() != id) return pass_on(registers);
    if (registers.al() != 0) return;
    registers.set_al(0xFF);
    registers.es = at.segment;
    registers.di = at.offset;
  });
}

// Makes an empty catalogue with its control record and opens it into the drive's monitor control block.
inline keyfile::TKeyFile& open_monitor_catalogue(platform::Process& process, const MonitorStandIn& monitor,
                                                 int drive, const std::string& base) {
  EXPECT_TRUE(create_catalogue(process, base));
  formats::TMonitorBlock& b = monitor.get(process);
  auto& file =
      process.dos().memory().at<keyfile::TKeyFile>(b.BUFSEG, b.DBOFFS[static_cast<std::size_t>(drive - 1)]);
  EXPECT_EQ(keyfile::key_open(process.calls(), file, base), keyfile::KEY_OK);
  const formats::TCatRec control = formats::make_control_record(1);
  EXPECT_EQ(keyfile::key_insert(process.calls(), file, platform::bytes_of(control)), keyfile::KEY_OK);
  return file;
}

inline formats::TCatRec file_record(std::uint16_t dirnum, const std::string& name) {
  formats::TCatRec record{};
  record.DATKEY = formats::make_cat_key(dirnum, name);
  record.RECIND = formats::CAT_FILE;
  return record;
}

inline formats::TCatRec directory_record(std::uint16_t dirnum, const std::string& name,
                                         std::uint16_t dirkey) {
  formats::TCatRec record = file_record(dirnum, name);
  record.RECIND = formats::CAT_DIRECTORY;
  record.set_dirkey(dirkey);
  return record;
}

}  // namespace common::testing
