/*
 * Runs Windows on top of DOS: hooks INT 2Fh, starts Windows programs as DOS processes, and keeps a
 * separate view of DOS for each thread. One turn guards the machine; when it passes between
 * threads, switch_thread() stores the old thread's PSP, DTA and drive and puts back the new one's.
 * start() queues the programs that resident software asks for and then the named one, and each
 * becomes a LiveTask while its main function runs. end() tells the tasks, ends their loops and
 * then the desktop's.
 */
#include "platform/windows/session.h"

#include <algorithm>

#include "platform/dos/program_file.h"

namespace platform::windows {

namespace {

// Where Windows' own INT 2Fh handler lies while it runs.
constexpr FarPtr INT2F_ENTRY{0xF200, 0x0000};

constexpr std::uint16_t WINDOWS_VERSION = 0x0A03;  // 3.10: AL major, AH minor, as 1600h gives them
constexpr std::uint8_t EXEC_START = 0x01;          // a TSR record's flag: start the program it names
constexpr int SHOW_NORMAL = 1;

// Stops after 128 characters when no zero byte turns up, so a bad pointer cannot make it run on.
// The 16-bit offset wraps within the segment.
std::string zero_terminated(Memory& memory, FarPtr where) {
  std::string text;
  for (std::uint16_t offset = where.offset; text.size() < 128; ++offset) {
    const char c = static_cast<char>(memory.byte(where.segment, offset));
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::optional<ProgramFile> program_file_at(const DosCalls& calls, std::string_view path) {
  // Shares the file with everyone, so a program that is already open elsewhere can still be
  // examined.
  const auto handle = calls.open(path, OPEN_READ | SHARE_DENY_NONE);
  if (!handle) return std::nullopt;
  std::vector<std::uint8_t> bytes(512);
  const auto read = calls.read(*handle, bytes);
  (void)calls.close(*handle);
  if (!read) return std::nullopt;
  // Cut to what was read, so that a file shorter than 512 bytes is not parsed together with the
  // buffer's zero filling.
  bytes.resize(*read);
  return read_program_file(bytes);
}

}  // namespace

int requires_windows(Process& process) {
  process.write_line("This program requires Microsoft Windows.");
  return 1;
}

// A Windows program while its WinMain runs: the face it sees of Windows.
struct Session::LiveTask final : Task {
  // The process is given DOS calls that all lead through take_turn_for(), so WinMain can use DOS
  // without knowing of the turn. Dpmi gets the turn as well and takes it by itself.
  LiveTask(Session& session, std::string name, std::uint16_t psp, const std::string& path,
           const std::string& tail, int show, bool previous)
      : session_(session),
        name_(std::move(name)),
        psp_(psp),
        process_(session.dos(), psp, path, tail,
                 DosCalls([this](DosCall& call) { return take_turn_for(call); })),
        dpmi_(session.dos(), &session.turn()),
        show_(show),
        previous_(previous) {}

  // Each call takes the turn and runs under the task's own process, as Windows makes the running
  // task's PSP current.
  DosReply take_turn_for(DosCall& call) {
    std::lock_guard turn(session_.turn());
    Dos& dos = session_.dos();
    // Several tasks share one thread, and a thread switch does not tell them apart; so the PSP is
    // swapped for each call and put back afterwards. Otherwise a file opened by one task would
    // belong to another.
    const std::uint16_t before = dos.current_psp();
    dos.set_current_psp(psp_);
    const DosReply reply = dos.int21(call);
    dos.set_current_psp(before);
    return reply;
  }

  Process& process() override { return process_; }
  Dpmi& dpmi() override { return dpmi_; }
  bool previous_instance() const override { return previous_; }
  int show_command() const override { return show_; }
  std::string windows_directory() const override { return std::string(session_.windows_directory()); }
  std::uint32_t current_time() const override { return session_.milliseconds(); }
  std::filesystem::path print_folder() const override { return session_.print_folder(); }

  void run_message_loop() override {
    // quit() may come before there is a loop, for instance while WinMain is still setting up; the
    // flag then keeps the loop from starting. It stays set, so later calls return at once too.
    if (quit_) return;
    loop_ = session_.desktop().message_loop();
    loop_->run();
    loop_.reset();
  }
  void quit() override {
    quit_ = true;
    if (loop_) loop_->quit();
  }
  // One handler per task: a second call replaces the first.
  void on_end_session(std::function<void(bool)> handler) override { end_session_ = std::move(handler); }
  void end_session(bool ending) {
    if (end_session_) end_session_(ending);
  }

  Answer message_box(std::string_view text, std::string_view caption, Buttons buttons) override {
    // The wait for an answer has no limit, and the DOS boxes need the turn to go on in the
    // meantime.
    const Turn::GivenUp given_up(session_.turn());
    return session_.desktop().message_box(text, caption, buttons);
  }

  const std::string& name() const { return name_; }

 private:
  Session& session_;
  std::string name_;
  std::uint16_t psp_;
  Process process_;
  Dpmi dpmi_;
  int show_;
  bool previous_;
  bool quit_ = false;
  std::unique_ptr<MessageLoop> loop_;
  std::function<void(bool)> end_session_;
};

Session::Session(Dos& dos, Turn& turn, Desktop& desktop, WindowsPrograms programs, SessionTiming timing,
                 std::filesystem::path print_folder)
    : dos_(dos),
      turn_(turn),
      desktop_(desktop),
      programs_(std::move(programs)),
      timing_(timing),
      print_folder_(std::move(print_folder)) {
  // The state of DOS at this moment serves twice: as this thread's own context and as the starting
  // point of threads not seen before. The switch handler reads both, so it is installed last.
  base_ = capture();
  contexts_[std::this_thread::get_id()] = base_;
  previous_int2f_ = dos_.int2f_vector();
  own_int2f_ = INT2F_ENTRY.packed();
  dos_.register_int2f_entry(own_int2f_, [this](Registers& registers) { int2f(registers); });
  dos_.set_int2f_vector(own_int2f_);
  turn_.set_switch([this](std::thread::id from, std::thread::id to) { switch_thread(from, to); });
}

Session::~Session() {
  // Taken out first, so that no change of turn calls into a session that is being destroyed.
  turn_.set_switch({});
  // WIN's caller goes on with the view of DOS it had when Windows started. What was kept for this
  // thread may be older than that: it is taken only when the turn passes to another thread.
  restore(base_);
  // The entry stays, as resident code does, but only passes calls on once Windows has gone.
  const std::uint32_t previous = previous_int2f_;
  Dos& dos = dos_;
  // Captures the Dos object and the old address but not the session, because it goes on being
  // called after the session has gone.
  dos_.register_int2f_entry(
      own_int2f_, [&dos, previous](Registers& registers) { dos.call_int2f_entry(previous, registers); });
  // If someone has hooked INT 2Fh since, the vector is theirs and stays. Their chain still works,
  // as it passes through the entry above.
  if (dos_.int2f_vector() == own_int2f_) dos_.set_int2f_vector(previous_int2f_);
}

// Collects what DOS keeps only once but each thread must see as its own: current process, disk
// transfer address and drive.
Session::Context Session::capture() const {
  Context context;
  context.psp = dos_.current_psp();
  const DosCalls kernel = dos_.kernel_calls();
  if (auto dta = kernel.get_dta()) context.dta = *dta;
  context.drive = kernel.current_disk();
  return context;
}

void Session::restore(const Context& context) {
  dos_.set_current_psp(context.psp);
  const DosCalls kernel = dos_.kernel_calls();
  (void)kernel.set_dta(context.dta);
  (void)kernel.select_disk(context.drive);
}

void Session::switch_thread(std::thread::id from, std::thread::id to) {
  // An empty id means that no thread had the turn before. A thread that has just left its DOS box
  // is skipped as well, or its erased context would be stored again.
  if (from != std::thread::id{} && from != left_) contexts_[from] = capture();
  left_ = {};
  const auto found = contexts_.find(to);
  // A thread without a stored context, such as a new DOS box, begins with the view Windows was
  // started with.
  restore(found != contexts_.end() ? found->second : base_);
}

// Ties a new machine number to the calling thread, so it must be called on the thread that will
// run the box, and leave_dos_box() on the same one.
VmId Session::enter_dos_box() {
  std::lock_guard guard(vms_mutex_);
  const VmId id = next_vm_++;
  vms_[std::this_thread::get_id()] = id;
  return id;
}

void Session::leave_dos_box() {
  {
    // The mutex covers vms_ only. contexts_ and left_ are shared with switch_thread(), which works
    // under the turn, so the caller needs the turn here.
    std::lock_guard guard(vms_mutex_);
    vms_.erase(std::this_thread::get_id());
  }
  // A thread that comes later may have the same id: it must not find this one's view of DOS.
  contexts_.erase(std::this_thread::get_id());
  left_ = std::this_thread::get_id();
}

VmId Session::vm_of_this_thread() const {
  std::lock_guard guard(vms_mutex_);
  const auto found = vms_.find(std::this_thread::get_id());
  // Threads that are not DOS boxes, the desktop's among them, count as the system machine.
  return found == vms_.end() ? SYSTEM_VM : found->second;
}

// Counted on the steady clock, so setting the time of day does not disturb it. The 32-bit value
// starts again from 0 after about 49.7 days.
std::uint32_t Session::milliseconds() const {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
          .count());
}

void Session::int2f(Registers& registers) {
  switch (registers.ax) {
    case 0x1600:
      registers.ax = WINDOWS_VERSION;
      return;
    case 0x1680: {
      // The caller has nothing to do: without giving up the turn, the sleep would hold up every
      // other machine. The turn is taken back on leaving this block, and with it comes the
      // thread's own view of DOS.
      const Turn::GivenUp given_up(turn_);
      std::this_thread::sleep_for(timing_.time_slice);
      registers.set_al(0x00);
      return;
    }
    case 0x1683:
      registers.bx = vm_of_this_thread();
      return;
    case 0x168B: {
      // 0 and the system machine need no entry in vms_; any other number must belong to a box that
      // is running now.
      bool exists = registers.bx == 0 || registers.bx == SYSTEM_VM;
      {
        std::lock_guard guard(vms_mutex_);
        for (const auto& [thread, vm] : vms_) exists = exists || vm == registers.bx;
      }
      // Success is AX = 0. For an unknown machine AX keeps 168Bh, so the caller finds a nonzero
      // AL.
      if (exists) registers.ax = 0;
      return;
    }
    default:
      dos_.call_int2f_entry(previous_int2f_, registers);
  }
}

void Session::end_session(bool ending) {
  // A copy, because a handler may process events that start another task, and adding to tasks_
  // during the walk would invalidate its iterators.
  const std::vector<LiveTask*> tasks = tasks_;
  for (LiveTask* task : tasks) task->end_session(ending);
}

bool Session::running(std::string_view name) const {
  return std::any_of(tasks_.begin(), tasks_.end(),
                     [&](const LiveTask* task) { return task->name() == name; });
}

// Returns only after the program has ended, and runs `ended` just before that. False means that
// nothing was started, because the file could not be read or its name is not among the programs;
// `ended` is then not called.
bool Session::start_task(std::string_view path, std::string_view tail, int show_command,
                         std::function<void()> ended) {
  std::unique_lock turn(turn_);
  const auto file = program_file_at(dos_.calls(), path);
  const WindowsMain* main = file ? programs_(file->name) : nullptr;
  if (!main) return false;
  const std::string name = file->name;
  // Asked before the new task joins the list, or it would find itself. The name comes from inside
  // the file, so copies under different paths count as the same program.
  const bool previous = running(name);
  const ProgramImage image{[&](Process& process) {
                             LiveTask task(*this, name, process.psp(), std::string(path), std::string(tail),
                                           show_command, previous);
                             // The list points to an object on this stack frame, so each way out,
                             // by return or by exception, must take it off again.
                             tasks_.push_back(&task);
                             int status = 0;
                             {
                               // The desktop's thread waits for events without the turn.
                               const Turn::GivenUp given_up(turn_);
                               try {
                                 status = (*main)(task);
                               } catch (...) {
                                 tasks_.erase(std::find(tasks_.begin(), tasks_.end(), &task));
                                 throw;
                               }
                             }
                             tasks_.erase(std::find(tasks_.begin(), tasks_.end(), &task));
                             return status;
                           },
                           {}};
  dos_.start(path, image, tail);
  // Released first, so that the callback can take the turn itself.
  turn.unlock();
  if (ended) ended();
  return true;
}

void Session::start(std::string_view program, std::function<void()> program_ended) {
  // Resident programs answer 160Bh by linking their records in front of the chain they are given.
  struct Startup {
    std::string path;
    int show = SHOW_NORMAL;
  };
  // The texts are copied out of DOS memory while the turn is held; the tasks start later, when
  // that memory may have changed.
  std::vector<Startup> startups;
  {
    std::lock_guard turn(turn_);
    Registers broadcast;
    broadcast.ax = 0x160B;
    broadcast.bx = WINDOWS_VERSION;
    dos_.int2f(broadcast);
    Memory& memory = dos_.memory();
    FarPtr record{broadcast.es, broadcast.di};
    // In each record the link lies at offset 0, the flags at 8, the show value at 10 and the
    // pointer to the command at 12. A zero link ends the chain, and the limit of 64 ends one that
    // runs in a circle.
    for (int links = 0; links < 64 && record.packed() != 0; ++links) {
      const std::uint16_t flags = memory.word(record.segment, static_cast<std::uint16_t>(record.offset + 8));
      if (flags & EXEC_START) {
        const FarPtr command = memory.far_ptr(record.segment, static_cast<std::uint16_t>(record.offset + 12));
        startups.push_back({zero_terminated(memory, command),
                            memory.word(record.segment, static_cast<std::uint16_t>(record.offset + 10))});
      }
      record = memory.far_ptr(record.segment, record.offset);
    }
  }
  // Each task runs its loop on this thread: the next one starts from inside it, once it waits.
  for (const Startup& startup : startups) {
    desktop_.post([this, startup] {
      // Checked when the work runs, not when it is posted: Windows may have begun to end in
      // between.
      if (!ending_) start_task(startup.path, "", startup.show);
    });
  }
  if (program.empty()) {
    // Posted and not called here, so the caller hears of it from the event loop in this case as
    // well, after the startup programs queued above.
    if (program_ended) desktop_.post(program_ended);
    return;
  }
  desktop_.post([this, path = std::string(program), program_ended] {
    const bool started = !ending_ && start_task(path, "", SHOW_NORMAL, program_ended);
    // start_task() reports the end of a program it has started; this covers the one that never
    // started, so program_ended runs once in either case.
    if (!started && program_ended) program_ended();
  });
}

void Session::end() {
  if (ending_) return;
  // Set before the handlers run, so that programs still queued do not start and a handler that
  // calls end() again returns at once.
  ending_ = true;
  end_session(true);
  const std::vector<LiveTask*> tasks = tasks_;
  // The tasks' loops run nested inside the desktop's, which can only return after they have; hence
  // the tasks are told first.
  for (LiveTask* task : tasks) task->quit();
  desktop_.quit();
}

}  // namespace platform::windows
