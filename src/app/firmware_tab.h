// The Firmware tab: flashes bin/firmware.bin through update_firmware.exe, and shows what
// that file is.
#pragma once

#include "firmware/firmware_image.h"

namespace vexlo {

class ToolApp;

struct FirmwareTabState {
  ImageWatch image;          // bin/firmware.bin, hashed on a worker
  bool hash_copied = false;  // the hash was clicked, and the pointer has stayed on it since
};

void draw_firmware_tab(ToolApp& app);

}  // namespace vexlo
