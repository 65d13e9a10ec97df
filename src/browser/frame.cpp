/*
 * Starts the browser, builds its child windows and moves their state between memory and the
 * settings file. Frame::create turns away a second instance, connects the link and then reads the
 * frame's own settings; windows are added afterwards, either fresh for a drive or from a numbered
 * section. Both ways go through add_window, which takes the placement from PendingBounds and
 * PendingMaximized, so these must be set before the call. At the end write_settings stores the
 * same keys that create and read_window_settings read, so a key changed on one side must change on
 * the other.
 */
#include "browser/frame.h"

#include <algorithm>
#include <cmath>

namespace browser {

namespace {

constexpr std::string_view SETTINGS = "Settings";

// Gives left, top, width and height in that order, such as "10,20,400,300". The order must match
// what ReadBoundsSetting expects of the "Window" value.
std::string bounds_text(const Bounds& b) {
  return std::to_string(b.Left) + "," + std::to_string(b.Top) + "," + std::to_string(b.Width) + "," +
         std::to_string(b.Height);
}

// The prefix lets a font share a section with other keys: "Printer" gives PrinterFont and
// PrinterSize, an empty prefix plain Font and Size. Missing keys give an empty name, 0 or false.
// The font's height is not stored.
FontSpec read_font(const ProfileFile& file, std::string_view section, std::string_view prefix) {
  FontSpec font;
  const std::string p(prefix);
  font.name = file.read_string(section, prefix.empty() ? "Font" : p + "Font", "");
  font.size = file.read_integer(section, p + "Size", 0);
  font.color = file.read_integer(section, p + "Color", 0);
  font.bold = file.read_bool(section, p + "Bold", false);
  font.italic = file.read_bool(section, p + "Italic", false);
  font.strikeout = file.read_bool(section, p + "Strikeout", false);
  font.underline = file.read_bool(section, p + "Underline", false);
  return font;
}

void write_font(ProfileFile& file, std::string_view section, std::string_view prefix, const FontSpec& font) {
  const std::string p(prefix);
  file.write_string(section, prefix.empty() ? "Font" : p + "Font", font.name);
  file.write_integer(section, p + "Size", font.size);
  file.write_integer(section, p + "Color", font.color);
  file.write_bool(section, p + "Bold", font.bold);
  file.write_bool(section, p + "Italic", font.italic);
  file.write_bool(section, p + "Strikeout", font.strikeout);
  file.write_bool(section, p + "Underline", font.underline);
}

// Keeps the low eight bits of the number: 258 in the file becomes 2.
std::uint8_t byte_setting(const ProfileFile& file, std::string_view section, std::string_view key) {
  return static_cast<std::uint8_t>(file.read_integer(section, key, 0));
}

}  // namespace

// The link keeps references to the task's process and DPMI host, so the task must outlive the
// frame.
Frame::Frame(platform::windows::Task& task_, std::string settings_path)
    : task(task_),
      link(task_.process(), task_.dpmi()),
      settings(task_.process().calls(), std::move(settings_path)) {}

std::expected<std::unique_ptr<Frame>, BrowserStop> Frame::create(platform::windows::Task& task) {
  // Checked first, so a second copy ends with exit code 0 before it searches for the monitor or
  // opens a catalogue.
  if (task.previous_instance())
    return std::unexpected(BrowserStop{"Only one copy of this Program can run at once", 0});
  std::string directory = task.windows_directory();
  // A root directory already ends in a backslash: "C:\" stays as it is, while "C:\WINDOWS" gets
  // one before the file name is added.
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
  std::unique_ptr<Frame> frame(new Frame(task, directory + std::string(SETTINGS_FILE)));
  const auto address = frame->link.ConnectMonitor();
  if (!address) return std::unexpected(address.error());
  frame->MonitorBlock = *address;

  const ProfileFile& ini = frame->settings;
  // Maximized is read only along with usable bounds; without them FrameBounds stays empty and
  // FrameMaximized false.
  if (const BoundsSetting b = ReadBoundsSetting(ini, SETTINGS, "Window"); b.success) {
    frame->FrameBounds = Bounds{b.Left, b.Top, b.Width, b.Height};
    frame->FrameMaximized = ini.read_bool(SETTINGS, "Maximized", false);
  }
  frame->common.SaveSettings = ini.read_bool(SETTINGS, "SaveSettings", true);
  frame->common.LowerCase = ini.read_bool(SETTINGS, "LowerCase", false);
  frame->common.StatusOn = ini.read_bool(SETTINGS, "Status", true);
  frame->PrinterFont = read_font(ini, SETTINGS, "Printer");
  // A 16-bit count, as the file has always kept it: a damaged value cannot ask for millions of windows.
  frame->NumWindows = static_cast<std::int16_t>(ini.read_integer(SETTINGS, "NumWindows", 0));
  return frame;
}

// The list owns its windows through pointers, so the returned reference stays valid when the list
// grows. A pending height of 0 means no saved place, and the window keeps its own defaults.
ChildWindow& Frame::add_window(Canvas& measuring) {
  windows_.push_back(std::make_unique<ChildWindow>(link, common, measuring));
  ChildWindow& window = *windows_.back();
  if (PendingBounds.Height != 0) {
    window.NormalBounds = PendingBounds;
    window.Maximized = PendingMaximized;
  }
  return window;
}

ChildWindow& Frame::open_drive_window(int drive_index, Canvas& measuring) {
  // Without this reset the new window would take the place of the window restored last.
  PendingBounds = {};
  PendingMaximized = false;
  ChildWindow& window = add_window(measuring);
  window.open_new(drive_index);
  return window;
}

// The saved drive is known only once the section has been read into a window. The window is
// therefore built first, and taken off the back of the list again when its drive is not monitored.
ChildWindow* Frame::restore_window(int n, Canvas& measuring) {
  const std::string section = "Window " + std::to_string(n);
  if (const BoundsSetting b = ReadBoundsSetting(settings, section, "Window"); b.success) {
    PendingBounds = {b.Left, b.Top, b.Width, b.Height};
    PendingMaximized = settings.read_bool(section, "Maximized", false);
  }
  ChildWindow& window = add_window(measuring);
  if (!read_window_settings(settings, section, window)) {
    windows_.pop_back();
    return nullptr;
  }
  return &window;
}

// Destroys the window, so the caller's reference is dead on return. A window that is not in the
// list changes nothing.
void Frame::close_window(ChildWindow& window) {
  std::erase_if(windows_, [&](const std::unique_ptr<ChildWindow>& w) { return w.get() == &window; });
}

bool read_window_settings(const ProfileFile& file, std::string_view section, ChildWindow& window) {
  window.ListFont = read_font(file, section, "");
  window.measuring.set_font(window.ListFont);
  window.Path = file.read_string(section, "Path", "");
  window.FileSortOrder = byte_setting(file, section, "FileSortOrder");
  window.FileSortSequence = byte_setting(file, section, "FileSortSequence");
  window.DirSortOrder = byte_setting(file, section, "DirSortOrder");
  window.DirSortSequence = byte_setting(file, section, "DirSortSequence");
  window.DirFieldDisplay = static_cast<std::uint16_t>(file.read_integer(section, "DirFieldDisplay", 0));
  window.FileFieldDisplay = static_cast<std::uint16_t>(file.read_integer(section, "FileFieldDisplay", 127));
  window.FileRecordDisplay = static_cast<std::uint16_t>(file.read_integer(section, "FileRecordDisplay", 63));
  window.TreePaneWidth = file.read_integer(section, "SplitPosition", 110);
  window.Hints = file.read_bool(section, "Hints", true);
  // The index is worked out afresh from the path's drive letter, because it depends on the drives
  // monitored in this run. An empty path has no letter and gives 0.
  window.DriveIndex = window.Path.empty() ? 0 : window.link.drive_index(window.Path[0]);

  const CountryInfo country = window.link.process().dos().country();
  const DateTime now = today(window.link.process().dos());
  const std::string saved = file.read_string(section, "StatusDate", "N/A");
  // A missing key, "N/A" and a text that cannot be parsed all end as no fixed date.
  const std::optional<DateTime> date = saved == "N/A" ? std::nullopt : parse_short_date(saved, country);
  window.StatusFixed = date.has_value();
  // Without a fixed date the status date moves with the calendar: StatusDays of -3 means three
  // days before today, whenever the program is run.
  window.StatusDate = date ? *date : now + file.read_integer(section, "StatusDays", -3);
  // A drive that is no longer monitored has no catalogue to show.
  return window.DriveIndex != 0;
}

// Expects an emptied section: just one of StatusDate and StatusDays is written, and a StatusDate
// left from an earlier run would win when the section is read.
void write_window_settings(ProfileFile& file, std::string_view section, const ChildWindow& window) {
  file.write_string(section, "Window", bounds_text(window.NormalBounds));
  file.write_bool(section, "Maximized", window.Maximized);
  file.write_string(section, "Path", window.Path);
  write_font(file, section, "", window.ListFont);
  file.write_integer(section, "FileSortOrder", window.FileSortOrder);
  file.write_integer(section, "FileSortSequence", window.FileSortSequence);
  file.write_integer(section, "DirSortOrder", window.DirSortOrder);
  file.write_integer(section, "DirSortSequence", window.DirSortSequence);
  file.write_bool(section, "Hints", window.Hints);
  file.write_integer(section, "DirFieldDisplay", window.DirFieldDisplay);
  file.write_integer(section, "FileFieldDisplay", window.FileFieldDisplay);
  file.write_integer(section, "FileRecordDisplay", window.FileRecordDisplay);
  file.write_integer(section, "SplitPosition", window.TreePaneWidth);
  if (window.StatusFixed) {
    file.write_string(section, "StatusDate",
                      short_date_text(window.StatusDate, window.link.process().dos().country()));
  } else {
    const DateTime now = today(window.link.process().dos());
    // Drops the part of a day towards zero, so a difference of -3.25 is stored as -3.
    file.write_integer(section, "StatusDays", static_cast<long long>(std::trunc(window.StatusDate - now)));
  }
}

void Frame::write_settings(const std::vector<ChildWindow*>& bottom_to_top, Bounds current_bounds,
                           bool maximized) {
  // Written even when it is false, so that the choice not to save is itself remembered; the rest
  // of the file then stays as it was.
  settings.write_bool(SETTINGS, "SaveSettings", common.SaveSettings);
  if (!common.SaveSettings) return;
  // While the frame is maximized its current bounds are not its normal ones, so the last known
  // normal bounds are saved if there are any.
  settings.write_string(SETTINGS, "Window",
                        bounds_text(maximized && FrameBounds ? *FrameBounds : current_bounds));
  settings.write_bool(SETTINGS, "Maximized", maximized);
  settings.write_bool(SETTINGS, "LowerCase", common.LowerCase);
  settings.write_bool(SETTINGS, "Status", common.StatusOn);
  write_font(settings, SETTINGS, "Printer", PrinterFont);
  // NumWindows still holds the count read at the start. With five windows saved and two open now,
  // sections 3 to 5 would otherwise stay behind, and old keys would linger in 1 and 2.
  for (int n = 1; n <= NumWindows; ++n) settings.erase_section("Window " + std::to_string(n));
  int n = 0;
  // Number 1 is the bottom window, so restoring the sections in rising order puts the last one on
  // top again.
  for (const ChildWindow* window : bottom_to_top)
    write_window_settings(settings, "Window " + std::to_string(++n), *window);
  settings.write_integer(SETTINGS, "NumWindows", n);
}

}  // namespace browser
