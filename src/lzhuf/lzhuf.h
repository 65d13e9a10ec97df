#pragma once
// The compressed stream of every file the system moves out or backs up, and of the catalogues on a
// recovery diskette. One encoder writes it and one decoder reads it, in the utilities and in the
// monitor alike: the monitor hands the same code its gate, a utility its own DOS calls. The codec
// reaches the machine through those calls only.
//
// A stream may have to be spread over several disks, so a codec call can stop half-way (the output
// disk is full, a piece of the input has ended) and be called again to go on. Between calls its whole
// state lives in the caller's work area and nowhere else, so the monitor can lend it memory that holds
// other things between ZolveIns.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/dos/dos_calls.h"
#include "platform/pc/little_endian.h"

namespace lzhuf {

using platform::le16;
using platform::le32;

// FUNC on the way in.
inline constexpr std::uint16_t LZ_START = 0;
inline constexpr std::uint16_t LZ_RESUME = 1;

// RESULT.
inline constexpr std::uint16_t LZ_DONE = 0;
inline constexpr std::uint16_t LZ_OUTPUT_FULL = 1;  // a block was written short: the disk is full
inline constexpr std::uint16_t LZ_NOT_COMPRESSIBLE =
    2;  // encoder only: the first block came out too large, nothing was written
inline constexpr std::uint16_t LZ_READ_ERROR = 3;  // FUNC holds the DOS error
inline constexpr std::uint16_t LZ_WRITE_ERROR =
    4;  // FUNC holds the DOS error, or the decoder's short final write
inline constexpr std::uint16_t LZ_BAD_FUNCTION = 5;
inline constexpr std::uint16_t LZ_WORK_TOO_SMALL = 6;
inline constexpr std::uint16_t LZ_INPUT_ENDED =
    7;  // decoder only: a piece of the input has ended; resume with the next one, or 0

// The least work area each codec needs; callers allocate these or more.
inline constexpr std::uint16_t ENCODER_WORK_SIZE = 35879;
inline constexpr std::uint16_t DECODER_WORK_SIZE = 10770;

// The parameter block of both codecs, owned by the caller and read again on every call, so a new
// handle can go in before a resume.
struct TLzhufParams {
  TLzhufParams() : OUTCOUNT() {}

  le16 FUNC;       // in: LZ_START or LZ_RESUME; out: 0, a DOS error, or the decoder's short-write count
  le16 RESULT;     // out
  le16 INHANDLE;   // read from its current position on
  le16 OUTHANDLE;  // written from its current position on
  le16 WORKSEG;    // where the caller found the work area it hands over
  le16 WORKSIZE;   // tested when a stream starts
  le32 INSIZE;     // the input's size, filled in by the encoder's callers for their own use
  union {
    le32 OUTCOUNT;  // encoder, out: stream bytes written so far, in whole blocks only
    le32 ORIGSIZE;  // decoder, in: the bytes to produce, which the stream itself does not record
  };
  std::uint8_t SPINNER = 0;  // nonzero: show progress on standard output
};
static_assert(sizeof(TLzhufParams) == 21);

// The work area is handed over as bytes; it starts on a paragraph, as a segment does, and must stay
// untouched from LZ_START to the end of the stream.
void lzhuf_encode(TLzhufParams& params, std::span<std::uint8_t> work, const platform::DosCalls& dos);
void lzhuf_decode(TLzhufParams& params, std::span<std::uint8_t> work, const platform::DosCalls& dos);

// A whole stream made in memory, away from any disk and on any thread, for a caller that reads its input
// ahead and writes the stream out later with lzhuf_write_encoded. RESULT is LZ_DONE, with the bytes that
// lzhuf_encode would write for the same input, or LZ_NOT_COMPRESSIBLE, with none.
struct EncodedStream {
  std::uint16_t result = LZ_DONE;
  std::vector<std::uint8_t> bytes;
};
EncodedStream lzhuf_encode_in_memory(std::span<const std::uint8_t> input);

// Writes a stream made by lzhuf_encode_in_memory as lzhuf_encode writes one: in the same blocks, with
// the same spinner and OUTCOUNT, stopping with LZ_OUTPUT_FULL where a disk fills, going on with LZ_RESUME
// on the next handle. The work area holds where the writing stands, as it holds the encoder's state.
void lzhuf_write_encoded(TLzhufParams& params, std::span<std::uint8_t> work,
                         std::span<const std::uint8_t> stream, const platform::DosCalls& dos);

// A stream of one piece decoded in memory, on any thread, for a caller that reads pieces ahead: the
// bytes lzhuf_decode would write, and where between them it would turn the spinner (the offset of the
// output written before each turn). Complete only when the stream gave all `size` bytes from this input
// alone, reading no made-up bits past its end; anything else is left to lzhuf_decode, which says what
// went wrong.
struct DecodedStream {
  bool complete = false;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> turns;
};
DecodedStream lzhuf_decode_in_memory(std::span<const std::uint8_t> input, std::uint32_t size, bool spinner);

// Writes a stream decoded in memory to a handle, with the spinner's turns between its bytes; false when a
// write failed or fell short, which leaves the handle where that write stopped.
bool lzhuf_write_decoded(const DecodedStream& decoded, std::uint16_t handle, const platform::DosCalls& dos);

// After the decoder's LZ_DONE: whether the codes it decoded ran on into the zero bits that stand in for
// missing input (a resume with INHANDLE 0). A complete stream never does, so this tells a piece that
// was cut short from one that simply ended.
bool lzhuf_read_past_end(std::span<const std::uint8_t> work);

}  // namespace lzhuf
