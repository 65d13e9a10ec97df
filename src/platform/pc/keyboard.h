#pragma once
// The keyboard as INT 16h and the DOS console calls see it: a key is a character and a scan code.
// Keys come from a source (the host's terminal or pipe, or a test's script). A source gives a key only
// when a program waits for one, so clearing the type-ahead loses nothing that was piped in; after the
// end of input every key is Ctrl-C, or Esc where a popup asks, so that nothing spins or hangs.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace platform {

struct Key {
  std::uint8_t character = 0;  // 0 for an extended key
  std::uint8_t scan = 0;

  bool operator==(const Key&) const = default;
};

constexpr std::uint8_t KEY_CTRL_C = 0x03;
constexpr std::uint8_t KEY_ENTER = 0x0D;
constexpr std::uint8_t KEY_ESC = 0x1B;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until a key comes; nothing at the end of input.
  virtual std::optional<Key> wait_key() = 0;
  // A key typed ahead that is waiting already; a pipe never has one.
  virtual std::optional<Key> typed_ahead() { return std::nullopt; }
  // Blocks until a key comes at the shell's prompt, where the machine may serve other callers while
  // no key is there; nothing at the end of input.
  virtual std::optional<Key> wait_prompt_key() { return wait_key(); }
};

// Where a program waits for a key: a popup gets Esc at the end of input; the shell's prompt lets
// other callers use the machine meanwhile.
enum class KeyContext { normal, popup, prompt };

class Keyboard {
 public:
  void set_source(KeySource* source) { source_ = source; }

  // Queues keys as if typed ahead; a test's way in. Each byte is one key, LF is Enter.
  void type(std::string_view text);
  void type(Key key) { queued_.push_back(key); }

  Key wait(KeyContext context = KeyContext::normal);
  std::optional<Key> pending();  // a key that is waiting, without taking it
  std::optional<Key> take_pending();
  bool ended() const { return ended_; }

  // Ctrl-C pressed while a program ran without reading keys (the host's interrupt).
  void note_break() { break_pending_ = true; }
  bool take_break() {
    const bool pending = break_pending_;
    break_pending_ = false;
    return pending;
  }

 private:
  KeySource* source_ = nullptr;
  std::deque<Key> queued_;
  bool ended_ = false;
  bool break_pending_ = false;
};

// The scan code that goes with an ASCII character on a PC keyboard, for keys made from text.
Key key_for_character(std::uint8_t character);

}  // namespace platform
