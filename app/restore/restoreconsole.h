#pragma once

#include "restoreview.h"

#include <QObject>

#include <cstdio>

/// The restore and the verification in a terminal: what is being done and
/// the outcome go to the standard output, the details (files refused, the
/// engine's messages) to the standard error, one line each, in French. An
/// existing file is asked about on the standard output and answered on the
/// standard input, one line ("o", "n", "t" or "a"); with no answer to read
/// (the end of the input, as under cron) every existing file is kept.
class ConsoleRestoreView : public QObject, public RestoreView
{
    Q_OBJECT

public:
    explicit ConsoleRestoreView(std::FILE* out = stdout, std::FILE* err = stderr, std::FILE* in = stdin,
                                QObject* parent = nullptr);

    void ShowInfo(const QString& text) override;
    void ShowProgress(const RestoreProgress& progress) override;
    void AppendMessage(const QString& text) override;
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
    void ShowArchiveCheck(const ArchiveCheck& check) override;
    void reportVersionConflict(const QString& message, const QString& found) override;

    /// A size as the console and the window show it ("12,3 Mo").
    static QString SizeText(quint64 bytes);

private:
    void WriteLine(std::FILE* to, const QString& line);

    std::FILE* m_out;
    std::FILE* m_err;
    std::FILE* m_in;
    QString m_lastCurrent;
};
