/*
 * Helpers each tool calls first: argv becomes text, which parseToolLine hands to a parser it gives
 * -h/--help, and say writes each line of output.
 */
#include "common/school/ToolLine.h"

namespace orvane::school {

QStringList commandLineArguments(int argc, char **argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

std::optional<int> parseToolLine(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                                 const QStringList &args, const char *usage) {
    // Added here so every tool gets -h/--help without listing it among its own options.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    parser.addOptions(options);
    if (!parser.parse(args)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(usage, stdout);
        return 0;
    }
    return std::nullopt;
}

void say(FILE *out, const QString &text) {
    std::fputs((text + '\n').toLocal8Bit().constData(), out);
}

} // namespace orvane::school
