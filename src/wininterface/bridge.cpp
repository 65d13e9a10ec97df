/*
 * Lets the resident monitor ask its questions in Windows message boxes. bridge_main finds the
 * monitor's block through DPMI, compares its GENDATE, writes the address of a real-mode callback
 * into the block and stays in the message loop. The monitor then calls in with a prompt, and the
 * answer goes back in the same register image. The callback refers to the prompt object in
 * bridge_main's frame, which therefore has to outlive the loop. When the session ends, the address
 * is cleared from the block and the callback freed.
 */
#include "wininterface/bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

#include <optional>

#include "formats/catalogue.h"
#include "formats/monitor_block.h"
#include "formats/prompts.h"
#include "platform/pc/little_endian.h"
#include "wininterface/bridge_prompts.h"

namespace wininterface {

using formats::TMonitorBlock;
using platform::windows::Answer;
using platform::windows::Buttons;
using platform::windows::Dpmi;
using platform::windows::RealModeCall;
using platform::windows::Selector;
using platform::windows::Task;

namespace {

constexpr int WIDTH = 300;
constexpr int HEIGHT = 80;
constexpr int TICKS = 20;
constexpr int TICK_MS = 100;
constexpr int SHOW_NO_ACTIVATE = 4;
// Offsets from the start of the monitor's segment, which is what the selector covers; the block
// itself begins at MONITOR_BLOCK_OFFSET within it.
constexpr std::uint16_t WINCALLBACK_AT = formats::MONITOR_BLOCK_OFFSET + offsetof(TMonitorBlock, WINCALLBACK);
constexpr std::uint16_t WINVMID_AT = formats::MONITOR_BLOCK_OFFSET + offsetof(TMonitorBlock, WINVMID);

// The multiplex ids C0h to FFh, each asked through a simulated real-mode INT 2Fh; the selector of the
// first block that carries the monitor's signature. Every other selector is given back.
std::optional<Selector> win_find_monitor(Dpmi& dpmi) {
  for (unsigned id = 0xC0; id <= 0xFF; ++id) {
    RealModeCall call{};
    // The id goes into AH with AL zero, so C0h is sent as C000h. An AL that is still zero
    // afterwards means that no program answered under this id.
    call.EAX = static_cast<std::uint32_t>(id << 8);
    dpmi.simulate_real_mode_interrupt(0x2F, call);
    if ((call.EAX.get() & 0xFF) == 0) continue;
    const Selector selector = dpmi.segment_to_descriptor(call.ES.get());
    const auto signature =
        dpmi.read(selector, static_cast<std::uint16_t>(call.EDI.get()), formats::MONSIG.size());
    // ES:DI may belong to some other program that uses the id, so only the signature decides. The
    // selector returned here stays allocated, and the caller has to free it if it gives up.
    if (signature && std::equal(signature->begin(), signature->end(), formats::MONSIG.begin()))
      return selector;
    dpmi.free_descriptor(selector);
  }
  return std::nullopt;
}

// Returns a copy, so later changes by the monitor show only after another call. A failed read is
// not reported: it gives a value-initialised block.
TMonitorBlock block_at(Dpmi& dpmi, Selector selector) {
  const auto bytes = dpmi.read(selector, formats::MONITOR_BLOCK_OFFSET, sizeof(TMonitorBlock));
  return bytes ? platform::record_from<TMonitorBlock>(*bytes) : TMonitorBlock{};
}

void write_word(Dpmi& dpmi, Selector selector, std::uint16_t offset, std::uint16_t value) {
  // Low byte first, as the real-mode side reads a word: 1234h is stored as 34h, 12h.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                 static_cast<std::uint8_t>(value >> 8)};
  dpmi.write(selector, offset, bytes);
}

// The two-second window that says the interface is there, then hidden for good. It cannot be closed.
class StartupWindow final : public QWidget {
 public:
  explicit StartupWindow(int show_command)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("~Zolve");
    setFixedSize(WIDTH, HEIGHT);
    setAttribute(Qt::WA_ShowWithoutActivating, show_command == SHOW_NO_ACTIVATE);
    setCursor(Qt::ArrowCursor);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    terminal_.setFamilies({"Terminal", "Monospace"});
    terminal_.setStyleHint(QFont::TypeWriter);
    terminal_.setFixedPitch(true);
    terminal_.setPixelSize(18);
    terminal_.setWeight(QFont::Normal);
    highlight_ = colours.color(QPalette::Highlight);
    caption_text_ = colours.color(QPalette::HighlightedText);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.width() / 2 - WIDTH / 2, screen.height() / 2 - HEIGHT / 2);
    // Puts the pointer just below the window. On a 1024 by 768 screen the window covers rows 344
    // to 423, and the pointer goes to 512, 424.
    QCursor::setPos(screen.width() / 2, screen.height() / 2 + HEIGHT / 2);
  }

