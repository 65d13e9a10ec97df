#pragma once
// A machine with the monitor active over a catalogue that a test lays out record by record, a DPMI host
// over its DOS, and a canvas that measures every character as 8 pixels wide and records what is drawn.
// The browser's code runs inside a program named ZBROWSE, as the desktop would run it.

#include <functional>
#include <string>
#include <vector>

#include "browser/canvas.h"
#include "browser/child_window.h"
#include "browser/link.h"
#include "formats/catalogue.h"
#include "platform/windows/dpmi.h"
#include "platform/windows/task.h"
#include "resident_fixture.h"

namespace browser_testing {

using formats::TCatRec;

struct Drawn {
  std::string kind;  // "text", "bitmap" or "fill"
  int x = 0, y = 0;
  std::string text;  // the text, or the bitmap's name
  std::int32_t color = 0;
};

class FakeCanvas : public browser::Canvas {
 public:
  int text_width(std::string_view text) override { return 8 * static_cast<int>(text.size()); }
  void draw_text(int x, int y, std::string_view text) override {
    drawn.push_back({"text", x, y, std::string(text), font_.color});
  }
  void fill(browser::Rect rect) override { drawn.push_back({"fill", rect.left, rect.top, {}, 0}); }
  void draw_bitmap(std::string_view name, browser::Rect, browser::Rect cell) override {
    drawn.push_back({"bitmap", cell.left, cell.top, std::string(name), 0});
  }
  browser::FontSpec font() const override { return font_; }
  void set_font(const browser::FontSpec& font) override { font_ = font; }

  std::vector<std::string> texts() const;
  std::vector<std::string> bitmaps() const;
  std::vector<Drawn> drawn;

 private:
  browser::FontSpec font_{"Arial", 10, -13, 0};
};

// A record of the catalogue: a directory (with its own number) or a file.
TCatRec directory(std::uint16_t parent, std::string_view name, std::uint16_t dirkey, std::uint8_t flags = 0);
TCatRec file(std::uint16_t parent, std::string_view name, std::uint8_t flags = 0);

class TestTask : public platform::windows::Task {
 public:
  TestTask(platform::Process& process, platform::windows::Dpmi& dpmi) : process_(process), dpmi_(dpmi) {}
  platform::Process& process() override { return process_; }
  platform::windows::Dpmi& dpmi() override { return dpmi_; }
  bool previous_instance() const override { return previous; }
  int show_command() const override { return 1; }
  std::string windows_directory() const override { return "C:\\WINDOWS"; }
  std::uint32_t current_time() const override { return 0; }
  std::filesystem::path print_folder() const override { return print_to; }
  void run_message_loop() override {}
  void quit() override {}
  void on_end_session(std::function<void(bool)>) override {}
  platform::windows::Answer message_box(std::string_view text, std::string_view,
                                        platform::windows::Buttons) override {
    boxes.emplace_back(text);
    return platform::windows::Answer::ok;
  }
  bool previous = false;
  std::filesystem::path print_to;
  std::vector<std::string> boxes;

 private:
  platform::Process& process_;
  platform::windows::Dpmi& dpmi_;
};

class BrowserMachine : public resident_testing::ResidentMachine {
 protected:
  BrowserMachine();
  // Installs the system with these records in C's catalogue and activates the monitor.
  void start(const std::vector<TCatRec>& records);
  // Runs the body as the browser's program, with a link connected to the monitor.
  void as_browser(const std::function<void(browser::MonitorLink&)>& body);
  // A window on C: opened at a path ("C:\*.*" for the root), its tree read and its view refreshed.
  void with_window(const std::string& path, const std::function<void(browser::ChildWindow&)>& body);

  // The names the lists show, in order: the tree's with their depth as leading blanks.
  static std::vector<std::string> tree_names(const browser::ChildWindow& window);
  static std::vector<std::string> file_names(const browser::ChildWindow& window);

  platform::windows::Dpmi dpmi{*machine.dos};
  FakeCanvas measuring;
  browser::FrameSettings frame;
};

}  // namespace browser_testing
