// Processes: the PSP with its handle table, the environment with the program's path after it, EXEC,
// load overlay, exit and stay resident.

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_impl.h"
#include "platform/dos/program_file.h"

namespace platform {

void name_block(Memory& memory, std::uint16_t segment, std::string_view name);

namespace {

constexpr std::uint16_t PSP_PARAGRAPHS = 0x10;
constexpr std::uint16_t PSP_TOP = 0x02;
constexpr std::uint16_t PSP_PARENT = 0x16;
constexpr std::uint16_t PSP_HANDLES = 0x18;
constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr std::uint16_t PSP_HANDLE_COUNT = 0x32;
constexpr std::uint16_t PSP_HANDLE_POINTER = 0x34;
// Holds a length byte, the text and a carriage return; run_program also places the DTA on these
// 128 bytes.
constexpr std::uint16_t PSP_TAIL = 0x80;

// Reads a program file whole through DOS itself, as EXEC does.
DosResult<ProgramFile> read_program(Dos& dos, std::string_view path) {
  DosCalls kernel = dos.kernel_calls();
  auto handle = kernel.open(path, OPEN_READ | SHARE_DENY_WRITE);
  if (!handle) return fail(handle.error());
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 512> chunk{};
  while (bytes.size() < 64 * 1024) {
    auto count = kernel.read(*handle, chunk);
    if (!count) {
      (void)kernel.close(*handle);
      return fail(count.error());
    }
    if (*count == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*count));
  }
  (void)kernel.close(*handle);
  auto program = read_program_file(bytes);
  if (!program) return fail(DosError::invalid_format);
  return *program;
}

std::string base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  return std::string(name.substr(0, 8));
}

// The result keeps the zero after each string but not the second zero that ends the list, so a
// caller can append to it. It is empty when there is no PSP or no environment segment. The offset
// limit ends the scan where memory holds no double zero.
std::string parent_environment(const Memory& memory, std::uint16_t psp) {
  std::string strings;
  if (psp == 0) return strings;
  const std::uint16_t segment = memory.word(psp, PSP_ENVIRONMENT);
  if (segment == 0) return strings;
  for (std::uint16_t offset = 0; offset < 0x7FFF; ++offset) {
    const char c = static_cast<char>(memory.byte(segment, offset));
    if (c == 0 && (strings.empty() || strings.back() == '\0')) break;
    strings += c;
  }
  return strings;
}

}  // namespace

// Builds a process without running it, and returns its PSP: two memory blocks, the PSP's fields,
// the handles, the command tail and the record that run_program looks up. A parent of 0 means
// none: the process then gets a default environment, no handles, and itself as parent in its PSP.
DosResult<std::uint16_t> Dos::Impl::make_process(std::string_view program_path, std::string_view tail,
                                                 std::uint16_t parent, std::uint16_t paragraphs) {
  Memory& memory = dos.memory();
  std::string environment = parent_environment(memory, parent);
  if (environment.empty()) environment = std::string("COMSPEC=C:\\COMMAND.COM") + '\0';
  environment += '\0';
  // A word of 1 and the program's path follow the list's ending zero. The explicit length keeps
  // the word's zero byte, where a plain literal would stop.
  environment += std::string("\x01\x00", 2) + std::string(program_path) + '\0';

  // Rounds up to whole paragraphs: the default environment with C:\EDIT.EXE takes 22 + 1 + 1 + 2 +
  // 12 = 38 bytes, and (38 + 15) / 16 gives 3.
  const auto env_paragraphs = static_cast<std::uint16_t>((environment.size() + 15) / 16);
  auto env = dos.allocate(env_paragraphs);
  if (!env) return fail(env.error());
  auto psp = dos.allocate(static_cast<std::uint16_t>(PSP_PARAGRAPHS + paragraphs));
  if (!psp) {
    (void)dos.free(*env);
    return fail(psp.error());
  }
  // allocate gave both blocks to whoever is current now, the parent or DOS. The owner word must
  // name the new process, or end_process would not find the blocks to free them.
  memory.set_word(static_cast<std::uint16_t>(*env - 1), 1, *psp);
  memory.set_word(static_cast<std::uint16_t>(*psp - 1), 1, *psp);
  name_block(memory, *psp, base_name(program_path));
  memory.write_text(*env, 0, environment);

  auto block = memory.span(*psp, 0, 256);
  std::fill(block.begin(), block.end(), 0);
  block[0] = 0xCD;
  block[1] = 0x20;
  // The first segment past the block: a PSP at 1000h with 20h paragraphs after it gives 1030h.
  memory.set_word(*psp, PSP_TOP, static_cast<std::uint16_t>(*psp + PSP_PARAGRAPHS + paragraphs));
  memory.set_word(*psp, PSP_PARENT, parent ? parent : *psp);
  memory.set_word(*psp, PSP_ENVIRONMENT, *env);
  memory.set_word(*psp, PSP_HANDLE_COUNT, 20);
  memory.set_far_ptr(*psp, PSP_HANDLE_POINTER, {*psp, PSP_HANDLES});
  auto handles = memory.span(*psp, PSP_HANDLES, 20);
  std::fill(handles.begin(), handles.end(), 0xFF);
  // The child inherits its parent's handles, except those opened not to be inherited.
  if (parent) {
    auto inherited = memory.span(parent, PSP_HANDLES, 20);
    for (std::size_t i = 0; i < 20; ++i) {
      const std::uint8_t index = inherited[i];
      if (index == 0xFF || index >= files.size() || !files[index] || (files[index]->mode & OPEN_NO_INHERIT))
        continue;
      handles[i] = index;
      // Parent and child share the entry, so it counts one more reference for each handle passed
      // on.
      ++files[index]->references;
    }
  }
  // With the length byte and the carriage return, 126 characters fill the 128 bytes up to the end
  // of the PSP exactly; more would run into the program.
  const std::string command = std::string(tail.substr(0, 126));
  memory.set_byte(*psp, PSP_TAIL, static_cast<std::uint8_t>(command.size()));
  memory.write_text(*psp, PSP_TAIL + 1, command + "\r");
  processes[*psp] = ProcessRecord{std::string(program_path), parent, {}};
  return *psp;
}

