#pragma once
// The programs' command lines: argv as text, and for orvane-init and orvane-migrate one parser
// that knows -h/--help and the tool's own options and prints the tool's usage where it belongs.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace orvane::school {

// A program's command line as the system gave it (argv[0] first), in the locale's encoding.
QStringList commandLineArguments(int argc, char **argv);

// Adds -h/--help and options to parser and parses args (argv[0] first). A line the parser
// refuses prints usage on standard error and gives 2; a request for help prints it on
// standard output and gives 0; otherwise nothing, and the tool goes on with parser.
std::optional<int> parseToolLine(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                                 const QStringList &args, const char *usage);

// One line on out (standard output or error), in the locale's encoding.
void say(FILE *out, const QString &text);

} // namespace orvane::school
