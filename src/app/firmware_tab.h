// The Firmware tab: flashes bin/firmware.bin through update_firmware.exe.
#pragma once

namespace vexlo {

struct TabServices;

// `overwrite_config`: the "--overwrite-config" box, kept from frame to frame by the caller.
void draw_firmware_tab(TabServices& services, bool& overwrite_config);

}  // namespace vexlo
