// Writes, from the XML of engine/dbus/, the two headers that name Tarnel's
// interfaces for the C++ code of both ends, so that the XML stays the one
// source of every interface, method and event signature:
//
//   makeinterface NAMES_HEADER EVENTS_HEADER PREFIX=FILE.xml[:EVENT_ENUM]...
//
// NAMES_HEADER gets, for each file, PREFIXInterface (the interface's name)
// and namespace PREFIXMethod (one constant per method). EVENTS_HEADER gets,
// for each file given an EVENT_ENUM, the event table tarnelevents.h describes:
// enum class EVENT_ENUM (the methods in the file's order) and
// EVENT_ENUMMembers (each method's in and out signatures, and the in argument
// each out argument answers: the one of the same name and type).
//
// An event interface's methods take only texts, booleans and 32-bit numbers
// (what the libdbus sinks and the batches carry), at most three of them out,
// each the answer to an in argument. Anything else is refused with the
// file's name and line, and nothing is written.

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

constexpr int MaxOut = 3; // EventMember::byRef

struct Arg
{
    QString name;
    QString type;
};

struct Method
{
    QString name;
    QList<Arg> in;
    QList<Arg> out;
    QList<int> byRef; // events: the in argument each out argument answers
    qint64 line = 0;
};

struct Interface
{
    QString prefix;
    QString eventEnum; // empty: no event table
    QString name;
    QList<Method> methods;
};

[[noreturn]] void Fail(const QString& text)
{
    std::fprintf(stderr, "makeinterface: %s\n", qPrintable(text));
    std::exit(1);
}

bool IsIdentifier(const QString& text)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(text).hasMatch();
}

Interface Read(const QString& spec)
{
    Interface result;
    const qsizetype equals = spec.indexOf(u'=');
    if (equals <= 0)
        Fail(QStringLiteral("%1: not PREFIX=FILE.xml[:EVENT_ENUM]").arg(spec));
    result.prefix = spec.left(equals);
    QString path = spec.mid(equals + 1);
    const qsizetype colon = path.lastIndexOf(u':');
    if (colon > 0 && !path.mid(colon + 1).contains(u'/')) {
        result.eventEnum = path.mid(colon + 1);
        path.truncate(colon);
    }
    if (!IsIdentifier(result.prefix) || (!result.eventEnum.isEmpty() && !IsIdentifier(result.eventEnum)))
        Fail(QStringLiteral("%1: the prefix and the event enum must be C++ names").arg(spec));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    QXmlStreamReader reader(&file);
    auto fail = [&](const QString& why) { Fail(QStringLiteral("%1:%2: %3").arg(path).arg(reader.lineNumber()).arg(why)); };
    int interfaces = 0;
    bool inMethod = false;
    bool inInterface = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == u"interface") {
                if (++interfaces > 1)
                    fail(QStringLiteral("one interface a file"));
                result.name = a.value(QLatin1String("name")).toString();
                if (result.name.isEmpty())
                    fail(QStringLiteral("an interface without a name"));
                inInterface = true;
            } else if (reader.name() == u"method" && inInterface) {
                Method method;
                method.name = a.value(QLatin1String("name")).toString();
                method.line = reader.lineNumber();
                if (!IsIdentifier(method.name))
                    fail(QStringLiteral("method \"%1\" is no C++ name").arg(method.name));
                for (const Method& other : result.methods) {
                    if (other.name == method.name)
                        fail(QStringLiteral("method %1 twice").arg(method.name));
                }
                result.methods.append(method);
                inMethod = true;
            } else if (reader.name() == u"arg" && inMethod) {
                Arg arg{a.value(QLatin1String("name")).toString(), a.value(QLatin1String("type")).toString()};
                const QStringView direction = a.value(QLatin1String("direction"));
                if (direction == u"out")
                    result.methods.last().out.append(arg);
                else if (direction.isEmpty() || direction == u"in")
                    result.methods.last().in.append(arg);
                else
                    fail(QStringLiteral("direction \"%1\"").arg(direction));
            }
        } else if (reader.isEndElement()) {
            if (reader.name() == u"method")
                inMethod = false;
            else if (reader.name() == u"interface")
                inInterface = false;
        }
    }
    if (reader.hasError())
        fail(reader.errorString());
    if (interfaces == 0)
        Fail(QStringLiteral("%1: no interface").arg(path));

    if (result.eventEnum.isEmpty())
        return result;
    if (result.methods.isEmpty())
        Fail(QStringLiteral("%1: an event interface without events").arg(path));
    for (Method& method : result.methods) {
        auto failAt = [&](const QString& why) {
            Fail(QStringLiteral("%1:%2: event %3: %4").arg(path).arg(method.line).arg(method.name, why));
        };
        for (const QList<Arg>* args : {&method.in, &method.out}) {
            for (const Arg& arg : *args) {
                if (arg.type != u"s" && arg.type != u"b" && arg.type != u"i")
                    failAt(QStringLiteral("argument %1 is of type \"%2\"; events carry s, b and i only")
                               .arg(arg.name, arg.type));
            }
        }
        if (method.out.size() > MaxOut)
            failAt(QStringLiteral("more than %1 out arguments").arg(MaxOut));
        for (const Arg& out : method.out) {
            int answered = -1;
            for (int i = 0; i < method.in.size(); ++i) {
                if (method.in.at(i).name == out.name)
                    answered = answered < 0 ? i : -2;
            }
            if (answered == -2)
                failAt(QStringLiteral("two in arguments named %1").arg(out.name));
            if (answered < 0)
                failAt(QStringLiteral("out argument %1 answers no in argument").arg(out.name));
            if (method.in.at(answered).type != out.type)
                failAt(QStringLiteral("out argument %1 is not of its in argument's type").arg(out.name));
            method.byRef.append(answered);
        }
    }
    return result;
}

