/*
 * Wraps a volume and its open files so that one shared WriteFaults decides what becomes of their
 * writes. FaultyVolume and FaultyFile ask before_write first and go on to the inner object when it
 * returns nothing; reads such as stat and list check power_is_off instead. When uncommitted data
 * is to be dropped, earlier contents are stored before a file's first change. Commits and flushes
 * discard those snapshots, and lose_uncommitted writes the remaining ones back after a cut. The
 * WriteFaults must outlive the volumes and files, which hold references to it.
 */
#include "faulty_volume.h"

#include <algorithm>

namespace system_testing {

using namespace platform;

// Also brings the power back after a cut. File numbers run on, so a handle from an earlier run
// shares none with a new one. struck_write_ keeps its old text until the next strike; struck()
// tells whether it belongs to this run.
void WriteFaults::arm(Mode mode, int at, bool drop_uncommitted) {
  mode_ = mode;
  at_ = at;
  writes_ = 0;
  off_ = false;
  struck_ = false;
  drop_uncommitted_ = drop_uncommitted;
  uncommitted_.clear();
}

std::optional<DosError> WriteFaults::before_write(const std::string& what) {
  // Refused calls are not counted, so writes() stays at the cut while the program unwinds.
  if (off_) return DosError::drive_not_ready;
  // The count starts at 1, so an `at` of 0 strikes nothing. With 3 in fail mode, two calls pass,
  // the third gets write_fault, and the fourth passes again because the count has gone beyond 3.
  if (++writes_ != at_ || mode_ == Mode::count) return std::nullopt;
  struck_ = true;
  struck_write_ = what;
  if (mode_ == Mode::fail) return DosError::write_fault;
  // Set before the throw, so that destructors run by the unwinding already find the power gone.
  off_ = true;
  throw PowerCut{};
}

void WriteFaults::remember(std::uint64_t file, Snapshot snapshot) {
  // The first snapshot of a handle stays, since a later one would hold data that is itself
  // uncommitted. After the cut the list is frozen, as the loss is worked out from it.
  if (!drop_uncommitted_ || off_ || remembers(file)) return;
  uncommitted_.emplace_back(file, std::move(snapshot));
}

void WriteFaults::forget(std::uint64_t file) {
  if (off_) return;
  std::erase_if(uncommitted_, [file](const auto& entry) { return entry.first == file; });
}

void WriteFaults::forget_disk(const std::string& disk) {
  if (off_) return;
  std::erase_if(uncommitted_, [&disk](const auto& entry) { return entry.second.disk == disk; });
}

bool WriteFaults::remembers(std::uint64_t file) const {
  return std::any_of(uncommitted_.begin(), uncommitted_.end(),
                     [file](const auto& entry) { return entry.first == file; });
}

// Does nothing without a cut. The power still counts as off afterwards, until the next arm.
void WriteFaults::lose_uncommitted() {
  if (!off_) return;
  // The latest first, so that a file written through two handles ends as it was before both.
  for (auto entry = uncommitted_.rbegin(); entry != uncommitted_.rend(); ++entry) {
    // If one handle found "A" and wrote "B", and a second found "B" and wrote "C", the second's
    // snapshot puts "B" back and the first's then "A".
    const Snapshot& snapshot = entry->second;
    const std::shared_ptr<Volume> volume = snapshot.reopen();
    if (!snapshot.bytes) {
      (void)volume->remove(snapshot.path);
      continue;
    }
    // The file may have been removed since its snapshot, so it is made again when it cannot be
    // opened.
    auto file = volume->open(snapshot.path, true);
    if (!file) file = volume->create(snapshot.path, 0);
    if (!file) continue;
    // The file is emptied first, or a shorter old text would leave the tail of the newer one
    // behind it.
    const std::string& bytes = *snapshot.bytes;
    (void)(*file)->resize(0);
    (void)(*file)->write(0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    (void)(*file)->set_datetime(snapshot.datetime);
    (void)(*file)->close();
  }
  uncommitted_.clear();
}

namespace {

// Lets each write through WriteFaults first; after the power went, nothing reaches the file.
class FaultyFile final : public OpenFile {
 public:
  // Each handle takes its own number, even on a path already open: committing one keeps the
  // other's snapshot.
  FaultyFile(std::unique_ptr<OpenFile> inner, WriteFaults& faults, WriteFaults::Snapshot before,
             std::string name)
      : inner_(std::move(inner)),
        faults_(faults),
        before_(std::move(before)),
        name_(std::move(name)),
        id_(faults.next_file()) {}

  DosResult<std::size_t> read(std::uint32_t offset, std::span<std::uint8_t> data) override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    return inner_->read(offset, data);
  }
  DosResult<std::size_t> write(std::uint32_t offset, std::span<const std::uint8_t> data) override {
    if (auto failed = changing("write")) return std::unexpected(*failed);
    return inner_->write(offset, data);
  }
  DosResult<void> resize(std::uint32_t size) override {
    if (auto failed = changing("resize")) return std::unexpected(*failed);
    return inner_->resize(size);
  }
  std::uint32_t size() const override { return inner_->size(); }
  DosDateTime datetime() const override { return inner_->datetime(); }
  DosResult<void> set_datetime(DosDateTime datetime) override {
    if (auto failed = changing("set the date of")) return std::unexpected(*failed);
    return inner_->set_datetime(datetime);
  }
  // Counts as a write and can be struck. Then, or when the inner commit fails, the snapshot stays
  // and the data can still be lost.
  DosResult<void> commit() override {
    if (auto failed = faults_.before_write("commit " + name_)) return std::unexpected(*failed);
    auto committed = inner_->commit();
    if (committed) settled();
    return committed;
  }
  DosResult<void> close() override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    // When uncommitted data is dropped, the snapshot outlives the handle, so a cut after the close
    // still takes the data back.
    if (!faults_.drops_uncommitted()) settled();
    return inner_->close();
  }
  std::uint64_t id() const { return id_; }

 private:
  // The fault is asked first, so a refused write leaves no snapshot; the contents are then read
  // while the inner file still lacks the change.
  std::optional<DosError> changing(const char* what) {
    if (auto failed = faults_.before_write(what + (" " + name_))) return failed;
    if (faults_.drops_uncommitted() && !faults_.remembers(id_)) {
      WriteFaults::Snapshot snapshot = before_;
      // The stored bytes only say that there is a file to put back; the text itself is read here,
      // so that it includes what was committed or flushed earlier.
      if (snapshot.bytes) {
        snapshot.bytes->resize(inner_->size());
        auto read = inner_->read(
            0, std::span(reinterpret_cast<std::uint8_t*>(snapshot.bytes->data()), snapshot.bytes->size()));
        if (read) snapshot.bytes->resize(*read);
        snapshot.datetime = inner_->datetime();
      }
      faults_.remember(id_, std::move(snapshot));
    }
    return std::nullopt;
  }
  // What was written so far is on the disk: a later cut loses only what comes after.
  void settled() {
    faults_.forget(id_);
    // Present though empty: the file exists after a commit, so a later loss restores its text
    // instead of removing it.
    before_.bytes = std::string();
  }

  std::unique_ptr<OpenFile> inner_;
  WriteFaults& faults_;
  WriteFaults::Snapshot before_;  // of the file as it was opened; none when it was just made
  std::string name_;
  std::uint64_t id_;
};

// Removals, renames, directory and attribute changes are counted but take no snapshot of their
// own.
class FaultyVolume final : public Volume {
 public:
  FaultyVolume(std::shared_ptr<Volume> inner, WriteFaults& faults,
               std::function<std::shared_ptr<Volume>()> reopen, std::string name)
      : inner_(std::move(inner)), faults_(faults), reopen_(std::move(reopen)), name_(std::move(name)) {}

