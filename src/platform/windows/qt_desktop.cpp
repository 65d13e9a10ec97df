/*
 * Carries the desktop's services on Qt. Work from any thread is queued to the application object
 * and runs on its thread, where message boxes are shown too. A top event loop serves WIN itself,
 * and each task gets a loop of its own that runs nested inside it. Both kinds of loop remember a
 * quit that comes before they run.
 */
#include "platform/windows/qt_desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include <string>

namespace platform::windows {

namespace {

class QtLoop final : public MessageLoop {
 public:
  void run() override {
    // QEventLoop forgets a quit() that arrives before exec(), so the flag keeps it. The flag is
    // never cleared: once ended, a loop object cannot be run again.
    if (quit_) return;
    loop_.exec();
  }
  void quit() override {
    quit_ = true;
    loop_.quit();
  }

 private:
  bool quit_ = false;
  QEventLoop loop_;
};

// Must run on the application's thread, as Qt's widgets require; QtDesktop::message_box() sees to
// that.
Answer show_box(const QString& text, const QString& caption, Buttons buttons) {
  QMessageBox box(QMessageBox::NoIcon, caption, text);
  switch (buttons) {
    case Buttons::ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::yes_no_cancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case Buttons::retry_cancel:
      box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
      break;
  }
  // System-modal: nothing else on the desktop takes input until it is answered.
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  // With no button clicked, Qt gives no standard button, and the default turns that into
  // Answer::other.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
      return Answer::ok;
    case QMessageBox::Yes:
      return Answer::yes;
    case QMessageBox::No:
      return Answer::no;
    case QMessageBox::Cancel:
      return Answer::cancel;
    case QMessageBox::Retry:
      return Answer::retry;
    default:
      return Answer::other;
  }
}

// The console is the DOS box's screen: Qt's notes on its own set-up (a missing runtime folder, what a
// platform plugin cannot do) are not the user's business there. Only its failures are shown.
void keep_qt_notes_off_the_console(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

class QtDesktop final : public Desktop {
 public:
  QtDesktop() {
    // Installed before the application object is made, so that messages from its construction are
    // filtered too.
    qInstallMessageHandler(keep_qt_notes_off_the_console);
    if (!QApplication::instance()) {
      // QApplication keeps referring to argc and argv for as long as it lives, so they are static
      // and not locals of the constructor.
      static int argc = 1;
      static char name[] = "zolve";
      static char* argv[] = {name, nullptr};
      owned_ = std::make_unique<QApplication>(argc, argv);
    }
    // Otherwise closing one program's last window would make Qt quit while WIN is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    top_ = std::make_unique<QEventLoop>();
  }

  void post(std::function<void()> work) override {
    // Queued even when posted from the desktop's own thread: the work runs from a later turn of
    // the event loop, never inside post().
    QMetaObject::invokeMethod(QApplication::instance(), std::move(work), Qt::QueuedConnection);
  }

  void run() override {
    if (quit_) return;
    top_->exec();
  }

  void quit() override {
    // Posted, so that the flag and the loop are touched on the desktop's thread and after the work
    // queued earlier. The desktop must still exist when this runs.
    post([this] {
      quit_ = true;
      top_->quit();
    });
  }

  std::unique_ptr<MessageLoop> message_loop() override { return std::make_unique<QtLoop>(); }

  Answer message_box(std::string_view text, std::string_view caption, Buttons buttons) override {
    const QString qtext = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QString qcaption = QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
    // A blocking queued call from the receiver's own thread would wait for itself for ever, so
    // there the box is shown directly.
    if (QThread::currentThread() == QApplication::instance()->thread())
      return show_box(qtext, qcaption, buttons);
    // The lambda may write to this local because the call blocks until it has run.
    Answer answer = Answer::other;
    QMetaObject::invokeMethod(
        QApplication::instance(), [&] { answer = show_box(qtext, qcaption, buttons); },
        Qt::BlockingQueuedConnection);
    return answer;
  }

 private:
  // Declared before the loop and so destroyed after it: the event loop goes while the application
  // object still exists.
  std::unique_ptr<QApplication> owned_;
  std::unique_ptr<QEventLoop> top_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<Desktop> make_qt_desktop() {
  return std::make_unique<QtDesktop>();
}

}  // namespace platform::windows
