/*
 * Runs a program to its end, or kills it at the timeout, and collects both output streams in a
 * ToolResult; starting and finishing are each allowed timeoutMs.
 */
#include "tool.h"

#include <QProcess>

QString ToolResult::cause() const
{
    const QStringList lines = QString::fromLocal8Bit(err).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs, const QByteArray& input)
{
    ToolResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    if (!input.isEmpty())
        process.write(input);
    // Closing comes after the write, and even without input, so a program that reads to end of
    // file does not wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}
