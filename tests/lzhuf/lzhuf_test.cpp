// The codec as its callers see it: files in, streams out, and back, through DOS handles.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>

#include "lzhuf/huffman_model.h"
#include "lzhuf/lzhuf.h"
#include "lzhuf/position_code.h"
#include "lzhuf/stream.h"
#include "memory_dos.h"

using namespace lzhuf;
using ::testing::ElementsAreArray;

namespace {

Bytes text_of_size(std::size_t size) {
  static const char* const WORDS[] = {"the ",   "ledger ",  "of ",       "March ", "holds ",
                                      "every ", "invoice ", "and ",      "its ",   "payment, ",
                                      "kept ",  "by ",      "date.\r\n", "Total: "};
  std::mt19937 random(7);
  Bytes text;
  while (text.size() < size) {
    const std::string word = WORDS[random() % std::size(WORDS)];
    text.insert(text.end(), word.begin(), word.end());
    if (random() % 9 == 0) {
      const std::string number = std::to_string(random() % 100000);
      text.insert(text.end(), number.begin(), number.end());
    }
  }
  text.resize(size);
  return text;
}

Bytes noise(std::size_t size, unsigned seed = 3) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes program_of_size(std::size_t size) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(self), {});
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

Bytes run_of(std::size_t size, std::uint8_t byte) {
  return Bytes(size, byte);
}

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A file whose stream needs a code longer than 16 bits. Matches of lengths 8 to 15, each length 1.65
// times rarer than the one before, grow the adaptive tree into a chain eight levels deep, every length
// one level above all that is rarer. At the foot of the chain hang the symbols the file has not used,
// some 270 of them counted once each, and they take nine levels more among themselves. Every literal
// the file does use weighs on that foot and lifts it, so a word costs a single literal: its first
// byte, which appears nowhere else, followed by blanks that first match the ring's starting blanks. The file
// ends, just before the counts would be halved for the first time, in byte values not seen before,
// which are coded from the foot.
Bytes deep_code_input() {
  constexpr unsigned WORDS = 32;
  constexpr unsigned SHORTEST = 8, LONGEST = 15;
  constexpr std::size_t MATCHES = 32'000;
  struct Word {
    std::size_t start;
    unsigned id, length;
  };
  std::vector<Word> words;
  Bytes input;
  auto put = [&](unsigned id, unsigned length) {
    words.push_back({input.size(), id, length});
    input.push_back(static_cast<std::uint8_t>('A' + id));
    input.insert(input.end(), length - 1, ' ');
  };
  for (unsigned id = 0; id < WORDS; ++id) put(id, LONGEST);

  // A word matches an earlier copy as far as the shorter of the two goes, and stops there because the
  // next word's first byte differs from what followed that copy. So it needs a copy at least as long
  // still well within the ring, and the word after it must not be one that followed an equal copy the
  // ring may still hold.
  auto fits = [&](unsigned id, unsigned length) {
    const Word& last = words.back();
    bool copied = false;
    for (std::size_t j = words.size(); j-- > 0 && words[j].start + N >= last.start;) {
      const Word& w = words[j];
      if (w.id == id && w.length >= length && w.start + N - 2 * F >= input.size()) copied = true;
      if (j + 1 < words.size() && w.id == last.id && w.length == last.length && words[j + 1].id == id)
        return false;
    }
    return copied;
  };
  // Each length comes at the pace of its share, so that even the rarest keeps a copy within reach.
  std::array<double, LONGEST - SHORTEST + 1> share;
  double shares = 0;
  for (unsigned i = 0; i < share.size(); ++i) shares += share[i] = std::pow(1.65, -static_cast<double>(i));
  std::array<std::size_t, LONGEST - SHORTEST + 1> placed{};
  std::mt19937 random(11);
  for (bool fitted = true; fitted && words.size() < MATCHES;) {
    std::array<unsigned, LONGEST - SHORTEST + 1> by_lag;
    std::iota(by_lag.begin(), by_lag.end(), 0u);
    auto lag = [&](unsigned i) {
      return share[i] / shares * static_cast<double>(words.size()) - static_cast<double>(placed[i]);
    };
    std::stable_sort(by_lag.begin(), by_lag.end(), [&](unsigned a, unsigned b) { return lag(a) > lag(b); });
    fitted = false;
    for (std::size_t i = 0; i < by_lag.size() && !fitted; ++i) {
      const unsigned length = SHORTEST + by_lag[i];
      const unsigned first = static_cast<unsigned>(random() % WORDS);
      for (unsigned step = 0; step < WORDS && !fitted; ++step) {
        const unsigned id = (first + step) % WORDS;
        if (fits(id, length)) {
          put(id, length);
          ++placed[by_lag[i]];
          fitted = true;
        }
      }
    }
  }
  for (int byte = 0x80; byte < 0x100; ++byte) input.push_back(static_cast<std::uint8_t>(byte));
  return input;
}

}  // namespace

