#pragma once
// The help window of the browser: the contents (every topic's title), a keyword search (a field and the
// keywords that match it), the topic itself and Back. The browser opens it at a help context (F1 and
// the dialogs' Help buttons), at the contents or at an empty search, and closes it when it ends.
//
// The file is read through the DOS calls of the browser's own process, from the program's directory,
// each time the window is asked for while it holds no good copy; a file missing or damaged is shown as
// one line in place of the topic.

#include <QWidget>
#include <optional>
#include <vector>

#include "browser/widgets/help_file.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace browser::widgets {

class HelpViewer : public QWidget {
 public:
  explicit HelpViewer(const platform::Process& process, QWidget* parent = nullptr);

  // The calls the browser makes: F1 and Help buttons, Help > Contents, Help > Topic Search, and quit.
  void show_context(int context);
  void show_contents();
  void show_search(const QString& key = {});
  void quit();

  // What the window shows now: the topic's context (none while the file is unusable) and the line that
  // says why the file is unusable.
  std::optional<int> shown_context() const;
  QString problem() const;

 private:
  bool load();
  void present();
  void show_topic(const HelpTopic& topic, bool remember);
  void go_back();
  void fill_contents();
  void fill_matches(const QString& key);
  void open_match(int row);

  const platform::Process& process_;
  std::optional<HelpFile> file_;
  QString problem_;
  const HelpTopic* shown_ = nullptr;
  std::vector<const HelpTopic*> history_;
  std::vector<const HelpTopic*> match_topics_;

  QTabWidget* tabs_;
  QListWidget* contents_;
  QLineEdit* search_field_;
  QListWidget* matches_;
  QPushButton* back_;
  QLabel* problem_line_;
  QTextBrowser* topic_;
};

}  // namespace browser::widgets
