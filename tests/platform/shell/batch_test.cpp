// The shell as the boot and the system's batch files use it: batch files with IF ERRORLEVEL and
// GOTO, redirection, the environment that children inherit, the prompt and its end.

#include "shell_fixture.h"

using namespace platform;
using testing::HasSubstr;
using testing::Not;

TEST_F(ShellTest, ABatchFileBranchesOnErrorlevelAndEndsWithItsLastProgramsCode) {
  pc.write("C:\\CHOOSE.BAT",
           "@ECHO OFF\r\n"
           "CODE 3\r\n"
           "IF ERRORLEVEL 4 GOTO high\r\n"
           "IF NOT ERRORLEVEL 3 GOTO low\r\n"
           "ECHO three, called as %0 with %1\r\n"
           "GOTO END\r\n"
           ":HIGH\r\n"
           "ECHO high\r\n"
           ":low\r\n"
           "ECHO low\r\n"
           ":end\r\n"
           "CODE %1\r\n");

  EXPECT_EQ(run("CHOOSE 5"), 5);
  EXPECT_THAT(pc.screen_log(), HasSubstr("three, called as CHOOSE with 5\r\n"));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("high")));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("low")));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("CODE")));  // ECHO OFF: no line is shown
}

TEST_F(ShellTest, WithEchoOnABatchLineIsShownAfterThePromptUnlessItBeginsWithAt) {
  pc.write("C:\\SHOW.BAT", "ECHO first\r\n@ECHO second\r\n");
  run("SHOW");
  EXPECT_THAT(pc.screen_log(), HasSubstr("C:\\>ECHO first\r\nfirst\r\n"));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr(">@ECHO second")));
  EXPECT_THAT(pc.screen_log(), HasSubstr("second\r\n"));
}

TEST_F(ShellTest, AGotoToAMissingLabelEndsTheBatchFile) {
  pc.write("C:\\LOST.BAT", "@GOTO NOWHERE\r\n@ECHO after\r\n");
  run("LOST");
  EXPECT_THAT(pc.screen_log(), HasSubstr("Label not found"));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("after")));
}

TEST_F(ShellTest, RedirectionAppendsAndThenGivesTheConsoleBack) {
  run("ECHO one>C:\\LOG.TXT");
  run("ECHO two >>LOG.TXT");
  run("DIR C:\\COMMAND.COM >> LOG.TXT");
  pc.clear_log();
  run("ECHO three");

  const std::string log = pc.read("C:\\LOG.TXT");
  EXPECT_TRUE(log.starts_with("one\r\ntwo \r\n"));
  EXPECT_THAT(log, HasSubstr("COMMAND  COM"));
  EXPECT_EQ(pc.screen_log(), "three\r\n");
}

TEST_F(ShellTest, AVariableSetInTheShellReachesTheProgramsItStarts) {
  // Long enough that the environment block has to move to a larger memory block.
  const std::string long_value(600, 'x');
  pc.write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nSET ZOLVE=hello\r\nSET LONG=" + long_value +
                                   "\r\nPATH C:\\DOS;C:\\TOOLS\r\nSHOWENV ZOLVE\r\nECHO %LONG%\r\n");
  pc.type("SHOWENV LONG\nSHOWENV PATH\nSET ZOLVE=\nSHOWENV ZOLVE\n");
  boot();

  const std::string screen = pc.screen_log();
  EXPECT_THAT(screen, HasSubstr("ZOLVE is [hello]"));
  EXPECT_THAT(screen, HasSubstr(long_value + "\r\n"));
  EXPECT_THAT(screen, HasSubstr("LONG is [" + long_value + "]"));
  EXPECT_THAT(screen, HasSubstr("PATH is [C:\\DOS;C:\\TOOLS]"));
  EXPECT_THAT(screen, HasSubstr("ZOLVE is [none]"));
}

TEST_F(ShellTest, AProgramIsFoundAlongThePath) {
  pc.run_as("TEST", [](Process& process) {
    (void)process.calls().make_directory("C:\\TOOLS");
    (void)process.calls().remove("C:\\CODE.EXE");
    return 0;
  });
  pc.install_program("C:\\TOOLS\\CODE.EXE", "CODE");
  pc.write("C:\\AUTOEXEC.BAT", "@PATH C:\\DOS;C:\\TOOLS\r\n");

  EXPECT_EQ(pc.dos->start("C:\\COMMAND.COM", " /P /C CODE 9"), 9);
  EXPECT_EQ(run("CODE 9"), 127);  // a new shell, without the start-up's PATH
}