class Lzhuf : public ::testing::Test {
 protected:
  struct Encoded {
    std::uint16_t result = 0;
    std::uint16_t func = 0;
    std::vector<Bytes> pieces;
    std::vector<std::uint32_t> counted;  // OUTCOUNT's growth while each piece was being written
    Bytes stream() const {
      Bytes all;
      for (const Bytes& piece : pieces) all = joined(all, piece);
      return all;
    }
  };
  struct Decoded {
    std::uint16_t result = 0;
    std::uint16_t func = 0;
    Bytes output;
    int pieces_ended = 0;
    bool past_end = false;
  };

  // How the stream reaches the pieces: from the encoder as it reads, or made in memory first.
  enum class Writer { encoder, ahead };

  // Encodes the file onto pieces whose disks fill up at the given sizes; the last piece has room.
  Encoded encode(const Bytes& input, std::vector<std::size_t> disk_sizes = {}, std::uint8_t spinner = 0,
                 Writer writer = Writer::encoder) {
    const EncodedStream made = writer == Writer::ahead ? lzhuf_encode_in_memory(input) : EncodedStream{};
    disk.put("INPUT", input);
    TLzhufParams params;
    params.FUNC = LZ_START;
    params.INHANDLE = *dos.open("INPUT", platform::OPEN_READ);
    params.WORKSIZE = ENCODER_WORK_SIZE;
    params.INSIZE = static_cast<std::uint32_t>(input.size());
    params.SPINNER = spinner;
    Encoded encoded;
    for (std::size_t piece = 0;; ++piece) {
      const std::string name = "PIECE" + std::to_string(piece);
      params.OUTHANDLE = *dos.create(name);
      if (piece < disk_sizes.size()) disk.fill_up_at(name, disk_sizes[piece]);
      const std::uint32_t before = params.OUTCOUNT;
      if (writer == Writer::encoder) {
        lzhuf_encode(params, encoder_work, dos);
      } else if (made.result == LZ_DONE) {
        lzhuf_write_encoded(params, encoder_work, made.bytes, dos);
      } else {
        params.RESULT = made.result;
      }
      dos.close(params.OUTHANDLE);
      encoded.pieces.push_back(disk.file(name));
      encoded.counted.push_back(params.OUTCOUNT - before);
      if (params.RESULT != LZ_OUTPUT_FULL) break;
      params.FUNC = LZ_RESUME;
    }
    encoded.result = params.RESULT;
    encoded.func = params.FUNC;
    dos.close(params.INHANDLE);
    return encoded;
  }

  // Decodes a stream held in pieces, as the restore does: the next piece at each end, then nothing.
  Decoded decode(const std::vector<Bytes>& pieces, std::uint32_t size, std::uint8_t spinner = 0) {
    TLzhufParams params;
    params.FUNC = LZ_START;
    params.OUTHANDLE = *dos.create("OUTPUT");
    params.WORKSIZE = DECODER_WORK_SIZE;
    params.ORIGSIZE = size;
    params.SPINNER = spinner;
    Decoded decoded;
    for (std::size_t piece = 0;; ++piece) {
      params.INHANDLE = 0;
      if (piece < pieces.size()) {
        disk.put("IN" + std::to_string(piece), pieces[piece]);
        params.INHANDLE = *dos.open("IN" + std::to_string(piece), platform::OPEN_READ);
      }
      lzhuf_decode(params, decoder_work, dos);
      if (params.RESULT != LZ_INPUT_ENDED || piece > pieces.size()) break;
      ++decoded.pieces_ended;
      params.FUNC = LZ_RESUME;
    }
    decoded.result = params.RESULT;
    decoded.func = params.FUNC;
    decoded.output = disk.file("OUTPUT");
    decoded.past_end = lzhuf_read_past_end(decoder_work);
    return decoded;
  }

