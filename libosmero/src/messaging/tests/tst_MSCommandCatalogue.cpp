/*
 * Checks the messages from both ends: the fields a command writes, and what a fresh command reads
 * out of them. wire() turns a built command back into a map, received() finds the creator under
 * the message's name and parses, and roundTrip() joins the two and casts to the expected class.
 * Hand-written JSON enters through message() instead, which allows missing fields and bad numbers.
 * The tests share one process-wide table of creators, so a test that replaced an entry would
 * change the outcome of those after it.
 */
#include "messaging/ActivateComponentMSCommand.h"
#include "messaging/ComponentsListMSCommand.h"
#include "messaging/ErrorMSCommand.h"
#include "messaging/GetComponentsListMSCommand.h"
#include "messaging/HelloMSCommand.h"
#include "messaging/LogMSCommand.h"
#include "messaging/MSCommandRegistration.h"
#include "messaging/NoArgsOsmeroMSCommand.h"
#include "messaging/OsmeroMSLogFormater.h"
#include "messaging/ProgressMSCommand.h"
#include "messaging/SetEnvOsmeroMSCommand.h"
#include "messaging/StepMSCommand.h"
#include "messaging/UpdateFinishedMSCommand.h"
#include "service/ElevatedOperationCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"
#include "service/ElevatedOperations.h"

#include <vornik/Json.h>

#include <QtTest>

#include <memory>

using namespace bvo::osmero;

// Lets the shared pointer be a column of a test table, which stores its cells by meta-type. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QSharedPointer<bvo::osmero::ElevatedOperation>)

namespace {

// Goes through the built bytes and not the command's fields, so the checks see what a receiver
// would see, the name under "_msg_id" included.
QVariantMap wire(const AbstractOsmeroMSCommand& command)
{
    return bvo::bv_json_to_variant(command.build()).toMap();
}

// Parses a message the way the receive path does: a fresh command from the
// creator registered under its name. Null when parse() refuses it.
std::unique_ptr<AbstractOsmeroMSCommand> received(const QVariantMap& message)
{
    const AbstractOsmeroMSCommandCreator* creator =
        msCommandRegistery().get(message.value("_msg_id").toByteArray());
    // An unregistered name gives null just as a refusal does. A test that has to tell the two
    // apart looks up the creator itself, as parseRefusals() does.
    if (!creator)
        return nullptr;
    std::unique_ptr<AbstractOsmeroMSCommand> command(creator->create());
    return command->parse(message) ? std::move(command) : nullptr;
}

// The command that is returned shares no state with the one passed in: only the JSON passes
// between them.
template <typename T>
std::unique_ptr<T> roundTrip(const AbstractOsmeroMSCommand& command)
{
    std::unique_ptr<AbstractOsmeroMSCommand> parsed = received(wire(command));
    // A refused message arrives here as null, and the cast passes null on, so callers check the
    // result before they use it.
    return std::unique_ptr<T>(dynamic_cast<T*>(parsed.release()));
}

// Text that is not a JSON object ends up as an empty map, and then no creator is found for it.
QVariantMap message(const QByteArray& json)
{
    return bvo::bv_json_to_variant(json).toMap();
}

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration. A slot whose name ends in
// _data is not a test but fills the rows for the slot named before the suffix.
class tst_MSCommandCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandIsRegistered();
    void firstRegistrationWins();
    void parseRefusals_data();
    void parseRefusals();
    void stepNamesInAnyCase();
    void progressTravelsInHundredths();
    void progressGroups();
    void finishedKeepsEveryErrorValue();
    void finishedReadsBackEachValue_data();
    void finishedReadsBackEachValue();
    void componentsList();
    void setKeepsStructuredValues();
    void simpleCommandsRoundTrip();
    void elevatedOperationWireForm_data();
    void elevatedOperationWireForm();
    void elevatedOperationsRoundTrip();
    void writtenContentArrivesByteForByte();
    void receivedOperationIsOwnedUntilTaken();
    void logLineLayout_data();
    void logLineLayout();
};

