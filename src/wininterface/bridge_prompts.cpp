/*
 * Turns a prompt number and the monitor's shared block into the text and buttons of a message box,
 * then turns the button pressed into the one byte handed back. A mount text is also left in the
 * caller's string, because a number with no text of its own shows it again. PromptMemory works
 * beside these two: remember stores a mount answer with its time, path and disk record, and
 * reusable hands it out again while these still fit.
 */
#include "wininterface/bridge_prompts.h"

#include <algorithm>
#include <cstring>

#include "common/prompt_path.h"
#include "formats/prompts.h"

namespace wininterface {

using platform::windows::Answer;
using platform::windows::Buttons;

namespace {

// Must match the initial value of answer_ in the class. An answer byte equal to it would count as
// no answer.
constexpr std::uint8_t NONE_YET = 0x01;

std::string path_of(const formats::TMonitorBlock& block) {
  const std::size_t length = std::min<std::size_t>(block.PATHLEN, block.FULLPATH.text.size());
  return std::string(block.FULLPATH.view().substr(0, length));
}

bool is_mount(std::uint8_t prompt) {
  return prompt == formats::PR_MOUNT || prompt == formats::PR_ALTMOUNT || prompt == formats::PR_WRONGDISK;
}

std::string mount_text(std::uint8_t prompt, const formats::TMonitorBlock& block) {
  const formats::TDiskRec& disk = block.MOUNTDISK;
  std::string text = prompt == formats::PR_WRONGDISK ? "Wrong disk, " : "";
  // The label's first character is dropped and a literal ~ takes its place: VOLSER "~ZOLVE    1"
  // on drive A gives "Mount ~ZOLVE    1 on A for ".
  text +=
      "Mount ~" + std::string(disk.VOLSER.view().substr(1)) + " on " + std::string(1, disk.DISKDRV) + " for ";
  if (prompt == formats::PR_ALTMOUNT) text += "Alternate ";
  return text + "ZolveIn of " + common::shortened_path(block.FULLPATH.view(), block.PATHLEN);
}

}  // namespace

// Left-aligned and padded: 42 gives "42" and four blanks. The largest word, 65535, has five
// digits, so the copy stays inside the field.
std::string word_to_decimal(std::uint16_t value) {
  std::string field(6, ' ');
  const std::string digits = std::to_string(value);
  std::copy(digits.begin(), digits.end(), field.begin());
  return field;
}

PromptBox prompt_box(std::uint8_t prompt, std::uint16_t extra, const formats::TMonitorBlock& block,
                     std::string& last_mount_text) {
  switch (prompt) {
    case formats::PR_MOUNT:
    case formats::PR_ALTMOUNT:
    case formats::PR_WRONGDISK:
      last_mount_text = mount_text(prompt, block);
      return {last_mount_text, Buttons::yes_no_cancel};
    case formats::PR_READERR:
      return {"Read Error Cannot ZolveIn File", Buttons::ok};
    case formats::PR_WRITEERR:
      return {"Write Error Cannot ZolveIn File", Buttons::ok};
    case formats::PR_INTERNAL:
      return {"Internal Error, Code = " + word_to_decimal(extra) + ", ~ZOLVE has been Disabled", Buttons::ok};
    case formats::PR_MAXDIRS:
      return {"Maximum directory chains exceeded", Buttons::ok};
    case formats::PR_DISKFULL:
      return {"Disk full, ZolveIn rejected. Use ~EVICT to free space and try again.", Buttons::ok};
    case formats::PR_REENTRY:
      return {"~ZOLVE re-entry TimeOut", Buttons::retry_cancel};
    default:
      return {last_mount_text, Buttons::ok};
  }
}

std::uint8_t answer_byte(std::uint8_t prompt, Answer answer, const formats::TMonitorBlock& block) {
  if (prompt == formats::PR_REENTRY) return answer == Answer::cancel ? formats::ANS_FAIL : formats::ANS_EMPTY;
  if (!is_mount(prompt)) return 0;
  switch (answer) {
    case Answer::yes:
      return static_cast<std::uint8_t>(block.MOUNTDISK.DISKDRV);
    case Answer::no:
      return formats::ANS_EMPTY;
    case Answer::cancel:
      return formats::ANS_FAIL;
    default:
      return formats::ANS_EMPTY;
  }
}

std::optional<std::uint8_t> PromptMemory::reusable(std::uint8_t prompt, const formats::TMonitorBlock& block,
                                                   std::uint32_t now) const {
  if (prompt == formats::PR_WRONGDISK || answer_ == NONE_YET) return std::nullopt;
  // Unsigned subtraction keeps the age right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32.
  // An age of exactly REUSE_MS still passes.
  if (now - time_ > REUSE_MS) return std::nullopt;
  if (path_ != path_of(block)) return std::nullopt;
  if (std::memcmp(&disk_, &block.MOUNTDISK, sizeof disk_) != 0) return std::nullopt;
  return answer_;
}

void PromptMemory::remember(std::uint8_t prompt, const formats::TMonitorBlock& block, std::uint8_t answer,
                            std::uint32_t now) {
  time_ = now;
  // A wrong-disk prompt comes after a failed disk check: what was answered before must be asked again.
  if (prompt == formats::PR_WRONGDISK) {
    // The old path and disk stay behind, but reusable tests for NONE_YET before it looks at them.
    answer_ = NONE_YET;
    return;
  }
  answer_ = answer;
  path_ = path_of(block);
  disk_ = block.MOUNTDISK;
}

}  // namespace wininterface