TEST_F(ShellTest, AnUnknownCommandIsBadAndGives127) {
  pc.write("C:\\README.TXT", "not a program");
  for (const std::string line : {"NOSUCH", "C:\\NODIR\\CODE", "README.TXT", "README", "*.EXE"}) {
    pc.clear_log();
    EXPECT_EQ(run(line), 127) << line;
    EXPECT_THAT(pc.screen_log(), HasSubstr("Bad command or file name")) << line;
  }
  EXPECT_EQ(run("CODE 0"), 0);
}

TEST_F(ShellTest, AFileThatIsNoProgramIsAFailureNotASuccess) {
  pc.write("C:\\STUB.EXE", "");
  EXPECT_EQ(run("STUB"), 126);
  EXPECT_THAT(pc.screen_log(), HasSubstr("Error in EXE file"));
}

TEST_F(ShellTest, ThePromptRunsTheStartUpAndEndsWithTheInput) {
  pc.write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nCODE 4\r\n");
  int seen = -1;
  hooks.after_startup = [&](int errorlevel) { seen = errorlevel; };
  pc.type("ECHO hi\nCODE 2\n");

  EXPECT_EQ(boot(), 2);
  EXPECT_EQ(seen, 4);
  EXPECT_THAT(pc.screen_log(), HasSubstr("\r\nC:\\>ECHO hi\r\nhi\r\n"));
  EXPECT_TRUE(pc.pc.keyboard.ended());
}

TEST_F(ShellTest, ExitEndsThePromptBeforeTheRestOfTheInput) {
  pc.type("EXIT\nECHO never\n");
  boot();
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("never")));
}

TEST_F(ShellTest, AProgramStoppedByCtrlCAtTheEndOfInputEndsTheBatchFile) {
  pc.add_program("ASK", [](Process& process) {
    process.dos().buffered_input(10);  // the input has ended: Ctrl-C
    return 0;
  });
  pc.install_program("C:\\ASK.EXE", "ASK");
  pc.write("C:\\LOOP.BAT", "@ECHO OFF\r\n:AGAIN\r\nASK\r\nGOTO AGAIN\r\n");
  run("LOOP");
  EXPECT_THAT(pc.screen_log(), HasSubstr("Terminate batch job (Y/N)? Y"));
}

// The recovery's second start-up copies the old AUTOEXEC.BAT over itself while it runs; its REM lines
// make it longer than the old one, so that reading on from the same place finds the end.
TEST_F(ShellTest, ABatchFileThatReplacesItselfGoesOnAtTheSameOffsetInTheNewFile) {
  const std::string original = "ECHO ORIGINAL ONE\r\nECHO ORIGINAL TWO\r\n";
  std::string second_stage = "@ECHO OFF\r\n";
  for (std::size_t i = 0; i < original.size() / 5; ++i) second_stage += "REM\r\n";
  second_stage += "COPY AUTOEXEC.~BK AUTOEXEC.BAT\r\nECHO Please reboot your computer one more time\r\n";
  pc.write("C:\\AUTOEXEC.~BK", original);
  pc.write("C:\\AUTOEXEC.BAT", second_stage);

  boot();
  EXPECT_EQ(pc.read("C:\\AUTOEXEC.BAT"), original);
  EXPECT_THAT(pc.screen_log(), HasSubstr("1 file(s) copied"));
  EXPECT_THAT(pc.screen_log(), Not(HasSubstr("ORIGINAL")));
}

TEST_F(ShellTest, ABatchFileIsReadOnFromWhereItsLastLineEnded) {
  const std::string first = "@ECHO OFF\r\nCOPY NEXT.TXT GROW.BAT\r\n";
  pc.write("C:\\NEXT.TXT", first + "ECHO read from the new file\r\n");
  pc.write("C:\\GROW.BAT", first);
  run("GROW");
  EXPECT_THAT(pc.screen_log(), HasSubstr("read from the new file\r\n"));
}
