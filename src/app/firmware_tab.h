// The Firmware tab: flashes bin/firmware.bin through update_firmware.exe, and shows what
// that file is.
#pragma once

#include <cstdint>
#include <filesystem>

#include "firmware/firmware_image.h"

namespace vexlo {

struct TabServices;
struct RunRecord;

struct FirmwareTabState {
  ImageWatch image;          // bin/firmware.bin, hashed on a worker
  bool hash_copied = false;  // the hash was clicked, and the pointer has stayed on it since
  // "Back up the device's files first", under the --overwrite-config box: ticked at every start.
  bool backup_first = true;
  // The backup is running; the flash with --overwrite-config follows when it succeeds.
  bool flash_after_backup = false;
};

// "▶  Run update_firmware.exe" can be clicked: the tool is beside the program and nothing runs.
bool firmware_update_enabled(const TabServices& services);

// "▶  Run update_firmware.exe": with `overwrite_config` and `backup_first` (the backup box),
// starts reading the device's file system into extracted_configs/backup_<stamp>/
// (`unix_seconds`'s stamp) and leaves the flash for continue_after_backup; otherwise starts
// the flash.
void run_firmware_update(TabServices& services, bool overwrite_config, bool backup_first, FirmwareTabState& state,
                         std::int64_t unix_seconds);

// A run has ended: when it was the backup, starts the flash if the backup passed, or says in
// the log that nothing was flashed. Nothing is started while the window is `closing`.
void continue_after_backup(TabServices& services, FirmwareTabState& state, const RunRecord& ended, bool closing);

// `overwrite_config`: the "--overwrite-config" box, kept from frame to frame by the caller.
void draw_firmware_tab(TabServices& services, bool& overwrite_config, FirmwareTabState& state);

// For a window waiting for input: whether what the tab shows of `dist`'s bin/firmware.bin
// is no longer what a frame would show.
bool firmware_changed_outside(FirmwareTabState& state, const std::filesystem::path& dist);

}  // namespace vexlo