  void start() {
    show();
    timer_ = startTimer(TICK_MS);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, WIDTH - 1, HEIGHT - 1);
    const QFontMetrics current(font());
    const QString greeting = "Windows Interface Initialised";
    // drawText takes the baseline, so adding the ascent puts the top of the text at row 40, clear
    // of the 36-row band above it.
    painter.drawText(WIDTH / 2 - current.horizontalAdvance(greeting) / 2, 40 + current.ascent(), greeting);

    painter.setFont(terminal_);
    const QFontMetrics metrics(terminal_);
    // The height the font was asked for, as the text extent of a Windows font gives it; a Qt font's
    // line height adds leading, which would push the band over the greeting below it.
    const int h = terminal_.pixelSize();
    painter.fillRect(0, 0, WIDTH, 2 * h, highlight_);
    painter.setPen(caption_text_);
    const QString name = "~ZOLVE";
    // Each letter gets a cell of 20 pixels: six letters take 120, so the first starts at 150 - 60
    // = 90 and the last at 190.
    const int left = WIDTH / 2 - static_cast<int>(name.size()) * 20 / 2;
    for (int i = 0; i < name.size(); ++i)
      painter.drawText(left + 20 * i, h / 2 + metrics.ascent(), name.at(i));
  }

  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != timer_) return;
    // The first 19 ticks raise the window above others again; the twentieth stops the timer and
    // hides it.
    if (--ticks_ > 0) {
      raise();
      return;
    }
    killTimer(timer_);
    hide();
  }

  void closeEvent(QCloseEvent* event) override { event->ignore(); }

 private:
  QFont terminal_;
  QColor highlight_;
  QColor caption_text_;
  int timer_ = 0;
  int ticks_ = TICKS;
};

// ZOLVECALLB: the monitor far-calls it with the prompt in AL and the extra value in BX, and takes the
// answer from AL.
class Prompts {
 public:
  Prompts(Task& task, Selector selector) : task_(task), selector_(selector) {}

  void answer(RealModeCall& call) {
    const auto prompt = static_cast<std::uint8_t>(call.EAX.get() & 0xFF);
    const auto extra = static_cast<std::uint16_t>(call.EBX.get());
    // Read afresh for each prompt, because the monitor may have changed the block since the last
    // one.
    const TMonitorBlock block = block_at(task_.dpmi(), selector_);
    const std::uint8_t answer = ask(prompt, extra, block);
    // Only AL is replaced: with EAX 5A03h and an answer of 1, the monitor gets 5A01h back.
    call.EAX = (call.EAX.get() & 0xFFFFFF00u) | answer;
  }

