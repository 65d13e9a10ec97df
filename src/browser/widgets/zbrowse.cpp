#include "browser/widgets/zbrowse.h"

#include <QMessageBox>

#include "browser/frame.h"
#include "browser/widgets/frame_view.h"
#include "browser/widgets/qt_canvas.h"

namespace browser::widgets {

int zbrowse_main(platform::windows::Task& task) {
  auto frame = Frame::create(task);
  if (!frame) {
    QMessageBox::critical(nullptr, "~Zbrowse", qtext(frame.error().text));
    return frame.error().exit_code;
  }
  FrameView view(task, std::move(*frame));
  task.on_end_session([&view](bool ending) {
    if (ending) view.close();
  });
  // Show command 4 shows the frame without taking the focus from the window that has it.
  // Any other shows and activates it, which is when the windows of the last run come back.
  if (task.show_command() == 4) view.setAttribute(Qt::WA_ShowWithoutActivating);
  view.show();
  if (task.show_command() != 4) view.activateWindow();
  task.run_message_loop();
  view.close();
  task.on_end_session({});
  return 0;
}

}  // namespace browser::widgets
