/*
 * Drives JobRunner with a real child program, and in one test with events sent by hand, and
 * compares the events that come out. A job begins in start(), which sets running and queues the "$
 * ..." echo; the child's lines follow, and one Exited closes it. Taking that Exited through the
 * runner clears running. A job that cannot start keeps this shape, with a FAILED line on Stderr
 * and the code -1. Further tests pass in a launcher that refuses chosen threads, and the POSIX
 * ones check signal state and leftover child processes.
 */
#include "runner/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/os_error.h"
#include "runner_test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

namespace vexlo {
namespace {

using test::child_echo;
using test::drain_until_exited;
using test::kChild;
using test::kChildLabel;
using test::kChildText;
using test::run_child;
using test::run_to_exit;
using test::ScratchDir;
using Events = std::vector<RunnerEvent>;

TEST(JobRunner, NewRunnerIsIdleWithAnEmptyChannel) {
  JobRunner runner;
  EXPECT_FALSE(runner.running.has_value());
  RunnerEvent event;
  // Empty and not Disconnected: the runner holds a sender of its own in tx, so the channel stays
  // open between jobs.
  EXPECT_EQ(runner.rx.try_recv(event), TryRecv::Empty);
}

// The runner is busy until its exit line is taken, and only that ends it: neither the
// lines before it, one at a time or as a run, nor a run taken while the event passed in
// still holds an earlier job's Exited.
TEST(JobRunner, TakingTheExitLineEndsTheJob) {
  JobRunner runner;
  RunnerEvent event;
  LineRun run;
  // No process is started here: the test sets running itself and sends through the runner's own
  // tx, so just the receiving side is at work.
  runner.running = "a.exe";
  ASSERT_TRUE(runner.tx.send(Stdout{"line"}));
  ASSERT_TRUE(runner.tx.send(Exited{"a.exe", 0}));
  ASSERT_EQ(runner.receive(event), TryRecv::Value);
  EXPECT_EQ(runner.running, "a.exe") << "a line leaves the job running";
  ASSERT_EQ(runner.receive(event), TryRecv::Value);
  EXPECT_FALSE(runner.running) << "its exit line ends it";

  runner.running = "b.exe";
  EventBlock block;
  block.add_line(OutputStream::Stdout, "one");
  block.add_line(OutputStream::Stdout, "two");
  ASSERT_TRUE(runner.tx.send_block(block));
  ASSERT_TRUE(runner.tx.send(Exited{"b.exe", 1}));
  // The event variable still holds Exited{"a.exe", 0} from the receive above, and a run of lines
  // leaves it there. Whether the job ended must therefore be decided by what was taken now, not by
  // what the variable contains.
  ASSERT_EQ(runner.receive_run(event, run), TryRecv::Value);
  EXPECT_EQ(run.text, "one\ntwo\n");
  EXPECT_EQ(runner.running, "b.exe") << "a run, with the last job's Exited still in the event";
  ASSERT_EQ(runner.receive_run(event, run), TryRecv::Value);
  // Empty run text is the sign that the value taken is in event; a run of lines has at least one
  // LF, even for an empty line.
  EXPECT_TRUE(run.text.empty());
  EXPECT_FALSE(runner.running);
  EXPECT_EQ(runner.receive_run(event, run), TryRecv::Empty);
}

TEST(JobLabel, IsTheFileNameOrAQuestionMark) {
  struct Case {
    std::filesystem::path program;
    std::string label;
  };
  // Paths that end in a root, "." or ".." name no file and give "?". A name that is not valid
  // Unicode keeps its good characters, and the bad part becomes U+FFFD, the bytes EF BF BD in
  // UTF-8: a stray byte FF on POSIX, a lone surrogate D800 on Windows.
  const std::vector<Case> cases = {
      {"/opt/vexlo/update_firmware.exe", "update_firmware.exe"},
      {"update_firmware.exe", "update_firmware.exe"},
      {"./tools/extract_config.exe", "extract_config.exe"},
      {"/opt/vexlo/two words.exe", "two words.exe"},
      {"", "?"},
      {"/", "?"},
      {"/opt/..", "?"},
      {"..", "?"},
      {".", "?"},
#ifdef _WIN32
      {L"C:\\", "?"},
      {L"C:\\vexlo\\upload_filesystem.exe", "upload_filesystem.exe"},
      {std::wstring(L"C:\\vexlo\\bad\xD800.exe"), "bad\xEF\xBF\xBD.exe"},
#else
      {"/opt/vexlo/bad\xFF.exe", "bad\xEF\xBF\xBD.exe"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(job_label(c.program), c.label) << c.program;
}

TEST(JobRunner, StartSetsRunningAndQueuesTheEchoLineBeforeReturning) {
  JobRunner runner;
  runner.start(kChild, {"sleep:100"}, std::nullopt);
  ASSERT_EQ(runner.running, kChildLabel);
  RunnerEvent first;
  // Taken without any waiting, so the echo has to be in the channel by the time start() returns;
  // sending it from the job thread would make this a race.
  ASSERT_EQ(runner.rx.try_recv(first), TryRecv::Value);
  EXPECT_EQ(first, RunnerEvent(Info{child_echo({"sleep:100"})}));
  const Events rest = drain_until_exited(runner);
  EXPECT_EQ(rest, Events({Exited{kChildLabel, 0}}));
}

// The echo shows the arguments as given, unquoted; the child still gets each one whole.
TEST(JobRunner, ArgumentsReachTheChildWholeAndAreEchoedAsGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"args"},
      {"args", "two words"},
      {"args", "", "after empty", ""},
      {"args", "tab\there", "new\nline"},
      {"args", "quote\"inside", "\"quoted\""},
      {"args", "back\\slash", "trailing\\", "trailing two\\\\", "before\\\"quote"},
      {"args", "--output-dir", "/tmp/vexlo out/x"},
      {"args", "\xC3\xBCnicode \xE2\x96\xB6"},
  };
  for (const auto& args : cases) {
    Events expected = {Info{child_echo(args)}};
    // args[0] is the word that tells the child to print its arguments, and it is not printed
    // itself, so the expected lines begin at index 1.
    for (std::size_t i = 1; i < args.size(); ++i) {
      // The child prints "[arg]" per line, so an argument holding a line feed spans two events.
      std::string printed = "[" + args[i] + "]";
      // For "new\nline" printed is "[new\nline]": the loop adds "[new" and erases through the LF,
      // and the "line]" left over is added after it.
      for (std::size_t nl; (nl = printed.find('\n')) != std::string::npos; printed.erase(0, nl + 1))
        expected.push_back(Stdout{printed.substr(0, nl)});
      expected.push_back(Stdout{printed});
    }
    expected.push_back(Exited{kChildLabel, 0});
    EXPECT_EQ(run_child(args), expected);
  }
}

TEST(JobRunner, NoArgumentsEchoEndsInASpaceAndSilentChildGivesOnlyTheExit) {
  // The echo puts a space after the program before any arguments are joined on, so with none the
  // line ends in that space.
  EXPECT_EQ(run_child({}), Events({Info{"$ " + kChildText + " "}, Exited{kChildLabel, 0}}));
}

TEST(JobRunner, ExitCodesArriveAsSigned32Bit) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t code;
  };
  // On Windows an exit code is an unsigned 32-bit number and is reinterpreted as signed:
  // 3221225477 - 4294967296 = -1073741819. On POSIX a child ended by a signal has no exit status,
  // and -1 stands in for it, the same code a failed start gives.
  const std::vector<Case> cases = {
      {{"exit:0"}, 0},
      {{"exit:3"}, 3},
      {{"exit:255"}, 255},
#ifdef _WIN32
      {{"exit:3221225477"}, -1073741819},  // 0xC0000005
      {{"exit:4294967295"}, -1},
#else
      {{"signal"}, -1},  // ended by a signal, without an exit status
#endif
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_child(c.args), Events({Info{child_echo(c.args)}, Exited{kChildLabel, c.code}})) << c.args[0];
}

