#include "install_fixture.h"

#include <memory>

#include "install/installer.h"
#include "keyfile/key_file.h"
#include "platform/dos/dos.h"

namespace install {

InstallerMachine::InstallerMachine(testing_support::TestMachineOptions options) : pc(options) {
  pc.pc.screen.set_observer(&transcript_);
  pc.write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS;C:\\~ZOLVE\r\n");
  pc.write("C:\\CONFIG.SYS", "FILES=10\r\nBUFFERS=20\r\n");
  pc.insert_blank_diskette('A');
  pc.write("A:\\ZLVFILES.LST", "~ZOLVE.EXE\r\n~RESIDE.EXE\r\n~INSTALL.EXE\r\n");
  for (const std::string name : {"~ZOLVE", "~RESIDE", "~INSTALL"})
    pc.install_program("A:\\" + name + ".EXE", name);
}

int InstallerMachine::install(std::string_view keys, std::string_view tail) {
  pc.type(keys);
  return pc.dos->start("A:\\~INSTALL.EXE", platform::ProgramImage{installer_main, {}}, tail);
}

int InstallerMachine::with_installer(const std::function<void(Installer&)>& body) {
  return pc.run_as("~INSTALL", [&](platform::Process& process) {
    Installer installer(process, false);
    installer.boot_drive = 'C';
    body(installer);
    return 0;
  });
}

std::vector<formats::TCatRec> InstallerMachine::catalogue(char drive) {
  std::vector<formats::TCatRec> records;
  pc.run_as("TEST", [&](platform::Process& process) {
    auto file = std::make_unique<std::array<std::uint8_t, 6220>>();
    auto& block = *reinterpret_cast<keyfile::TKeyFile*>(file->data());
    block.CBSIZE = 6220;
    EXPECT_EQ(keyfile::key_open(process.calls(), block, std::string(1, drive) + ":\\~ZOLVE"),
              keyfile::KEY_OK);
    formats::TCatRec record{};
    while (keyfile::key_next(process.calls(), block, platform::bytes_of(record)) == keyfile::KEY_OK)
      records.push_back(record);
    EXPECT_EQ(keyfile::key_close(process.calls(), block), keyfile::KEY_OK);
    return 0;
  });
  return records;
}

std::string name_of(const formats::TCatKey& key) {
  auto trimmed = [](std::string_view text) {
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
  };
  const std::string name = trimmed(key.FILENAME.view());
  const std::string extension = trimmed(key.EXT.view());
  return extension.empty() ? name : name + "." + extension;
}

}  // namespace install
