// The Firmware tab: flashes bin/firmware.bin through update_firmware.exe.
#pragma once

namespace vexlo {

class ToolApp;

void draw_firmware_tab(ToolApp& app);

}  // namespace vexlo