void tst_MSCommandCatalogue::everyCommandIsRegistered()
{
    // The list is kept by hand: a new command is covered only once its name is added here.
    for (const char* name : {"HELLO", "SET", "STEP", "PROGRESS", "FINISHED", "COMPONENTS_LIST", "ACTIVATE_COMPONENT",
                             "GET_COMPONENTS_LIST", "ERROR", "LOG", "ELEVATEDOPERATION", "ELEVATEDOPERATIONFINISHED",
                             "AUTH"}) {
        const AbstractOsmeroMSCommandCreator* creator = msCommandRegistery().get(name);
        QVERIFY2(creator, name);
        std::unique_ptr<AbstractOsmeroMSCommand> command(creator->create());
        // The name the command gives itself has to equal its key in the table. A creator
        // registered under another command's name would pass the null check above and be caught
        // here.
        QCOMPARE(command->name(), QByteArray(name));
    }
    // An unknown name yields null and not some default creator, which received() relies on.
    QVERIFY(!msCommandRegistery().get("NOPE"));
}

void tst_MSCommandCatalogue::firstRegistrationWins()
{
    const AbstractOsmeroMSCommandCreator* first = msCommandRegistery().get("ERROR");
    // Were the second creator to win, an ERROR message would be parsed as a HELLO, and the ERROR
    // round trip further down would fail too.
    registerMSCommandCreator("ERROR", "Other", new MSCommandCreator<HelloMSCommand>);
    // Compares addresses: the entry must still be the very creator found before the second
    // registration.
    QCOMPARE(msCommandRegistery().get("ERROR"), first);
}

void tst_MSCommandCatalogue::parseRefusals_data()
{
    // The message is kept as JSON text, so a row can leave out a field or hold a number that
    // build() would not write.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // what a refusal says; empty when it says nothing
    QTest::newRow("HELLO without id") << QByteArray(R"({"_msg_id":"HELLO"})") << false << "";
    QTest::newRow("SET with empty key") << QByteArray(R"({"_msg_id":"SET","key":"","value":1})") << false << "";
    // "Check" is only the beginning of a step's name, and a match has to cover the whole name.
    QTest::newRow("STEP with a prefix of a name") << QByteArray(R"({"_msg_id":"STEP","step":"Check"})") << false
                                                  << "";
    // A missing list and an empty one differ: without the key the message is refused, while the
    // empty array of the next row is a valid answer that lists no components.
    QTest::newRow("COMPONENTS_LIST without the key") << QByteArray(R"({"_msg_id":"COMPONENTS_LIST"})") << false
                                                     << "";
    QTest::newRow("COMPONENTS_LIST empty") << QByteArray(R"({"_msg_id":"COMPONENTS_LIST","components":[]})") << true
                                           << "";
    QTest::newRow("GET_COMPONENTS_LIST without project") << QByteArray(R"({"_msg_id":"GET_COMPONENTS_LIST"})")
                                                         << false << "";
    // The project may be empty but the component may not, as this row and the next show.
    QTest::newRow("ACTIVATE_COMPONENT with empty project")
        << QByteArray(R"({"_msg_id":"ACTIVATE_COMPONENT","component":"c","project":""})") << true << "";
    QTest::newRow("ACTIVATE_COMPONENT with empty component")
        << QByteArray(R"({"_msg_id":"ACTIVATE_COMPONENT","component":"","project":"p"})") << false << "";
    // This row and the next two pin down that every field of these commands is optional: a message
    // with nothing but its name is accepted.
    QTest::newRow("ERROR with nothing") << QByteArray(R"({"_msg_id":"ERROR"})") << true << "";
    QTest::newRow("PROGRESS with nothing") << QByteArray(R"({"_msg_id":"PROGRESS"})") << true << "";
    QTest::newRow("FINISHED with nothing") << QByteArray(R"({"_msg_id":"FINISHED"})") << true << "";
    // Neither value has a "value" field. Only the keys decide on acceptance, so 2 and 3 pass and
    // their values stay invalid variants.
    QTest::newRow("FINISHED with known numbers")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":1024,"values":[{"key":2},{"key":3}]}})") << true
        << "";
    // Numbers from a peer that no enumerator has.
    QTest::newRow("FINISHED with an error type past the last")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":5000}})") << false << "unknown error type 5000";
    // 2 lies between two known types, so a check of the lowest and highest number would let it
    // through; each number has to be looked up by itself.
    QTest::newRow("FINISHED with an error type between two")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":2}})") << false << "unknown error type 2";
    QTest::newRow("FINISHED with a negative error type")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":-1}})") << false << "unknown error type -1";
    // 4294967297 is 2^32 + 1 and would narrow to 1. The reason has to show the number as it was
    // received, not the narrowed one.
    QTest::newRow("FINISHED with an error type that wraps to a known one in 32 bits")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":4294967297}})") << false
        << "unknown error type 4294967297";
    // The first key, 2, is known and the second is not, so this shows that the check goes on past
    // the first element and that one unknown key is enough to refuse.
    QTest::newRow("FINISHED with a value key past the last")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"type":36,"values":[{"key":2},{"key":10}]}})") << false
        << "unknown error value key 10";
    // 4294967298 is 2^32 + 2 and would narrow to 2, the key of a URL. The error has no type here,
    // which reads as 0 and passes.
    QTest::newRow("FINISHED with a value key that wraps to a known one in 32 bits")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"values":[{"key":4294967298}]}})") << false
        << "unknown error value key 4294967298";
    // This is the lowest 32-bit integer. It survives the cast to int unchanged, so it is the list
    // of known keys that has to refuse it.
    QTest::newRow("FINISHED with the lowest value key")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"values":[{"key":-2147483648}]}})") << false
        << "unknown error value key -2147483648";
    // A string converts to an empty map, whose missing key reads as 0; hence the 0 in the reason
    // although the message holds no number.
    QTest::newRow("FINISHED with a value that is not an object")
        << QByteArray(R"({"_msg_id":"FINISHED","error":{"values":["x"]}})") << false << "unknown error value key 0";
    QTest::newRow("LOG with empty message") << QByteArray(R"({"_msg_id":"LOG","message":""})") << false << "";
    // A missing "ot" reads as 0, so the reason is the same as for the explicit 0 in the next row.
    QTest::newRow("operation without ot") << QByteArray(R"({"_msg_id":"ELEVATEDOPERATION","oid":1})") << false
                                          << "unknown operation kind 0";
    QTest::newRow("operation of kind 0") << QByteArray(R"({"_msg_id":"ELEVATEDOPERATION","ot":0})") << false
                                         << "unknown operation kind 0";
    // 8 is one above 7, the kind that set-attributes operations carry in the wire form table
    // below.
    QTest::newRow("operation of kind 8") << QByteArray(R"({"_msg_id":"ELEVATEDOPERATION","ot":8})") << false
                                         << "unknown operation kind 8";
    // Unlike an operation without a kind, an answer without a result is still accepted.
    QTest::newRow("answer without result") << QByteArray(R"({"_msg_id":"ELEVATEDOPERATIONFINISHED"})") << true
                                           << "";
    QTest::newRow("AUTH with neither field") << QByteArray(R"({"_msg_id":"AUTH"})") << false << "";
    QTest::newRow("AUTH with a short nonce") << QByteArray(R"({"_msg_id":"AUTH","nonce":"abcd"})") << false << "";
}

