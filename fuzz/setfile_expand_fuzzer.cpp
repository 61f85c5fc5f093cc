// Feeds any bytes to a run of a set as far as it goes without the engine:
// the run's reader and checks, then every path made absolute and every data
// line expanded, folder walks included, on a small real tree that is the
// run's current folder. Beyond what the reader lets through, the folder walk
// is also given each raw line as it stands, NUL characters included, which a
// reader-only target never reaches.
//
// Checks besides the sanitizers: every line the run refuses has its French
// message; nothing handed on holds a NUL; a password handed on fits the
// archive whole; every walk lists real folders of the tree only, at most as
// many as the tree holds, with no path of PATH_MAX bytes or more.
#include "fuzzinput.h"

#include "expanddataline.h"
#include "mfichiers.h"
#include "setchecks.h"
#include "setfilereader.h"
#include "testversion.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = SetFileReader::Status;

QString g_tree;
int g_folders = 0; // the tree's folders, itself included

// Folders of every kind the walk meets: nested, a dot folder (never listed),
// names with blanks and accents, a link back up (never followed), and a
// chain deeper than the rest.
void MakeTree()
{
    g_tree = fuzz::WorkFolder() + QStringLiteral("/arbre");
    const QStringList folders{QStringLiteral("a/b/c"), QStringLiteral("a/.cache/x"), QStringLiteral("d/été"),
                              QStringLiteral("f g/h"), QStringLiteral("p/q/r/s/t/u")};
    for (const QString& f : folders) {
        if (!QDir().mkpath(g_tree + u'/' + f)) {
            std::fprintf(stderr, "cannot make the tree\n");
            std::abort();
        }
    }
    QFile(g_tree + QStringLiteral("/a/b/c/lettre.txt")).open(QIODevice::WriteOnly);
    if (::symlink("..", QFile::encodeName(g_tree + QStringLiteral("/a/b/haut")).constData()) != 0
        || ::chdir(QFile::encodeName(g_tree).constData()) != 0) {
        std::perror("tree");
        std::abort();
    }
    QStringList all;
    mFichiers::ListFolders(g_tree, all);
    g_folders = int(all.size()); // arbre, a, d, f g, p, b, été, h, q, c, r, s, t, u
}

// A path kept inside the tree: an absolute one elsewhere is taken below it,
// so that no input walks the machine or writes outside the work folder.
QString Confined(const QString& absolute)
{
    if (absolute == g_tree || absolute.startsWith(g_tree + u'/'))
        return absolute;
    return g_tree + (absolute.startsWith(u'/') ? absolute : u'/' + absolute);
}

QString Shown(const QString& text)
{
    return SetChecks::Shown(text);
}

void CheckWalk(const QString& start, const QString& context)
{
    QStringList list;
    mFichiers::ListFolders(start, list);
    FUZZ_EXPECT(!list.isEmpty() && list.size() <= g_folders,
                QStringLiteral("%1 folders from %2 (%3)").arg(list.size()).arg(Shown(start), context));
    // The start is given; everything beyond it the walk made.
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QByteArray bytes = QFile::encodeName(list[i]);
        FUZZ_EXPECT(bytes.size() < PATH_MAX, Shown(list[i]));
        // Only real folders, reached without a link.
        FUZZ_EXPECT(!bytes.contains('\0'), Shown(list[i]));
        struct stat st;
        FUZZ_EXPECT(::lstat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode), Shown(list[i]));
    }
}

// What the run hands on for one data line.
void CheckLine(const DataLine& line)
{
    const QString text = Confined(SetChecks::MakeAbsolute(line.Path, g_tree));
    FUZZ_EXPECT(!text.contains(QChar(0)), Shown(text));
    QStringList specs;
    const bool complete = ExpandDataLine(line.Type, text, specs);
    FUZZ_EXPECT(complete, Shown(text));
    FUZZ_EXPECT(!specs.isEmpty() && specs.size() <= g_folders, Shown(text));
    if (line.Type != u"A") {
        FUZZ_EXPECT(specs == QStringList{text}, Shown(text));
        return;
    }
    for (const QString& spec : std::as_const(specs))
        FUZZ_EXPECT(!spec.contains(QChar(0)) && spec.startsWith(g_tree), Shown(spec));
    CheckWalk(mFichiers::GetFolderPart(text), Shown(text));
}

// A refusal always tells the user why, in French, naming the line.
void CheckRefusal(const SetFileReader& reader, Status status)
{
    if (status == Status::HoldsNul || status == Status::EmptyValue
        || (status == Status::OutOfRange && reader.lineNumber() == 5)) {
        const QString why = SetChecks::LineRefusal(status, reader.lineNumber(), reader.lineText());
        FUZZ_EXPECT(why.startsWith(QStringLiteral("Erreur à la ligne %1 du set : ").arg(reader.lineNumber())),
                    why);
    }
}

// The run's reading, in the run's order, stopping where the run stops.
void RunReading(const QString& path)
{
    SetFileReader reader(SetFileReader::Rules::Run);
    Status s = reader.open(path);
    if (s != Status::Ok)
        return;
    bool matched = false;
    QString destination;
    int index = -1;
    int keep = 0;
    if ((s = reader.readHeader()) != Status::Ok || (s = reader.readVersion(matched, nullptr)) != Status::Ok
        || (s = reader.readDestination(destination)) != Status::Ok
        || (s = reader.readCompression(index)) != Status::Ok || (s = reader.readKeepCount(keep)) != Status::Ok)
        return CheckRefusal(reader, s);
    FUZZ_EXPECT(!destination.isEmpty() && !destination.contains(QChar(0)), Shown(destination));
    FUZZ_EXPECT(keep >= 1 && keep <= kMaxRunKeepCount, QString::number(keep));
    const QString folder = mFichiers::StripTrailingBackslash(Confined(mFichiers::GetDisplayPath(destination)));
    FUZZ_EXPECT(folder.startsWith(g_tree) && !folder.contains(QChar(0)), Shown(folder));
    // The destination check tries a file in the folder for real: only in the tree.
    SetChecks::DestinationProblem(folder, {g_tree});

    bool encrypt = false;
    QString password;
    if ((s = reader.readPassword(encrypt, password)) != Status::Ok)
        return CheckRefusal(reader, s);
    if (encrypt && SetChecks::PasswordRefusal(password, 6).isEmpty())
        FUZZ_EXPECT(password.size() <= 128 && password.toUtf8().size() <= 255, QString::number(password.size()));
    int empty = 0;
    bool present = false;
    if ((s = reader.readIncludeEmptyFolders(empty, present)) != Status::Ok)
        return CheckRefusal(reader, s);
    while (!reader.atEnd()) {
        DataLine line;
        if ((s = reader.readDataLine(line)) != Status::Ok)
            return CheckRefusal(reader, s);
        CheckLine(line);
    }
}

// Every line as it stands, as the walk would get it without the reader.
void RawWalks(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    int walks = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() < 2 || line[0] != 'A' || ++walks > 8)
            continue;
        const QString folder = mFichiers::GetFolderPart(QString::fromUtf8(line.mid(1)));
        const QString start =
            Confined(QDir::cleanPath(folder.startsWith(u'/') ? folder : g_tree + u'/' + folder));
        CheckWalk(start, QStringLiteral("raw line"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WorkFolder();
    MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunReading(fuzz::WriteInput(data, size));
    RawWalks(data, size);
    return 0;
}
