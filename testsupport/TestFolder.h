// A fresh, empty folder of its own for each test, removed after it. Test support only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/ProgramFolder.h"

namespace testsupport {

class TestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the test, so that test programs running side by side never share one.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string(test->test_suite_name()) + "-" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The folder as the tool names it: ending with the separator.
  std::string Dir() const { return dir_.string() + platform::PathSeparator(); }
  // The path of `name` in the folder.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  void Put(const std::string& name, const std::vector<std::uint8_t>& content) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::uint8_t> GetBytes(const std::string& name) const {
    const std::string content = Get(name);
    return std::vector<std::uint8_t>(content.begin(), content.end());
  }
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
  // What the test's file steps are made through, as a run's are.
  platform::Environment env_;
};

}  // namespace testsupport