TEST(JobRunner, WorkingDirectoryIsAppliedOnlyWhenGiven) {
  ScratchDir dir;
  EXPECT_EQ(run_child({"cwd"}, dir.path()),
            Events({Info{child_echo({"cwd"})}, Stdout{dir.path().string()}, Exited{kChildLabel, 0}}));
  // The second run gives no directory, so the child must report ours; the run before it must not
  // have changed the directory of this process.
  EXPECT_EQ(run_child({"cwd"}), Events({Info{child_echo({"cwd"})}, Stdout{std::filesystem::current_path().string()},
                                        Exited{kChildLabel, 0}}));
}

TEST(JobRunner, RelativeProgramIsFoundFromOurDirectoryNotTheChilds) {
  ScratchDir dir;
  const std::filesystem::path relative = std::filesystem::relative(kChild);
  ASSERT_TRUE(relative.is_relative());
  JobRunner runner;
  // The child runs in the scratch directory, where this relative path leads nowhere useful, so it
  // has to be resolved against our directory before the switch. The echo still shows it as it was
  // given.
  EXPECT_EQ(run_to_exit(runner, relative, {"out:found\\n"}, dir.path()),
            Events({Info{"$ " + path_display(relative) + " out:found\\n"}, Stdout{"found"}, Exited{kChildLabel, 0}}));
}

