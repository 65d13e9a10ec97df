#include <cstring>

#include "platform/dos/dos_impl.h"

namespace platform {

namespace {

DosReply ok(std::uint32_t value = 0) {
  DosReply reply;
  reply.value = value;
  return reply;
}

DosReply done(const DosResult<void>& result) {
  return result ? ok() : error_reply(result.error());
}

}  // namespace

DosReply Dos::Impl::remove(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none) return error_reply(DosError::access_denied);
  auto disk = volume(where->drive);
  if (!disk) return error_reply(disk.error());
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  if (held_open(where->drive, where->path)) return error_reply(DosError::sharing_violation);
  return done((*disk)->remove(where->path));
}

DosReply Dos::Impl::rename(const DosCall& call) {
  auto from = resolve(call.path);
  if (!from) return error_reply(from.error());
  auto to = resolve(call.new_path);
  if (!to) return error_reply(to.error());
  if (from->device != Device::none || to->device != Device::none) return error_reply(DosError::access_denied);
  if (from->drive != to->drive) return error_reply(DosError::not_same_device);
  auto disk = volume(from->drive);
  if (!disk) return error_reply(disk.error());
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  if (held_open(from->drive, from->path)) return error_reply(DosError::sharing_violation);
  return done((*disk)->rename(from->path, to->path));
}

DosReply Dos::Impl::make_directory(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none || where->path.empty()) return error_reply(DosError::access_denied);
  auto disk = volume(where->drive);
  if (!disk) return error_reply(disk.error());
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  return done((*disk)->make_directory(where->path));
}

DosReply Dos::Impl::remove_directory(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none || where->path.empty()) return error_reply(DosError::access_denied);
  const std::string current = current_directory(where->drive);
  if (current == where->path || current.starts_with(where->path + "\\"))
    return error_reply(DosError::remove_current_directory);
  auto disk = volume(where->drive);
  if (!disk) return error_reply(disk.error());
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  return done((*disk)->remove_directory(where->path));
}

DosReply Dos::Impl::change_directory(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none) return error_reply(DosError::path_not_found);
  if (!where->path.empty()) {
    auto disk = volume(where->drive);
    if (!disk) return error_reply(disk.error());
    auto found = (*disk)->stat(where->path);
    if (!found || !found->is_directory()) return error_reply(DosError::path_not_found);
  }
  set_current_directory(where->drive, where->path);
  return ok();
}

DosReply Dos::Impl::attributes(const DosCall& call) {
  auto where = resolve(call.path);
  if (!where) return error_reply(where.error());
  if (where->device != Device::none) return error_reply(DosError::file_not_found);
  auto disk = volume(where->drive);
  if (!disk) return error_reply(disk.error());
  if (call.subfunction == 0) {
    auto found = (*disk)->stat(where->path);
    if (!found) return error_reply(found.error());
    DosReply reply;
    reply.cx = found->attributes;
    return reply;
  }
  if (call.subfunction != 1) return error_reply(DosError::invalid_function);
  if (call.attributes & (ATTR_VOLUME | ATTR_DIRECTORY)) return error_reply(DosError::access_denied);
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  return done((*disk)->set_attributes(where->path, static_cast<std::uint8_t>(call.attributes)));
}

// 36h reports in 16 bits: a large disk is reported as full clusters up to what fits.
DosReply Dos::Impl::disk_free(const DosCall& call) {
  const int drive = call.drive == 0 ? current_drive() : call.drive - 1;
  auto disk = volume(drive);
  if (!disk) {
    DosReply reply = error_reply(disk.error());
    reply.value = 0xFFFF;
    return reply;
  }
  const VolumeGeometry geometry = (*disk)->geometry();
  std::uint32_t sectors = geometry.sectors_per_cluster;
  std::uint32_t free_clusters = geometry.free_clusters;
  std::uint32_t total = geometry.total_clusters;
  while ((total > 0xFFFF || free_clusters > 0xFFFF) && sectors < 128) {
    sectors *= 2;
    total /= 2;
    free_clusters /= 2;
  }
  const auto clamp = [](std::uint32_t value) {
    return static_cast<std::uint16_t>(value > 0xFFFF ? 0xFFFF : value);
  };
  const std::uint16_t words[4] = {static_cast<std::uint16_t>(sectors), clamp(free_clusters),
                                  geometry.bytes_per_sector, clamp(total)};
  for (int i = 0; i < 4 && call.buffer.size() >= 8; ++i) {
    call.buffer[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(words[i]);
    call.buffer[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return ok(words[0]);
}

DosReply Dos::Impl::drive_allocation(const DosCall& call) {
  const int drive = call.drive == 0 ? current_drive() : call.drive - 1;
  auto disk = volume(drive);
  if (!disk) return error_reply(disk.error());
  const VolumeGeometry geometry = (*disk)->geometry();
  if (call.buffer.size() >= 6) {
    const auto clusters =
        static_cast<std::uint16_t>(geometry.total_clusters > 0xFFFF ? 0xFFFF : geometry.total_clusters);
    call.buffer[0] = geometry.sectors_per_cluster;
    call.buffer[1] = static_cast<std::uint8_t>(geometry.bytes_per_sector);
    call.buffer[2] = static_cast<std::uint8_t>(geometry.bytes_per_sector >> 8);
    call.buffer[3] = static_cast<std::uint8_t>(clusters);
    call.buffer[4] = static_cast<std::uint8_t>(clusters >> 8);
    call.buffer[5] = geometry.media_descriptor;
  }
  return ok(geometry.sectors_per_cluster);
}

// The media-ID block: info level (2), serial (4), label (11), file-system type (8).
DosReply Dos::Impl::media_id(const DosCall& call) {
  const int drive = call.drive == 0 ? current_drive() : call.drive - 1;
  if (call.buffer.size() < 25) return error_reply(DosError::invalid_data);
  auto disk = volume(drive);
  if (!disk) return error_reply(disk.error());
  if (call.subfunction == 0) {
    auto id = (*disk)->media_id();
    if (!id) return error_reply(id.error());
    std::memset(call.buffer.data(), 0, 2);
    for (int i = 0; i < 4; ++i)
      call.buffer[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(id->serial >> (8 * i));
    std::memcpy(call.buffer.data() + 6, id->label.text.data(), 11);
    std::memcpy(call.buffer.data() + 17, id->file_system.text.data(), 8);
    return ok();
  }
  if (call.subfunction != 1) return error_reply(DosError::invalid_function);
  if ((*disk)->write_protected()) return error_reply(DosError::write_protected);
  std::uint32_t serial = 0;
  for (int i = 0; i < 4; ++i)
    serial |= std::uint32_t(call.buffer[static_cast<std::size_t>(2 + i)]) << (8 * i);
  Chars<11> label;
  std::memcpy(label.text.data(), call.buffer.data() + 6, 11);
  return done((*disk)->set_media_id(serial, label));
}

}  // namespace platform
