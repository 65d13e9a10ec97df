/*
 * Serves keys from the queue first and turns to the source only when the queue is empty. Once the
 * source has run out it is not asked again, though keys queued later are still delivered.
 */
#include "platform/pc/keyboard.h"

namespace platform {

Key key_for_character(std::uint8_t character) {
  switch (character) {
    case '\n':
    case '\r':
      return {KEY_ENTER, 0x1C};
    case KEY_ESC:
      return {KEY_ESC, 0x01};
    case '\t':
      return {'\t', 0x0F};
    case '\b':
      return {'\b', 0x0E};
    case KEY_CTRL_C:
      return {KEY_CTRL_C, 0x2E};
    default:
      return {character, 0};
  }
}

void Keyboard::type(std::string_view text) {
  for (const char c : text) queued_.push_back(key_for_character(static_cast<std::uint8_t>(c)));
}

Key Keyboard::wait(KeyContext context) {
  if (!queued_.empty()) {
    const Key key = queued_.front();
    queued_.pop_front();
    return key;
  }
  std::optional<Key> key;
  if (source_ && !ended_)
    key = context == KeyContext::prompt ? source_->wait_prompt_key() : source_->wait_key();
  // Having no source counts as the end of input too.
  if (!key) {
    ended_ = true;
    return context == KeyContext::popup ? key_for_character(KEY_ESC) : key_for_character(KEY_CTRL_C);
  }
  return *key;
}

std::optional<Key> Keyboard::pending() {
  if (queued_.empty() && source_ && !ended_) {
    // A key taken from the source has to be queued here, so that repeated peeks show the same key
    // and the next wait returns it.
    if (auto key = source_->typed_ahead()) queued_.push_back(*key);
  }
  if (queued_.empty()) return std::nullopt;
  return queued_.front();
}

std::optional<Key> Keyboard::take_pending() {
  auto key = pending();
  if (key) queued_.pop_front();
  return key;
}

}  // namespace platform
