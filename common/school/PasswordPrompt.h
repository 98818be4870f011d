#pragma once
// A password typed at the command-line tools: one line of standard input, read as the
// management password is (readManagementKey: at most MaxManagementKeyBytes). On a terminal
// the prompt goes to standard error and the typing is not echoed.
#include <QString>

#include <optional>

namespace orvane::school {

// The line, or nothing with *error set when none could be read. The terminal's echo is
// restored (and a line end written after the prompt) before it returns.
std::optional<QString> readPasswordLine(const char *prompt, QString *error);

} // namespace orvane::school
