// The codec as its callers see it: files in, streams out, and back, through DOS handles.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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

// Matches of lengths 8 to 15, each length 1.65 times rarer than the one before, then bytes never seen
// before: the new symbols sit below a long chain of the frequent ones, 16 levels deep.
Bytes deep_code_input() {
  constexpr std::size_t WINDOW = 4000;  // a little less than the ring, so a match never falls off it
  constexpr std::size_t WORDS = 16;
  std::mt19937 random(11);
  // Each word starts with its own capital, which appears nowhere else, so a match starts only at a word.
  std::vector<Bytes> words(WORDS);
  for (std::size_t k = 0; k < words.size(); ++k) {
    words[k].push_back(static_cast<std::uint8_t>('A' + k));
    for (int i = 1; i < 15; ++i) words[k].push_back(static_cast<std::uint8_t>('a' + random() % 20));
  }
  std::vector<double> weights;
  for (int length = 8; length <= 15; ++length) weights.push_back(std::pow(1.65, 8 - length));
  std::discrete_distribution<int> length_of(weights.begin(), weights.end());

  Bytes input;
  // Where each word stood at each length, and which word followed it there: the same pair again
  // within the ring would make the match longer.
  std::map<std::pair<std::size_t, int>, std::vector<std::pair<std::size_t, std::size_t>>> seen;
  auto in_ring = [&](std::size_t at) { return at + WINDOW > input.size(); };
  auto usable = [&](std::size_t k, int length) {
    for (int l = length; l <= 15; ++l) {
      auto& places = seen[{k, l}];
      std::erase_if(places, [&](const auto& place) { return !in_ring(place.first); });
      if (!places.empty()) return true;
    }
    return false;
  };
  std::pair<std::size_t, int> previous{words.size(), 0};
  auto emit = [&](std::size_t k, int length) {
    if (previous.first < words.size()) {
      seen[previous].push_back({input.size() - static_cast<std::size_t>(previous.second), k});
    }
    input.insert(input.end(), words[k].begin(), words[k].begin() + length);
    previous = {k, length};
  };
  auto follows = [&](std::size_t k) {
    auto& places = seen[previous];
    std::erase_if(places, [&](const auto& place) { return !in_ring(place.first); });
    for (const auto& [at, next] : places) {
      if (in_ring(at) && next == k) return true;
    }
    return false;
  };
  for (std::size_t k = 0; k < words.size(); ++k) emit(k, 15);
  while (input.size() < 296'000) {
    const int length = 8 + length_of(random);
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (usable(k, length) && !follows(k)) candidates.push_back(k);
    }
    if (!candidates.empty()) {
      emit(candidates[random() % candidates.size()], length);
    } else {  // rarely: no word fits, and a longer match is the lesser harm
      std::size_t k = random() % words.size();
      while (!usable(k, 8)) k = (k + 1) % words.size();
      emit(k, 8);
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

  // Encodes the file onto pieces whose disks fill up at the given sizes; the last piece has room.
  Encoded encode(const Bytes& input, std::vector<std::size_t> disk_sizes = {}, std::uint8_t spinner = 0) {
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
      lzhuf_encode(params, encoder_work, dos);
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

INSTANTIATE_TEST_SUITE_P(Files, LzhufRoundTrip,
                         ::testing::Values(Sample{"OneByte", [] { return Bytes{'A'}; }},
                                           Sample{"SixtyBytes", [] { return text_of_size(60); }},
                                           Sample{"SixtyOneBytes", [] { return text_of_size(61); }},
                                           Sample{"OneInputBlock", [] { return text_of_size(1024); }},
                                           Sample{"Text", [] { return text_of_size(150'000); }},
                                           Sample{"Program", [] { return program_of_size(300'000); }},
                                           Sample{"Run", [] { return run_of(60'000, 'A'); }},
                                           Sample{"RunOfBlanks", [] { return run_of(9'000, ' '); }},
                                           Sample{"ShortNoise", [] { return noise(700); }},
                                           Sample{"NoiseAfterText",
                                                  [] { return joined(text_of_size(30'000), noise(40'000)); }},
                                           Sample{"DeepCode", deep_code_input}),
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
  EXPECT_GE(decoded.output.size(), input.size());
  EXPECT_TRUE(decoded.past_end);
}

// The codes of a stream as (symbol, match position), read with the shared model.
std::vector<std::pair<unsigned, unsigned>> codes_of(const Bytes& stream, std::size_t count) {
  auto model = std::make_unique<HuffmanModel>();
  model->start();
  std::size_t bit = 0;
  auto take = [&](unsigned n) {
    unsigned value = 0;
    for (unsigned i = 0; i < n; ++i, ++bit) value = (value << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
  };
  std::vector<std::pair<unsigned, unsigned>> codes;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned node = model->son[ROOT];
    while (node < T) node = model->son[node + take(1)];
    const unsigned symbol = node - T;
    model->update(symbol);
    unsigned position = 0;
    if (symbol >= 256) {
      const unsigned byte = take(8);
      const unsigned length = POSITION_CODE.length_of[byte];
      position =
          (unsigned{POSITION_CODE.upper[byte]} << 6) | (((byte << (length - 2)) | take(length - 2)) & 0x3Fu);
    }
    codes.emplace_back(symbol, position);
  }
  return codes;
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
