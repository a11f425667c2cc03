#include "core/atomic_file.hpp"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(AtomicFile, WritesAndReplaces) {
    testing::TempDir dir;
    const fs::path target = dir / "settings.json";
    const std::string binary("a\0b\xff\n", 5);
    write_file_atomic(target, binary);
    EXPECT_EQ(read_file_bytes(target), binary);
    write_file_atomic(target, "second");
    EXPECT_EQ(read_file_bytes(target), "second");
    write_file_atomic(target, "");
    EXPECT_EQ(read_file_bytes(target), "");
    EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left behind
}

TEST(AtomicFile, FailuresKeepOldStateAndLeaveNoTemporaryFile) {
    testing::TempDir dir;
    // Missing folder, and a parent that is a regular file.
    testing::write_file(dir / "plain", "old");
    EXPECT_THROW(write_file_atomic(dir / "missing" / "x.json", "new"), std::runtime_error);
    EXPECT_THROW(write_file_atomic(dir / "plain" / "x.json", "new"), std::runtime_error);
    EXPECT_EQ(read_file_bytes(dir / "plain"), "old");

    // A target that is a non-empty folder cannot be replaced; it stays as it was.
    fs::create_directory(dir / "busy");
    testing::write_file(dir / "busy" / "inner", "keep");
    EXPECT_THROW(write_file_atomic(dir / "busy", "new"), std::runtime_error);
    EXPECT_EQ(read_file_bytes(dir / "busy" / "inner"), "keep");

    EXPECT_EQ(entries(dir.path()), 2u);  // "plain" and "busy"
    EXPECT_EQ(entries(dir / "busy"), 1u);
}

TEST(AtomicFile, ReadFailuresThrow) {
    testing::TempDir dir;
    EXPECT_THROW(read_file_bytes(dir / "absent"), std::runtime_error);
    EXPECT_THROW(read_file_bytes(dir.path()), std::runtime_error);
    EXPECT_THROW(read_file_buffer(dir / "absent"), std::runtime_error);
    EXPECT_THROW(read_file_buffer(dir.path()), FileReadError);
}

// A large file is read in parts on several threads: every byte lands where it belongs, the
// part boundaries included; a small one takes the plain road.
TEST(AtomicFile, BufferReadGivesTheFileBytes) {
    testing::TempDir dir;
    std::string large(37u << 20 | 12345, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file_atomic(dir / "large.bin", large);
    EXPECT_TRUE(read_file_buffer(dir / "large.bin").view() == large);
    write_file_atomic(dir / "small.bin", "a\nb");
    EXPECT_EQ(read_file_buffer(dir / "small.bin").view(), "a\nb");
}

}  // namespace
}  // namespace zorvik