void tst_MSCommandCatalogue::parseRefusals()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    const QVariantMap fields = message(json);
    // Does not use received(), which drops a refused command and its parseError() along with it.
    const AbstractOsmeroMSCommandCreator* creator = msCommandRegistery().get(fields.value("_msg_id").toByteArray());
    // Keeps a misspelt or unregistered name from passing as a refusal.
    QVERIFY(creator);
    std::unique_ptr<AbstractOsmeroMSCommand> command(creator->create());
    QCOMPARE(command->parse(fields), accepted);
    // Compared for accepted rows as well: they must leave no reason behind, which is why their
    // third column is empty.
    QCOMPARE(command->parseError(), reason);
}

void tst_MSCommandCatalogue::stepNamesInAnyCase()
{
    // Shows that the name written by build() is one that parse() knows; the spellings below then
    // differ from it only in letter case.
    auto step = roundTrip<StepMSCommand>(StepMSCommand(OsmeroGlobalNS::Updating));
    QVERIFY(step);
    QCOMPARE(step->step(), int(OsmeroGlobalNS::Updating));
    for (const char* text : {"updating", "UPDATING", "Updating"}) {
        // The raw string ends with the opening quote of the step's name, and the last literal
        // closes the quote and the object.
        const auto parsed = received(message(QByteArray(R"({"_msg_id":"STEP","step":")") + text + "\"}"));
        QVERIFY2(parsed, text);
        // The static cast holds because the message is named STEP, so the registered creator made
        // a StepMSCommand.
        QCOMPARE(static_cast<StepMSCommand*>(parsed.get())->step(), int(OsmeroGlobalNS::Updating));
    }
    // A value that is no step goes out without a name and is refused.
    QVERIFY(!roundTrip<StepMSCommand>(StepMSCommand(OsmeroGlobalNS::Step(42))));
}

