// The generator of the interface's names and event tables (makeinterface),
// on XML of its own: what it makes of an event interface, and what it
// refuses rather than make a table the sinks would misread.

#include "temptree.h"

#include <QProcess>
#include <QtTest>

namespace {

QByteArray Node(const QByteArray& body)
{
    return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
        + body + "</node>\n";
}

// An event whose out arguments come in another order than their in ones:
// each answers the in argument of its name.
const QByteArray Events = Node(R"xml(  <interface name="org.example.Events">
    <method name="Ask">
      <arg name="sText" type="s" direction="in"/>
      <arg name="bStop" type="b" direction="in"/>
      <arg name="lCount" type="i" direction="in"/>
      <arg name="lCount" type="i" direction="out"/>
      <arg name="bStop" type="b" direction="out"/>
    </method>
    <method name="Tell">
      <arg name="sText" type="s" direction="in"/>
    </method>
  </interface>
)xml");

// The result of one run of the tool. A status of -1 means that it gave no exit code of its own,
// which neither the 0 nor the 1 the tests ask for can match.
struct Made
{
    int status = -1;
    QByteArray errors;
    QByteArray names;
    QByteArray events;
};

// Writes the XML into the tree, runs the tool on it and collects what it left. The %1 in spec
// becomes the path of in.xml. The tree belongs to the caller, who can still look for the output
// files afterwards.
Made Run(brmtest::TempTree& tree, const QByteArray& xml, const QString& spec)
{
    Made made;
    if (!tree.file(QStringLiteral("in.xml"), xml))
        return made;
    QProcess tool;
    tool.start(QStringLiteral(MAKEINTERFACE),
               {tree.path(QStringLiteral("names.h")), tree.path(QStringLiteral("events.h")),
                spec.arg(tree.path(QStringLiteral("in.xml")))});
    // False when the tool could not start as well as when ten seconds were not enough; status then
    // stays -1.
    if (!tool.waitForFinished(10000))
        return made;
    // The exit code means nothing after a crash, so a crash becomes -1 and cannot pass for a
    // refusal, which is 1.
    made.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    made.errors = tool.readAllStandardError();
    made.names = tree.read(QStringLiteral("names.h"));
    made.events = tree.read(QStringLiteral("events.h"));
    return made;
}

} // namespace

class tst_MakeInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventTable();
    void refused_data();
    void refused();
};

void tst_MakeInterface::eventTable()
{
    brmtest::TempTree tree;
    const Made made = Run(tree, Events, QStringLiteral("Sample=%1:SampleEvent"));
    QVERIFY2(made.status == 0, made.errors.constData());
    QVERIFY2(made.names.contains("inline constexpr char SampleInterface[] = \"org.example.Events\";\n"
                                 "namespace SampleMethod {\n"
                                 "inline constexpr char Ask[] = \"Ask\";\n"
                                 "inline constexpr char Tell[] = \"Tell\";\n"
                                 "} // namespace SampleMethod\n"),
             made.names.constData());
    // The numbers are positions among the in arguments: sText is 0, bStop 1 and lCount 2. Ask's
    // out arguments come as lCount, bStop, hence "ib" and {2, 1}. The enumerators stand in the
    // order of the rows, so an event's value is also its index in the table.
    QVERIFY2(made.events.contains("enum class SampleEvent : int { Ask, Tell };\n"
                                  "inline constexpr EventMember SampleEventMembers[] = {\n"
                                  "    {SampleMethod::Ask, \"sbi\", \"ib\", {2, 1}},\n"
                                  "    {SampleMethod::Tell, \"s\", \"\", {}},\n"
                                  "};\n"),
             made.events.constData());

    // Without an event enum, names only; an interface of any types is fine.
    const Made plain = Run(tree, Node(R"xml(  <interface name="org.example.Plain">
    <method name="List"><arg name="entries" type="a(sx)" direction="out"/></method>
  </interface>
)xml"),
                           QStringLiteral("Plain=%1"));
    QVERIFY2(plain.status == 0, plain.errors.constData());
    QVERIFY(plain.names.contains("inline constexpr char List[] = \"List\";"));
    // This run shares the tree with the first one, so the check also fails if the earlier
    // events.h, with its table, is left in place.
    QVERIFY(!plain.events.contains("constexpr EventMember"));
}

