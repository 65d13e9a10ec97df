/*
 * Shows the help file's topics in a window with a contents list, a keyword search and a way back.
 * Opening a context, a contents row or a match ends in show_topic, which draws the topic, keeps
 * the history and moves the contents selection along. The shown topic, the history and the match
 * list are plain pointers into the loaded file; they stay valid because load never replaces a file
 * once it has one. Without a usable file the window still opens and shows the problem line.
 */
#include "browser/widgets/help_viewer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

namespace browser::widgets {

namespace {

// "~ZBROWSE.HLP" gives "~Zbrowse Help", after the frame's own caption.
QString caption_of_help_file() {
  QString stem = QString::fromLatin1(HELP_FILE_NAME.data(), static_cast<qsizetype>(HELP_FILE_NAME.size()));
  stem = stem.left(stem.indexOf('.')).toLower();
  const qsizetype letter = stem.startsWith('~') ? 1 : 0;
  if (letter < stem.size()) stem[letter] = stem[letter].toUpper();
  return stem + " Help";
}

// Latin-1 maps each byte to one character, so no byte of the file can make the conversion fail.
QString from_text(const std::string& text) {
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A paragraph whose lines after the first begin with "- " is an introduction and a list.
QString topic_html(const HelpTopic& topic) {
  QString html = "<h3>" + from_text(topic.title).toHtmlEscaped() + "</h3>";
  for (const QString& paragraph : from_text(topic.text).split("\n\n", Qt::SkipEmptyParts)) {
    bool in_list = false;
    for (const QString& line : paragraph.split('\n')) {
      // The parser puts a single line break only before a list item, so a plain line can come only
      // first in its paragraph and never splits a list.
      if (line.startsWith("- ")) {
        if (!in_list) html += "<ul>";
        in_list = true;
        html += "<li>" + line.mid(2).toHtmlEscaped() + "</li>";
      } else {
        html += "<p>" + line.toHtmlEscaped() + "</p>";
      }
    }
    if (in_list) html += "</ul>";
  }
  return html;
}

}  // namespace

HelpViewer::HelpViewer(const platform::Process& process, QWidget* parent)
    : QWidget(parent, Qt::Window), process_(process) {
  setWindowTitle(caption_of_help_file());
  resize(640, 420);

  // The lists, the field and the other widgets are created without a parent; the layouts, tabs and
  // splitter they are added to take ownership.
  contents_ = new QListWidget;
  search_field_ = new QLineEdit;
  matches_ = new QListWidget;
  auto* search = new QWidget;
  auto* search_layout = new QVBoxLayout(search);
  auto* advice = new QLabel("Type a word, then press Enter or double-click a keyword:");
  advice->setWordWrap(true);
  search_layout->addWidget(advice);
  search_layout->addWidget(search_field_);
  search_layout->addWidget(matches_);
  contents_->setObjectName("contents");
  matches_->setObjectName("matches");
  tabs_ = new QTabWidget;
  tabs_->addTab(contents_, "Contents");
  tabs_->addTab(search, "Search");

  topic_ = new QTextBrowser;
  topic_->setOpenLinks(false);
  back_ = new QPushButton("&Back");
  problem_line_ = new QLabel;
  problem_line_->setWordWrap(true);
  problem_line_->hide();

  auto* splitter = new QSplitter;
  splitter->addWidget(tabs_);
  splitter->addWidget(topic_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 420});  // the lists need less room than the topic
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(problem_line_);
  layout->addWidget(splitter, 1);

  connect(back_, &QPushButton::clicked, this, [this] { go_back(); });
  // Row and topic index agree because fill_contents adds the titles in file order. A click and an
  // activation may both arrive for one row; the second shows the same topic again and adds nothing
  // to the history.
  connect(contents_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (file_) show_topic(file_->topics()[std::size_t(contents_->row(item))], true);
  });
  connect(contents_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (file_) show_topic(file_->topics()[std::size_t(contents_->row(item))], true);
  });
  // textEdited reports the user's typing but not setText, which is why show_search fills the
  // matches itself.
  connect(search_field_, &QLineEdit::textEdited, this, [this](const QString& key) { fill_matches(key); });
  connect(search_field_, &QLineEdit::returnPressed, this, [this] { open_match(matches_->currentRow()); });
  connect(matches_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { open_match(matches_->row(item)); });
  back_->setEnabled(false);
}

