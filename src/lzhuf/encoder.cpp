// The encoder: LZSS over the ring, with the strings of the ring kept in binary search trees, and the
// symbols in the adaptive Huffman code. It stops only where it writes a block, so a suspended stream
// goes on from one of the steps below and needs no stack of its own.

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "lzhuf/huffman_model.h"
#include "lzhuf/lzhuf.h"
#include "lzhuf/position_code.h"
#include "lzhuf/stream.h"

namespace lzhuf {
namespace {

constexpr unsigned NIL = N;                 // no node; also a slot that writes to "no node" may land in
constexpr unsigned RING_SPAN = N + F - 1;   // the ring, then a copy of its first F - 1 bytes
constexpr std::uint32_t KEEP_ABOVE = 2108;  // first block: input read + place in the input block

// Where a stream goes on after a call returns.
// A stream made ahead in memory is only written out, and waits at written_ahead.
enum class Step : std::uint8_t { code, flush, take, pad, flush_last_full, write_last, ended, written_ahead };

struct Encoder {
  // One binary search tree per first byte of the strings that start at each ring position, ordered by
  // their bytes 1..59. The last 256 slots of rson are the trees' roots.
  std::array<std::uint16_t, N + 1> lson;
  std::array<std::uint16_t, N + 257> rson;
  std::array<std::uint16_t, N + 1> dad;
  std::array<std::uint8_t, RING_SPAN + 8> ring;  // with room for the compares' eight-byte loads
  HuffmanModel model;
  std::array<std::uint8_t, BLOCK> input;
  std::array<std::uint8_t, BLOCK + 8> output;  // a code may run past the block before it is written