 private:
  std::uint8_t ask(std::uint8_t prompt, std::uint16_t extra, const TMonitorBlock& block) {
    const bool mount =
        prompt == formats::PR_MOUNT || prompt == formats::PR_ALTMOUNT || prompt == formats::PR_WRONGDISK;
    if (mount) {
      // Only the three mount prompts may be answered from memory, without a box. Such a reuse also
      // renews the remembered time through touch.
      if (const auto reused = memory_.reusable(prompt, block, task_.current_time())) {
        memory_.touch(task_.current_time());
        return *reused;
      }
    }
    const PromptBox box = prompt_box(prompt, extra, block, mount_text_);
    const Answer answer = task_.message_box(box.text, CAPTION, box.buttons);
    std::uint8_t result = answer_byte(prompt, answer, block);
    if (mount) {
      // An outcome other than yes, no or cancel replaces the result of answer_byte with ANS_EMPTY,
      // and that value is what gets remembered for the mount.
      if (answer != Answer::yes && answer != Answer::no && answer != Answer::cancel) {
        task_.message_box(CAPTION, CAPTION, Buttons::ok);
        result = formats::ANS_EMPTY;
      }
      // The time is taken again after the box has closed, so however long the user took to answer
      // does not count against the remembered reply.
      memory_.remember(prompt, block, result, task_.current_time());
    }
    return result;
  }

  Task& task_;
  Selector selector_;
  PromptMemory memory_;
  std::string mount_text_;
};

}  // namespace

int bridge_main(Task& task) {
  // Tested before anything is allocated or written, so a second copy leaves the first one's
  // callback in the block untouched.
  if (task.previous_instance()) {
    task.message_box("There is no point in loadingThis program more than once", CAPTION, Buttons::ok);
    return 0;
  }
  Dpmi& dpmi = task.dpmi();
  const auto selector = win_find_monitor(dpmi);
  if (!selector) {
    task.message_box("Is not active", CAPTION, Buttons::ok);
    return 0;
  }
  const TMonitorBlock block = block_at(dpmi, *selector);
  if (block.GENDATE.view() != formats::GENDATE) {
    std::string text = "This programs Gendate 95/12/12 <> ~ZOLVE Gendate \?\?/\?\?/\?\?";
    text.replace(text.size() - 8, 8, block.GENDATE.view());
    dpmi.free_descriptor(*selector);
    task.message_box(text, CAPTION, Buttons::ok);
    return 0;
  }

  Prompts prompts(task, *selector);
  // The result holds the segment in its high word and the offset in its low word: 12340056h is
  // written as 0056h, then 1234h.
  const std::uint32_t callback =
      dpmi.allocate_callback([&prompts](RealModeCall& call) { prompts.answer(call); });
  // Offset first, then the segment: the monitor takes a segment of 0 for no callback, so it never sees
  // half an address.
  write_word(dpmi, *selector, WINCALLBACK_AT, static_cast<std::uint16_t>(callback & 0xFFFF));
  write_word(dpmi, *selector, WINCALLBACK_AT + 2, static_cast<std::uint16_t>(callback >> 16));
  RealModeCall vm{};
  vm.EAX = 0x1683;
  dpmi.simulate_real_mode_interrupt(0x2F, vm);
  write_word(dpmi, *selector, WINVMID_AT, static_cast<std::uint16_t>(vm.EBX.get()));

  task.on_end_session([&](bool ending) {
    if (!ending) return;
    // The address is read back before the two words are cleared, since free_callback needs it;
    // bytes 56h, 00h, 34h, 12h give 12340056h. If the read fails, the words are still cleared but
    // nothing is freed.
    const auto registered = dpmi.read(*selector, WINCALLBACK_AT, 4);
    write_word(dpmi, *selector, WINCALLBACK_AT, 0);
    write_word(dpmi, *selector, WINCALLBACK_AT + 2, 0);
    if (registered) {
      const std::uint32_t address = static_cast<std::uint32_t>(
          (*registered)[0] | (*registered)[1] << 8 | (*registered)[2] << 16 | (*registered)[3] << 24);
      dpmi.free_callback(address);
    }
  });

  StartupWindow window(task.show_command());
  window.start();
  task.run_message_loop();
  return 0;
}

}  // namespace wininterface
