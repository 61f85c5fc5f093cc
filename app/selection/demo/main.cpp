// Opens the add-data dialog (or the folder chooser) on its own and prints what
// it gives back, so that both can be tried on a real tree and a real display.
//
//   korvane-selection-demo [--browse] [--folder PATH] [--icon-theme NAME]
//                          [--screenshot FILE.png]
//
// --folder stores PATH as the dialog's remembered folder first; --icon-theme
// takes an icon theme where no desktop names one; --screenshot saves a
// picture of the dialog once shown and closes it.
#include "adddataopener.h"
#include "fileicons.h"
#include "frmaddfiles.h"
#include "frmbrowse.h"

#include <settings.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

namespace {

class PrintingOpener : public AddDataOpener
{
public:
    void AppendDataLine(const QString& text, const QString& typeLetter, int imageIndex) override
    {
        QTextStream(stdout) << typeLetter << '\t' << imageIndex << '\t' << text << '\n';
    }
    ImageList& DataLineImages() override { return m_images; }
    void MarkChanged() override { QTextStream(stdout) << "(changed)\n"; }

private:
    ImageList m_images = FileIcons::MakeDataLineImages();
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qtbase;
    if (qtbase.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtbase);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption browse(QStringLiteral("browse"), QStringLiteral("Le sélecteur de répertoire."));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Répertoire à ouvrir."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Image de la fenêtre."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption theme(QStringLiteral("icon-theme"), QStringLiteral("Thème d'icônes."),
                                   QStringLiteral("NAME"));
    parser.addOptions({browse, folder, theme, shot});
    parser.process(app);
    if (parser.isSet(theme))
        QIcon::setThemeName(parser.value(theme));

    if (parser.isSet(folder) && !parser.isSet(browse))
        brm::SaveSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Adding"),
                         QStringLiteral("Folder"), parser.value(folder));
    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        QTimer::singleShot(800, [file] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->grab().save(file);
                w->close();
            }
        });
    }

    if (parser.isSet(browse)) {
        bool ok = false;
        const QString chosen = frmBrowse::Choose(nullptr, QString(), parser.value(folder), &ok);
        QTextStream(stdout) << (ok ? chosen : QStringLiteral("(annulé)")) << '\n';
        return 0;
    }
    PrintingOpener opener;
    frmAddFiles::Open(nullptr, opener);
    return 0;
}
