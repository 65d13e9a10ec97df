#include "platform/dos/dos_calls.h"

#include <cstring>
#include <type_traits>

namespace platform {

std::string_view FindData::name_view() const {
  return {name.data(), strnlen(name.data(), name.size())};
}

namespace {

DosCall make(DosFunction function, std::uint8_t subfunction = 0) {
  DosCall request;
  request.function = function;
  request.subfunction = subfunction;
  return request;
}

DosCall with_path(DosFunction function, std::string_view path, std::uint8_t subfunction = 0) {
  DosCall request = make(function, subfunction);
  request.path = std::string(path);
  return request;
}

DosCall with_handle(DosFunction function, std::uint16_t handle, std::uint8_t subfunction = 0) {
  DosCall request = make(function, subfunction);
  request.handle = handle;
  return request;
}

// g++ 12's std::expected has no transform(): this is the one place that needs it.
template <typename F>
auto on_success(DosResult<DosReply> result, F&& f) -> DosResult<std::invoke_result_t<F, const DosReply&>> {
  using Value = std::invoke_result_t<F, const DosReply&>;
  if (!result) return fail(result.error());
  if constexpr (std::is_void_v<Value>) {
    f(*result);
    return {};
  } else {
    return f(*result);
  }
}

}  // namespace

DosResult<DosReply> DosCalls::checked(DosCall& request) const {
  DosReply reply = route_(request);
  if (reply.carry()) return fail(reply.error);
  return reply;
}

DosResult<std::uint16_t> DosCalls::open(std::string_view path, std::uint16_t mode) const {
  DosCall request = with_path(DosFunction::open, path, static_cast<std::uint8_t>(mode));
  request.mode = mode;
  return on_success(checked(request), [](const DosReply& r) { return static_cast<std::uint16_t>(r.value); });
}

DosResult<std::uint16_t> DosCalls::create(std::string_view path, std::uint16_t attributes) const {
  DosCall request = with_path(DosFunction::create, path);
  request.attributes = attributes;
  return on_success(checked(request), [](const DosReply& r) { return static_cast<std::uint16_t>(r.value); });
}

DosResult<ExtendedOpenResult> DosCalls::extended_open(std::string_view path, std::uint16_t mode,
                                                      std::uint16_t attributes, std::uint16_t action) const {
  DosCall request = with_path(DosFunction::extended_open, path);
  request.mode = mode;
  request.attributes = attributes;
  request.action = action;
  return on_success(checked(request), [](const DosReply& r) {
    return ExtendedOpenResult{static_cast<std::uint16_t>(r.value), r.cx};
  });
}

DosResult<std::size_t> DosCalls::read(std::uint16_t handle, std::span<std::uint8_t> buffer) const {
  DosCall request = with_handle(DosFunction::read, handle);
  request.buffer = buffer;
  return on_success(checked(request), [](const DosReply& r) { return std::size_t{r.value}; });
}

DosResult<std::size_t> DosCalls::write(std::uint16_t handle, std::span<const std::uint8_t> data) const {
  DosCall request = with_handle(DosFunction::write, handle);
  request.data = data;
  return on_success(checked(request), [](const DosReply& r) { return std::size_t{r.value}; });
}

DosResult<std::size_t> DosCalls::write(std::uint16_t handle, std::string_view text) const {
  return write(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DosResult<std::uint32_t> DosCalls::seek(std::uint16_t handle, std::int32_t offset, SeekFrom from) const {
  DosCall request = with_handle(DosFunction::seek, handle, static_cast<std::uint8_t>(from));
  request.offset = offset;
  return on_success(checked(request), [](const DosReply& r) { return r.value; });
}

DosResult<void> DosCalls::cut_at(std::uint16_t handle, std::uint32_t length) const {
  if (const auto moved = seek(handle, static_cast<std::int32_t>(length), SeekFrom::start); !moved)
    return fail(moved.error());
  if (const auto written = write(handle, std::span<const std::uint8_t>{}); !written)
    return fail(written.error());
  return {};
}

DosResult<void> DosCalls::close(std::uint16_t handle) const {
  DosCall request = with_handle(DosFunction::close, handle);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::commit(std::uint16_t handle) const {
  DosCall request = with_handle(DosFunction::commit, handle);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<std::uint16_t> DosCalls::duplicate(std::uint16_t handle) const {
  DosCall request = with_handle(DosFunction::duplicate, handle);
  return on_success(checked(request), [](const DosReply& r) { return static_cast<std::uint16_t>(r.value); });
}

DosResult<void> DosCalls::force_duplicate(std::uint16_t handle, std::uint16_t target) const {
  DosCall request = with_handle(DosFunction::force_duplicate, handle);
  request.handle2 = target;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::remove(std::string_view path) const {
  DosCall request = with_path(DosFunction::remove, path);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::rename(std::string_view from, std::string_view to) const {
  DosCall request = with_path(DosFunction::rename, from);
  request.new_path = std::string(to);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::make_directory(std::string_view path) const {
  DosCall request = with_path(DosFunction::make_directory, path);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::remove_directory(std::string_view path) const {
  DosCall request = with_path(DosFunction::remove_directory, path);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::change_directory(std::string_view path) const {
  DosCall request = with_path(DosFunction::change_directory, path);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<std::string> DosCalls::current_directory(std::uint8_t drive) const {
  std::array<std::uint8_t, 64> path{};
  DosCall request = make(DosFunction::current_directory);
  request.drive = drive;
  request.buffer = path;
  return on_success(checked(request), [&](const DosReply&) {
    return std::string(reinterpret_cast<const char*>(path.data()),
                       strnlen(reinterpret_cast<const char*>(path.data()), path.size()));
  });
}

DosResult<std::uint8_t> DosCalls::get_attributes(std::string_view path) const {
  DosCall request = with_path(DosFunction::attributes, path, 0);
  return on_success(checked(request), [](const DosReply& r) { return static_cast<std::uint8_t>(r.cx); });
}

DosResult<void> DosCalls::set_attributes(std::string_view path, std::uint8_t attributes) const {
  DosCall request = with_path(DosFunction::attributes, path, 1);
  request.attributes = attributes;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<DosDateTime> DosCalls::get_datetime(std::uint16_t handle) const {
  DosCall request = with_handle(DosFunction::file_datetime, handle, 0);
  return on_success(checked(request), [](const DosReply& r) { return DosDateTime{r.value}; });
}

DosResult<void> DosCalls::set_datetime(std::uint16_t handle, DosDateTime datetime) const {
  DosCall request = with_handle(DosFunction::file_datetime, handle, 1);
  request.datetime = datetime.packed;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::set_dta(std::span<std::uint8_t> dta) const {
  DosCall request = make(DosFunction::set_dta);
  request.buffer = dta;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<std::span<std::uint8_t>> DosCalls::get_dta() const {
  DosCall request = make(DosFunction::get_dta);
  return on_success(checked(request), [&](const DosReply&) { return request.buffer; });
}

DosResult<void> DosCalls::find_first(std::string_view pattern, std::uint8_t attributes) const {
  DosCall request = with_path(DosFunction::find_first, pattern);
  request.attributes = attributes;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::find_next() const {
  DosCall request = make(DosFunction::find_next);
  return on_success(checked(request), [](const DosReply&) {});
}

std::uint8_t DosCalls::fcb_call(DosFunction function, std::span<std::uint8_t> fcb) const {
  DosCall request = make(function);
  request.buffer = fcb;
  return route_(request).al;
}

DosResult<DosCalls::DiskFree> DosCalls::disk_free(std::uint8_t drive) const {
  DosCall request = make(DosFunction::disk_free);
  request.drive = drive;
  std::array<std::uint8_t, 8> counts{};
  request.buffer = counts;
  return on_success(checked(request), [&](const DosReply&) {
    const auto word = [&](int i) { return static_cast<std::uint16_t>(counts[i] | (counts[i + 1] << 8)); };
    return DiskFree{word(0), word(2), word(4), word(6)};
  });
}

DosResult<DosCalls::Allocation> DosCalls::drive_allocation(std::uint8_t drive) const {
  DosCall request = make(DosFunction::drive_allocation);
  request.drive = drive;
  std::array<std::uint8_t, 6> counts{};
  request.buffer = counts;
  return on_success(checked(request), [&](const DosReply&) {
    return Allocation{counts[0], static_cast<std::uint16_t>(counts[1] | (counts[2] << 8)),
                      static_cast<std::uint16_t>(counts[3] | (counts[4] << 8)), counts[5]};
  });
}

DosResult<void> DosCalls::get_media_id(std::uint8_t drive, std::span<std::uint8_t> info) const {
  DosCall request = make(DosFunction::media_id, 0);
  request.drive = drive;
  request.buffer = info;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::set_media_id(std::uint8_t drive, std::span<std::uint8_t> info) const {
  DosCall request = make(DosFunction::media_id, 1);
  request.drive = drive;
  request.buffer = info;
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::flush_buffers() const {
  DosCall request = make(DosFunction::flush_buffers);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::select_disk(std::uint8_t drive) const {
  DosCall request = make(DosFunction::select_disk);
  request.drive = drive;
  return on_success(checked(request), [](const DosReply&) {});
}

std::uint8_t DosCalls::current_disk() const {
  DosCall request = make(DosFunction::current_disk);
  return static_cast<std::uint8_t>(route_(request).value);
}

DosResult<void> DosCalls::exec(std::string_view program, std::string_view command_tail) const {
  DosCall request = with_path(DosFunction::exec, program, 0);
  request.new_path = std::string(command_tail);
  return on_success(checked(request), [](const DosReply&) {});
}

DosResult<void> DosCalls::load_overlay(std::string_view program, std::uint16_t segment) const {
  DosCall request = with_path(DosFunction::exec, program, 3);
  request.segment = segment;
  return on_success(checked(request), [](const DosReply&) {});
}

}  // namespace platform