QString Signature(const QList<Arg>& args)
{
    QString text;
    for (const Arg& arg : args)
        text += arg.type;
    return text;
}

// The start of a header that says what it holds.
QString HeaderStart(const char* holds)
{
    return QStringLiteral("// Made by makeinterface from engine/dbus/*.xml at build time; not to be edited.\n"
                          "// %1\n#pragma once\n\nnamespace tarnel {\n")
        .arg(QLatin1String(holds));
}

QByteArray NamesHeader(const QList<Interface>& interfaces)
{
    QString text = HeaderStart("The names of Tarnel's interfaces and of their methods.");
    for (const Interface& iface : interfaces) {
        text += QStringLiteral("\ninline constexpr char %1Interface[] = \"%2\";\nnamespace %1Method {\n")
                    .arg(iface.prefix, iface.name);
        for (const Method& method : iface.methods)
            text += QStringLiteral("inline constexpr char %1[] = \"%1\";\n").arg(method.name);
        text += QStringLiteral("} // namespace %1Method\n").arg(iface.prefix);
    }
    text += QStringLiteral("\n} // namespace tarnel\n");
    return text.toUtf8();
}

QByteArray EventsHeader(const QList<Interface>& interfaces)
{
    QString text = HeaderStart("The event tables, for tarnelevents.h (which defines EventMember).");
    for (const Interface& iface : interfaces) {
        if (iface.eventEnum.isEmpty())
            continue;
        QStringList names;
        for (const Method& method : iface.methods)
            names << method.name;
        text += QStringLiteral("\n// %1\nenum class %2 : int { %3 };\ninline constexpr EventMember %2Members[] = {\n")
                    .arg(iface.name, iface.eventEnum, names.join(QLatin1String(", ")));
        for (const Method& method : iface.methods) {
            QStringList byRef;
            for (int i : method.byRef)
                byRef << QString::number(i);
            text += QStringLiteral("    {%1Method::%2, \"%3\", \"%4\", {%5}},\n")
                        .arg(iface.prefix, method.name, Signature(method.in), Signature(method.out),
                             byRef.join(QLatin1String(", ")));
        }
        text += QStringLiteral("};\n");
    }
    text += QStringLiteral("\n} // namespace tarnel\n");
    return text.toUtf8();
}

// Written only when it changes, so that nothing that includes it is rebuilt
// for nothing.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return;
    old.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        Fail(QStringLiteral("usage: makeinterface NAMES_HEADER EVENTS_HEADER PREFIX=FILE.xml[:EVENT_ENUM]..."));
    QList<Interface> interfaces;
    for (qsizetype i = 3; i < args.size(); ++i) {
        Interface iface = Read(args.at(i));
        for (const Interface& other : interfaces) {
            if (other.prefix == iface.prefix || other.name == iface.name)
                Fail(QStringLiteral("%1: its prefix or interface is another file's").arg(args.at(i)));
        }
        interfaces.append(std::move(iface));
    }
    Write(args.at(1), NamesHeader(interfaces));
    Write(args.at(2), EventsHeader(interfaces));
    return 0;
}
