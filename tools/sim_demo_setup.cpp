// sim_demo_setup OUT SEED: writes the generated parts of a demo distribution into OUT:
// bin/firmware.bin, and a device/ that already runs that firmware and holds the files of
// SEED as its file system. Build-time only; it is not shipped.
#include <string>
#include <vector>

#include "sim_device/sim_device.h"
#include "sim_device/sim_os.h"

namespace sim = vexlo::sim;

int main(int argc, char** argv) {
  auto args = sim::utf8_arguments(argc, argv);
  if (args.size() != 2) {
    sim::complain("usage: sim_demo_setup OUT_DIR SEED_DIR");
    return sim::kExitUsage;
  }
  auto out = sim::path_from_utf8(args[0]);
  auto seed = sim::collect_dir(sim::path_from_utf8(args[1]));
  if (!seed.ok()) return sim::fail("sim_demo_setup", seed.error().text());
  std::string firmware = sim::make_demo_firmware();
  for (const auto& [path, bytes] :
       {std::pair{out / "bin" / "firmware.bin", firmware}, std::pair{out / "device" / "firmware.bin", firmware},
        std::pair{out / "device" / "spiffs.bin", sim::encode_image(seed.value())}}) {
    if (auto err = sim::write_file_atomic(path, bytes)) return sim::fail("sim_demo_setup", err->text());
  }
  return sim::kExitOk;
}