void tst_MSCommandCatalogue::progressTravelsInHundredths()
{
    // Pairs of units sent and units read back, out of 100. 0.29 * 100 is 28.999999999999996 as a
    // double and 0.57 * 100 is 56.99999999999999, so both lose one unit when the product is cut to
    // an integer, while 37 comes back whole.
    const QList<QPair<int, int>> cases{{37, 37}, {29, 28}, {57, 56}, {100, 100}, {0, 0}};
    for (const auto& c : cases) {
        Progress progress;
        progress.setUnits(100, quint64(c.first));
        // The fraction itself is sent unreduced, 0.29 for 29 units; the lost unit shows up only on
        // the receiving side.
        QCOMPARE(wire(ProgressMSCommand(progress)).value("progress").toDouble(), c.first / 100.0);
        auto parsed = roundTrip<ProgressMSCommand>(ProgressMSCommand(progress));
        QVERIFY(parsed);
        // The id -1 asks for the whole update and not for a group. Its total is 100 after a round
        // trip, as a fraction is all that travels.
        QCOMPARE(parsed->progress().totalUnits(-1), quint64(100));
        QCOMPARE(parsed->progress().currentUnits(-1), quint64(c.second));
    }
}

void tst_MSCommandCatalogue::progressGroups()
{
    Progress progress;
    progress.setUnits(10, 1);
    progress.setMessage(QStringLiteral("working"));
    progress.setSpeed(12.5);
    // Group 2 is added before group 0 so that the order on the wire can be told from the order of
    // insertion. The checks below read 900 back as the eta and 4000 as the total size of this
    // group, and 10 and 5 as the total and current units of group 0.
    progress.setGroupProgress(2, 0.25, 900, 4, 1, 4000, 1000);
    progress.setGroupProgress(0, 0.5, 100, 10, 5, 50, 25);
    progress.setGroupLabel(0, QStringLiteral("files"));
    progress.setGroupCompleted(2, true);
    const QVariantList groups = wire(ProgressMSCommand(progress)).value("groups").toList();
    QCOMPARE(groups.size(), 2);
    // The groups are written by ascending id, whatever the order in which they were set.
    QCOMPARE(groups.at(0).toMap().value("id").toInt(), 0);
    QCOMPARE(groups.at(0).toMap().value("progress").toDouble(), 0.5);
    QCOMPARE(groups.at(1).toMap().value("id").toInt(), 2);

    auto parsed = roundTrip<ProgressMSCommand>(ProgressMSCommand(progress));
    QVERIFY(parsed);
    const Progress back = parsed->progress();
    QCOMPARE(back.ids(), (QList<int>{0, 2}));
    // A group keeps its exact counts, 5 of 10, and is not reduced to hundredths like the whole
    // update.
    QCOMPARE(back.currentUnits(0), quint64(5));
    QCOMPARE(back.totalUnits(0), quint64(10));
    QCOMPARE(back.label(0), QStringLiteral("files"));
    QCOMPARE(back.totalSize(2), quint64(4000));
    QCOMPARE(back.eta(2), 900.0);
    QVERIFY(back.completed(2));
    QCOMPARE(back.message(), QStringLiteral("working"));
    QCOMPARE(back.speed(), 12.5);

    // Without a "groups" field the message is still valid and simply leaves no group ids.
    auto bare = received(message(R"({"_msg_id":"PROGRESS","progress":0.5})"));
    QVERIFY(bare);
    QVERIFY(static_cast<ProgressMSCommand*>(bare.get())->progress().ids().isEmpty());
}

