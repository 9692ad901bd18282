// The script's lines as the reader splits them: a line ends at each LF (a CR before it belonging to the
// line end), wherever the LF falls within a word of eight bytes or the reader's block, and bytes that
// are near LF in value (VT, CR, 0x8A, 0x0A after 0xFF...) end no line. Counted by the lines "_PLINE".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "body_test_support.hpp"
#include "script_reader.hpp"

namespace m2s::replay {
namespace {

std::uint64_t countedBlockStarts(const std::string& script) {
    const std::string path = bodytest::temporaryPath("lines");
    EXPECT_TRUE(bodytest::writeBytes(path, script));
    const auto reader = std::make_unique<ScriptReader>();
    std::uint64_t count = UINT64_MAX;
    if (openScript(*reader, path.c_str())) {
        count = countBlockStarts(*reader);
        closeScript(*reader);
    }
    std::remove(path.c_str());
    return count;
}

TEST(ScriptLines, EndAtEveryLineFeedAndNowhereElse) {
    struct LinesCase {
        std::string name;
        std::string script;
        std::uint64_t starts;
    };
    const LinesCase cases[] = {
        {"empty", "", 0},
        {"one line without a line end", "_PLINE", 1},
        {"CR LF and LF alike", "_PLINE\r\n_PLINE\n_PLINE\r\n", 3},
        {"a lone CR ends no line", "_PLINE\r_PLINE\n", 0},
        {"empty lines between", "\n\n_PLINE\n\n\r\n_PLINE", 2},
        {"near misses", "_PLIN\n_PLINE \n _PLINE\n_PLINEE\nx_PLINE\n", 0},
        {"bytes near LF in value", std::string("\x0b\x8a\x0a_PLINE\n\xff\x0a_PLINE\x0b\n_PLINE\x8a\n", 28), 1},
        {"LF at each place of a word", "_PLINE\n1\n_PLINE\n12\n_PLINE\n123\n_PLINE\n1234\n_PLINE\n12345\n_PLINE\n", 6},
    };
    for (const LinesCase& c : cases) {
        EXPECT_EQ(countedBlockStarts(c.script), c.starts) << c.name;
    }
}

// Lines of every length up to twenty, of bytes of every value but LF, across several of the reader's
// blocks: the count of "_PLINE" lines among them, as the lines are written.
TEST(ScriptLines, AreFoundAcrossBlocksAtEveryOffset) {
    std::mt19937 random(11);
    std::string script;
    std::uint64_t starts = 0;
    while (script.size() < 3 * sizeof ScriptReader{}.buffer) {
        if (random() % 4 == 0) {
            script += random() % 2 == 0 ? "_PLINE\r\n" : "_PLINE\n";
            ++starts;
            continue;
        }
        const std::size_t length = random() % 21;
        for (std::size_t i = 0; i < length; ++i) {
            char byte = static_cast<char>(random() % 256);
            script += byte == '\n' ? '\x0b' : byte;
        }
        script += '\n';
    }
    EXPECT_EQ(countedBlockStarts(script), starts);
}

}  // namespace
}  // namespace m2s::replay
