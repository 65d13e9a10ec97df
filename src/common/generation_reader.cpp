#include "common/generation_reader.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "lzhuf/lzhuf.h"

namespace common {

using formats::PIECE_COMPRESSED;
using formats::TBackupRec;
using platform::DosError;
using platform::SeekFrom;

std::string piece_path(char drive, std::uint16_t file_id) {
  return std::string(1, drive) + ":\\~ZOLVE\\" + std::to_string(file_id);
}

namespace {

template <typename Record>
std::optional<Record> try_read_record(const platform::DosCalls& dos, std::uint16_t handle,
                                      std::uint32_t record) {
  Record read{};
  const std::uint64_t offset = std::uint64_t(record) * sizeof(Record);
  if (offset > 0x7FFFFFFF || !dos.seek(handle, static_cast<std::int32_t>(offset), SeekFrom::start))
    return std::nullopt;
  const auto moved = dos.read(handle, platform::bytes_of(read));
  if (!moved || *moved != sizeof(Record)) return std::nullopt;
  return read;
}

}  // namespace

std::optional<formats::TBackupRec> try_read_backups_ctl(const platform::DosCalls& dos, std::uint16_t handle,
                                                        std::uint32_t record) {
  return try_read_record<formats::TBackupRec>(dos, handle, record);
}

std::optional<formats::TDiskRec> try_read_disks_ctl(const platform::DosCalls& dos, std::uint16_t handle,
                                                    std::uint32_t record) {
  return try_read_record<formats::TDiskRec>(dos, handle, record);
}

namespace {

constexpr std::size_t BLOCK = 1024;
// A chain or a piece that holds less than the records promise: the bytes are not there to be read.
constexpr DosError MISSING_DATA = DosError::read_fault;

class Reader {
 public:
  Reader(const platform::DosCalls& dos, GenerationAccess& access, std::span<std::uint8_t> work)
      : dos_(dos), access_(access), work_(work) {}

  GenerationRead run(std::uint32_t first);

 private:
  // How one transfer of a piece ended.
  enum class Transfer : std::uint8_t { piece_done, read_failed, stopped };

  GenerationRead end(ReadEnd how, DosError error = DosError::none, std::uint16_t decoder_result = 0) {
    result_.end = how;
    result_.error = error;
    result_.decoder_result = decoder_result;
    return result_;
  }
  std::optional<GenerationRead> read_from_disks(std::uint32_t record, const TBackupRec& piece,
                                                std::optional<std::uint32_t>& last_error_at);
  std::optional<Transfer> write_decoded_ahead(std::uint32_t record, const TBackupRec& piece);
  Transfer empty_output();
  Transfer transfer(const TBackupRec& piece, std::uint16_t input);
  Transfer decode(std::uint16_t input);
  Transfer copy_plain(std::uint16_t input);
  std::optional<GenerationRead> finish_stream();
  void spin();

