#pragma once

#include "brmuz320.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// The unzip library loaded by file name from the build's bin folder, as Tarnel
/// loads it, with one run's callbacks recorded. Only one UnzipRun may be
/// running at a time (the library's callbacks carry no context).
namespace unziptest {

struct Library
{
    decltype(&Wiz_SingleEntryUnzip) unzip = nullptr;
    decltype(&Wiz_Validate) validate = nullptr;
    decltype(&UzpVersion2) version = nullptr;
    decltype(&Wiz_SetConfirm) setConfirm = nullptr;
    QString error;

    /// The library, loaded once; unzip is null (and error says why) when it cannot be.
    static const Library& get();
};

struct Listed
{
    uint32_t packedSize, size;
    int16_t factor;
    uint32_t day, month, year, hour, minute;
    char flag;
    QString name, method;
    uint32_t crc;
    char encryption;
};

class UnzipRun
{
public:
    UnzipRun();

    BrmUnzipOptions options;
    QStringList include;
    QStringList exclude;

    // Answers.
    QList<int> replaceAnswers;      ///< one per prompt; 100 once they run out
    QStringList passwords;          ///< one per request; 1 (none) once they run out
    int stopAtService = -1;         ///< the service call (from 0) that asks to stop
    int serviceMicroseconds = 0;    ///< how long each service call takes, as a caller across the bus does
    /// A confirm is installed (Wiz_SetConfirm): the service calls are
    /// answered later, there, as a caller that hands them on does.
    bool goAhead = false;
    int stopAnswerAt = -1;          ///< with goAhead, the service call (from 0) answered stop at its confirm
    std::function<void()> atConfirm; ///< runs at each confirm before it answers

    // What the library did.
    QString printed;                ///< every print text, joined
    QStringList prints;             ///< each print text
    QStringList replaceAsked;
    QStringList passwordPrompts;
    QStringList passwordNames;
    QStringList serviceNames;
    QList<uint32_t> serviceNumbers;
    QList<uint32_t> confirms;       ///< each confirm's number of service calls whose answers are wanted
    QList<int> unconfirmedAtConfirm; ///< at each confirm, the service calls not confirmed yet
    int confirmedCalls = 0;         ///< service calls answered go on, by the confirms so far
    QList<int> unconfirmedAtPrompt; ///< at each replace or password prompt, the service calls not confirmed
    QList<Listed> listed;
    BrmUnzipCallbacks callbacks;

    /// Runs the library on archive, extracting into folder (empty for a listing).
    int run(const QString& archive, const QString& folder = QString());

    // The common modes.
    int list(const QString& archive);
    int test(const QString& archive);
    int extract(const QString& archive, const QString& folder);

    bool withMessageCallback = true;
};

/// Runs a program to its end (at most 60 s); returns its exit code, -1 when it
/// cannot start or run. out gets stdout, err stderr.
int runTool(const QString& program, const QStringList& arguments, const QString& workingFolder = QString(),
            QByteArray* out = nullptr, QByteArray* err = nullptr);

/// Runs a program on a terminal, so that its standard output and error come in
/// the order written, as a user sees them; returns the exit code and sets text.
int runInTerminal(const QString& program, const QStringList& arguments, QString& text,
                  const QString& workingFolder = QString());

} // namespace unziptest
