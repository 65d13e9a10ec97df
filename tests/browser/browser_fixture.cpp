/*
 * Lays out a catalogue, activates the monitor over it and runs browser code against the two. A
 * test calls start() first, then as_browser() for the link alone or with_window() for an opened
 * window, which itself goes through as_browser(). The link and the window live only as long as the
 * body they are passed to.
 */
#include "browser_fixture.h"

#include <memory>

#include "keyfile/key_file.h"

namespace browser_testing {

using platform::Process;

std::vector<std::string> FakeCanvas::texts() const {
  std::vector<std::string> result;
  for (const Drawn& d : drawn)
    if (d.kind == "text") result.push_back(d.text);
  return result;
}

std::vector<std::string> FakeCanvas::bitmaps() const {
  std::vector<std::string> result;
  for (const Drawn& d : drawn)
    if (d.kind == "bitmap") result.push_back(d.text);
  return result;
}

// Starts as a file record and then changes its kind and adds its own number, which its entries
// name as their parent.
TCatRec directory(std::uint16_t parent, std::string_view name, std::uint16_t dirkey, std::uint8_t flags) {
  TCatRec record = file(parent, name, flags);
  record.RECIND = formats::CAT_DIRECTORY;
  record.set_dirkey(dirkey);
  return record;
}

TCatRec file(std::uint16_t parent, std::string_view name, std::uint8_t flags) {
  TCatRec record{};
  record.DATKEY = formats::make_cat_key(parent, name);
  record.RECIND = formats::CAT_FILE;
  record.ACCWHO.assign("");
  record.FLAGS = flags;
  record.BACKMAX = formats::BACKMAX_DEFAULT;
  return record;
}

BrowserMachine::BrowserMachine() = default;

// The catalogue is filled and closed before the monitor is activated. The program's exit code
// tells which step failed: 1 for the opening, 2 for an insertion, 3 for the closing.
void BrowserMachine::start(const std::vector<TCatRec>& records) {
  install({.next_dirnum = 200});
  const int inserted = machine.run_as("TEST", [&](Process& process) {
    auto catalogue = std::make_unique<keyfile::TKeyFile>();
    catalogue->CBSIZE = formats::KEYFILE_STRIDE;
    if (keyfile::key_open(process.calls(), *catalogue, "C:\\~ZOLVE")) return 1;
    for (const TCatRec& record : records)
      if (keyfile::key_insert(process.calls(), *catalogue, platform::bytes_of(record))) return 2;
    return keyfile::key_close(process.calls(), *catalogue) ? 3 : 0;
  });
  ASSERT_EQ(inserted, 0);
  ASSERT_EQ(activate(), 0);
  // Not tracking: the browser's own opening of the control files would otherwise add their records to
  // the catalogue that the test laid out. The browser does not look at the monitor's state.
  block().MONSTATE = formats::MON_OFF;
}

// Without a connection the test fails with the link's own message and the body is not run.
void BrowserMachine::as_browser(const std::function<void(browser::MonitorLink&)>& body) {
  machine.run_as("ZBROWSE", [&](Process& process) {
    browser::MonitorLink link(process, dpmi);
    const auto connected = link.ConnectMonitor();
    EXPECT_TRUE(connected.has_value()) << (connected ? "" : connected.error().text);
    if (connected) body(link);
    return 0;
  });
}

void BrowserMachine::with_window(const std::string& path,
                                 const std::function<void(browser::ChildWindow&)>& body) {
  as_browser([&](browser::MonitorLink& link) {
    browser::ChildWindow window(link, frame, measuring);
    window.open_new(1);
    // Set between open_new() and open_drive(), so that the drive is opened at this path.
    window.Path = path;
    window.open_drive();
    body(window);
  });
}

// Depth becomes indentation: a node SUB at depth 2 is listed as two blanks and "SUB".
std::vector<std::string> BrowserMachine::tree_names(const browser::ChildWindow& window) {
  std::vector<std::string> names;
  for (const browser::TDirNode* node : window.tree_items)
    names.push_back(std::string(node->DEPTH, ' ') + browser::display_name(node->DATKEY));
  return names;
}

std::vector<std::string> BrowserMachine::file_names(const browser::ChildWindow& window) {
  std::vector<std::string> names;
  for (const browser::TFileNode* node : window.file_items)
    names.push_back(node->is_parent_entry() ? ".." : browser::display_name(node->DATKEY));
  return names;
}

}  // namespace browser_testing