  const platform::DosCalls& dos_;
  GenerationAccess& access_;
  std::span<std::uint8_t> work_;
  GenerationRead result_;
  std::uint16_t output_ = 0;
  std::uint32_t size_ = 0;
  bool compressed_ = false;
  bool decoded_ahead_ = false;  // the whole stream came decoded; the work area holds none of it
  lzhuf::TLzhufParams params_;
  std::uint16_t last_decoder_result_ = lzhuf::LZ_DONE;
  std::int64_t plain_total_ = 0;
  unsigned blocks_ = 0;
  DosError failure_ = DosError::none;  // of the transfer that stopped or failed a read
  std::uint16_t failed_result_ = 0;
  ReadEnd stop_ = ReadEnd::read_error;
};

GenerationRead Reader::run(std::uint32_t first) {
  if (first == 0) return end(ReadEnd::read_error, MISSING_DATA);
  std::optional<std::uint32_t> last_error_at;
  std::uint32_t record = first;
  std::unordered_set<std::uint32_t> passed;  // a damaged chain that comes back on itself is not one file
  TBackupRec piece;
  for (bool first_piece = true;; first_piece = false) {
    if (!passed.insert(record).second) return end(ReadEnd::read_error, MISSING_DATA);
    const std::optional<TBackupRec> read = access_.read_piece(record);
    if (!read) return end(ReadEnd::read_error, MISSING_DATA);
    piece = *read;
    const bool compressed = (piece.FLAGS & PIECE_COMPRESSED) != 0;
    if (first_piece) {
      if (piece.dos_size() < 0) return end(ReadEnd::read_error, MISSING_DATA);
      size_ = piece.DOSSIZE.get();
      compressed_ = compressed;
    } else if (compressed != compressed_ || (compressed_ && last_decoder_result_ == lzhuf::LZ_DONE)) {
      // A chain that goes on after its stream is complete, or mixes the two kinds, is not one file.
      return end(ReadEnd::read_error, MISSING_DATA);
    }

    if (auto ended = read_from_disks(record, piece, last_error_at)) return *ended;
    if (!piece.continues()) break;
    record = piece.NEXTPTR.get();
    if (record == 0) return end(ReadEnd::read_error, MISSING_DATA);
  }

  if (compressed_) {
    if (auto stopped = decoded_ahead_ ? std::nullopt : finish_stream()) return *stopped;
  } else if (plain_total_ != static_cast<std::int64_t>(size_)) {
    return end(ReadEnd::read_error, MISSING_DATA);
  }
  result_.datetime = piece.DOSDT.get();
  result_.size = size_;
  if (auto set = dos_.set_datetime(output_, {result_.datetime}); !set)
    return end(ReadEnd::write_error, set.error());
  if (access_.commit) {
    if (auto committed = dos_.commit(output_); !committed)
      return end(ReadEnd::write_error, committed.error());
  }
  return end(ReadEnd::restored);
}

// One piece from its disk, and after a read error from the partner disk at the same place; nothing
// when the piece is all read. The place of the last error counts across pieces and disks.
std::optional<GenerationRead> Reader::read_from_disks(std::uint32_t record, const TBackupRec& piece,
                                                      std::optional<std::uint32_t>& last_error_at) {
  std::uint16_t slot = piece.DISKID;
  std::optional<formats::TDiskRec> disk = access_.read_disk(slot);
  if (!disk) return end(ReadEnd::read_error, MISSING_DATA);
  std::optional<MountedDisk> mounted = access_.mount(slot, *disk, DiskWanted::piece);
  if (!mounted) return end(ReadEnd::not_mounted);

  for (bool resume_at_error = false;;) {
    result_.piece_path = piece_path(mounted->drive, piece.FILEID);
    if (!resume_at_error && !result_.output_made) {
      if (const std::optional<Transfer> written = write_decoded_ahead(record, piece)) {
        if (*written == Transfer::stopped) return end(stop_, failure_, failed_result_);
        return std::nullopt;
      }
    }
    std::optional<std::uint16_t> input;
    Transfer outcome = Transfer::read_failed;
    std::uint32_t position = resume_at_error ? *last_error_at : 0;
    if (auto opened = dos_.extended_open(
            result_.piece_path,
            platform::OPEN_READ | platform::SHARE_DENY_NONE | platform::OPEN_NO_CRITICAL_ERROR, 0,
            platform::ACTION_OPEN_IF_PRESENT)) {
      input = opened->handle;
    } else if (!access_.open_failure_is_read_error) {
      return end(ReadEnd::open_failed, opened.error());
    } else {
      failure_ = opened.error();
    }

    if (input) {
      if (resume_at_error && !dos_.seek(*input, static_cast<std::int32_t>(position), SeekFrom::start)) {
        failure_ = DosError::seek_error;
      } else {
        if (!result_.output_made) {
          auto made = access_.create_output();
          if (!made) {
            (void)dos_.close(*input);
            return end(ReadEnd::create_failed, made.error());
          }
          output_ = *made;
          result_.output_made = true;
        }
        outcome = transfer(piece, *input);
      }
      if (outcome == Transfer::read_failed) {
        if (auto at = dos_.seek(*input, 0, SeekFrom::current)) position = *at;
      }
      (void)dos_.close(*input);
    }

    if (outcome == Transfer::piece_done) return std::nullopt;
    if (outcome == Transfer::stopped) return end(stop_, failure_, failed_result_);

    // The partner disk holds the same piece under the same number: go on there from the same place,
    // unless that place has failed before, on this disk or on the other.
    if (mounted->partner == 0) return end(ReadEnd::read_error, failure_);
    if (last_error_at == position) return end(ReadEnd::alternate_failed, failure_);
    last_error_at = position;
    resume_at_error = true;
    slot = mounted->partner;
    disk = access_.read_disk(slot);
    if (!disk) return end(ReadEnd::read_error, MISSING_DATA);
    mounted = access_.mount(slot, *disk, DiskWanted::partner);
    if (!mounted) return end(ReadEnd::not_mounted);
  }
}

// A stream that the caller decoded ahead, from the piece it read whole moments ago on the same disk,
// goes into a new output without the piece being opened again: the piece is done when it is all
// written, and nothing is done when there is none. An output that does not take it is emptied again,
// and the piece is then opened and decoded as without it, which meets the same failure and tells it.
std::optional<Reader::Transfer> Reader::write_decoded_ahead(std::uint32_t record, const TBackupRec& piece) {
  const bool only_piece = (piece.FLAGS & PIECE_COMPRESSED) != 0 && !piece.continues();
  const lzhuf::DecodedStream* ahead =
      only_piece && access_.decoded_ahead ? access_.decoded_ahead(record, result_.piece_path) : nullptr;
  if (!ahead) return std::nullopt;
  auto made = access_.create_output();
  if (!made) {
    stop_ = ReadEnd::create_failed;
    failure_ = made.error();
    return Transfer::stopped;
  }
  output_ = *made;
  result_.output_made = true;
  if (lzhuf::lzhuf_write_decoded(*ahead, output_, dos_)) {
    decoded_ahead_ = true;
    last_decoder_result_ = lzhuf::LZ_DONE;
    return Transfer::piece_done;
  }
  if (empty_output() == Transfer::stopped) return Transfer::stopped;
  return std::nullopt;
}

Reader::Transfer Reader::empty_output() {
  if (auto cut = dos_.cut_at(output_, 0); !cut) {
    stop_ = ReadEnd::write_error;
    failure_ = cut.error();
    return Transfer::stopped;
  }
  return Transfer::piece_done;
}

Reader::Transfer Reader::transfer(const TBackupRec& piece, std::uint16_t input) {
  return (piece.FLAGS & PIECE_COMPRESSED) != 0 ? decode(input) : copy_plain(input);
}

Reader::Transfer Reader::decode(std::uint16_t input) {
  params_.INHANDLE = input;
  params_.OUTHANDLE = output_;
  params_.WORKSIZE = static_cast<std::uint16_t>(std::min<std::size_t>(work_.size(), 0xFFFF));
  params_.ORIGSIZE = size_;
  params_.SPINNER = access_.spinner ? 1 : 0;
  lzhuf::lzhuf_decode(params_, work_, dos_);
  const auto returned = static_cast<DosError>(params_.FUNC.get());
  params_.FUNC = lzhuf::LZ_RESUME;  // every later call goes on with the same stream
  last_decoder_result_ = params_.RESULT;
  switch (params_.RESULT.get()) {
    case lzhuf::LZ_DONE:
    case lzhuf::LZ_INPUT_ENDED:
      return Transfer::piece_done;
    case lzhuf::LZ_READ_ERROR:
      failure_ = returned;
      return Transfer::read_failed;
    case lzhuf::LZ_OUTPUT_FULL:
      stop_ = ReadEnd::disk_full;
      return Transfer::stopped;
    case lzhuf::LZ_WRITE_ERROR:
      stop_ = ReadEnd::write_error;
      failure_ = returned;
      failed_result_ = lzhuf::LZ_WRITE_ERROR;
      return Transfer::stopped;
    default:
      stop_ = ReadEnd::decoder_error;
      failed_result_ = params_.RESULT;
      return Transfer::stopped;
  }
}

// The decoder reads ahead for bits, so a stream normally ends with its last piece's end of file; it is
// finished on zero bits. Codes that needed those zero bits mean the pieces ended too soon.
std::optional<GenerationRead> Reader::finish_stream() {
  if (last_decoder_result_ == lzhuf::LZ_INPUT_ENDED) {
    params_.INHANDLE = 0;
    params_.FUNC = lzhuf::LZ_RESUME;
    lzhuf::lzhuf_decode(params_, work_, dos_);
    last_decoder_result_ = params_.RESULT;
    switch (params_.RESULT.get()) {
      case lzhuf::LZ_DONE:
        break;
      case lzhuf::LZ_OUTPUT_FULL:
        return end(ReadEnd::disk_full);
      case lzhuf::LZ_READ_ERROR:
        return end(ReadEnd::read_error, static_cast<DosError>(params_.FUNC.get()));
      case lzhuf::LZ_WRITE_ERROR:
        return end(ReadEnd::write_error, static_cast<DosError>(params_.FUNC.get()), lzhuf::LZ_WRITE_ERROR);
      default:
        return end(ReadEnd::decoder_error, DosError::none, params_.RESULT);
    }
  }
  if (lzhuf::lzhuf_read_past_end(work_)) return end(ReadEnd::read_error, MISSING_DATA);
  return std::nullopt;
}

Reader::Transfer Reader::copy_plain(std::uint16_t input) {
  std::array<std::uint8_t, BLOCK> buffer;
  for (;;) {
    const auto read = dos_.read(input, buffer);
    if (!read) {
      failure_ = read.error();
      return Transfer::read_failed;
    }
    if (*read == 0) return Transfer::piece_done;
    const auto written = dos_.write(output_, std::span<const std::uint8_t>(buffer.data(), *read));
    if (!written) {
      stop_ = ReadEnd::write_error;
      failure_ = written.error();
      return Transfer::stopped;
    }
    plain_total_ += static_cast<std::int64_t>(*written);
    if (*written < *read) {
      stop_ = ReadEnd::disk_full;
      return Transfer::stopped;
    }
    spin();
  }
}

void Reader::spin() {
  if (!access_.spinner || ++blocks_ % 4 != 0) return;
  static constexpr std::string_view turns[] = {"\\\b", "|\b", "/\b", "-\b"};
  (void)dos_.write(1, turns[(blocks_ / 4 - 1) % 4]);
}

}  // namespace

GenerationRead read_generation(const platform::DosCalls& dos, std::uint32_t first, GenerationAccess& access,
                               std::span<std::uint8_t> work) {
  Reader reader(dos, access, work);
  return reader.run(first);
}

}  // namespace common
