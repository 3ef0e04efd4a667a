#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/renderer.h"

namespace vexlo {
namespace {

struct FakeRenderer : Renderer {
  explicit FakeRenderer(std::vector<std::string>& log) : log(log) {}
  ~FakeRenderer() override { log.push_back("destroyed"); }
  void new_frame() override {}
  void present(ImDrawData*) override {}
  void rebuild_fonts() override {}
  std::vector<std::string>& log;
};

// A candidate that records its attempt and starts, or fails with `why`.
RendererCandidate candidate(const char* name, std::vector<std::string>& log, const char* why) {
  return {name, [name, &log, why](std::string& error) -> std::unique_ptr<Renderer> {
            log.push_back(name);
            if (!why) return std::make_unique<FakeRenderer>(log);
            error = why;
            return nullptr;
          }};
}

TEST(RendererChoice, TakesTheFirstThatStartsAndTriesNoFurther) {
  struct Case {
    const char* label;
    std::vector<const char*> failures;  // per candidate: nullptr starts
    const char* chosen;
    std::vector<std::string> tried;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {"the GPU works", {nullptr, nullptr, nullptr}, "hardware", {"hardware"}, ""},
      {"no GPU driver: software",
       {"no adapter", nullptr, nullptr},
       "warp",
       {"hardware", "warp"},
       "hardware: no adapter"},
      {"no Direct3D at all",
       {"no dll", "no dll", nullptr},
       "opengl",
       {"hardware", "warp", "opengl"},
       "hardware: no dll; warp: no dll"},
      {"nothing starts",
       {"E1", "", "E3"},
       nullptr,
       {"hardware", "warp", "opengl"},
       "hardware: E1; warp: failed; opengl: E3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> log;
    const std::vector<RendererCandidate> candidates = {candidate("hardware", log, c.failures[0]),
                                                       candidate("warp", log, c.failures[1]),
                                                       candidate("opengl", log, c.failures[2])};
    RendererChoice choice = choose_renderer(candidates);
    EXPECT_EQ(log, c.tried);
    EXPECT_EQ(choice.failures, c.reported);
    if (c.chosen) {
      ASSERT_NE(choice.renderer, nullptr);
      EXPECT_STREQ(choice.name, c.chosen);
    } else {
      EXPECT_EQ(choice.renderer, nullptr);
      EXPECT_EQ(choice.name, nullptr);
    }
    choice.renderer.reset();
    // Only the chosen renderer was ever made, and it is the caller's to end.
    EXPECT_EQ(std::count(log.begin(), log.end(), "destroyed"), c.chosen ? 1 : 0);
  }
}

}  // namespace
}  // namespace vexlo