TEST(JobRunner, RefusesASecondStartWithOneLineAndNoExit) {
  JobRunner runner;
  runner.start(kChild, {"sleep:300", "out:first done\\n"}, std::nullopt);
  // This program does not exist, so an attempt to start it would show up as a FAILED line and a
  // second Exited. The refusal adds a single Info line and leaves running with the first job's
  // label.
  runner.start("/no/such/other_tool.exe", {"x"}, std::nullopt);
  EXPECT_EQ(runner.running, kChildLabel);

  const Events events = drain_until_exited(runner);
  // The refusal stands before "first done" because the child sleeps before it prints, which leaves
  // time for the second start.
  EXPECT_EQ(events, Events({Info{child_echo({"sleep:300", "out:first done\\n"})},
                            Info{"(refusing to start \xE2\x80\x94 another command is running)"}, Stdout{"first done"},
                            Exited{kChildLabel, 0}}));
  EXPECT_TRUE(test::stays_quiet(runner));
  EXPECT_FALSE(runner.running.has_value());
}

TEST(JobRunner, ProgramsThatCannotStartGiveTheFailureLineThenMinusOne) {
  ScratchDir dir;
  const std::filesystem::path missing = dir.path() / "update_firmware.exe";
  const std::filesystem::path folder = dir.path() / "extract_config.exe";
  std::filesystem::create_directory(folder);
  const std::filesystem::path not_executable = dir.path() / "upload_filesystem.exe";
  std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
  std::filesystem::permissions(not_executable,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A path ending in ".." has no file name, hence the label "?", yet it is a folder like the case
  // before it and fails with the same error.
  const std::filesystem::path parent = dir.path() / "..";
  std::filesystem::create_directory(dir.path() / "bin");
  const std::filesystem::path no_interpreter = dir.path() / "bin" / "update_firmware.exe";
  // The spaces after "#!" and the argument "-e" are there on purpose: the message must name the
  // bare interpreter path without either.
  std::ofstream(no_interpreter) << "#!  /nonexistent/vexlo-shell -e\necho hi\n";
  std::filesystem::permissions(no_interpreter, std::filesystem::perms::owner_all);

#ifdef _WIN32
  const std::string no_such_file = os_error_text(2);  // ERROR_FILE_NOT_FOUND
  // Windows says 5 (access denied) for a folder, Wine 6; only the form is ours.
  const std::optional<std::string> access_denied;
#else
  const std::string no_such_file = "No such file or directory (os error 2)";
  const std::optional<std::string> access_denied = "Permission denied (os error 13)";
#endif
  struct Case {
    std::filesystem::path program;
    std::string label;
    std::optional<std::string> error;  // nullopt: any "<message> (os error <n>)"
  };
  std::vector<Case> cases = {
      {missing, "update_firmware.exe", no_such_file},
      {folder, "extract_config.exe", access_denied},
      {parent, "?", access_denied},
#ifndef _WIN32
      // Windows has no execute bit.
      {not_executable, "upload_filesystem.exe", access_denied},
      // The program is there; what is missing is what its first line names to run it.
      {no_interpreter, "update_firmware.exe",
       "the interpreter /nonexistent/vexlo-shell named on its #! line does not exist (os error 2)"},
#endif
  };
  for (const Case& c : cases) {
    JobRunner runner;
    const std::string shown = path_display(c.program);
    const Events events = run_to_exit(runner, c.program, {"--silent"});
    ASSERT_EQ(events.size(), 3u) << shown;
    EXPECT_EQ(events[0], RunnerEvent(Info{"$ " + shown + " --silent"}));
    const auto* failure = std::get_if<Stderr>(&events[1]);
    ASSERT_NE(failure, nullptr) << shown;
    const std::string prefix = "FAILED to spawn " + shown + ": ";
    if (c.error) {
      EXPECT_EQ(failure->text, prefix + *c.error);
    } else {
      // rfind with position 0 can match at the very start only, so this is a starts-with test.
      EXPECT_EQ(failure->text.rfind(prefix, 0), 0u) << failure->text;
      // Searching from one past the prefix demands at least one character of message text before "
      // (os error ".
      EXPECT_NE(failure->text.find(" (os error ", prefix.size() + 1), std::string::npos) << failure->text;
    }
    EXPECT_EQ(events[2], RunnerEvent(Exited{c.label, -1}));
    EXPECT_FALSE(runner.running.has_value());
  }
}

TEST(JobRunner, WorkingDirectoryThatCannotBeEnteredIsNamedInTheFailure) {
  ScratchDir dir;
  const std::filesystem::path missing = dir.path() / "no such dir";
  const std::filesystem::path file = dir.path() / "a file";
  std::ofstream(file) << "x";
#ifdef _WIN32
  const std::string missing_error = os_error_text(2);
  const std::string file_error = os_error_text(267);  // ERROR_DIRECTORY
#else
  const std::string missing_error = "No such file or directory (os error 2)";
  const std::string file_error = "Not a directory (os error 20)";
#endif
  // A missing directory gives the same system error as a missing program, so the line has to say
  // which of the two it is about. The second path exists but is a file, which gives a different
  // error.
  for (const auto& [cwd, error] : {std::pair{missing, missing_error}, std::pair{file, file_error}}) {
    EXPECT_EQ(
        run_child({"out:never\\n"}, cwd),
        Events({Info{child_echo({"out:never\\n"})},
                Stderr{"FAILED to spawn " + kChildText + ": working directory " + path_display(cwd) + ": " + error},
                Exited{kChildLabel, -1}}));
  }
}

// The thread that could not be made, by the order the runner asks for them.
enum class NoThreadFor { Job, StdoutReader, StderrReader, BothReaders };

// Returns a launcher that fails on the chosen calls and makes real threads on the others. The
// count is shared by all copies of the launcher, and atomic because the calls can come from
// different threads. It is never reset, so the call numbers fit the first job of one runner; use a
// new launcher for each runner.
ThreadLauncher failing_launcher(NoThreadFor which) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  return [which, calls](std::function<void()> body) -> Result<std::thread> {
    const int call = ++*calls;  // 1: job thread, 2: stdout reader, 3: stderr reader
    const bool fail = (which == NoThreadFor::Job && call == 1) || (which == NoThreadFor::StdoutReader && call == 2) ||
                      (which == NoThreadFor::StderrReader && call == 3) ||
                      (which == NoThreadFor::BothReaders && call >= 2);
    if (fail) {
      // This condition has the value EAGAIN, which is why the test of the missing job thread
      // expects that number in its failure line.
      const std::error_code no_thread = std::make_error_code(std::errc::resource_unavailable_try_again);
      return OsError{{}, no_thread.value(), no_thread.message()};
    }
    return launch_thread(std::move(body));
  };
}