// A resident ending drops only the process record and keeps handles and memory; end_resident
// releases those later by calling here with resident false.
void Dos::Impl::end_process(std::uint16_t psp, bool resident) {
  if (!resident) {
    // Every handle goes, the devices' too: an ending process leaves no entry in the open-file table.
    dos.close_process_files(psp);
    // close_handle is given only a handle number, so the ending process is made current while its
    // table is emptied.
    const std::uint16_t current = dos.current_psp();
    dos.set_current_psp(psp);
    for (std::uint16_t handle = 0; handle < 20; ++handle) (void)close_handle(handle);
    dos.set_current_psp(current);
    // Every block the process owned goes back, its environment and PSP among them.
    std::vector<std::uint16_t> owned;
    for (std::uint16_t segment = layout::FIRST_MCB; segment != 0;) {
      const char type = static_cast<char>(dos.memory().byte(segment, 0));
      if (type != 'M' && type != 'Z') break;
      if (dos.memory().word(segment, 1) == psp) owned.push_back(static_cast<std::uint16_t>(segment + 1));
      if (type == 'Z') break;
      segment = static_cast<std::uint16_t>(segment + dos.memory().word(segment, 3) + 1);
    }
    for (const std::uint16_t segment : owned) (void)dos.free(segment);
  }
  processes.erase(psp);
}

// Needs a PSP that make_process has registered, since at() throws for any other. The caller's PSP
// and DTA are put back whether the program ends or throws, so programs can nest through exec.
int Dos::Impl::run_program(const ProgramImage& image, std::uint16_t psp) {
  const ProcessRecord record = processes.at(psp);
  const auto tail_length = dos.memory().byte(psp, PSP_TAIL);
  const auto tail_bytes = dos.memory().span(psp, PSP_TAIL + 1, tail_length);
  // The Process gets its own copy of the tail, because the DTA set below lies over the same bytes.
  Process process(dos, psp, record.program_path, std::string(tail_bytes.begin(), tail_bytes.end()));

  const std::uint16_t parent = dos.current_psp();
  const std::span<std::uint8_t> parent_dta = dta;
  dos.set_current_psp(psp);
  dta = dos.memory().span(psp, PSP_TAIL, 128);

  ProgramExit ending;
  // A program can end from any call depth by throwing ProgramExit, while a return from main only
  // sets the code. Any other exception ends the process as not resident and travels on, leaving
  // the last exit code as it was.
  try {
    ending.code = image.main(process);
  } catch (const ProgramExit& exit) {
    ending = exit;
  } catch (...) {
    dos.set_current_psp(parent);
    dta = parent_dta;
    end_process(psp, false);
    throw;
  }
  const bool resident = ending.kind == ProgramExit::Kind::resident;
  // Keeps at least 16 paragraphs, so that the PSP stays whole even when the program asks for
  // fewer.
  if (resident) (void)dos.resize(psp, std::max<std::uint16_t>(ending.keep_paragraphs, PSP_PARAGRAPHS));
  dos.set_current_psp(parent);
  dta = parent_dta;
  end_process(psp, resident);
  dos.last_exit_code_ = static_cast<std::uint8_t>(ending.code & 0xFF);
  dos.last_exit_kind_ = ending.kind;
  return ending.code & 0xFF;
}

