// The decoder. It reads the stream a block at a time and asks the caller for the next piece when one
// ends. A symbol's bits are only taken once the whole symbol is there, so a suspended stream simply
// decodes the same symbol again on the resume, and needs no stack of its own.
//
// Bytes that the caller can see being read are read at the same moments as by every other reader of
// the stream: a new block when the reader holds 8 bits or fewer past the one it takes next. Within a
// block it may take bytes early, which nobody can tell.

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "lzhuf/huffman_model.h"
#include "lzhuf/lzhuf.h"
#include "lzhuf/position_code.h"
#include "lzhuf/stream.h"

namespace lzhuf {
namespace {

// Where a stream goes on after a call returns.
enum class Phase : std::uint8_t { symbol, position };

struct Decoder {
  std::array<std::uint8_t, N> ring;
  HuffmanModel model;
  std::array<std::uint8_t, BLOCK> input;
  std::array<std::uint8_t, BLOCK> output;

  std::uint64_t bits;  // stream bits held, the next one highest
  std::uint32_t orig_size;
  std::uint32_t produced;
  std::uint32_t zero_bytes;  // bytes made up after the input ended
  std::uint16_t in_handle, out_handle;
  std::uint16_t in_pos, in_fill, out_pos;
  std::uint16_t blocks_read;  // for the spinner
  std::uint16_t r;
  std::uint16_t length;  // of the match whose position comes next
  std::uint16_t reply;   // what FUNC returns: a DOS error or a short write's count
  std::uint8_t bit_count;
  std::uint8_t input_ended;  // no more pieces: the rest of the input reads as zero bytes
  std::uint8_t spinner;
  std::uint8_t suspended;  // waiting for the next piece, or for a read to be tried again
  Phase at;
};
static_assert(sizeof(Decoder) <= DECODER_WORK_SIZE);

// Eight bytes of the stream as a number whose highest bits come first.
std::uint64_t load_ordered(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return std::endian::native == std::endian::little ? std::byteswap(word) : word;
}

class Run {
 public:
  Run(Decoder& d, const platform::DosCalls& dos) : d_(d), dos_(dos) {}

  std::uint16_t start();
  std::uint16_t resume();

 private:
  std::uint16_t go_on();
  bool hold(unsigned offset);
  bool read_block();
  std::uint64_t take(unsigned count);
  bool decode_symbol();
  bool decode_position();
  bool put(std::uint8_t byte);
  bool write_output(bool last);

