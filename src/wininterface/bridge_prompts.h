#pragma once
// The monitor's prompts as ~BRIDGE shows them: the text and buttons of each prompt number, the answer
// that each button gives, and the memory that spares a second box for a mount prompt asked again at
// once. Kept apart from the windows so that the rules read on their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/monitor_block.h"
#include "platform/windows/desktop.h"

namespace wininterface {

inline constexpr std::string_view CAPTION = "~Zolve";
// An answer reused only while this fresh.
inline constexpr std::uint32_t REUSE_MS = 200;

// The code right after the text, written over a field of 6 blanks.
std::string word_to_decimal(std::uint16_t value);

struct PromptBox {
  std::string text;
  platform::windows::Buttons buttons = platform::windows::Buttons::ok;
};
PromptBox prompt_box(std::uint8_t prompt, std::uint16_t extra, const formats::TMonitorBlock& block,
                     std::string& last_mount_text);
// The byte the monitor takes from AL for a box's answer.
std::uint8_t answer_byte(std::uint8_t prompt, platform::windows::Answer answer,
                         const formats::TMonitorBlock& block);

// The last answer to a mount prompt. Reused only for the same path and the same disk, and never for a
// wrong-disk prompt: that prompt means the drive letter given last time failed its disk check, so
// giving it again would ask for the same failing check for ever.
class PromptMemory {
 public:
  std::optional<std::uint8_t> reusable(std::uint8_t prompt, const formats::TMonitorBlock& block,
                                       std::uint32_t now) const;
  void remember(std::uint8_t prompt, const formats::TMonitorBlock& block, std::uint8_t answer,
                std::uint32_t now);
  void touch(std::uint32_t now) { time_ = now; }

 private:
  std::uint8_t answer_ = 0x01;  // none yet
  std::uint32_t time_ = 0;
  std::string path_;
  formats::TDiskRec disk_{};
};

}  // namespace wininterface
