// The Firmware tab: flashes bin/firmware.bin through update_firmware.exe, and shows what
// that file is.
#pragma once

#include <filesystem>

#include "firmware/firmware_image.h"

namespace vexlo {

struct TabServices;

struct FirmwareTabState {
  ImageWatch image;          // bin/firmware.bin, hashed on a worker
  bool hash_copied = false;  // the hash was clicked, and the pointer has stayed on it since
};

// `overwrite_config`: the "--overwrite-config" box, kept from frame to frame by the caller.
void draw_firmware_tab(TabServices& services, bool& overwrite_config, FirmwareTabState& state);

// For a window waiting for input: whether what the tab shows of `dist`'s bin/firmware.bin
// is no longer what a frame would show.
bool firmware_changed_outside(FirmwareTabState& state, const std::filesystem::path& dist);

}  // namespace vexlo
