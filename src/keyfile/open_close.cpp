// Opening checks the control block and the header before anything trusts them: the engine's buffers
// lie inside the caller's block, so a header whose sizes would not fit them, or whose keys would not fit
// its records, is refused here and never reaches the operations.

#include <string>

#include "keyfile/engine.h"

namespace keyfile {

using detail::Engine;
using platform::DosError;

namespace {

// The name buffer holds 66 bytes: the base name, ".IDX" or ".DAT" and a terminating zero.
constexpr std::size_t MAX_BASE_NAME = 61;
constexpr std::uint16_t MAX_KEYLEN = 20;
constexpr std::uint16_t MAX_RECLEN = 100;
constexpr std::uint16_t MAX_NODE_ENTRIES = 255;

std::string make_file_name(std::string_view base_name, std::string_view extension) {
  return std::string(base_name) + std::string(extension);
}

// Beyond the stated limits: a node must hold its count and MAXENTRIES entries, and a block at least two
// records, or the splits would write past the buffers.
TKeyStatus check_geometry(const TKeyFile& file) {
  const TIdxHeader& h = file.HEADER;
  if (std::uint32_t{file.CBSIZE} < std::uint32_t{KEYFILE_FIXED_SIZE} + h.NODESIZE + h.BLOCKSIZE)
    return KEY_NO_BUFFERS;
  if (h.KEYLEN > MAX_KEYLEN) return KEY_KEY_TOO_LONG;
  if (h.RECLEN > MAX_RECLEN) return KEY_REC_TOO_LONG;

  if (h.KEYLEN == 0 || std::uint32_t{h.KEYPOS} + h.KEYLEN > h.RECLEN) return KEY_KEY_TOO_LONG;
  if (h.RECLEN == 0) return KEY_REC_TOO_LONG;
  const unsigned entry_size = h.KEYLEN + ENTRY_LINKS_SIZE;
  const unsigned entries = h.NODESIZE / entry_size;
  if (entries == 0 || entries > MAX_NODE_ENTRIES || 2 + entries * entry_size > h.NODESIZE)
    return KEY_NO_BUFFERS;
  if (h.BLOCKSIZE < 2 || (h.BLOCKSIZE - 2u) / h.RECLEN < 2) return KEY_NO_BUFFERS;
  return KEY_OK;
}

}  // namespace

TIdxHeader catalogue_header() {
  TIdxHeader h;
  h.HDRFIRST = formats::CAT_HDRFIRST;
  h.KEYLEN = formats::CAT_KEYLEN;
  h.KEYPOS = 0;
  h.SCANLEN = formats::CAT_RECLEN;
  h.RECLEN = formats::CAT_RECLEN;
  h.NODESIZE = formats::CAT_NODESIZE;
  h.BLOCKSIZE = formats::CAT_BLOCKSIZE;
  h.HDRLAST = formats::CAT_HDRLAST;
  return h;
}

TKeyStatus key_open(const platform::DosCalls& dos, TKeyFile& file, std::string_view base_name) {
  if (file.CBSIZE < KEYFILE_FIXED_SIZE) return KEY_CB_TOO_SMALL;
  if (base_name.size() > MAX_BASE_NAME) return with_dos_error(KEY_OPEN_IDX, DosError::path_not_found);

  constexpr std::uint16_t mode = platform::OPEN_READ_WRITE | platform::SHARE_DENY_NONE;
  auto index = dos.open(make_file_name(base_name, ".IDX"), mode);
  if (!index) return with_dos_error(KEY_OPEN_IDX, index.error());
  file.IDXHANDLE = *index;

  // Nothing that failed from here on is used again, so the index file is not left open behind it.
  auto give_up = [&](TKeyStatus status) {
    (void)dos.close(*index);
    return status;
  };
  if (auto read = dos.read(*index, platform::bytes_of(file.HEADER)); !read) {
    return give_up(with_dos_error(KEY_READ_HEADER, read.error()));
  } else if (*read < sizeof(TIdxHeader)) {
    return give_up(KEY_SHORT_HEADER);
  }
  if (TKeyStatus status = check_geometry(file)) return give_up(status);

  auto data = dos.open(make_file_name(base_name, ".DAT"), mode);
  if (!data) return give_up(with_dos_error(KEY_OPEN_DAT, data.error()));
  file.DATHANDLE = *data;

  file.ENTRYSIZE = detail::u16(file.HEADER.KEYLEN + ENTRY_LINKS_SIZE);
  file.MAXENTRIES = detail::u16(file.HEADER.NODESIZE / file.ENTRYSIZE);
  file.drop_buffers();
  file.HEADER.IDXACCESSES = file.HEADER.IDXACCESSES + 1;
  file.POSSTATE = POS_ON;
  return KEY_OK;
}

TKeyStatus key_close(const platform::DosCalls& dos, TKeyFile& file) {
  if (TKeyStatus status = Engine(dos, file).write_index_header()) return status;
  if (auto closed = dos.close(file.IDXHANDLE); !closed) return with_dos_error(KEY_OPEN_IDX, closed.error());
  if (auto closed = dos.close(file.DATHANDLE); !closed)
    return with_dos_error(KEY_READ_HEADER, closed.error());
  return KEY_OK;
}

}  // namespace keyfile
