// What the recording helper (tests/helpers/tool_recorder.cpp), installed under a tool's
// name, wrote of each run into "<that name>.calls".
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vexlo::test {

struct ToolCall {
  std::string cwd;
  std::vector<std::string> args;
};

// The runs of the tool `name` in `dist`, in the order they started; none when it never ran.
inline std::vector<ToolCall> read_tool_calls(const std::filesystem::path& dist, const std::string& name) {
  std::ifstream in(dist / (name + ".calls"), std::ios::binary);
  std::vector<ToolCall> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cwd ", 0) == 0) out.push_back({line.substr(4), {}});
    else if (line.rfind("arg ", 0) == 0 && !out.empty()) out.back().args.push_back(line.substr(4));
  }
  return out;
}

}  // namespace vexlo::test
