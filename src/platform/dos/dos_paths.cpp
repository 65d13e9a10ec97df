/*
 * Turns the names that programs pass to DOS into a drive with a path from its root, or into a
 * device, and finds the volume behind a drive. The current drive and directories are kept in the
 * PC's own memory at DOS_SEGMENT, so a change to those bytes changes how the next relative name
 * resolves. resolve works on text alone and does not ask a volume whether the path exists.
 */
#include <cstring>

#include "platform/dos/dos_impl.h"

namespace platform {

using namespace layout;

std::string ResolvedPath::full() const {
  std::string text(1, static_cast<char>('A' + drive));
  text += ":\\";
  text += path;
  return text;
}

namespace {

// The text from the first dot on is ignored when CON is compared; any other name that
// names_dos_device accepts becomes the null device.
Device device_named(std::string_view component) {
  if (!names_dos_device(component)) return Device::none;
  return upper_case(component.substr(0, component.find('.'))) == "CON" ? Device::console : Device::null;
}

}  // namespace

int Dos::Impl::current_drive() const {
  return dos.memory().byte(DOS_SEGMENT, CURRENT_DRIVE);
}

void Dos::Impl::set_current_drive(int drive) {
  dos.memory().set_byte(DOS_SEGMENT, CURRENT_DRIVE, static_cast<std::uint8_t>(drive));
}

std::string Dos::Impl::current_directory(int drive) const {
  auto entry = dos.memory().span(DOS_SEGMENT, static_cast<std::uint16_t>(CDS_ARRAY + drive * CDS_ENTRY), 67);
  const char* text = reinterpret_cast<const char*>(entry.data()) + 3;
  return std::string(text, strnlen(text, 64));
}

void Dos::Impl::set_current_directory(int drive, std::string_view path) {
  auto entry = dos.memory().span(DOS_SEGMENT, static_cast<std::uint16_t>(CDS_ARRAY + drive * CDS_ENTRY), 67);
  std::memset(entry.data(), 0, 67);
  const std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\" + std::string(path);
  // Copying at most 66 of the 67 zeroed bytes keeps the last one zero, which ends the text.
  std::memcpy(entry.data(), text.data(), std::min<std::size_t>(text.size(), 66));
}

DosResult<ResolvedPath> Dos::Impl::resolve(std::string_view name, bool wildcards) const {
  ResolvedPath result;
  if (name.empty()) return fail(DosError::file_not_found);
  if (name.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos)
    return fail(DosError::path_not_found);
  result.drive = current_drive();
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = upper_case(name[0]);
    if (letter < 'A' || letter > 'Z') return fail(DosError::invalid_drive);
    result.drive = letter - 'A';
    name.remove_prefix(2);
  }
  if (!drives[static_cast<std::size_t>(result.drive)]) return fail(DosError::invalid_drive);

  std::vector<std::string> parts;
  // Without a leading backslash the name starts from that drive's own directory: with DOS\BIN
  // current on C, C:..\TEMP leaves the parts DOS and TEMP.
  if (name.empty() || name.front() != '\\') {
    const std::string current = current_directory(result.drive);
    std::string_view rest = current;
    while (!rest.empty()) {
      const std::size_t slash = rest.find('\\');
      parts.emplace_back(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
  }
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    const std::string_view component = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    rest = last ? std::string_view{} : rest.substr(slash + 1);
    if (component.empty() || component == ".") {
      if (component.empty() && !last && !parts.empty() && rest.empty()) continue;
      continue;
    }
    if (component == "..") {
      if (parts.empty()) return fail(DosError::path_not_found);
      parts.pop_back();
      continue;
    }
    // A device is recognised behind any directory, and the path then holds only the name as typed.
    if (last && device_named(component) != Device::none) {
      result.device = device_named(component);
      result.path = std::string(component);
      return result;
    }
    const bool pattern = component.find_first_of("?*") != std::string_view::npos;
    if (pattern && !(last && wildcards))
      return fail(last ? DosError::file_not_found : DosError::path_not_found);
    const auto fcb = pattern ? to_fcb_pattern(component) : to_fcb_name(component);
    if (!fcb) return fail(last ? DosError::file_not_found : DosError::path_not_found);
    // A plain name goes to its FCB form and back, so spellings that share an FCB name give one
    // path; a pattern is only checked that way and keeps its text.
    parts.push_back(pattern ? std::string(component) : from_fcb_name(*fcb));
    for (char& c : parts.back()) c = upper_case(c);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) result.path += '\\';
    result.path += parts[i];
  }
  if (result.path.size() > 64) return fail(DosError::path_not_found);
  return result;
}

DosResult<std::shared_ptr<Volume>> Dos::Impl::volume(int drive) const {
  if (drive < 0 || drive >= 26 || !drives[static_cast<std::size_t>(drive)])
    return fail(DosError::invalid_drive);
  // A drive without a medium gets a different error from a drive that does not exist.
  auto mounted = drives[static_cast<std::size_t>(drive)]->media();
  if (!mounted) return fail(DosError::drive_not_ready);
  return mounted;
}

}  // namespace platform
