#include <gtest/gtest.h>

#include "test_machine.h"

using namespace platform;
using testing_support::TestMachine;

TEST(DosMemory, UpperMemoryFirstWhenLinked_AndLastFitOtherwise) {
  TestMachine pc;
  pc.run_as("TEST", [](Process& process) {
    Dos& dos = process.dos();
    EXPECT_TRUE(dos.set_upper_memory_link(true));
    EXPECT_TRUE(dos.set_allocation_strategy(0x81));
    EXPECT_GE(dos.allocate(100).value(), 0xA000);
    EXPECT_TRUE(dos.set_upper_memory_link(false));
    EXPECT_TRUE(dos.set_allocation_strategy(2));
    const std::uint16_t top = dos.allocate(100).value();
    EXPECT_LT(top, 0xA000);
    EXPECT_GT(top, 0x9000);
    return 0;
  });
}

TEST(DosMemory, WithoutUpperMemoryTheLinkFails) {
  testing_support::TestMachineOptions options;
  options.dos.upper_memory = false;
  TestMachine pc(options);
  pc.run_as("TEST", [](Process& process) {
    EXPECT_FALSE(process.dos().set_upper_memory_link(true));
    return 0;
  });
}

TEST(DosMemory, TooLargeARequestGivesTheLargestBlock) {
  TestMachine pc;
  pc.run_as("TEST", [](Process& process) {
    std::uint16_t largest = 0;
    EXPECT_EQ(process.dos().allocate(0xF000, &largest).error(), DosError::insufficient_memory);
    EXPECT_GT(largest, 0x8000);
    EXPECT_TRUE(process.dos().allocate(largest));
    return 0;
  });
}

TEST(DosMemory, ADamagedChainIsReportedNotFollowed) {
  TestMachine pc;
  pc.run_as("TEST", [](Process& process) {
    process.dos().memory().set_byte(layout::FIRST_MCB, 0, 'X');
    EXPECT_EQ(process.dos().allocate(10).error(), DosError::memory_blocks_destroyed);
    process.dos().memory().set_byte(layout::FIRST_MCB, 0, 'M');
    return 0;
  });
}

TEST(DosTables, TheNulDeviceAndCurrentDirectoriesLieWhereTheActivatorLooks) {
  TestMachine pc;
  Memory& memory = pc.dos->memory();
  const FarPtr lists = pc.dos->list_of_lists();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.span(lists.segment, 0x52, 4).data()), 4),
            "NUL ");
  const FarPtr cds = memory.far_ptr(lists.segment, static_cast<std::uint16_t>(lists.offset + 0x16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.span(cds, 3).data()), 3), "A:\\");
  const FarPtr first_dpb = memory.far_ptr(lists.segment, lists.offset);
  EXPECT_EQ(memory.byte(first_dpb.segment, static_cast<std::uint16_t>(first_dpb.offset + 0x17)), 0xF8);
  EXPECT_EQ(memory.byte(first_dpb.segment, first_dpb.offset), 2);  // C:
}

TEST(DosTables, AttachingEveryDriveLeavesTheMemoryChainWhole) {
  TestMachine pc;
  for (char letter = 'D'; letter <= 'Z'; ++letter) pc.add_hard_disk(letter);
  EXPECT_FALSE(pc.exists("C:\\NONE.TXT"));  // a program still starts
  pc.run_as("TEST", [](Process& process) {
    EXPECT_TRUE(process.dos().allocate(16));
    return 0;
  });
}
