#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// What a system program said.
struct ToolResult
{
    /// Its exit code; -1 when it could not be started, crashed or took too long.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool started = false;

    bool ok() const { return exitCode == 0; }
    /// The last non-empty line of its standard error, for a French sentence
    /// that quotes it.
    QString cause() const;
};

/// Runs program with args (no shell), gives it input on its standard input,
/// waits at most timeoutMs.
ToolResult RunTool(const QString& program, const QStringList& args, int timeoutMs,
                   const QByteArray& input = {});