void tst_MSCommandCatalogue::finishedKeepsEveryErrorValue()
{
    UpdateResultPtr result(new UpdateResult);
    result->projectName = QStringLiteral("game");
    result->error.set(OsmeroError::DownloadError, QStringLiteral("no network"));
    // The same key is set twice on purpose: both URLs have to be kept, and neither may replace the
    // other.
    result->error.set(OsmeroError::UrlValue, QStringLiteral("http://a"));
    result->error.set(OsmeroError::UrlValue, QStringLiteral("http://b"));
    result->error.set(OsmeroError::CauseValue, QStringLiteral("Connection refused"));
    result->error.set(OsmeroError::NetworkErrorValue, 1);
    // A list of maps, to show that a nested value passes through the JSON without being flattened
    // into text.
    const QVariantList refused{QVariantMap{{"rule", "link"}, {"path", "/games/q/maps"}, {"target", "/mnt/maps"}}};
    result->error.set(OsmeroError::RefusedPathsValue, refused);
    result->needUpdate = true;
    result->newVersion = bvo::VersionNumber("1.2.3");
    result->previousVersion = bvo::VersionNumber("1.2");

    const QVariantList values = wire(UpdateFinishedMSCommand(result)).value("error").toMap().value("values").toList();
    // Two URLs, a cause, a network error and the refused paths make five elements: one for each
    // value, not one for each key.
    QCOMPARE(values.size(), 5);
    // The elements are ordered by key, and 2 is the key of a URL, so a URL comes first although
    // other values were set after it.
    QCOMPARE(values.at(0).toMap().value("key").toInt(), 2);

    auto parsed = roundTrip<UpdateFinishedMSCommand>(UpdateFinishedMSCommand(result));
    QVERIFY(parsed);
    const UpdateResultPtr back = parsed->result();
    QCOMPARE(int(back->error), int(OsmeroError::DownloadError));
    QCOMPARE(back->error.message(), QStringLiteral("no network"));
    // The count is still five after parsing, so the second URL was added beside the first and did
    // not overwrite it.
    QCOMPARE(back->error.vars().size(), 5);
    // Newest first on both sides, so a round trip reverses them.
    QCOMPARE(back->error.get(OsmeroError::UrlValue).toString(), QStringLiteral("http://a"));
    QCOMPARE(back->error.cause(), QStringLiteral("Connection refused"));
    QCOMPARE(back->error.get(OsmeroError::NetworkErrorValue).toInt(), 1);
    QCOMPARE(back->error.get(OsmeroError::RefusedPathsValue).toList(), refused);
    QVERIFY(back->needUpdate);
    // needRestart was not set above. It has to arrive as false and not pick up the value of
    // needUpdate, which was sent as true.
    QVERIFY(!back->needRestart);
    QCOMPARE(back->newVersion, bvo::VersionNumber("1.2.3"));
    QCOMPARE(back->previousVersion, bvo::VersionNumber("1.2"));
    QCOMPARE(back->projectName, QStringLiteral("game"));
}

void tst_MSCommandCatalogue::finishedReadsBackEachValue_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("value");
    // The row holds a QUrl, but JSON has no such type, so the value arrives as a string. The test
    // therefore compares both sides as JSON.
    QTest::newRow("URL") << int(OsmeroError::UrlValue) << QVariant(QUrl("http://c/projects/q/updates/mesh"));
    // 5 << 40 is 5497558138880: too large for 32 bits, yet below 2^53, so a JSON number stored as
    // a double still holds it exactly.
    QTest::newRow("required space") << int(OsmeroError::RequiredSpaceValue) << QVariant(qulonglong(5) << 40);
    QTest::newRow("cause") << int(OsmeroError::CauseValue) << QVariant("Connection refused");
    QTest::newRow("network error") << int(OsmeroError::NetworkErrorValue) << QVariant(203);
    QTest::newRow("hint") << int(OsmeroError::HintValue) << QVariant("Install pkexec (policykit-1), then try again.");
    // The refused paths are the one structured value in this table; the others are single strings
    // or numbers.
    QTest::newRow("refused paths")
        << int(OsmeroError::RefusedPathsValue)
        << QVariant(QVariantList{QVariantMap{{"rule", "access"}, {"path", "/g/a"}, {"cause", "Permission denied"}}});
    QTest::newRow("damaged file") << int(OsmeroError::DamagedFileValue) << QVariant("http://c/projects/q/updates/mesh");
    QTest::newRow("proxy") << int(OsmeroError::ProxyValue) << QVariant("127.0.0.1:3128");
}

// Whatever a FINISHED carries, its receiver reads back: the same JSON value
// under the same key.
void tst_MSCommandCatalogue::finishedReadsBackEachValue()
{
    QFETCH(int, key);
    QFETCH(QVariant, value);
    UpdateResultPtr result(new UpdateResult);
    result->error.set(OsmeroError::InvalidRemoteData, QStringLiteral("Invalid JSON datas in mesh.json"));
    // The key is set after the error type and message, so the row's value is the only one the
    // error carries.
    result->error.set(OsmeroError::UpdateErrorValue(key), value);
    auto parsed = roundTrip<UpdateFinishedMSCommand>(UpdateFinishedMSCommand(result));
    QVERIFY(parsed);
    const OsmeroError back = parsed->result()->error;
    // Exactly one key may come back. A value filed under another key, or an extra one, fails here
    // before the values are compared.
    QCOMPARE(back.vars().keys(), QList<OsmeroError::UpdateErrorValue>{OsmeroError::UpdateErrorValue(key)});
    // Converting both sides to QJsonValue evens out the types lost on the way, such as a QUrl
    // against its string or an integer against a double.
    QCOMPARE(QJsonValue::fromVariant(back.get(OsmeroError::UpdateErrorValue(key))), QJsonValue::fromVariant(value));
}