  Decoder& d_;
  const platform::DosCalls& dos_;
  std::uint16_t result_ = LZ_DONE;
};

std::uint16_t Run::start() {
  d_.input_ended = 0;
  d_.suspended = 0;
  d_.in_pos = d_.in_fill = 0;
  if (d_.orig_size == 0) return LZ_BAD_FUNCTION;
  d_.model.start();
  d_.ring.fill(0);
  std::fill_n(d_.ring.begin(), RING_FILL, ' ');
  d_.r = RING_FILL;
  d_.produced = 0;
  d_.zero_bytes = 0;
  d_.bits = 0;
  d_.bit_count = 0;
  d_.out_pos = 0;
  d_.blocks_read = 0;
  d_.reply = 0;
  d_.at = Phase::symbol;
  return go_on();
}

// Goes on with the read that stopped the stream: from the next piece, from the same piece on another
// disk, or from nothing at all.
std::uint16_t Run::resume() {
  d_.suspended = 0;
  if (d_.in_handle == 0) {
    d_.input_ended = 1;
  } else {
    const auto read = dos_.read(d_.in_handle, std::span(d_.input.data(), BLOCK));
    if (!read) {
      d_.reply = platform::code(read.error());
      d_.suspended = 1;
      return LZ_READ_ERROR;
    }
    if (*read == 0) {
      d_.suspended = 1;
      return LZ_INPUT_ENDED;
    }
    d_.in_pos = 0;
    d_.in_fill = static_cast<std::uint16_t>(*read);
  }
  return go_on();
}

std::uint16_t Run::go_on() {
  while (d_.produced < d_.orig_size) {
    if (d_.at == Phase::symbol && !decode_symbol()) return result_;
    if (d_.at == Phase::position && !decode_position()) return result_;
  }
  if (d_.out_pos > 0 && !write_output(true)) return result_;
  return LZ_DONE;
}

bool Run::decode_symbol() {
  const HuffmanModel& model = d_.model;
  unsigned node = model.son[ROOT];
  unsigned depth = 0;
  for (;;) {
    // As many bits as are held beyond the 8 the reader keeps in hand can be walked without a read.
    const unsigned free = d_.bit_count > 8 ? d_.bit_count - 8u : 0u;
    std::uint64_t ahead = d_.bits << depth;  // the next bit to walk is the highest
    while (node < T && depth < free) {
      node = model.son[node + (ahead >> 63)];
      ahead <<= 1;
      ++depth;
    }
    if (node >= T) break;
    if (!hold(depth)) return false;
  }
  take(depth);
  const unsigned symbol = node - T;
  d_.model.update(symbol);
  if (symbol < 256) {
    ++d_.produced;
    return put(static_cast<std::uint8_t>(symbol));
  }
  d_.length = static_cast<std::uint16_t>(symbol - length_symbol(0));
  d_.at = Phase::position;
  return true;
}

bool Run::decode_position() {
  if (!hold(0)) return false;
  const unsigned byte = static_cast<unsigned>(d_.bits >> 56);
  const unsigned word_length = POSITION_CODE.length_of[byte];
  // After the first 8 bits, the lower six still lack as many bits as the code word took of them.
  const unsigned taken = word_length + 6;
  if (!hold(taken - 1)) return false;
  const unsigned position = (unsigned{POSITION_CODE.upper[byte]} << 6) | (take(taken) & 0x3Fu);
  d_.at = Phase::symbol;

  d_.produced += d_.length;
  // Kept in locals: every byte stored into the ring or the output could otherwise be a store into them.
  std::uint8_t* const ring = d_.ring.data();
  std::uint8_t* const output = d_.output.data();
  const unsigned length = d_.length;
  unsigned from = d_.r - position - 1;
  unsigned r = d_.r;
  unsigned out = d_.out_pos;
  for (unsigned k = 0; k < length; ++k, ++from) {
    const std::uint8_t byte = ring[from & (N - 1)];
    ring[r] = byte;
    r = (r + 1) & (N - 1);
    output[out++] = byte;
    if (out == BLOCK) {
      d_.r = static_cast<std::uint16_t>(r);
      d_.out_pos = static_cast<std::uint16_t>(out);
      if (!write_output(false)) return false;
      out = 0;
    }
  }
  d_.r = static_cast<std::uint16_t>(r);
  d_.out_pos = static_cast<std::uint16_t>(out);
  return true;
}

// Makes sure more than 8 bits are held past `offset` bits from the next one, as they always are
// before a bit or a byte is taken; false when the stream has to wait for the caller.
bool Run::hold(unsigned offset) {
  while (d_.bit_count <= offset + 8) {
    if (d_.in_pos == d_.in_fill) {
      if (d_.input_ended) {
        // The reader never holds more than eight bytes ahead, so a ninth made-up one means the codes
        // have run on into nothing: the stream ends here, as lzhuf_read_past_end then tells, and not
        // after ORIGSIZE bytes made of zero bits, which a damaged size can put at 2 GB.
        if (d_.zero_bytes == 8) {
          result_ = LZ_DONE;
          return false;
        }
        ++d_.zero_bytes;
        d_.bit_count = static_cast<std::uint8_t>(d_.bit_count + 8);
        continue;
      }
      if (!read_block()) return false;
    }
    if (d_.in_fill - d_.in_pos >= 8) {
      // Where the block has eight bytes left, as many whole ones as fit go in at once.
      const unsigned bytes = (64u - d_.bit_count) / 8;
      const std::uint64_t next = load_ordered(&d_.input[d_.in_pos]) >> (64 - 8 * bytes);
      d_.bits |= next << (64 - 8 * bytes - d_.bit_count);
      d_.in_pos = static_cast<std::uint16_t>(d_.in_pos + bytes);
      d_.bit_count = static_cast<std::uint8_t>(d_.bit_count + 8 * bytes);
      continue;
    }
    do {
      d_.bits |= std::uint64_t{d_.input[d_.in_pos++]} << (56 - d_.bit_count);
      d_.bit_count = static_cast<std::uint8_t>(d_.bit_count + 8);
    } while (d_.bit_count <= 56 && d_.in_pos < d_.in_fill);
  }
  return true;
}

bool Run::read_block() {
  if (d_.spinner && ++d_.blocks_read % 4 == 0) spin(dos_, d_.blocks_read / 4);
  const auto read = dos_.read(d_.in_handle, std::span(d_.input.data(), BLOCK));
  if (!read) {
    d_.reply = platform::code(read.error());
    d_.suspended = 1;
    result_ = LZ_READ_ERROR;
    return false;
  }
  if (*read == 0) {
    d_.suspended = 1;
    result_ = LZ_INPUT_ENDED;
    return false;
  }
  d_.in_pos = 0;
  d_.in_fill = static_cast<std::uint16_t>(*read);
  return true;
}

// The next `count` bits, which hold() has made sure of.
std::uint64_t Run::take(unsigned count) {
  if (count == 0) return 0;
  const std::uint64_t taken = d_.bits >> (64 - count);
  d_.bits <<= count;
  d_.bit_count = static_cast<std::uint8_t>(d_.bit_count - count);
  return taken;
}

bool Run::put(std::uint8_t byte) {
  d_.ring[d_.r] = byte;
  d_.r = (d_.r + 1) & (N - 1);
  d_.output[d_.out_pos++] = byte;
  return d_.out_pos < BLOCK || write_output(false);
}

bool Run::write_output(bool last) {
  const std::size_t length = d_.out_pos;
  const auto written = dos_.write(d_.out_handle, std::span(d_.output.data(), length));
  if (!written) {
    d_.reply = platform::code(written.error());
    result_ = LZ_WRITE_ERROR;
    return false;
  }
  if (*written < length) {
    d_.reply = static_cast<std::uint16_t>(*written);
    result_ = last ? LZ_WRITE_ERROR : LZ_OUTPUT_FULL;
    return false;
  }
  d_.out_pos = 0;
  return true;
}

}  // namespace

void lzhuf_decode(TLzhufParams& params, std::span<std::uint8_t> work, const platform::DosCalls& dos) {
  const std::uint16_t func = params.FUNC;
  params.FUNC = 0;
  if (func != LZ_START && func != LZ_RESUME) {
    params.RESULT = LZ_BAD_FUNCTION;
    return;
  }
  if (!fits<Decoder>(work) || (func == LZ_START && params.WORKSIZE < DECODER_WORK_SIZE)) {
    params.RESULT = LZ_WORK_TOO_SMALL;
    return;
  }
  Decoder& d = func == LZ_START ? *new (work.data()) Decoder : *state_in<Decoder>(work);
  d.in_handle = params.INHANDLE;
  d.out_handle = params.OUTHANDLE;
  d.orig_size = params.ORIGSIZE;
  d.spinner = params.SPINNER;

  Run run(d, dos);
  std::uint16_t result;
  if (func == LZ_START) {
    result = run.start();
  } else {
    result = d.suspended == 1 ? run.resume() : LZ_BAD_FUNCTION;
  }
  params.RESULT = result;
  if (result == LZ_READ_ERROR || result == LZ_WRITE_ERROR || result == LZ_OUTPUT_FULL) params.FUNC = d.reply;
}

bool lzhuf_read_past_end(std::span<const std::uint8_t> work) {
  if (!fits<Decoder>(work)) return false;
  const Decoder& d = *std::launder(reinterpret_cast<const Decoder*>(work.data()));
  // The made-up bytes are the last ones fetched; fewer bits held than they hold means some were used.
  return d.zero_bytes > 0 && d.bit_count < 8 * std::uint64_t{d.zero_bytes};
}

DecodedStream lzhuf_decode_in_memory(std::span<const std::uint8_t> input, std::uint32_t size, bool spinner) {
  DecodedStream decoded;
  decoded.bytes.reserve(size);
  std::size_t taken = 0;
  const platform::DosCalls memory = memory_dos(input, taken, decoded.bytes, [&](std::size_t made) {
    decoded.turns.push_back(static_cast<std::uint32_t>(made));
  });
  std::vector<std::uint8_t> work(DECODER_WORK_SIZE);
  TLzhufParams params;
  params.FUNC = LZ_START;
  params.INHANDLE = MEMORY_INPUT;
  params.OUTHANDLE = MEMORY_OUTPUT;
  params.WORKSIZE = DECODER_WORK_SIZE;
  params.ORIGSIZE = size;
  params.SPINNER = spinner ? 1 : 0;
  lzhuf_decode(params, work, memory);
  if (params.RESULT == LZ_INPUT_ENDED) {
    params.INHANDLE = 0;
    params.FUNC = LZ_RESUME;
    lzhuf_decode(params, work, memory);
  }
  decoded.complete =
      params.RESULT == LZ_DONE && !lzhuf_read_past_end(work) && decoded.bytes.size() == std::size_t{size};
  if (!decoded.complete) decoded = {};
  return decoded;
}

// The bytes go out in one write: a disk that cannot take them all fails the file either way. The spinner
// turns as often as the decoder would have turned it, for as far as the write got.
bool lzhuf_write_decoded(const DecodedStream& decoded, std::uint16_t handle, const platform::DosCalls& dos) {
  const std::span<const std::uint8_t> bytes(decoded.bytes);
  const auto written = bytes.empty() ? platform::DosResult<std::size_t>(0) : dos.write(handle, bytes);
  const std::size_t done = written ? *written : 0;
  for (std::size_t turn = 0; turn < decoded.turns.size() && decoded.turns[turn] <= done; ++turn)
    spin(dos, static_cast<unsigned>(turn + 1));
  return written && done == bytes.size();
}

}  // namespace lzhuf