void HelpViewer::show_context(int context) {
  if (load()) show_topic(file_->topic_for(context), true);
  present();
}

void HelpViewer::show_contents() {
  load();
  tabs_->setCurrentIndex(0);
  // A topic already shown stays. front() needs no check, since a file without the fallback topic
  // does not parse.
  if (file_ && shown_ == nullptr) show_topic(file_->topics().front(), true);
  present();
  contents_->setFocus();
}

void HelpViewer::show_search(const QString& key) {
  load();
  tabs_->setCurrentIndex(1);
  search_field_->setText(key);
  fill_matches(key);
  present();
  search_field_->setFocus();
}

// The loaded file and the shown topic are kept, so the next opening reads nothing again; just the
// way back is forgotten.
void HelpViewer::quit() {
  close();
  history_.clear();
  back_->setEnabled(false);
}

std::optional<int> HelpViewer::shown_context() const {
  if (!file_ || shown_ == nullptr) return std::nullopt;
  return shown_->context;
}

QString HelpViewer::problem() const {
  return problem_;
}

// A good copy stays; a missing or damaged file is tried again at the next call, so that a file put
// right meanwhile is found.
bool HelpViewer::load() {
  if (file_) return true;
  auto read = read_help_file(process_);
  if (!read) {
    problem_ = from_text(read.error());
    problem_line_->setText(problem_);
    problem_line_->show();
    topic_->clear();
    return false;
  }
  // The file must be in place before the two fills, which read it. The matches are filled from the
  // field's present text, so a word typed while the file was unusable gets its results now.
  file_.emplace(std::move(*read));
  problem_.clear();
  problem_line_->hide();
  fill_contents();
  fill_matches(search_field_->text());
  return true;
}

void HelpViewer::present() {
  show();
  raise();
  activateWindow();
}

// The topic must be an element of file_->topics(), not a copy: its address is stored and its row
// is worked out from it. With remember set, the topic being left goes on the history, unless it is
// the same one.
void HelpViewer::show_topic(const HelpTopic& topic, bool remember) {
  if (remember && shown_ != nullptr && shown_ != &topic) history_.push_back(shown_);
  shown_ = &topic;
  topic_->setHtml(topic_html(topic));
  back_->setEnabled(!history_.empty());
  const auto index = &topic - file_->topics().data();
  // Selecting a row in code emits neither itemClicked nor itemActivated, so this does not call
  // show_topic again.
  contents_->setCurrentRow(int(index));
}

void HelpViewer::go_back() {
  if (history_.empty()) return;
  const HelpTopic* previous = history_.back();
  history_.pop_back();
  // Passing false keeps the topic being left off the history; otherwise Back would swap between
  // the same two topics for ever.
  show_topic(*previous, false);
}

void HelpViewer::fill_contents() {
  contents_->clear();
  for (const HelpTopic& topic : file_->topics()) contents_->addItem(from_text(topic.title));
}

// One line for each keyword, and a keyword that leads to several topics names the topic too.
void HelpViewer::fill_matches(const QString& key) {
  // The list and match_topics_ are cleared and filled together, so row i of one belongs to entry i
  // of the other.
  matches_->clear();
  match_topics_.clear();
  if (!file_) return;
  const std::vector<KeywordMatch> found = file_->search(key.toStdString());
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Compared with regard to case, unlike the search: "Copy" and "copy" count as two keywords,
    // and neither gets a topic title because of the other.
    const auto same_keyword = [&](const KeywordMatch& other) { return other.keyword == found[i].keyword; };
    QString text = from_text(found[i].keyword);
    if (std::ranges::count_if(found, same_keyword) > 1) text += " - " + from_text(found[i].topic->title);
    matches_->addItem(text);
    match_topics_.push_back(found[i].topic);
  }
  // Selecting the first match lets Enter in the search field open it at once.
  if (!found.empty()) matches_->setCurrentRow(0);
}

void HelpViewer::open_match(int row) {
  // The current row is -1 when nothing matches, so Enter on an empty list does nothing.
  if (row < 0 || std::size_t(row) >= match_topics_.size()) return;
  show_topic(*match_topics_[std::size_t(row)], true);
}

}  // namespace browser::widgets
