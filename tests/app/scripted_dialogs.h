// Stands in for the native dialogs in UI tests, where nobody is there to click: each call
// takes the next scripted answer and records the title and filter it was shown with.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/native_dialogs.h"

namespace vexlo::test {

class ScriptedDialogs : public NativeDialogs {
 public:
  struct Shown {
    std::string kind;  // "folder", "file" or "save"
    std::string title;
    DialogFilter filter;
    std::string file_name;         // proposed by a save dialog
    std::filesystem::path folder;  // the dialog opened showing it
  };

  void answer(std::filesystem::path path) { answers_.push_back({std::move(path), {}}); }
  void cancel() { answers_.push_back({}); }
  void fail(OsError why) { answers_.push_back({std::nullopt, std::move(why)}); }

  DialogResult pick_folder(const std::string& title, const std::filesystem::path& folder) override {
    return next({"folder", title, {}, {}, folder});
  }
  DialogResult open_file(const std::string& title, const DialogFilter& filter,
                         const std::filesystem::path& folder) override {
    return next({"file", title, filter, {}, folder});
  }
  DialogResult save_file(const std::string& title, const std::string& file_name, const DialogFilter& filter,
                         const std::filesystem::path& folder) override {
    return next({"save", title, filter, file_name, folder});
  }

  std::vector<Shown> shown;

 private:
  DialogResult next(Shown what) {
    shown.push_back(std::move(what));
    if (answers_.empty()) {
      ADD_FAILURE() << "a dialog opened that the test did not expect: " << shown.back().title;
      return {};
    }
    DialogResult result = std::move(answers_.front());
    answers_.pop_front();
    return result;
  }
  std::deque<DialogResult> answers_;
};

}  // namespace vexlo::test