void tst_MSCommandCatalogue::componentsList()
{
    // Only the first two entries are usable. The one with an empty name and the one that is no
    // object are left out, and the message as a whole is still accepted.
    auto parsed = received(message(R"({"_msg_id":"COMPONENTS_LIST","components":[
        {"name":"base","activated":false},
        {"name":"hd","activated":true,"optional":true},
        {"name":"","activated":true},
        "not an object"]})"));
    QVERIFY(parsed);
    const QList<Component> components = static_cast<ComponentsListMSCommand*>(parsed.get())->components();
    // Four entries went in and two remain, in the order of the message.
    QCOMPARE(components.size(), 2);
    QCOMPARE(components.at(0).name(), QByteArray("base"));
    QVERIFY2(!components.at(0).isOptional(), "without \"optional\" a component is mandatory");
    QVERIFY(!components.at(0).isActivated());
    QVERIFY(components.at(1).isOptional());
    QVERIFY(components.at(1).isActivated());

    // Sends the parsed list out again, so what parse() made of the entries is also something
    // build() can write.
    auto back = roundTrip<ComponentsListMSCommand>(ComponentsListMSCommand(components));
    QVERIFY(back);
    QCOMPARE(back->components().size(), 2);
    QCOMPARE(back->components().at(1).name(), QByteArray("hd"));
}

void tst_MSCommandCatalogue::setKeepsStructuredValues()
{
    // A SET value may be a whole list or map. It has to arrive as that structure, with its
    // elements still readable, and not as JSON text.
    auto list = received(message(R"({"_msg_id":"SET","key":"k","value":[1,"a"]})"));
    QVERIFY(list);
    QCOMPARE(static_cast<SetEnvOsmeroMSCommand*>(list.get())->value().toList().size(), 2);
    auto map = received(message(R"({"_msg_id":"SET","key":"k","value":{"x":1}})"));
    QVERIFY(map);
    QCOMPARE(static_cast<SetEnvOsmeroMSCommand*>(map.get())->value().toMap().value("x").toInt(), 1);
}

void tst_MSCommandCatalogue::simpleCommandsRoundTrip()
{
    auto error = roundTrip<ErrorMSCommand>(ErrorMSCommand(QStringLiteral("bad"), ErrorMSCommand::UnknownCommand));
    QVERIFY(error);
    // The type travels as a number, and UnknownCommand is 1; changing that number would break this
    // check.
    QCOMPARE(error->type(), 1);
    QCOMPARE(error->message(), QStringLiteral("bad"));
    auto activate = roundTrip<ActivateComponentMSCommand>(ActivateComponentMSCommand("hd", true, QStringLiteral("p")));
    QVERIFY(activate);
    QCOMPARE(activate->component(), QByteArray("hd"));
    QVERIFY(activate->activate());
    auto get = roundTrip<GetComponentsListMSCommand>(GetComponentsListMSCommand(QStringLiteral("p")));
    QVERIFY(get);
    QCOMPARE(get->project(), QStringLiteral("p"));
    // The level is compared as the plain number 4, so it has to survive the trip unchanged.
    auto log = roundTrip<LogMSCommand>(LogMSCommand(QStringLiteral("line"), 4));
    QVERIFY(log);
    QCOMPARE(log->level(), 4);
    // The map holds the name and nothing else. This one goes through wire() alone, so PING needs
    // no creator in the table.
    QCOMPARE(wire(NoArgsOsmeroMSCommand("PING")), (QVariantMap{{"_msg_id", "PING"}}));
}

