// What the text stream tests share: the fixture each stream test starts from (nothing recorded in
// ioErrorCode, a temporary directory of its own, an empty number memory), readers and writers opened on
// given names and bytes, and lines and reals made readable for the messages of failed checks. The
// temporary directory, whole files and sameBits come from the tests' shared support.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "numeric/extended.hpp"
#include "support/extended_bits.hpp"
#include "support/test_random.hpp"
#include "support/temp_files.hpp"
#include "text/io_error.hpp"
#include "text/number_formatting.hpp"
#include "text/number_memory.hpp"
#include "text/number_token.hpp"
#include "text/script_text_writer.hpp"
#include "text/text_line_reader.hpp"

namespace m2s::testing {

inline long long fileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

inline bool exists(const std::string& path) {
#ifdef _WIN32
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
#else
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
#endif
}

inline const std::uint8_t* asBytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

inline void openReadName(TextLineReader& reader, std::string_view name) {
    openRead(reader, asBytes(name), name.size());
}

inline void createWriteName(ScriptTextWriter& writer, std::string_view name) {
    createWrite(writer, asBytes(name), name.size());
}

// A reader on a fresh file holding exactly these bytes.
inline void openOnBytes(TextLineReader& reader, const TempDir& dir, std::string_view bytes) {
    const std::string path = dir.file("input.dxf");
    writeFile(path, bytes);
    openReadName(reader, path);
    ASSERT_TRUE(reader.file.open);
    ASSERT_EQ(ioErrorCode, 0u);
}

inline std::string lineText(const TextLine& line) {
    const std::size_t stored = line.length < TextLine::capacity ? static_cast<std::size_t>(line.length)
                                                                : TextLine::capacity;
    return std::string(reinterpret_cast<const char*>(line.bytes), stored);
}

inline std::string describe(Extended x) {
    char text[40];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.signExponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

// Every test starts with no failure recorded, and its streams with an empty number memory: a stream
// that reads or writes numbers is given it ({.numbers = &numbers}).
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { ioErrorCode = 0; }
    TempDir dir;
    NumberMemory numbers{};
};

}  // namespace m2s::testing
