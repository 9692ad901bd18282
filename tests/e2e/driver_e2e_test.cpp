// The run as a user sees it: the usage notes and the four prompts byte for byte, how the answers are
// taken, every way a run ends with its message and exit status, and the files left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"

namespace m2s::e2e {
namespace {

const std::string promptDxf = "Immetti nome file DXF di ingresso (con suffisso): ";
const std::string promptScript = "Immetti nome file SCR di uscita   (con suffisso): ";
const std::string promptZBase = "Immetti una coordinata Z certamente piu' bassa della Z minima della mesh ";
const std::string promptThickness = "Immetti spessore solidi finali in Z ";
const std::string prompts[] = {promptDxf, promptScript, promptZBase, promptThickness};

// What stands on standard output when the run has shown the notes and the first `count` prompts.
std::string shownUpTo(int count) {
    std::string text = usageNotes;
    for (int i = 0; i < count; ++i) {
        text += prompts[i];
    }
    return text;
}

const std::string wholeDialogue = shownUpTo(4);

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

std::vector<std::string> faceLines(const std::string& x1, const std::string& y1, const std::string& z1,
                                   const std::string& x2, const std::string& y2, const std::string& z2,
                                   const std::string& x3, const std::string& y3, const std::string& z3) {
    return {"  0", "3DFACE", "  8", "0",   " 10", x1,    " 20", y1,    " 30", z1,    " 11", x2,    " 21", y2,
            " 31", z2,       " 12", x3,    " 22", y3,  " 32", z3,    " 13", x3,    " 23", y3,    " 33", z3};
}

std::string dxfWithFaces(int faces) {
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
    for (int i = 0; i < faces; ++i) {
        std::vector<std::string> face = faceLines("10.0", "20.0", "5.0", "30.0", "20.0", "9.5", "20.0", "40.0", "7.0");
        lines.insert(lines.end(), face.begin(), face.end());
    }
    lines.insert(lines.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return crlfLines(lines);
}

// One face with the corners (10, 20, 5), (30, 20, 9.5), (20, 40, 7).
const std::string oneFaceDxf = dxfWithFaces(1);

std::vector<std::string> scriptLines(const std::string& script) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = script.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(script.substr(start, end - start));
    }
    EXPECT_EQ(start, script.size()) << "the script does not end in CR LF";
    return lines;
}

// "Runtime error" with the number ending in column 17, " at ", eight uppercase hexadecimal digits, CR LF.
const std::regex messageShape("Runtime error([ 0-9]{4}) at ([0-9A-F]{8})\r\n");

// Checks that output is `before` directly followed by the message with `number`; returns the location.
std::string messageLocation(const std::string& output, const std::string& before, int number) {
    EXPECT_EQ(output.substr(0, before.size()), before) << "the text before the message differs";
    std::string message = output.size() >= before.size() ? output.substr(before.size()) : std::string{};
    std::smatch parts;
    if (!std::regex_match(message, parts, messageShape)) {
        ADD_FAILURE() << "no run-time error message after the expected text; got \"" << message << "\"";
        return {};
    }
    std::string digits = std::to_string(number);
    EXPECT_EQ(parts[1].str(), std::string(4 - digits.size(), ' ') + digits);
    return parts[2].str();
}

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

RunOptions withInput(std::optional<std::string> input, Output output = Output::File) {
    RunOptions options;
    options.input = std::move(input);
    options.output = output;
    return options;
}

// ---- The whole dialogue ------------------------------------------------------------------------

class WholeDialogue : public ::testing::TestWithParam<Output> {};

// LF-ended answers: a lone LF ends a console line as well.
TEST_P(WholeDialogue, NotesAndPromptsByteForByteThenTheScript) {
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    RunResult run = runProgram(box, withInput("mesh.dxf\nout.scr\n-2\n0\n", GetParam()));
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    // Under Wine a terminal shows the console through Wine's own rendering (cursor and erase escape
    // sequences, lines wrapped at 80 columns), so only files and pipes carry the bytes unchanged there.
    if (!(isWindowsBuild() && GetParam() == Output::Terminal)) {
        EXPECT_EQ(run.output, wholeDialogue);
    }
    std::vector<std::string> script = scriptLines(box.readFile("out.scr"));
    ASSERT_EQ(script.size(), 17u);
    EXPECT_EQ(script[1], "10.0000,20.0000,-2.0000");
    EXPECT_EQ(script[8], "12.5000");
    EXPECT_EQ(box.readFile("mesh.dxf"), oneFaceDxf);
}

std::string outputName(const ::testing::TestParamInfo<Output>& param) {
    switch (param.param) {
    case Output::File: return "File";
    case Output::Pipe: return "Pipe";
    case Output::Terminal: return "Terminal";
    case Output::Closed: return "Closed";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, WholeDialogue,
                         ::testing::Values(Output::File, Output::Pipe, Output::Terminal), outputName);

// What a terminal case waits for before it types an answer. Under Wine the console is drawn by Wine
// (cursor and erase escape sequences, a prompt's last blank shown as a cursor move, lines wrapped at 80
// columns), so there it waits for the prompt's first words, which each stand at the start of a line.
std::string promptOnTerminal(int index) {
    return isWindowsBuild() ? prompts[index].substr(0, 20) : prompts[index];
}

// An answer typed with Enter on the pass-through terminal, which hands a line over at its LF. Wine's
// console sets the terminal raw and takes the Enter key's CR as the end of the line (an LF is shown as
// ^J and taken as a character of the answer).
std::string typedLine(const std::string& answer) {
    return answer + (isWindowsBuild() ? "\r" : "\n");
}

// On a console each prompt stands there before the program waits for its answer.
TEST(TerminalDialogue, EachPromptIsShownBeforeItsAnswerIsTyped) {
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    TerminalRun terminal(box);
    const char* answers[] = {"mesh.dxf", "out.scr", "-2", "1.5"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(terminal.waitFor(promptOnTerminal(i)))
            << "prompt " << i + 1 << " not shown; screen:\n" << terminal.screen() << "\n" << terminal.describeEnd();
        // Nothing beyond the prompt: the program is waiting for the answer.
        if (!isWindowsBuild()) {
            EXPECT_EQ(terminal.screen(), shownUpTo(i + 1));
        }
        terminal.type(typedLine(answers[i]));
    }
    RunResult run = terminal.finish();
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    if (!isWindowsBuild()) {
        EXPECT_EQ(run.output, wholeDialogue);
    }
    EXPECT_EQ(scriptLines(box.readFile("out.scr")).size(), 24u);
}

TEST(TerminalDialogue, AFailedAnswerShowsTheMessageBehindItsPrompt) {
    Sandbox box;
    TerminalRun terminal(box);
    ASSERT_TRUE(terminal.waitFor(promptOnTerminal(0))) << terminal.describeEnd();
    terminal.type(typedLine("mesh.dxf"));
    ASSERT_TRUE(terminal.waitFor(promptOnTerminal(1))) << terminal.describeEnd();
    terminal.type(typedLine("out.scr"));
    ASSERT_TRUE(terminal.waitFor(promptOnTerminal(2))) << terminal.describeEnd();
    terminal.type(typedLine("1,5"));
    RunResult run = terminal.finish();
    EXPECT_TRUE(run.exitedWith(106)) << run.describe();
    if (isWindowsBuild()) {
        EXPECT_NE(run.output.find("Runtime error 106 at "), std::string::npos) << run.output;
    } else {
        messageLocation(run.output, shownUpTo(3), 106);
    }
}

// ---- The console call by call: when text reaches the terminal, when the program waits ----------

// A terminal shows each LF of the program's text as CR LF, as a terminal is normally set.
std::string asShown(const std::string& text) {
    std::string shown;
    for (char c : text) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return shown;
}

// The program runs under ptrace, stopped at every write to standard output and every read of standard
// input, on a terminal set as a console normally is; each answer is typed, with Enter (a CR), only
// while the program waits in its read. Every line of the notes must have gone to the terminal by the
// end of its line end (not held for the prompt or a full block), every prompt must be there in full
// when the program starts to wait, and the line typed with Enter must end the answer: the one read
// takes the whole typed line, and the next call is the next prompt, never another wait.
TEST(ConsoleCalls, LinesReachTheTerminalAtTheirEndPromptsBeforeTheWaitAnswersAtEnter) {
    if (isWindowsBuild()) {
        GTEST_SKIP() << "ptrace would follow Wine's own calls, not the program's console";
    }
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    TerminalOptions options;
    options.cooked = true;
    options.traced = true;
    TerminalRun terminal(box, options);
    if (terminal.traceRefused()) {
        GTEST_SKIP() << "ptrace is not permitted here";
    }
    const std::string answers[] = {"mesh.dxf", "out.scr", "-2", "1.5"};
    // The screen once `count` answers are typed: each typed answer is echoed with the terminal's line
    // end, so the text after it starts a line of its own.
    auto screenAfter = [&](int count) {
        std::string screen = asShown(usageNotes);
        for (int i = 0; i < count; ++i) {
            screen += prompts[i] + answers[i] + "\r\n";
        }
        return screen;
    };
    std::string written;             // every byte handed to the terminal so far
    std::set<std::size_t> writeEnds;  // where each write ended in it
    int answered = 0;
    bool lastWasRead = false;
    while (std::optional<StandardCall> call = terminal.nextCall()) {
        if (call->kind == StandardCall::Kind::write) {
            written += call->bytes;
            writeEnds.insert(written.size());
            lastWasRead = false;
            continue;
        }
        ASSERT_FALSE(lastWasRead) << "answer " << answered << ", typed with Enter, did not end there";
        ASSERT_LT(answered, 4) << "the program waits for a fifth answer";
        EXPECT_EQ(written, shownUpTo(answered + 1)) << "not all on the terminal while the program waits";
        EXPECT_EQ(terminal.screen(), screenAfter(answered) + prompts[answered]);
        terminal.type(answers[answered++] + "\r");
        lastWasRead = true;
    }
    EXPECT_EQ(answered, 4);
    for (std::size_t end = usageNotes.find("\r\n"); end != std::string::npos; end = usageNotes.find("\r\n", end + 2)) {
        EXPECT_EQ(writeEnds.count(end + 2), 1u)
            << "the notes line ending at byte " << end + 2 << " was not handed over at its line end";
    }
    RunResult run = terminal.finish();
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.output, screenAfter(4));
    // The names are the typed text alone, without the Enter.
    EXPECT_EQ(box.entries(), (std::vector<std::string>{"mesh.dxf", "out.scr"}));
    std::vector<std::string> script = scriptLines(box.readFile("out.scr"));
    ASSERT_EQ(script.size(), 24u);
    EXPECT_EQ(script[1], "10.0000,20.0000,-2.0000");
}

// ---- Ctrl-C at a prompt: the system's default, killed by SIGINT, nothing more shown ---------------

struct InterruptCase {
    const char* name;
    int atPrompt;          // 1 to 4: the prompt that waits when the interrupt comes
    const char* typedSoFar;  // typed at that prompt without Enter
    bool byKey;            // the terminal's interrupt character; otherwise SIGINT sent to the group
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class ConsoleInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(ConsoleInterrupt, EndsTheRunByTheSignalWithNoMessage) {
    const InterruptCase& c = GetParam();
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    box.writeFile("out.scr", "old\r\n");
    TerminalRun terminal(box);
    const char* answers[] = {"mesh.dxf", "out.scr", "-2", "1.5"};
    for (int i = 0; i < c.atPrompt; ++i) {
        ASSERT_TRUE(terminal.waitFor(promptOnTerminal(i))) << terminal.screen() << "\n" << terminal.describeEnd();
        terminal.type(i + 1 < c.atPrompt ? typedLine(answers[i]) : std::string(c.typedSoFar));
    }
    if (c.byKey) {
        terminal.type("\x03");
    } else {
        terminal.signalGroup(SIGINT);
    }
    RunResult run = terminal.finish();
    if (isWindowsBuild()) {
        // Wine turns the interrupt into the console's Ctrl-C event, whose default ends the process;
        // Wine 8 then hands its POSIX parent the status 0 (measured; Windows gives STATUS_CONTROL_C_EXIT).
        // What holds as on Windows: the run ends at once, without a message.
        EXPECT_TRUE(run.exited) << run.describe();
        EXPECT_EQ(run.output.find("Runtime error"), std::string::npos) << run.output;
    } else {
        EXPECT_FALSE(run.exited) << run.describe();
        EXPECT_EQ(run.signal, SIGINT) << run.describe();
        EXPECT_EQ(run.output, shownUpTo(c.atPrompt));
    }
    EXPECT_EQ(box.readFile("out.scr"), "old\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, ConsoleInterrupt,
    ::testing::Values(InterruptCase{"CtrlCAtTheFirstPrompt", 1, "", true},
                      InterruptCase{"CtrlCAtTheScriptPrompt", 2, "", true},
                      InterruptCase{"CtrlCWhileTheZIsTyped", 3, "-2", true},
                      InterruptCase{"CtrlCAtTheThicknessPrompt", 4, "", true},
                      InterruptCase{"SigintToTheGroupAtTheFirstPrompt", 1, "", false},
                      InterruptCase{"SigintToTheGroupAtTheThicknessPrompt", 4, "1.", false}),
    caseName<InterruptCase>);

// ---- Standard output a pipe whose reader goes away: `mesh2solid | head -c 10` ---------------------

// The reader takes the first 10 bytes, then closes its end; only then are the answers typed, so the
// prompts that follow meet a pipe without a reader. The write fails (EPIPE), which the program reports
// as Windows does, 232 ("the pipe is being closed"); the message itself is lost with the pipe. Not
// killed by SIGPIPE, and no hang. Wine's WriteFile reports the same write as 233 ("no process is on
// the other end of the pipe", measured), and the Windows build passes that on.
TEST(ReaderGone, OutputPipeClosedByItsReaderEndsWithTheWriteFailure) {
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    RunOptions options = withInput("mesh.dxf\nout.scr\n-2\n0\n", Output::Pipe);
    options.readerLeavesAfter = 10;
    RunResult run = runProgram(box, options);
    EXPECT_TRUE(run.exitedWith(isWindowsBuild() ? 233 : 232)) << run.describe();
    EXPECT_EQ(run.output, usageNotes.substr(0, 10));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(box.entries(), (std::vector<std::string>{"mesh.dxf"}));
}

// ---- How number answers are taken --------------------------------------------------------------

struct NumberAnswerCase {
    const char* name;
    const char* zBaseAnswer;
    const char* thicknessAnswer;
    const char* scriptLine2;
    std::size_t scriptLineCount;
};

void PrintTo(const NumberAnswerCase& c, std::ostream* out) { *out << c.name; }

class NumberAnswers : public ::testing::TestWithParam<NumberAnswerCase> {};

TEST_P(NumberAnswers, GiveTheValueInTheScript) {
    const NumberAnswerCase& c = GetParam();
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    std::string input = std::string("mesh.dxf\nout.scr\n") + c.zBaseAnswer + c.thicknessAnswer;
    RunResult run = runProgram(box, withInput(input));
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.output, wholeDialogue);   // no prompt repeated, nothing after the last one
    std::vector<std::string> script = scriptLines(box.readFile("out.scr"));
    ASSERT_EQ(script.size(), c.scriptLineCount);
    EXPECT_EQ(script[1], c.scriptLine2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NumberAnswers,
    ::testing::Values(
        NumberAnswerCase{"TextAfterTheNumberIsDropped", "12.5 metri\n", "0\n", "10.0000,20.0000,12.5000", 17},
        NumberAnswerCase{"EmptyLinesArePassedOver", "\n\n\n-2\n", "0\n", "10.0000,20.0000,-2.0000", 17},
        NumberAnswerCase{"BlankLinesArePassedOver", "  \r\n \n-2\n", "0\n", "10.0000,20.0000,-2.0000", 17},
        NumberAnswerCase{"CrLfAnswers", "-2\r\n", "0\r\n", "10.0000,20.0000,-2.0000", 17},
        NumberAnswerCase{"EmptyLinesBeforeTheThickness", "-2\n", "\n\n1.5 m\n", "10.0000,20.0000,-2.0000", 24},
        NumberAnswerCase{"NegativeZeroThicknessIsZero", "-2\n", "-0\n", "10.0000,20.0000,-2.0000", 17}),
    caseName<NumberAnswerCase>);

TEST(Conversion, EntitiesWithoutAFaceGiveAnEmptyScript) {
    Sandbox box;
    box.writeFile("mesh.dxf", crlfLines({"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"}));
    box.writeFile("out.scr", "old text\r\n");
    RunResult run = runProgram(box, withInput("mesh.dxf\nout.scr\n0\n0\n"));
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.output, wholeDialogue);
    EXPECT_EQ(box.readFile("out.scr"), "");
}

// ---- Failed runs: the message right behind the last text shown, the status, the files ---------

struct FileBefore {
    std::string name;
    std::string bytes;
    unsigned mode = 0644;
    std::string linkTo = {};   // not empty: a symbolic link to this name instead of a file
};

struct FailureCase {
    const char* name;
    std::vector<FileBefore> files;        // made before the run
    std::optional<std::string> input;     // nullopt: standard input closed
    int status;
    int promptsShown;                     // the message stands right behind the last of them
    std::vector<std::string> unchanged;   // files that keep the bytes they were made with
    std::vector<std::string> absent;      // names that no run may have created
    int wineNumber = 0;                   // where Wine gives the Windows build another number
    const char* notUnderWineAsRoot = nullptr;   // why the case cannot hold under Wine run as root
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedRuns : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedRuns, EndWithTheMessageAndTheNumber) {
    const FailureCase& c = GetParam();
    if (isWindowsBuild() && c.notUnderWineAsRoot != nullptr && ::geteuid() == 0) {
        GTEST_SKIP() << c.notUnderWineAsRoot;
    }
    const int number = isWindowsBuild() && c.wineNumber != 0 ? c.wineNumber : c.status;
    Sandbox box;
    for (const FileBefore& file : c.files) {
        if (file.linkTo.empty()) {
            box.writeFile(file.name, file.bytes, file.mode);
        } else {
            box.makeSymbolicLink(file.name, file.linkTo);
        }
    }
    RunResult run = runProgram(box, withInput(c.input));
    // A number above 255 reaches this POSIX parent as its low 8 bits, from both builds: Wine passes on
    // the low 8 bits of the Windows program's full 32-bit exit status (measured), as Linux keeps them.
    EXPECT_TRUE(run.exitedWith(number & 0xFF)) << run.describe();
    messageLocation(run.output, shownUpTo(c.promptsShown), number);
    for (const std::string& name : c.unchanged) {
        for (const FileBefore& file : c.files) {
            if (file.name == name) {
                EXPECT_EQ(box.readFile(name), file.bytes) << name << " was changed";
            }
        }
    }
    for (const std::string& name : c.absent) {
        EXPECT_FALSE(box.exists(name)) << name << " was created";
    }
}

const FileBefore mesh{"mesh.dxf", oneFaceDxf};

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedRuns,
    ::testing::Values(
        // A decimal comma is no number: the run ends before any file is opened or created.
        FailureCase{"CommaInZBase", {mesh}, "mesh.dxf\nout.scr\n1,5\n0\n", 106, 3, {"mesh.dxf"}, {"out.scr"}},
        FailureCase{"CommaInZBaseLeavesAnOldScript",
                    {mesh, {"out.scr", "old\r\n"}}, "mesh.dxf\nout.scr\n1,5\n0\n", 106, 3, {"out.scr"}, {}},
        FailureCase{"LettersInThickness", {mesh}, "mesh.dxf\nout.scr\n0\nzero\n", 106, 4, {}, {"out.scr"}},
        // The DXF is opened first, so a missing one leaves the script untouched.
        FailureCase{"MissingDxf", {}, "nothere.dxf\nout.scr\n0\n0\n", 2, 4, {}, {"out.scr", "nothere.dxf"}},
        FailureCase{"MissingDxfLeavesAnOldScript",
                    {{"out.scr", "old\r\n"}}, "nothere.dxf\nout.scr\n0\n0\n", 2, 4, {"out.scr"}, {}},
        FailureCase{"ScriptInAMissingDirectory", {mesh}, "mesh.dxf\nnodir/out.scr\n0\n0\n", 3, 4, {"mesh.dxf"},
                    {"nodir"}},
        FailureCase{"ScriptNamedAsTheDxf", {mesh}, "mesh.dxf\nmesh.dxf\n0\n0\n", 32, 4, {"mesh.dxf"}, {}},
        // Refused even to a user who could write it (CI runs as root).
        FailureCase{"ReadOnlyScript",
                    {mesh, {"out.scr", "old\r\n", 0444}}, "mesh.dxf\nout.scr\n0\n0\n", 5, 4, {"out.scr", "mesh.dxf"},
                    {}, 0,
                    "Wine shows a file without write permission as read-only, but run as root it opens "
                    "the file for writing all the same: the script is written and the run ends with 0"},
        // Too many levels of symbolic links: a number of four digits, which joins the word "error" in the
        // message and leaves the process as its low 8 bits, 129.
        FailureCase{"DxfNameIsASymbolicLinkLoop",
                    {mesh, {"loop-a.dxf", "", 0644, "loop-b.dxf"}, {"loop-b.dxf", "", 0644, "loop-a.dxf"}},
                    "loop-a.dxf\nout.scr\n0\n0\n", 1921, 4, {"mesh.dxf"},
                    {"out.scr"}},
        // Two faces fill more than one 128-byte block.
        FailureCase{"DiskFull", {{"mesh.dxf", dxfWithFaces(2)}}, "mesh.dxf\n/dev/full\n0\n0\n", 112, 4,
                    {"mesh.dxf"}, {}},
        // Windows starts a program without a standard input handle; Wine hands one over for the closed
        // descriptor, as a disk file whose every read fails with 1, invalid function (measured).
        FailureCase{"StandardInputClosed", {mesh}, std::nullopt, 104, 1, {"mesh.dxf"}, {}, 1}),
    caseName<FailureCase>);

TEST(FailedRun, StandardOutputClosedEndsWith103AndShowsNothing) {
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    RunResult run = runProgram(box, withInput("mesh.dxf\nout.scr\n0\n0\n", Output::Closed));
    // Windows starts a program without a standard output handle, so the first line finds the stream
    // unopened: 103. Wine hands over a handle for the closed descriptor whose writes fail with 6,
    // invalid handle (measured), and that failure of the first line's write is the number.
    EXPECT_TRUE(run.exitedWith(isWindowsBuild() ? 6 : 103)) << run.describe();
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(box.exists("out.scr"));
}

// ---- Locations: one value per check site, the same from run to run ----------------------------

std::string locationOf(const std::string& input, int status, int promptsShown) {
    Sandbox box;
    box.writeFile("mesh.dxf", oneFaceDxf);
    RunResult run = runProgram(box, withInput(input));
    EXPECT_TRUE(run.exitedWith(status)) << run.describe();
    return messageLocation(run.output, shownUpTo(promptsShown), status);
}

const char* const zBaseComma = "mesh.dxf\nout.scr\n1,5\n0\n";

TEST(ErrorLocation, OneCheckSiteShowsOneValueFromRunToRun) {
    EXPECT_EQ(locationOf(zBaseComma, 106, 3), locationOf("mesh.dxf\nout.scr\nx\n0\n", 106, 3));
}

TEST(ErrorLocation, OpeningTheDxfAndCreatingTheScriptAreTwoSites) {
    EXPECT_NE(locationOf("nothere.dxf\nout.scr\n0\n0\n", 2, 4), locationOf("mesh.dxf\nnodir/out.scr\n0\n0\n", 3, 4));
}

// The same number at the check of another answer comes from another site.
TEST(ErrorLocation, TheTwoNumberAnswersAreTwoSites) {
    EXPECT_NE(locationOf(zBaseComma, 106, 3), locationOf("mesh.dxf\nout.scr\n0\n1,5\n", 106, 4));
}

// Faces whose coordinates have from 1 to 12 digits before the point, drawn from the seed, so that the
// script's 128-byte blocks end at ever other places of a face's block.
std::string dxfWithVariedFaces(unsigned seed, int faces) {
    std::vector<std::string> lines = {"  0", "SECTION", "  2", "ENTITIES"};
    for (int i = 0; i < faces; ++i) {
        std::string values[9];
        for (std::string& value : values) {
            seed = seed * 1103515245u + 12345u;
            value = std::string("987654321098").substr(0, 1 + (seed >> 16) % 12) + ".25";
        }
        std::vector<std::string> face = faceLines(values[0], values[1], values[2], values[3], values[4], values[5],
                                                  values[6], values[7], values[8]);
        lines.insert(lines.end(), face.begin(), face.end());
    }
    lines.insert(lines.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return crlfLines(lines);
}

// The line (1 to 24) of a face's block that holds the script's byte `at`, with a thickness.
int blockLineAt(const std::string& script, std::size_t at) {
    const auto linesBefore = std::count(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    return static_cast<int>(linesBefore % 24) + 1;
}

// A block of the script that cannot be written is reported by the check after the line that filled it.
// A limit on the file's size makes the write of any one block fail: over faces of many widths, each of
// the 24 lines of a face's block fails at a location of its own, the same for every face.
TEST(ErrorLocation, EveryLineOfAFaceBlockIsASiteOfItsOwn) {
    if (isWindowsBuild()) {
        GTEST_SKIP() << "the file size limit is the POSIX harness's";
    }
    const std::string answers = "mesh.dxf\nout.scr\n-7\n1.5\n";
    std::map<int, std::string> locations;  // line of the block, location
    std::map<int, int> failuresSeen;
    for (unsigned seed = 1; seed <= 60 && locations.size() < 24; ++seed) {
        Sandbox box;
        box.writeFile("mesh.dxf", dxfWithVariedFaces(seed, 8));
        ASSERT_TRUE(runProgram(box, withInput(answers)).exitedWith(0));
        const std::string script = box.readFile("out.scr");
        for (std::size_t lastByte = 127; lastByte < script.size(); lastByte += 128) {
            const int line = blockLineAt(script, lastByte);
            if (++failuresSeen[line] > 2) {
                continue;  // twice, from two places of the script, shows the location is the line's own
            }
            RunOptions options = withInput(answers, Output::Pipe);
            options.fileSizeLimit = lastByte + 1 - 128;
            const RunResult run = runProgram(box, options);
            ASSERT_TRUE(run.exitedWith(112)) << run.describe();
            const std::string location = messageLocation(run.output, wholeDialogue, 112);
            const auto [known, added] = locations.emplace(line, location);
            EXPECT_EQ(known->second, location) << "line " << line << " of the block fails at two locations";
        }
    }
    ASSERT_EQ(locations.size(), 24u) << "not every line of the block filled a block of the script";
    std::set<std::string> distinct;
    for (const auto& [line, location] : locations) {
        distinct.insert(location);
    }
    EXPECT_EQ(distinct.size(), 24u) << "two lines of the block share a location";
}

// ---- Processor faults, through the test-only program that faults on purpose -------------------

struct FaultCase {
    const char* kind;
    int status;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.kind; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndWithTheFaultNumberBehindWhatWasWritten) {
    if (isWindowsBuild() && std::string(GetParam().kind) == "stack") {
        // Wine 8 ignores SetThreadStackGuarantee: on the exhausted stack it cannot even deliver the
        // exception (its log says "stack overflow 2000 bytes") and ends the process with status 1 and
        // no output (measured). Windows reports 202.
        GTEST_SKIP() << "under Wine a stack overflow ends the process with status 1, unreported";
    }
    if (isWindowsBuild() && !programExists("M2S_FAULTS_PROGRAM")) {
        GTEST_SKIP() << "the Windows build has no mesh2solid_faults.exe";
    }
    Sandbox box;
    RunOptions options;
    options.arguments = {GetParam().kind};
    options.programVariable = "M2S_FAULTS_PROGRAM";
    RunResult run = runProgram(box, options);
    EXPECT_TRUE(run.exitedWith(GetParam().status)) << run.describe();
    messageLocation(run.output, "faulting on purpose\r\n", GetParam().status);
}

std::string faultName(const ::testing::TestParamInfo<FaultCase>& param) {
    return param.param.kind;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults,
                         ::testing::Values(FaultCase{"access", 216}, FaultCase{"stack", 202},
                                           FaultCase{"overflow", 205}),
                         faultName);

}  // namespace
}  // namespace m2s::e2e