void tst_MSCommandCatalogue::elevatedOperationWireForm_data()
{
    // The expected map of each row leaves out "oid" and "_msg_id", which are the same for all rows
    // and are added by the test itself.
    QTest::addColumn<QSharedPointer<ElevatedOperation>>("operation");
    QTest::addColumn<QVariantMap>("expected");
    // Builds a set-attributes operation for the path /p from a map of attribute number to value.
    // The shared pointer owns it, so each row frees its own.
    auto attributes = [](QMap<int, int> map) {
        auto* operation = new ElevatedSetFileAttributesOperation(QStringLiteral("/p"));
        operation->attributes = map;
        return QSharedPointer<ElevatedOperation>(operation);
    };
    // ReadOwner is 0x4000 and WriteOwner 0x2000, so the permissions travel as the plain integer
    // 0x6000, which is 24576.
    const int permissions = int(QFile::ReadOwner | QFile::WriteOwner);
    // The map is flattened into one list, each key followed by its value and the keys ascending:
    // {3: p, 4: 1} becomes [3, p, 4, 1].
    QTest::newRow("set permissions") << attributes({{3, permissions}, {4, 1}})
                                     << QVariantMap{{"ot", 7}, {"path", "/p"},
                                                    {"attributes", QVariantList{3, permissions, 4, 1}}};
    QTest::newRow("set hidden") << attributes({{2, 1}})
                                << QVariantMap{{"ot", 7}, {"path", "/p"}, {"attributes", QVariantList{2, 1}}};
    // An attribute that is switched off is still written, with the value 0; leaving it out would
    // not say that it has to be cleared.
    QTest::newRow("clear executable") << attributes({{1, 0}})
                                      << QVariantMap{{"ot", 7}, {"path", "/p"}, {"attributes", QVariantList{1, 0}}};
    // The single path of a removal goes under "source", while set-attributes uses "path"; a
    // receiver has to read each kind by its own field names.
    QTest::newRow("remove: path under source")
        << QSharedPointer<ElevatedOperation>(new ElevatedRemoveOperation(QStringLiteral("/r"), true))
        << QVariantMap{{"ot", 3}, {"source", "/r"}, {"recursive", true}};
    // The program and its arguments stay separate list elements, so "a b" remains one argument in
    // spite of its space.
    QTest::newRow("execute: an argument vector")
        << QSharedPointer<ElevatedOperation>(
               new ElevatedExecuteOperation({QStringLiteral("/bin/echo"), QStringLiteral("a b")}, false))
        << QVariantMap{{"ot", 4}, {"program", QVariantList{"/bin/echo", "a b"}}, {"wait", false}};
    // Both flags are written even when false, so the expected map has to name them both.
    QTest::newRow("move") << QSharedPointer<ElevatedOperation>(
                                 new ElevatedMoveOperation(QStringLiteral("/a"), QStringLiteral("/b"), false, true))
                          << QVariantMap{{"ot", 2}, {"source", "/a"}, {"dest", "/b"}, {"recursive", false},
                                         {"overwrite", true}};
}

void tst_MSCommandCatalogue::elevatedOperationWireForm()
{
    QFETCH(QSharedPointer<ElevatedOperation>, operation);
    QFETCH(QVariantMap, expected);
    // The id is set on the operation and not on the command, and it comes out as "oid".
    operation->setId(9);
    expected.insert("oid", 9);
    expected.insert("_msg_id", "ELEVATEDOPERATION");
    // Compares whole maps, so an additional field fails the test just as a missing one does.
    QCOMPARE(wire(ElevatedOperationCommand(operation.data())), expected);
    // A command that holds no operation has nothing to send and builds empty bytes, not a message
    // with a name only.
    QVERIFY(ElevatedOperationCommand().build().isEmpty());
}

void tst_MSCommandCatalogue::elevatedOperationsRoundTrip()
{
    // The operation lives on the stack and the command gets only its address, so it has to outlive
    // the build that roundTrip() performs.
    ElevatedWriteOperation write(QStringLiteral("/f"), "data", true);
    write.setId(4);
    auto command = roundTrip<ElevatedOperationCommand>(ElevatedOperationCommand(&write));
    QVERIFY(command);
    // Takes the parsed operation out of its command, so it stays valid independently of the
    // command.
    std::unique_ptr<ElevatedOperation> parsed = command->takeOperation();
    QCOMPARE(parsed->id(), 4);
    QVERIFY(static_cast<ElevatedWriteOperation*>(parsed.get())->append);

    // Leaves "wait" out to pin down its default of false.
    auto execute = received(message(R"({"_msg_id":"ELEVATEDOPERATION","oid":2,"ot":4,"program":["/bin/true"]})"));
    QVERIFY(execute);
    std::unique_ptr<ElevatedOperation> run = static_cast<ElevatedOperationCommand*>(execute.get())->takeOperation();
    QVERIFY2(!static_cast<ElevatedExecuteOperation*>(run.get())->wait, "without \"wait\" it does not wait");

    // Leaves out both flags: a copy neither overwrites nor recurses unless the message says so.
    auto copy = received(message(R"({"_msg_id":"ELEVATEDOPERATION","oid":3,"ot":1,"source":"/a","dest":"/b"})"));
    QVERIFY(copy);
    std::unique_ptr<ElevatedOperation> c = static_cast<ElevatedOperationCommand*>(copy.get())->takeOperation();
    QVERIFY(!static_cast<ElevatedCopyOperation*>(c.get())->overwrite);
    QVERIFY(!static_cast<ElevatedCopyOperation*>(c.get())->recursive);

    // A negative result has to keep its sign on the way, hence -2.
    auto answer = roundTrip<ElevatedOperationFinishedCommand>(ElevatedOperationFinishedCommand(5, -2));
    QVERIFY(answer);
    QCOMPARE(answer->id(), 5);
    QCOMPARE(answer->result().toInt(), -2);
}

