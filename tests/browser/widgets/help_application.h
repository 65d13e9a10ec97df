#pragma once
// The one QApplication of a test program, offscreen unless told otherwise. It is never destroyed:
// Qt's input devices must not outlive it, and static destruction would run in the wrong order.

#include <QApplication>

namespace browser::widgets {

inline QApplication& test_application() {
  static int argc = 1;
  static char name[] = "zolve_browser_help_tests";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

}  // namespace browser::widgets
