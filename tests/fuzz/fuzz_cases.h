#pragma once
// The table of what is damaged and which program then reads it. Every case names one file (a file of
// a hard disk, a file inside a diskette image, a whole image) or a command line, and the one command
// line run after the damage, with the keys that answer its prompts.

#include <string>
#include <vector>

namespace fuzz {

enum class Target {
  disk_file,     // a file of a hard disk or of the machine folder, by its path under the run folder
  image_file,    // a file inside a diskette image, by the image's path and the file's DOS name
  whole_image,   // a diskette image, boot record and tables most of all
  command_line,  // the command line itself
};

struct FuzzCase {
  std::string name;
  Target target;
  std::string path;      // under the run folder; empty for a command line
  std::string dos_name;  // inside the image
  std::string command;
  std::string keys = "\n\n\n\n";
  std::string diskette = "blank01";  // in A: for the run
};

const std::vector<FuzzCase>& fuzz_cases();

}  // namespace fuzz
