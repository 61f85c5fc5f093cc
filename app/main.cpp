// Korvane's entry point: decides between run mode and edit mode from the
// command line and hands over to the window of that mode.
#include "mstart.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Until the run window and the editor exist, each mode says so.
constexpr int kExitModeNotAvailable = 3;

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments as the shell gave them, before any Qt object takes off
    // options of its own.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));

    const StartRequest request = StartUp(arguments);
    switch (request.mode) {
    case StartRequest::Mode::Run:
        say(QStringLiteral("Korvane : l'exécution d'un set de sauvegarde n'est pas encore disponible "
                           "(set demandé : %1).").arg(Common::CurrentSetPath));
        return kExitModeNotAvailable;
    case StartRequest::Mode::EditFile:
        say(QStringLiteral("Korvane : l'éditeur de sets de sauvegarde n'est pas encore disponible "
                           "(set demandé : %1).").arg(request.path));
        return kExitModeNotAvailable;
    case StartRequest::Mode::EditRecent:
        say(QStringLiteral("Korvane : l'éditeur de sets de sauvegarde n'est pas encore disponible."));
        return kExitModeNotAvailable;
    }
    return kExitModeNotAvailable;
}
