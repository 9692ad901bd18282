// The two streams on the process's standard input and output, which exist for the whole run: each
// opens itself at its first use, and closing it never releases the standard handle.
#include "text/script_text_writer.hpp"
#include "text/text_line_reader.hpp"

namespace m2s {

TextLineReader consoleInput{.file = {.opensOnFirstUse = true}};
ScriptTextWriter consoleOutput{.file = {.opensOnFirstUse = true}};

}  // namespace m2s