  std::uint32_t input_count;  // bytes read so far
  std::uint32_t out_count;    // bytes of the stream written so far
  std::uint32_t bit_buffer;   // code bits not yet in the output, the latest lowest
  std::uint16_t in_handle, out_handle;
  std::uint16_t r;          // the string being coded
  std::uint16_t s;          // the oldest string, whose place the next byte takes
  std::uint16_t lookahead;  // bytes from r on that are input not yet coded
  std::uint16_t step;       // bytes the last code covered
  std::uint16_t match_length, match_position;
  std::uint16_t in_pos, in_fill, out_pos;
  std::uint16_t spinner_count;
  std::uint16_t error;  // the DOS error of a failed read or write
  std::uint8_t bit_count;
  std::uint8_t no_more_reads;  // the last read came back short
  std::uint8_t input_ended;    // the ring asked for a byte that is not there
  std::uint8_t spinner;
  std::uint8_t rewrite;  // the block at hand was written short, and goes out whole on the resume
  Step at;
};
static_assert(sizeof(Encoder) <= ENCODER_WORK_SIZE);
// The walk reads a word for a child that is NIL as for any other, from as far in as F - 1.
static_assert(sizeof(Encoder::ring) >= NIL + (F - 1) + 8);

// Where two strings of the ring first differ, and whether the first string's byte there is the
// greater. Past F it only says that the strings agree in all F bytes: a compare reads on into the
// slack after them.
struct Difference {
  unsigned at;
  bool greater;
};

std::uint64_t word_at(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Two unequal words of the strings, both read from index `at`.
Difference difference_in(std::uint64_t a, std::uint64_t b, unsigned at) {
  // Read with their first bytes highest, the words order as the strings do.
  if constexpr (std::endian::native == std::endian::little) {
    return {at + static_cast<unsigned>(std::countr_zero(a ^ b)) / 8, std::byteswap(a) > std::byteswap(b)};
  } else {
    return {at + static_cast<unsigned>(std::countl_zero(a ^ b)) / 8, a > b};
  }
}

Difference first_difference(const std::uint8_t* a, const std::uint8_t* b, unsigned from) {
  for (unsigned i = from; i < F; i += 8) {
    const std::uint64_t x = word_at(a + i), y = word_at(b + i);
    if (x != y) return difference_in(x, y, i);
  }
  return {F, false};
}

// Writes the first `length` bytes of the output block. A block written short is taken off the disk
// again, so that a piece ends with its last whole block, and goes out whole on the resume.
std::uint16_t put_block(Encoder& e, std::size_t length, const platform::DosCalls& dos) {
  if (length == BLOCK && !e.rewrite && e.spinner && ++e.spinner_count % 4 == 0)
    spin(dos, e.spinner_count / 4);
  const auto written = dos.write(e.out_handle, std::span(e.output.data(), length));
  if (!written) {
    e.error = platform::code(written.error());
    return LZ_WRITE_ERROR;
  }
  if (*written < length) {
    if (*written > 0) {
      const auto back =
          dos.seek(e.out_handle, -static_cast<std::int32_t>(*written), platform::SeekFrom::current);
      const auto cut =
          back ? dos.write(e.out_handle, std::span<const std::uint8_t>{}) : platform::fail(back.error());
      if (!cut) {
        e.error = platform::code(cut.error());
        return LZ_WRITE_ERROR;
      }
    }
    e.rewrite = 1;
    return LZ_OUTPUT_FULL;
  }
  e.rewrite = 0;
  e.out_count += static_cast<std::uint32_t>(length);
  std::copy(e.output.begin() + length, e.output.begin() + e.out_pos, e.output.begin());
  e.out_pos = static_cast<std::uint16_t>(e.out_pos - length);
  return LZ_DONE;
}

class Run {
 public:
  Run(Encoder& e, const platform::DosCalls& dos) : e_(e), dos_(dos) {}

  std::uint16_t start();
  std::uint16_t go_on();

 private:
  enum class Take { byte, ended, failed };
  Take take_byte(std::uint8_t& byte);
  bool take_step();
  void code_next();
  void put_bits(std::uint32_t bits, unsigned length);
  void put_symbol(unsigned symbol);
  std::uint16_t write_block(std::size_t length);
  bool gives_too_little() const;

  template <bool Search>
  void insert(unsigned r);
  void insert(unsigned r, bool search) { search ? insert<true>(r) : insert<false>(r); }
  void replace(unsigned p, unsigned r);
  void note_match(unsigned r, unsigned p, unsigned length);
  void remove(unsigned p);

  Encoder& e_;
  const platform::DosCalls& dos_;
};

std::uint16_t Run::start() {
  e_.input_count = e_.out_count = 0;
  e_.bit_buffer = 0;
  e_.bit_count = 0;
  e_.in_fill = e_.in_pos = BLOCK;
  e_.out_pos = 0;
  e_.spinner_count = 0;
  e_.no_more_reads = e_.input_ended = e_.rewrite = 0;
  e_.match_length = e_.match_position = 0;
  e_.model.start();
  std::fill(e_.rson.begin() + N + 1, e_.rson.end(), NIL);
  e_.dad.fill(NIL);
  // The same ring for every stream, so that equal files give equal streams.
  e_.ring.fill(0);
  std::fill_n(e_.ring.begin(), RING_FILL, ' ');

  for (e_.lookahead = 0; e_.lookahead < F; ++e_.lookahead) {
    std::uint8_t byte;
    const Take took = take_byte(byte);
    if (took == Take::failed) return LZ_READ_ERROR;
    if (took == Take::ended) break;
    e_.ring[RING_FILL + e_.lookahead] = byte;
  }
  // The blanks before the first byte are strings to match against, too.
  for (unsigned i = 1; i <= F; ++i) insert(RING_FILL - i, false);
  insert(RING_FILL, true);
  e_.r = RING_FILL;
  e_.s = 0;
  e_.at = Step::code;
  return go_on();
}

std::uint16_t Run::go_on() {
  for (;;) {
    switch (e_.at) {
      case Step::code:
        if (e_.lookahead == 0) {
          e_.at = Step::pad;
          break;
        }
        code_next();
        e_.at = Step::flush;
        [[fallthrough]];
      case Step::flush:
        if (e_.out_pos >= BLOCK) {
          if (const std::uint16_t result = write_block(BLOCK); result != LZ_DONE) return result;
        }
        e_.at = Step::take;
        [[fallthrough]];
      case Step::take:
        if (!take_step()) return LZ_READ_ERROR;
        e_.at = Step::code;
        break;
      case Step::pad:
        if (e_.bit_count > 0) put_bits(0, 8 - e_.bit_count);
        e_.at = Step::flush_last_full;
        [[fallthrough]];
      case Step::flush_last_full:  // the padding byte may just fill a block
        if (e_.out_pos >= BLOCK) {
          if (const std::uint16_t result = write_block(BLOCK); result != LZ_DONE) return result;
        }
        e_.at = Step::write_last;
        [[fallthrough]];
      case Step::write_last:
        if (e_.out_pos > 0) {
          if (const std::uint16_t result = write_block(e_.out_pos); result != LZ_DONE) return result;
        }
        e_.at = Step::ended;
        return LZ_DONE;
      default:
        return LZ_BAD_FUNCTION;
    }
  }
}

Run::Take Run::take_byte(std::uint8_t& byte) {
  if (e_.in_pos == e_.in_fill) {
    if (e_.no_more_reads) {
      e_.input_ended = 1;
      return Take::ended;
    }
    const auto read = dos_.read(e_.in_handle, std::span(e_.input.data(), BLOCK));
    if (!read) {
      e_.error = platform::code(read.error());
      return Take::failed;
    }
    e_.input_count += static_cast<std::uint32_t>(*read);
    e_.in_fill = static_cast<std::uint16_t>(*read);
    e_.in_pos = 0;
    if (*read < BLOCK) e_.no_more_reads = 1;
    if (*read == 0) {
      e_.input_ended = 1;
      return Take::ended;
    }
  }
  byte = e_.input[e_.in_pos++];
  return Take::byte;
}

// Moves the ring on by the bytes the last code covered. Only the last string needs a match search:
// its result is the next code's.
bool Run::take_step() {
  unsigned done = 0;
  for (; done < e_.step; ++done) {
    std::uint8_t byte;
    const Take took = take_byte(byte);
    if (took == Take::failed) return false;
    if (took == Take::ended) break;
    remove(e_.s);
    e_.ring[e_.s] = byte;
    if (e_.s < F - 1) e_.ring[e_.s + N] = byte;
    e_.s = (e_.s + 1) & (N - 1);
    e_.r = (e_.r + 1) & (N - 1);
    insert(e_.r, done + 1 == e_.step);
  }
  // Past the end of the input the look-ahead shrinks instead.
  for (; done < e_.step; ++done) {
    remove(e_.s);
    e_.s = (e_.s + 1) & (N - 1);
    e_.r = (e_.r + 1) & (N - 1);
    if (--e_.lookahead > 0) insert(e_.r, true);
  }
  return true;
}

void Run::code_next() {
  if (e_.match_length > e_.lookahead) e_.match_length = e_.lookahead;
  if (e_.match_length <= THRESHOLD) {
    e_.step = 1;
    put_symbol(e_.ring[e_.r]);
    return;
  }
  e_.step = e_.match_length;
  put_symbol(length_symbol(e_.match_length));
  const unsigned upper = e_.match_position >> 6;
  put_bits(POSITION_CODE.word[upper], POSITION_CODE.length[upper]);
  put_bits(e_.match_position & 0x3Fu, 6);
}

void Run::put_symbol(unsigned symbol) {
  const HuffmanModel::Code code = e_.model.code(symbol);
  put_bits(code.bits, code.length);
  e_.model.update(symbol);
}

void Run::put_bits(std::uint32_t bits, unsigned length) {
  std::uint64_t pending = (std::uint64_t{e_.bit_buffer} << length) | bits;
  unsigned count = e_.bit_count + length;
  while (count >= 8) {
    count -= 8;
    e_.output[e_.out_pos++] = static_cast<std::uint8_t>(pending >> count);
  }
  e_.bit_buffer = static_cast<std::uint32_t>(pending & ((1u << count) - 1));
  e_.bit_count = static_cast<std::uint8_t>(count);
}

// A stream whose first block took little more input than it holds is not worth keeping.
bool Run::gives_too_little() const {
  const std::uint32_t place = e_.input_ended ? BLOCK - 1 : e_.in_pos;
  return (e_.input_count & 0xFFFFu) + place <= KEEP_ABOVE;
}

std::uint16_t Run::write_block(std::size_t length) {
  if (length == BLOCK && !e_.rewrite && e_.out_count == 0 && gives_too_little()) return LZ_NOT_COMPRESSIBLE;
  return put_block(e_, length, dos_);
}

// Puts the string at r into its tree. With a search, it also finds the longest earlier string that
// matches it, the nearest among equals. A string equal to r in all F bytes leaves the tree, r taking
// its place: the nearer copy serves every later match as well.
//
// The walk is bound by how long each step waits for the one before, and either side is as likely as
// the other, so the guess of which comes next is often wrong. A step therefore fetches the word that
// the next compare needs for both children while it compares: whichever side it takes, that word is
// already there.
template <bool Search>
void Run::insert(unsigned r) {
  const std::uint8_t* key = &e_.ring[r];
  e_.lson[r] = e_.rson[r] = NIL;
  if (Search) e_.match_length = 0;
  // Every string still below in the tree lies between the nearest strings passed on either side, so
  // it shares with r at least as many leading bytes as the fewer of theirs: those need no compare.
  // That number only grows on the way down, so a word fetched a step earlier is a right start too.
  unsigned shared_below = 1, shared_above = 1;
  unsigned p = N + 1 + key[0];
  std::uint16_t* slot = &e_.rson[p];
  unsigned next = *slot;
  unsigned at = 1;  // where next_word starts; a NIL child's word is read but never compared
  std::uint64_t next_word = word_at(&e_.ring[next + at]);
  while (next != NIL) {
    p = next;
    const unsigned from = std::min(shared_below, shared_above);
    const unsigned below_left = e_.lson[p], below_right = e_.rson[p];
    const std::uint64_t left_word = word_at(&e_.ring[below_left + from]);
    const std::uint64_t right_word = word_at(&e_.ring[below_right + from]);

    const std::uint64_t key_word = word_at(key + at);
    const auto [length, greater] = key_word != next_word ? difference_in(key_word, next_word, at)
                                                         : first_difference(key, &e_.ring[p], at + 8);
    if (length >= F) [[unlikely]] {
      if (Search) note_match(r, p, F);
      replace(p, r);
      return;
    }
    if (Search && length > THRESHOLD) note_match(r, p, length);
    const bool right = greater;
    shared_below = right ? length : shared_below;
    shared_above = right ? shared_above : length;
    slot = right ? &e_.rson[p] : &e_.lson[p];
    next = right ? below_right : below_left;
    next_word = right ? right_word : left_word;
    at = from;
  }
  *slot = static_cast<std::uint16_t>(r);
  e_.dad[r] = static_cast<std::uint16_t>(p);
}

// r takes the place of p, which leaves its tree.
void Run::replace(unsigned p, unsigned r) {
  e_.dad[r] = e_.dad[p];
  e_.lson[r] = e_.lson[p];
  e_.rson[r] = e_.rson[p];
  e_.dad[e_.lson[p]] = static_cast<std::uint16_t>(r);
  e_.dad[e_.rson[p]] = static_cast<std::uint16_t>(r);
  if (e_.rson[e_.dad[p]] == p) {
    e_.rson[e_.dad[p]] = static_cast<std::uint16_t>(r);
  } else {
    e_.lson[e_.dad[p]] = static_cast<std::uint16_t>(r);
  }
  e_.dad[p] = NIL;
}

void Run::note_match(unsigned r, unsigned p, unsigned length) {
  const unsigned position = ((r - p) & (N - 1)) - 1;
  if (length > e_.match_length) {
    e_.match_length = static_cast<std::uint16_t>(length);
    e_.match_position = static_cast<std::uint16_t>(position);
  } else if (length == e_.match_length && position < e_.match_position) {
    e_.match_position = static_cast<std::uint16_t>(position);
  }
}

void Run::remove(unsigned p) {
  if (e_.dad[p] == NIL) return;
  unsigned q;
  if (e_.rson[p] == NIL) {
    q = e_.lson[p];
  } else if (e_.lson[p] == NIL) {
    q = e_.rson[p];
  } else {
    // Two children: the greatest string below the left one takes p's place.
    q = e_.lson[p];
    if (e_.rson[q] != NIL) {
      do q = e_.rson[q];
      while (e_.rson[q] != NIL);
      e_.rson[e_.dad[q]] = e_.lson[q];
      e_.dad[e_.lson[q]] = e_.dad[q];
      e_.lson[q] = e_.lson[p];
      e_.dad[e_.lson[p]] = static_cast<std::uint16_t>(q);
    }
    e_.rson[q] = e_.rson[p];
    e_.dad[e_.rson[p]] = static_cast<std::uint16_t>(q);
  }
  e_.dad[q] = e_.dad[p];
  if (e_.rson[e_.dad[p]] == p) {
    e_.rson[e_.dad[p]] = static_cast<std::uint16_t>(q);
  } else {
    e_.lson[e_.dad[p]] = static_cast<std::uint16_t>(q);
  }
  e_.dad[p] = NIL;
}

// The state a call works on, new for LZ_START; none, with RESULT set, for a call that cannot be taken.
Encoder* encoder_for(TLzhufParams& params, std::span<std::uint8_t> work, std::uint16_t func) {
  params.FUNC = 0;
  if (func != LZ_START && func != LZ_RESUME) {
    params.RESULT = LZ_BAD_FUNCTION;
    return nullptr;
  }
  if (!fits<Encoder>(work) || (func == LZ_START && params.WORKSIZE < ENCODER_WORK_SIZE)) {
    params.RESULT = LZ_WORK_TOO_SMALL;
    return nullptr;
  }
  return func == LZ_START ? new (work.data()) Encoder : state_in<Encoder>(work);
}

}  // namespace

void lzhuf_encode(TLzhufParams& params, std::span<std::uint8_t> work, const platform::DosCalls& dos) {
  const std::uint16_t func = params.FUNC;
  Encoder* state = encoder_for(params, work, func);
  if (!state) return;
  Encoder& e = *state;
  e.in_handle = params.INHANDLE;
  e.out_handle = params.OUTHANDLE;
  e.spinner = params.SPINNER;

  Run run(e, dos);
  std::uint16_t result;
  if (func == LZ_START) {
    result = run.start();
  } else {
    // Only a stream that waits for a new disk.
    result = e.rewrite == 1 && e.at != Step::written_ahead ? run.go_on() : LZ_BAD_FUNCTION;
  }
  params.RESULT = result;
  if (result == LZ_READ_ERROR || result == LZ_WRITE_ERROR) params.FUNC = e.error;
  params.OUTCOUNT = e.out_count;
}

EncodedStream lzhuf_encode_in_memory(std::span<const std::uint8_t> input) {
  EncodedStream made;
  std::size_t taken = 0;
  const platform::DosCalls memory = memory_dos(input, taken, made.bytes, [](std::size_t) {});
  std::vector<std::uint8_t> work(ENCODER_WORK_SIZE);
  TLzhufParams params;
  params.FUNC = LZ_START;
  params.INHANDLE = MEMORY_INPUT;
  params.OUTHANDLE = MEMORY_OUTPUT;
  params.WORKSIZE = ENCODER_WORK_SIZE;
  params.INSIZE = static_cast<std::uint32_t>(input.size());
  lzhuf_encode(params, work, memory);
  made.result = params.RESULT;
  if (made.result != LZ_DONE) made.bytes.clear();
  return made;
}

namespace {

// Blocks of a stream already made go out many to a write: the disk takes them as it would one by one,
// and a write that the disk cuts short is cut back to its last whole block, whose successor is held over
// for the resume, as put_block holds a block written short.
constexpr std::size_t BLOCKS_AT_ONCE = 32;

std::uint16_t put_blocks(Encoder& e, std::span<const std::uint8_t> stream, const platform::DosCalls& dos) {
  const std::span<const std::uint8_t> part =
      stream.subspan(e.out_count, std::min(BLOCKS_AT_ONCE * BLOCK, stream.size() - e.out_count));
  const auto written = dos.write(e.out_handle, part);
  const std::size_t whole = written ? *written / BLOCK * BLOCK : 0;
  // The spinner turns for each whole block tried, as when they went out one by one.
  if (e.spinner) {
    const std::size_t tried = written && *written == part.size()
                                  ? part.size() / BLOCK
                                  : std::min(whole / BLOCK + 1, part.size() / BLOCK);
    for (std::size_t block = 0; block < tried; ++block)
      if (++e.spinner_count % 4 == 0) spin(dos, e.spinner_count / 4);
  }
  if (!written) {
    e.error = platform::code(written.error());
    return LZ_WRITE_ERROR;
  }
  if (*written == part.size()) {
    e.out_count += static_cast<std::uint32_t>(part.size());
    e.out_pos = 0;
    return LZ_DONE;
  }
  if (*written > whole) {
    const auto back =
        dos.seek(e.out_handle, -static_cast<std::int32_t>(*written - whole), platform::SeekFrom::current);
    const auto cut =
        back ? dos.write(e.out_handle, std::span<const std::uint8_t>{}) : platform::fail(back.error());
    if (!cut) {
      e.error = platform::code(cut.error());
      return LZ_WRITE_ERROR;
    }
  }
  e.out_count += static_cast<std::uint32_t>(whole);
  const std::size_t held = std::min(BLOCK, stream.size() - e.out_count);
  std::copy_n(stream.begin() + e.out_count, held, e.output.begin());
  e.out_pos = static_cast<std::uint16_t>(held);
  e.rewrite = 1;
  return LZ_OUTPUT_FULL;
}

}  // namespace

void lzhuf_write_encoded(TLzhufParams& params, std::span<std::uint8_t> work,
                         std::span<const std::uint8_t> stream, const platform::DosCalls& dos) {
  const std::uint16_t func = params.FUNC;
  Encoder* state = encoder_for(params, work, func);
  if (!state) return;
  Encoder& e = *state;
  if (func == LZ_START) {
    e.out_count = 0;
    e.out_pos = 0;
    e.spinner_count = 0;
    e.rewrite = 0;
    e.at = Step::written_ahead;
  } else if (e.rewrite != 1 || e.at != Step::written_ahead) {
    params.RESULT = LZ_BAD_FUNCTION;
    return;
  }
  e.out_handle = params.OUTHANDLE;
  e.spinner = params.SPINNER;

  std::uint16_t result = LZ_DONE;
  while (result == LZ_DONE && e.out_count < stream.size()) {
    result = e.rewrite ? put_block(e, e.out_pos, dos) : put_blocks(e, stream, dos);
  }
  params.RESULT = result;
  if (result == LZ_WRITE_ERROR) params.FUNC = e.error;
  params.OUTCOUNT = e.out_count;
}

}  // namespace lzhuf