TEST(JobRunnerWithoutThreads, NoJobThreadStillEndsTheJobWithOneExit) {
  JobRunner runner(failing_launcher(NoThreadFor::Job));
  const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  // With no job thread, the failure line and the Exited must come from the calling thread;
  // otherwise the runner would stay busy and this call would never see an exit.
  EXPECT_EQ(run_to_exit(runner, kChild, {"out:never\\n"}),
            Events({Info{child_echo({"out:never\\n"})},
                    Stderr{"FAILED to spawn " + kChildText + ": cannot create a thread: " + reason + " (os error " +
                           std::to_string(EAGAIN) + ")"},
                    Exited{kChildLabel, -1}}));
  EXPECT_TRUE(test::stays_quiet(runner));
}

// Without a reader thread the job thread reads that stream itself; every line still comes,
// and one Exited after them.
TEST(JobRunnerWithoutThreads, MissingReaderThreadsAreReadByTheJobThread) {
  // Each stream is bigger than a pipe holds, so reading one only after the other ended
  // would hang the child; with both readers missing that is unavoidable, so that case
  // writes little.
  const std::vector<std::pair<NoThreadFor, int>> cases = {
      {NoThreadFor::StdoutReader, 3000}, {NoThreadFor::StderrReader, 3000}, {NoThreadFor::BothReaders, 20}};
  for (const auto& [which, lines] : cases) {
    JobRunner runner(failing_launcher(which));
    const std::vector<std::string> args = {"both:" + std::to_string(lines), "exit:7"};
    const Events events = run_to_exit(runner, kChild, args);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), RunnerEvent(Info{child_echo(args)}));
    EXPECT_EQ(events.back(), RunnerEvent(Exited{kChildLabel, 7}));
    // How the two streams interleave is not fixed, so each is compared by itself, in its own
    // order; only the first and the last event have a set place.
    EXPECT_EQ(test::lines_of<Stdout>(events), test::both_lines("out", lines));
    EXPECT_EQ(test::lines_of<Stderr>(events), test::both_lines("err", lines));
    // One echo, one Exited and the given number of lines on each stream: 3000 lines make 6002
    // events. A lost or extra event of any kind changes the sum.
    EXPECT_EQ(events.size(), 2u + 2u * static_cast<std::size_t>(lines));
    EXPECT_TRUE(test::stays_quiet(runner));
  }
}

#ifndef _WIN32
// A SIGTERM that we ignore and block must still end the child: it starts with default
// dispositions and an empty mask.
TEST(JobRunnerPosix, ChildStartsWithDefaultSignalState) {
  // Ignored signals and the blocked mask both pass through fork and exec, and new threads inherit
  // the mask of the thread that makes them. Set here, both would reach the child unless the runner
  // resets them, and its SIGTERM would then do nothing.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
  sigset_t term, previous_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous_mask), 0);

  const Events events = run_child({"signal"});

  // The mask goes back first, while SIGTERM is still ignored, so one that arrived in the meantime
  // is dropped instead of ending the test process.
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(events, Events({Info{child_echo({"signal"})}, Exited{kChildLabel, -1}}));
}

TEST(JobRunnerPosix, LeavesNoZombieBehind) {
  run_child({"exit:4"});
  run_child({"out:a\\n", "signal"});
  JobRunner runner;
  run_to_exit(runner, "/no/such/program", {});
  int status;
  // waitpid(-1) asks about any child: a pid would mean one was left unreaped, 0 that one still
  // runs, and -1 with ECHILD that there is none. The failed start above must leave none either.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}
#endif

}  // namespace
}  // namespace vexlo