  MemoryDos disk;
  platform::DosCalls dos = disk.calls();
  Bytes encoder_work = Bytes(ENCODER_WORK_SIZE);
  Bytes decoder_work = Bytes(DECODER_WORK_SIZE);
};

struct Sample {
  const char* name;
  Bytes (*make)();
};

class LzhufRoundTrip : public Lzhuf, public ::testing::WithParamInterface<Sample> {};

TEST_P(LzhufRoundTrip, GivesBackTheFileFromItsStream) {
  const Bytes input = GetParam().make();
  const Encoded encoded = encode(input);
  ASSERT_EQ(encoded.result, LZ_DONE);
  EXPECT_EQ(encoded.counted[0], encoded.stream().size());

  const Decoded decoded = decode(encoded.pieces, static_cast<std::uint32_t>(input.size()));
  EXPECT_EQ(decoded.result, LZ_DONE);
  EXPECT_TRUE(decoded.output == input);
  EXPECT_FALSE(decoded.past_end);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LzhufRoundTrip,
    ::testing::Values(Sample{"OneByte", [] { return Bytes{'A'}; }},
                      Sample{"SixtyBytes", [] { return text_of_size(60); }},
                      Sample{"SixtyOneBytes", [] { return text_of_size(61); }},
                      Sample{"OneInputBlock", [] { return text_of_size(1024); }},
                      Sample{"Text", [] { return text_of_size(150'000); }},
                      Sample{"Program", [] { return program_of_size(300'000); }},
                      Sample{"Run", [] { return run_of(60'000, 'A'); }},
                      Sample{"RunOfBlanks", [] { return run_of(9'000, ' '); }},
                      Sample{"ShortNoise", [] { return noise(700); }},
                      Sample{"NoiseAfterText", [] { return joined(text_of_size(30'000), noise(40'000)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts that grow like the Fibonacci numbers make the tree as deep as it gets: the rare symbols
// hang below a chain of all the frequent ones.
TEST(HuffmanModel, GivesEveryBitOfACodeLongerThanSixteen) {
  auto model = std::make_unique<HuffmanModel>();
  model->start();
  unsigned total = 0;
  for (unsigned symbol = 0, a = 144, b = 233; total + b < 32'000; ++symbol) {
    for (unsigned i = 0; i < b; ++i) model->update(symbol);
    total += b;
    a = std::exchange(b, a + b);
  }
  unsigned rare = 0;
  for (unsigned symbol = 0; symbol < N_CHAR; ++symbol) {
    if (model->code(symbol).length > model->code(rare).length) rare = symbol;
  }
  const HuffmanModel::Code code = model->code(rare);
  ASSERT_GT(code.length, 16u);
  unsigned node = model->son[ROOT];
  for (unsigned bit = code.length; bit-- > 0;) node = model->son[node + ((code.bits >> bit) & 1u)];
  EXPECT_EQ(node, rare + T);
}

TEST(PositionCode, TakesAsManyBitsAsTheDecoderTableSays) {
  // Bits still to read after the first 8, by the high four of them.
  const std::array<unsigned, 16> more = {1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6};
  for (unsigned byte = 0; byte < 256; ++byte) EXPECT_EQ(POSITION_CODE.length_of[byte] - 2u, more[byte >> 4]);
  for (unsigned upper = 0; upper < 64; ++upper) {
    const unsigned first = POSITION_CODE.word[upper] << (8 - POSITION_CODE.length[upper]);
    EXPECT_EQ(POSITION_CODE.upper[first], upper);
  }
}

TEST_F(Lzhuf, WritesOneByteAsItsNineBitCodeInTheStartingTree) {
  // 'A' is leaf 65: from the root down through nodes 625, 623, 619, 610, 592, 557, 487, 346, 65.
  EXPECT_THAT(encode({'A'}).stream(), ElementsAreArray({0xE6, 0x80}));
}

TEST_F(Lzhuf, GivesEqualStreamsForEqualFilesWhateverTheWorkAreaHeldBefore) {
  const Bytes first = encode(text_of_size(40)).stream();
  encode(program_of_size(50'000));
  EXPECT_EQ(encode(text_of_size(40)).stream(), first);
}

TEST_F(Lzhuf, SplitsTheStreamAtWholeBlocksWhereverADiskFillsUp) {
  const Bytes input = text_of_size(200'000);
  const Bytes whole = encode(input).stream();
  const std::size_t blocks = (whole.size() + BLOCK - 1) / BLOCK;
  for (std::size_t full = 0; full < blocks; ++full) {
    SCOPED_TRACE(full);
    const Encoded split = encode(input, {std::size_t{full * BLOCK + 512}});
    ASSERT_EQ(split.result, LZ_DONE);
    ASSERT_EQ(split.pieces.size(), 2u);
    EXPECT_EQ(split.pieces[0].size(), full * BLOCK);
    EXPECT_EQ(split.counted[0], split.pieces[0].size());
    EXPECT_EQ(split.counted[1], split.pieces[1].size());
    EXPECT_TRUE(split.stream() == whole);
  }
  const Encoded three = encode(input, {std::size_t{2 * BLOCK}, std::size_t{5 * BLOCK}});
  EXPECT_EQ(three.pieces.size(), 3u);
  EXPECT_TRUE(three.stream() == whole);
  EXPECT_TRUE(decode(three.pieces, static_cast<std::uint32_t>(input.size())).output == input);
}

// Text whose stream is four whole blocks, the last of them the one that turns the spinner. The first
// such size is 16,623 bytes; the search starts close by.
Bytes four_whole_blocks() {
  for (std::size_t size = 16'600;; ++size) {
    Bytes input = text_of_size(size);
    if (lzhuf_encode_in_memory(input).bytes.size() == 4 * BLOCK) return input;
  }
}

// A stream made ahead reaches its pieces as the encoder's own would: the same bytes in the same blocks,
// the same counts, the same spinner, the same refusal of a file that does not compress.
TEST_F(Lzhuf, WritesAStreamMadeAheadAsTheEncoderWouldHave) {
  const Bytes text = text_of_size(60'000);
  const std::size_t blocks = encode(text).stream().size() / BLOCK;
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::size_t> disk_sizes;
  };
  const Case cases[] = {
      {"one byte", {'A'}, {}},
      {"noise", noise(5000), {}},
      {"text on one disk", text, {}},
      {"text over three disks", text, {3 * BLOCK + 700, 5 * BLOCK}},
      {"a disk that takes nothing", text, {100, 2 * BLOCK}},
      {"a disk that ends with the stream's whole blocks", text, {blocks * BLOCK}},
      {"a stream of whole blocks", four_whole_blocks(), {BLOCK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t shown = disk.screen().size();
    const Encoded direct = encode(c.input, c.disk_sizes, 1);
    const std::string direct_screen = disk.screen().substr(shown);
    const Encoded ahead = encode(c.input, c.disk_sizes, 1, Writer::ahead);
    EXPECT_EQ(ahead.result, direct.result);
    EXPECT_EQ(ahead.pieces, direct.pieces);
    EXPECT_EQ(ahead.counted, direct.counted);
    EXPECT_EQ(disk.screen().substr(shown + direct_screen.size()), direct_screen);
  }
}

TEST_F(Lzhuf, DecodesAStreamCutAfterAnyByte) {
  const Bytes input = text_of_size(12'000);
  const Bytes stream = encode(input).stream();
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    const Bytes tail(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
    const Decoded decoded = decode({head, tail}, static_cast<std::uint32_t>(input.size()));
    ASSERT_EQ(decoded.result, LZ_DONE);
    ASSERT_GE(decoded.pieces_ended, 1);
    ASSERT_TRUE(decoded.output == input);
    ASSERT_FALSE(decoded.past_end);
  }
}

TEST_F(Lzhuf, TellsThatAPieceWasMissingWhenItFinishesOnMadeUpBits) {
  const Bytes input = text_of_size(20'000);
  const Bytes stream = encode(input).stream();
  const Decoded decoded =
      decode({Bytes(stream.begin(), stream.begin() + 3000)}, static_cast<std::uint32_t>(input.size()));
  EXPECT_EQ(decoded.result, LZ_DONE);
  EXPECT_LT(decoded.output.size(), input.size());
  EXPECT_TRUE(decoded.past_end);
}

// A damaged size asks for far more than the stream holds: the decoder stops soon after the stream's end.
TEST_F(Lzhuf, StopsSoonAfterTheStreamWhenItsSizeIsDamaged) {
  const Bytes input = text_of_size(20'000);
  const Decoded decoded = decode({encode(input).stream()}, 0x7FFF'FFFF);
  EXPECT_EQ(decoded.result, LZ_DONE);
  EXPECT_LT(decoded.output.size(), input.size() + 100'000);
  EXPECT_TRUE(decoded.past_end);
}

// Reads a stream's codes one after the other with the shared model, as the decoder does.
class CodeReader {
 public:
  struct Code {
    unsigned symbol, position, length;  // length: the bits of the symbol's own code
  };

  explicit CodeReader(const Bytes& stream) : stream_(stream) { model_->start(); }

  Code next() {
    Code code{0, 0, 0};
    unsigned node = model_->son[ROOT];
    for (; node < T; ++code.length) node = model_->son[node + take(1)];
    code.symbol = node - T;
    model_->update(code.symbol);
    if (code.symbol >= 256) {
      const unsigned byte = take(8);
      const unsigned length = POSITION_CODE.length_of[byte];
      code.position =
          (unsigned{POSITION_CODE.upper[byte]} << 6) | (((byte << (length - 2)) | take(length - 2)) & 0x3Fu);
    }
    return code;
  }

 private:
  unsigned take(unsigned n) {
    unsigned value = 0;
    for (unsigned i = 0; i < n; ++i, ++bit_) {
      // Past the end come zero bits, as in the decoder, so that a stream out of step still ends.
      const unsigned byte = bit_ / 8 < stream_.size() ? stream_[bit_ / 8] : 0u;
      value = (value << 1) | ((byte >> (7 - bit_ % 8)) & 1u);
    }
    return value;
  }

  const Bytes& stream_;
  std::unique_ptr<HuffmanModel> model_ = std::make_unique<HuffmanModel>();
  std::size_t bit_ = 0;
};

// The first codes of a stream as (symbol, match position).
std::vector<std::pair<unsigned, unsigned>> codes_of(const Bytes& stream, std::size_t count) {
  CodeReader reader(stream);
  std::vector<std::pair<unsigned, unsigned>> codes;
  for (std::size_t i = 0; i < count; ++i) {
    const CodeReader::Code code = reader.next();
    codes.emplace_back(code.symbol, code.position);
  }
  return codes;
}

// The longest symbol code among those that give the file's bytes.
unsigned longest_code(const Bytes& stream, std::size_t size) {
  CodeReader reader(stream);
  unsigned longest = 0;
  for (std::size_t done = 0; done < size;) {
    const CodeReader::Code code = reader.next();
    longest = std::max(longest, code.length);
    done += code.symbol < 256 ? 1 : code.symbol - length_symbol(0);
  }
  return longest;
}

TEST_F(Lzhuf, GivesBackAFileWhoseCodesRunPastSixteenBits) {
  const Bytes input = deep_code_input();
  const Encoded encoded = encode(input);
  ASSERT_EQ(encoded.result, LZ_DONE);

  const Decoded decoded = decode(encoded.pieces, static_cast<std::uint32_t>(input.size()));
  EXPECT_EQ(decoded.result, LZ_DONE);
  EXPECT_TRUE(decoded.output == input);
  EXPECT_GT(longest_code(encoded.stream(), input.size()), 16u);
}

TEST_F(Lzhuf, ChoosesTheNearestOfEqualMatches) {
  // The last "abc" matches both earlier ones by 3 bytes; the nearer, 4 back (position 3), is coded.
  const std::string text = "abcXabcYabcZ";
  const Bytes stream = encode(Bytes(text.begin(), text.end())).stream();
  const unsigned match = length_symbol(3);
  EXPECT_THAT(codes_of(stream, 8),
              ElementsAreArray(std::vector<std::pair<unsigned, unsigned>>{
                  {'a', 0}, {'b', 0}, {'c', 0}, {'X', 0}, {match, 3}, {'Y', 0}, {match, 3}, {'Z', 0}}));
}

// Bytes of a few letters, where many earlier strings match equally far.
Bytes of_letters(std::size_t size, unsigned letters) {
  std::mt19937 random(11);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>('a' + random() % letters);
  return bytes;
}

// A block of noise again and again, one bit changed now and then: full matches that replace their
// older copies in the trees, and near ones.
Bytes repeating(std::size_t size, std::size_t period) {
  std::mt19937 random(5);
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = i < period ? static_cast<std::uint8_t>(random()) : bytes[i - period];
  for (std::size_t i = period; i < size; i += 97) bytes[i] ^= 1;
  return bytes;
}

std::uint64_t fingerprint(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

// Which of several equal matches is coded depends on the exact shape of the match trees, and a
// stream already on a pool disk must come out of the encoder the same way again for the same file.
TEST_F(Lzhuf, WritesTheSameStreamsAsEverForFilesFullOfEqualMatches) {
  const struct {
    Bytes input;
    std::size_t length;
    std::uint64_t fingerprint;
  } cases[] = {
      {of_letters(40'000, 2), 6545, 0x4B724DB5FB1ADF42},
      {of_letters(40'000, 3), 10127, 0xAE8BE5FD7B0D9F90},
      {repeating(40'000, 59), 1739, 0xF2A15E6C746391A7},
      {repeating(40'000, 61), 1734, 0xD20FB40D6943B9E9},
  };
  for (const auto& c : cases) {
    const Bytes stream = encode(c.input).stream();
    EXPECT_EQ(stream.size(), c.length);
    EXPECT_EQ(fingerprint(stream), c.fingerprint);
  }
}

TEST_F(Lzhuf, CodesARunAsFullMatchesOneBack) {
  const auto codes = codes_of(encode(run_of(6'001, 'A')).stream(), 101);
  EXPECT_EQ(codes[0], std::make_pair(unsigned{'A'}, 0u));
  for (std::size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], std::make_pair(length_symbol(F), 0u));
}

TEST_F(Lzhuf, GivesUpOnNoiseButNotOnText) {
  EXPECT_EQ(encode(noise(2048)).result, LZ_NOT_COMPRESSIBLE);
  EXPECT_TRUE(disk.file("PIECE0").empty());
  EXPECT_EQ(encode(text_of_size(2048)).result, LZ_DONE);
}

TEST_F(Lzhuf, ShowsTheSpinnerEveryFourthBlock) {
  const Bytes input = text_of_size(100'000);
  const Encoded encoded = encode(input, {}, 1);
  const std::size_t full_blocks = encoded.stream().size() / BLOCK;
  std::string expected;
  for (std::size_t block = 4; block <= full_blocks; block += 4)
    expected += std::string("-\\|/").substr(block / 4 % 4, 1) + "\b";
  EXPECT_EQ(disk.screen(), expected);
}

TEST_F(Lzhuf, PassesDosErrorsUp) {
  const Bytes input = text_of_size(30'000);
  disk.fail_read_at("INPUT", 5000);
  const Encoded unreadable = encode(input);
  EXPECT_EQ(unreadable.result, LZ_READ_ERROR);
  EXPECT_EQ(unreadable.func, platform::code(platform::DosError::read_fault));

  const Bytes stream = encode(input).stream();
  disk.put("IN0", stream);
  disk.fail_read_at("IN0", 2000);
  TLzhufParams params;
  params.FUNC = LZ_START;
  params.INHANDLE = *dos.open("IN0", platform::OPEN_READ);
  params.OUTHANDLE = *dos.create("OUTPUT");
  params.WORKSIZE = DECODER_WORK_SIZE;
  params.ORIGSIZE = static_cast<std::uint32_t>(input.size());
  lzhuf_decode(params, decoder_work, dos);
  EXPECT_EQ(params.RESULT, LZ_READ_ERROR);
  // The same bytes from another disk, from where the failed read began.
  disk.put("PARTNER", stream);
  params.INHANDLE = *dos.open("PARTNER", platform::OPEN_READ);
  dos.seek(params.INHANDLE, 1024, platform::SeekFrom::start);
  params.FUNC = LZ_RESUME;
  lzhuf_decode(params, decoder_work, dos);
  if (params.RESULT == LZ_INPUT_ENDED) {
    params.FUNC = LZ_RESUME;
    params.INHANDLE = 0;
    lzhuf_decode(params, decoder_work, dos);
  }
  EXPECT_EQ(params.RESULT, LZ_DONE);
  EXPECT_TRUE(disk.file("OUTPUT") == input);
}

TEST_F(Lzhuf, ReportsAFullDiskWhileRestoring) {
  const Bytes input = text_of_size(30'000);
  const Bytes stream = encode(input).stream();
  disk.put("IN0", stream);
  struct Case {
    std::size_t room;
    std::uint16_t result;
    std::uint16_t func;
  };
  for (const Case c :
       {Case{5000, LZ_OUTPUT_FULL, 5000 - 4 * 1024}, Case{29'900, LZ_WRITE_ERROR, 29'900 - 29 * 1024}}) {
    TLzhufParams params;
    params.FUNC = LZ_START;
    params.INHANDLE = *dos.open("IN0", platform::OPEN_READ);
    params.OUTHANDLE = *dos.create("OUTPUT");
    disk.fill_up_at("OUTPUT", c.room);
    params.WORKSIZE = DECODER_WORK_SIZE;
    params.ORIGSIZE = static_cast<std::uint32_t>(input.size());
    lzhuf_decode(params, decoder_work, dos);
    if (params.RESULT == LZ_INPUT_ENDED) {  // the reader looks for bits past the stream's end
      params.FUNC = LZ_RESUME;
      params.INHANDLE = 0;
      lzhuf_decode(params, decoder_work, dos);
    }
    EXPECT_EQ(params.RESULT, c.result);
    EXPECT_EQ(params.FUNC, c.func);
  }
}

TEST_F(Lzhuf, RefusesBadCallsWithoutTouchingAFile) {
  struct Case {
    bool encoder;
    std::uint16_t func, worksize;
    std::uint32_t origsize;
    std::uint16_t result;
  };
  for (const Case c : {Case{true, 2, ENCODER_WORK_SIZE, 0, LZ_BAD_FUNCTION},
                       Case{true, LZ_START, ENCODER_WORK_SIZE - 1, 0, LZ_WORK_TOO_SMALL},
                       Case{false, 2, DECODER_WORK_SIZE, 10, LZ_BAD_FUNCTION},
                       Case{false, LZ_START, DECODER_WORK_SIZE - 1, 10, LZ_WORK_TOO_SMALL},
                       Case{false, LZ_START, DECODER_WORK_SIZE, 0, LZ_BAD_FUNCTION}}) {
    disk.put("IN", text_of_size(5000));
    TLzhufParams params;
    params.FUNC = c.func;
    params.INHANDLE = *dos.open("IN", platform::OPEN_READ);
    params.OUTHANDLE = *dos.create("OUT");
    params.WORKSIZE = c.worksize;
    if (!c.encoder) params.ORIGSIZE = c.origsize;
    c.encoder ? lzhuf_encode(params, encoder_work, dos) : lzhuf_decode(params, decoder_work, dos);
    EXPECT_EQ(params.RESULT, c.result);
    EXPECT_EQ(params.FUNC, 0);
    EXPECT_TRUE(disk.file("OUT").empty());
  }
}
