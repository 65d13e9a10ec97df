#pragma once
// The browser's frame: the one link to the monitor, the Drive menu's drives, the settings common to all
// windows, and the child windows with what "~zbrowse.ini" keeps of them from one run to the next. The
// frame's widgets create one ChildWindow here for each child they show, and hand the stacking order back
// when the program ends so that the windows come back in that order.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "browser/child_window.h"
#include "browser/link.h"
#include "browser/profile.h"
#include "browser/stats_options.h"
#include "platform/windows/task.h"

namespace browser {

inline constexpr std::string_view SETTINGS_FILE = "~zbrowse.ini";

class Frame {
 public:
  // FormCreate: one instance only, the monitor link, the frame's settings. A failure is the error box's
  // text and the exit code the program ends with.
  static std::expected<std::unique_ptr<Frame>, BrowserStop> create(platform::windows::Task& task);

  // The Drive menu: one letter per monitored drive, by drive index.
  std::string_view drive_letters() const { return link.drive_letters(); }

  // A new window from the Drive menu (PendingBounds cleared first). The window's NormalBounds and
  // Maximized are where the widgets place it (Height 0: the default place); once the lists have their
  // font and item_height is set, the widgets call open_drive() to read the tree.
  ChildWindow& open_drive_window(int drive_index, Canvas& measuring);
  // FormActivate's windows: how many the settings hold, and the n-th (1-based), with its saved font put on
  // the measuring canvas; then open_drive() as above. A saved window whose drive is no longer monitored
  // gives nothing and is not reopened.
  int saved_windows() const { return NumWindows; }
  ChildWindow* restore_window(int n, Canvas& measuring);
  void close_window(ChildWindow& window);
  const std::vector<std::unique_ptr<ChildWindow>>& windows() const { return windows_; }

  // FormDestroy: writes the settings; bottom_to_top is the windows' stacking order.
  void write_settings(const std::vector<ChildWindow*>& bottom_to_top, Bounds current_bounds, bool maximized);

  platform::windows::Task& task;
  MonitorLink link;
  ProfileFile settings;
  FrameSettings common;
  StatsOptions stats;

  int NumWindows = 0;
  bool FirstActivation = true;
  // The frame's normal bounds: from the settings (nothing keeps the default place), then kept by the
  // widgets while the frame is neither maximized nor minimized.
  std::optional<Bounds> FrameBounds;
  bool FrameMaximized = false;
  Bounds PendingBounds;
  bool PendingMaximized = false;
  FontSpec PrinterFont;  // PrinterFontName, PrinterSize, PrinterColor and the style flags
  MonitorAddress MonitorBlock;

 private:
  Frame(platform::windows::Task& task, std::string settings_path);
  ChildWindow& add_window(Canvas& measuring);
  std::vector<std::unique_ptr<ChildWindow>> windows_;
};

// The settings of one saved window applied to a fresh ChildWindow; false when its drive is not monitored.
bool read_window_settings(const ProfileFile& file, std::string_view section, ChildWindow& window);
void write_window_settings(ProfileFile& file, std::string_view section, const ChildWindow& window);

}  // namespace browser