// Subfunction 0 runs a program, its command tail carried in new_path; 3 loads an overlay. The
// reply holds no exit code, which run_program leaves in last_exit_code_.
DosReply Dos::Impl::exec(const DosCall& call) {
  if (call.subfunction != 0 && call.subfunction != 3) return error_reply(DosError::invalid_function);
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  auto program = read_program(dos, where->full());
  if (!program) return error_reply(program.error());
  // The file supplies a name and a size; the code that runs is the image that programs returns for
  // that name.
  const ProgramImage* image = programs ? programs(program->name) : nullptr;
  if (!image) return error_reply(DosError::invalid_format);

  if (call.subfunction == 3) {
    if (!image->load_overlay) return error_reply(DosError::invalid_format);
    // An overlay runs under the caller's PSP: no process or memory block is made for it here, and
    // the caller names the segment.
    Process loader(dos, dos.current_psp(), where->full(), "");
    image->load_overlay(loader, call.segment);
    return {};
  }
  auto psp = make_process(where->full(), call.new_path, dos.current_psp(), program->image_paragraphs);
  if (!psp) return error_reply(psp.error());
  run_program(*image, *psp);
  return {};
}

int Dos::start(std::string_view program, std::string_view command_tail) {
  auto where = impl_->resolve(program);
  if (!where) return 127;
  auto file = read_program(*this, where->full());
  if (!file) return 127;
  const ProgramImage* image = impl_->programs ? impl_->programs(file->name) : nullptr;
  if (!image) return 127;
  return start(where->full(), *image, command_tail);
}

int Dos::start(std::string_view program_path, const ProgramImage& image, std::string_view command_tail) {
  // Without a parent there are no handles to inherit, so they are made below. The block takes 16
  // paragraphs for the PSP and 16 more.
  auto psp = impl_->make_process(program_path, command_tail, 0, 16);
  if (!psp) return 127;
  // The first program gets the console on its three standard handles, and the null device on the two
  // that DOS gives auxiliary and printer.
  const std::uint16_t previous = current_psp_;
  // new_handle is given no PSP, so the new process is made current while its handles are created.
  current_psp_ = *psp;
  for (const Device device :
       {Device::console, Device::console, Device::console, Device::null, Device::null}) {
    auto entry = std::make_unique<OpenFileEntry>();
    entry->device = device;
    entry->mode = OPEN_READ_WRITE;
    (void)impl_->new_handle(std::move(entry));
  }
  current_psp_ = previous;
  return impl_->run_program(image, *psp);
}

void Dos::end_resident(std::uint16_t psp) {
  impl_->end_process(psp, false);
}

void Dos::set_current_psp(std::uint16_t psp) {
  current_psp_ = psp;
}

Process::Process(Dos& dos, std::uint16_t psp, std::string program_path, std::string command_tail)
    : dos_(dos),
      calls_(dos.calls()),
      psp_(psp),
      program_path_(std::move(program_path)),
      command_tail_(std::move(command_tail)) {}

Process::Process(Dos& dos, std::uint16_t psp, std::string program_path, std::string command_tail,
                 DosCalls calls)
    : dos_(dos),
      calls_(std::move(calls)),
      psp_(psp),
      program_path_(std::move(program_path)),
      command_tail_(std::move(command_tail)) {}

Pc& Process::pc() const {
  return dos_.pc();
}

// Reads the process's environment from memory on each call, so changes there show at once. Names
// match exactly, case included; an entry A= gives an empty string, a missing name gives nullopt.
std::optional<std::string> Process::environment(std::string_view name) const {
  const std::string strings = parent_environment(dos_.memory(), psp_);
  std::size_t start = 0;
  while (start < strings.size()) {
    const std::size_t end = strings.find('\0', start);
    const std::string_view entry(strings.data() + start,
                                 (end == std::string::npos ? strings.size() : end) - start);
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos && entry.substr(0, equals) == name)
      return std::string(entry.substr(equals + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Writes through handle 1, so the text goes to whatever that handle stands for; a failure is
// ignored.
void Process::write(std::string_view text) const {
  (void)calls_.write(1, text);
}

void Process::write_error(std::string_view text) const {
  (void)calls_.write(2, text);
}

}  // namespace platform
