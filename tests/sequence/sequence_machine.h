#pragma once
// A real machine for a sequence of user steps, made through the `zolve` command as the README's user
// makes one: C: and a folder of the user's as D:, ~ZOLVE installed on both, and a shelf that grows a
// newly formatted diskette of 360 KB, 720 KB or 1.44 MB whenever one is asked for. Every `zolve` it
// starts is watched for its exit code, its output and its peak memory.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"

namespace sequence {

// What the user does wrong at the first diskette prompt of a step: the wrong diskette, none, Ctrl-C, or
// (to ~ENROL) a diskette that is full.
enum class Trouble { none, wrong_disk, no_disk, ctrl_c, full_disk };

class Machine;

// The person at the console: answers every prompt as the prompt asks, puts in the diskette a prompt
// names (after one mistake, when the step has one), and gives blank diskettes to ~ENROL.
class User {
 public:
  User(Machine& machine, Trouble trouble, int blanks, int kilobytes)
      : machine_(machine), trouble_(trouble), blanks_(blanks), kilobytes_(kilobytes) {}

  fuzz::Reply answer(std::string_view output);
  // Whether the step's mistake was made (a step without a diskette prompt makes none).
  bool made_mistake() const { return made_mistake_; }
  int blanks_given() const { return given_; }
  // What went wrong on the host side while answering (a refused insert).
  const std::string& problem() const { return problem_; }

 private:
  fuzz::Reply mount(std::string_view label, char drive, bool popup);
  fuzz::Reply blank(bool partner);
  fuzz::Reply insert_blank(bool full);

  Machine& machine_;
  Trouble trouble_;
  int blanks_;
  int kilobytes_;
  int per_enrol_ = 0;         // blanks left for the ~ENROL that a run started
  bool last_full_ = false;    // a duplex partner is made as its first disk was
  std::string last_blank_;    // the diskette last given to ~ENROL
  std::size_t labelled_ = 0;  // output already read for the labels ~ENROL writes
  bool made_mistake_ = false;
  int given_ = 0;
  std::size_t seen_ = 0;  // output already answered
  std::string problem_;
};

class Machine {
 public:
  Machine(std::filesystem::path zolve, std::filesystem::path root) : zolve_(std::move(zolve)), root_(root) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path place() const { return root_ / "place"; }
  std::filesystem::path shelf() const { return root_ / "machine" / "shelf"; }

  // Makes the machine, with the files already in its folders catalogued by the installer.
  void make(const std::function<void()>& lay_files);

  // `zolve run LINE`, with the user at the console.
  fuzz::ChildResult run(const std::string& line, User& user,
                        const std::function<bool(std::string_view, double)>& stop = {});
  // Boots with the hard disks mounted at place(), runs `work` there while the user answers the
  // console, then types EXIT.
  fuzz::ChildResult mounted(const std::function<void()>& work, User& user);
  // `zolve insert` and `zolve eject`; their failure, or an empty text.
  std::string insert(char drive, const std::string& image);
  std::string eject(char drive);
  // A newly formatted diskette on the shelf, empty or with every byte taken: its name.
  std::string format_diskette(int kilobytes, bool full = false);
  std::vector<std::filesystem::path> images() const;
  // Which diskette carries a pool label: the last that ~ENROL wrote it on. A diskette whose enrolment
  // failed after its label was written keeps that label too.
  void remember_label(const std::string& label, const std::string& image);
  std::string image_of(const std::string& label) const;

  // The peak memory of every `zolve` started so far, in kilobytes.
  long peak_kilobytes() const { return peak_; }
  const std::string& peak_command() const { return peak_command_; }

  // Any `zolve` command, answered as `control` answers it.
  fuzz::ChildResult zolve(const std::vector<std::string>& arguments, const fuzz::ChildControl& control);

 private:
  std::filesystem::path zolve_;
  std::filesystem::path root_;
  int formatted_ = 0;
  std::map<std::string, std::string> labels_;
  long peak_ = 0;
  std::string peak_command_;
};

}  // namespace sequence
