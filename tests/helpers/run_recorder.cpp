// Records runs into a folder as the window does, for the test of two programs recording into
// one folder at once: "run_recorder DIR NAME COUNT" appends COUNT rows whose fields name NAME
// and are long enough that a row cut in two would show.
#include <cstdlib>
#include <string>

#include "platform/path_text.h"
#include "runs/record_folder.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  vexlo::RecordFolder folder(vexlo::path_from_utf8(argv[1]));
  const std::string name = argv[2];
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    vexlo::RunRecord record;
    // A second each, the same seconds in both programs: their log names meet every time.
    vexlo::set_start(record, 1'780'000'000'000LL + i * 1000LL);
    record.action = vexlo::RunAction::Flash;
    record.result = vexlo::RunResult::Passed;
    record.device.mac = name;
    // Over 8 KiB, past what a pipe or a stdio buffer would take in one piece.
    record.command_line = name + " " + std::to_string(i) + " " + std::string(9000, name[0]);
    folder.begin_run(record);
    folder.append_log(name + " line\n");
    folder.end_run(record);
    if (folder.error()) return 1;
  }
  return 0;
}