void tst_MakeInterface::refused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QByteArray>("error");

    // The rows below mostly alter a copy of Events by text replacement. A replacement that finds
    // nothing leaves valid XML, and the row then fails on the exit status, so these strings must
    // follow any change to Events, its spaces included.
    QByteArray answersNothing = Events;
    answersNothing.replace("<arg name=\"bStop\" type=\"b\" direction=\"out\"/>",
                           "<arg name=\"bClear\" type=\"b\" direction=\"out\"/>");
    QTest::newRow("out argument without its in argument")
        << answersNothing << QStringLiteral("S=%1:E") << QByteArray("in.xml:5: event Ask: out argument bClear answers no in argument");
    QByteArray otherType = Events;
    otherType.replace("<arg name=\"bStop\" type=\"b\" direction=\"out\"/>",
                      "<arg name=\"bStop\" type=\"i\" direction=\"out\"/>");
    QTest::newRow("out argument of another type")
        << otherType << QStringLiteral("S=%1:E") << QByteArray("out argument bStop is not of its in argument's type");
    QByteArray list = Events;
    // Both methods have an sText argument; the closing tag in the search text picks out Tell's,
    // where it is the last argument.
    list.replace("<arg name=\"sText\" type=\"s\" direction=\"in\"/>\n    </method>",
                 "<arg name=\"sText\" type=\"as\" direction=\"in\"/>\n    </method>");
    QTest::newRow("a type the sinks do not carry")
        << list << QStringLiteral("S=%1:E") << QByteArray("event Tell: argument sText is of type \"as\"");
    // Every out argument here has an in argument of its name and type, so the number of them is
    // the one rule broken.
    QTest::newRow("four out arguments") << Node(R"xml(  <interface name="org.example.E">
    <method name="Many">
      <arg name="a" type="s" direction="in"/><arg name="b" type="s" direction="in"/>
      <arg name="c" type="s" direction="in"/><arg name="d" type="s" direction="in"/>
      <arg name="a" type="s" direction="out"/><arg name="b" type="s" direction="out"/>
      <arg name="c" type="s" direction="out"/><arg name="d" type="s" direction="out"/>
    </method>
  </interface>
)xml") << QStringLiteral("S=%1:E") << QByteArray("event Many: more than 3 out arguments");
    QByteArray badName = Events;
    // The spec names no event enum: the checks on method names hold for plain interfaces too.
    badName.replace("name=\"Tell\"", "name=\"Tell-Me\"");
    QTest::newRow("method name no C++ name")
        << badName << QStringLiteral("S=%1") << QByteArray("method \"Tell-Me\" is no C++ name");
    QByteArray twice = Events;
    twice.replace("name=\"Tell\"", "name=\"Ask\"");
    QTest::newRow("method twice") << twice << QStringLiteral("S=%1") << QByteArray("method Ask twice");
    QTest::newRow("two interfaces") << Node(R"xml(  <interface name="org.example.A"/>
  <interface name="org.example.B"/>
)xml") << QStringLiteral("S=%1") << QByteArray("one interface a file");
    QByteArray broken = Events;
    // Ask loses its closing tag, so the end of the interface meets a method still open. The row
    // asks for the file name in the error and leaves the parser's wording free.
    broken.replace("</method>\n    <method name=\"Tell\">", "\n    <method name=\"Tell\">");
    QTest::newRow("not well-formed") << broken << QStringLiteral("S=%1") << QByteArray("in.xml:");
    // The XML is good here and the fault is in the spec, whose prefix starts with a digit.
    QTest::newRow("bad prefix") << Events << QStringLiteral("9S=%1") << QByteArray("must be C++ names");
}

void tst_MakeInterface::refused()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, spec);
    QFETCH(QByteArray, error);
    brmtest::TempTree tree;
    const Made made = Run(tree, xml, spec);
    // Exactly 1 is wanted, so a crash, a timeout or a tool that cannot start does not count as a
    // refusal.
    QCOMPARE(made.status, 1);
    QVERIFY2(made.errors.contains(error), made.errors.constData());
    // Nothing half made for the build to take.
    QVERIFY(!tree.exists(QStringLiteral("names.h")));
    // The tree is new for each row, so a file found here could come from this run alone.
    QVERIFY(!tree.exists(QStringLiteral("events.h")));
}

// QProcess gets a QCoreApplication this way, and the test needs no display.
QTEST_GUILESS_MAIN(tst_MakeInterface)
#include "tst_makeinterface.moc"
