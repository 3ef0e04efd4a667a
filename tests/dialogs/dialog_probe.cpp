// Opens one real native dialog and prints what it returned, for the dialog tests:
//   dialog_probe folder|file|save TITLE [--hold]
// "folder" is the folder picker, "file" the file dialog with the filter "JSON" on "json",
// "save" the save dialog with the filter "Text" on "txt", proposing "Grüße-log.txt"; each
// opens in the probe's working folder (or in VEXLO_DIALOG_FOLDER, a path in this system's form).
// Prints one line, "path: <path>", "cancelled" or "failure: <text>", then
// "numbers: <LC_NUMERIC> <1.5 as printf writes it>", so tests see the process's locale
// after the dialog. With --hold it then waits for end of input before it exits, so tests
// can look at the screen while the process that showed the dialog is still alive.
// Exit code 0 unless the command line is wrong (or the process fails on its way out).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/native_dialogs.h"
#include "platform/path_text.h"
#include "ui/fonts.h"

int main(int argc, char** argv) {
  const bool hold = argc == 4 && std::strcmp(argv[3], "--hold") == 0;
  const bool folder = argc >= 3 && std::strcmp(argv[1], "folder") == 0;
  const bool file = argc >= 3 && std::strcmp(argv[1], "file") == 0;
  const bool save = argc >= 3 && std::strcmp(argv[1], "save") == 0;
  if ((!folder && !file && !save) || (argc == 4 && !hold) || argc > 4) {
    std::fprintf(stderr, "usage: dialog_probe folder|file|save TITLE [--hold]\n");
    return 2;
  }
  // The program looks its fallback fonts up once its first frame is on screen; so does
  // the probe, so that it ends the way the program does with a dialog's libraries loaded.
  vexlo::warm_fallback_fonts();
  auto dialogs = vexlo::make_native_dialogs();
  // Opened in the probe's working folder, as the program opens its dialogs in its own, or
  // in VEXLO_DIALOG_FOLDER when that is set.
  const char* folder_override = std::getenv("VEXLO_DIALOG_FOLDER");
  const std::filesystem::path here =
      folder_override && *folder_override ? vexlo::path_from_utf8(folder_override) : std::filesystem::current_path();
  const vexlo::DialogResult result =
      folder ? dialogs->pick_folder(argv[2], here)
      : save ? dialogs->save_file(argv[2], "Gr\u00fc\u00dfe-log.txt", vexlo::DialogFilter{"Text", "txt"}, here)
             : dialogs->open_file(argv[2], vexlo::DialogFilter{"JSON", "json"}, here);
  if (result.path) {
    std::printf("path: %s\n", vexlo::path_display(*result.path).c_str());
  } else if (result.failure) {
    std::printf("failure: %s\n", result.failure->text().c_str());
  } else {
    std::printf("cancelled\n");
  }
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  std::printf("numbers: %s %.1f\n", numeric ? numeric : "(none)", 1.5);
  std::fflush(stdout);
  if (hold) {
    while (std::getchar() != EOF) {
    }
  }
  return 0;
}