  VolumeGeometry geometry() override { return inner_->geometry(); }
  DosResult<MediaId> media_id() override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    return inner_->media_id();
  }
  DosResult<void> set_media_id(std::uint32_t serial, const Chars<11>& label) override {
    if (auto failed = faults_.before_write("set the serial of " + name_)) return std::unexpected(*failed);
    return inner_->set_media_id(serial, label);
  }
  bool write_protected() const override { return inner_->write_protected(); }
  std::optional<Chars<11>> volume_label() override { return inner_->volume_label(); }
  DosResult<void> set_volume_label(std::optional<Chars<11>> label) override {
    if (auto failed = faults_.before_write("label " + name_)) return std::unexpected(*failed);
    return inner_->set_volume_label(label);
  }
  DosResult<DirEntry> stat(std::string_view path) override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    return inner_->stat(path);
  }
  DosResult<std::vector<DirEntry>> list(std::string_view directory) override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    return inner_->list(directory);
  }
  DosResult<std::uint64_t> changes(std::string_view directory) override { return inner_->changes(directory); }

  DosResult<std::unique_ptr<OpenFile>> open(std::string_view path, bool for_writing) override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    // Opening is no write, even for writing; a snapshot waits for the handle's first change.
    auto file = inner_->open(path, for_writing);
    if (!file) return std::unexpected(file.error());
    return wrap(std::move(*file), path, std::string());
  }
  DosResult<std::unique_ptr<OpenFile>> create(std::string_view path, std::uint8_t attributes) override {
    if (auto failed = faults_.before_write("create " + on(path))) return std::unexpected(*failed);
    std::optional<std::string> before;
    // Must come before the inner create, which may empty the file. An empty file gives an empty
    // string, a missing one gives none, which lose_uncommitted takes as a file to remove.
    if (faults_.drops_uncommitted()) before = contents(path);
    auto file = inner_->create(path, attributes);
    if (!file) return std::unexpected(file.error());
    // Not given `before`: once a flush has forgotten the entry made below, the next change must
    // snapshot the flushed contents, not a missing file.
    auto wrapped = wrap(std::move(*file), path, std::string());
    // Making or emptying the file is itself uncommitted until the file is committed.
    if (faults_.drops_uncommitted()) faults_.remember(wrapped->id(), snapshot(path, std::move(before)));
    return wrapped;
  }
  DosResult<void> remove(std::string_view path) override {
    if (auto failed = faults_.before_write("remove " + on(path))) return std::unexpected(*failed);
    return inner_->remove(path);
  }
  DosResult<void> rename(std::string_view from, std::string_view to) override {
    if (auto failed = faults_.before_write("rename " + on(from) + " to " + std::string(to)))
      return std::unexpected(*failed);
    return inner_->rename(from, to);
  }
  DosResult<void> make_directory(std::string_view path) override {
    if (auto failed = faults_.before_write("make directory " + on(path))) return std::unexpected(*failed);
    return inner_->make_directory(path);
  }
  DosResult<void> remove_directory(std::string_view path) override {
    if (auto failed = faults_.before_write("remove directory " + on(path))) return std::unexpected(*failed);
    return inner_->remove_directory(path);
  }
  DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) override {
    if (auto failed = faults_.before_write("set the attributes of " + on(path)))
      return std::unexpected(*failed);
    return inner_->set_attributes(path, attributes);
  }
  // Not a write of its own: a cut just before it is a cut after the write before.
  DosResult<void> flush() override {
    if (faults_.power_is_off()) return std::unexpected(DosError::drive_not_ready);
    auto flushed = inner_->flush();
    // Entries are matched by name, so volumes sharing a WriteFaults need different names, or
    // flushing one would drop the other's snapshots. A handle still open takes a new one at its
    // next change.
    if (flushed) faults_.forget_disk(name_);
    return flushed;
  }

 private:
  std::string on(std::string_view path) const { return std::string(path) + " on " + name_; }
  std::unique_ptr<FaultyFile> wrap(std::unique_ptr<OpenFile> file, std::string_view path,
                                   std::optional<std::string> before) {
    return std::make_unique<FaultyFile>(std::move(file), faults_, snapshot(path, std::move(before)),
                                        on(path));
  }
  WriteFaults::Snapshot snapshot(std::string_view path, std::optional<std::string> bytes) {
    WriteFaults::Snapshot taken{reopen_, std::string(path), std::move(bytes), {}, name_};
    if (taken.bytes) {
      if (auto entry = inner_->stat(path)) taken.datetime = entry->datetime;
    }
    return taken;
  }
  // The whole file, or none when there is no file.
  std::optional<std::string> contents(std::string_view path) {
    // Goes to the inner volume directly, so that taking a snapshot counts no write.
    auto file = inner_->open(path, false);
    if (!file) return std::nullopt;
    std::string bytes((*file)->size(), '\0');
    auto read = (*file)->read(0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    (void)(*file)->close();
    if (read) bytes.resize(*read);
    return bytes;
  }

  std::shared_ptr<Volume> inner_;
  WriteFaults& faults_;
  std::function<std::shared_ptr<Volume>()> reopen_;
  std::string name_;
};

}  // namespace

// `reopen` is kept for lose_uncommitted, which calls it once for each snapshot left.
std::shared_ptr<Volume> faulty_volume(std::shared_ptr<Volume> inner, WriteFaults& faults,
                                      std::function<std::shared_ptr<Volume>()> reopen, std::string name) {
  return std::make_shared<FaultyVolume>(std::move(inner), faults, std::move(reopen), std::move(name));
}

}  // namespace system_testing
