// The monitor's load image: what 4B03h lays at the start of the activator's block (the control-record
// image, the shared block's constant fields and the Windows id block), and the monitor's two entry
// points, whose addresses the image leaves in OLDINT21 and OLDINT2F until the activator hooks them.

#include <memory>

#include "platform/dos/dos.h"
#include "resident/monitor.h"
#include "resident/resident.h"

namespace resident {

using formats::TMonitorBlock;
using platform::Registers;

namespace {

constexpr std::uint16_t WINDOWS_STARTUP = 0x160B;

int direct_start(platform::Process& process) {
  process.write_line("You don't start ~ZOLVE this way, use ~ZOLVE");
  return 2;
}

void load_image(platform::Process& loader, std::uint16_t segment) {
  platform::Dos& dos = loader.dos();
  platform::Memory& memory = dos.memory();
  auto image = memory.span(segment, 0, IMAGE_BYTES);
  std::fill(image.begin(), image.end(), std::uint8_t{0});

  const MonitorSegment view(memory, segment);
  view.control_image() = TControlImage{};
  TMonitorBlock& block = view.block();
  block.GENDATE.assign(formats::GENDATE);
  block.WINTSRINFO.VERSION = 0x0100;
  block.WINTSRINFO.EXECFLAGS = 0x0001;
  block.WINTSRINFO.SHOWCMD = 0x0004;
  block.WINTSRINFO.IDBLOCK = platform::FarPtr{segment, ID_BLOCK_OFFSET}.packed();
  memory.set_word(segment, ID_BLOCK_OFFSET, static_cast<std::uint16_t>(ID_TEXT.size()));
  memory.write_text(segment, ID_BLOCK_OFFSET + 2, ID_TEXT);

  auto monitor = std::make_shared<Monitor>(dos, segment);
  const std::uint32_t int21 = entry_address(segment, INT21_ENTRY_OFFSET);
  const std::uint32_t int2f = entry_address(segment, INT2F_ENTRY_OFFSET);
  dos.register_int21_entry(int21, [monitor](platform::DosCall& call) { return monitor->int21_entry(call); });
  dos.register_int2f_entry(int2f, [monitor](Registers& registers) { monitor->int2f_entry(registers); });
  block.OLDINT21 = int21;
  block.OLDINT2F = int2f;
}

}  // namespace

platform::ProgramImage reside_image() {
  return {direct_start, load_image};
}

// The installation check answers for the monitor's id and never goes on; at Windows' start the monitor
// hands Windows its identification record, linked in front of the chain it was given.
void Monitor::int2f_entry(Registers& registers) {
  TMonitorBlock& shared = block();
  if (registers.ah() == shared.MPXID) {
    if (registers.al() == 0x00) {
      registers.set_al(0xFF);
      registers.es = segment_.segment();
      registers.di = formats::MONITOR_BLOCK_OFFSET;
    }
    return;
  }
  if (registers.ax == WINDOWS_STARTUP) {
    shared.WINTSRINFO.NEXT = platform::FarPtr{registers.es, registers.di}.packed();
    registers.es = segment_.segment();
    registers.di =
        static_cast<std::uint16_t>(formats::MONITOR_BLOCK_OFFSET + offsetof(TMonitorBlock, WINTSRINFO));
  }
  dos_.call_int2f_entry(shared.OLDINT2F, registers);
}

}  // namespace resident
