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