void tst_MSCommandCatalogue::receivedOperationIsOwnedUntilTaken()
{
    // A received command nobody takes frees its operation with itself; the
    // service takes it once.
    auto received = ::received(message(R"({"_msg_id":"ELEVATEDOPERATION","oid":1,"ot":6,"path":"/p"})"));
    QVERIFY(received);
    auto* command = static_cast<ElevatedOperationCommand*>(received.get());
    // The address is remembered so that the check after the taking can show it is the same object
    // and not a copy.
    ElevatedOperation* held = command->operation();
    QVERIFY(held);
    std::unique_ptr<ElevatedOperation> taken = command->takeOperation();
    QCOMPARE(taken.get(), held);
    // Once taken, the operation is gone from the command: operation() and a second takeOperation()
    // both give null, so there is one owner at a time.
    QVERIFY(!command->operation());
    QVERIFY(!command->takeOperation());

    // A command built to be sent never gives the sender's operation away.
    ElevatedMkpathOperation own(QStringLiteral("/p"));
    // This command was given the address of a stack object. Handing that out in a unique_ptr would
    // make the taker delete it, so takeOperation() gives null while operation() still points to
    // it.
    ElevatedOperationCommand sent(&own);
    QVERIFY(!sent.takeOperation());
    QCOMPARE(sent.operation(), &own);
}

void tst_MSCommandCatalogue::writtenContentArrivesByteForByte()
{
    QByteArray content;
    // Puts in each byte value once, the zero byte included, which would end the content early if
    // it were handled as a C string.
    for (int i = 0; i < 256; ++i)
        content += char(i);
    // Adds sequences that a conversion to text would damage: C3 28 is not valid UTF-8 and FF and
    // FE do not occur in it, while the trailing spaces and line ends would be lost to trimming.
    // The content is then 265 bytes long.
    content += "\xc3\x28 \xff\xfe  \n\r";
    ElevatedWriteOperation write(QStringLiteral("/f"), content, false);
    auto command = roundTrip<ElevatedOperationCommand>(ElevatedOperationCommand(&write));
    QVERIFY(command);
    std::unique_ptr<ElevatedOperation> parsed = command->takeOperation();
    // Compares all bytes and the length, so a replaced, dropped or added byte fails.
    QCOMPARE(static_cast<ElevatedWriteOperation*>(parsed.get())->content, content);
}

void tst_MSCommandCatalogue::logLineLayout_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");
    // The file name is right-aligned in 30 columns, here 20 spaces and 10 letters. The line number
    // is left-aligned in 4, so 7 is followed by three spaces before the message.
    QTest::newRow("short name") << "abcdefghij" << 7 << QString(20, ' ') + "abcdefghij L7   m";
    // Of the 40 characters the last 30 are kept, so the ten x at the front disappear.
    QTest::newRow("long name keeps its end") << QString(10, 'x') + QString(30, 'y') << 12
                                             << QString(30, 'y') + " L12  m";
    // A number wider than its 4 columns is written in full, and the message then follows without a
    // space.
    QTest::newRow("five digits") << "f" << 12345 << QString(29, ' ') + "f L12345m";
    QTest::newRow("unknown line") << "f" << -1 << QString(29, ' ') + "f L??m";
}

void tst_MSCommandCatalogue::logLineLayout()
{
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QString, expected);
    // Only the message, file and line are set, as these are the parts the expected text shows.
    bvo::LogRecord record;
    record.message = QStringLiteral("m");
    record.file = file;
    record.line = line;
    QCOMPARE(OsmeroMSLogFormater().format(record), expected);
}

// Runs the tests under a QCoreApplication, so they need no display. The moc file is included after
// it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_MSCommandCatalogue)
#include "tst_MSCommandCatalogue.moc"
