#pragma once

#include "backupset.h"
#include "privatebus.h"
#include "runcontroller.h"
#include "runview.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace runtest {

/// A view that keeps what the controller shows, in order.
class RecordingView : public RunView
{
public:
    void ShowInfo(const QString& text) override { infos << text; }
    void ShowCaption(const QString& caption) override { captions << caption; }
    void ShowButtons(Buttons b) override { buttons << b; }
    void ClearMessages() override { panel.clear(); ++clears; }
    void AppendMessage(const QString& text) override { panel += text + QStringLiteral("\r\n"); }
    void ShowDetails() override { ++details; }
    bool CountsDown() const override { return countsDown; }
    void CloseView() override { ++closes; }
    void reportVersionConflict(const QString& message, const QString& found) override
    {
        conflicts << message;
        conflictVersions << found;
    }

    QStringList infos;
    QStringList captions;
    QList<Buttons> buttons;
    QString panel;
    int clears = 0;
    int details = 0;
    int closes = 0;
    bool countsDown = true;
    QStringList conflicts;
    QStringList conflictVersions;
};

/// Makes the run's client create its jobs on bus, and start Tarnel from
/// the build's program folder where the bus cannot activate it.
void UseBus(const brmtest::PrivateBus& bus);
/// The environment for a program of ours that must use bus.
QProcessEnvironment BusEnvironment(const brmtest::PrivateBus& bus);

/// The entries of a zip archive, in archive order, read back with libzip;
/// empty when it cannot be opened (ok then false).
QStringList ArchiveEntries(const QString& path, bool* ok = nullptr);
/// The content of one entry, decrypted with password when not empty; ok false
/// when it cannot be read (a wrong or missing password included).
QByteArray ArchiveEntry(const QString& path, const QString& name, const QString& password,
                        bool* ok);
/// The compressed sizes of the entries, by name.
QMap<QString, qint64> CompressedSizes(const QString& path);

/// The entry name the archive gives a file at path (folder names stored,
/// without the leading "/").
QString EntryName(const QString& path);

/// Writes a set file line by line, each line ended by CR LF, in Windows-1252.
bool WriteRawSet(const QString& path, const QStringList& lines);

/// A set file's lines as this program writes them.
QStringList SetLines(const QString& destination, const QString& compression, int keep,
                     const QString& passwordLine, const QString& emptyFolders,
                     const QStringList& dataLines, const QString& version = QStringLiteral("2.0.0"));

/// Runs controller (activating it) until its run has ended, at most ms.
bool RunToEnd(RunController& controller, int ms = 30000);

/// size bytes that deflate cannot shrink, the same for the same seed.
QByteArray Noise(int size, quint32 seed);

} // namespace runtest
